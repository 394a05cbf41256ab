# Renders the same stream with this build and with a reference build (the
# native one) and fails unless every output byte agrees, by comparing the
# checksums that render_checksum prints.
#
# cmake -DRENDER=... -DMODULE=... [-DEMULATOR=...] -DREFERENCE_RENDER=...
#       -DREFERENCE_MODULE=... -P compare_render.cmake
cmake_minimum_required(VERSION 3.25)
foreach(file IN ITEMS "${REFERENCE_RENDER}" "${REFERENCE_MODULE}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "The reference build is missing (${file}): configure and build the native "
                        "preset first, as scripts/test-linux-x86.sh and scripts/test-windows.sh do.")
  endif()
endforeach()

execute_process(COMMAND ${REFERENCE_RENDER} ${REFERENCE_MODULE}
                OUTPUT_VARIABLE reference RESULT_VARIABLE reference_status)
execute_process(COMMAND ${EMULATOR} ${RENDER} ${MODULE}
                OUTPUT_VARIABLE rendered RESULT_VARIABLE rendered_status)
# Wine's console output ends lines with CR LF.
string(REPLACE "\r" "" rendered "${rendered}")
if(NOT reference_status EQUAL 0 OR NOT rendered_status EQUAL 0)
  message(FATAL_ERROR "a renderer failed: reference ${reference_status}, this build ${rendered_status}")
endif()
if(NOT rendered STREQUAL reference)
  message(FATAL_ERROR "The output differs from the reference build.\nreference:\n${reference}this build:\n${rendered}")
endif()
message(STATUS "bit for bit equal to the reference build:\n${rendered}")
