# Installation and the Debian package.
#
#   cmake --install build [--prefix DIR]   bin/vela_agent_reader, the manual page
#                                          share/man/man1/vela_agent_reader.1.gz, and
#                                          share/doc/vela-agent-reader/ (copyright and
#                                          the output schema)
#   cd build && cpack -G DEB               vela-agent-reader_<version>_<arch>.deb
#
# Debian package names take no "_", so the package (and its documentation
# directory) is vela-agent-reader; the program keeps its name.

include(GNUInstallDirs)

set(VELA_PACKAGE_NAME vela-agent-reader)
set(VELA_PACKAGE_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VELA_PACKAGE_NAME})
set(VELA_PACKAGE_MAINTAINER "vela_agent_reader maintainers <maintainers@vela-agent-reader.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

install(TARGETS vela_agent_reader RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages are installed compressed; -n leaves the name and time out, so
# the same page gives the same bytes.
find_program(VELA_GZIP gzip REQUIRED)
set(VELA_MAN_SOURCE ${PROJECT_SOURCE_DIR}/docs/vela_agent_reader.1)
set(VELA_MAN_PAGE ${PROJECT_BINARY_DIR}/docs/vela_agent_reader.1)
add_custom_command(
  OUTPUT ${VELA_MAN_PAGE}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${VELA_MAN_SOURCE} ${VELA_MAN_PAGE}
  COMMAND ${VELA_GZIP} -9nf ${VELA_MAN_PAGE}
  DEPENDS ${VELA_MAN_SOURCE}
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(man_page ALL DEPENDS ${VELA_MAN_PAGE}.gz)
install(FILES ${VELA_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_SOURCE_DIR}/docs/output.schema.json
        DESTINATION ${VELA_PACKAGE_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VELA_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VELA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "token usage and cost of AI coding agents, as JSON lines")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends: the runtime libraries the executable links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The summary above is the first line of the package description; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "vela_agent_reader reads the session logs and databases that sixteen AI coding
agents keep in the home directory (OpenCode, Amp, Droid, Codebuff, Hermes, Pi,
Goose, OpenClaw, Kilo, Kimi, Qwen, Copilot, Gemini, Antigravity, Grok and
ZCode) and writes one JSON line per recorded model call, priced from a catalog
compiled into the program, and a closing status line. It only reads, needs no
network, and is meant to be run by a desktop application as a child process.")
include(CPack)
