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
# The MLT module goes in a second package, zelquin-mlt: its Depends (libmlt7, and with it
# MLT's own modules and their libraries) are for editor users only, and the tool's package
# stays as small as it was. The tool's files are the main package, zelquin.
if(TARGET mltzelquin)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL Unspecified mlt)
  set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME zelquin)
  set(CPACK_DEBIAN_UNSPECIFIED_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  set(CPACK_DEBIAN_MLT_PACKAGE_NAME zelquin-mlt)
  set(CPACK_DEBIAN_MLT_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_MLT_PACKAGE_SECTION video)
  set(CPACK_DEBIAN_MLT_PACKAGE_SUGGESTS "kdenlive | shotcut | melt")
  set(CPACK_DEBIAN_MLT_DESCRIPTION "The Zelquin effect for Kdenlive, Shotcut and melt (an MLT module).
The video filter zelquin for the MLT framework: time-lapse clips cleaned of
birds and one-frame specks in the editor's timeline, with the same bytes as
the zelquin tool. Holds the module libmltzelquin.so with its description,
Kdenlive's effect description and Shotcut's filter form.")
endif()
# Files only, no maintainer scripts: nothing needs to run when the package is installed.
include(CPack)
