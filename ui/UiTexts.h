// The layer's fixed texts as Qt strings.
#pragma once

#include "WindowTexts.h"

#include <QString>

namespace orv {

inline QString Tx(const char* utf8) { return QString::fromUtf8(utf8); }

} // namespace orv
