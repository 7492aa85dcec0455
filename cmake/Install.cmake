# What `cmake --install` puts under the prefix:
#   bin/drx74                          the command
#   <libdir>/libpayroll-data.so        the data module
#   <libdir>/libpayroll-pg.so          its PostgreSQL driver (loaded from beside it)
#   <libdir>/libpayroll-calc.so        the calculation library (DRX74 needs it)
#   <libdir>/libDRX74.so               the module
#   <libdir>/drx74/policies/POL1.dll   the sample policy, where drx74 looks by default
#   include/payroll/                   the headers a policy library includes
#                                      (not include/payroll/host/)
#   <libdir>/cmake/payroll/            find_package(payroll): payroll::data, payroll_add_policy
#   <libdir>/pkgconfig/payroll-data.pc
#   share/man/man1/drx74.1             the command's man page         } component
#   share/bash-completion/completions/drx74   its bash completion     } drx74_docs
# Installed binaries find their libraries relative to themselves, so the
# prefix can be moved.
include(CMakePackageConfigHelpers)

if(PROJECT_VERSION)
  set(PAYROLL_PACKAGE_VERSION ${PROJECT_VERSION})
else()
  set(PAYROLL_PACKAGE_VERSION 0)
endif()

# $ORIGIN-relative run paths: from the command's folder and from the policy
# folder to the libraries.
file(RELATIVE_PATH bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH policies_to_lib ${CMAKE_INSTALL_PREFIX}/${PAYROLL_INSTALL_POLICY_DIR}
  ${CMAKE_INSTALL_FULL_LIBDIR})
string(REGEX REPLACE "/$" "" policies_to_lib "${policies_to_lib}")
set_target_properties(drx74 PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
set_target_properties(drx74_module payroll_calc payroll_pg PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(POL1 PROPERTIES INSTALL_RPATH "$ORIGIN/${policies_to_lib}")
# The command looks for policies in the "policies" folder beside itself (the
# build tree), and else in the installed policy folder, relative to itself.
file(RELATIVE_PATH bin_to_policies ${CMAKE_INSTALL_FULL_BINDIR}
  ${CMAKE_INSTALL_PREFIX}/${PAYROLL_INSTALL_POLICY_DIR})
target_compile_definitions(drx74 PRIVATE DRX74_INSTALLED_POLICY_DIR="${bin_to_policies}")

set_target_properties(payroll_data PROPERTIES EXPORT_NAME data)
install(TARGETS payroll_data EXPORT payrollTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS payroll_calc drx74_module payroll_pg LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS drx74 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS POL1 LIBRARY DESTINATION ${PAYROLL_INSTALL_POLICY_DIR})
# The policy author's headers are include/payroll/*.h, and nothing else: the
# host's (include/payroll/host/) stay in the tree. The only host of DRX74 is
# the drx74 command built here, and the host side is not a versioned
# boundary (the runtime seam is a C++ class that grows), so no host outside
# the tree is offered one.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/payroll
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h"
  PATTERN host EXCLUDE)
# Both made from the command table at build time (src/host/CMakeLists.txt).
install(FILES ${DRX74_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT drx74_docs)
install(FILES ${DRX74_BASH_COMPLETION}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME drx74 COMPONENT drx74_docs)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/payroll)
install(EXPORT payrollTargets NAMESPACE payroll:: DESTINATION ${package_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/payrollConfig.cmake.in
  ${CMAKE_BINARY_DIR}/payrollConfig.cmake
  INSTALL_DESTINATION ${package_dir}
  PATH_VARS PAYROLL_INSTALL_POLICY_DIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/payrollConfigVersion.cmake
  VERSION ${PAYROLL_PACKAGE_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_BINARY_DIR}/payrollConfig.cmake
  ${CMAKE_BINARY_DIR}/payrollConfigVersion.cmake
  ${CMAKE_CURRENT_LIST_DIR}/PayrollPolicy.cmake
  DESTINATION ${package_dir})

# The pkg-config file names its folders relative to its own place.
file(RELATIVE_PATH pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
set(PAYROLL_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
set(PAYROLL_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
set(PAYROLL_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
set(PAYROLL_PC_POLICYDIR "\${prefix}/${PAYROLL_INSTALL_POLICY_DIR}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/payroll-data.pc.in ${CMAKE_BINARY_DIR}/payroll-data.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/payroll-data.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
