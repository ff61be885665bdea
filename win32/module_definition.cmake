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

include(${CMAKE_CURRENT_LIST_DIR}/../plugin/exports_list.cmake)
tessiva_read_exports_list("${LIST}" symbols)
list(TRANSFORM symbols REPLACE "^_ZN10ZEPToolbar13OnChildNotifyEjmlPl$" "_ZN10ZEPToolbar13OnChildNotifyEjjlPl")

set(text "LIBRARY \"Tessiva.api\"\nEXPORTS\n")
foreach(symbol IN LISTS symbols)
  string(APPEND text "  ${symbol}\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
