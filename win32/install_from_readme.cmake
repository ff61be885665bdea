# Lays out a host installation from the deployment table of README.md ("The Windows module":
# one row per group of files, the files in back-quotes in the first column, the folder in
# back-quotes in the second, `.\` for the host application's own folder) and loads the module
# from it as the host does, under Wine:
# - every file named in the table is taken from the build (BIN and its subfolders) and put
#   where the table says; every file the build puts beside the module must be named;
# - HOST (the test host program) and HELPER (its help opener) go to the host's folder;
# - the host program runs the handshake and Help from the installed plug_ins\ folder.
#
# cmake -DWINE=<wine> -DREADME=<README.md> -DBIN=<build's bin folder>
#       -DHOST=<module_host_test.exe> -DHELPER=<help_opener.exe> -DOUT=<folder>
#       -P install_from_readme.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/deployment_table.cmake)
tessiva_read_deployment_table("${README}" rows)

file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
set(placed "")
foreach(row IN LISTS rows)
  tessiva_deployment_row("${row}" files folder)
  if(folder STREQUAL ".")
    set(destination "${OUT}")
  else()
    set(destination "${OUT}/${folder}")
  endif()
  file(MAKE_DIRECTORY "${destination}")
  foreach(name IN LISTS files)
    file(GLOB_RECURSE found LIST_DIRECTORIES false "${BIN}/*/${name}")
    if(EXISTS "${BIN}/${name}")
      list(PREPEND found "${BIN}/${name}")
    endif()
    if(NOT found)
      message(FATAL_ERROR "${README} names ${name}, which the build did not make")
    endif()
    list(GET found 0 source)
    file(COPY "${source}" DESTINATION "${destination}")
    list(APPEND placed "${name}")
    message(STATUS "${name} -> ${folder}")
  endforeach()
endforeach()

# What the build puts beside the module must all be in the table.
file(GLOB beside_module RELATIVE "${BIN}/plug_ins" "${BIN}/plug_ins/*")
foreach(name IN LISTS beside_module)
  if(NOT name IN_LIST placed)
    message(FATAL_ERROR "${README}: the deployment table does not say where ${name} goes")
  endif()
endforeach()

file(COPY "${HOST}" "${HELPER}" DESTINATION "${OUT}")
get_filename_component(host_name "${HOST}" NAME)

# Windows paths: Wine maps drive Z: to the root folder.
string(REPLACE "/" "\\" plugins_win "Z:${OUT}/plug_ins")
string(REPLACE "/" "\\" log_win "Z:${OUT}/help.log")
foreach(mode handshake help-found)
  set(arguments "${plugins_win}" ${mode})
  if(mode STREQUAL "help-found")
    list(APPEND arguments "${log_win}")
  endif()
  execute_process(COMMAND ${WINE} "${OUT}/${host_name}" ${arguments}
                  OUTPUT_VARIABLE printed RESULT_VARIABLE rc)
  string(REPLACE "\r\n" "\n" printed "${printed}")
  message(STATUS "${host_name} ${mode}:\n${printed}")
  if(NOT rc STREQUAL "0")
    message(FATAL_ERROR "the module installed as README.md says fails the ${mode} test "
                        "(exit code ${rc})")
  endif()
endforeach()
