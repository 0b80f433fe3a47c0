# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: The KavPing contributors

# Run by CPack once it has made the package (CPACK_POST_BUILD_SCRIPTS). CPack writes no
# Static-Built-Using field: where package_files.cmake found the echo program linked statically,
# the package is unpacked, the field added to its control file, and the package built again
# with dpkg-deb, every file owned by root as before.
file(READ "${CPACK_KAVPING_STATIC_BUILT_USING_FILE}" static_built_using)
if(static_built_using STREQUAL "")
  return()
endif()
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb -R "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  file(READ "${tree}/DEBIAN/control" control)
  string(REPLACE "\nDescription:" "\nStatic-Built-Using: ${static_built_using}\nDescription:"
    control "${control}")
  file(WRITE "${tree}/DEBIAN/control" "${control}")
  execute_process(COMMAND dpkg-deb --root-owner-group -b "${tree}" "${deb}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
