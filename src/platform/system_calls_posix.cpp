// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "system_calls.h"

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kav::sys {
namespace {

int noStartup() { return 0; }

constexpr Calls kSystem{
    ::socket,         ::close,        ::setsockopt,  ::sendto,  ::recvmsg,    ::poll,
    ::getaddrinfo,    ::freeaddrinfo, ::dlopen,      ::dlsym,   ::dlclose,    noStartup,
    ::pthread_create, ::socketpair,   ::posix_spawn, ::waitpid, ::getifaddrs, ::freeifaddrs,
};

Calls active = kSystem;

}  // namespace

Calls& calls() { return active; }
const Calls& systemCalls() { return kSystem; }

}  // namespace kav::sys
