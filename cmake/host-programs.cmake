# Host programs of a cross build (the Windows builds' glyph generator and
# media tool, the media tool of the i386 build's tests) are built with the
# build machine's own compiler: the cross-built ones would not run here, or
# only slowly under emulation. vartok_host_program(name LIBS lib... SOURCES
# src...) makes ${VARTOK_HOST_DIR}/name by a custom command of the calling
# folder.
set(VARTOK_HOST_CXX c++ CACHE STRING "The build machine's C++ compiler")
set(VARTOK_HOST_DIR ${PROJECT_BINARY_DIR}/host)
function(vartok_host_program name)
  cmake_parse_arguments(HOST "" "" "SOURCES;LIBS" ${ARGN})
  set(libs)
  foreach(lib ${HOST_LIBS})
    list(APPEND libs -l${lib})
  endforeach()
  add_custom_command(
    OUTPUT ${VARTOK_HOST_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VARTOK_HOST_DIR}
    COMMAND ${VARTOK_HOST_CXX} -std=c++20 -O2 -o ${VARTOK_HOST_DIR}/${name} ${HOST_SOURCES} ${libs}
    DEPENDS ${HOST_SOURCES}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    COMMENT "Building the host program ${name}"
    VERBATIM)
endfunction()
