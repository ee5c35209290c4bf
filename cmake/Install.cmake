# Installation in the freedesktop layout, the Debian package, and the tests
# that check both.
include(GNUInstallDirs)

# VELLORAN_APP_ID (set beside the program) names the launcher and the
# AppStream component.
set(VELLORAN_RES ${CMAKE_SOURCE_DIR}/resources)

install(TARGETS velloran RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VELLORAN_RES}/velloran.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        RENAME ${VELLORAN_APP_ID}.desktop)
install(FILES ${VELLORAN_RES}/velloran.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        RENAME ${VELLORAN_APP_ID}.metainfo.xml)
install(FILES ${VELLORAN_RES}/velloran.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 32 48 64 128 256)
  install(FILES ${VELLORAN_RES}/icons/velloran-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME velloran.png)
endforeach()

# The licence in Debian's machine-readable copyright format, made from
# LICENSE so the two always agree; the metainfo's project_license names the
# same licence.
set(VELLORAN_LICENSE MIT)
file(READ ${CMAKE_SOURCE_DIR}/LICENSE VELLORAN_LICENSE_TEXT)
string(STRIP "${VELLORAN_LICENSE_TEXT}" VELLORAN_LICENSE_TEXT)
string(REGEX REPLACE "\n\n" "\n.\n" VELLORAN_LICENSE_TEXT "${VELLORAN_LICENSE_TEXT}")
string(REGEX REPLACE "\n" "\n " VELLORAN_LICENSE_TEXT "${VELLORAN_LICENSE_TEXT}")
file(WRITE ${CMAKE_BINARY_DIR}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: velloran\n"
  "Source: https://github.com/velloran/velloran\n\n"
  "Files: *\n"
  "Copyright: 2026 The Velloran authors\n"
  "License: ${VELLORAN_LICENSE}\n"
  " ${VELLORAN_LICENSE_TEXT}\n")
install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velloran)

# Debian package (installing under /usr, the Debian generator's own prefix).
# Its runtime dependencies come from the shared libraries the
# binary links (dpkg-shlibdeps), so they follow the build machine's Qt and ICU.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velloran)
set(CPACK_PACKAGE_VENDOR "The Velloran authors")
set(CPACK_PACKAGE_CONTACT "The Velloran authors <velloran@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "HTML source editor for Japanese users")
set(CPACK_PACKAGE_DESCRIPTION
  "Velloran is a small editor for writing HTML source by hand, with Japanese\n"
  "captions and messages. Commands wrap the selection in elements, insert line\n"
  "breaks, paragraphs and document type declarations, and compose BODY,\n"
  "heading, rule, image and link tags in small dialogs. Files are read and\n"
  "written in Shift_JIS.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_HOMEPAGE_URL "https://github.com/velloran/velloran")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The one dependency no linked library shows: Qt loads the SVG icon engine
# and image plugin at run time to draw the toolbar pictures and the window
# icon, and the linker drops libQt6Svg from the binary when no symbol of it
# is used directly.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6 (>= ${Qt6_VERSION})")
# Japanese text needs a font that covers it; Qt's own dialogs speak Japanese
# with Qt's translations; Wayland sessions want Qt's Wayland plugin. An input
# method (fcitx5 with its Qt 6 frontend, or ibus) is the user's choice.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic | fonts-noto-cjk, qt6-translations-l10n, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "fcitx5-frontend-qt6 | ibus")
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
# The source tarball (cpack --config CPackSourceConfig.cmake in the build
# folder): the source tree without git's own files and without any build
# folder (tools/dev.sh and tools/sanitize.sh build into build, build-asan and
# build-fuzz inside the tree).
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME velloran-${PROJECT_VERSION})
# Each pattern is written once more into CPack's config: hence the doubled escapes.
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/\\\\.git$" "^${CMAKE_SOURCE_DIR}/build[^/]*/" "^${CMAKE_BINARY_DIR}/"
    "\\\\.swp$" "~$")
include(CPack)

# Tests: install into a scratch prefix and validate the launcher and the
# metainfo; build the package, unpack it and start what it installed.
add_test(NAME install_validate
         COMMAND sh ${CMAKE_SOURCE_DIR}/tests/scripts/install-validate.sh
                 ${CMAKE_BINARY_DIR} ${VELLORAN_APP_ID} ${VELLORAN_LICENSE})
set_tests_properties(install_validate PROPERTIES TIMEOUT 300)

add_test(NAME e2e_deb_package
         COMMAND sh ${CMAKE_SOURCE_DIR}/tests/scripts/deb-package.sh
                 ${CMAKE_BINARY_DIR} ${VELLORAN_APP_ID})
set_tests_properties(e2e_deb_package PROPERTIES LABELS e2e TIMEOUT 600 RESOURCE_LOCK x_display
                     ENVIRONMENT "QT_QPA_PLATFORM=xcb")
