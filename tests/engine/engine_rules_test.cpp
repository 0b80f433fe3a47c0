// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The engine's own rules, with the echo helper and the resolver replaced through the system call
// table: nothing here touches the network or the machine's resolver.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fake_resolver.h"
#include "icmp.h"
#include "system_calls.h"

using namespace kav;
using namespace kav::echo;

namespace {

// ---- a stand-in echo helper, handed out by the dlopen and dlsym entries ----

struct SentEcho {
  // In network byte order, so tests compare it directly with what inet_addr returns.
  std::uint32_t destination;
  // A copy of the request bytes, so a test can check them after Ping has returned, whatever became
  // of the engine's buffer.
  std::string data;
  std::uint16_t requestSize;
  IP_OPTION_INFORMATION options;
  // The room the caller claims for the reply. It is recorded for the tests and not enforced by
  // fakeSend.
  std::uint32_t replySize;
  std::uint32_t timeout;
};

struct FakeHelper {
  int library = 0;  // its address is the library handle
  int loads = 0;
  int unloads = 0;
  // The one symbol fakeDlsym refuses, by name. ConstructionTest sets it to make one lookup step
  // fail.
  std::string missingSymbol;
  std::vector<SentEcho> sends;
  // Points into the running fixture, so the send lands in the same list as the hooks and their
  // order can be compared. It is null when no fixture has set it, as in ConstructionTest.
  std::vector<std::string>* events = nullptr;
  // What the next send answers.
  std::uint32_t replies = 1;
  // Goes out twice, in the reply header and in errno.
  std::uint32_t status = IP_SUCCESS;
  // In whole milliseconds: 17 here is expected back as 17000 microseconds.
  std::uint32_t roundTrip = 3;
};
FakeHelper helper;

// The handle only has to be a pointer; fakeClose and fakeSend ignore the one they are given.
IcmpHandle fakeCreate() { return &helper; }
int fakeClose(IcmpHandle) { return 1; }
// Records the request, then writes a reply built from the helper's settings. Options are copied
// out through the pointer because it belongs to the caller and is only good for the length of the
// call.
std::uint32_t fakeSend(IcmpHandle, std::uint32_t destination, const void* data, std::uint16_t size,
                       const IP_OPTION_INFORMATION* options, void* reply, std::uint32_t replySize,
                       std::uint32_t timeout) {
  // Logged on entry, so a "request" entry ahead of it proves that the hook ran before the send and
  // not merely before the reply.
  if (helper.events) helper.events->push_back("send");
  helper.sends.push_back({destination, std::string(static_cast<const char*>(data), size), size,
                          *options, replySize, timeout});
  // Only this fixed header is written to the reply buffer; the echoed bytes are not copied in
  // behind it.
  ICMP_ECHO_REPLY header{};
  header.Address = destination;
  header.Status = helper.status;
  header.RoundTripTime = helper.roundTrip;
  // With no replies there is no echoed data to report, so the size is zero; otherwise it is the
  // request's own size, which is why the default request reads back as 56.
  header.DataSize = helper.replies ? size : 0;
  std::memcpy(reply, &header, sizeof header);
  // Set last, directly before returning, so the caller finds the status in errno as well as in the
  // header.
  errno = static_cast<int>(helper.status);
  return helper.replies;
}

// Ignores the file name and always succeeds. Any address would do as the handle; this one belongs
// to the helper itself, so nothing has to be freed.
void* fakeDlopen(const char*, int) {
  ++helper.loads;
  return &helper.library;
}
int fakeDlclose(void*) {
  ++helper.unloads;
  return 0;
}
void* fakeDlsym(void*, const char* name) {
  if (helper.missingSymbol == name) {
    // The DlsymCreate, DlsymClose and DlsymSend cases expect exactly this number in the exception.
    errno = EINVAL;
    return nullptr;
  }
  // Made a std::string so that the comparisons go by content and not by pointer.
  const std::string symbol = name;
  if (symbol == kCreateFileName) return reinterpret_cast<void*>(&fakeCreate);
  if (symbol == kCloseHandleName) return reinterpret_cast<void*>(&fakeClose);
  if (symbol == kSendEchoName) return reinterpret_cast<void*>(&fakeSend);
  // Any further name is answered with null and errno left alone. The engine then has to work
  // without that entry, which is what the microsecond expectations below rely on.
  return nullptr;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The global keeps its counts and settings from the previous test, so it has to be replaced
    // first. The next line must follow it, since the assignment puts events back to null.
    helper = FakeHelper{};
    helper.events = &events;
    // The canonical name differs from the one asked for, so a test can tell ResolvedName from the
    // address that was set.
    resolver_.add("peer.lab.test",
                  test::FakeHost::answering({"198.18.1.2"}, "canonical.peer.lab.test"));
  }

  // Builds the expected request data: the payload text cut to the size, then spaces. Size 10 gives
  // the first 10 characters; size 56 gives 45 characters and 11 spaces.
  std::string expectedPayload(std::size_t size) {
    std::string payload(size, ' ');
    // The minimum bounds both the range replaced and the characters taken, so a size under 45 does
    // not make the string grow. At size 0 nothing is replaced and the result is empty.
    payload.replace(0, std::min<std::size_t>(size, 45), TICMP::EchoPayloadText,
                    std::min<std::size_t>(size, 45));
    return payload;
  }

  // One list for the hooks and for fakeSend, in the order they ran.
  std::vector<std::string> events;
  std::vector<std::string> displayed;
  sys::ScopedCall<decltype(sys::Calls::dlopen)> dlopen_{&sys::Calls::dlopen, fakeDlopen};
  sys::ScopedCall<decltype(sys::Calls::dlsym)> dlsym_{&sys::Calls::dlsym, fakeDlsym};
  sys::ScopedCall<decltype(sys::Calls::dlclose)> dlclose_{&sys::Calls::dlclose, fakeDlclose};
  // Knows only the names a test gives it.
  test::FakeResolver resolver_{test::FakeResolver::Others::kNotFound};

  // Records the engine's three callbacks in the fixture. The lambdas capture this, so the engine
  // must not outlive the fixture.
  void watch(TICMP& engine) {
    engine.SetOnDisplay([this](TICMP*, const std::string& line) { displayed.push_back(line); });
    engine.SetOnEchoRequest([this](TICMP*) { events.push_back("request"); });
    engine.SetOnEchoReply([this](TICMP*, std::int32_t result) {
      // The number is the reply count handed to the hook, so "reply 0" stands for a send that got
      // no answer.
      events.push_back("reply " + std::to_string(result));
    });
  }
};

// ---- payload ----

class PayloadTest : public EngineTest, public ::testing::WithParamInterface<std::int32_t> {};

// The room for the reply has to hold the header plus the echoed data, so it is checked against the
// same size as the request.
TEST_P(PayloadTest, RequestIsPayloadTextFilledWithSpaces) {
  TICMP engine;
  engine.SetAddress("127.0.0.1");
  engine.SetSize(GetParam());
  ASSERT_EQ(engine.Ping(), 1);
  // An ASSERT and not an EXPECT: with no send recorded, indexing sends[0] below would be out of
  // range.
  ASSERT_EQ(helper.sends.size(), 1u);
  const auto size = static_cast<std::size_t>(GetParam());
  EXPECT_EQ(helper.sends[0].data, expectedPayload(size));
  EXPECT_EQ(helper.sends[0].requestSize, size);
  EXPECT_EQ(helper.sends[0].replySize, size + sizeof(ICMP_ECHO_REPLY));
}

// The sizes sit around the 45 characters of text: empty, cut short, exactly filled, and padded
// with 11 spaces.
INSTANTIATE_TEST_SUITE_P(Sizes, PayloadTest, ::testing::Values(0, 10, 45, 56),
                         [](const auto& instance) {
                           return "Size" + std::to_string(instance.param);
                         });

// The size parameter of the send is 16 bits wide: 65636 is 65536 + 100, so 100 goes out as the
// request size while the room for the reply is still reckoned from 65636.
TEST_F(EngineTest, SizeAbove65535SendsItsLow16BitsFromAFullSizeBuffer) {
  TICMP engine;
  engine.SetAddress("127.0.0.1");
  engine.SetSize(65536 + 100);
  engine.Ping();
  ASSERT_EQ(helper.sends.size(), 1u);
  EXPECT_EQ(helper.sends[0].requestSize, 100);
  EXPECT_EQ(helper.sends[0].data, expectedPayload(100));
  EXPECT_EQ(helper.sends[0].replySize, 65536u + 100 + sizeof(ICMP_ECHO_REPLY));
}

// The refusal comes before the request hook, so neither hook runs, yet the status still says why
// nothing was sent.
TEST_F(EngineTest, NegativeSizeIsRefusedWithoutSending) {
  TICMP engine;
  watch(engine);
  engine.SetAddress("127.0.0.1");
  engine.SetSize(-1);
  EXPECT_EQ(engine.Ping(), 0);
  EXPECT_TRUE(helper.sends.empty());
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(engine.StatusText(), "Bad request");
}

// ---- addresses and resolution ----

struct ResolveCase {
  const char* name;
  const char* address;
  // The names the resolver is expected to be asked for, in order; empty when it must not be asked
  // at all.
  std::vector<std::string> lookups;
  const char* resolvedName;
  // Serves twice: as the expected text and, through inet_addr, as the expected destination of the
  // send.
  const char* resolvedAddress;
};
// GoogleTest finds this by argument lookup and prints the case's name in its messages instead of
// the bytes of the struct.
void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.name; }

class ResolveTest : public EngineTest, public ::testing::WithParamInterface<ResolveCase> {};

// Checks the whole path from the address text to the number given to the helper, including that no
// extra lookup was made on the way.
TEST_P(ResolveTest, SendsToTheResolvedAddress) {
  TICMP engine;
  engine.SetAddress(GetParam().address);
  engine.Ping();
  EXPECT_EQ(resolver_.lookups(), GetParam().lookups);
  EXPECT_EQ(engine.ResolvedName(), GetParam().resolvedName);
  EXPECT_EQ(engine.ResolvedAddress(), GetParam().resolvedAddress);
  ASSERT_EQ(helper.sends.size(), 1u);
  EXPECT_EQ(helper.sends[0].destination, ::inet_addr(GetParam().resolvedAddress));
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ResolveTest,
    ::testing::Values(
        // A dotted address is never looked up, and is its own resolved name.
        ResolveCase{"Dotted", "198.18.0.7", {}, "198.18.0.7", "198.18.0.7"},
        ResolveCase{
            "Name", "peer.lab.test", {"peer.lab.test"}, "canonical.peer.lab.test", "198.18.1.2"}),
    [](const auto& instance) { return std::string(instance.param.name); });

// A resolution lasts until the address text changes. The second Ping therefore reuses the first
// lookup, and the third needs a new one.
TEST_F(EngineTest, SettingTheSameAddressKeepsTheResolution) {
  TICMP engine;
  engine.SetAddress("peer.lab.test");
  engine.Ping();
  engine.SetAddress("peer.lab.test");
  engine.SetSize(10);  // the other settings leave the resolution alone too
  engine.SetTTL(5);
  engine.Ping();
  EXPECT_EQ(resolver_.lookups().size(), 1u);
  // Changing away and back is enough to drop the resolution, with no Ping in between. The dotted
  // address adds no lookup of its own, so the count goes from 1 to 2.
  engine.SetAddress("198.18.0.9");
  engine.SetAddress("peer.lab.test");
  engine.Ping();
  EXPECT_EQ(resolver_.lookups().size(), 2u);
}

// inet_addr returns the same value for this address as for text it cannot read, so the two cannot
// be told apart and the text is looked up as if it were a name.
TEST_F(EngineTest, AllOnesAddressGoesDownTheNamePath) {
  resolver_.add("255.255.255.255", test::FakeHost::answering({"255.255.255.255"}));
  TICMP engine;
  watch(engine);
  engine.SetAddress("255.255.255.255");
  EXPECT_EQ(engine.Ping(), 0);
  EXPECT_EQ(resolver_.lookups(), std::vector<std::string>{"255.255.255.255"});
  // It resolves, but to the address that means "none": nothing is sent.
  EXPECT_EQ(displayed, std::vector<std::string>{"Invalid host address"});
  EXPECT_TRUE(helper.sends.empty());
  // The status is the same as for a name that does not resolve, although here the lookup itself
  // succeeded.
  EXPECT_EQ(engine.LastStatus(), IP_BAD_DESTINATION);
}

// Ping adds its own line and its own status on top of the failed lookup's: the resolver's error is
// replaced by IP_BAD_DESTINATION.
TEST_F(EngineTest, UnresolvableNameGivesTwoLinesAndBadDestination) {
  TICMP engine;
  watch(engine);
  engine.SetAddress("peer.lab.test");
  // A successful resolution first, so that there are texts to be kept when the next one fails.
  engine.ResolveAddress();
  engine.SetAddress("nowhere.lab.test");
  EXPECT_EQ(engine.Ping(), 0);
  EXPECT_EQ(displayed, (std::vector<std::string>{"Unable to resolve nowhere.lab.test",
                                                 "Invalid host address"}));
  EXPECT_EQ(engine.LastStatus(), IP_BAD_DESTINATION);
  EXPECT_EQ(engine.StatusText(), "Bad Destination");
  EXPECT_TRUE(events.empty());  // neither echo hook
  EXPECT_TRUE(helper.sends.empty());
  // The earlier resolution's texts stay.
  EXPECT_EQ(engine.ResolvedName(), "canonical.peer.lab.test");
  EXPECT_EQ(engine.ResolvedAddress(), "198.18.1.2");
}

// ResolveAddress called on its own, without Ping, leaves the resolver's number in place; compare
// the test above, where Ping ends with IP_BAD_DESTINATION.
TEST_F(EngineTest, FailedLookupLeavesTheResolverErrorAsStatus) {
  TICMP engine;
  engine.SetAddress("nowhere.lab.test");
  engine.ResolveAddress();
  EXPECT_EQ(engine.LastStatus(), net::kErrHostNotFound);
}

// ---- the send and its hooks ----

TEST_F(EngineTest, HooksFireAroundTheSendAndTheStatusIsTheHelpers) {
  TICMP engine;
  watch(engine);
  engine.SetAddress("127.0.0.1");
  // First a send that gets no answer: the reply hook must still run, with a count of 0.
  helper.replies = 0;
  helper.status = IP_REQ_TIMED_OUT;
  helper.roundTrip = 0;
  EXPECT_EQ(engine.Ping(), 0);
  EXPECT_EQ(events, (std::vector<std::string>{"request", "send", "reply 0"}));
  EXPECT_EQ(engine.LastStatus(), IP_REQ_TIMED_OUT);
  EXPECT_EQ(engine.StatusText(), "Request timed out");
  EXPECT_EQ(engine.LastReply().Status, IP_REQ_TIMED_OUT);
  EXPECT_EQ(engine.RoundTripMicroseconds(), 0u);

  // Emptied so that the comparison below sees the second Ping's entries alone.
  events.clear();
  helper.replies = 1;
  helper.status = IP_SUCCESS;
  helper.roundTrip = 17;
  EXPECT_EQ(engine.Ping(), 1);
  EXPECT_EQ(events, (std::vector<std::string>{"request", "send", "reply 1"}));
  EXPECT_EQ(engine.LastStatus(), IP_SUCCESS);
  EXPECT_EQ(engine.LastReply().RoundTripTime, 17u);
  // A helper without the precise entry point: its whole milliseconds stand.
  EXPECT_EQ(engine.RoundTripMicroseconds(), 17000u);
  EXPECT_EQ(engine.LastReply().DataSize, 56);
}

// Fixes the moment at which each setting is read. A request hook may still change the TTL, flags
// and timeout of the send it precedes, but a new size comes too late for that send.
TEST_F(EngineTest, TtlFlagsAndTimeoutAreReadAfterTheRequestHookButSizeBefore) {
  TICMP engine;
  engine.SetAddress("127.0.0.1");
  engine.SetOnEchoRequest([](TICMP* sender) {
    // Both values are wider than a byte to show that the low 8 bits are what is sent: 0x1FF
    // becomes 0xFF and 0x102 becomes 0x02.
    sender->SetTTL(0x1FF);
    sender->SetFlags(0x102);
    sender->SetTimeout(1234);
    sender->SetSize(10);
  });
  engine.Ping();
  ASSERT_EQ(helper.sends.size(), 1u);
  EXPECT_EQ(helper.sends[0].options.Ttl, 0xFF);
  EXPECT_EQ(helper.sends[0].options.Flags, 0x02);
  EXPECT_EQ(helper.sends[0].options.Tos, 0);
  EXPECT_EQ(helper.sends[0].options.OptionsSize, 0);
  EXPECT_EQ(helper.sends[0].timeout, 1234u);
  // The size in force when Ping was called, not the 10 set by the hook.
  EXPECT_EQ(helper.sends[0].requestSize, 56);
}

// Pins the values an engine starts with: TTL 64, no flags and a timeout of 4000.
TEST_F(EngineTest, DefaultsAreSentUnchanged) {
  TICMP engine;
  engine.SetAddress("127.0.0.1");
  engine.Ping();
  ASSERT_EQ(helper.sends.size(), 1u);
  EXPECT_EQ(helper.sends[0].options.Ttl, 64);
  EXPECT_EQ(helper.sends[0].options.Flags, 0);
  EXPECT_EQ(helper.sends[0].timeout, 4000u);
}

// Ping does not swallow what a hook throws. The second Ping shows that the interrupted one left
// nothing behind that blocks the next.
TEST_F(EngineTest, ReplyHookExceptionLeavesPing) {
  TICMP engine;
  engine.SetAddress("127.0.0.1");
  engine.SetOnEchoReply([](TICMP*, std::int32_t) { throw std::runtime_error("from the hook"); });
  EXPECT_THROW(engine.Ping(), std::runtime_error);
  // The engine is still usable afterwards.
  engine.SetOnEchoReply(nullptr);
  // The hook has to be removed first, or this Ping would throw as well.
  EXPECT_EQ(engine.Ping(), 1);
}

// ---- status texts ----

struct StatusCase {
  std::uint32_t code;
  const char* text;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.code; }

class StatusTextTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusTextTest, MapsCodeToText) {
  EXPECT_EQ(TICMP::StatusText(GetParam().code), GetParam().text);
}

// Besides the codes with a text of their own, the last four check the fallback, which carries the
// number: 11022 lies just past the run that ends at 11021, and 4294967295 shows that the code is
// printed as unsigned.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusTextTest,
    ::testing::Values(StatusCase{0, "No error"}, StatusCase{11001, "Buffer too small"},
                      StatusCase{11002, "Destination network unreachable"},
                      StatusCase{11003, "Destination host unreachable"},
                      StatusCase{11004, "Destination protocol unreachable"},
                      StatusCase{11005, "Destination port unreachable"},
                      StatusCase{11006, "No resources"}, StatusCase{11007, "Bad option"},
                      StatusCase{11008, "Hardware error"}, StatusCase{11009, "Packet too big"},
                      StatusCase{11010, "Request timed out"}, StatusCase{11011, "Bad request"},
                      StatusCase{11012, "Bad route"}, StatusCase{11013, "TTL expired in transit"},
                      StatusCase{11014, "TTL expired in reassembly"},
                      StatusCase{11015, "Parameter problem"}, StatusCase{11016, "Source quench"},
                      StatusCase{11017, "Option too big"}, StatusCase{11018, "Bad Destination"},
                      StatusCase{11019, "Address deleted"}, StatusCase{11020, "Spec MTU change"},
                      StatusCase{11021, "MTU change"}, StatusCase{11050, "General failure"},
                      StatusCase{11255, "Pending"}, StatusCase{11022, "ICMP error #11022"},
                      StatusCase{10004, "ICMP error #10004"}, StatusCase{1, "ICMP error #1"},
                      StatusCase{4294967295u, "ICMP error #4294967295"}),
    [](const auto& instance) { return "Code" + std::to_string(instance.param.code); });

// ---- construction failures, each with what it had taken released ----

int failingStartup() { return 10091; }
// ENOENT has to reach the exception's ErrorNumber, as the Dlopen case expects.
void* refusedDlopen(const char*, int) {
  errno = ENOENT;
  return nullptr;
}

// The real helper library, counted.
void* countedDlopen(const char* file, int mode) {
  void* library = sys::systemCalls().dlopen(file, mode);
  if (library) ++helper.loads;
  return library;
}
// Paired with countedDlopen: after a failed construction the two counts must be equal.
int countedDlclose(void* library) {
  ++helper.unloads;
  return sys::systemCalls().dlclose(library);
}
// Descriptors handed out by udpSocket and not yet closed. The total is kept separately, because
// descriptor numbers are reused and leave the set on close.
std::set<int> openSockets;
int socketsOpened = 0;
// Hands out an ordinary UDP socket, which needs no privilege, in place of the ICMP one.
int udpSocket(int, int, int) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    openSockets.insert(fd);
    ++socketsOpened;
  }
  return fd;
}
// Closing a descriptor that is not in the set changes nothing there, so other descriptors may pass
// through here too.
int countedClose(int fd) {
  openSockets.erase(fd);
  return sys::systemCalls().close(fd);
}
int refusedSetsockopt(int, int, int, const void*, socklen_t) {
  errno = EACCES;
  return -1;
}
// A ping socket refused as to a group outside ping_group_range; every other socket as usual.
int refusedPingSocket(int domain, int type, int protocol) {
  // On Linux the type argument can carry flags such as SOCK_CLOEXEC above its low four bits, so
  // these are masked off before the comparison.
  if ((type & 0xF) == SOCK_DGRAM && protocol == IPPROTO_ICMP) {
    errno = EACCES;
    return -1;
  }
  return sys::systemCalls().socket(domain, type, protocol);
}
// Running out of descriptors is not a refusal of permission, so this must end the construction
// without the echo program being tried.
int exhaustedSocket(int, int, int) {
  errno = EMFILE;
  return -1;
}

// The echo program's starts, each reaped again.
int programsStarted = 0;
// Process ids started and not yet collected by countedWaitpid; it must be empty once construction
// has failed.
std::set<pid_t> programsRunning;
int countedSpawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  // posix_spawn returns its error number instead of setting errno, and the pid is only meaningful
  // when it returns 0, so nothing is counted otherwise.
  const int rc = sys::systemCalls().posix_spawn(pid, path, actions, attributes, argv, envp);
  if (rc == 0) {
    ++programsStarted;
    programsRunning.insert(*pid);
  }
  return rc;
}
pid_t countedWaitpid(pid_t pid, int* status, int options) {
  const pid_t rc = sys::systemCalls().waitpid(pid, status, options);
  // A result of 0 means the child is still running under WNOHANG, and -1 is an error; only a
  // positive result is a child that was collected.
  if (rc > 0) programsRunning.erase(rc);
  return rc;
}
// No echo program where the library looks for it.
int missingProgramSpawn(pid_t* pid, const char*, const posix_spawn_file_actions_t* actions,
                        const posix_spawnattr_t* attributes, char* const[], char* const envp[]) {
  // Starting a path that does not exist makes the spawn itself fail with ENOENT, so countedSpawn
  // counts no program.
  const char* missing = "/nonexistent/kavping-echo";
  char* const argv[] = {const_cast<char*>(missing), nullptr};
  return countedSpawn(pid, missing, actions, attributes, argv, envp);
}
// The real program, without the capability it needs (root runs it with CAP_NET_RAW out of its
// bounding set; anybody else lacks it anyway).
int unprivilegedSpawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                      const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  if (geteuid() != 0) return countedSpawn(pid, path, actions, attributes, argv, envp);
  const char* setpriv = "/usr/bin/setpriv";
  // setpriv replaces itself with the program it is given, so the pid that was counted is also the
  // pid of the echo program.
  char* const wrapped[] = {const_cast<char*>(setpriv),    const_cast<char*>("--bounding-set"),
                           const_cast<char*>("-net_raw"), const_cast<char*>("--"),
                           const_cast<char*>(path),       nullptr};
  return countedSpawn(pid, setpriv, actions, attributes, wrapped, envp);
}

struct ConstructionCase {
  const char* name;
  const char* message;
  // Installs the replacements that make one step fail. A plain function pointer is enough because
  // the lambdas in the table capture nothing.
  void (*arrange)(std::vector<std::unique_ptr<void, void (*)(void*)>>& swaps);
  int loads;     // of the library, each released again
  int sockets;   // opened, each closed again
  int error;     // the failed step's reason, which the exception carries
  int programs;  // echo programs started, each reaped again
};

void PrintTo(const ConstructionCase& c, std::ostream* os) { *os << c.name; }

// Keeps replacements of different function types in one vector. Each ScopedCall<Fn> is held as
// void*, and the deleter, made here where Fn is known, casts it back so that the right destructor
// runs.
template <typename Fn>
void swap(std::vector<std::unique_ptr<void, void (*)(void*)>>& keep, Fn sys::Calls::*entry,
          Fn replacement) {
  keep.emplace_back(new sys::ScopedCall<Fn>(entry, replacement),
                    [](void* p) { delete static_cast<sys::ScopedCall<Fn>*>(p); });
}

class ConstructionTest : public ::testing::TestWithParam<ConstructionCase> {};

// Each case makes one construction step fail and checks the message, the error number and that
// everything taken up to then was given back. A constructor that throws never has its object's
// destructor run, so the release has to happen during the failed construction itself.
TEST_P(ConstructionTest, FailsWithItsMessageAndReleasesWhatItTook) {
  helper = FakeHelper{};
  openSockets.clear();
  socketsOpened = 0;
  programsStarted = 0;
  programsRunning.clear();
  {
    // The inner block ends the replacements before the counts are compared.
    std::vector<std::unique_ptr<void, void (*)(void*)>> swaps;
    swap(swaps, &sys::Calls::dlclose, countedDlclose);
    swap(swaps, &sys::Calls::close, countedClose);
    swap(swaps, &sys::Calls::posix_spawn, countedSpawn);
    swap(swaps, &sys::Calls::waitpid, countedWaitpid);
    // Runs after the counting entries, so a case can put its own posix_spawn over countedSpawn.
    // Both of those replacements call countedSpawn themselves, which keeps the counts right.
    GetParam().arrange(swaps);
    try {
      TICMP engine;
      // Without this a construction that succeeds would skip the checks in the handler and go
      // unnoticed.
      ADD_FAILURE() << "construction succeeded";
    } catch (const TICMPException& e) {
      EXPECT_STREQ(e.what(), GetParam().message);
      EXPECT_EQ(e.ErrorNumber(), GetParam().error) << std::strerror(e.ErrorNumber());
    }
  }
  EXPECT_EQ(helper.loads, GetParam().loads);
  // Compared with the loads actually seen, so a missing release shows up even when the number of
  // loads is wrong too.
  EXPECT_EQ(helper.unloads, helper.loads);
  EXPECT_EQ(socketsOpened, GetParam().sockets);
  EXPECT_TRUE(openSockets.empty()) << "a socket was left open";
  EXPECT_EQ(programsStarted, GetParam().programs);
  EXPECT_TRUE(programsRunning.empty()) << "an echo program was left unreaped";
}

// The real helper library, each case refusing one step with a fake.
using Swaps = std::vector<std::unique_ptr<void, void (*)(void*)>>;
void loadHelper(Swaps& s) { swap(s, &sys::Calls::dlopen, countedDlopen); }
// The library is really loaded and counted, but its symbols come from fakeDlsym, so the lookup can
// fail at a chosen name while the load still has to be undone.
void withoutSymbol(Swaps& s, const char* symbol) {
  loadHelper(s);
  helper.missingSymbol = symbol;
  swap(s, &sys::Calls::dlsym, fakeDlsym);
}

// The cases follow the construction from its first step to its last, so each later one has more to
// release. The four values at the end are loads, sockets, error number and programs.
INSTANTIATE_TEST_SUITE_P(
    Steps, ConstructionTest,
    ::testing::Values(
        ConstructionCase{"SocketStartup", "Error initialising Winsock",
                         [](Swaps& s) { swap(s, &sys::Calls::socketStartup, failingStartup); }, 0,
                         0, 10091, 0},
        ConstructionCase{"Dlopen", "Unable to register icmp.dll",
                         [](Swaps& s) { swap(s, &sys::Calls::dlopen, refusedDlopen); }, 0, 0,
                         ENOENT, 0},
        ConstructionCase{"DlsymCreate", "Error loading dll functions",
                         [](Swaps& s) { withoutSymbol(s, kCreateFileName); }, 1, 0, EINVAL, 0},
        ConstructionCase{"DlsymClose", "Error loading dll functions",
                         [](Swaps& s) { withoutSymbol(s, kCloseHandleName); }, 1, 0, EINVAL, 0},
        ConstructionCase{"DlsymSend", "Error loading dll functions",
                         [](Swaps& s) { withoutSymbol(s, kSendEchoName); }, 1, 0, EINVAL, 0},
        // Only a refused ping socket starts the echo program.
        ConstructionCase{"SocketExhausted", "Unable to get ping handle",
                         [](Swaps& s) {
                           loadHelper(s);
                           swap(s, &sys::Calls::socket, exhaustedSocket);
                         },
                         1, 0, EMFILE, 0},
        ConstructionCase{"SocketOption", "Unable to get ping handle",
                         [](Swaps& s) {
                           loadHelper(s);
                           // The socket is granted and the option then refused, so there is one
                           // socket to close. EACCES at this point does not start the echo
                           // program, although the same number from the socket call does.
                           swap(s, &sys::Calls::socket, udpSocket);
                           swap(s, &sys::Calls::setsockopt, refusedSetsockopt);
                         },
                         1, 1, EACCES, 0},
        ConstructionCase{"PingSocketRefusedAndNoEchoProgram", "Unable to get ping handle",
                         [](Swaps& s) {
                           loadHelper(s);
                           swap(s, &sys::Calls::socket, refusedPingSocket);
                           // The refused socket's EACCES gives way to the reason the program could
                           // not be started, so ENOENT is what the exception carries.
                           swap(s, &sys::Calls::posix_spawn, missingProgramSpawn);
                         },
                         1, 0, ENOENT, 0},
        ConstructionCase{"PingSocketRefusedAndEchoProgramWithoutRawSockets",
                         "Unable to get ping handle",
                         [](Swaps& s) {
                           loadHelper(s);
                           swap(s, &sys::Calls::socket, refusedPingSocket);
                           // The program does start here and fails afterwards, so it counts as one
                           // started and must also be reaped; the exception carries EPERM.
                           swap(s, &sys::Calls::posix_spawn, unprivilegedSpawn);
                         },
                         1, 0, EPERM, 1}),
    [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
