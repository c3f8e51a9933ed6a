# The Windows build (cross-built with the mingw-w64 toolchain files of this
# folder): the system libraries, the stb decoders compiled from the build
# machine's headers, the three programs and the host tools.

# The Windows system libraries the platform layer calls.
set(VARTOK_WINDOWS_LIBS user32 gdi32 winmm advapi32 shell32)

# stb_image and stb_vorbis come as headers from Debian's libstb-dev; the
# Windows programs compile them into one source file of their own. Only the
# two headers are made visible, not the build machine's whole include folder.
set(VARTOK_STB_HEADER_DIR /usr/include/stb CACHE PATH "Folder of the stb headers")
foreach(header stb_image.h stb_vorbis.h)
  if(NOT EXISTS ${VARTOK_STB_HEADER_DIR}/${header})
    message(FATAL_ERROR "${VARTOK_STB_HEADER_DIR}/${header} is missing: install libstb-dev")
  endif()
  configure_file(${VARTOK_STB_HEADER_DIR}/${header} ${PROJECT_BINARY_DIR}/stb_include/stb/${header} COPYONLY)
endforeach()
include_directories(SYSTEM ${PROJECT_BINARY_DIR}/stb_include)
add_library(vartok_stb STATIC ${PROJECT_SOURCE_DIR}/platform/windows/stb/stb_codecs.c)
# Their own warnings are not ours to fix.
target_compile_options(vartok_stb PRIVATE -w)

# Where the Windows programs go; `make windows` points both builds at one folder.
set(VARTOK_WINDOWS_BIN_DIR ${PROJECT_BINARY_DIR}/bin CACHE PATH "Folder of the Windows programs")

# The Windows programs from the show's entry: quenvari-win64 or -win32 by
# the target, and on 64 bits quenvari-win64-b, the single-pass fullscreen
# show, whose demo library is compiled with VARTOK_SHOW_ONCE.
function(vartok_windows_programs main_sources)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(name quenvari-win64)
  else()
    set(name quenvari-win32)
  endif()
  set_target_properties(quenvari PROPERTIES OUTPUT_NAME ${name} WIN32_EXECUTABLE ON
    RUNTIME_OUTPUT_DIRECTORY ${VARTOK_WINDOWS_BIN_DIR})
  if(NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
    return()
  endif()
  get_target_property(demo_sources vartok_demo SOURCES)
  add_library(vartok_demo_once STATIC ${demo_sources})
  target_link_libraries(vartok_demo_once PUBLIC vartok_render)
  target_compile_definitions(vartok_demo_once PRIVATE VARTOK_SHOW_ONCE)
  add_executable(quenvari-win64-b WIN32 ${main_sources})
  vartok_link_program(quenvari-win64-b ${VARTOK_PLATFORM} vartok_demo_once)
  set_target_properties(quenvari-win64-b PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VARTOK_WINDOWS_BIN_DIR})
endfunction()
