# The Debian package (`./run package`, or `cpack` in the build folder): the four programs, the
# desktop entry with its MIME type, the icon, the udev rule, the man pages, the AppStream
# metadata and corvadock-cli's completion for bash, zsh and fish, installed under /usr. Dependencies come from the binaries (dpkg-shlibdeps).
if(NOT UNIX OR CMAKE_CROSSCOMPILING)
  return()
endif()
include(GNUInstallDirs)

set(CORVA_PACKAGE_MAINTAINER "Kestova Customer Care <support@kestova.com>" CACHE STRING
    "Maintainer field of the Debian package")

install(FILES resources/mime/corvadock-upgrader.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES resources/metainfo/com.kestova.CorvaDockUpgrader.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# corvadock-cli's completion, where each shell looks for it.
set(CORVA_COMPLETION ${PROJECT_SOURCE_DIR}/resources/completion)
install(FILES ${CORVA_COMPLETION}/corvadock-cli.bash RENAME corvadock-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${CORVA_COMPLETION}/_corvadock-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${CORVA_COMPLETION}/corvadock-cli.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

# The machine's trusted-key folder, empty: a site trusts the maker's firmware by copying maker.pub
# into it. A folder of the package: the site's keys in it are never touched by an upgrade.
install(DIRECTORY DESTINATION /etc/corvadock-upgrader/trusted-keys)

# What Debian asks of every package: the copyright file and a compressed changelog.
set(CORVA_DEBIAN_DOC ${CMAKE_BINARY_DIR}/debian-doc)
file(MAKE_DIRECTORY ${CORVA_DEBIAN_DOC})
add_custom_command(OUTPUT ${CORVA_DEBIAN_DOC}/changelog.gz
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/resources/debian/changelog > ${CORVA_DEBIAN_DOC}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/resources/debian/changelog)
add_custom_target(debian-changelog ALL DEPENDS ${CORVA_DEBIAN_DOC}/changelog.gz)
install(FILES resources/debian/copyright ${CORVA_DEBIAN_DOC}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/corvadock-upgrader)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvadock-upgrader)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Kestova)
set(CPACK_PACKAGE_CONTACT ${CORVA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware upgrader for CorvaDock satellite-phone docks")
# CPack puts the summary first and indents these lines; an empty line becomes " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Puts new firmware on the CorvaDock family of satellite-phone docks (CorvaDock,
CorvaDock+, Pelomart 318VK and CorvaDock Meridox with its BT/Wi-Fi module)
over their FTDI USB-serial cable: a desktop window, corvadock-upgrader, and
the same upgrade from a terminal, corvadock-cli.

Also included are corvadock-sim, which plays docks behind pseudo-terminals,
and corvadock-pack, which builds firmware packages for trying it out.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # corvadock-upgrader_0.0.8_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.kestova.com/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
