# The two version records, read from the one place each is written, so that nothing else can disagree
# with them:
#   VEXOLIFT_VERSION         the program's record (vexolift/device/Version.h, kProgramVersion): the
#                            project's version, the Debian package's and the Windows release's
#   VEXOWIRE_VERSION         the library's record (the VEXOWIRE_VERSION_* macros of its public header):
#                            file version, soname, pkg-config and CMake package versions, DLL resource
#   VEXOWIRE_VERSION_MAJOR, _MINOR, _PATCH, _BUILD   its four numbers
# Included before project(). Run as a script ("cmake -P cmake/Versions.cmake") it prints both, one per
# line, for the release scripts.
set(_vexo_source_root ${CMAKE_CURRENT_LIST_DIR}/..)

file(STRINGS ${_vexo_source_root}/vexolift/device/Version.h _vexo_program_line REGEX "kProgramVersion\\{")
if(NOT _vexo_program_line MATCHES "kProgramVersion\\{([0-9]+), *([0-9]+), *([0-9]+), *([0-9]+)\\}")
  message(FATAL_ERROR "vexolift/device/Version.h: no version record kProgramVersion{major, minor, third, build}")
endif()
set(VEXOLIFT_VERSION "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}.${CMAKE_MATCH_4}")

set(_vexo_header ${_vexo_source_root}/VexowireWinsock/include/VexowireWinsock/VexowireWinsock.h)
foreach(part MAJOR MINOR PATCH BUILD)
  file(STRINGS ${_vexo_header} _vexo_line REGEX "^#define VEXOWIRE_VERSION_${part} +[0-9]+$")
  if(NOT _vexo_line MATCHES "^#define VEXOWIRE_VERSION_${part} +([0-9]+)$")
    message(FATAL_ERROR "${_vexo_header}: no \"#define VEXOWIRE_VERSION_${part} <number>\"")
  endif()
  set(VEXOWIRE_VERSION_${part} ${CMAKE_MATCH_1})
endforeach()
set(VEXOWIRE_VERSION
    "${VEXOWIRE_VERSION_MAJOR}.${VEXOWIRE_VERSION_MINOR}.${VEXOWIRE_VERSION_PATCH}.${VEXOWIRE_VERSION_BUILD}")

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "vexolift ${VEXOLIFT_VERSION}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "VexowireWinsock ${VEXOWIRE_VERSION}")
endif()
