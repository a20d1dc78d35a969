# `make package` (cpack -G DEB in the build folder): a Debian package of everything
# `cmake --install` puts under /usr. Its dependencies are the Debian packages that hold the shared
# libraries the programs link (found by dpkg-shlibdeps), plus what is loaded at run time and so
# escapes it: libqt6svg6 (the Qt plug-ins that draw the SVG icons) and xdg-utils (opens stored
# pages and the help in the desktop's browser).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME arvenstow)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Arvenstow developers")
set(CPACK_PACKAGE_CONTACT "The Arvenstow developers <arvenstow@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "copy web sites to the local disk for reading off line")
# The long description; CPack puts the summary above it and indents it as Debian control files want.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Arvenstow keeps a project of start addresses, each with its own depth, link filters,\n\
file kinds and credentials, fetches them with many connections at once, stores pages and\n\
files in one of three folder layouts and rewrites the links so that the copy browses from\n\
disk. It contains the desktop program arvenstow and the command arvenstow-cli, which\n\
copies a site in one line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, xdg-utils")
# Rendering pages through a browser (--render) starts Debian's chromium; nothing else needs it.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "chromium")
# https checks certificates against the system's store, which this package fills.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates")
set(CPACK_STRIP_FILES ON)
# Only the programs and their data: no test or benchmark helper is installed.
set(CPACK_SOURCE_IGNORE_FILES "/build.*/;/\\\\.git/;/out/")
include(CPack)
