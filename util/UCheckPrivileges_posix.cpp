/*
 * Returns 1 when the effective user id is 0, otherwise 0.
 */
#include "UCheckPrivileges.h"

#include <unistd.h>

namespace orv {

std::int32_t UserIsAnAdmin() { return ::geteuid() == 0 ? 1 : 0; }

} // namespace orv
