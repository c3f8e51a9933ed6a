# Cross-building the 64-bit Windows programs with mingw-w64.
set(VARTOK_MINGW_TRIPLE x86_64-w64-mingw32)
set(VARTOK_MINGW_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
