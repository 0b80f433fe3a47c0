// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The echo program kavping-echo, started as the helper library starts it. Runs as root inside
// a lab of its own (tests/lab/lab), where it can open its raw socket without a file capability
// and where this test watches every echo request that leaves for 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "echo_channel.h"
#include "echo_helper.h"
#include "echo_program_client.h"
#include "system_calls.h"

namespace {

using namespace kav::echo;
using Bytes = std::vector<std::uint8_t>;

constexpr char kProgram[] = KAVPING_ECHO_PROGRAM;
// A test's own build of the program that ends when left idle for kQuickIdle, not a minute.
constexpr char kQuickIdleProgram[] = KAVPING_ECHO_QUICK_IDLE_PROGRAM;
constexpr std::chrono::milliseconds kQuickIdle{KAVPING_ECHO_QUICK_IDLE_MS};
constexpr bool kConfined = KAVPING_ECHO_CONFINED;
// The least time between two sends for a caller who is not root, less what the kernel may take
// to see a send once the program has looked at its clock.
constexpr std::chrono::milliseconds kUserGap{200};
constexpr std::chrono::milliseconds kSendSlack{5};
const std::string kMarker = "an echo request that must never leave";

Bytes markerData() { return Bytes(kMarker.begin(), kMarker.end()); }

// A raw ICMP socket of the test's own: it sees every echo request sent to 127.0.0.1, each with
// the time the kernel saw it.
class Watcher {
 public:
  Watcher() : fd_(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP)) {
    const int on = 1;
    if (fd_ >= 0 && setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Watcher() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

  // When each echo request carrying the marker was seen since the last call (the kernel's
  // wall-clock time).
  std::vector<std::chrono::nanoseconds> marked() {
    std::vector<std::chrono::nanoseconds> seen;
    std::uint8_t packet[65536];
    alignas(cmsghdr) std::uint8_t control[256];
    for (;;) {
      iovec io{packet, sizeof packet};
      msghdr header{};
      header.msg_iov = &io;
      header.msg_iovlen = 1;
      header.msg_control = control;
      header.msg_controllen = sizeof control;
      const ssize_t n = recvmsg(fd_, &header, MSG_DONTWAIT);
      if (n < 0) return seen;
      const std::size_t ip = (packet[0] & 0x0Fu) * 4;
      if (static_cast<std::size_t>(n) < ip + 8 || packet[ip] != 8) continue;
      const std::string data(reinterpret_cast<const char*>(packet) + ip + 8,
                             static_cast<std::size_t>(n) - ip - 8);
      if (data != kMarker) continue;
      std::chrono::nanoseconds at{0};
      for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
        timespec stamp;
        std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
        at = std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec);
      }
      seen.push_back(at);
    }
  }
  int markedRequests() { return static_cast<int>(marked().size()); }

 private:
  int fd_;
};

channel::Request goodRequest(const Bytes& data) {
  channel::Request request;
  request.address = channel::ipv4Address(inet_addr("127.0.0.1"));
  request.timeoutMs = 1000;
  request.ttl = 64;
  request.data = data;
  return request;
}

Bytes encoded(const channel::Request& request) {
  Bytes message;
  channel::encodeRequest(request, message);
  return message;
}

class EchoProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(geteuid(), 0u) << "run as root through tests/lab/lab";
    ASSERT_TRUE(watcher.ok()) << std::strerror(errno);
    ASSERT_TRUE(program.start(kProgram)) << std::strerror(errno);
  }

  Watcher watcher;
  EchoProgram program;
};

// A malformed request of each kind, down to the socketpair's own limits; each is refused with
// its reason, nothing is sent, and the program is still there for the next one.
struct Malformed {
  const char* name;
  Bytes message;
  channel::Refusal refusal;
};

std::vector<Malformed> malformedRequests() {
  const Bytes data = markerData();
  std::vector<Malformed> cases;
  auto with = [&](const char* name, auto change, channel::Refusal refusal) {
    channel::Request request = goodRequest(data);
    change(request);
    cases.push_back({name, encoded(request), refusal});
  };
  with(
      "UnknownFamily", [](auto& r) { r.family = static_cast<channel::Family>(5); },
      channel::Refusal::Family);
  with(
      "Ipv4WithScope", [](auto& r) { r.scopeId = 1; }, channel::Refusal::Scope);
  with(
      "Ipv4Multicast", [](auto& r) { r.address = channel::ipv4Address(inet_addr("224.0.0.1")); },
      channel::Refusal::NoEchoAddress);
  with(
      "Ipv6Unspecified",
      [](auto& r) {
        r.family = channel::Family::IPv6;
        r.address = {};
      },
      channel::Refusal::NoEchoAddress);
  with(
      "Ipv6Multicast",
      [](auto& r) {
        r.family = channel::Family::IPv6;
        r.address = {0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
      },
      channel::Refusal::NoEchoAddress);
  with(
      "Ttl256", [](auto& r) { r.ttl = 256; }, channel::Refusal::Ttl);
  with(
      "UnknownFlag", [](auto& r) { r.flags = 0x80; }, channel::Refusal::Flags);
  with(
      "NegativeTimeout", [](auto& r) { r.timeoutMs = -1; }, channel::Refusal::Timeout);
  with(
      "HugeTimeout", [](auto& r) { r.timeoutMs = 1 << 30; }, channel::Refusal::Timeout);
  Bytes message = encoded(goodRequest(data));
  message.resize(20);
  cases.push_back({"Truncated", message, channel::Refusal::Truncated});
  cases.push_back({"Garbage", Bytes(200, 0xA5), channel::Refusal::NotARequest});
  const Bytes large(channel::kMaxData + 1, 'x');
  cases.push_back({"OversizedData", encoded(goodRequest(large)), channel::Refusal::DataTooLarge});
  // Larger than the program reads at once: it sees only the start of it.
  const Bytes huge(3 * channel::kMaxData, 'x');
  cases.push_back({"HugeMessage", encoded(goodRequest(huge)), channel::Refusal::DataTooLarge});
  return cases;
}

TEST_F(EchoProgramTest, RefusesMalformedRequestsWithoutSendingAndServesTheNextGoodOne) {
  for (const Malformed& malformed : malformedRequests()) {
    SCOPED_TRACE(malformed.name);
    channel::Answer answer;
    ASSERT_EQ(program.exchange(malformed.message, answer, 2000), EchoProgram::Exchange::Answered);
    EXPECT_EQ(answer.status, channel::kRefused);
    EXPECT_EQ(answer.refusal, malformed.refusal);
    EXPECT_EQ(watcher.markedRequests(), 0) << "a refused request was sent";
  }

  const Bytes data = markerData();
  channel::Answer answer;
  ASSERT_EQ(program.exchange(encoded(goodRequest(data)), answer, 2000),
            EchoProgram::Exchange::Answered);
  EXPECT_EQ(answer.status, IP_SUCCESS);
  EXPECT_EQ(answer.refusal, channel::Refusal::None);
  EXPECT_EQ(answer.family, channel::Family::IPv4);
  EXPECT_EQ(channel::ipv4Of(answer.from), inet_addr("127.0.0.1"));
  EXPECT_EQ(answer.dataSize, data.size());
  EXPECT_EQ(answer.ttl, 64);
  EXPECT_LT(answer.roundTripUs, 1000000u);
  EXPECT_EQ(watcher.markedRequests(), 1);
}

TEST_F(EchoProgramTest, EchoesToIpv6Loopback) {
  const Bytes data = markerData();
  channel::Request request = goodRequest(data);
  request.family = channel::Family::IPv6;
  request.address = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};  // ::1
  request.ttl = 7;
  channel::Answer answer;
  ASSERT_EQ(program.exchange(encoded(request), answer, 2000), EchoProgram::Exchange::Answered);
  EXPECT_EQ(answer.status, IP_SUCCESS);
  EXPECT_EQ(answer.family, channel::Family::IPv6);
  EXPECT_EQ(answer.from, request.address);
  EXPECT_EQ(answer.dataSize, data.size());
  EXPECT_EQ(answer.ttl, 64);  // the answer's own hop limit: the kernel's default
}

std::string statusLine(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) {
      const auto value = line.find_first_not_of(" \t", field.size() + 1);
      return value == std::string::npos ? "" : line.substr(value);
    }
  return "?";
}

TEST_F(EchoProgramTest, KeepsNoPrivilegeNoEnvironmentAndOnlyItsThreeSockets) {
  const pid_t pid = program.pid();
  for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
    EXPECT_EQ(statusLine(pid, set), "0000000000000000") << set;
  EXPECT_EQ(statusLine(pid, "NoNewPrivs"), "1");
  // Confined by its seccomp filter, save in a sanitizer build.
  EXPECT_EQ(statusLine(pid, "Seccomp"), kConfined ? "2" : "0");

  std::ifstream environment("/proc/" + std::to_string(pid) + "/environ");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(environment), {}), "");

  std::vector<std::string> descriptors;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    descriptors.push_back(entry.path().filename());
    EXPECT_EQ(std::filesystem::read_symlink(entry.path()).string().rfind("socket:", 0), 0u)
        << entry.path();
  }
  EXPECT_EQ(descriptors.size(), 3u);  // the channel, the ICMP and the ICMPv6 socket
  EXPECT_NE(std::find(descriptors.begin(), descriptors.end(), std::to_string(channel::kChannelFd)),
            descriptors.end());
}

std::optional<int> endStatus;
pid_t recordedWaitpid(pid_t pid, int* status, int options) {
  int got = 0;
  const pid_t rc = kav::sys::systemCalls().waitpid(pid, &got, options);
  if (rc == pid) endStatus = got;
  if (status != nullptr) *status = got;
  return rc;
}

TEST_F(EchoProgramTest, EndsOfItsOwnAccordWhenItsChannelCloses) {
  endStatus.reset();
  kav::sys::ScopedCall waitpid(&kav::sys::Calls::waitpid, recordedWaitpid);
  EXPECT_TRUE(program.stop());
  ASSERT_TRUE(endStatus.has_value());
  EXPECT_TRUE(WIFEXITED(*endStatus)) << *endStatus;
  EXPECT_EQ(WEXITSTATUS(*endStatus), 0);
}

// ---- an ordinary caller ----

// The program copied where any user may run it, for as long as the object lives.
class RunnableCopy {
 public:
  RunnableCopy() {
    char folder[] = "/tmp/kavping-echo-test.XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    folder_ = folder;
    std::filesystem::permissions(
        folder_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                     std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                     std::filesystem::perms::others_exec);
    path_ = folder_ / "kavping-echo";
    std::filesystem::copy_file(kProgram, path_);
  }
  ~RunnableCopy() {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  RunnableCopy(const RunnableCopy&) = delete;
  RunnableCopy& operator=(const RunnableCopy&) = delete;

  std::string path() const { return path_; }

 private:
  std::filesystem::path folder_, path_;
};

// Starts the program as nobody, holding cap_net_raw as its file capability would give it (here
// as an ambient capability, which needs no file system support).
int spawnAsNobody(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                  const posix_spawnattr_t* attributes, char* const[], char* const envp[]) {
  const char* wrapped[] = {"/usr/bin/setpriv",
                           "--reuid=nobody",
                           "--regid=nogroup",
                           "--clear-groups",
                           "--inh-caps=+net_raw",
                           "--ambient-caps=+net_raw",
                           "--",
                           path,
                           nullptr};
  return kav::sys::systemCalls().posix_spawn(pid, wrapped[0], actions, attributes,
                                             const_cast<char* const*>(wrapped), envp);
}

using Clock = std::chrono::steady_clock;

// Who started the program.
enum class Caller { Root, Nobody };

void PrintTo(Caller caller, std::ostream* out) {
  *out << (caller == Caller::Root ? "root" : "nobody");
}

class CallerTest : public ::testing::TestWithParam<Caller> {
 protected:
  void SetUp() override {
    ASSERT_EQ(geteuid(), 0u) << "run as root through tests/lab/lab";
    ASSERT_TRUE(watcher.ok()) << std::strerror(errno);
    ASSERT_FALSE(copy.path().empty());
    if (GetParam() == Caller::Nobody) spawn.emplace(&kav::sys::Calls::posix_spawn, spawnAsNobody);
    ASSERT_TRUE(program.start(copy.path())) << std::strerror(errno);
    const std::string ids = statusLine(program.pid(), "Uid");
    ASSERT_EQ(ids.substr(0, ids.find('\t')), GetParam() == Caller::Root ? "0" : "65534");
  }

  // One echo to 127.0.0.1 with this time-out: its answer.
  channel::Answer echo(std::int32_t timeoutMs) {
    const Bytes data = markerData();
    channel::Request request = goodRequest(data);
    request.timeoutMs = timeoutMs;
    channel::Answer answer;
    EXPECT_EQ(program.exchange(encoded(request), answer, timeoutMs + 2000),
              EchoProgram::Exchange::Answered);
    return answer;
  }

  Watcher watcher;
  RunnableCopy copy;
  std::optional<kav::sys::ScopedCall<decltype(kav::sys::Calls::posix_spawn)>> spawn;
  EchoProgram program;
};

// Back to back, as fast as the caller asks: root is not held back (the benchmark measures the
// route), anybody else's sends leave at least kUserGap apart, and none is dropped.
TEST_P(CallerTest, FiveSendsArePacedForAnybodyButRoot) {
  for (int i = 0; i < 5; ++i) EXPECT_EQ(echo(1000).status, IP_SUCCESS) << i;
  const auto sent = watcher.marked();
  ASSERT_EQ(sent.size(), 5u);
  if (GetParam() == Caller::Root) {
    EXPECT_LT(sent.back() - sent.front(), kUserGap);
  } else {
    for (std::size_t i = 1; i < sent.size(); ++i)
      EXPECT_GE(sent[i] - sent[i - 1], kUserGap - kSendSlack) << i;
  }
}

// A request that comes too early waits for its turn within its own time-out: one whose time-out
// ends first times out unsent, no later than that time-out.
TEST_P(CallerTest, TimeOutHoldsWhileARequestWaitsForItsTurn) {
  EXPECT_EQ(echo(1000).status, IP_SUCCESS);
  constexpr std::int32_t kShortMs = 50;
  const auto start = Clock::now();
  const channel::Answer early = echo(kShortMs);
  const auto took = Clock::now() - start;
  if (GetParam() == Caller::Root) {
    EXPECT_EQ(early.status, IP_SUCCESS);
    return;
  }
  EXPECT_EQ(early.status, IP_REQ_TIMED_OUT);
  EXPECT_GE(took, std::chrono::milliseconds(kShortMs));
  EXPECT_LT(took, kUserGap);
  EXPECT_EQ(echo(1000).status, IP_SUCCESS);
  const auto sent = watcher.marked();
  ASSERT_EQ(sent.size(), 2u) << "the request that timed out waiting was sent";
  EXPECT_GE(sent[1] - sent[0], kUserGap - kSendSlack);
}

std::string callerName(const ::testing::TestParamInfo<Caller>& info) {
  return info.param == Caller::Root ? "Root" : "Nobody";
}

INSTANTIATE_TEST_SUITE_P(Callers, CallerTest, ::testing::Values(Caller::Root, Caller::Nobody),
                         callerName);

using OrdinaryCallerTest = CallerTest;

// Its privilege gone, the program still runs as the caller's user, who could trace it and use
// its raw sockets if the kernel let it: it does not, since the process is not dumpable (the
// files of its /proc folder then belong to root).
TEST_P(OrdinaryCallerTest, CannotTraceIt) {
  struct stat info {};
  ASSERT_EQ(stat(("/proc/" + std::to_string(program.pid()) + "/status").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
}

INSTANTIATE_TEST_SUITE_P(Callers, OrdinaryCallerTest, ::testing::Values(Caller::Nobody),
                         callerName);

// ---- idle ----

// Requests keep it up; left idle it ends of its own accord, before reading anything more, and
// the helper library's client tells that from a failure.
TEST(IdleEchoProgram, EndsWhenLeftIdleAndOnlyThen) {
  ASSERT_EQ(geteuid(), 0u) << "run as root through tests/lab/lab";
  EchoProgram program;
  ASSERT_TRUE(program.start(kQuickIdleProgram)) << std::strerror(errno);
  const Bytes data = markerData();
  channel::Answer answer;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(program.exchange(encoded(goodRequest(data)), answer, 2000),
              EchoProgram::Exchange::Answered)
        << i;
    std::this_thread::sleep_for(kQuickIdle / 2);
  }
  std::this_thread::sleep_for(kQuickIdle + std::chrono::milliseconds(500));
  EXPECT_EQ(program.exchange(encoded(goodRequest(data)), answer, 2000),
            EchoProgram::Exchange::Ended);
  EXPECT_TRUE(WIFEXITED(program.endStatus()) && WEXITSTATUS(program.endStatus()) == 0)
      << program.endStatus();
}

}  // namespace
