# Run by cpack (CPACK_PROJECT_CONFIG_FILE): computes the Depends field of the vexolift package from the
# libraries its program and library are linked against, with dpkg-shlibdeps, as a distribution's build
# does. The build hands in:
#   VEXO_DEBIAN_ELF_FILES       the program and the library, as built
#   VEXO_DEBIAN_EXTRA_DEPENDS   packages needed but not linked (Packaging.cmake keeps that list)
#   VEXO_DEBIAN_WORK_DIR        a scratch folder
# A CPACK_DEBIAN_PACKAGE_DEPENDS set elsewhere is kept as well. Each package is named once; a versioned
# entry wins over a bare one.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

find_program(VEXO_SHLIBDEPS dpkg-shlibdeps)
if(NOT VEXO_SHLIBDEPS)
  message(FATAL_ERROR "dpkg-shlibdeps (Debian package dpkg-dev) is needed to make the Debian package")
endif()
# dpkg-shlibdeps wants a source package around it; an empty control file will do.
file(MAKE_DIRECTORY ${VEXO_DEBIAN_WORK_DIR}/debian)
file(WRITE ${VEXO_DEBIAN_WORK_DIR}/debian/control "")
execute_process(COMMAND ${VEXO_SHLIBDEPS} -O ${VEXO_DEBIAN_ELF_FILES}
                WORKING_DIRECTORY ${VEXO_DEBIAN_WORK_DIR}
                OUTPUT_VARIABLE vexo_shlibdeps ERROR_VARIABLE vexo_shlibdeps_error
                RESULT_VARIABLE vexo_status OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT vexo_status EQUAL 0 OR NOT vexo_shlibdeps MATCHES "^shlibs:Depends=(.*)$")
  message(FATAL_ERROR "dpkg-shlibdeps failed on ${VEXO_DEBIAN_ELF_FILES}:\n${vexo_shlibdeps_error}")
endif()

set(vexo_entries "")
foreach(field "${CMAKE_MATCH_1}" "${VEXO_DEBIAN_EXTRA_DEPENDS}" "${CPACK_DEBIAN_PACKAGE_DEPENDS}")
  string(REGEX REPLACE " *, *" ";" field "${field}")
  list(APPEND vexo_entries ${field})
endforeach()
set(vexo_depends "")
set(vexo_names "")
foreach(entry IN LISTS vexo_entries)
  string(STRIP "${entry}" entry)
  string(REGEX MATCH "^[^ (]+" name "${entry}")
  if(name STREQUAL "")
    continue()
  endif()
  list(FIND vexo_names ${name} at)
  if(at EQUAL -1)
    list(APPEND vexo_names ${name})
    list(APPEND vexo_depends "${entry}")
  elseif(entry MATCHES "\\(")
    list(REMOVE_AT vexo_depends ${at})
    list(INSERT vexo_depends ${at} "${entry}")
  endif()
endforeach()
list(JOIN vexo_depends ", " CPACK_DEBIAN_VEXOLIFT_PACKAGE_DEPENDS)
