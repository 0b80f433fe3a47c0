# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: The KavPing contributors

# Run by CPack while it stages the Debian package (CPACK_INSTALL_SCRIPTS: DESTDIR is then the
# staging tree, CMAKE_INSTALL_PREFIX /usr): the files a Debian package carries beside the
# program's own.
#   share/doc/kavping/copyright        machine-readable; names what the echo program links in
#                                      statically, with the versions installed now
#   share/doc/kavping/changelog.gz     the native package's changelog, gzip -9n; its newest
#                                      entry takes the version and date from project(), and a
#                                      new release adds its entry above it in changelog.in
#   share/lintian/overrides/kavping    the lintian tags that do not apply, each saying why: those
#                                      of every build, and those of the echo program as linked,
#                                      statically or against shared libraries
# The value of Static-Built-Using goes to CPACK_KAVPING_STATIC_BUILT_USING_FILE, for
# finish_package.cmake to write into the control file once CPack has made the package.
include(${CPACK_KAVPING_DEBIAN_SOURCE_DIR}/static_parts.cmake)

if("$ENV{DESTDIR}" STREQUAL "")
  message(FATAL_ERROR "package_files.cmake writes into CPack's staging tree (DESTDIR) only")
endif()
set(share "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share")
set(doc "${share}/doc/kavping")
file(MAKE_DIRECTORY "${doc}" "${share}/lintian/overrides")

set(static_built_using "")
set(static_parts "")
if(CPACK_KAVPING_ECHO_PROGRAM)
  kavping_static_parts("${CPACK_KAVPING_ECHO_PROGRAM}" "${CPACK_KAVPING_ECHO_PROGRAM_MAP}"
    "${CPACK_KAVPING_BINARY_DIR}" static_built_using static_parts)
endif()
file(WRITE "${CPACK_KAVPING_STATIC_BUILT_USING_FILE}" "${static_built_using}")
set(KAVPING_STATIC_PARTS "")
if(NOT static_parts STREQUAL "")
  string(CONCAT KAVPING_STATIC_PARTS
    " .\n The echo program, ${CPACK_KAVPING_PACKAGED_ECHO_PROGRAM}, is\n"
    " linked statically: besides KavPing's own code it holds parts of these Debian\n"
    " source packages, as the package's Static-Built-Using field names them:\n .\n"
    "${static_parts}")
endif()
# From the year of the first release to this release's.
set(first_year 2026)
string(SUBSTRING "${CPACK_KAVPING_RELEASE_DATE}" 0 4 year)
set(KAVPING_COPYRIGHT_YEARS ${first_year})
if(year GREATER first_year)
  string(APPEND KAVPING_COPYRIGHT_YEARS "-${year}")
endif()
configure_file(${CPACK_KAVPING_DEBIAN_SOURCE_DIR}/copyright.in "${doc}/copyright" @ONLY)
file(CHMOD "${doc}/copyright" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The release date at noon UTC, as a Debian changelog dates its entries.
execute_process(COMMAND date -u -R -d "${CPACK_KAVPING_RELEASE_DATE} 12:00"
  OUTPUT_VARIABLE KAVPING_RELEASE_TIME OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${CPACK_KAVPING_DEBIAN_SOURCE_DIR}/changelog.in "${doc}/changelog" @ONLY)
execute_process(COMMAND gzip -9nf "${doc}/changelog" COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD "${doc}/changelog.gz" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The overrides that hold for every build, and those for the echo program as it is linked.
set(overrides "${share}/lintian/overrides/kavping")
file(READ ${CPACK_KAVPING_DEBIAN_SOURCE_DIR}/lintian-overrides common)
if(static_built_using STREQUAL "")
  file(READ ${CPACK_KAVPING_DEBIAN_SOURCE_DIR}/lintian-overrides.shared-echo echo)
else()
  file(READ ${CPACK_KAVPING_DEBIAN_SOURCE_DIR}/lintian-overrides.static-echo echo)
endif()
# Their own licence headers stay in the tree.
string(REGEX REPLACE "^(# SPDX-[^\n]*\n)+\n?" "" echo "${echo}")
file(WRITE "${overrides}" "${common}\n${echo}")
file(CHMOD "${overrides}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
