# Fails when the library holds a fused multiply-add instruction: one rounding
# fewer than the code states changes results, and compilers can emit them
# while vectorising even with -ffp-contract=off.
# -DOBJDUMP=<objdump for the target> -DLIBRARY=<file> -DARCH=<target processor>
if(ARCH MATCHES "^(aarch64|arm64)")
  set(PATTERN "fmadd|fmsub|fnmadd|fnmsub|fmla|fmls")
else()
  set(PATTERN "vfmadd|vfmsub|vfnmadd|vfnmsub|vfmaddsub|vfmsubadd")
endif()
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${LIBRARY}
  OUTPUT_VARIABLE disassembly RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]*[ \t](${PATTERN})[^\n]*" found "${disassembly}")
if(found)
  list(LENGTH found n)
  list(SUBLIST found 0 10 first)
  list(JOIN first "\n" shown)
  message(FATAL_ERROR "${n} fused multiply-add instructions in ${LIBRARY}, e.g.\n${shown}")
endif()
string(LENGTH "${disassembly}" size)
if(size LESS 1000)
  message(FATAL_ERROR "no disassembly of ${LIBRARY}")
endif()
message(STATUS "no fused multiply-add in ${LIBRARY}")
