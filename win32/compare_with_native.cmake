# Runs prc_to_dxf.exe under Wine on one PRC file and compares what it printed, its exit code
# and the DXF file it wrote with the Linux build's results for the same file (REFERENCE/NAME.txt,
# NAME.rc, NAME.dxf). Fails on the first difference. With -DBODIES_ONLY=ON the file's meshes all
# come from B-rep bodies, which the Windows build of the 3D library does not tessellate: there it
# must fail as for a file without tessellations, while the Linux build wrote meshes.
#
# cmake -DWINE=<wine> -DTOOL=<prc_to_dxf.exe> -DPRC=<file.prc> -DNAME=<name> -DOUT=<folder>
#       -DREFERENCE=<folder> [-DBODIES_ONLY=ON] -P compare_with_native.cmake
cmake_minimum_required(VERSION 3.25)

if(REFERENCE STREQUAL "" OR NOT EXISTS "${REFERENCE}/${NAME}.txt")
  message(FATAL_ERROR "no Linux result for ${NAME} in '${REFERENCE}': configure with "
                      "-DTESSIVA_NATIVE_REFERENCE_DIR (scripts/windows-tests does)")
endif()
file(MAKE_DIRECTORY "${OUT}")
set(dxf "${OUT}/${NAME}.dxf")
file(REMOVE "${dxf}")
execute_process(COMMAND ${WINE} "${TOOL}" "Z:${PRC}" "Z:${dxf}"
                OUTPUT_VARIABLE printed RESULT_VARIABLE rc)
string(REPLACE "\r\n" "\n" printed "${printed}")
message(STATUS "Windows build:\n${printed}exit code ${rc}")

file(READ "${REFERENCE}/${NAME}.txt" expected)
if(BODIES_ONLY)
  if(NOT expected MATCHES "^meshes [1-9]")
    message(FATAL_ERROR "${NAME}: the Linux build wrote no meshes from its bodies:\n${expected}")
  endif()
  if(NOT printed STREQUAL "error: Unable to retrieve tesselation data\n" OR NOT rc EQUAL 1)
    message(FATAL_ERROR "${NAME}: the Windows build, which has no B-rep tessellator, should fail "
                        "without tessellation data")
  endif()
  if(EXISTS "${dxf}")
    message(FATAL_ERROR "${NAME}: the Windows build wrote a DXF file without tessellation data")
  endif()
  return()
endif()
file(READ "${REFERENCE}/${NAME}.rc" expected_rc)
string(STRIP "${expected_rc}" expected_rc)
if(NOT printed STREQUAL expected)
  message(FATAL_ERROR "${NAME}: the Windows build read other meshes than the Linux build:\n"
                      "Linux build:\n${expected}")
endif()
if(NOT rc STREQUAL expected_rc)
  message(FATAL_ERROR "${NAME}: exit code ${rc} on Windows, ${expected_rc} on Linux")
endif()
if(EXISTS "${REFERENCE}/${NAME}.dxf")
  if(NOT EXISTS "${dxf}")
    message(FATAL_ERROR "${NAME}: the Windows build wrote no DXF file")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${dxf}" "${REFERENCE}/${NAME}.dxf"
                  RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "${NAME}: the DXF written on Windows (${dxf}) differs from the Linux "
                        "build's (${REFERENCE}/${NAME}.dxf)")
  endif()
elseif(EXISTS "${dxf}")
  message(FATAL_ERROR "${NAME}: the Windows build wrote a DXF file where the Linux build wrote none")
endif()
