// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// Host lookups on threads of their own and their hand-over to the owner's thread, in plain C++:
// the owner's event queue is the test's own, so ThreadSanitizer sees every hand-over.
#include "async_host_lookup.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_resolver.h"
#include "last_error.h"
#include "system_calls.h"

using kav::net::AsyncHostLookup;
using kav::net::AsyncRequest;
using kav::test::FakeHost;
using kav::test::FakeResolver;

namespace {

constexpr auto kPatience = std::chrono::seconds(30);

// The lookup threads' ends, counted after each thread's own work is done (its completion is
// posted by then, or dropped).
struct Threads {
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  int ended = 0;
};
Threads& threads() {
  static auto* instance = new Threads;  // a thread may end after the test's objects are gone
  return *instance;
}

struct Start {
  void* (*start)(void*);
  void* argument;
};

void* countEnd(void* argument) {
  const Start start = *static_cast<Start*>(argument);
  delete static_cast<Start*>(argument);
  start.start(start.argument);
  std::lock_guard lock(threads().mutex);
  ++threads().ended;
  threads().changed.notify_all();
  return nullptr;
}

int countedThread(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                  void* argument) {
  auto* wrapped = new Start{start, argument};
  const int rc = kav::sys::systemCalls().pthread_create(thread, attributes, countEnd, wrapped);
  if (rc != 0) {
    delete wrapped;
    return rc;
  }
  std::lock_guard lock(threads().mutex);
  ++threads().started;
  return 0;
}

int refuseThread(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

int threadsEnded() {
  std::lock_guard lock(threads().mutex);
  return threads().ended;
}

bool threadsEndedReach(int count) {
  std::unique_lock lock(threads().mutex);
  return threads().changed.wait_for(lock, kPatience, [=] { return threads().ended >= count; });
}

bool allThreadsEnded() {
  std::unique_lock lock(threads().mutex);
  return threads().changed.wait_for(lock, kPatience,
                                    [] { return threads().ended == threads().started; });
}

// A gate that lookup threads wait at until the test opens it.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  int waiting = 0;

  void wait() {
    std::unique_lock lock(mutex);
    ++waiting;
    opened.notify_all();
    opened.wait(lock, [this] { return open; });
  }
  bool waitForWaiting(int count) {
    std::unique_lock lock(mutex);
    return opened.wait_for(lock, kPatience, [&] { return waiting >= count; });
  }
  void openUp() {
    std::lock_guard lock(mutex);
    open = true;
    opened.notify_all();
  }
};

struct Completed {
  AsyncRequest request;
  std::uint16_t error;
  std::vector<std::string> addresses;
  std::thread::id thread;
};

// The owner: its thread is the test's, its queue is drained only where the test says.
class LookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kav::sys::swappableCalls().pthread_create = countedThread;
    lookup_ = std::make_unique<AsyncHostLookup>(
        [this](std::function<void()> task) {
          std::lock_guard lock(queueMutex_);
          queue_.push_back(std::move(task));
          queued_.notify_all();
        },
        [this](AsyncRequest request, std::uint16_t error,
               const std::vector<kav::net::IPAddr>& addresses,
               const std::vector<kav::net::IPv6Addr>& addresses6) {
          Completed done{request, error, {}, std::this_thread::get_id()};
          for (const auto address : addresses)
            done.addresses.push_back(kav::net::inet_ntoa(address));
          for (const auto& address : addresses6)
            done.addresses.push_back(kav::net::formatIPv6Address(address));
          completed_.push_back(std::move(done));
          if (onCompleted_) onCompleted_(request);
        });
  }
  void TearDown() override {
    gate_.openUp();
    lookup_.reset();
    // No thread of this test is left for the next one's resolver.
    EXPECT_TRUE(allThreadsEnded());
    kav::sys::swappableCalls().pthread_create = kav::sys::systemCalls().pthread_create;
  }

  // Runs the queued tasks, as the owner's event loop would, until there are none.
  void deliver() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(queueMutex_);
        if (queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }
  // Runs queued tasks until done() holds.
  bool deliverUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
      {
        std::unique_lock lock(queueMutex_);
        if (!queued_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) return false;
      }
      deliver();
    }
    return true;
  }
  std::size_t queued() {
    std::lock_guard lock(queueMutex_);
    return queue_.size();
  }

  FakeResolver fake_{FakeResolver::Others::kNotFound};
  Gate gate_;
  std::unique_ptr<AsyncHostLookup> lookup_;
  std::vector<Completed> completed_;
  std::function<void(AsyncRequest)> onCompleted_;

 private:
  std::mutex queueMutex_;
  std::condition_variable queued_;
  std::deque<std::function<void()>> queue_;
};

// Many lookups at once: each completes once, on the owner's thread, with its own answer.
TEST_F(LookupTest, EachCompletesOnceOnTheOwnersThreadWithItsOwnAnswer) {
  constexpr int kLookups = 24;
  std::map<AsyncRequest, std::string> expected;
  for (int i = 0; i < kLookups; ++i) {
    const std::string name = "host" + std::to_string(i) + ".lab.test";
    const std::string address =
        i % 3 == 2 ? "2001:2:0:1::" + std::to_string(i + 1) : "198.18.1." + std::to_string(i + 1);
    fake_.add(name, FakeHost::answering({address}));
    const AsyncRequest request = lookup_->WSAAsyncGetHostByName(name);
    ASSERT_NE(request, 0u);
    ASSERT_TRUE(expected.emplace(request, address).second) << "request " << request << " twice";
  }
  ASSERT_TRUE(deliverUntil([&] { return completed_.size() == kLookups; }));
  ASSERT_TRUE(allThreadsEnded());
  deliver();
  ASSERT_EQ(completed_.size(), std::size_t{kLookups});
  for (const Completed& done : completed_) {
    EXPECT_EQ(done.thread, std::this_thread::get_id());
    EXPECT_EQ(done.error, 0);
    ASSERT_TRUE(expected.contains(done.request)) << "completed twice: " << done.request;
    EXPECT_EQ(done.addresses, std::vector<std::string>{expected[done.request]});
    expected.erase(done.request);
  }
}

// A cancel wins up to the moment of delivery: while the lookup runs, and after its completion
// is already queued. A second cancel finds nothing pending.
TEST_F(LookupTest, CancelWinsUntilDelivery) {
  fake_.add("running.lab.test",
            FakeHost::answering({"198.18.1.2"}).waitingFirst([this] { gate_.wait(); }));
  fake_.add("answered.lab.test", FakeHost::answering({"198.18.1.3"}));
  const int ended = threadsEnded();
  const AsyncRequest running = lookup_->WSAAsyncGetHostByName("running.lab.test");
  const AsyncRequest answered = lookup_->WSAAsyncGetHostByName("answered.lab.test");
  ASSERT_NE(running, 0u);
  ASSERT_NE(answered, 0u);
  ASSERT_TRUE(gate_.waitForWaiting(1));
  ASSERT_TRUE(threadsEndedReach(ended + 1));
  ASSERT_EQ(queued(), 1u);  // the answered lookup's completion waits for the owner

  EXPECT_EQ(lookup_->WSACancelAsyncRequest(running), 0);
  EXPECT_EQ(lookup_->WSACancelAsyncRequest(answered), 0);
  gate_.openUp();
  ASSERT_TRUE(allThreadsEnded());
  deliver();
  EXPECT_TRUE(completed_.empty());

  for (const AsyncRequest request : {running, answered}) {
    kav::SetLastError(0);
    EXPECT_EQ(lookup_->WSACancelAsyncRequest(request), -1);
    EXPECT_EQ(kav::GetLastError(), kav::net::kErrInvalidArgument);
  }
}

// Cancels on the owner's thread race the lookup threads' ends: a request whose cancel said 0
// never completes, every other completes once.
TEST_F(LookupTest, CancelsRacingCompletionsNeverLoseOrRepeatOne) {
  fake_.add(".race.lab.test", FakeHost::answering({"198.18.1.9"}));
  constexpr int kLookups = 64;
  std::vector<AsyncRequest> requests;
  std::map<AsyncRequest, bool> cancelled;
  for (int i = 0; i < kLookups; ++i) {
    requests.push_back(lookup_->WSAAsyncGetHostByName("h" + std::to_string(i) + ".race.lab.test"));
    ASSERT_NE(requests.back(), 0u);
    cancelled[requests.back()] = false;
    // Every other request is cancelled a little later, while threads are finishing.
    if (i % 2 == 1) {
      const AsyncRequest earlier = requests[requests.size() - 2];
      cancelled[earlier] = lookup_->WSACancelAsyncRequest(earlier) == 0;
    }
  }
  ASSERT_TRUE(allThreadsEnded());
  deliver();
  std::map<AsyncRequest, int> completions;
  for (const Completed& done : completed_) ++completions[done.request];
  for (const auto& [request, wasCancelled] : cancelled)
    EXPECT_EQ(completions[request], wasCancelled ? 0 : 1) << "request " << request;
}

// The owner goes while its lookups still run: they end on their own later, and nothing is
// posted to the owner that is gone.
TEST_F(LookupTest, OwnerGoneBeforeItsLookupsEnd) {
  fake_.add(".slow.lab.test", FakeHost::failing(EAI_NONAME).waitingFirst([this] { gate_.wait(); }));
  for (int i = 0; i < 4; ++i)
    ASSERT_NE(lookup_->WSAAsyncGetHostByName("h" + std::to_string(i) + ".slow.lab.test"), 0u);
  ASSERT_TRUE(gate_.waitForWaiting(4));
  lookup_.reset();
  gate_.openUp();
  ASSERT_TRUE(allThreadsEnded());
  EXPECT_EQ(queued(), 0u);
}

// A completion may start the next lookup and cancel another: the owner's lock is not held.
TEST_F(LookupTest, CompletionStartsAndCancelsLookups) {
  fake_.add(".chain.lab.test", FakeHost::answering({"198.18.1.4"}));
  AsyncRequest spare = lookup_->WSAAsyncGetHostByName("spare.chain.lab.test");
  bool spareCompleted = false;
  int started = 1;
  onCompleted_ = [&](AsyncRequest request) {
    if (request == spare) {
      spareCompleted = true;
      spare = 0;
      return;
    }
    if (spare != 0) {
      EXPECT_EQ(lookup_->WSACancelAsyncRequest(spare), 0);
      spare = 0;
    }
    if (started < 5) {
      ++started;
      EXPECT_NE(lookup_->WSAAsyncGetHostByName("next.chain.lab.test"), 0u);
    }
  };
  ASSERT_NE(lookup_->WSAAsyncGetHostByName("first.chain.lab.test"), 0u);
  ASSERT_TRUE(deliverUntil([&] { return started == 5 && completed_.size() >= 5; }));
  ASSERT_TRUE(allThreadsEnded());
  deliver();
  // The first, the four it led to, and the spare only if it reached the owner before them.
  EXPECT_EQ(completed_.size(), spareCompleted ? 6u : 5u);
  for (const Completed& done : completed_) EXPECT_EQ(done.error, 0);
}

// No thread to be had: no request, and the reason is the last error.
TEST_F(LookupTest, RefusedThreadStartsNoRequest) {
  kav::sys::ScopedCall refuse(&kav::sys::Calls::pthread_create, &refuseThread);
  EXPECT_EQ(lookup_->WSAAsyncGetHostByName("any.lab.test"), 0u);
  EXPECT_EQ(kav::GetLastError(), std::uint32_t{EAGAIN});
}

}  // namespace
