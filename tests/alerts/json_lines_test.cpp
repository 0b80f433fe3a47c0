// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// A run's loops and a change of state as JSON Lines, read back with a JSON parser line by line
// as it is written, to a file and to standard output; and places that cannot be written.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include "alert_records.h"
#include "alert_test_events.h"
#include "run_jsonl.h"

using kav::RunRecord;
using kav::stats::LoopResult;

namespace {

// Fills only what belongs to the outcome: a failure has an address but no times, and an unknown
// host has neither. The fields left alone are those expected as null.
RunRecord record(int loop, LoopResult::Outcome outcome) {
  RunRecord record;
  record.loop = loop;
  // An offset of 3600 seconds, so the time must be written with +01:00 and not turned into UTC.
  record.time = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 7, 89), Qt::OffsetFromUTC, 3600);
  // A quote, a line break and a comma: written without escapes, the line break alone would cut the
  // record into two lines.
  record.host = "peer \"lab\"\n,test";
  record.result.outcome = outcome;
  if (outcome == LoopResult::Outcome::Reply) {
    record.address = "198.18.1.2";
    // 1130 microseconds are the precise 1.13 ms; the whole figure beside it is 1.
    record.result.roundTripUs = 1130;
    record.roundTripMs = 1;
    record.ttl = 63;
    record.bytes = 32;
  } else if (outcome == LoopResult::Outcome::Failure) {
    record.address = "198.18.1.2";
    record.result.failure = "TTL expired in transit from 198.18.1.1";
  }
  return record;
}

// Each line parsed on its own; a line that is no JSON object fails the test.
QList<QJsonObject> readLines(const QByteArray& bytes) {
  // One bad line makes the whole result empty, so the callers' comparison of the number of lines
  // fails.
  QList<QJsonObject> objects;
  for (const QByteArray& line : bytes.split('\n')) {
    // Every record ends with a line break, so splitting leaves an empty piece after the last one.
    if (line.isEmpty()) continue;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return {};
    objects << document.object();
  }
  return objects;
}

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class JsonLinesTest : public QObject {
  Q_OBJECT

 private slots:
  // The outcome travels as an int, so the enum need not be made known to Qt's meta types; the test
  // casts it back.
  void loopsReadBackTyped_data() {
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QJsonObject>("json");
    // A default QJsonValue is null. The keys must be there with null: an object that lacks them
    // would not compare equal.
    const QJsonValue null;
    QJsonObject reply{
        {"type", "loop"},
        {"loop", 4},
        {"time", "2024-03-09T14:05:07.089+01:00"},
        {"host", "peer \"lab\"\n,test"},
        {"address", "198.18.1.2"},
        {"outcome", "reply"},
        {"rtt_ms", 1},
        {"rtt_precise_ms", 1.13},
        {"ttl", 63},
        {"bytes", 32},
    };
    QTest::newRow("reply") << int(LoopResult::Outcome::Reply) << reply;
    QJsonObject failure = reply;
    failure["outcome"] = "TTL expired in transit from 198.18.1.1";
    for (const char* absent : {"rtt_ms", "rtt_precise_ms", "ttl", "bytes"}) failure[absent] = null;
    QTest::newRow("a router's error") << int(LoopResult::Outcome::Failure) << failure;
    QJsonObject unknown = failure;
    unknown["outcome"] = "unknown host";
    unknown["address"] = null;
    QTest::newRow("unknown host") << int(LoopResult::Outcome::UnknownHost) << unknown;
  }

  void loopsReadBackTyped() {
    QFETCH(int, outcome);
    QFETCH(QJsonObject, json);
    QTemporaryDir dir;
    const QString path = dir.filePath("run.jsonl");
    kav::JsonLinesWriter writer;
    QString error;
    QVERIFY(writer.open(path, &error));
    const RunRecord loop = record(4, static_cast<LoopResult::Outcome>(outcome));
    QVERIFY(writer.write(kav::loopJson(loop)));
    // Written through before the writer closes: a reader following the file has the line.
    const QList<QJsonObject> lines = readLines(readAll(path));
    QCOMPARE(lines.size(), 1);
    // Compares whole objects, so a key too many fails as well as one missing or of another type.
    QCOMPARE(lines.front(), json);
    // Numbers are numbers: 1.13 ms is written as such, not as a string or 1.1299999.
    if (loop.result.outcome == LoopResult::Outcome::Reply)
      QVERIFY(readAll(path).contains("\"rtt_precise_ms\":1.13,"));
    QCOMPARE(lines.front().value("host").toString(), loop.host);
  }

  // The file is appended to, so a restarted run follows the one before.
  void stateChangesFollowLoops() {
    QTemporaryDir dir;
    const QString path = dir.filePath("run.jsonl");
    // The writer goes at the end of each pass, so the second opens a file that already has two
    // lines. A writer that emptied it would leave 2 lines, not 4.
    for (int run = 0; run < 2; ++run) {
      kav::JsonLinesWriter writer;
      QString error;
      QVERIFY(writer.open(path, &error));
      QVERIFY(writer.write(kav::loopJson(record(1, LoopResult::Outcome::Reply))));
      QVERIFY(writer.write(kav::alerts::alertJson(alert_test::downEvent())));
    }
    const QList<QJsonObject> lines = readLines(readAll(path));
    QCOMPARE(lines.size(), 4);
    const QJsonObject change = lines.at(3);
    QCOMPARE(change.value("type").toString(), "state");
    QCOMPARE(change.value("state").toString(), "down");
    QCOMPARE(change.value("previous").toString(), "up");
    QCOMPARE(change.value("loop").toInt(), 7);
    // The event's time is written as local time, which ends in Z because main() sets the time zone
    // to UTC.
    QCOMPARE(change.value("time").toString(), "2024-03-09T14:05:07.089Z");
    QCOMPARE(change.value("host").toString(), "peer.lab.test");
    QCOMPARE(change.value("address").toString(), "198.18.1.2");
    QCOMPARE(change.value("text").toString(),
             "peer.lab.test is down: 3 loops in a row failed (last: Request timed out)");
    QCOMPARE(change.value("failed_in_row").toInt(), 3);
    QCOMPARE(change.value("replies_in_row").toInt(), 0);
    QCOMPARE(change.value("window_loops").toInt(), 7);
    QCOMPARE(change.value("window_lost").toInt(), 3);
    // Three of seven loops lost, about 42.86%. QCOMPARE allows a tiny difference between doubles.
    QCOMPARE(change.value("loss_percent").toDouble(), 300.0 / 7);
    // The key must be present: value() gives undefined for a missing one, and isNull() is false
    // for that.
    QVERIFY(change.value("median_ms").isNull());
    QCOMPARE(change.value("last_rtt_ms").toDouble(), 1.13);
    QCOMPARE(change.value("last_failure").toString(), "Request timed out");
  }

  void standardOutputTakesDash() {
    QTemporaryDir dir;
    const QString path = dir.filePath("stdout");
    QFile captured(path);
    QVERIFY(captured.open(QIODevice::WriteOnly));
    // Text of the test log still in the buffer would otherwise be written out after the switch and
    // land in the captured file.
    fflush(stdout);
    // Keeps a second descriptor for the real standard output, the only way back once dup2() has
    // replaced it.
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(captured.handle(), STDOUT_FILENO);
    {
      kav::JsonLinesWriter writer;
      QString error;
      // The results are kept and checked only after standard output is restored. A failing QVERIFY
      // here would log into the captured file and return with the output still switched.
      const bool opened = writer.open("-", &error);
      const bool written =
          opened && writer.write(kav::loopJson(record(2, LoopResult::Outcome::Reply)));
      ::dup2(saved, STDOUT_FILENO);
      ::close(saved);
      QVERIFY(written);
    }
    const QList<QJsonObject> lines = readLines(readAll(path));
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.front().value("loop").toInt(), 2);
  }

  void placesThatCannotBeWritten() {
    kav::JsonLinesWriter missing;
    QString error;
    QVERIFY(!missing.open("/nonexistent/folder/run.jsonl", &error));
    // Only the beginning is compared, as the reason after the colon is the system's own text.
    QVERIFY2(error.startsWith("Cannot write /nonexistent/folder/run.jsonl: "), qPrintable(error));

    // A full disk: the write fails, says why, and nothing more is tried.
    kav::JsonLinesWriter full;
    // This Linux device opens like a file and fails each write for lack of space. The error shows
    // only when the bytes really go out, so write() must not leave them in a buffer.
    QVERIFY(full.open("/dev/full", &error));
    QVERIFY(!full.write(kav::loopJson(record(1, LoopResult::Outcome::Reply))));
    QVERIFY2(full.errorString().startsWith("Cannot write /dev/full: "),
             qPrintable(full.errorString()));
    // The failed write has closed the writer, and the next call must return false too.
    QVERIFY(!full.isOpen());
    QVERIFY(!full.write(kav::loopJson(record(2, LoopResult::Outcome::Reply))));
  }
};

// Takes the place of QtTest's main macro so that the time zone is set before the application
// exists or any local time is read.
int main(int argc, char* argv[]) {
  // Times of alert changes are written in local time: UTC here.
  qputenv("TZ", "UTC");
  QCoreApplication app(argc, argv);
  JsonLinesTest test;
  // Returns nonzero when a test failed, which becomes the program's exit code.
  return QTest::qExec(&test, argc, argv);
}
#include "json_lines_test.moc"
