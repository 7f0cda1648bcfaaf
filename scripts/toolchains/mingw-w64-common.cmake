# The part both mingw-w64 toolchains share; the including file sets ORV_MINGW_PREFIX,
# CMAKE_SYSTEM_PROCESSOR and ORV_WINE_NAMES first.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${ORV_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORV_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ORV_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ORV_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe: no mingw runtime DLLs needed beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Debian's real loaders sit in /usr/lib/wine; /usr/bin/wine only picks one of them.
find_program(ORV_WINE_LOADER NAMES ${ORV_WINE_NAMES} PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(ORV_WINE_LOADER NAMES ${ORV_WINE_NAMES} REQUIRED)
# Tests run under wine through a wrapper that gives wine none of ctest's pipes.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run;${ORV_WINE_LOADER}")
