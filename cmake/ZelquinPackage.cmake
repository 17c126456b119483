# The Debian package of the command-line tool: `cpack -G DEB` in the build folder writes
# zelquin_VERSION_ARCH.deb from the install rules. Its Depends are worked out by
# dpkg-shlibdeps from the shared libraries the tool is actually linked with.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelquin)
set(CPACK_PACKAGE_VENDOR "Venhaldo")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "removes birds and one-frame artefacts from time-lapse footage")
set(CPACK_PACKAGE_DESCRIPTION
  "zelquin cleans time-lapse clips and photo sequences: a pixel whose colour
shows up in the current frame alone (a bird crossing the sky, a passing
artefact) is painted over, with a soft margin, from the average of the frames
before and after.")
set(CPACK_PACKAGE_CONTACT "Venhaldo <zelquin@venhaldo.net>")
set(CPACK_PACKAGE_INSTALL_DIRECTORY zelquin)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Files only, no maintainer scripts: nothing needs to run when the package is installed.
include(CPack)
