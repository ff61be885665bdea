# The Windows build's package: a zip laid out like the host's folders, as README.md's
# deployment table says (`cpack --config build-win32/CPackConfig.cmake`): A3DLIB.dll in the
# host application's own folder, the module with its help file and the libraries it imports in
# plug_ins\.
install(FILES $<TARGET_FILE:a3dlib> DESTINATION .)
install(FILES $<TARGET_FILE:Tessiva.api> ${TESSIVA_BIN_DIR}/plug_ins/Tessiva.chm
              $<TARGET_FILE:ZEPDD80> $<TARGET_FILE:ZEPGUI80> $<TARGET_FILE:mfc> $<TARGET_FILE:opennurbs>
        DESTINATION plug_ins)

set(CPACK_PACKAGE_NAME Tessiva)
set(CPACK_PACKAGE_VENDOR "Tessiva")
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_SYSTEM_NAME win32)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
