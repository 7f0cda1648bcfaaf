/*
 * Reduces the system Boolean of UserIsAnAdmin to a plain bool.
 */
#include "UCheckPrivileges.h"

namespace orv {

bool IsAdministrator() { return UserIsAnAdmin() != 0; }

} // namespace orv
