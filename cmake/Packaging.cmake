# Install rules and the Debian package.
#
#   cmake --install build --prefix ~/.local   bin/zu and share/man/man1/zu.1
#   cd build && cpack -G DEB                  zu_<version>_<arch>.deb for /usr

include(GNUInstallDirs)

install(TARGETS zu RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/zu.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME zu)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "zu maintainers")
set(CPACK_PACKAGE_CONTACT "zu maintainers <maintainers@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "run one command for every file that fits a specification")
# A bracket argument, so that a ';' stays text instead of splitting a list.
# CPack puts the summary above it as the first line of the Debian description.
set(CPACK_PACKAGE_DESCRIPTION [=[zu fills a command template with the name, root, extension and directory
of every file that matches wildcard names or regular expressions, in one
directory or a whole tree, and runs it through the shell, directly, as one
collected script, or in parallel. Files are selected by attributes, by
last-write, last-access and creation date windows written in a small date
language, and by size; commands can be confirmed one by one. Names reach
the commands quoted, as exactly their own bytes, and the selected commands
can be written as a job list for GNU parallel, xargs -P or a batch
scheduler.]=])

set(CPACK_DEBIAN_PACKAGE_NAME zu)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (from dpkg-dev) works out the C library the binary needs;
# the C++ runtime is linked in.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)

include(CPack)
