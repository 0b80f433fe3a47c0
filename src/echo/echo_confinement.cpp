// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "echo_confinement.h"

#include <netinet/in.h>
#include <seccomp.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <memory>

namespace kav::echo {
namespace {

struct ReleaseFilter {
  void operator()(void* filter) const { seccomp_release(filter); }
};
using Filter = std::unique_ptr<void, ReleaseFilter>;

scmp_arg_cmp equal(unsigned argument, std::uint64_t value) {
  return {argument, SCMP_CMP_EQ, value, 0};
}

// The argument's bits under mask equal value.
scmp_arg_cmp masked(unsigned argument, std::uint64_t mask, std::uint64_t value) {
  return {argument, SCMP_CMP_MASKED_EQ, mask, value};
}

// Allows one call when all of its argument comparisons hold; false with errno when libseccomp
// refused the rule.
bool allow(const Filter& filter, int call, std::initializer_list<scmp_arg_cmp> arguments = {}) {
  const int rc = seccomp_rule_add_array(filter.get(), SCMP_ACT_ALLOW, call,
                                        static_cast<unsigned>(arguments.size()), arguments.begin());
  if (rc != 0) errno = -rc;
  return rc == 0;
}

bool allowAll(const Filter& filter, std::initializer_list<int> calls) {
  for (const int call : calls)
    if (!allow(filter, call)) return false;
  return true;
}

std::uint64_t descriptor(int fd) { return static_cast<std::uint64_t>(fd); }

}  // namespace

bool confine(const ConfinedDescriptors& descriptors) {
  const Filter filter(seccomp_init(SCMP_ACT_KILL_PROCESS));
  if (!filter) {
    errno = ENOMEM;
    return false;
  }
  // A call made through another architecture's numbers (x32, i386) would pass a filter for
  // this one's: it kills as well.
  if (const int rc = seccomp_attr_set(filter.get(), SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS);
      rc != 0) {
    errno = -rc;
    return false;
  }

  // The channel: requests in, answers out (recv and send are recvfrom and sendto).
  const auto channel = descriptor(descriptors.channel);
  bool ok = allow(filter, SCMP_SYS(recvfrom), {equal(0, channel)}) &&
            allow(filter, SCMP_SYS(sendto), {equal(0, channel)});
  // Each raw socket: echo requests out, answers in, and only the options an echo sets. Not
  // IP_HDRINCL (a forged source), not the socket filters (every ICMP packet of the machine).
  if (descriptors.socket >= 0) {
    const auto socket = descriptor(descriptors.socket);
    ok = ok && allow(filter, SCMP_SYS(sendto), {equal(0, socket)}) &&
         allow(filter, SCMP_SYS(recvmsg), {equal(0, socket)}) &&
         allow(filter, SCMP_SYS(setsockopt),
               {equal(0, socket), equal(1, IPPROTO_IP), equal(2, IP_TTL)}) &&
         allow(filter, SCMP_SYS(setsockopt),
               {equal(0, socket), equal(1, IPPROTO_IP), equal(2, IP_MTU_DISCOVER)});
  }
  if (descriptors.socket6 >= 0) {
    const auto socket6 = descriptor(descriptors.socket6);
    ok = ok && allow(filter, SCMP_SYS(sendto), {equal(0, socket6)}) &&
         allow(filter, SCMP_SYS(recvmsg), {equal(0, socket6)}) &&
         allow(filter, SCMP_SYS(setsockopt),
               {equal(0, socket6), equal(1, IPPROTO_IPV6), equal(2, IPV6_UNICAST_HOPS)});
  }
  // Waiting for an answer or for the next send's turn, and the clocks that time them.
  ok = ok && allowAll(filter, {SCMP_SYS(poll), SCMP_SYS(ppoll), SCMP_SYS(clock_nanosleep),
                               SCMP_SYS(clock_gettime), SCMP_SYS(gettimeofday)});
  // Memory for the requests and answers, never executable.
  ok = ok && allowAll(filter, {SCMP_SYS(brk), SCMP_SYS(munmap)}) &&
       allow(filter, SCMP_SYS(mmap), {masked(2, PROT_EXEC, 0)});
  // The end, and what the kernel itself needs: a call restarted after a stop, a signal's
  // return.
  ok = ok && allowAll(filter, {SCMP_SYS(close), SCMP_SYS(exit), SCMP_SYS(exit_group),
                               SCMP_SYS(restart_syscall), SCMP_SYS(rt_sigreturn)});
  if (!ok) return false;
  if (const int rc = seccomp_load(filter.get()); rc != 0) {
    errno = -rc;
    return false;
  }
  return true;
}

}  // namespace kav::echo
