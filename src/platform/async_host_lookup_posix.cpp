// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "async_host_lookup.h"

#include <pthread.h>

#include <mutex>
#include <unordered_set>
#include <utility>

#include "last_error.h"
#include "system_calls.h"

namespace kav::net {

namespace detail {

// Shared by the owner and its lookup threads, so that a thread finishing after the owner is
// gone still has something valid to report to.
struct AsyncLookupState {
  using Post = AsyncHostLookup::Post;
  using Completion = AsyncHostLookup::Completion;

  std::mutex mutex;
  std::unordered_set<AsyncRequest> pending;
  AsyncRequest lastRequest = 0;
  Post post;              // empty once the owner is gone
  Completion completion;  // likewise

  // On a lookup thread.
  void finished(const std::shared_ptr<AsyncLookupState>& self, AsyncRequest request,
                std::uint16_t error, HostEntry entry) {
    std::lock_guard lock(mutex);
    if (!post || !pending.contains(request)) return;
    // Posting under the lock: the owner's destructor takes it too, so whatever the post
    // reaches is never being torn down at the same time.
    post([self, request, error, entry = std::move(entry)] {
      self->deliver(request, error, entry.addresses, entry.addresses6);
    });
  }

  // On the owner's thread. A cancel up to here wins.
  void deliver(AsyncRequest request, std::uint16_t error, const std::vector<IPAddr>& addresses,
               const std::vector<IPv6Addr>& addresses6) {
    Completion deliver;
    {
      std::lock_guard lock(mutex);
      if (pending.erase(request) == 0) return;
      deliver = completion;
    }
    // Outside the lock: the completion may start or cancel lookups.
    if (deliver) deliver(request, error, addresses, addresses6);
  }
};

}  // namespace detail

namespace {

struct Job {
  std::shared_ptr<detail::AsyncLookupState> state;
  AsyncRequest request;
  std::string name;
  sys::Calls calls;  // the table in force when the lookup started
};

void* runLookup(void* argument) noexcept {
  std::unique_ptr<Job> job(static_cast<Job*>(argument));
  try {
    auto entry = lookupHost(job->name, job->calls);
    const auto error = entry ? std::uint16_t{0} : static_cast<std::uint16_t>(GetLastError());
    job->state->finished(job->state, job->request, error, entry ? std::move(*entry) : HostEntry{});
  } catch (...) {
    // Out of memory: nobody to tell on this thread. The request stays pending until its owner
    // cancels it or goes away.
  }
  return nullptr;
}

}  // namespace

AsyncHostLookup::AsyncHostLookup(Post post, Completion completion)
    : state_(std::make_shared<detail::AsyncLookupState>()) {
  state_->post = std::move(post);
  state_->completion = std::move(completion);
}

AsyncHostLookup::~AsyncHostLookup() {
  std::lock_guard lock(state_->mutex);
  state_->pending.clear();
  state_->post = nullptr;
  state_->completion = nullptr;
}

AsyncRequest AsyncHostLookup::WSAAsyncGetHostByName(const std::string& name) {
  auto job = std::make_unique<Job>(Job{state_, 0, name, sys::calls()});
  {
    // Pending before the thread exists, which may finish at once.
    std::lock_guard lock(state_->mutex);
    job->request = ++state_->lastRequest;
    state_->pending.insert(job->request);
  }
  const AsyncRequest request = job->request;
  pthread_t thread;
  const int rc = job->calls.pthread_create(&thread, nullptr, runLookup, job.get());
  if (rc != 0) {
    std::lock_guard lock(state_->mutex);
    state_->pending.erase(request);
    SetLastError(static_cast<std::uint32_t>(rc));
    return 0;
  }
  static_cast<void>(job.release());  // the thread owns it now
  // Nobody ever waits for a lookup, so nothing has to join its thread.
  pthread_detach(thread);
  return request;
}

int AsyncHostLookup::WSACancelAsyncRequest(AsyncRequest request) {
  std::lock_guard lock(state_->mutex);
  if (state_->pending.erase(request) == 0) {
    SetLastError(kErrInvalidArgument);
    return -1;
  }
  return 0;
}

}  // namespace kav::net
