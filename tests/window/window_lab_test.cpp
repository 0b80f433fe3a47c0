// Runs of the main window in a network of the test's own (tests/lab/lab): a name its DNS server
// answers, a name it does not know, and echoes that get no reply or an error from the router.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "round_trip_bar_chart.h"
#include "round_trip_summary_chart.h"
#include "window_driver.h"

using namespace window_test;

namespace {

QString Lab(const char* name) { return qEnvironmentVariable(name); }

}  // namespace

class WindowLabTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TestResolver> resolver;
  std::unique_ptr<TPingForm> form;

 private slots:
  void initTestCase() {
    QVERIFY2(!Lab("LAB_BLACKHOLE").isEmpty(), "run this inside tests/lab/lab");
    resolver = std::make_unique<TestResolver>();
  }

  void init() {
    form = OpenForm();
    form->Timer1->setInterval(60000);
    SetLoops(*form, 5);
  }

  void cleanup() { CloseForm(form); }

  // The name is not found: the loop stops, the run is kept, and the next press goes on.
  void unknownHost() {
    const QString host = "nosuch.lab.test";
    form->HostEdit->setEditText(host);
    PressPing(*form);
    const QStringList failed = {"Loop: 1", QString("Resolving host '%1'").arg(host),
                                QString("Unknown Host '%1'").arg(host)};
    QCOMPARE(LogLines(*form), failed);
    QVERIFY(!form->Timer1->isActive());
    QVERIFY(!form->CancelButton->isEnabled());
    QCOMPARE(PingRunState::PingCount(), 1);
    QCOMPARE(form->Chart1->Count(), 0);
    PressPing(*form);
    QCOMPARE(LogLines(*form),
             failed + QStringList({"Loop: 2", QString("Resolving host '%1'").arg(host),
                                   QString("Unknown Host '%1'").arg(host)}));
    QCOMPARE(PingRunState::PingCount(), 2);
  }

  // A name the test's DNS server answers, and a reply from behind the router.
  void namedHost() {
    const QString host = "found.lab.test";
    const QString address = Lab("LAB_HOST");
    form->HostEdit->setEditText(host);
    PressPing(*form);
    const int roundTrip = int(form->Chart1->Value(0));
    QCOMPARE(LogLines(*form),
             QStringList({"Loop: 1", QString("Resolving host '%1'").arg(host),
                          QString("Host '%1' is %2").arg(host, address),
                          QString("Sending 32 bytes to %1 (%1)").arg(address),
                          QString("Received 32 bytes from %1 in %2 msecs").arg(address).arg(roundTrip)}));
    QCOMPARE(form->Label3->text(), address);
    QCOMPARE(form->Label8->text(), address);
    QVERIFY(form->Timer1->isActive());
  }

  // No reply is logged with the status, keeps its slot with a "lost" mark, leaves the summary
  // without values, and the run goes on.
  void noReply_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("status");
    QTest::newRow("dropped on the way") << "LAB_BLACKHOLE" << "Request timed out";
    QTest::newRow("router says unreachable") << "LAB_UNREACHABLE" << "Destination host unreachable";
  }

  void noReply() {
    QFETCH(QString, target);
    QFETCH(QString, status);
    const QString address = Lab(target.toLatin1());
    form->Ping1->SetTimeout(300);
    form->HostEdit->setEditText(address);
    PressPing(*form);
    QCOMPARE(LogLines(*form),
             QStringList({"Loop: 1", QString("Resolving host '%1'").arg(address),
                          QString("Host '%1' is %1").arg(address),
                          QString("Sending 32 bytes to %1 (%1)").arg(address),
                          QString("Cannot ping host (%1) : %2").arg(address, status)}));
    QCOMPARE(form->Chart1->Count(), 1);
    QVERIFY(!form->Chart1->HasValue(0));
    QCOMPARE(form->Chart1->MarkText(0), QString("lost"));
    QCOMPARE(form->Chart1->Label(0), QString("1"));
    QCOMPARE(PingRunState::ReplyCount(), 0);
    QCOMPARE(form->Chart2->Count(), 4);
    for (int point = 0; point < 4; ++point) QVERIFY(!form->Chart2->HasValue(point));
    QCOMPARE(form->Chart2->MarkText(3), QString("Current lost"));
    QCOMPARE(form->Label3->text(), QString());
    QCOMPARE(form->Label8->text(), QString("Name"));
    QVERIFY(form->Timer1->isActive());
    QVERIFY(form->CancelButton->isEnabled());
  }
};

QTEST_MAIN(WindowLabTest)
#include "window_lab_test.moc"
