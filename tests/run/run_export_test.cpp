// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The run as CSV, written and read back with hostile host texts, and files that cannot be
// written: no window is opened.
#include "run_export.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include <vector>

using kav::RunRecord;
using kav::stats::LoopResult;

namespace {

// An RFC 4180 reader, as a spreadsheet reads the file: quoted fields may hold anything.
QList<QStringList> readCsv(const QString& text) {
  // A row is stored only when its CRLF is reached, so text after the last CRLF is dropped and a
  // missing final line end shows up as a missing row.
  QList<QStringList> rows;
  QStringList row;
  QString field;
  bool quoted = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one, and the extra step skips its second half:
      // "say ""hi""" reads as say "hi". This test must come before the one for a closing quote.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row << field;
      field.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      row << field;
      rows << row;
      row.clear();
      field.clear();
      ++i;
    } else {
      field += c;
    }
  }
  return rows;
}

// Builds a record whose outcome is left at its default, a reply. The whole milliseconds are cut
// off, not rounded: 40123 µs gives 40.
RunRecord reply(int loop, QString host, std::uint32_t us) {
  RunRecord record;
  record.loop = loop;
  // The fixed offset of 3600 seconds makes the written time end in +01:00 whatever the machine's
  // time zone; the 89 ms must come out padded as .089.
  record.time = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 7, 89), Qt::OffsetFromUTC, 3600);
  record.host = std::move(host);
  record.address = "198.18.1.2";
  record.result.roundTripUs = us;
  record.roundTripMs = us / 1000;
  record.ttl = 63;
  record.bytes = 32;
  return record;
}

}  // namespace

class RunExportTest : public QObject {
  Q_OBJECT

 private slots:
  void hostileHostTextsReadBackAsTyped_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("readBack");
    QTest::newRow("plain") << "peer.lab.test"
                           << "peer.lab.test";
    QTest::newRow("comma") << "a,b"
                           << "a,b";
    QTest::newRow("quotes") << "say \"hi\""
                            << "say \"hi\"";
    QTest::newRow("line break") << "one\ntwo"
                                << "one\ntwo";
    QTest::newRow("CRLF") << "one\r\ntwo"
                          << "one\r\ntwo";
    QTest::newRow("non-ASCII") << "bücher.example"
                               << "bücher.example";
    // A spreadsheet would run these: they stay text behind a leading quote.
    QTest::newRow("formula =") << "=HYPERLINK(\"x\")"
                               << "'=HYPERLINK(\"x\")";
    QTest::newRow("formula +") << "+1+1"
                               << "'+1+1";
    QTest::newRow("formula -") << "-2+3"
                               << "'-2+3";
    QTest::newRow("formula @") << "@SUM(A1)"
                               << "'@SUM(A1)";
    // The tab itself draws the leading quote, although the equals sign is only the second
    // character.
    QTest::newRow("leading tab") << "\t=1"
                                 << "'\t=1";
    QTest::newRow("formula with comma") << "=1,2"
                                        << "'=1,2";
    // Only the first character decides: an @ further in leaves the text as it is.
    QTest::newRow("at inside") << "user@host"
                               << "user@host";
  }
  // One record must read back as a header and one row of nine fields, with the host third. An
  // unquoted comma would add a field, and an unquoted CRLF would add a row.
  void hostileHostTextsReadBackAsTyped() {
    QFETCH(QString, host);
    QFETCH(QString, readBack);
    const auto rows = readCsv(QString::fromUtf8(kav::runCsv({reply(1, host, 1234)})));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[1].size(), 9);
    QCOMPARE(rows[1][2], readBack);
  }

  // Each record is copied from an earlier one and then altered, so the order matters: unknown,
  // expired and cancelled inherit the -1 values and the zero round trip from timedOut, and
  // cancelled also takes its empty address from unknown.
  void everyOutcomeHasItsRow() {
    RunRecord timedOut = reply(2, "peer", 0);
    timedOut.result = {LoopResult::Outcome::Failure, 0, "Request timed out"};
    timedOut.roundTripMs = 0;
    // A negative ttl or byte count means there is none, and is expected as an empty field rather
    // than as -1.
    timedOut.ttl = timedOut.bytes = -1;
    RunRecord unknown = timedOut;
    unknown.loop = 3;
    unknown.address.clear();
    unknown.result = {LoopResult::Outcome::UnknownHost, 0, {}};
    RunRecord expired = timedOut;
    expired.loop = 4;
    // For a failure the outcome column holds this text itself, so two failures can differ in their
    // rows.
    expired.result.failure = "TTL expired in transit from 198.18.0.1";
    RunRecord cancelled = unknown;
    cancelled.loop = 6;
    cancelled.result.outcome = LoopResult::Outcome::Cancelled;
    const auto rows = readCsv(QString::fromUtf8(kav::runCsv(
        {reply(1, "peer", 40'123), timedOut, unknown, expired, reply(5, "peer", 0), cancelled})));
    const QList<QStringList> expected = {
        {"loop", "time", "host", "address", "outcome", "rtt_ms", "rtt_precise_ms", "ttl", "bytes"},
        {"1", "2024-03-09T14:05:07.089+01:00", "peer", "198.18.1.2", "reply", "40", "40.123", "63",
         "32"},
        // No reply, no round trip: a spreadsheet's average leaves empty fields out.
        {"2", "2024-03-09T14:05:07.089+01:00", "peer", "198.18.1.2", "Request timed out", "", "",
         "", ""},
        {"3", "2024-03-09T14:05:07.089+01:00", "peer", "", "unknown host", "", "", "", ""},
        {"4", "2024-03-09T14:05:07.089+01:00", "peer", "198.18.1.2",
         "TTL expired in transit from 198.18.0.1", "", "", "", ""},
        // A reply of 0 µs is a reply.
        {"5", "2024-03-09T14:05:07.089+01:00", "peer", "198.18.1.2", "reply", "0", "0.000", "63",
         "32"},
        {"6", "2024-03-09T14:05:07.089+01:00", "peer", "", "cancelled", "", "", "", ""},
    };
    QCOMPARE(rows, expected);
  }

  void localTimeCarriesItsOffset() {
    RunRecord record = reply(1, "peer", 1);
    record.time = QDateTime::currentDateTime();
    const auto rows = readCsv(QString::fromUtf8(kav::runCsv({record})));
    // The anchored pattern asks for exactly three digits of milliseconds and then Z or a signed
    // offset. It accepts any offset, since the zone of the machine running the test is not known.
    QVERIFY2(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d)$)")
                 .match(rows[1][1])
                 .hasMatch(),
             qPrintable(rows[1][1]));
  }

  void savedFileHoldsTheBytes() {
    QTemporaryDir dir;
    const QString path = dir.filePath("run.csv");
    QString error;
    QVERIFY(kav::saveFile(path, "a,b\r\n", &error));
    QFile file(path);
    // Opened without text mode, so the CRLF is compared byte for byte, with no line-end
    // translation.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("a,b\r\n"));
  }

  // A failed write says why and leaves what was there.
  void failedWriteSaysWhyAndKeepsTheOldFile_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing folder") << "missing/run.csv"
                                    << "does not exist";
    QTest::newRow("read-only folder") << "locked/run.csv"
                                      << "Cannot write";
    QTest::newRow("a folder in the way") << "locked"
                                         << "Cannot write";
  }
  // The old file sits in the locked folder in every row, so its content is checked whether it was
  // the target of the failed write or only lay beside it.
  void failedWriteSaysWhyAndKeepsTheOldFile() {
    QFETCH(QString, where);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("locked"));
    QFile old(dir.filePath("locked/run.csv"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    // Without the write permission no entry can be created or replaced in the folder, while read
    // and execute still let the old file be opened. It has to follow the writing of that file.
    QFile::setPermissions(dir.filePath("locked"), QFile::ReadOwner | QFile::ExeOwner);
    // Root is not held back by folder permissions, so only this row is skipped; a missing folder
    // and a folder in place of the file fail for root too.
    if (::geteuid() == 0 && where == "locked/run.csv") QSKIP("root writes into any folder");
    QString error;
    QVERIFY(!kav::saveFile(dir.filePath(where), "new", &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QFile kept(dir.filePath("locked/run.csv"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("old"));
    // The folder needs its write permission back before QTemporaryDir goes out of scope, or the
    // file inside could not be removed with it.
    QFile::setPermissions(dir.filePath("locked"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
};

// The APPLESS variant creates no application object, so the tests run without a display or an
// event loop.
QTEST_APPLESS_MAIN(RunExportTest)
#include "run_export_test.moc"
