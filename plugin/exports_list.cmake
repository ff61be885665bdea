# Reads the module's exported names for one target: PlugInMain, then the mangled names in LIST
# (one a line, '#' starts a comment), without duplicates. A name followed by a target
# (linux-64, windows-32, windows-64) is read only for that target; a name alone, for every
# target. Included by the scripts that write the export list for each platform's linker and by
# the checks of the modules' export tables.
function(tessiva_read_exports_list list target out_var)
  set(symbols PlugInMain)
  if(list AND EXISTS "${list}")
    file(STRINGS "${list}" lines)
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "#.*$" "" line "${line}")
      string(STRIP "${line}" line)
      if(line STREQUAL "")
        continue()
      endif()
      if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_.$]*)([ \t]+([a-z0-9-]+))?$")
        message(FATAL_ERROR
                "${list}: '${line}' is not a symbol name, optionally followed by a target")
      endif()
      set(name "${CMAKE_MATCH_1}")
      set(only "${CMAKE_MATCH_3}")
      if(only AND NOT only MATCHES "^(linux-64|windows-32|windows-64)$")
        message(FATAL_ERROR "${list}: '${only}' is not a target (linux-64, windows-32, windows-64)")
      endif()
      if(NOT only OR only STREQUAL target)
        list(APPEND symbols "${name}")
      endif()
    endforeach()
  endif()
  list(REMOVE_DUPLICATES symbols)
  set(${out_var} ${symbols} PARENT_SCOPE)
endfunction()

# The target whose names a build reads from the list, from the system and the pointer size of
# the configured build (not usable in scripts run with cmake -P).
function(tessiva_exports_target out_var)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(bits 64)
  else()
    set(bits 32)
  endif()
  if(WIN32)
    set(${out_var} windows-${bits} PARENT_SCOPE)
  else()
    set(${out_var} linux-${bits} PARENT_SCOPE)
  endif()
endfunction()
