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
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "echo_channel.h"
#include "echo_helper.h"
#include "echo_program_client.h"
#include "system_calls.h"

namespace {

using namespace kav::echo;
using Bytes = std::vector<std::uint8_t>;

constexpr char kProgram[] = KAVPING_ECHO_PROGRAM;
const std::string kMarker = "an echo request that must never leave";

Bytes markerData() { return Bytes(kMarker.begin(), kMarker.end()); }

// A raw ICMP socket of the test's own: it sees every echo request sent to 127.0.0.1.
class Watcher {
 public:
  Watcher() : fd_(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP)) {}
  ~Watcher() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

  // Echo requests carrying the marker seen since the last call.
  int markedRequests() {
    int seen = 0;
    std::uint8_t packet[65536];
    for (;;) {
      const ssize_t n = recv(fd_, packet, sizeof packet, MSG_DONTWAIT);
      if (n < 0) return seen;
      const std::size_t header = (packet[0] & 0x0Fu) * 4;
      if (static_cast<std::size_t>(n) < header + 8 || packet[header] != 8) continue;
      const std::string data(reinterpret_cast<const char*>(packet) + header + 8,
                             static_cast<std::size_t>(n) - header - 8);
      if (data == kMarker) ++seen;
    }
  }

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
    ASSERT_TRUE(program.exchange(malformed.message, answer, 2000));
    EXPECT_EQ(answer.status, channel::kRefused);
    EXPECT_EQ(answer.refusal, malformed.refusal);
    EXPECT_EQ(watcher.markedRequests(), 0) << "a refused request was sent";
  }

  const Bytes data = markerData();
  channel::Answer answer;
  ASSERT_TRUE(program.exchange(encoded(goodRequest(data)), answer, 2000));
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
  ASSERT_TRUE(program.exchange(encoded(request), answer, 2000));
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

}  // namespace
