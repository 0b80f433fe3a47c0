// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// Real echoes through the real helper, with both kinds of socket. Runs inside the lab's client
// namespace (tests/lab/lab --ping-sockets), where datagram ping sockets are allowed and, as
// root, raw ones too: the raw case refuses the datagram socket as an unprivileged group would
// see it, so the helper starts its echo program, which sends over a raw socket of its own. The
// Lab cases need the lab's router and hosts (LAB_* variables).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dynamic_library.h"
#include "echo_channel.h"
#include "echo_socket.h"
#include "icmp.h"
#include "system_calls.h"

using namespace kav;
using namespace kav::echo;

namespace {

enum class SocketKind { Datagram, Raw };

SocketKind wanted = SocketKind::Datagram;
int openedType = 0;  // SOCK_DGRAM or SOCK_RAW, as this process got it

// Each start of a program: its path, whether it got an empty environment, and whether it was
// reaped again.
struct Spawn {
  std::string path;
  bool emptyEnvironment;
  pid_t pid = -1;
  bool reaped = false;
};
std::vector<Spawn> spawns;

int chosenSocket(int domain, int type, int protocol) {
  const int kind = type & ~(SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (wanted == SocketKind::Raw && kind == SOCK_DGRAM) {
    errno = EACCES;  // what a group outside ping_group_range gets
    return -1;
  }
  const int fd = sys::systemCalls().socket(domain, type, protocol);
  if (fd >= 0) openedType = kind;
  return fd;
}

int watchedSpawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  const int rc = sys::systemCalls().posix_spawn(pid, path, actions, attributes, argv, envp);
  spawns.push_back({path, envp != nullptr && envp[0] == nullptr, rc == 0 ? *pid : -1});
  return rc;
}

pid_t watchedWaitpid(pid_t pid, int* status, int options) {
  const pid_t rc = sys::systemCalls().waitpid(pid, status, options);
  for (Spawn& spawn : spawns)
    if (rc > 0 && spawn.pid == rc) spawn.reaped = true;
  return rc;
}

bool pingSocketsAllowed() {
  std::ifstream range("/proc/sys/net/ipv4/ping_group_range");
  long low = 1, high = 0;
  range >> low >> high;
  const long group = static_cast<long>(getgid());
  return low <= group && group <= high;
}

std::string labAddress(const char* variable) {
  const char* value = std::getenv(variable);
  return value ? value : "";
}

std::string dotted(std::uint32_t address) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr in{address};
  inet_ntop(AF_INET, &in, text, sizeof text);
  return text;
}

void PrintTo(SocketKind kind, std::ostream* os) {
  *os << (kind == SocketKind::Datagram ? "datagram" : "raw");
}

void requirePingSocketsFor(SocketKind kind) {
  if (kind == SocketKind::Datagram && !pingSocketsAllowed())
    GTEST_FAIL() << "datagram ping sockets are not allowed here: run through "
                    "tests/lab/lab --ping-sockets";
}

class EchoTest : public ::testing::TestWithParam<SocketKind> {
 protected:
  void SetUp() override {
    wanted = GetParam();
    openedType = 0;
    spawns.clear();
    requirePingSocketsFor(GetParam());
    engine_ = std::make_unique<TICMP>();
    if (GetParam() == SocketKind::Datagram) {
      EXPECT_EQ(openedType, SOCK_DGRAM);
      EXPECT_TRUE(spawns.empty()) << "a ping socket needs no echo program";
    } else {
      // The raw socket is the echo program's alone: this process opened no ICMP socket.
      EXPECT_EQ(openedType, 0);
      ASSERT_EQ(spawns.size(), 1u);
      const std::string& path = spawns[0].path;
      EXPECT_EQ(path.front(), '/') << path;
      EXPECT_EQ(path.substr(path.rfind('/') + 1), kEchoProgramName);
      EXPECT_TRUE(spawns[0].emptyEnvironment);
    }
  }

  void TearDown() override {
    // Closing the handle ends the echo program and reaps it.
    engine_.reset();
    for (const Spawn& spawn : spawns) EXPECT_TRUE(spawn.reaped) << spawn.pid;
  }

  sys::ScopedCall<decltype(sys::Calls::socket)> socket_{&sys::Calls::socket, chosenSocket};
  sys::ScopedCall<decltype(sys::Calls::posix_spawn)> spawn_{&sys::Calls::posix_spawn, watchedSpawn};
  sys::ScopedCall<decltype(sys::Calls::waitpid)> waitpid_{&sys::Calls::waitpid, watchedWaitpid};
  std::unique_ptr<TICMP> engine_;
};

std::string kindName(const ::testing::TestParamInfo<SocketKind>& info) {
  return info.param == SocketKind::Datagram ? "Datagram" : "Raw";
}

// ---- loopback ----

using Loopback = EchoTest;

TEST_P(Loopback, EchoIsAnswered) {
  engine_->SetAddress("127.0.0.1");
  std::uint32_t best = UINT32_MAX;
  std::uint32_t bestUs = UINT32_MAX;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(engine_->Ping(), 1) << engine_->StatusText();
    EXPECT_EQ(engine_->LastStatus(), IP_SUCCESS);
    EXPECT_EQ(engine_->StatusText(), "No error");
    EXPECT_EQ(engine_->LastReply().Status, IP_SUCCESS);
    EXPECT_EQ(dotted(engine_->LastReply().Address), "127.0.0.1");
    EXPECT_EQ(engine_->LastReply().DataSize, 56);
    EXPECT_LT(engine_->LastReply().RoundTripTime, 1000u);
    EXPECT_EQ(engine_->LastReply().RoundTripTime, engine_->RoundTripMicroseconds() / 1000);
    best = std::min(best, engine_->LastReply().RoundTripTime);
    bestUs = std::min(bestUs, engine_->RoundTripMicroseconds());
  }
  // A loopback echo takes microseconds, and whole milliseconds are counted, not rounded up:
  // load can only add to a time, so the best of a few is 0, and well under 0.2 ms precisely.
  EXPECT_EQ(best, 0u);
  EXPECT_LT(bestUs, 200u);
}

TEST_P(Loopback, EmptyAndLargeRequestsAreAnswered) {
  engine_->SetAddress("127.0.0.1");
  for (const int size : {0, 1, 1472, 8000}) {
    engine_->SetSize(size);
    ASSERT_EQ(engine_->Ping(), 1) << size << ": " << engine_->StatusText();
    EXPECT_EQ(engine_->LastReply().DataSize, size);
  }
}

TEST_P(Loopback, TooLargeForIpIsPacketTooBig) {
  engine_->SetAddress("127.0.0.1");
  for (const int size : {65535 - 20 - 8 + 1,  // one more than an IPv4 datagram can carry
                         static_cast<int>(channel::kMaxData) + 1}) {
    engine_->SetSize(size);
    EXPECT_EQ(engine_->Ping(), 0) << size;
    EXPECT_EQ(engine_->StatusText(), "Packet too big") << size;
  }
  engine_->SetSize(static_cast<int>(channel::kMaxData));
  EXPECT_EQ(engine_->Ping(), 1) << engine_->StatusText();
}

// A time-out beyond the bound, or a negative one (a huge one to the helper), is a bad request on
// both routes, and nothing waits for it.
TEST_P(Loopback, TimeoutBeyondTheBoundIsABadRequest) {
  engine_->SetAddress("127.0.0.1");
  for (const int timeout : {channel::kMaxTimeoutMs + 1, -1}) {
    engine_->SetTimeout(timeout);
    EXPECT_EQ(engine_->Ping(), 0) << timeout;
    EXPECT_EQ(engine_->StatusText(), "Bad request") << timeout;
  }
  engine_->SetTimeout(channel::kMaxTimeoutMs);
  EXPECT_EQ(engine_->Ping(), 1) << engine_->StatusText();
}

// Echo requests this namespace has sent, by its ICMP counters (the echo program's too).
long outEchos() {
  std::ifstream snmp("/proc/net/snmp");
  std::vector<std::string> names;
  for (std::string line; std::getline(snmp, line);) {
    if (line.rfind("Icmp: ", 0) != 0) continue;
    std::istringstream fields(line.substr(6));
    if (names.empty()) {
      for (std::string name; fields >> name;) names.push_back(name);
      continue;
    }
    long value = 0;
    for (const std::string& name : names)
      if (fields >> value && name == "OutEchos") return value;
  }
  return -1;
}

// Addresses that are no one host's: "this network", multicast groups (every member would
// answer) and the reserved block up to the broadcast. Both routes refuse them unsent.
TEST_P(Loopback, NonUnicastAddressesAreBadDestinations) {
  const long sentBefore = outEchos();
  ASSERT_GE(sentBefore, 0);
  for (const char* address :
       {"0.0.0.0", "0.1.2.3", "224.0.0.1", "239.255.255.250", "240.0.0.1", "255.255.255.254"}) {
    engine_->SetAddress(address);
    EXPECT_EQ(engine_->Ping(), 0) << address;
    EXPECT_EQ(engine_->StatusText(), "Bad Destination") << address;
  }
  EXPECT_EQ(outEchos(), sentBefore);
  engine_->SetAddress("127.0.0.1");
  EXPECT_EQ(engine_->Ping(), 1) << engine_->StatusText();
  EXPECT_EQ(outEchos(), sentBefore + 1);
}

// The helper's own contract: the reply header, the returned data after it, and a buffer too
// small for them.
TEST_P(Loopback, HelperFillsTheReplyHeaderAndCopiesTheData) {
  const LibraryHandle library = LoadLibrary(kLibraryName);
  ASSERT_NE(library, nullptr);
  auto create = reinterpret_cast<IcmpCreateFileFn>(GetProcAddress(library, kCreateFileName));
  auto close = reinterpret_cast<IcmpCloseHandleFn>(GetProcAddress(library, kCloseHandleName));
  auto send = reinterpret_cast<IcmpSendEchoFn>(GetProcAddress(library, kSendEchoName));
  ASSERT_TRUE(create && close && send);
  const IcmpHandle handle = create();
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);

  const std::string request = "twenty bytes of data";
  std::vector<unsigned char> reply(sizeof(ICMP_ECHO_REPLY) + request.size(), 0xEE);
  const IP_OPTION_INFORMATION options{64, 0, 0, 0, 0};
  EXPECT_EQ(send(handle, inet_addr("127.0.0.1"), request.data(),
                 static_cast<std::uint16_t>(request.size()), &options, reply.data(),
                 static_cast<std::uint32_t>(reply.size()), 1000),
            1u);
  EXPECT_EQ(errno, 0);
  ICMP_ECHO_REPLY header;
  std::memcpy(&header, reply.data(), sizeof header);
  EXPECT_EQ(dotted(header.Address), "127.0.0.1");
  EXPECT_EQ(header.Status, IP_SUCCESS);
  EXPECT_EQ(header.DataSize, request.size());
  EXPECT_EQ(header.Data, sizeof(ICMP_ECHO_REPLY));
  EXPECT_EQ(header.Options.Ttl, 64);  // loopback answers with the default TTL
  EXPECT_EQ(std::string(reply.begin() + sizeof header, reply.end()), request);

  reply.pop_back();
  EXPECT_EQ(send(handle, inet_addr("127.0.0.1"), request.data(),
                 static_cast<std::uint16_t>(request.size()), &options, reply.data(),
                 static_cast<std::uint32_t>(reply.size()), 1000),
            0u);
  EXPECT_EQ(errno, IP_BUF_TOO_SMALL);

  EXPECT_NE(close(handle), 0);
  FreeLibrary(library);
}

INSTANTIATE_TEST_SUITE_P(Sockets, Loopback,
                         ::testing::Values(SocketKind::Datagram, SocketKind::Raw), kindName);

// ---- the echo program left idle ----

// A test's own build of the echo program that ends when idle for this long, not a minute.
constexpr char kQuickIdleProgram[] = KAVPING_ECHO_QUICK_IDLE_PROGRAM;
constexpr std::chrono::milliseconds kQuickIdle{KAVPING_ECHO_QUICK_IDLE_MS};

int quickIdleSpawn(pid_t* pid, const char*, const posix_spawn_file_actions_t* actions,
                   const posix_spawnattr_t* attributes, char* const[], char* const envp[]) {
  char* const argv[] = {const_cast<char*>(kQuickIdleProgram), nullptr};
  return watchedSpawn(pid, kQuickIdleProgram, actions, attributes, argv, envp);
}

// The program ends when left idle; the next echo starts a new one and is answered as if nothing
// had happened, so a long run with pauses loses nothing.
TEST(IdleEchoProgram, NextEchoStartsANewOne) {
  wanted = SocketKind::Raw;
  spawns.clear();
  sys::ScopedCall socket(&sys::Calls::socket, chosenSocket);
  sys::ScopedCall spawn(&sys::Calls::posix_spawn, quickIdleSpawn);
  sys::ScopedCall waitpid(&sys::Calls::waitpid, watchedWaitpid);
  TICMP engine;
  engine.SetAddress("127.0.0.1");
  ASSERT_EQ(engine.Ping(), 1) << engine.StatusText();
  std::this_thread::sleep_for(kQuickIdle + std::chrono::milliseconds(300));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(engine.Ping(), 1) << i << ": " << engine.StatusText();
  ASSERT_EQ(spawns.size(), 2u);
  EXPECT_TRUE(spawns[0].reaped);
}

// ---- injected faults ----

// Faults injected through the system call table reach only the echo code in this process, so
// these call the shared echo code directly on both kinds of socket (as root for the raw one):
// the echo program runs the same code in a process of its own, where no swap of ours reaches.
class Faults : public ::testing::TestWithParam<SocketKind> {
 protected:
  void SetUp() override {
    requirePingSocketsFor(GetParam());
    ASSERT_EQ(socket_.open(GetParam() == SocketKind::Datagram ? echo::SocketKind::Ping
                                                              : echo::SocketKind::Raw),
              EchoSocket::Open::Opened)
        << std::strerror(errno);
  }

  EchoResult echo(std::uint32_t timeoutMs) {
    const std::string data = "an echo with a fault in its way";
    return socket_.echo(inet_addr("127.0.0.1"),
                        {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()},
                        EchoOptions{64, false}, timeoutMs);
  }

  EchoSocket socket_;
};

int pollFaults = 0, recvFaults = 0, pollsAfterFault = 0;
std::vector<int> pollTimeouts;

int interruptedPoll(pollfd* fds, nfds_t count, int timeoutMs) {
  pollTimeouts.push_back(timeoutMs);
  if (pollFaults == 0) {
    ++pollFaults;
    errno = EINTR;
    return -1;
  }
  ++pollsAfterFault;
  return sys::systemCalls().poll(fds, count, timeoutMs);
}

// The first read is interrupted and the second finds nothing yet, so the helper has to wait.
ssize_t interruptedRecvmsg(int fd, msghdr* message, int flags) {
  if (recvFaults < 2) {
    errno = recvFaults++ == 0 ? EINTR : EAGAIN;
    return -1;
  }
  return sys::systemCalls().recvmsg(fd, message, flags);
}

ssize_t refusedSendto(int, const void*, size_t, int, const sockaddr*, socklen_t) {
  errno = EPERM;
  return -1;
}

// A queue that never runs dry: every read finds one more byte that is nobody's answer.
ssize_t endlessForeignPackets(int, msghdr* message, int) {
  static_cast<std::uint8_t*>(message->msg_iov[0].iov_base)[0] = 0x45;
  message->msg_controllen = 0;
  message->msg_namelen = 0;
  message->msg_flags = 0;
  return 1;
}

// Every read comes this late, as on a busy machine where the process waits for a processor.
constexpr std::chrono::milliseconds kLateRead{50};

ssize_t lateRecvmsg(int fd, msghdr* message, int flags) {
  std::this_thread::sleep_for(kLateRead);
  return sys::systemCalls().recvmsg(fd, message, flags);
}

// The answer is timed by the kernel when it arrives, not when it is read.
TEST_P(Faults, LateReadKeepsTheKernelsReceiveTime) {
  sys::ScopedCall recvmsg(&sys::Calls::recvmsg, lateRecvmsg);
  const auto start = std::chrono::steady_clock::now();
  const EchoResult result = echo(2000);
  ASSERT_GE(std::chrono::steady_clock::now() - start, kLateRead);
  EXPECT_EQ(result.status, IP_SUCCESS);
  EXPECT_LT(std::chrono::microseconds(result.roundTripUs), kLateRead / 2);
}

TEST_P(Faults, InterruptedWaitAndReadAreRetriedWithTheRemainingTime) {
  pollFaults = recvFaults = pollsAfterFault = 0;
  pollTimeouts.clear();
  sys::ScopedCall poll(&sys::Calls::poll, interruptedPoll);
  sys::ScopedCall recvmsg(&sys::Calls::recvmsg, interruptedRecvmsg);
  const EchoResult result = echo(2000);
  EXPECT_EQ(result.status, IP_SUCCESS);
  EXPECT_EQ(recvFaults, 2);
  EXPECT_EQ(pollFaults, 1);
  ASSERT_GE(pollsAfterFault, 1);
  EXPECT_LE(pollTimeouts[0], 2000);
  EXPECT_LE(pollTimeouts[1], pollTimeouts[0]);
}

TEST_P(Faults, RefusedSendIsGeneralFailure) {
  sys::ScopedCall sendto(&sys::Calls::sendto, refusedSendto);
  const EchoResult result = echo(1000);
  EXPECT_EQ(result.status, IP_GENERAL_FAILURE);
  EXPECT_EQ(result.roundTripUs, 0u);
}

TEST_P(Faults, ReadsThatNeverRunDryEndAtTheTimeout) {
  sys::ScopedCall recvmsg(&sys::Calls::recvmsg, endlessForeignPackets);
  constexpr std::uint32_t kTimeoutMs = 200;
  const auto start = std::chrono::steady_clock::now();
  const EchoResult result = echo(kTimeoutMs);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.status, IP_REQ_TIMED_OUT);
  EXPECT_GE(took, std::chrono::milliseconds(kTimeoutMs));
  EXPECT_LE(took, std::chrono::milliseconds(kTimeoutMs + 50));
}

INSTANTIATE_TEST_SUITE_P(Sockets, Faults, ::testing::Values(SocketKind::Datagram, SocketKind::Raw),
                         kindName);

// ---- through the lab's router ----

// What the client has learned of the paths it used (a path MTU from "fragmentation needed")
// would let its own kernel refuse a large send before anything reaches the wire: every case
// starts without it. We run as root inside the lab's client namespace.
void forgetLearnedPaths() {
  std::ofstream flush("/proc/sys/net/ipv4/route/flush");
  flush << 1 << std::endl;
  ASSERT_TRUE(flush.good()) << "cannot flush the client's route cache";
}

class Lab : public EchoTest {
 protected:
  void SetUp() override {
    if (labAddress("LAB_HOST").empty())
      GTEST_FAIL() << "no lab here: run through tests/lab/lab --ping-sockets";
    ASSERT_NO_FATAL_FAILURE(forgetLearnedPaths());
    EchoTest::SetUp();
  }
};

// Too large for the host's link: the lab's router fragments it on the way, or, with
// Don't-Fragment set, refuses it.
constexpr int kLargerThanTheHostsLink = 2000;

TEST_P(Lab, HostBehindTheRouterAnswers) {
  ASSERT_LT(std::stoi(labAddress("LAB_HOST_MTU")), kLargerThanTheHostsLink);
  engine_->SetAddress(labAddress("LAB_HOST"));
  for (const int size : {56, kLargerThanTheHostsLink}) {
    engine_->SetSize(size);
    ASSERT_EQ(engine_->Ping(), 1) << size << ": " << engine_->StatusText();
    EXPECT_EQ(dotted(engine_->LastReply().Address), labAddress("LAB_HOST"));
    EXPECT_EQ(engine_->LastReply().DataSize, size);
    EXPECT_EQ(engine_->LastStatus(), IP_SUCCESS);
  }
}

// The router's answers to an echo it cannot deliver, each with its status text. The reply's
// source is the router: the error came over the wire, not from the client's own kernel.
struct RouterError {
  const char* destination;  // the lab's variable that names it
  int size;
  std::int32_t flags;
  const char* status;
};

TEST_P(Lab, RouterErrorsReachTheEngine) {
  const RouterError errors[] = {
      {"LAB_UNREACHABLE", 56, 0, "Destination host unreachable"},
      {"LAB_NO_ROUTE", 56, 0, "Destination network unreachable"},
      // ICMP "administratively prohibited" (code 13) counts as host unreachable.
      {"LAB_PROHIBITED", 56, 0, "Destination host unreachable"},
      // "Fragmentation needed and Don't-Fragment set".
      {"LAB_HOST", kLargerThanTheHostsLink, IP_FLAG_DF, "Packet too big"},
  };
  for (const RouterError& error : errors) {
    SCOPED_TRACE(error.destination);
    ASSERT_NO_FATAL_FAILURE(forgetLearnedPaths());
    engine_->SetAddress(labAddress(error.destination));
    engine_->SetSize(error.size);
    engine_->SetFlags(error.flags);
    EXPECT_EQ(engine_->Ping(), 0);
    EXPECT_EQ(engine_->StatusText(), error.status);
    EXPECT_EQ(dotted(engine_->LastReply().Address), labAddress("LAB_ROUTER"));
  }
}

TEST_P(Lab, BlackholeTimesOut) {
  engine_->SetAddress(labAddress("LAB_BLACKHOLE"));
  engine_->SetTimeout(300);
  EXPECT_EQ(engine_->Ping(), 0);
  EXPECT_EQ(engine_->StatusText(), "Request timed out");
}

TEST_P(Lab, TtlOneExpiresAtTheRouter) {
  engine_->SetAddress(labAddress("LAB_HOST"));
  engine_->SetTTL(1);
  EXPECT_EQ(engine_->Ping(), 0);
  EXPECT_EQ(engine_->StatusText(), "TTL expired in transit");
  EXPECT_EQ(dotted(engine_->LastReply().Address), labAddress("LAB_ROUTER"));
  // The next send with the default TTL gets through again: the expired one does not linger.
  engine_->SetTTL(64);
  EXPECT_EQ(engine_->Ping(), 1) << engine_->StatusText();
}

INSTANTIATE_TEST_SUITE_P(Sockets, Lab, ::testing::Values(SocketKind::Datagram, SocketKind::Raw),
                         kindName);

// ---- IPv6 in the lab ----

std::string text6(const IPV6_ADDRESS_EX& address) {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(AF_INET6, address.sin6_addr, text, sizeof text);
  return text;
}

// One echo to an IPv6 destination and what it comes to: the status and who answered (the
// destination itself for a reply, the router for its errors; empty where nobody answers).
struct Echo6Case {
  const char* name;
  std::string destination;  // as a user types it
  std::int32_t ttl;
  std::int32_t size;
  std::string status;
  std::string from;
};

using Lab6 = Lab;

TEST_P(Lab6, EchoesAndRouterErrorsMapAsForIpv4) {
  const std::string host = labAddress("LAB_HOST6");
  const std::string router = labAddress("LAB_ROUTER6");
  const std::string link = labAddress("LAB_LINK6");
  const Echo6Case cases[] = {
      // The router's Packet Too Big, as IPv4's "fragmentation needed". First of all: once the
      // client has learned the path's MTU it fragments the request itself, and the host answers.
      {"too big for the host's link", host, 64, kLargerThanTheHostsLink, "Packet too big", router},
      {"reply through the router", host, 64, 56, "No error", host},
      {"unreachable prefix", labAddress("LAB_UNREACHABLE6"), 64, 56,
       "Destination network unreachable", router},
      {"blackhole", labAddress("LAB_BLACKHOLE6"), 64, 56, "Request timed out", ""},
      {"hop limit 1", host, 1, 56, "TTL expired in transit", router},
      {"loopback", "::1", 64, 56, "No error", "::1"},
      {"bracketed loopback", "[::1]", 64, 56, "No error", "::1"},
      {"link-local with its zone", link, 64, 56, "No error", link.substr(0, link.find('%'))},
  };
  for (const Echo6Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_->SetAddress(c.destination);
    engine_->SetTTL(c.ttl);
    engine_->SetSize(c.size);
    engine_->SetTimeout(c.status == "Request timed out" ? 300 : 3000);
    const bool success = c.status == "No error";
    EXPECT_EQ(engine_->Ping(), success ? 1 : 0);
    EXPECT_TRUE(engine_->IsIPv6());
    EXPECT_EQ(engine_->StatusText(), c.status);
    EXPECT_EQ(engine_->LastReply().Status, engine_->LastStatus());
    EXPECT_EQ(engine_->LastReply().DataSize, success ? c.size : 0);
    if (!c.from.empty()) {
      EXPECT_EQ(text6(engine_->LastReply6().Address), c.from);
    }
    // As text, a link-local answerer keeps the zone it was reached through.
    EXPECT_EQ(engine_->ReplyAddress(), c.destination == link ? link : c.from);
    // Whole milliseconds and microseconds are one measurement; no answer, no time.
    EXPECT_EQ(engine_->LastReply().RoundTripTime, engine_->RoundTripMicroseconds() / 1000);
    if (!success) {
      EXPECT_EQ(engine_->RoundTripMicroseconds(), 0u);
    }
  }
  // IPv4 hosts are still sent to as before, on the same engine.
  engine_->SetAddress(labAddress("LAB_HOST"));
  engine_->SetTTL(64);
  engine_->SetSize(56);
  EXPECT_EQ(engine_->Ping(), 1) << engine_->StatusText();
  EXPECT_FALSE(engine_->IsIPv6());
  EXPECT_EQ(dotted(engine_->LastReply().Address), labAddress("LAB_HOST"));
}

TEST_P(Lab6, MalformedIpv6TextIsNoHost) {
  const std::vector<std::string> texts = {":::1",
                                          "1::2::3",
                                          "[::1]:80",
                                          "[::1",
                                          "::1%nosuchif",
                                          "2001:2::2%lo",
                                          std::string(1000, ':')};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 20));
    std::vector<std::string> shown;
    engine_->SetOnDisplay([&](TICMP*, const std::string& Msg) { shown.push_back(Msg); });
    engine_->SetAddress(text);
    EXPECT_EQ(engine_->Ping(), 0);
    EXPECT_EQ(engine_->LastStatus(), IP_BAD_DESTINATION);
    EXPECT_EQ(shown,
              (std::vector<std::string>{"Unable to resolve " + text, "Invalid host address"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Sockets, Lab6, ::testing::Values(SocketKind::Datagram, SocketKind::Raw),
                         kindName);

}  // namespace
