# A Debian package of what `cmake --install` installs (cmake/Install.cmake:
# the command, its libraries, POL1, the man page and completion, the policy
# author's headers, the CMake package and the pkg-config file), made by
# CPack's DEB generator:
#
#   cpack -G DEB --config build/CPackConfig.cmake -B build/package
#
# The package installs under /usr. Its dependencies are those dpkg-shlibdeps
# (Debian package dpkg-dev) finds for its ELF files; its version is the
# project's. The installed files find one another relative to themselves
# ($ORIGIN run paths, the policy folder beside the command's), so nothing of
# the build tree is needed once it is installed.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME drx74)
set(CPACK_PACKAGE_VERSION ${PAYROLL_PACKAGE_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "payroll novelty batch: the drx74 command, its libraries and the policy author's kit")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "drx74 generates the payroll novelties of a payroll run on an SQLite file or a\n\
PostgreSQL database: one salary novelty per eligible employee, and for net-pay\n\
payrolls one net novelty from the payroll type's policy library. The package\n\
holds the command, the data module and its PostgreSQL driver, the calculation\n\
library, the sample policy POL1, the man page and bash completion, and what a\n\
policy author builds against (headers, CMake package, pkg-config file).")
set(CPACK_PACKAGE_CONTACT "DRX74 developers <drx74@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # drx74_VERSION_ARCH.deb
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEB_COMPONENT_INSTALL OFF)  # one package, the docs component included
include(CPack)
