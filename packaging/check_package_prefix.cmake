# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: The KavPing contributors

# Read by CPack before it packages. The package's paths are those of the prefix /usr: the
# helper directory under the multiarch library directory, the sysctl file, the post-install
# step's. A tree configured for another prefix would give a package whose files are not where
# they are looked for, so it is refused, as is another packaging prefix.
if(NOT CPACK_KAVPING_CONFIGURED_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR
    "The Debian package installs under /usr, but this tree is configured for the prefix "
    "'${CPACK_KAVPING_CONFIGURED_PREFIX}'. Configure a tree of its own with "
    "-DCMAKE_INSTALL_PREFIX=/usr for the package (see the README, Installing).")
endif()
if(NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR
    "The Debian package installs under /usr, not under '${CPACK_PACKAGING_INSTALL_PREFIX}': "
    "leave CPACK_PACKAGING_INSTALL_PREFIX as it is.")
endif()
