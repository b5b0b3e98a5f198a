# "cpack -G DEB" in the build directory makes qvxpm_<version>-<release>_<arch>.deb
# from the installed tree (cmake/Install.cmake) under /usr. Its library
# dependencies (Qt, libarchive for the built-in unpacker and packer) are
# computed by dpkg-shlibdeps. The configuration template names the built-in
# archiver; zip and unzip are only recommended, for users who name them.
set(QVX_PACKAGE_CONTACT "qvxpm maintainers <qvxpm@example.org>"
  CACHE STRING "Maintainer of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qvxpm)
set(CPACK_PACKAGE_VENDOR "qvxpm maintainers")
set(CPACK_PACKAGE_CONTACT "${QVX_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "offline mail reader for QWK packets")
set(CPACK_PACKAGE_DESCRIPTION
  "qvxpm reads the QWK mail packets that bulletin-board systems make for their
callers, lets the user browse conferences, search, save, print and file
messages, and write replies, which it packs into the reply packet for the
board. A desktop program on Qt.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Staged through DESTDIR, so the install step knows it is no direct install.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, unzip, zip")

# Debian's own rules for the staged tree: documentation files and a
# compressed manual page.
set(QVX_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/data/debian)
configure_file(${PROJECT_SOURCE_DIR}/cmake/DebianTree.cmake.in ${PROJECT_BINARY_DIR}/DebianTree.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/DebianTree.cmake)

include(CPack)
