# Reads the version resource of a DLL back with windres and compares it with the library's version (the
# header's macros, as the build read them): the numeric file and product versions and their texts.
#   cmake -DLIBRARY=X.dll -DWINDRES=... -DVERSION=1.5.0.151 -P CheckDllVersion.cmake
execute_process(COMMAND ${WINDRES} -i ${LIBRARY} -O rc OUTPUT_VARIABLE resources ERROR_VARIABLE problem
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "windres cannot read the resources of ${LIBRARY}: ${problem}")
endif()
string(REPLACE "." ", " numbers "${VERSION}")
foreach(expected "FILEVERSION ${numbers}\n" "PRODUCTVERSION ${numbers}\n" "\"FileVersion\", \"${VERSION}\""
                 "\"ProductVersion\", \"${VERSION}\"")
  string(FIND "${resources}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${LIBRARY} has no ${expected} in its version resource:\n${resources}")
  endif()
endforeach()
