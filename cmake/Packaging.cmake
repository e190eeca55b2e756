# The Linux release: two Debian packages, built by "cpack -G DEB" in a build folder.
#
#   vexolift                  the program, its three other names and the library it loads, side by side
#                             in /usr/lib/vexolift (the program loads the library from its own folder
#                             first, by the unversioned names libVexowireWinsock.so and
#                             libOstrawireWinsock.so); a link per name in /usr/bin; the manual page
#   libvexowirewinsock-dev    for programs built against the library: the header, the pkg-config file,
#                             the CMake package, the library's guide and its example
#
# The library is private to the program's folder, so there is no runtime library package of its own and
# no ldconfig call. The Windows release is scripts/package-windows.sh.
if(WIN32)
  return()
endif()

include(GNUInstallDirs)
set(VEXO_PACKAGE_DIR lib/vexolift)
# The development package's files that depend on the architecture go where Debian's multiarch puts
# them (lib/x86_64-linux-gnu on amd64), on pkg-config's and find_package's default paths.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(VEXO_ARCH_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
else()
  set(VEXO_ARCH_LIBDIR lib)
endif()
set(VEXO_DEV_PACKAGE libvexowirewinsock-dev)
set(VEXO_DEV_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VEXO_DEV_PACKAGE})

install(TARGETS vexolift RUNTIME DESTINATION ${VEXO_PACKAGE_DIR} COMPONENT vexolift)
# The real file, its soname link and the link by the name the program loads all belong to the program.
# Shared libraries are not executables (0644, as Debian ships them).
install(TARGETS VexowireWinsock EXPORT VexowireWinsockTargets
        LIBRARY DESTINATION ${VEXO_PACKAGE_DIR} COMPONENT vexolift NAMELINK_COMPONENT vexolift
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES VexowireWinsock/include/VexowireWinsock/VexowireWinsock.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/VexowireWinsock COMPONENT dev)
include(cmake/LibraryForUsers.cmake)

# Links made at build time and installed as they are: the other names beside the program, the
# library's second name beside the library, one entry in /usr/bin per name, and the manual page under
# each name.
set(VEXO_PACKAGE_LINKS ${CMAKE_BINARY_DIR}/package-links)
file(REMOVE_RECURSE ${VEXO_PACKAGE_LINKS})
file(MAKE_DIRECTORY ${VEXO_PACKAGE_LINKS}/beside ${VEXO_PACKAGE_LINKS}/bin ${VEXO_PACKAGE_LINKS}/man1)
file(CREATE_LINK libVexowireWinsock.so.${VEXOWIRE_VERSION_MAJOR} ${VEXO_PACKAGE_LINKS}/beside/libOstrawireWinsock.so
     SYMBOLIC)
foreach(name vexolift omrelift quaslift vexocheck)
  if(NOT name STREQUAL vexolift)
    file(CREATE_LINK vexolift ${VEXO_PACKAGE_LINKS}/beside/${name} SYMBOLIC)
    file(CREATE_LINK vexolift.1.gz ${VEXO_PACKAGE_LINKS}/man1/${name}.1.gz SYMBOLIC)
  endif()
  file(CREATE_LINK ../${VEXO_PACKAGE_DIR}/${name} ${VEXO_PACKAGE_LINKS}/bin/${name} SYMBOLIC)
endforeach()
install(DIRECTORY ${VEXO_PACKAGE_LINKS}/beside/ DESTINATION ${VEXO_PACKAGE_DIR} COMPONENT vexolift)
install(DIRECTORY ${VEXO_PACKAGE_LINKS}/bin/ DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT vexolift)
install(DIRECTORY ${VEXO_PACKAGE_LINKS}/man1/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT vexolift)

# The manual page and the changelog, compressed as Debian wants them (gzip -9, no name or time stamp
# inside, so that the same sources give the same package).
set(VEXO_PACKAGE_FILES ${CMAKE_BINARY_DIR}/package-files)
set(VEXO_DEBIAN_SOURCES ${PROJECT_SOURCE_DIR}/packaging/debian)
configure_file(docs/man/vexolift.1.in ${VEXO_PACKAGE_FILES}/vexolift.1 @ONLY)
set(vexo_compressed "")
foreach(pair "${VEXO_PACKAGE_FILES}/vexolift.1|vexolift.1.gz" "${VEXO_DEBIAN_SOURCES}/changelog|changelog.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 output)
  add_custom_command(OUTPUT ${VEXO_PACKAGE_FILES}/${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${source} -DOUTPUT=${VEXO_PACKAGE_FILES}/${output}
            -P ${CMAKE_CURRENT_LIST_DIR}/Gzip.cmake
    DEPENDS ${source} ${CMAKE_CURRENT_LIST_DIR}/Gzip.cmake
    COMMENT "Compressing ${output}"
    VERBATIM)
  list(APPEND vexo_compressed ${VEXO_PACKAGE_FILES}/${output})
endforeach()
add_custom_target(package_documents ALL DEPENDS ${vexo_compressed})
install(FILES ${VEXO_PACKAGE_FILES}/vexolift.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT vexolift)

# Each package's own documentation folder: copyright and changelog in both.
install(FILES README.md ${VEXO_DEBIAN_SOURCES}/copyright ${VEXO_PACKAGE_FILES}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT vexolift)
install(FILES ${VEXO_DEBIAN_SOURCES}/copyright ${VEXO_PACKAGE_FILES}/changelog.gz docs/library.md
        DESTINATION ${VEXO_DEV_DOCDIR} COMPONENT dev)
install(FILES examples/grab_frames.c DESTINATION ${VEXO_DEV_DOCDIR}/examples COMPONENT dev)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexolift)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "vexolift developers <developers@vexolift.org>")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL vexolift dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)

set(CPACK_DEBIAN_VEXOLIFT_PACKAGE_NAME vexolift)
set(CPACK_DEBIAN_VEXOLIFT_PACKAGE_SECTION utils)
# Summary, then the long description: lines of at most 79 characters, an empty line between paragraphs.
set(CPACK_DEBIAN_VEXOLIFT_DESCRIPTION "firmware updates for GigE Vision cameras over Ethernet
vexolift finds the GigE Vision cameras on every local Ethernet adapter and
updates their firmware: it programs single firmware files, runs full
upgrades from a firmware folder that keep a camera's device information
and calibration data, reboots cameras, moves a camera into its adapter's
subnet and checks the descriptor file a camera announces.

Every action that writes to a camera is recorded in a history file in the
working folder. The program is also installed under the names omrelift,
quaslift and vexocheck (a descriptor-file validator), and loads its
transport library VexowireWinsock from its own folder.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${VEXO_DEV_PACKAGE})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "vexolift (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_DESCRIPTION "GigE Vision transport library VexowireWinsock - development files
VexowireWinsock is the library vexolift talks to cameras through: GigE
Vision control-channel exchanges with retries and time-outs, and stream
reception with frame reassembly and packet-resend requests, behind a small
C interface.

This package holds what programs built against the library need: the
header, a pkg-config file and a CMake package, with the library's guide and
an example that grabs frames from a camera. The library itself comes with
vexolift, in its private folder.")

# The program's dependencies are computed from what its files are linked against (dpkg-shlibdeps)
# when cpack runs: see DebianDepends.cmake. CPack's own computation would also add ldconfig calls,
# which a private folder must not have.
#
# Libraries that are needed but not linked (loaded by name at run time) are listed here, by Debian
# package name, e.g. "libfoo1 (>= 1.2)". Expat and Nettle (the XML check and the file hashes) are linked and
# found by dpkg-shlibdeps; they are named here as well, so that the package keeps them whatever the link.
set(VEXO_DEBIAN_EXTRA_DEPENDS "libexpat1, libnettle8")
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake CONTENT
"# Made by the build: what cpack needs to compute the package's dependencies.
set(VEXO_DEBIAN_ELF_FILES \"$<TARGET_FILE:vexolift>;$<TARGET_FILE:VexowireWinsock>\")
set(VEXO_DEBIAN_EXTRA_DEPENDS \"${VEXO_DEBIAN_EXTRA_DEPENDS}\")
set(VEXO_DEBIAN_WORK_DIR \"${CMAKE_BINARY_DIR}/package-depends\")
include(\"${CMAKE_CURRENT_LIST_DIR}/DebianDepends.cmake\")
")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianInstalledSize.cmake)
include(CPack)
