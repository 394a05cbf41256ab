# Runs a program that prints digests of the module's audio and fails unless
# its output equals the golden file committed beside this script. The
# golden files pin the audio across refactors and speed work: a change that
# alters one output byte must update them on purpose, never by accident.
#
# cmake -DPROGRAM=... [-DARGUMENT=...] [-DEMULATOR=...] -DGOLDEN=... -P compare_golden.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${ARGUMENT}
                OUTPUT_VARIABLE printed RESULT_VARIABLE status)
string(REPLACE "\r" "" printed "${printed}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed with status ${status}")
endif()
file(READ "${GOLDEN}" golden)
if(NOT printed STREQUAL golden)
  message(FATAL_ERROR "The audio differs from the golden digests in ${GOLDEN}.\ngolden:\n${golden}this build:\n${printed}")
endif()
message(STATUS "bit for bit equal to ${GOLDEN}")
