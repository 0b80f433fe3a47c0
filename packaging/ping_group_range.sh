# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: The KavPing contributors

# net.ipv4.ping_group_range set now as the boot sets it, from every sysctl.d file in the boot's
# order, so that an administrator's own file (say /etc/sysctl.d/99-local.conf with "1 0") keeps
# the last word; and the machine's value put back when the package goes. Shared by the Debian
# package's post-install and post-removal steps and `cmake --install`. POSIX sh; every name
# begins with kavping_, since the maintainer scripts include it.
#
# The setting belongs to a network namespace: in a container it is the container's own, and
# /proc/sys there is often read-only. Where the kernel keeps its value, a step says why and
# returns non-zero.

kavping_range_key=net.ipv4.ping_group_range
kavping_range_proc=/proc/sys/net/ipv4/ping_group_range
# Where the package keeps the value the machine had before it was installed.
kavping_range_saved=/var/lib/kavping/ping_group_range

# The sysctl files the boot reads, one a line, in the order it applies them: every *.conf of
# these folders sorted by name, a name in an earlier folder hiding the same name in a later one
# (so a link to /dev/null masks a file), then /etc/sysctl.conf, as `sysctl --system` does.
kavping_sysctl_files() {
  for kavping_dir in /etc/sysctl.d /run/sysctl.d /usr/local/lib/sysctl.d /usr/lib/sysctl.d \
                     /lib/sysctl.d; do
    for kavping_file in "$kavping_dir"/*.conf; do
      [ -e "$kavping_file" ] && printf '%s %s\n' "${kavping_file##*/}" "$kavping_file"
    done
  done | LC_ALL=C sort -s -k1,1 | awk '!seen[$1]++ { print $2 }'
  [ ! -e /etc/sysctl.conf ] || echo /etc/sysctl.conf
}

# The range those files set, the last setting winning; nothing when none sets it.
kavping_configured_ping_group_range() {
  kavping_sysctl_files | while IFS= read -r kavping_file; do
    sed -n 's/^[[:space:]]*-\{0,1\}net[./]ipv4[./]ping_group_range[[:space:]]*=[[:space:]]*//p' \
      "$kavping_file" 2>/dev/null
  done | sed 's/[[:space:]]*$//' | tail -n 1
}

kavping_systemd_sysctl() {
  for kavping_tool in /usr/lib/systemd/systemd-sysctl /lib/systemd/systemd-sysctl; do
    if [ -x "$kavping_tool" ]; then
      echo "$kavping_tool"
      return 0
    fi
  done
  return 1
}

kavping_cannot_set() {
  echo "kavping: could not set $kavping_range_key to \"$1\" now; ping sockets stay as the" \
       "system has them until it applies its sysctl files" >&2
  return 1
}

# Applies the range the sysctl files set, as the boot would: through systemd-sysctl, limited to
# this one setting, where there is one, else by writing what kavping_configured_ping_group_range
# finds. Changes nothing when no file sets it. systemd-sysctl passes over a read-only /proc/sys
# in silence: the value is read back.
kavping_apply_ping_group_range() {
  kavping_range=$(kavping_configured_ping_group_range)
  [ -n "$kavping_range" ] || return 0
  if kavping_tool=$(kavping_systemd_sysctl); then
    "$kavping_tool" --prefix=/net/ipv4/ping_group_range 2>/dev/null || true
  else
    printf '%s\n' "$kavping_range" 2>/dev/null >"$kavping_range_proc" || true
  fi
  [ "$(tr -s ' \t' '  ' <"$kavping_range_proc" 2>/dev/null)" = \
    "$(echo "$kavping_range" | tr -s ' \t' '  ')" ] || kavping_cannot_set "$kavping_range"
}

# Keeps the machine's live value, before the first install changes it; an upgrade keeps the
# value saved then.
kavping_save_ping_group_range() {
  [ ! -e "$kavping_range_saved" ] || return 0
  [ -r "$kavping_range_proc" ] || return 0
  mkdir -p "${kavping_range_saved%/*}" &&
    tr '\t' ' ' <"$kavping_range_proc" >"$kavping_range_saved"
}

# Once our file is gone: the remaining files' setting, or, where none sets the range, the value
# the machine had before the install. The saved value goes too.
kavping_restore_ping_group_range() {
  if [ -n "$(kavping_configured_ping_group_range)" ]; then
    kavping_apply_ping_group_range || true
  elif [ -s "$kavping_range_saved" ]; then
    kavping_range=$(cat "$kavping_range_saved")
    printf '%s\n' "$kavping_range" 2>/dev/null >"$kavping_range_proc" ||
      kavping_cannot_set "$kavping_range" || true
  fi
  rm -f "$kavping_range_saved"
  rmdir "${kavping_range_saved%/*}" 2>/dev/null || true
}
