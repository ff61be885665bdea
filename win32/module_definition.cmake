# Writes the module-definition file of Tessiva.api: PlugInMain by its undecorated name, then
# the members of the in-house library classes named in LIST (guiexports/exports.list, one
# mangled name a line, '#' starts a comment). Nothing else is exported.
#
# The list is written for the ABI of a 64-bit Linux build. One name differs on 32-bit
# Windows: the message parameter WPARAM of ZEPToolbar::OnChildNotify is an unsigned int
# there ('j'), an unsigned long ('m') on Linux.
#
# cmake -DOUTPUT=<Tessiva.def> -DLIST=<exports.list> -P module_definition.cmake
cmake_minimum_required(VERSION 3.25)

set(symbols PlugInMain)
file(STRINGS "${LIST}" lines)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "#.*$" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^[A-Za-z_][A-Za-z0-9_.$]*$")
    message(FATAL_ERROR "${LIST}: '${line}' is not a symbol name")
  endif()
  string(REPLACE "_ZN10ZEPToolbar13OnChildNotifyEjmlPl" "_ZN10ZEPToolbar13OnChildNotifyEjjlPl"
         line "${line}")
  list(APPEND symbols "${line}")
endforeach()
list(REMOVE_DUPLICATES symbols)

set(text "LIBRARY \"Tessiva.api\"\nEXPORTS\n")
foreach(symbol IN LISTS symbols)
  string(APPEND text "  ${symbol}\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
