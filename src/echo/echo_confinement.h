// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The echo program's confinement, once its raw sockets are open and its privileges are gone: a
// seccomp allow-list of the system calls its echo loop makes, on the descriptors it makes them
// on. Any other call, or one of these with other arguments, kills the process. Shared by the
// program and a test-only program that proves that a forbidden call kills.
#pragma once

namespace kav::echo {

// The descriptors the loop works with; -1 for a socket it does not have.
struct ConfinedDescriptors {
  int channel = -1;  // the socketpair to the helper library: read and answered
  int socket = -1;   // the raw ICMP socket: sends, reads, TTL and Don't-Fragment
  int socket6 = -1;  // the raw ICMPv6 socket: sends, reads and the hop limit
};

// Installs the filter for good. False, with errno, when it could not be installed (the
// process is then as it was).
bool confine(const ConfinedDescriptors& descriptors);

}  // namespace kav::echo
