// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// TPing on this machine: lookups that complete at once, later, never, or after being replaced
// or cancelled; lookups that cannot start; handlers that throw; destruction and process exit
// with a lookup pending; and the relays of the engine's events.
#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <tuple>

#include "application_exceptions.h"
#include "fake_resolver.h"
#include "lookup_events.h"
#include "system_calls.h"

namespace {

// The resolver as the tests see it. Names under blocked.test wait until the gate opens and
// names under quick.test answer at once, both with kAnswer, so that a completion that must
// never arrive would show up as a success. Names under unknown.test do not exist. Everything
// else (localhost) goes to the system's resolver.
constexpr char kAnswer[] = "127.0.0.9";

// The gate, and the lookup threads' comings and goings.
struct Resolver {
  std::mutex mutex;
  std::condition_variable changed;
  bool gateOpen = false;
  int blocked = 0;         // lookups waiting at the gate
  int threadsStarted = 0;  // lookup threads started
  int threadsEnded = 0;    // lookup threads that have run to their end
};

Resolver& resolver() {
  // Never destroyed: a lookup thread may still wait at the gate when the process ends.
  static auto* instance = new Resolver;
  return *instance;
}

// One per thread that resolves. A lookup thread ends after it has posted its completion, so
// once this is gone, that completion is queued (or was dropped).
struct ThreadEnd {
  ~ThreadEnd() {
    auto& r = resolver();
    std::lock_guard lock(r.mutex);
    ++r.threadsEnded;
    r.changed.notify_all();
  }
};

void waitAtGate() {
  auto& r = resolver();
  std::unique_lock lock(r.mutex);
  ++r.blocked;
  r.changed.notify_all();
  r.changed.wait(lock, [&] { return r.gateOpen; });
  --r.blocked;
}

void addTestHosts(kav::test::FakeResolver& fake) {
  fake.setObserver([](const std::string&) { thread_local ThreadEnd end; });
  using kav::test::FakeHost;
  fake.add(".blocked.test", FakeHost::answering({kAnswer}).waitingFirst(waitAtGate));
  fake.add(".quick.test", FakeHost::answering({kAnswer}));
  fake.add(".unknown.test", FakeHost::failing(EAI_NONAME));
}

// Waits (with a bound, so a fault fails instead of hanging) until the resolver state fits.
template <typename Condition>
bool waitFor(Condition condition) {
  auto& r = resolver();
  std::unique_lock lock(r.mutex);
  return r.changed.wait_for(lock, std::chrono::seconds(30), [&] { return condition(r); });
}

int threadsEnded() {
  std::lock_guard lock(resolver().mutex);
  return resolver().threadsEnded;
}

void openGate() {
  auto& r = resolver();
  std::lock_guard lock(r.mutex);
  r.gateOpen = true;
  r.changed.notify_all();
}

// Counts the lookup threads, so that a test can wait for the last one of its own: a thread
// that reaches the resolver late would otherwise wait at the next test's gate.
int countedThread(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                  void* argument) {
  const int rc = kav::sys::systemCalls().pthread_create(thread, attributes, start, argument);
  if (rc == 0) {
    std::lock_guard lock(resolver().mutex);
    ++resolver().threadsStarted;
  }
  return rc;
}

int refuseThread(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

// Runs every queued completion there is.
void deliverQueued() { QCoreApplication::sendPostedEvents(); }

// The component with its completion entry point open to the test.
class CompletablePing : public TPing {
 public:
  using TPing::DnsLookupCompleted;
};

constexpr char kExitMode[] = "--look-up-and-exit";

// A program that quits while its lookup never ends. It prints the events it saw.
int lookUpAndExit(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  kav::test::FakeResolver fake;
  fake.add("never.answered.test", kav::test::FakeHost::failing(EAI_NONAME).waitingFirst([] {
    for (;;) pause();
  }));
  TPing ping;
  ping.SetOnDnsLookupDone([](TPing*, std::uint16_t error) {
    std::printf("%u\n", unsigned{error});
    std::fflush(stdout);
  });
  ping.DnsLookup("never.answered.test");
  QTimer::singleShot(0, &app, &QCoreApplication::quit);
  return app.exec();
}

}  // namespace

class PingComponentTest : public QObject {
  Q_OBJECT

  std::unique_ptr<kav::test::FakeResolver> fake_;

 private slots:
  void initTestCase() {
    REQUIRE_ECHO_ENGINE();
    fake_ = std::make_unique<kav::test::FakeResolver>();
    addTestHosts(*fake_);
    kav::sys::swappableCalls().pthread_create = countedThread;
  }
  void cleanupTestCase() {
    kav::sys::swappableCalls().pthread_create = kav::sys::systemCalls().pthread_create;
    fake_.reset();
  }
  void init() {
    std::lock_guard lock(resolver().mutex);
    resolver().gateOpen = false;
  }
  void cleanup() {
    // No test leaves a lookup for the next one, not even one that has yet to reach the gate.
    openGate();
    QVERIFY(waitFor(
        [](const Resolver& r) { return r.blocked == 0 && r.threadsEnded == r.threadsStarted; }));
    kav::setExceptionDisplay(nullptr);
  }

  void dottedAddressCompletesInsideDnsLookup_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("result");
    QTest::newRow("dotted") << "127.0.0.1"
                            << "127.0.0.1";
    QTest::newRow("short form") << "127.1"
                                << "127.0.0.1";
    QTest::newRow("octal and hexadecimal parts") << "0177.0.0.0x1"
                                                 << "127.0.0.1";
    QTest::newRow("one number") << "3323068679"
                                << "198.18.1.7";
    QTest::newRow("highest address but the sentinel") << "255.255.255.254"
                                                      << "255.255.255.254";
  }
  void dottedAddressCompletesInsideDnsLookup() {
    QFETCH(QString, host);
    QFETCH(QString, result);
    RecordedPing recorded;
    auto& [events, ping] = recorded;

    ping.DnsLookup(host.toStdString());

    // No event loop has run: the event fired inside DnsLookup, with the result already set.
    QCOMPARE(events.size(), std::size_t{1});
    QCOMPARE(events[0].sender, &ping);
    QCOMPARE(events[0].error, 0);
    QCOMPARE(QString::fromStdString(events[0].result), result);
    QCOMPARE(QString::fromStdString(ping.LookupResult()), result);
  }

  void hostsFileNameCompletesLater() {
    RecordedPing recorded;
    auto& [events, ping] = recorded;
    ping.DnsLookup("127.0.0.2");  // a result that the next lookup must clear

    ping.DnsLookup("localhost");
    QCOMPARE(events.size(), std::size_t{1});
    QCOMPARE(ping.LookupResult(), "");

    QTRY_COMPARE(events.size(), std::size_t{2});
    QCOMPARE(events[1].sender, &ping);
    QCOMPARE(events[1].error, 0);
    QCOMPARE(events[1].result, "127.0.0.1");
    QCOMPARE(ping.LookupResult(), "127.0.0.1");
  }

  void staleCompletionIsIgnored_data() {
    QTest::addColumn<bool>("pending");
    QTest::addColumn<quint64>("request");
    QTest::newRow("idle, request 0") << false << quint64{0};
    QTest::newRow("idle, some request") << false << quint64{1};
    QTest::newRow("pending, another request") << true << ~quint64{0};
  }
  void staleCompletionIsIgnored() {
    QFETCH(bool, pending);
    QFETCH(quint64, request);
    std::vector<LookupEvent> events;
    CompletablePing ping;
    recordLookups(ping, events);
    ping.DnsLookup("127.0.0.1");
    if (pending) {
      ping.DnsLookup("stale.blocked.test");
      QVERIFY(waitFor([](const Resolver& r) { return r.blocked == 1; }));
    }
    const std::string resultBefore = ping.LookupResult();
    events.clear();

    // A completion that claims success, as the event loop would deliver it.
    ping.DnsLookupCompleted(request, 0, {0x070112C6u});

    QVERIFY(events.empty());
    QCOMPARE(ping.LookupResult(), resultBefore);
    if (pending) {
      // The pending lookup is untouched: it can still be cancelled.
      ping.CancelDnsLookup();
      QCOMPARE(events.size(), std::size_t{1});
      QCOMPARE(events[0].error, 10004);
    }
  }

  void cancelWithNothingPendingFiresNothing_data() {
    QTest::addColumn<QString>("before");
    QTest::newRow("no lookup yet") << "";
    QTest::newRow("after a dotted address") << "127.0.0.1";
    QTest::newRow("after a completed lookup") << "done.quick.test";
    QTest::newRow("after a cancelled lookup") << "cancelled.blocked.test";
  }
  void cancelWithNothingPendingFiresNothing() {
    QFETCH(QString, before);
    RecordedPing recorded;
    auto& [events, ping] = recorded;
    if (!before.isEmpty()) ping.DnsLookup(before.toStdString());
    if (before.endsWith(".quick.test")) QTRY_COMPARE(events.size(), std::size_t{1});
    if (before.endsWith(".blocked.test")) ping.CancelDnsLookup();
    events.clear();

    ping.CancelDnsLookup();
    QVERIFY(events.empty());
  }

  void cancelEndsPendingLookup_data() {
    QTest::addColumn<QString>("host");
    QTest::newRow("lookup still running") << "running.blocked.test";
    QTest::newRow("lookup done, completion queued") << "queued.quick.test";
  }
  void cancelEndsPendingLookup() {
    QFETCH(QString, host);
    RecordedPing recorded;
    auto& [events, ping] = recorded;
    const int ended = threadsEnded();
    ping.DnsLookup(host.toStdString());
    if (host.endsWith(".blocked.test"))
      QVERIFY(waitFor([](const Resolver& r) { return r.blocked == 1; }));
    else
      QVERIFY(waitFor([ended](const Resolver& r) { return r.threadsEnded > ended; }));

    ping.CancelDnsLookup();
    QCOMPARE(events.size(), std::size_t{1});
    QCOMPARE(events[0].sender, &ping);
    QCOMPARE(events[0].error, 10004);
    QCOMPARE(events[0].result, "");

    // The lookup's own completion, arriving now, never reaches the component.
    openGate();
    QVERIFY(waitFor([ended](const Resolver& r) { return r.threadsEnded > ended; }));
    deliverQueued();
    QCOMPARE(events.size(), std::size_t{1});
    QCOMPARE(ping.LookupResult(), "");
  }

  void replacingPendingLookupEndsItSilently_data() {
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("result");
    QTest::newRow("by a name") << "second.quick.test" << kAnswer;
    QTest::newRow("by a dotted address") << "198.18.1.7"
                                         << "198.18.1.7";
    QTest::newRow("by a name that does not exist") << "second.unknown.test"
                                                   << "";
  }
  void replacingPendingLookupEndsItSilently() {
    QFETCH(QString, replacement);
    QFETCH(QString, result);
    RecordedPing recorded;
    auto& [events, ping] = recorded;
    const int ended = threadsEnded();
    ping.DnsLookup("first.blocked.test");
    QVERIFY(waitFor([](const Resolver& r) { return r.blocked == 1; }));

    ping.DnsLookup(replacement.toStdString());
    QTRY_COMPARE(events.size(), std::size_t{1});
    const std::uint16_t error = result.isEmpty() ? 11001 : 0;
    QCOMPARE(events[0].error, error);
    QCOMPARE(QString::fromStdString(events[0].result), result);

    // The first lookup finishes after all, and is not heard of.
    openGate();
    const int threads = replacement.front().isDigit() ? 1 : 2;
    QVERIFY(waitFor([=](const Resolver& r) { return r.threadsEnded >= ended + threads; }));
    deliverQueued();
    QCOMPARE(events.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(ping.LookupResult()), result);
  }

  void lookupThatCannotStartThrows_data() {
    QTest::addColumn<QString>("host");
    QTest::newRow("name") << "refused.quick.test";
    QTest::newRow("name with format directives") << "%s%n%d.quick.test";
  }
  void lookupThatCannotStartThrows() {
    QFETCH(QString, host);
    RecordedPing recorded;
    auto& [events, ping] = recorded;
    ping.DnsLookup("127.0.0.1");
    events.clear();

    QString message;
    {
      kav::sys::ScopedCall refuse(&kav::sys::Calls::pthread_create, &refuseThread);
      try {
        ping.DnsLookup(host.toStdString());
      } catch (const std::runtime_error& error) {
        message = QString::fromUtf8(error.what());
      }
    }
    QCOMPARE(message, host + ": can't start DNS lookup, error #" + QString::number(EAGAIN));
    QVERIFY(events.empty());
    QCOMPARE(ping.LookupResult(), "");
    // Nothing is pending.
    ping.CancelDnsLookup();
    QVERIFY(events.empty());
  }

  void completionHandlerExceptionIsShown() {
    QStringList shown;
    kav::setExceptionDisplay([&shown](const std::exception& error) { shown << error.what(); });
    RecordedPing recorded;
    auto& [events, ping] = recorded;
    ping.SetOnDnsLookupDone(
        [](TPing*, std::uint16_t) { throw std::runtime_error("handler failed"); });

    ping.DnsLookup("throwing.quick.test");
    QTRY_COMPARE(shown, QStringList{"handler failed"});
    QCOMPARE(ping.LookupResult(), kAnswer);

    // The component goes on working.
    recordLookups(ping, events);
    ping.DnsLookup("next.quick.test");
    QTRY_COMPARE(events.size(), std::size_t{1});
    QCOMPARE(events[0].error, 0);
  }

  void destroyingWithPendingLookup_data() {
    QTest::addColumn<bool>("byOwner");
    QTest::addColumn<bool>("handlerThrows");
    QTest::newRow("deleted") << false << false;
    QTest::newRow("freed by its owner") << true << false;
    QTest::newRow("handler throws") << false << true;
  }
  void destroyingWithPendingLookup() {
    QFETCH(bool, byOwner);
    QFETCH(bool, handlerThrows);
    QStringList shown;
    kav::setExceptionDisplay([&shown](const std::exception& error) { shown << error.what(); });
    auto* owner = new QObject;
    auto* ping = new TPing(byOwner ? owner : nullptr);
    std::vector<LookupEvent> events;
    recordLookups(*ping, events);
    if (handlerThrows) {
      ping->SetOnDnsLookupDone([&events](TPing* sender, std::uint16_t error) {
        events.push_back({sender, error, sender->LookupResult()});
        throw std::runtime_error("handler failed");
      });
    }
    const int ended = threadsEnded();
    ping->DnsLookup("destroyed.blocked.test");
    QVERIFY(waitFor([](const Resolver& r) { return r.blocked == 1; }));

    TPing* const address = ping;
    if (byOwner)
      delete owner;
    else
      delete ping;

    QCOMPARE(events.size(), std::size_t{1});
    QCOMPARE(events[0].sender, address);
    QCOMPARE(events[0].error, 10004);
    QCOMPARE(shown, handlerThrows ? QStringList{"handler failed"} : QStringList{});
    // Destruction did not wait for the lookup, which is still under way.
    QVERIFY(waitFor([](const Resolver& r) { return r.blocked == 1; }));

    // When it ends, nothing is left for its completion to reach.
    openGate();
    QVERIFY(waitFor([ended](const Resolver& r) { return r.threadsEnded > ended; }));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(events.size(), std::size_t{1});
    if (!byOwner) delete owner;
  }

  void processEndsWhileLookupHangs() {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {kExitMode});
    // A process that waited for its lookup would never end, and this test with it.
    QVERIFY(child.waitForFinished(-1));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.readAllStandardOutput(), "10004\n");
  }

  void echoEventsAreRelayed() {
    TPing ping;
    struct Fired {
      TPing* sender;
      TICMP* icmp;
      std::int32_t error;  // -1 for the request
    };
    std::vector<Fired> fired;
    ping.SetOnEchoRequest([&](TPing* sender, TICMP* icmp) { fired.push_back({sender, icmp, -1}); });
    ping.SetOnEchoReply([&](TPing* sender, TICMP* icmp, std::int32_t error) {
      fired.push_back({sender, icmp, error});
    });
    ping.SetAddress("localhost");
    ping.SetSize(100);

    QCOMPARE(ping.Ping(), 1);
    QCOMPARE(fired.size(), std::size_t{2});
    QCOMPARE(fired[0].sender, &ping);
    QVERIFY(fired[0].icmp != nullptr);
    QCOMPARE(fired[0].error, -1);
    QCOMPARE(fired[1].sender, &ping);
    QCOMPARE(fired[1].icmp, fired[0].icmp);
    QCOMPARE(fired[1].error, 1);
    QCOMPARE(ping.Address(), "localhost");
    QCOMPARE(ping.LastReply().DataSize, 100);
    QCOMPARE(ping.StatusText(), "No error");
    QCOMPARE(ping.ResolvedName(), "localhost");
    QCOMPARE(ping.ResolvedAddress(), "127.0.0.1");
  }

  void displayIsRelayed() {
    TPing ping;
    std::vector<std::tuple<TPing*, TICMP*, std::string>> shown;
    ping.SetOnDisplay([&](TPing* sender, TICMP* icmp, const std::string& msg) {
      shown.emplace_back(sender, icmp, msg);
    });
    bool requested = false;
    ping.SetOnEchoRequest([&](TPing*, TICMP*) { requested = true; });
    ping.SetAddress("nowhere.unknown.test");

    QCOMPARE(ping.Ping(), 0);
    QCOMPARE(shown.size(), std::size_t{2});
    QCOMPARE(std::get<0>(shown[0]), &ping);
    QVERIFY(std::get<1>(shown[0]) != nullptr);
    QCOMPARE(std::get<2>(shown[0]), "Unable to resolve nowhere.unknown.test");
    QCOMPARE(std::get<0>(shown[1]), &ping);
    QCOMPARE(std::get<1>(shown[1]), std::get<1>(shown[0]));
    QCOMPARE(std::get<2>(shown[1]), "Invalid host address");
    QVERIFY(!requested);
  }
};

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == kExitMode) return lookUpAndExit(argc, argv);
  QCoreApplication app(argc, argv);
  PingComponentTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "ping_component_test.moc"
