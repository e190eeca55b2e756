# Compresses INPUT into OUTPUT as Debian wants documentation compressed: gzip -9, with no file name or
# time stamp inside, so the same text always gives the same bytes.
#   cmake -DINPUT=FILE -DOUTPUT=FILE.gz -P Gzip.cmake
find_program(GZIP gzip REQUIRED)
execute_process(COMMAND ${GZIP} -9 -n -c INPUT_FILE ${INPUT} OUTPUT_FILE ${OUTPUT}.part RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "gzip could not compress ${INPUT}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
