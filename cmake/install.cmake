# Installing: `cmake --install BUILD --prefix P` and the Debian package (cpack -G DEB).
#
# The program keeps the layout of the host's folders in a library folder of its own,
# P/lib/tessiva: the program, the libraries it ships and A3DLIB.dll beside it, the plug-in module
# and its help file in plug_ins/. The module finds A3DLIB.dll beside the program and the help
# file beside itself, as in the build folder. P/bin/tessiva is a link to the program (the
# program finds its folder through the link); the example document goes to
# P/share/tessiva/examples and the manual page to P/share/man/man1.
set(TESSIVA_INSTALL_APPDIR lib/tessiva)
set(TESSIVA_INSTALL_DATADIR share/tessiva)

set(tessiva_app_targets tessiva tessiva_host win32calls mfc opennurbs ZEPDD80 ZEPGUI80 a3dlib)
# The binaries find the libraries of the program's folder relative to themselves, in the build
# folder and installed alike: one run path for both, so that CMake need not pad the build's run
# path to rewrite it at install time (the padding reads as the current directory). The Windows
# calls stand-in carries none: it loads the 3D library by name and must not find one through a
# run path of its own.
set_target_properties(tessiva tessiva_host mfc opennurbs ZEPDD80 ZEPGUI80 a3dlib PROPERTIES
  BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
set_target_properties(win32calls PROPERTIES SKIP_BUILD_RPATH ON)
set_target_properties(Tessiva.api PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN/..")

# Libraries are not executable (Debian's rule); the program is.
install(TARGETS tessiva RUNTIME DESTINATION ${TESSIVA_INSTALL_APPDIR})
list(REMOVE_ITEM tessiva_app_targets tessiva)
install(TARGETS ${tessiva_app_targets} LIBRARY DESTINATION ${TESSIVA_INSTALL_APPDIR}
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(TARGETS Tessiva.api LIBRARY DESTINATION ${TESSIVA_INSTALL_APPDIR}/plug_ins
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${TESSIVA_BIN_DIR}/plug_ins/Tessiva.chm DESTINATION ${TESSIVA_INSTALL_APPDIR}/plug_ins)
install(FILES ${CMAKE_SOURCE_DIR}/examples/tessiva-example.pdf
  DESTINATION ${TESSIVA_INSTALL_DATADIR}/examples)

# The manual page, compressed as Debian keeps them.
set(tessiva_manpage ${CMAKE_BINARY_DIR}/tessiva.1.gz)
add_custom_command(OUTPUT ${tessiva_manpage}
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/docs/tessiva.1 > ${tessiva_manpage}
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/tessiva.1
  COMMENT "Compressing the manual page")
add_custom_target(tessiva_manpage ALL DEPENDS ${tessiva_manpage})
install(FILES ${tessiva_manpage} DESTINATION share/man/man1)

# The package's documentation folder: copyright and a changelog, as Debian packages carry.
set(tessiva_changelog ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${tessiva_changelog}
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/docs/changelog > ${tessiva_changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/changelog
  COMMENT "Compressing the changelog")
add_custom_target(tessiva_changelog ALL DEPENDS ${tessiva_changelog})
install(FILES ${CMAKE_SOURCE_DIR}/docs/copyright ${tessiva_changelog} DESTINATION share/doc/tessiva)

# P/bin/tessiva -> ../lib/tessiva/tessiva, made at install time (DESTDIR honoured).
install(CODE "
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(MAKE_DIRECTORY \"\${bin}\")
  file(REMOVE \"\${bin}/tessiva\")
  file(CREATE_LINK ../${TESSIVA_INSTALL_APPDIR}/tessiva \"\${bin}/tessiva\" SYMBOLIC)
  message(STATUS \"Installing: \${bin}/tessiva -> ../${TESSIVA_INSTALL_APPDIR}/tessiva\")
")

# The Debian package. Its dependencies are worked out from the libraries the binaries link
# (dpkg-shlibdeps); the libraries shipped in lib/tessiva resolve inside the package.
set(CPACK_PACKAGE_NAME tessiva)
set(CPACK_PACKAGE_VENDOR "Tessiva")
set(CPACK_PACKAGE_CONTACT "Tessiva developers <tessiva@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "export the 3D content of PDF documents to AutoCAD DXF")
set(CPACK_PACKAGE_DESCRIPTION "Tessiva reads the PRC streams of a PDF document's 3D annotations
and writes the triangle meshes of every part as a DXF drawing. The
program stands in for the PDF application and loads the Tessiva
plug-in with its 3D library, drawing-output and GUI libraries.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${TESSIVA_BIN_DIR})
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
