# Reads the export and import tables of the built DLL and fails on anything
# that a host could trip over: an export other than the three entry points
# (or a decorated one), an export by ordinal only, or an import of a DLL
# that a plain Windows installation does not have (a forgotten static
# libgcc, libstdc++ or winpthread shows up here as libgcc_s_dw2-1.dll,
# libstdc++-6.dll or libwinpthread-1.dll).
#
# cmake -DOBJDUMP=... -DDLL=... -P check_dll_tables.cmake
cmake_minimum_required(VERSION 3.25)
set(expected_exports LoadEffect QoORVSDefProps UnLoadEffect)
# Present on every Windows installation the host runs on.
set(system_dlls kernel32.dll msvcrt.dll ntdll.dll advapi32.dll user32.dll)

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed (${status})")
endif()

set(problems "")
if(NOT dump MATCHES "file format pei-i386")
  list(APPEND problems "not a 32-bit x86 PE image")
endif()

# One list element per line of the dump; the tables are read line by line.
string(REPLACE ";" "," dump_text "${dump}")
string(REPLACE "\n" ";" lines "${dump_text}")

set(imports "")
set(exports "")
set(address_count 0)
set(in_name_table FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "DLL Name: *(.+)$")
    # One import table entry: a DLL the loader must find.
    string(STRIP "${CMAKE_MATCH_1}" name)
    list(APPEND imports "${name}")
    string(TOLOWER "${name}" lower)
    if(NOT lower IN_LIST system_dlls)
      list(APPEND problems "imports ${name}, which is not a system DLL")
    endif()
  elseif(line MATCHES "\\+base\\[")
    # The export address table lists entries exported by ordinal alone too.
    math(EXPR address_count "${address_count} + 1")
    if(line MATCHES "Forwarder RVA")
      list(APPEND problems "an export is forwarded to another DLL: ${line}")
    endif()
  elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(in_name_table TRUE)
  elseif(in_name_table AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
    string(STRIP "${CMAKE_MATCH_1}" name)
    list(APPEND exports "${name}")
  else()
    set(in_name_table FALSE)
  endif()
endforeach()

list(SORT exports)
if(NOT exports STREQUAL expected_exports)
  list(APPEND problems "exports [${exports}] instead of exactly [${expected_exports}]")
endif()
list(LENGTH expected_exports expected_count)
if(NOT address_count EQUAL expected_count)
  list(APPEND problems "the export address table has ${address_count} entries, not ${expected_count}")
endif()
if(NOT imports)
  list(APPEND problems "no import table found: the dump was not understood")
endif()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${DLL}:\n  ${text}")
endif()
message(STATUS "exports: ${exports}; imports: ${imports}")
