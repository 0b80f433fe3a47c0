// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// Every system call the program makes below the user interface goes through this table, so a
// test can swap one entry and inject EINTR, EPERM, short reads or a missing library. The table
// lives in one shared library that the engine and the dynamically loaded echo helper both use,
// so a swap reaches both. The echo program (kavping-echo) links a build of its own whose table
// is constant, in read-only memory, and holds only the calls it makes: nothing in that
// privileged process can redirect a call, and no test needs to, since tests run the same echo
// code in their own process.
#pragma once

#include <ifaddrs.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/types.h>

namespace kav::sys {

struct Calls {
  int (*socket)(int domain, int type, int protocol);
  int (*close)(int fd);
  int (*setsockopt)(int fd, int level, int name, const void* value, socklen_t length);
  ssize_t (*sendto)(int fd, const void* data, size_t length, int flags, const sockaddr* to,
                    socklen_t toLength);
  ssize_t (*recvmsg)(int fd, msghdr* message, int flags);
  int (*poll)(pollfd* fds, nfds_t count, int timeoutMs);
  int (*getaddrinfo)(const char* node, const char* service, const addrinfo* hints,
                     addrinfo** result);
  void (*freeaddrinfo)(addrinfo* list);
  void* (*dlopen)(const char* file, int mode);
  void* (*dlsym)(void* library, const char* symbol);
  int (*dlclose)(void* library);
  // Starting the socket interface: POSIX has nothing to start, a port may have.
  int (*socketStartup)();
  // Threads of our own (the asynchronous host lookup), so a test can refuse one.
  int (*pthread_create)(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                        void* argument);
  // The echo program that holds the raw socket: its channel, its start and its end.
  int (*socketpair)(int domain, int type, int protocol, int fds[2]);
  int (*posix_spawn)(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                     const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]);
  pid_t (*waitpid)(pid_t pid, int* status, int options);
  // The machine's interfaces and their addresses, which the window shows as its own.
  int (*getifaddrs)(ifaddrs** list);
  void (*freeifaddrs)(ifaddrs* list);
};

// The table in force.
const Calls& calls();

// The table as the system provides it.
const Calls& systemCalls();

// The table in force, for tests to change; ScopedCall puts an entry back. The echo program's
// build has none.
Calls& swappableCalls();

// Replaces one entry for the life of the object.
template <typename Fn>
class ScopedCall {
 public:
  ScopedCall(Fn Calls::*entry, Fn replacement) : entry_(entry), saved_(calls().*entry) {
    swappableCalls().*entry_ = replacement;
  }
  ~ScopedCall() { swappableCalls().*entry_ = saved_; }
  ScopedCall(const ScopedCall&) = delete;
  ScopedCall& operator=(const ScopedCall&) = delete;

 private:
  Fn Calls::*entry_;
  Fn saved_;
};

}  // namespace kav::sys
