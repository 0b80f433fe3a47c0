# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: The KavPing contributors

# Runs at install time, as the last install step. The window program, and every library it
# loads, holds no capability: Qt loads plugins named by the environment and the command line even
# in secure-execution mode. What sends echoes without root:
#   - ping sockets, the normal route: the sysctl file letting every group open them is applied
#     at once (KAVPING_PING_SOCKETS);
#   - else the small echo program, which alone gets cap_net_raw+ep (KAVPING_SETCAP). Never setuid.
# Expects KAVPING_SETCAP, KAVPING_SETCAP_TOOL, KAVPING_BINARY, KAVPING_ECHO_PROGRAM (empty
# without one), KAVPING_PING_SOCKETS, KAVPING_SYSCTL and KAVPING_PING_GROUP_RANGE_SCRIPT, set by
# the install rules; paths relative to the prefix.

# Why the machine's settings are left alone, or an empty text when this install may set them. A
# staging tree (packaging, or a later copy elsewhere) keeps no capabilities and is not where
# the machine looks: the package's post-install step, or whoever copies the tree into place,
# does it there.
function(kavping_why_not_for_real out)
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT "$ENV{DESTDIR}" STREQUAL "")
    set(${out} "installing into DESTDIR" PARENT_SCOPE)
  elseif(NOT uid STREQUAL "0")
    set(${out} "not installing as root" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# Runs a command that changes the machine. Its failure (a container's read-only /proc/sys, a
# file system without extended attributes) only warns: echoes still go where the other route
# is open, so the installation goes on.
function(kavping_change_machine)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "DONE;FAILED" "COMMAND")
  execute_process(COMMAND ${arg_COMMAND} RESULT_VARIABLE failed ERROR_VARIABLE error)
  if(failed)
    string(STRIP "${error}" error)
    message(WARNING "${arg_FAILED}${error}")
  else()
    message(STATUS "${arg_DONE}")
  endif()
endfunction()

function(kavping_allow_ping_sockets why_not)
  if(NOT KAVPING_PING_SOCKETS)
    return()
  endif()
  set(file "${CMAKE_INSTALL_PREFIX}/${KAVPING_SYSCTL}")
  if(why_not)
    message(STATUS "Not applying ${file} now: ${why_not}")
    return()
  endif()
  cmake_path(GET file PARENT_PATH directory)
  if(NOT directory MATCHES "^/(usr/|usr/local/)?lib/sysctl.d$")
    message(WARNING "${file} is not read at boot: copy it to /etc/sysctl.d to keep its setting")
  endif()
  kavping_change_machine(DONE "Applied ${file}"
    COMMAND sh -c ". \"$1\" && kavping_apply_ping_group_range \"$2\"" sh
            "${KAVPING_PING_GROUP_RANGE_SCRIPT}" "${file}")
endfunction()

function(kavping_grant_raw_sockets why_not)
  if(NOT KAVPING_SETCAP OR KAVPING_ECHO_PROGRAM STREQUAL "")
    return()
  endif()
  set(program "${CMAKE_INSTALL_PREFIX}/${KAVPING_ECHO_PROGRAM}")
  if(why_not)
    message(STATUS "Not giving ${program} cap_net_raw: ${why_not}")
    return()
  endif()
  if(NOT KAVPING_SETCAP_TOOL)
    message(WARNING "setcap was not found (Debian: libcap2-bin); the echo program has no "
                    "cap_net_raw and echoes go only where ping sockets are allowed")
    return()
  endif()
  kavping_change_machine(DONE "Gave ${program} cap_net_raw+ep"
    FAILED "Could not give ${program} cap_net_raw: "
    COMMAND "${KAVPING_SETCAP_TOOL}" cap_net_raw+ep "${program}")
endfunction()

# An installation of an older release gave the window program itself the capability. Copying
# over it normally drops it, but not when CMake finds the file up to date.
function(kavping_drop_window_capability why_not)
  if(why_not OR NOT KAVPING_SETCAP_TOOL)
    return()
  endif()
  execute_process(COMMAND "${KAVPING_SETCAP_TOOL}" -r "${CMAKE_INSTALL_PREFIX}/${KAVPING_BINARY}"
                  OUTPUT_QUIET ERROR_QUIET)
endfunction()

kavping_why_not_for_real(why_not)
kavping_drop_window_capability("${why_not}")
kavping_allow_ping_sockets("${why_not}")
kavping_grant_raw_sockets("${why_not}")
