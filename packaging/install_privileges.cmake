# Runs at install time: gives the installed program the cap_net_raw file capability, so that
# it can open raw ICMP sockets where datagram ping sockets are not allowed. Never setuid.
# Expects KAVPING_SETCAP, KAVPING_SETCAP_TOOL, KAVPING_BINARY, KAVPING_HELPER_DIR,
# KAVPING_CONFIGURED_PREFIX and KAVPING_SYSTEM_LIBDIR_REGEX, set by the install rules.

function(kavping_skip_setcap why)
  message(STATUS "Not giving ${CMAKE_INSTALL_PREFIX}/${KAVPING_BINARY} cap_net_raw: ${why}")
endfunction()

function(kavping_grant_raw_sockets)
  if(NOT KAVPING_SETCAP)
    return()
  endif()
  # A staging tree (packaging, or a later copy elsewhere) keeps no capabilities; the package's
  # post-install step, or whoever copies the tree into place, sets it there.
  if(NOT "$ENV{DESTDIR}" STREQUAL "")
    kavping_skip_setcap("installing into DESTDIR")
    return()
  endif()
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT uid STREQUAL "0")
    kavping_skip_setcap("not installing as root")
    return()
  endif()
  if(NOT KAVPING_SETCAP_TOOL)
    message(WARNING "setcap was not found (Debian: libcap2-bin); the installed program has no "
                    "cap_net_raw and pings only where ping sockets are allowed")
    return()
  endif()

  # With the capability the loader ignores $ORIGIN outside the system library directories;
  # the program then finds its libraries only through the prefix it was configured for.
  cmake_path(SET helper_dir NORMALIZE "${CMAKE_INSTALL_PREFIX}/${KAVPING_HELPER_DIR}")
  cmake_path(SET installed NORMALIZE "${CMAKE_INSTALL_PREFIX}/")
  cmake_path(SET configured NORMALIZE "${KAVPING_CONFIGURED_PREFIX}/")
  if(NOT helper_dir MATCHES "${KAVPING_SYSTEM_LIBDIR_REGEX}" AND NOT installed STREQUAL configured)
    message(WARNING "Not giving the program cap_net_raw: it was configured for the prefix "
                    "${KAVPING_CONFIGURED_PREFIX}, and with the capability it would not find "
                    "its libraries under ${CMAKE_INSTALL_PREFIX}. Configure with "
                    "-DCMAKE_INSTALL_PREFIX=${CMAKE_INSTALL_PREFIX} to install it there.")
    return()
  endif()

  set(binary "${CMAKE_INSTALL_PREFIX}/${KAVPING_BINARY}")
  execute_process(COMMAND "${KAVPING_SETCAP_TOOL}" cap_net_raw+ep "${binary}"
                  RESULT_VARIABLE failed ERROR_VARIABLE error)
  if(failed)
    # For example a file system without extended attributes: the program still runs where
    # ping sockets are allowed, so the installation goes on.
    string(STRIP "${error}" error)
    message(WARNING "Could not give ${binary} cap_net_raw: ${error}")
  else()
    message(STATUS "Gave ${binary} cap_net_raw+ep")
  endif()
endfunction()

kavping_grant_raw_sockets()
