# How a user's program builds against the installed library: a pkg-config file and a CMake package, both
# of the library's own version. The library lies in the program's private folder, not on the loader's
# path, so both hand the user's program a run path to that folder.
include(CMakePackageConfigHelpers)
set(VEXO_CMAKE_PACKAGE_DIR ${VEXO_ARCH_LIBDIR}/cmake/VexowireWinsock)

# The run path is written relative to the package's own place, so an installed tree may be moved.
target_link_options(VexowireWinsock INTERFACE
                    $<INSTALL_INTERFACE:LINKER:-rpath,$<INSTALL_PREFIX>/${VEXO_PACKAGE_DIR}>)
install(EXPORT VexowireWinsockTargets NAMESPACE VexowireWinsock:: DESTINATION ${VEXO_CMAKE_PACKAGE_DIR}
        COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VexowireWinsockConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/VexowireWinsockConfig.cmake
                              INSTALL_DESTINATION ${VEXO_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/VexowireWinsockConfigVersion.cmake
                                 VERSION ${VEXOWIRE_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/VexowireWinsockConfig.cmake ${CMAKE_BINARY_DIR}/VexowireWinsockConfigVersion.cmake
        DESTINATION ${VEXO_CMAKE_PACKAGE_DIR} COMPONENT dev)

# pkg-config has no notion of where it was installed, so the file is written during the install, with
# the prefix that install really uses ("cmake --install --prefix", or /usr in the Debian package).
# lib/<multiarch>/pkgconfig is on Debian's pkg-config path for /usr and /usr/local alike.
install(CODE "
  set(VEXO_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(VEXO_PC_LIBDIR \"${VEXO_PACKAGE_DIR}\")
  set(VEXO_PC_VERSION \"${VEXOWIRE_VERSION}\")
  set(VEXO_PC_FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VEXO_ARCH_LIBDIR}/pkgconfig/VexowireWinsock.pc\")
  message(STATUS \"Installing: \${VEXO_PC_FILE}\")
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/VexowireWinsock.pc.in\" \"\${VEXO_PC_FILE}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${VEXO_PC_FILE}\")
" COMPONENT dev)
