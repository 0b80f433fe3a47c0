# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: The KavPing contributors

# Whether a file may be given a capability: only one that nobody but root could have put there
# or could change before the capability lands, and that holds what was built. Shared by the
# Debian package's post-install step and `cmake --install`. POSIX sh; every name begins with
# kavping_, since the maintainer script includes it. Each check prints why it refuses, and
# returns 1; 0 when it has nothing against the file.

# Every folder above $1, symbolic links resolved, is owned by root and writable by nobody else.
# A root-owned sticky folder such as /tmp counts as not writable by others, since nobody else
# can replace an entry of root's in it; a folder a user made inside it does not.
kavping_folder_refusal() {
  kavping_folder=$(realpath -e "$(dirname "$1")" 2>/dev/null) || {
    echo "its folder $(dirname "$1") does not exist"
    return 1
  }
  while :; do
    kavping_owner=$(stat -c %u "$kavping_folder") && kavping_mode=$(stat -c %a "$kavping_folder") ||
      return 1
    if [ "$kavping_owner" != 0 ]; then
      echo "the folder $kavping_folder is not owned by root"
      return 1
    fi
    if [ $((0$kavping_mode & 022)) -ne 0 ] && [ $((0$kavping_mode & 01000)) -eq 0 ]; then
      echo "the folder $kavping_folder is writable by others than root"
      return 1
    fi
    [ "$kavping_folder" != / ] || return 0
    kavping_folder=$(dirname "$kavping_folder")
  done
}

# $1 itself: a regular file with this one name, not a symbolic link, owned by root, writable by
# nobody else, neither setuid nor setgid, whose digest by the tool $2 (md5sum, sha256sum) is $3,
# that of what $4 names ("the build", "the package").
kavping_file_refusal() {
  if [ -L "$1" ]; then
    echo "it is a symbolic link"
    return 1
  fi
  if [ ! -f "$1" ]; then
    echo "it is not a regular file"
    return 1
  fi
  kavping_owner=$(stat -c %u "$1") && kavping_mode=$(stat -c %a "$1") &&
    kavping_links=$(stat -c %h "$1") || return 1
  if [ "$kavping_owner" != 0 ]; then
    echo "it is not owned by root"
    return 1
  fi
  if [ $((0$kavping_mode & 022)) -ne 0 ]; then
    echo "it is writable by others than root"
    return 1
  fi
  if [ $((0$kavping_mode & 06000)) -ne 0 ]; then
    echo "it is setuid or setgid"
    return 1
  fi
  if [ "$kavping_links" != 1 ]; then
    echo "it has other names (hard links)"
    return 1
  fi
  kavping_digest=$("$2" <"$1" | cut -d ' ' -f 1)
  if [ -z "$3" ] || [ "$kavping_digest" != "$3" ]; then
    echo "its contents are not those of $4"
    return 1
  fi
}

# Both, for a file that is already in place.
kavping_capability_refusal() {
  kavping_folder_refusal "$1" && kavping_file_refusal "$@"
}
