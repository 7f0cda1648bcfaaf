#include "UDirectories.h"

#include "PlatformSystem.h"

namespace orv {

// No item-id lists here: the folder comes straight from the XDG base directories.
Path GetSpecialFolderPath(std::int32_t CSIDL) { return platform::ShellFolder(CSIDL, nullptr); }

} // namespace orv
