# The help file, Tessiva.chm, compiled from the HTML sources next to the module.
find_program(TESSIVA_CHMCMD chmcmd REQUIRED)
set(tessiva_help_sources
  resources/help/Tessiva.hhp resources/help/Tessiva.hhc resources/help/index.html
  resources/help/export.html resources/help/dxf.html resources/help/messages.html)
add_custom_command(OUTPUT ${TESSIVA_PLUGIN_DIR}/Tessiva.chm
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TESSIVA_PLUGIN_DIR}
  COMMAND ${TESSIVA_CHMCMD} --no-html-scan --verbosity 0
          ${CMAKE_CURRENT_SOURCE_DIR}/resources/help/Tessiva.hhp
  WORKING_DIRECTORY ${TESSIVA_PLUGIN_DIR}
  DEPENDS ${tessiva_help_sources}
  COMMENT "Compiling the help file Tessiva.chm")
add_custom_target(tessiva_help ALL DEPENDS ${TESSIVA_PLUGIN_DIR}/Tessiva.chm)
add_dependencies(Tessiva.api tessiva_help)
