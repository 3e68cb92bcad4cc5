# What `cmake --install` puts under the prefix, and the Debian package made of the same files
# (`make deb`). Everything installed is found by the programs relative to the prefix or by
# the desktop's own search paths, never in the build or source tree.
include(GNUInstallDirs)
# The project is Velmora, its packages and folders are velmora.
set(CMAKE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/velmora)

install(TARGETS velmora velmora-settings RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The icon: the SVG as drawn, and PNG sizes rendered from it for the desktops and menus that
# take the hicolor theme's bitmaps. The renderer is a build tool of ours on librsvg and cairo.
add_executable(velmora-icon tools/velmora-icon/main.cpp)
target_link_libraries(velmora-icon PRIVATE PkgConfig::RSVG PkgConfig::CAIRO)
set(VELMORA_ICON_SVG ${CMAKE_SOURCE_DIR}/data/velmora.svg)
set(VELMORA_ICON_SIZES 16 22 24 32 48 64 128 256)
set(VELMORA_DATA_OUTPUTS)
foreach(size IN LISTS VELMORA_ICON_SIZES)
  set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/velmora.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
    # A build under the address sanitizer must not fail on what GLib keeps for the process.
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
      $<TARGET_FILE:velmora-icon> ${VELMORA_ICON_SVG} ${size} ${png}
    DEPENDS velmora-icon ${VELMORA_ICON_SVG}
    COMMENT "Rendering the ${size}x${size} icon" VERBATIM)
  list(APPEND VELMORA_DATA_OUTPUTS ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${VELMORA_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Manual pages and the changelog are installed compressed, as Debian wants them; -n keeps
# the time out of the archive, so the same sources give the same package.
find_program(GZIP_PROGRAM gzip REQUIRED)
function(velmora_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${source} > ${output}
    DEPENDS ${source} VERBATIM)
  set(VELMORA_DATA_OUTPUTS ${VELMORA_DATA_OUTPUTS} ${output} PARENT_SCOPE)
endfunction()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man)
foreach(page velmora velmora-settings)
  velmora_gzip(${CMAKE_SOURCE_DIR}/data/man/${page}.1 ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
velmora_gzip(${CMAKE_SOURCE_DIR}/data/changelog ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_target(velmora_data ALL DEPENDS ${VELMORA_DATA_OUTPUTS})

install(FILES data/velmora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY scenarios/ DESTINATION ${CMAKE_INSTALL_DATADIR}/velmora/scenarios)
install(FILES data/copyright ${CMAKE_BINARY_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: `make deb` (cpack -G DEB in the build folder).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Velmora maintainers <maintainers@users.noreply.c-seed-c0d1b242.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "dock of magnifying icons with a column of live window previews")
# The synopsis above is the description's first line; CPack indents these lines and writes an
# empty one as the paragraph mark.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[Velmora is a desktop dock for X11: a centred row of large icons tucked at
the bottom of the screen that rises and magnifies the icons near the
pointer, shows the hovered icon's name and opens its target on a click.
Files dropped onto the row become icons, and each icon has a menu of its
own.

Beside the row runs a window watcher: a translucent column at the right
edge of the screen with a live preview of every window of the other
programs, which restores, minimizes, raises and closes them.

The velmora-settings tool changes the icon row and the preferences from
the command line and turns starting with the session on or off.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# SVG, JPEG, GIF and XPM pictures are read by librsvg, libjpeg, giflib and libXpm, each loaded
# only when the first picture of its format is read, so the shared libraries alone do not name
# them. Folders and files open with the desktop's opener.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "librsvg2-2, libjpeg62-turbo, libgif7, libxpm4")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
