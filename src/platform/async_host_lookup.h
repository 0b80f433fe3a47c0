// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// Host name lookups that do not block their caller. Each lookup runs the blocking resolver on
// a detached thread of its own, so it honours the system's resolver configuration exactly as
// the engine's lookup does, and nobody ever waits for it: not a cancel, not the owner's
// destruction, not the end of the process. The completion comes back to the owner's thread as a
// task that the owner's Post runs later there; only then is it matched against the pending
// requests, so a request cancelled up to that moment never completes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "socket_services.h"

namespace kav::net {

namespace detail {
struct AsyncLookupState;
}

// Identity of one lookup; never 0.
using AsyncRequest = std::uintptr_t;

class AsyncHostLookup {
 public:
  // Queues a task to run later on the owner's thread. Called from lookup threads, so it must be
  // safe from any thread, and it must not run the task itself.
  using Post = std::function<void(std::function<void()> task)>;
  // Runs on the owner's thread. Error 0 = found, and then addresses holds the IPv4 addresses,
  // the host's first, or for a name without any, addresses6 its IPv6 addresses (lookupHost);
  // otherwise one of the SocketError numbers and no addresses.
  using Completion = std::function<void(AsyncRequest request, std::uint16_t error,
                                        const std::vector<IPAddr>& addresses,
                                        const std::vector<IPv6Addr>& addresses6)>;

  AsyncHostLookup(Post post, Completion completion);
  // Nothing completes or is posted after this; lookups still under way end on their own.
  ~AsyncHostLookup();
  AsyncHostLookup(const AsyncHostLookup&) = delete;
  AsyncHostLookup& operator=(const AsyncHostLookup&) = delete;

  // Starts looking up name. Returns its identity, or 0 when no lookup thread can be started;
  // the last error then says why.
  AsyncRequest WSAAsyncGetHostByName(const std::string& name);

  // 0 when the request was pending, also while its lookup is still running or its completion
  // is already queued: it will never complete. -1 with kErrInvalidArgument as the last error
  // when it is not pending (unknown, completed or cancelled before).
  int WSACancelAsyncRequest(AsyncRequest request);

 private:
  std::shared_ptr<detail::AsyncLookupState> state_;
};

}  // namespace kav::net
