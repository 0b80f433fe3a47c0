// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The engine against a peer that answers badly on purpose: run inside the lab, whose host
// ignores echoes itself and runs echo_peer. Only the answer to our own request may count.
//
// usage: hostile_peer_test [gtest options] raw|datagram
// The socket kind is the one the lab leaves the engine: raw (in the echo program) without ping
// sockets; datagram with them, where this test also refuses raw sockets in this process as they
// are refused to an ordinary user.
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "echo_helper.h"
#include "icmp.h"
#include "lab_host.h"
#include "peer_modes.h"
#include "socket_services.h"
#include "system_calls.h"

namespace {

using namespace kavping::peer;
using kav::echo::IP_REQ_TIMED_OUT;
using kavping::hostile::labHost;

// The peer runs with these (see CMakeLists.txt).
constexpr std::uint32_t kDelayMs = KAVPING_PEER_DELAY_MS;
constexpr std::uint32_t kGapMs = KAVPING_PEER_GAP_MS;
constexpr std::uint32_t kSlowMs = KAVPING_PEER_SLOW_MS;
constexpr std::uint32_t kLateMs = KAVPING_PEER_LATE_MS;
constexpr std::int32_t kTimeoutMs = 3000;

bool gDatagram = false;
std::vector<int> gIcmpSocketTypes;   // kinds of the ICMP sockets opened during the run
std::vector<std::string> gPrograms;  // programs started during the run

int watchedSocket(int domain, int type, int protocol) {
  const int kind = type & 0xF;  // without SOCK_CLOEXEC and SOCK_NONBLOCK
  const bool icmp = domain == AF_INET && protocol == IPPROTO_ICMP;
  if (icmp && gDatagram && kind == SOCK_RAW) {
    errno = EPERM;
    return -1;
  }
  const int fd = kav::sys::systemCalls().socket(domain, type, protocol);
  if (fd >= 0 && icmp) gIcmpSocketTypes.push_back(kind);
  return fd;
}

int watchedSpawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  gPrograms.emplace_back(path);
  return kav::sys::systemCalls().posix_spawn(pid, path, actions, attributes, argv, envp);
}

bool peerAnswers();

class PeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(labHost().empty()) << "run through tests/lab/lab";
    icmp.SetAddress(labHost());
    icmp.SetTimeout(kTimeoutMs);
  }

  std::int32_t ping(std::size_t mode) {
    icmp.SetSize(static_cast<std::int32_t>(mode));
    return icmp.Ping();
  }

  TICMP icmp;
};

// Datagram: ping sockets in this process. Raw: none here; the echo went through the echo
// program, which alone holds a raw socket.
TEST_F(PeerTest, UsesTheSocketKindTheLabLeavesIt) {
  ASSERT_EQ(ping(kPlain), 1);
  if (gDatagram) {
    ASSERT_FALSE(gIcmpSocketTypes.empty());
    for (const int kind : gIcmpSocketTypes) EXPECT_EQ(kind, SOCK_DGRAM);
    EXPECT_TRUE(gPrograms.empty());
  } else {
    EXPECT_TRUE(gIcmpSocketTypes.empty());
    ASSERT_FALSE(gPrograms.empty());
    for (const auto& path : gPrograms)
      EXPECT_EQ(path.substr(path.rfind('/') + 1), kav::echo::kEchoProgramName);
  }
}

// Each mode sends something that is not our reply first, and the true reply kGapMs later.
struct FalseAnswer {
  const char* name;
  std::size_t mode;
};

void PrintTo(const FalseAnswer& answer, std::ostream* out) { *out << answer.name; }

class FalseAnswerTest : public PeerTest, public ::testing::WithParamInterface<FalseAnswer> {};

TEST_P(FalseAnswerTest, IsPassedOverForTheTrueReply) {
  const std::size_t mode = GetParam().mode;
  ASSERT_EQ(ping(mode), 1) << TICMP::StatusText(icmp.LastStatus());
  EXPECT_EQ(icmp.LastReply().DataSize, mode);
  EXPECT_EQ(icmp.LastReply().Address, kav::net::inet_addr(labHost()));
  // Counting the false answer would give a time well below the gap.
  EXPECT_GE(icmp.LastReply().RoundTripTime, kGapMs);
  EXPECT_LT(icmp.LastReply().RoundTripTime, static_cast<std::uint32_t>(kTimeoutMs));
}

INSTANTIATE_TEST_SUITE_P(Peer, FalseAnswerTest,
                         ::testing::Values(FalseAnswer{"ReplyWithAnotherIdentifier", kWrongId},
                                           FalseAnswer{"ReplyWithAnotherSequence", kWrongSeq},
                                           FalseAnswer{"ReplyFromAnotherSource", kWrongSource},
                                           FalseAnswer{"ReplyWithOtherData", kWrongData},
                                           FalseAnswer{"IcmpShorterThanItsHeader", kRunt},
                                           FalseAnswer{"ErrorQuotingACutShortHeader", kShortError},
                                           FalseAnswer{"ErrorQuotingSomebodyElsesEcho",
                                                       kOtherError},
                                           // A raw socket gets ICMP before the kernel checks it.
                                           FalseAnswer{"ReplyWithABadChecksum", kBadChecksum},
                                           // Deprecated, to be ignored (RFC 6633).
                                           FalseAnswer{"SourceQuench", kSourceQuench}),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(PeerTest, DuplicateIsCountedOnceAndNotForTheNextSend) {
  ASSERT_EQ(ping(kDuplicate), 1);
  EXPECT_EQ(icmp.LastReply().DataSize, kDuplicate);
  // The second copy arrives kGapMs later, while this send waits for an answer that never comes.
  icmp.SetTimeout(static_cast<std::int32_t>(kGapMs * 10));
  EXPECT_EQ(ping(kSilent), 0);
  EXPECT_EQ(icmp.LastStatus(), IP_REQ_TIMED_OUT);
}

TEST_F(PeerTest, LateReplyNeverCountsForTheNextSend) {
  icmp.SetTimeout(static_cast<std::int32_t>(kLateMs / 2));
  ASSERT_EQ(ping(kLate), 0);
  EXPECT_EQ(icmp.LastStatus(), IP_REQ_TIMED_OUT);
  // The first request's reply arrives about kLateMs / 2 into this send; this send's own reply
  // comes at least kLateMs after it.
  icmp.SetTimeout(kTimeoutMs);
  ASSERT_EQ(ping(kLate), 1);
  EXPECT_GE(icmp.LastReply().RoundTripTime, kLateMs);
}

TEST_F(PeerTest, ReportsThePeersAnswerTime) {
  // Load on the machine can only add to a time, so the best of several shows the peer's delay,
  // which the lab's links lengthen by far less than a millisecond. Whole milliseconds are
  // counted, not rounded up: that is exactly the delay.
  std::uint32_t best = UINT32_MAX;
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(ping(kDelayed), 1);
    EXPECT_EQ(icmp.LastReply().DataSize, kDelayed);
    EXPECT_GE(icmp.LastReply().RoundTripTime, kDelayMs);
    best = std::min(best, icmp.LastReply().RoundTripTime);
  }
  EXPECT_EQ(best, kDelayMs);
}

// The precise round trip against the peer's own delays: never below the delay, within 0.6 ms
// of it for the best of several (the kernel's receive time leaves out our wake-up), never above
// what a clock around the whole send shows, and the whole milliseconds are its truncation. The
// slow case is one try, as long as 62 of the others, and the peer's own long sleep overshoots
// by more: it gets more room, 20 ms, since on a loaded 2-core machine (the sanitizer run beside
// other tests) the peer woke 5.1 ms late. Our own clock's faults show in the other cases.
struct PreciseCase {
  const char* name;
  std::size_t mode;
  std::uint32_t delayMs;
  int tries;
  std::uint32_t toleranceUs;
};

void PrintTo(const PreciseCase& precise, std::ostream* out) { *out << precise.name; }

class PreciseTest : public PeerTest, public ::testing::WithParamInterface<PreciseCase> {};

TEST_P(PreciseTest, RoundTripInMicrosecondsMatchesThePeersDelay) {
  const auto& [name, mode, delayMs, tries, toleranceUs] = GetParam();
  std::uint32_t best = UINT32_MAX;
  for (int i = 0; i < tries; ++i) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(ping(mode), 1) << TICMP::StatusText(icmp.LastStatus());
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    const std::uint32_t us = icmp.RoundTripMicroseconds();
    EXPECT_EQ(icmp.LastReply().RoundTripTime, us / 1000);
    EXPECT_GE(us, delayMs * 1000);
    EXPECT_LE(us, took.count());
    best = std::min(best, us);
  }
  EXPECT_LE(best, delayMs * 1000 + toleranceUs) << name;
}

INSTANTIATE_TEST_SUITE_P(Peer, PreciseTest,
                         ::testing::Values(PreciseCase{"Immediate", kPlain, 0, 8, 600},
                                           PreciseCase{"Delayed", kDelayed, kDelayMs, 8, 600},
                                           PreciseCase{"AfterAFalseAnswer", kWrongSeq, kGapMs, 4,
                                                       600},
                                           PreciseCase{"Slow", kSlow, kSlowMs, 1, 20000}),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(PeerTest, NoAnswerHasNoRoundTrip) {
  ASSERT_EQ(ping(kDelayed), 1);
  icmp.SetTimeout(100);
  ASSERT_EQ(ping(kSilent), 0);
  EXPECT_EQ(icmp.RoundTripMicroseconds(), 0u);
}

TEST_F(PeerTest, SlowAnswerWithinTheTimeoutIsStillAReply) {
  ASSERT_EQ(ping(kSlow), 1) << TICMP::StatusText(icmp.LastStatus());
  EXPECT_EQ(icmp.LastReply().DataSize, kSlow);
  EXPECT_GE(icmp.LastReply().RoundTripTime, kSlowMs);
  EXPECT_LT(icmp.LastReply().RoundTripTime, static_cast<std::uint32_t>(kTimeoutMs));
}

// Reads that take their time, so that the flood below arrives faster than it is read where the
// reads are this process's (the datagram route; the echo program reads on its own).
ssize_t slowRecvmsg(int fd, msghdr* message, int flags) {
  std::this_thread::sleep_for(std::chrono::microseconds(100));
  return kav::sys::systemCalls().recvmsg(fd, message, flags);
}

// Packets that are not the answer, arriving faster than they are read, cannot hold a send
// past its time-out.
TEST_F(PeerTest, FloodOfFalseAnswersEndsAtTheTimeout) {
  constexpr std::int32_t kFloodTimeoutMs = 200;
  icmp.SetTimeout(kFloodTimeoutMs);
  kav::sys::ScopedCall<decltype(kav::sys::Calls::recvmsg)> slow(&kav::sys::Calls::recvmsg,
                                                                slowRecvmsg);
  // A machine busy with other work can only add to a time, so the best of a few sends shows
  // whether the send stops at its deadline; one that reads on past it takes the whole flood.
  auto best = std::chrono::steady_clock::duration::max();
  for (int attempt = 0; attempt < 3 && best > std::chrono::milliseconds(kFloodTimeoutMs + 50);
       ++attempt) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ping(kFlood), 0);
    best = std::min(best, std::chrono::steady_clock::now() - start);
    EXPECT_EQ(icmp.LastStatus(), IP_REQ_TIMED_OUT);
    // The peer floods on for a while: the next send starts once it answers again.
    EXPECT_TRUE(peerAnswers());
  }
  EXPECT_LE(best, std::chrono::milliseconds(kFloodTimeoutMs + 50));
}

// The peer starts in the background with the lab: wait until it answers.
bool peerAnswers() {
  TICMP icmp;
  icmp.SetAddress(labHost());
  icmp.SetSize(kPlain);
  icmp.SetTimeout(200);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < deadline) {
    if (icmp.Ping() == 1) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const std::string kind = argc > 1 ? argv[1] : "";
  if (kind != "raw" && kind != "datagram") {
    std::fprintf(stderr, "usage: %s [gtest options] raw|datagram\n", argv[0]);
    return 2;
  }
  gDatagram = kind == "datagram";
  kav::sys::ScopedCall<decltype(kav::sys::Calls::socket)> socket(&kav::sys::Calls::socket,
                                                                 watchedSocket);
  kav::sys::ScopedCall<decltype(kav::sys::Calls::posix_spawn)> spawn(&kav::sys::Calls::posix_spawn,
                                                                     watchedSpawn);
  if (!peerAnswers()) {
    std::fprintf(stderr, "the peer on %s does not answer\n", labHost().c_str());
    return 1;
  }
  return RUN_ALL_TESTS();
}
