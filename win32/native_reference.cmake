# Runs the Linux build's prc_to_dxf on every PRC fixture and keeps, per fixture, what it
# printed (NAME.txt), its exit code (NAME.rc) and the DXF file it wrote (NAME.dxf): the
# results the Windows build is compared with.
#
# cmake -DTOOL=<prc_to_dxf> -DFIXTURES=<folder> -DOUT=<folder> -P native_reference.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
file(GLOB fixtures "${FIXTURES}/*.prc")
if(NOT fixtures)
  message(FATAL_ERROR "no PRC fixtures in ${FIXTURES}")
endif()
foreach(prc IN LISTS fixtures)
  get_filename_component(name "${prc}" NAME_WE)
  execute_process(COMMAND "${TOOL}" "${prc}" "${OUT}/${name}.dxf"
                  OUTPUT_FILE "${OUT}/${name}.txt" RESULT_VARIABLE rc)
  file(WRITE "${OUT}/${name}.rc" "${rc}\n")
endforeach()
