# Shared part of the mingw-w64 toolchain files: set VARTOK_MINGW_TRIPLE and
# VARTOK_MINGW_PROCESSOR, then include this file.
#
# The posix thread model is named explicitly: the plain compiler names may
# point at the win32 thread model, where std::thread and std::mutex do not
# build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${VARTOK_MINGW_PROCESSOR})

set(CMAKE_C_COMPILER ${VARTOK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARTOK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VARTOK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VARTOK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program is linked statically, so that it needs only the system's own
# DLLs (no libstdc++, libgcc or winpthread DLLs beside it).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
