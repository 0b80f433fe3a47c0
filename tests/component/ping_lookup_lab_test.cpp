// TPing's lookups through the real resolver, inside the lab's client namespace: its DNS server
// knows known.lab.test and v6only.lab.test (IPv6 only), answers NXDOMAIN for other names in
// lab.test and never answers for names in hang.lab.test; its hosts file lists listed.lab.test.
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
    QTest::newRow("name with IPv6 addresses only") << "v6only.lab.test" << 11004 << "";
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
