# Reads the export and import tables of the Windows modules with objdump:
# - Tessiva.api is a 32-bit PE DLL that exports PlugInMain by its undecorated name and the
#   members of the in-house library classes listed in LIST, and nothing else;
# - neither it nor the libraries beside it (LIBRARIES) need the compiler's runtime DLLs or
#   zlib's: only the system's DLLs and the platform's own libraries.
#
# cmake -DOBJDUMP=<objdump> -DMODULE=<Tessiva.api> -DLIST=<exports.list>
#       -DLIBRARIES=<dll;...> -P check_exports.cmake
cmake_minimum_required(VERSION 3.25)

set(failures "")

# What the list names, as a 32-bit Windows build spells it (WPARAM is an unsigned int there).
set(expected PlugInMain)
file(STRINGS "${LIST}" lines)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "#.*$" "" line "${line}")
  string(STRIP "${line}" line)
  if(NOT line STREQUAL "")
    string(REPLACE "OnChildNotifyEjmlPl" "OnChildNotifyEjjlPl" line "${line}")
    list(APPEND expected "${line}")
  endif()
endforeach()
list(REMOVE_DUPLICATES expected)
list(SORT expected)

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
if(NOT format STREQUAL "file format pei-i386")
  list(APPEND failures "Tessiva.api is not a 32-bit PE module (${format})")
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
message(STATUS "Tessiva.api exports exactly the ${count} expected names")
