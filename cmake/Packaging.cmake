# The Linux release: a Debian package, built by "cpack -G DEB" in a build folder. The program, its three
# other names and the library lie side by side in /usr/lib/vexolift (the program loads the library from
# its own folder first); /usr/bin holds a link for each name, so that the name typed selects the
# branding; the public header goes to /usr/include, with a pkg-config file and a CMake package for
# programs built against the library. The Windows release is scripts/package-windows.sh.
if(WIN32)
  return()
endif()

include(GNUInstallDirs)
set(VEXO_PACKAGE_DIR lib/vexolift)

install(TARGETS vexolift RUNTIME DESTINATION ${VEXO_PACKAGE_DIR} COMPONENT vexolift)
install(TARGETS VexowireWinsock EXPORT VexowireWinsockTargets LIBRARY DESTINATION ${VEXO_PACKAGE_DIR}
        COMPONENT vexolift)
install(FILES VexowireWinsock/include/VexowireWinsock/VexowireWinsock.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/VexowireWinsock
        COMPONENT vexolift)
include(cmake/LibraryForUsers.cmake)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT vexolift)

# Links made at build time and installed as they are: the other names beside the program, the
# library's second name beside the library, and one entry in /usr/bin per name.
set(VEXO_PACKAGE_LINKS ${CMAKE_BINARY_DIR}/package-links)
file(MAKE_DIRECTORY ${VEXO_PACKAGE_LINKS}/beside ${VEXO_PACKAGE_LINKS}/bin)
file(CREATE_LINK libVexowireWinsock.so ${VEXO_PACKAGE_LINKS}/beside/libOstrawireWinsock.so SYMBOLIC)
foreach(name vexolift omrelift quaslift vexocheck)
  if(NOT name STREQUAL vexolift)
    file(CREATE_LINK vexolift ${VEXO_PACKAGE_LINKS}/beside/${name} SYMBOLIC)
  endif()
  file(CREATE_LINK ../${VEXO_PACKAGE_DIR}/${name} ${VEXO_PACKAGE_LINKS}/bin/${name} SYMBOLIC)
endforeach()
install(DIRECTORY ${VEXO_PACKAGE_LINKS}/beside/ DESTINATION ${VEXO_PACKAGE_DIR} COMPONENT vexolift)
install(DIRECTORY ${VEXO_PACKAGE_LINKS}/bin/ DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT vexolift)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexolift)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "vexolift maintainers <vexolift@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware updates for GigE Vision cameras over Ethernet")
set(CPACK_PACKAGE_DESCRIPTION
    "vexolift finds GigE Vision cameras on the local Ethernet adapters, programs firmware files into them, runs full upgrades that keep their device information and calibration data, reboots them and checks their descriptor file. It loads its transport library VexowireWinsock at run time.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The XML check and the file hashes: Expat and Nettle.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libexpat1, libnettle8")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
