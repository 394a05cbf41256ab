# Disassembles the built module and fails on any VEX-encoded (AVX and
# later) instruction outside the AVX2 forms: the vector operations', whose
# functions are named for their 256-bit step, packed::Quad, and the
# true-peak kernels', named for their form, FormKernel<...Avx2, ...> (and
# FormStage<...Avx2>, which narrows their samples). Both
# run only where simd::Runs says the processor has AVX2; an AVX instruction
# anywhere else (a unit compiled with the wrong flags, or an inline
# function instantiated in the AVX2 unit and kept by the linker for the
# whole module) stops the module on a processor with SSE2 alone.
#
# On Windows (-DWINDOWS=ON) the stack is aligned to less than 32 bytes, so
# the AVX2 forms must spill with unaligned moves: an aligned VEX move with
# a memory operand fails the check too.
#
# cmake -DOBJDUMP=... -DMODULE=... [-DWINDOWS=ON] -P check_instruction_floor.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn -C ${MODULE}
                OUTPUT_VARIABLE dump RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -d ${MODULE} failed (${status}): ${errors}")
endif()

# One list element per line; functions start at lines "address <name>:".
string(REPLACE ";" "," dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")
set(function "")
set(offenders "")
set(aligned "")
set(wide_functions 0)
set(wide_kernels 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ <(.*)>:$")
    set(function "${CMAKE_MATCH_1}")
    set(counted FALSE)
  elseif(line MATCHES "^ *[0-9a-f]+:\t(v[a-z0-9]+)( |$)" OR line MATCHES "%[yz]mm")
    if(WINDOWS AND line MATCHES "\tvmov(aps|apd|dqa)[0-9]* .*\\(" AND NOT function IN_LIST aligned)
      list(APPEND aligned "${function}")
    endif()
    if(function MATCHES "packed::Quad")
      if(NOT counted)
        math(EXPR wide_functions "${wide_functions} + 1")
        set(counted TRUE)
      endif()
    elseif(function MATCHES "^(float|void) true_peak::.*Form(Kernel|Stage)<true_peak::\\(anonymous namespace\\)::Avx2[,>]")
      if(NOT counted)
        math(EXPR wide_kernels "${wide_kernels} + 1")
        set(counted TRUE)
      endif()
    elseif(NOT function IN_LIST offenders)
      list(APPEND offenders "${function}")
    endif()
  endif()
endforeach()

if(aligned)
  list(JOIN aligned "\n  " text)
  message(FATAL_ERROR "aligned vector moves with a memory operand in a Windows build, in:\n  ${text}")
endif()
if(offenders)
  list(JOIN offenders "\n  " text)
  message(FATAL_ERROR "AVX instructions outside the AVX2 form, in:\n  ${text}")
endif()
# The check sees the form it exempts: a renamed step would pass unseen.
if(wide_functions EQUAL 0)
  message(FATAL_ERROR "no function of the AVX2 form (packed::Quad) found in ${MODULE}")
endif()
if(wide_kernels EQUAL 0)
  message(FATAL_ERROR "no true-peak kernel of the AVX2 form (FormKernel<...Avx2, ...>) found in ${MODULE}")
endif()
message(STATUS "${wide_functions} functions and ${wide_kernels} true-peak kernels of the AVX2 form; no AVX instruction elsewhere")
