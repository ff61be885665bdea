# The module Tessiva.api as a Windows DLL (included from plugin/ on Windows builds, in place of
# the Linux module): the export list as a module-definition file, bitmap 102 compiled by the
# resource compiler, the help file and the module's own libraries beside the module in the
# plug-ins folder.
set(TESSIVA_PLUGIN_DIR ${TESSIVA_BIN_DIR}/plug_ins)
file(MAKE_DIRECTORY ${TESSIVA_PLUGIN_DIR})

# The host loads a plug-in with LOAD_WITH_ALTERED_SEARCH_PATH: Windows looks for the module's
# libraries in the module's folder, not in the program's. The libraries the module imports
# therefore lie beside it; only A3DLIB.dll, which the plug-in loads by full path from the host
# application's folder, stays in the program's folder (bin/).
set_target_properties(mfc opennurbs ZEPGUI80 ZEPDD80 PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${TESSIVA_PLUGIN_DIR})

set(tessiva_exports_list ${CMAKE_SOURCE_DIR}/guiexports/exports.list)
set(tessiva_def ${CMAKE_CURRENT_BINARY_DIR}/Tessiva.def)
add_custom_command(OUTPUT ${tessiva_def}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${tessiva_def} -DLIST=${tessiva_exports_list}
          -DEXPORTS_TARGET=${tessiva_exports_target}
          -P ${CMAKE_SOURCE_DIR}/win32/module_definition.cmake
  DEPENDS ${tessiva_exports_list} ${CMAKE_SOURCE_DIR}/win32/module_definition.cmake
          ${CMAKE_SOURCE_DIR}/plugin/exports_list.cmake
  COMMENT "Writing the module-definition file Tessiva.def")

# The exported members are referenced by nothing but the export list, so their library is linked
# whole.
add_library(Tessiva.api SHARED ${CMAKE_CURRENT_SOURCE_DIR}/resources/Tessiva.rc ${tessiva_def})
target_link_libraries(Tessiva.api PRIVATE tessiva_plugin
  "$<LINK_LIBRARY:WHOLE_ARCHIVE,tessiva_guiexports>")
set_target_properties(Tessiva.api PROPERTIES
  OUTPUT_NAME Tessiva PREFIX "" SUFFIX ".api" IMPORT_PREFIX "" IMPORT_SUFFIX ".lib"
  RUNTIME_OUTPUT_DIRECTORY ${TESSIVA_PLUGIN_DIR}
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
target_link_options(Tessiva.api PRIVATE -Wl,--no-undefined)

include(${CMAKE_SOURCE_DIR}/plugin/resources/help.cmake)
