// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// TPing's lookups through the real resolver, inside the lab's client namespace: its DNS server
// knows known.lab.test, v6only.lab.test (IPv6 only) and both.lab.test (IPv4 and IPv6), answers
// NXDOMAIN for other names in lab.test and never answers for names in hang.lab.test; its hosts file
// lists listed.lab.test and listed6.lab.test (IPv6).
#include <QtTest>

#include "lookup_events.h"

class PingLookupLabTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY2(qEnvironmentVariableIsSet("LAB_CLIENT"), "run through tests/lab/lab");
    REQUIRE_ECHO_ENGINE();
  }

  void nameCompletesLater_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("result");
    QTest::newRow("known name") << "known.lab.test" << 0 << "198.18.1.2";
    QTest::newRow("name from the hosts file") << "listed.lab.test" << 0 << "198.18.1.7";
    QTest::newRow("localhost") << "localhost" << 0 << "127.0.0.1";
    QTest::newRow("unknown name") << "unknown.lab.test" << 11001 << "";
    QTest::newRow("name with IPv6 addresses only") << "v6only.lab.test" << 0 << "2001:2:0:1::2";
    QTest::newRow("name with both: IPv4 chosen") << "both.lab.test" << 0 << "198.18.1.2";
    QTest::newRow("IPv6 name from the hosts file") << "listed6.lab.test" << 0 << "2001:2:0:1::7";
  }

  // Literals and text only an address could hold complete before DnsLookup returns, without a
  // resolver; IPv6 ones as RFC 5952 text.
  void literalCompletesAtOnce_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("result");
    QTest::newRow("loopback") << "::1" << 0 << "::1";
    QTest::newRow("bracketed") << "[::1]" << 0 << "::1";
    QTest::newRow("long form") << "2001:0002:0000:0001:0000:0000:0000:0002" << 0 << "2001:2:0:1::2";
    QTest::newRow("upper case, one zero field")
        << "2001:2:0:1:AB:0:1:2" << 0 << "2001:2:0:1:ab:0:1:2";
    QTest::newRow("link-local with zone") << "fe80::1%lo" << 0 << "fe80::1%lo";
    QTest::newRow("triple colon") << ":::1" << 11001 << "";
    QTest::newRow("two double colons") << "1::2::3" << 11001 << "";
    QTest::newRow("bracketed with a port") << "[::1]:80" << 11001 << "";
    QTest::newRow("zone on a global address") << "2001:2::1%lo" << 11001 << "";
    QTest::newRow("unknown zone") << "fe80::1%nosuchif0" << 11001 << "";
    QTest::newRow("1,000 characters") << QString(1000, '1').replace(4, 1, ':') << 11001 << "";
  }
  void literalCompletesAtOnce() {
    QFETCH(QString, host);
    QFETCH(int, error);
    QFETCH(QString, result);
    RecordedPing recorded;
    recorded.ping.DnsLookup(host.toStdString());
    QCOMPARE(recorded.events.size(), std::size_t{1});
    QCOMPARE(int{recorded.events[0].error}, error);
    QCOMPARE(QString::fromStdString(recorded.ping.LookupResult()), result);
  }
  void nameCompletesLater() {
    QFETCH(QString, host);
    QFETCH(int, error);
    QFETCH(QString, result);
    RecordedPing recorded;
    recorded.ping.DnsLookup("127.0.0.2");  // a result that the lookup must clear
    recorded.events.clear();

    recorded.ping.DnsLookup(host.toStdString());
    QVERIFY(recorded.events.empty());
    QCOMPARE(recorded.ping.LookupResult(), "");

    QTRY_COMPARE_WITH_TIMEOUT(recorded.events.size(), std::size_t{1}, 20000);
    QCOMPARE(recorded.events[0].sender, &recorded.ping);
    QCOMPARE(int{recorded.events[0].error}, error);
    QCOMPARE(QString::fromStdString(recorded.events[0].result), result);
    QCOMPARE(QString::fromStdString(recorded.ping.LookupResult()), result);
  }

  void unansweredNameStaysPendingUntilCancelled() {
    RecordedPing recorded;
    recorded.ping.DnsLookup("pending.hang.lab.test");
    // Well inside the resolver's own time-out: nothing has come.
    QTest::qWait(1000);
    QVERIFY(recorded.events.empty());

    recorded.ping.CancelDnsLookup();
    QCOMPARE(recorded.events.size(), std::size_t{1});
    QCOMPARE(recorded.events[0].error, 10004);
    QCOMPARE(recorded.ping.LookupResult(), "");
  }

  void destroyingWithUnansweredLookup() {
    std::vector<LookupEvent> events;
    {
      TPing ping;
      recordLookups(ping, events);
      ping.DnsLookup("destroyed.hang.lab.test");
      QCoreApplication::processEvents();
      QVERIFY(events.empty());
    }
    QCOMPARE(events.size(), std::size_t{1});
    QCOMPARE(events[0].error, 10004);
  }
};

QTEST_GUILESS_MAIN(PingLookupLabTest)
#include "ping_lookup_lab_test.moc"
