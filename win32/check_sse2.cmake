# Reads the machine code of the given object files (the product's own code, 32-bit x86) with
# objdump and fails on any x87 instruction that rounds: arithmetic, square root, remainder,
# integer conversion and the transcendental instructions. The build computes in SSE2 registers
# (-msse2 -mfpmath=sse); what stays on the x87 unit is exact: loading and storing the double
# a function returns, sign and absolute value, comparisons.
#
# cmake -DOBJDUMP=<objdump> -DOBJECTS=<file.obj;...> -P check_sse2.cmake
cmake_minimum_required(VERSION 3.25)

set(rounding "f(i?add|i?sub|i?subr|i?mul|i?div|i?divr)p?|fsqrt|fprem1?|frndint|fistt?p?")
string(APPEND rounding "|fscale|fsin|fcos|fsincos|fptan|fpatan|f2xm1|fyl2xp?1?")
set(failures "")
list(LENGTH OBJECTS count)
if(count EQUAL 0)
  message(FATAL_ERROR "no object files given")
endif()
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND "${OBJDUMP}" -d --no-show-raw-insn "${object}"
                  OUTPUT_VARIABLE code RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "${OBJDUMP} cannot read ${object}")
  endif()
  string(REGEX MATCHALL "\t(${rounding})[lsqt]?( [^\n]*)?\n" found "${code}")
  if(found)
    list(LENGTH found n)
    list(GET found 0 first)
    string(STRIP "${first}" first)
    list(APPEND failures "${object}: ${n} x87 instruction(s) that round, the first: ${first}")
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "x87 arithmetic in the 32-bit build's own code:\n${text}")
endif()
message(STATUS "${count} object files: floating-point arithmetic in SSE2 registers only")
