# Fails when a body built for a wider level (its name ends in _v3 or _v4, or
# it is instantiated for isa::V3 or isa::V4) holds a legacy SSE instruction:
# the sign of a helper that was left out of line and compiled for the
# baseline, so that the level silently does not apply there.
# -DOBJDUMP=<objdump> -DLIBRARY=<file>
execute_process(COMMAND ${OBJDUMP} -d -C --no-show-raw-insn ${LIBRARY}
  OUTPUT_VARIABLE disassembly RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}")
endif()
# One list entry per function: cut at the blank lines between them.
string(REPLACE ";" "," disassembly "${disassembly}")
string(REPLACE "\n\n" ";" functions "${disassembly}")
set(checked 0)
set(bad "")
foreach(function IN LISTS functions)
  string(REGEX MATCH "<[^\n]*>:" name "${function}")
  if(NOT name MATCHES "(_v[34]|isa::V[34])")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  # An instruction on xmm, ymm or zmm registers whose mnemonic lacks the v
  # of the VEX and EVEX encodings.
  string(REGEX MATCHALL "\n[ 0-9a-f]+:\t[a-uw-z][a-z0-9]*[ \t][^\n]*%[xyz]mm[^\n]*" legacy "${function}")
  if(legacy)
    list(GET legacy 0 first)
    string(STRIP "${first}" first)
    list(APPEND bad "${name} ${first}")
  endif()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no dispatched body found in ${LIBRARY}")
endif()
if(bad)
  list(JOIN bad "\n" shown)
  message(FATAL_ERROR "legacy SSE in bodies built for a wider level:\n${shown}")
endif()
message(STATUS "${checked} dispatched bodies, all at their level")
