# Writes the module-definition file of Tessiva.api: PlugInMain by its undecorated name, then
# the members of the in-house library classes named in LIST (guiexports/exports.list, one
# mangled name a line, '#' starts a comment) for EXPORTS_TARGET (windows-32 or windows-64).
# Nothing else is exported.
#
# cmake -DOUTPUT=<Tessiva.def> -DLIST=<exports.list> -DEXPORTS_TARGET=<windows-32>
#       -P module_definition.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../plugin/exports_list.cmake)
tessiva_read_exports_list("${LIST}" "${EXPORTS_TARGET}" symbols)

set(text "LIBRARY \"Tessiva.api\"\nEXPORTS\n")
foreach(symbol IN LISTS symbols)
  string(APPEND text "  ${symbol}\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
