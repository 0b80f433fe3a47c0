// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// Runs of the main window in a network of the test's own (tests/lab/lab): a name its DNS server
// answers, a name it does not know, and echoes that get no reply or an error from the router.
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>

#include <optional>

#include "round_trip_bar_chart.h"
#include "round_trip_summary_chart.h"
#include "window_driver.h"

using namespace window_test;

namespace {

// Runs ip(8) in the lab's client, where the test runs; its output, or nothing when it failed.
std::optional<QString> ip(const QStringList& arguments) {
  QProcess ip;
  ip.start("ip", arguments);
  if (!ip.waitForFinished(10000) || ip.exitStatus() != QProcess::NormalExit || ip.exitCode() != 0)
    return std::nullopt;
  return QString::fromUtf8(ip.readAllStandardOutput());
}

}  // namespace

class WindowLabTest : public QObject, WindowFixture {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY2(!lab("LAB_BLACKHOLE").isEmpty(), "run this inside tests/lab/lab");
  }

  void init() {
    QVERIFY(openForm());
    form_->Timer1->setInterval(60000);
    setLoops(5);
  }

  void cleanup() { closeForm(); }

  // The local addresses shown are the interfaces' own, as `ip -4 addr` lists those that are up
  // beside loopback: the client's link with a second address, and a link that is up and one that
  // is down, each with an address.
  void localAddressesAreTheInterfaces() {
    const QString client = lab("LAB_CLIENT");
    const auto links = ip({"-o", "-4", "addr", "show"});
    QVERIFY(links);
    const QRegularExpression clientLine(
        R"(^\d+: (\S+)\s+inet )" + QRegularExpression::escape(client) + "/",
        QRegularExpression::MultilineOption);
    const QString link = clientLine.match(*links).captured(1);
    QVERIFY2(!link.isEmpty(), qPrintable(*links));
    const auto removeAll = qScopeGuard([&] {
      ip({"link", "del", "kvdown"});
      ip({"addr", "del", "198.18.0.3/24", "dev", link});
    });
    QVERIFY(ip({"addr", "add", "198.18.0.3/24", "dev", link}));
    QVERIFY(ip({"link", "add", "kvdown", "type", "veth", "peer", "name", "kvup"}));
    QVERIFY(ip({"addr", "add", "198.18.7.1/24", "dev", "kvdown"}));
    QVERIFY(ip({"addr", "add", "198.18.6.1/24", "dev", "kvup"}));
    QVERIFY(ip({"link", "set", "kvup", "up"}));

    const auto up = ip({"-o", "-4", "addr", "show", "up"});
    QVERIFY(up);
    QStringList listed;
    const QRegularExpression address(R"( inet ([\d.]+)/\d+ .*scope (\w+))");
    for (const QString& line : up->split('\n', Qt::SkipEmptyParts)) {
      const auto match = address.match(line);
      if (match.hasMatch() && match.captured(2) != "host") listed.append(match.captured(1));
    }
    QVERIFY2(listed.size() == 3, qPrintable(*up));

    closeForm();
    interfaces_.useSystem();
    QVERIFY(openForm());
    QCOMPARE(form_->Label5->text(), listed[0]);
    QCOMPARE(form_->Label7->text(), listed[1]);
    QCOMPARE(QString::fromStdString(LocalAddress(2)), listed[2]);
    QCOMPARE(QString::fromStdString(LocalAddress(3)), QString());
    form_->HostEdit->setEditText(lab("LAB_HOST"));
    QVERIFY(pressPing());
    QCOMPARE(form_->Label3->text(), lab("LAB_HOST"));
    QCOMPARE(form_->Label7->text(), listed[1]);
  }

  // The name is not found: the loop stops, the run is kept, and the next press goes on.
  void unknownHost() {
    const QString host = "nosuch.lab.test";
    form_->HostEdit->setEditText(host);
    QVERIFY(pressPing());
    const QStringList failed = {"Loop: 1", QString("Resolving host '%1'").arg(host),
                                QString("Unknown Host '%1'").arg(host)};
    QCOMPARE(logLines(*form_), failed);
    QVERIFY(!form_->Timer1->isActive());
    QVERIFY(!form_->CancelButton->isEnabled());
    QCOMPARE(PingRunState::PingCount(), 1);
    QCOMPARE(form_->Chart1->Count(), 0);
    QVERIFY(pressPing());
    QCOMPARE(logLines(*form_),
             failed + QStringList({"Loop: 2", QString("Resolving host '%1'").arg(host),
                                   QString("Unknown Host '%1'").arg(host)}));
    QCOMPARE(PingRunState::PingCount(), 2);
  }

  // A name the test's DNS server answers, and a reply from behind the router.
  void namedHost() {
    const QString host = "found.lab.test";
    const QString address = lab("LAB_HOST");
    form_->HostEdit->setEditText(host);
    QVERIFY(pressPing());
    const int roundTrip = int(form_->Chart1->Value(0));
    QCOMPARE(logLines(*form_),
             QStringList(
                 {"Loop: 1", QString("Resolving host '%1'").arg(host),
                  QString("Host '%1' is %2").arg(host, address),
                  QString("Sending 32 bytes to %1 (%1)").arg(address),
                  QString("Received 32 bytes from %1 in %2 msecs").arg(address).arg(roundTrip)}));
    QCOMPARE(form_->Label3->text(), address);
    QCOMPARE(form_->Label8->text(), address);
    QVERIFY(form_->Timer1->isActive());
    // "Ping IP: 198.18.1.2" shows whole, also at the window's smallest.
    form_->resize(1, 1);
    QVERIFY(waitFor([&] { return form_->size() == form_->minimumSize(); }));
    QVERIFY(form_->Label3->geometry().right() < form_->Panel1->width());
    QVERIFY(form_->Label3->width() >=
            form_->Label3->fontMetrics().horizontalAdvance(form_->Label3->text()));
  }

  // No reply is logged with the status, keeps its slot with a "lost" mark, leaves the summary
  // without values, and the run goes on.
  void noReply_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("status");
    QTest::newRow("dropped on the way") << "LAB_BLACKHOLE"
                                        << "Request timed out";
    QTest::newRow("router says unreachable") << "LAB_UNREACHABLE"
                                             << "Destination host unreachable";
  }

  void noReply() {
    QFETCH(QString, target);
    QFETCH(QString, status);
    const QString address = lab(target.toLatin1());
    form_->Ping1->SetTimeout(300);
    form_->HostEdit->setEditText(address);
    QVERIFY(pressPing());
    QCOMPARE(logLines(*form_),
             QStringList({"Loop: 1", QString("Resolving host '%1'").arg(address),
                          QString("Host '%1' is %1").arg(address),
                          QString("Sending 32 bytes to %1 (%1)").arg(address),
                          QString("Cannot ping host (%1) : %2").arg(address, status)}));
    QCOMPARE(form_->Chart1->Count(), 1);
    QVERIFY(!form_->Chart1->HasValue(0));
    QCOMPARE(form_->Chart1->MarkText(0), QString("lost"));
    QCOMPARE(form_->Chart1->Label(0), QString("1"));
    QCOMPARE(PingRunState::ReplyCount(), 0);
    QCOMPARE(form_->Chart2->Count(), 4);
    for (int point = 0; point < 4; ++point) QVERIFY(!form_->Chart2->HasValue(point));
    QCOMPARE(form_->Chart2->MarkText(3), QString("Current lost"));
    QCOMPARE(form_->Label3->text(), QString());
    QCOMPARE(form_->Label8->text(), QString("Name"));
    QVERIFY(form_->Timer1->isActive());
    QVERIFY(form_->CancelButton->isEnabled());
  }

  // IPv6 hosts log, label and title their addresses in RFC 5952 text, and run as IPv4 ones do.
  void ipv6Host_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("status");  // empty: a reply
    const QString host6 = lab("LAB_HOST6");
    QTest::newRow("name with only an IPv6 address") << "found6.lab.test" << host6 << "";
    QTest::newRow("literal in its long form")
        << "2001:0002:0000:0001:0000:0000:0000:0002" << host6 << "";
    QTest::newRow("unreachable prefix")
        << lab("LAB_UNREACHABLE6") << lab("LAB_UNREACHABLE6") << "Destination network unreachable";
  }

  void ipv6Host() {
    QFETCH(QString, host);
    QFETCH(QString, address);
    QFETCH(QString, status);
    form_->Ping1->SetTimeout(3000);
    form_->HostEdit->setEditText(host);
    QVERIFY(pressPing());
    QStringList expected = {"Loop: 1", QString("Resolving host '%1'").arg(host),
                            QString("Host '%1' is %2").arg(host, address),
                            QString("Sending 32 bytes to %1 (%1)").arg(address)};
    if (status.isEmpty()) {
      const int roundTrip = int(form_->Chart1->Value(0));
      expected << QString("Received 32 bytes from %1 in %2 msecs").arg(address).arg(roundTrip);
      QCOMPARE(form_->Label3->text(), address);
    } else {
      expected << QString("Cannot ping host (%1) : %2").arg(address, status);
    }
    QCOMPARE(logLines(*form_), expected);
    const QString title = host.contains(':') ? address : host;
    QCOMPARE(form_->Chart1->Title(), title);
    QCOMPARE(form_->Chart2->Title(), title);
    QCOMPARE(form_->Chart1->Count(), 1);
    QVERIFY(form_->Timer1->isActive());
  }

  // Text that is no IPv6 address is an unknown host, never a lookup or a crash.
  void malformedIpv6Text_data() {
    QTest::addColumn<QString>("host");
    QTest::newRow("triple colon") << ":::1";
    QTest::newRow("two double colons") << "1::2::3";
    QTest::newRow("1,000 characters") << QString(999, '1').prepend(':');
  }

  void malformedIpv6Text() {
    QFETCH(QString, host);
    form_->HostEdit->setEditText(host);
    QVERIFY(pressPing());
    QCOMPARE(logLines(*form_), QStringList({"Loop: 1", QString("Resolving host '%1'").arg(host),
                                            QString("Unknown Host '%1'").arg(host)}));
    QCOMPARE(form_->Chart1->Count(), 0);
  }
};

QTEST_MAIN(WindowLabTest)
#include "window_lab_test.moc"
