# The Debian package (cpack -G DEB, see scripts/package): what Debian asks of
# a package besides the installed files, and its dependencies. The libraries
# the programs link come from dpkg-shlibdeps; what Qt loads at run time and
# what is only nice to have is named here. The version has no Debian revision:
# the package is native, so its changelog is changelog.gz.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(
  OUTPUT ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9nc ${CMAKE_CURRENT_LIST_DIR}/changelog > ${changelog_gz}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog
  COMMENT "Compressing the package changelog")
add_custom_target(varnel_changelog ALL DEPENDS ${changelog_gz})
install(FILES ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The demo's card lists and README are data the station reads, not documentation.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME varnel-station)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnel-station)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Varnel station developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "read punch cards at the finish and send them to the event server")
# CPack puts the summary first and indents these lines; an empty line parts
# the paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"The Varnel station runs on a laptop beside the finish of an orienteering
event. A competitor puts an electronic punch card (a SPORTident or Emit
chip) into a read-out station on a USB or serial port; the station reads
the card, sends it over the local network to the event server and shows
the server's answer in large type. Every failure is shown in red with a
beep.

The package holds the station window, a command-line tool for read-out
stations and card data, station simulators and a stand-in event server,
which together make up the demo in the menu.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Varnel station developers <varnel-station@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its display plugins at run time; dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The sounds of the beeps, Wayland, the window's font: the station works
# without. The sound server's module comes with a desktop; on a bare system it
# would pull in a whole sound server, so it is only suggested.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "sound-theme-freedesktop, qt6-wayland, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libcanberra-pulse")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
