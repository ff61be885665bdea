# Writes the module's export list as a GNU ld version script: PlugInMain and the symbols of
# the GUI-library members (one per line in LIST, when it exists; '#' starts a comment; the
# names of EXPORTS_TARGET, see exports_list.cmake) are exported, everything else stays local
# to the module. The version node has no name, so the module carries no symbol versions.
#
# cmake -DOUTPUT=<exports.map> -DEXPORTS_TARGET=<linux-64> [-DLIST=<exports.list>]
#       -P exports.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/exports_list.cmake)
tessiva_read_exports_list("${LIST}" "${EXPORTS_TARGET}" symbols)

set(text "{\n  global:\n")
foreach(symbol IN LISTS symbols)
  string(APPEND text "    ${symbol};\n")
endforeach()
string(APPEND text "  local:\n    *;\n};\n")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
