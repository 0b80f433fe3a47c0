# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: The KavPing contributors

# Sets net.ipv4.ping_group_range now, as the sysctl file given sets it at boot. Shared by the
# Debian package's post-install step and `cmake --install`.
#
# A file of the same name in /etc/sysctl.d or /run/sysctl.d takes the place of ours, as it does
# at boot; none, or one that sets nothing (say, a link to /dev/null), leaves the value alone.
# Says why and returns non-zero when the kernel keeps its value: in a container /proc/sys is
# often read-only, and the setting belongs to the container's own network namespace anyway.
kavping_apply_ping_group_range() {
  kavping_sysctl=$1
  for kavping_candidate in "/etc/sysctl.d/${1##*/}" "/run/sysctl.d/${1##*/}"; do
    if [ -e "$kavping_candidate" ]; then
      kavping_sysctl=$kavping_candidate
      break
    fi
  done
  [ -r "$kavping_sysctl" ] || return 0
  kavping_range=$(sed -n 's/^[[:space:]]*-\{0,1\}net[./]ipv4[./]ping_group_range[[:space:]]*=[[:space:]]*//p' \
    "$kavping_sysctl" | tail -n 1)
  [ -n "$kavping_range" ] || return 0
  if ! printf '%s\n' "$kavping_range" 2>/dev/null >/proc/sys/net/ipv4/ping_group_range; then
    echo "kavping: could not set net.ipv4.ping_group_range to \"$kavping_range\" now (from" \
         "$kavping_sysctl); ping sockets stay as the system had them until it applies that file" >&2
    return 1
  fi
}
