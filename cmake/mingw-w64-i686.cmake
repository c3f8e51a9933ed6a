# Cross-building the 32-bit Windows programs with mingw-w64. SSE2 arithmetic
# instead of the x87 unit, so that float results match the 64-bit build.
set(VARTOK_MINGW_TRIPLE i686-w64-mingw32)
set(VARTOK_MINGW_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
