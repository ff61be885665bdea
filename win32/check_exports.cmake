# Reads the export and import tables of the Windows modules with objdump:
# - Tessiva.api is a PE DLL of the target (EXPORTS_TARGET: windows-32, the product, or
#   windows-64) that exports PlugInMain by its undecorated name and the members of the in-house
#   library classes listed in LIST under that target's names, and nothing else;
# - every library (LIBRARIES) is a PE DLL of the same target;
# - neither the module nor the libraries need the compiler's runtime DLLs or zlib's: only the
#   system's DLLs and the platform's own libraries.
#
# cmake -DOBJDUMP=<objdump> -DMODULE=<Tessiva.api> -DLIST=<exports.list>
#       -DEXPORTS_TARGET=<windows-32> -DLIBRARIES=<dll;...> -P check_exports.cmake
cmake_minimum_required(VERSION 3.25)

set(failures "")

include(${CMAKE_CURRENT_LIST_DIR}/../plugin/exports_list.cmake)
tessiva_read_exports_list("${LIST}" "${EXPORTS_TARGET}" expected)
list(SORT expected)
if(EXPORTS_TARGET STREQUAL "windows-32")
  set(expected_format "file format pei-i386")
elseif(EXPORTS_TARGET STREQUAL "windows-64")
  set(expected_format "file format pei-x86-64")
else()
  message(FATAL_ERROR "EXPORTS_TARGET must be windows-32 or windows-64, not '${EXPORTS_TARGET}'")
endif()

function(read_pe file out_format out_exports out_imports)
  execute_process(COMMAND "${OBJDUMP}" -p "${file}" OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "${OBJDUMP} cannot read ${file}")
  endif()
  string(REGEX MATCH "file format [a-z0-9-]+" format "${text}")
  set(exports "")
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(.*)" table "${text}")
  string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [^\n]+" rows "${table}")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^\t\\[ *[0-9]+\\] " "" name "${row}")
    list(APPEND exports "${name}")
  endforeach()
  string(REGEX MATCHALL "DLL Name: [^\n]+" names "${text}")
  set(imports "")
  foreach(name IN LISTS names)
    string(REPLACE "DLL Name: " "" name "${name}")
    string(TOLOWER "${name}" name)
    list(APPEND imports "${name}")
  endforeach()
  set(${out_format} "${format}" PARENT_SCOPE)
  set(${out_exports} "${exports}" PARENT_SCOPE)
  set(${out_imports} "${imports}" PARENT_SCOPE)
endfunction()

read_pe("${MODULE}" format exports imports)
if(NOT format STREQUAL expected_format)
  list(APPEND failures "Tessiva.api is not a PE module of ${EXPORTS_TARGET} (${format})")
endif()
list(SORT exports)
if(NOT exports STREQUAL expected)
  set(extra ${exports})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${exports})
  list(APPEND failures "Tessiva.api exports other names than PlugInMain and the listed members: "
                       "not listed [${extra}], missing [${missing}]")
endif()

set(allowed kernel32.dll user32.dll gdi32.dll shell32.dll advapi32.dll msvcrt.dll
            mfc.dll opennurbs.dll zepgui80.dll zepdd80.dll)
foreach(file IN LISTS MODULE LIBRARIES)
  read_pe("${file}" format exports imports)
  if(NOT format STREQUAL expected_format)
    list(APPEND failures "${file} is not a PE module of ${EXPORTS_TARGET} (${format})")
  endif()
  set(foreign ${imports})
  list(REMOVE_ITEM foreign ${allowed})
  if(foreign)
    list(APPEND failures "${file} needs DLLs that are neither the system's nor the platform's: ${foreign}")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
list(LENGTH expected count)
message(STATUS "Tessiva.api (${EXPORTS_TARGET}) exports exactly the ${count} expected names")
