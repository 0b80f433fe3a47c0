# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: The KavPing contributors

# Runs at install time, as the last install step. The window program, and every library it
# loads, holds no capability: Qt loads plugins named by the environment and the command line even
# in secure-execution mode. What sends echoes without root:
#   - ping sockets, the normal route: the sysctl file letting every group open them, applied at
#     once where the boot reads it, in the boot's order (KAVPING_PING_SOCKETS);
#   - else the small echo program, which alone gets cap_net_raw+ep (KAVPING_SETCAP), and only
#     once it is the build's, written anew, where nobody but root can change it. Never setuid.
# Expects KAVPING_SETCAP, KAVPING_SETCAP_TOOL, KAVPING_BINARY, KAVPING_ECHO_PROGRAM (empty
# without one), KAVPING_ECHO_PROGRAM_BUILT (the build's file), KAVPING_CAPABILITY_CHECK_SCRIPT,
# KAVPING_PING_SOCKETS, KAVPING_SYSCTL and KAVPING_PING_GROUP_RANGE_SCRIPT, set by the install
# rules; paths relative to the prefix unless said otherwise.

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

# Runs one of the shell functions of KAVPING_CAPABILITY_CHECK_SCRIPT on the arguments: out is
# why it refuses, or empty.
function(kavping_refusal out function)
  execute_process(
    COMMAND sh -c ". \"$1\" && shift && ${function} \"$@\"" sh
            "${KAVPING_CAPABILITY_CHECK_SCRIPT}" ${ARGN}
    RESULT_VARIABLE refused OUTPUT_VARIABLE reason OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(refused AND reason STREQUAL "")
    set(reason "the check failed")
  elseif(NOT refused)
    set(reason "")
  endif()
  set(${out} "${reason}" PARENT_SCOPE)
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
  # Set now from a folder the boot never reads, the range would hold until the next boot and
  # then go back: such an install changes nothing live.
  cmake_path(GET file PARENT_PATH directory)
  file(REAL_PATH "${directory}" directory_read)
  set(read_at_boot FALSE)
  foreach(boot_directory /usr/lib/sysctl.d /usr/local/lib/sysctl.d /lib/sysctl.d)
    if(EXISTS "${boot_directory}")
      file(REAL_PATH "${boot_directory}" boot_directory)
      if(directory_read STREQUAL boot_directory)
        set(read_at_boot TRUE)
      endif()
    endif()
  endforeach()
  if(NOT read_at_boot)
    message(STATUS "Not applying ${file} now: the boot does not read ${directory}; copy the "
                   "file to /etc/sysctl.d to have its setting")
    return()
  endif()
  # Every sysctl file in the boot's order, ours among them: an administrator's own keeps the
  # last word.
  kavping_change_machine(DONE "Applied net.ipv4.ping_group_range as the sysctl files set it"
    COMMAND sh -c ". \"$1\" && kavping_apply_ping_group_range" sh
            "${KAVPING_PING_GROUP_RANGE_SCRIPT}")
endfunction()

function(kavping_refuse_capability program reason)
  message(WARNING "Not giving ${program} cap_net_raw: ${reason}. Echoes go only where ping "
                  "sockets are allowed.")
endfunction()

# The build's program, written anew in place of whatever is there: CMake leaves a file it finds
# up to date, which somebody else may have put there. In a folder only root can write to.
function(kavping_write_anew built program)
  set(fresh "${program}.new")
  file(REMOVE "${fresh}")
  file(COPY_FILE "${built}" "${fresh}")
  file(CHMOD "${fresh}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                    WORLD_READ WORLD_EXECUTE)
  file(RENAME "${fresh}" "${program}")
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
  # Nobody else may be able to put a file there, now or before the capability lands.
  kavping_refusal(reason kavping_folder_refusal "${program}")
  if(reason)
    kavping_refuse_capability("${program}" "${reason}")
    return()
  endif()
  kavping_write_anew("${KAVPING_ECHO_PROGRAM_BUILT}" "${program}")
  file(SHA256 "${KAVPING_ECHO_PROGRAM_BUILT}" digest)
  kavping_refusal(reason kavping_file_refusal "${program}" sha256sum "${digest}" "the build")
  if(reason)
    kavping_refuse_capability("${program}" "${reason}")
    return()
  endif()
  kavping_change_machine(DONE "Gave ${program} cap_net_raw+ep"
    FAILED "Could not give ${program} cap_net_raw: "
    COMMAND "${KAVPING_SETCAP_TOOL}" cap_net_raw+ep "${program}")
endfunction()

# An installation of an older release gave the window program itself the capability. Copying
# over it normally drops it, but not when CMake finds the file up to date. Not through a link
# somebody else could have put there: setcap would follow it to another file.
function(kavping_drop_window_capability why_not)
  if(why_not OR NOT KAVPING_SETCAP_TOOL)
    return()
  endif()
  set(binary "${CMAKE_INSTALL_PREFIX}/${KAVPING_BINARY}")
  kavping_refusal(reason kavping_folder_refusal "${binary}")
  if(reason OR IS_SYMLINK "${binary}")
    return()
  endif()
  execute_process(COMMAND "${KAVPING_SETCAP_TOOL}" -r "${binary}" OUTPUT_QUIET ERROR_QUIET)
endfunction()

kavping_why_not_for_real(why_not)
kavping_drop_window_capability("${why_not}")
kavping_allow_ping_sockets("${why_not}")
kavping_grant_raw_sockets("${why_not}")
