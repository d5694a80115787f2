# Install rules and the Debian package.
#
#   cmake --install build --prefix ~/.local   bin/zu, share/man/man1/zu.1.gz,
#                                             share/doc/zu/{copyright,changelog.gz},
#                                             the shell completions
#   cd build && cpack -G DEB                  zu_<version>-<release>_<arch>.deb for /usr
#
# The package is what a Debian archive would take: a machine-readable
# copyright file made from LICENSE, the upstream changelog (CHANGELOG.md) and
# a Debian one, every text gzipped with -9n (reproducible, the best
# compression), the binary stripped of symbols and of the sections a strip
# for Debian removes.

include(GNUInstallDirs)

set(ZU_PACKAGE_MAINTAINER "The zu authors <authors@zu.invalid>"
    CACHE STRING "Maintainer of the Debian package: a name and an address in angle brackets")
set(ZU_PACKAGE_RELEASE 1 CACHE STRING "Debian revision of the package (the -N of its version)")

find_program(ZU_GZIP gzip REQUIRED)
set(ZU_DOC_BUILD_DIR ${PROJECT_BINARY_DIR}/doc)
file(MAKE_DIRECTORY ${ZU_DOC_BUILD_DIR})
# The copyright and the Debian changelog are made from these when CMake runs.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE
                                                               ${PROJECT_SOURCE_DIR}/CHANGELOG.md)

# The copyright file in the machine-readable format, with the licence text of
# LICENSE (the paragraphs after its copyright line, each line indented by one
# blank and an empty line written " .").
file(READ ${PROJECT_SOURCE_DIR}/LICENSE ZU_LICENSE_TEXT)
if(NOT ZU_LICENSE_TEXT MATCHES "Copyright \\(c\\) ([^\n]+)\n")
  message(FATAL_ERROR "LICENSE has no line 'Copyright (c) YEAR HOLDERS'")
endif()
set(ZU_COPYRIGHT "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n\n" "" ZU_LICENSE_BODY "${ZU_LICENSE_TEXT}")
string(REGEX REPLACE "\n+$" "" ZU_LICENSE_BODY "${ZU_LICENSE_BODY}")
string(REPLACE "\n\n" "\n.\n" ZU_LICENSE_BODY "${ZU_LICENSE_BODY}")
string(REPLACE "\n" "\n " ZU_LICENSE_BODY " ${ZU_LICENSE_BODY}")
file(CONFIGURE OUTPUT ${ZU_DOC_BUILD_DIR}/copyright CONTENT [=[
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: zu

Files: *
Copyright: @ZU_COPYRIGHT@
License: Expat

License: Expat
@ZU_LICENSE_BODY@
]=] @ONLY)

# The Debian changelog: one entry for the package of this version, dated
# as CHANGELOG.md dates the release ("## 1.0.0 - 2026-12-21").
set(ZU_DEB_VERSION ${PROJECT_VERSION}-${ZU_PACKAGE_RELEASE})
string(REPLACE "." "\\." ZU_VERSION_PATTERN "${PROJECT_VERSION}")
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ZU_RELEASE_HEADING REGEX "^## ${ZU_VERSION_PATTERN} - [0-9-]+$")
if(NOT ZU_RELEASE_HEADING MATCHES "- ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")
  message(FATAL_ERROR "CHANGELOG.md has no heading '## ${PROJECT_VERSION} - YYYY-MM-DD' for this version")
endif()
execute_process(COMMAND date -u -R -d "${CMAKE_MATCH_1} 00:00:00"
                OUTPUT_VARIABLE ZU_DEB_DATE OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE ZU_DATE_STATUS)
if(NOT ZU_DATE_STATUS EQUAL 0 OR ZU_DEB_DATE STREQUAL "")
  message(FATAL_ERROR "date(1) cannot read the release date of CHANGELOG.md: ${CMAKE_MATCH_1}")
endif()
file(CONFIGURE OUTPUT ${ZU_DOC_BUILD_DIR}/changelog.Debian CONTENT [=[
zu (@ZU_DEB_VERSION@) unstable; urgency=medium

  * Package of zu @PROJECT_VERSION@, made by cpack from the upstream
    sources; what changed is in changelog.gz.

 -- @ZU_PACKAGE_MAINTAINER@  @ZU_DEB_DATE@
]=] @ONLY)

# Each text gzipped into the build tree.
set(ZU_GZIPPED)
foreach(pair "${PROJECT_SOURCE_DIR}/doc/zu.1|zu.1.gz" "${PROJECT_SOURCE_DIR}/CHANGELOG.md|changelog.gz"
             "${ZU_DOC_BUILD_DIR}/changelog.Debian|changelog.Debian.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 target)
  add_custom_command(OUTPUT ${ZU_DOC_BUILD_DIR}/${target}
                     COMMAND sh -c "\"$0\" -9n < \"$1\" > \"$2\"" ${ZU_GZIP} ${source} ${ZU_DOC_BUILD_DIR}/${target}
                     DEPENDS ${source}
                     COMMENT "Compressing ${target}"
                     VERBATIM)
  list(APPEND ZU_GZIPPED ${ZU_DOC_BUILD_DIR}/${target})
endforeach()
add_custom_target(zu_docs ALL DEPENDS ${ZU_GZIPPED})

install(TARGETS zu RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# An install that strips (cmake --install --strip, cpack) also drops the
# compiler's notes, which nothing reads at run time.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    set(zu_installed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/zu\")
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note \"\${zu_installed}\"
                    RESULT_VARIABLE zu_strip_status)
    if(NOT zu_strip_status EQUAL 0)
      message(FATAL_ERROR \"strip could not remove the notes from \${zu_installed}\")
    endif()
  endif()")
install(FILES ${ZU_DOC_BUILD_DIR}/zu.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${ZU_DOC_BUILD_DIR}/copyright ${ZU_DOC_BUILD_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Shell completions, where each shell looks for the completions of installed
# packages.
install(FILES ${PROJECT_SOURCE_DIR}/completions/zu.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME zu)
install(FILES ${PROJECT_SOURCE_DIR}/completions/_zu DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${PROJECT_SOURCE_DIR}/completions/zu.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

set(CPACK_PACKAGE_NAME zu)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the zu authors")
set(CPACK_PACKAGE_CONTACT "${ZU_PACKAGE_MAINTAINER}")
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
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

set(CPACK_DEBIAN_PACKAGE_NAME zu)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZU_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZU_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (from dpkg-dev) works out the C library the binary needs;
# the C++ runtime is linked in.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# The Debian changelog and lintian's overrides go into the package alone:
# they mean nothing to an install elsewhere.
set(ZU_DEB_DOCDIR ${CMAKE_INSTALL_DOCDIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/DebianFiles.cmake.in ${PROJECT_BINARY_DIR}/DebianFiles.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/DebianFiles.cmake)

include(CPack)
