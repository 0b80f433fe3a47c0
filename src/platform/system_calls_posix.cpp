// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "system_calls.h"

#include <sys/wait.h>
#include <unistd.h>

#ifdef KAVPING_ECHO_PROGRAM_CALLS
#include <cerrno>
#else
#include <dlfcn.h>
#endif

namespace kav::sys {
namespace {

int noStartup() { return 0; }

#ifdef KAVPING_ECHO_PROGRAM_CALLS

// The echo program looks up no name, loads no library and starts nothing: those entries only
// refuse, so its static link carries none of the C library's name service or loader.
int refused() {
  errno = ENOSYS;
  return -1;
}
void* refusedPointer() {
  errno = ENOSYS;
  return nullptr;
}
int noLookup(const char*, const char*, const addrinfo*, addrinfo**) {
  errno = ENOSYS;
  return EAI_SYSTEM;
}
void noFree(addrinfo*) {}
void* noOpen(const char*, int) { return refusedPointer(); }
void* noSymbol(void*, const char*) { return refusedPointer(); }
int noClose(void*) { return refused(); }
int noThread(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return ENOSYS; }
int noSocketPair(int, int, int, int[2]) { return refused(); }
int noSpawn(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
            char* const[], char* const[]) {
  return ENOSYS;
}
pid_t noWait(pid_t, int*, int) { return refused(); }
int noInterfaces(ifaddrs**) { return refused(); }
void noFreeInterfaces(ifaddrs*) {}

constexpr Calls kSystem{
    ::socket, ::close,      ::setsockopt, ::sendto, ::recvmsg,    ::poll,
    noLookup, noFree,       noOpen,       noSymbol, noClose,      noStartup,
    noThread, noSocketPair, noSpawn,      noWait,   noInterfaces, noFreeInterfaces,
};

}  // namespace

// Constant: after the program's start-up it lies in read-only memory (full RELRO).
const Calls& calls() { return kSystem; }

#else

constexpr Calls kSystem{
    ::socket,         ::close,        ::setsockopt,  ::sendto,  ::recvmsg,    ::poll,
    ::getaddrinfo,    ::freeaddrinfo, ::dlopen,      ::dlsym,   ::dlclose,    noStartup,
    ::pthread_create, ::socketpair,   ::posix_spawn, ::waitpid, ::getifaddrs, ::freeifaddrs,
};

Calls active = kSystem;

}  // namespace

const Calls& calls() { return active; }
Calls& swappableCalls() { return active; }

#endif

const Calls& systemCalls() { return kSystem; }

}  // namespace kav::sys
