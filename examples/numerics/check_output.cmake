# Runs PROGRAM (under EMULATOR, if given) and compares what it prints with
# the file EXPECTED.
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
execute_process(COMMAND ${emulator} ${PROGRAM} RESULT_VARIABLE status OUTPUT_VARIABLE out)
file(READ ${EXPECTED} expected)
if(NOT status EQUAL 0 OR NOT out STREQUAL expected)
  message(FATAL_ERROR "exit status ${status}, printed:\n${out}\nexpected:\n${expected}")
endif()
