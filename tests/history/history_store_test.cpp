// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The history store against real SQLite files: the schema, loops read back as recorded, the
// list of runs, migration from the earlier layout, a writer killed with SIGKILL, damaged,
// locked and read-only files, and retention.
#include "history_store.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "history_fixture.h"

using history_test::kSecond;
using history_test::loopAt;
using history_test::RawConnection;
using kav::RunRecord;
using kav::history::HistoryStore;

namespace {

// Read once at program start, so the times within a test are offsets from one fixed instant and
// can be compared exactly after reading back. A child process started by a test reads its own
// value.
const qint64 kNow = QDateTime::currentMSecsSinceEpoch();
// 86,400,000 ms. The type must stay 64-bit: the 100 days used by the retention test are
// 8,640,000,000 ms, more than 32 bits hold.
constexpr qint64 kDay = 24 * 3600 * kSecond;

// A file that cannot be opened reads as empty, so a missing file and an empty one look alike to
// the comparisons below.
QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Starts a run at the first record's time and adds the records in order, stopping at the first one
// refused. Returns the run's id, or 0 when a loop was not kept. The list must not be empty,
// because front() is read before anything else. The run is left unfinished; a test that wants it
// finished calls finishRun itself.
qint64 keep(HistoryStore& store, const std::vector<RunRecord>& records, int intervalMs = 1000) {
  const qint64 run = store.beginRun({"lab.example", intervalMs, 3000}, records.front().time);
  for (const RunRecord& record : records)
    if (!store.addLoop(run, record)) return 0;
  return run;
}

// Copies each record the store hands to the callback, in the order it hands them over, so the
// tests can check order as well as content.
std::vector<RunRecord> readBack(const HistoryStore& store, qint64 run) {
  std::vector<RunRecord> records;
  store.readRun(run, [&](const RunRecord& record) { records.push_back(record); });
  return records;
}

// The child processes the tests start: this program again, with a task in its arguments.
// --write-loops PATH: keeps loops at 2 ms, saying each one's number once it is committed.
int writeLoops(const QString& path) {
  HistoryStore store;
  if (!store.open(path)) return 2;
  const qint64 run = store.beginRun({"lab.example", 1000, 3000}, QDateTime::currentDateTime());
  // Has no end of its own: the process stops when the parent kills it, or with exit code 3 when a
  // loop is refused.
  for (int loop = 1;; ++loop) {
    if (!store.addLoop(run, loopAt(loop, kNow + loop * kSecond, "1500"))) return 3;
    // Must come after addLoop has returned: the parent takes each printed number as a loop that
    // has to survive the kill.
    std::printf("%d\n", loop);
    // Standard output is a pipe here and so fully buffered. Without the flush the numbers would
    // arrive in large blocks, and the parent's count would lag far behind the loops already kept.
    std::fflush(stdout);
    usleep(2000);
  }
}

// --open-as-nobody PATH: opens the store as user nobody, which root never is, and prints its
// message.
int openAsNobody(const QString& path) {
  // The group goes first: once the user id is no longer root's, the process may not change its
  // group any more. Exit code 2 with nothing printed tells a failed switch from a store that would
  // not open.
  if (setgid(65534) != 0 || setuid(65534) != 0) return 2;
  HistoryStore store;
  const bool opened = store.open(path);
  std::printf("%s\n", qPrintable(store.message()));
  return opened ? 0 : 1;
}

// Opens the store as a user who may not write the file: this process when it is no root, else
// a child as nobody. The message, or "opened" when it opened.
QString openWithoutWriting(const QString& path) {
  // Root is not held back by a file's permission bits, so as root a read-only file would open for
  // writing and the case would test nothing.
  if (geteuid() != 0) {
    HistoryStore store;
    return store.open(path) ? "opened" : store.message();
  }
  QProcess child;
  child.start(QCoreApplication::applicationFilePath(), {"--open-as-nobody", path});
  // The text returned here lacks the "History is off: " prefix, so a hung child fails the caller's
  // check instead of passing as a refusal.
  if (!child.waitForFinished(30000)) return "child hung";
  const QString said = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
  // The exit code decides, not the text. A child that could not change its user leaves an empty
  // text, which fails the caller's check too.
  return child.exitCode() == 0 ? "opened" : said;
}

}  // namespace

// Qt Test runs each private slot as a test, except init, which it calls before each of them, and
// the slots ending in _data, which supply the rows for the test of the same name. The tests share
// one temporary folder but no history file, so they do not depend on each other's order.
class HistoryStoreTest : public QObject {
  Q_OBJECT

 public:
  // Deleted with all it holds when the test object goes, so the tests remove none of their files
  // themselves.
  QTemporaryDir folder_;
  // The history file of the current test or data row, set by init.
  QString path_;

 private slots:
  // Runs before each data row as well as each test, so every row starts without a history file.
  void init() {
    QVERIFY(folder_.isValid());
    // The random subfolder does not exist yet. Opening the store has to create it, while
    // migratesFromVersion1, which writes the file through plain SQLite first, has to make it
    // itself.
    path_ =
        folder_.filePath(QString("h%1/history.sqlite").arg(QRandomGenerator::global()->generate()));
  }

  void newFileHasTheCurrentSchema() {
    // Points the default path into the temporary folder, away from the user's own data. The
    // variable stays set for the rest of the process; the other tests pass their path explicitly.
    qputenv("XDG_DATA_HOME", folder_.filePath("data").toUtf8());
    QCOMPARE(HistoryStore::defaultPath(), folder_.filePath("data/kavping/history.sqlite"));
    {
      // The inner scope ends the store before the raw connection opens, so the checks after it see
      // what is in the file and not what the store holds in memory.
      HistoryStore store;
      QVERIFY2(store.open(path_), qPrintable(store.message()));
      QVERIFY(store.message().isEmpty());
      QVERIFY(store.runs().empty());
    }
    RawConnection raw(path_);
    // SQLite gives a new file version 0, so a match shows that the store wrote its own. WAL mode
    // is also recorded in the file, which is why a second connection can see it.
    QCOMPARE(raw.value("PRAGMA user_version").toInt(), HistoryStore::kSchemaVersion);
    QCOMPARE(raw.value("PRAGMA journal_mode").toString(), "wal");
    for (const char* table : {"runs", "loops", "outcomes", "addresses", "events"})
      QVERIFY2(raw.value(QString("SELECT count(*) FROM sqlite_master WHERE name = '%1'").arg(table))
                       .toInt() == 1,
               table);
  }

  // Each kind of loop comes back field by field, and its CSV is the window's CSV.
  void loopsReadBackAsRecorded_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("address");
    QTest::newRow("reply") << "1234"
                           << "198.18.0.2";
    // Zero is a valid round trip: it must come back as a reply of 0 µs and not be taken for a
    // missing value.
    QTest::newRow("0 µs reply") << "0"
                                << "127.0.0.1";
    QTest::newRow("time-out, nobody answered") << "Request timed out"
                                               << "198.18.0.2";
    QTest::newRow("router's error") << "TTL expired in transit from 198.18.1.1"
                                    << "198.18.0.2";
    QTest::newRow("IPv6 router's error") << "Destination host unreachable from 2001:2::1"
                                         << "2001:2::2";
    // The zone after the percent sign is part of the address and must survive both in the address
    // and inside the failure text.
    QTest::newRow("link-local answer") << "Destination port unreachable from fe80::1%lab0"
                                       << "fe80::2%lab0";
    QTest::newRow("unknown host") << "u"
                                  << "";
    QTest::newRow("cancelled lookup") << "c"
                                      << "";
  }
  void loopsReadBackAsRecorded() {
    QFETCH(QString, what);
    QFETCH(QString, address);
    HistoryStore store;
    QVERIFY(store.open(path_));
    // A plain reply comes first, then the row's outcome twice, so it is stored once after a
    // different outcome and once after the same one. The loops are 1001 ms apart while the run's
    // interval is 1000 ms, so times worked out from the interval instead of stored would fail the
    // comparison.
    std::vector<RunRecord> records{loopAt(1, kNow, "900", address),
                                   loopAt(2, kNow + 1001, what, address),
                                   loopAt(3, kNow + 2002, what, address)};
    const qint64 run = keep(store, records);
    QVERIFY(run != 0);
    const auto back = readBack(store, run);
    QCOMPARE(back.size(), records.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
      QCOMPARE(back[i].loop, records[i].loop);
      QCOMPARE(back[i].time, records[i].time);
      QCOMPARE(back[i].address, records[i].address);
      // Comparing the texts covers the kind of outcome and the failure's wording in one check.
      QCOMPARE(kav::outcomeText(back[i].result), kav::outcomeText(records[i].result));
      QCOMPARE(back[i].result.roundTripUs, records[i].result.roundTripUs);
      QCOMPARE(back[i].roundTripMs, records[i].roundTripMs);
      QCOMPARE(back[i].ttl, records[i].ttl);
      QCOMPARE(back[i].bytes, records[i].bytes);
    }
    const QString csv = folder_.filePath("run.csv");
    QString error;
    QVERIFY2(store.exportRun(run, csv, &error), qPrintable(error));
    // The expected bytes come from the records as made, not as read back, so an error in storing
    // and one in exporting both show here.
    QCOMPARE(contents(csv), kav::runCsv(records));
  }

  // A run longer than one part of the export is written whole, with one header.
  void longRunExportsInParts() {
    HistoryStore store;
    QVERIFY(store.open(path_));
    std::vector<RunRecord> records;
    // Every 777th loop times out, which makes 12 failures in 10,000. The others answer after as
    // many µs as their number, so a loop lost, repeated or out of place at the seam between two
    // parts changes the CSV.
    for (int loop = 1; loop <= 10000; ++loop)
      records.push_back(loopAt(loop, kNow + loop * kSecond,
                               loop % 777 == 0 ? "Request timed out" : QString::number(loop)));
    const qint64 run = keep(store, records);
    const QString csv = folder_.filePath("long.csv");
    QString error;
    QVERIFY2(store.exportRun(run, csv, &error), qPrintable(error));
    QCOMPARE(contents(csv), kav::runCsv(records));
    // The file holds a single run, so the next id belongs to none. The export must refuse it with
    // a reason rather than write an empty CSV.
    QVERIFY(!store.exportRun(run + 1, csv, &error));
    QCOMPARE(error, "That run is not in the history.");
  }

  void runsAreListedNewestFirst() {
    HistoryStore store;
    QVERIFY(store.open(path_));
    // Three replies of 1000, 3000 and 2000 µs give a median of 2000 µs. The time-out and the
    // unknown host are the two failures, so the loss is 2 of 5, or 40%.
    const qint64 older =
        keep(store, {loopAt(1, kNow - 600 * kSecond, "1000"),
                     loopAt(2, kNow - 599 * kSecond, "Request timed out"),
                     loopAt(3, kNow - 598 * kSecond, "3000"), loopAt(4, kNow - 597 * kSecond, "u"),
                     loopAt(5, kNow - 590 * kSecond, "2000")});
    QVERIFY2(store.finishRun(older), qPrintable(store.message()));
    // Still running (or ended by a crash): its median is read from its loops.
    const qint64 newer = keep(store, {loopAt(1, kNow, "5000"), loopAt(2, kNow + 500, "7000")});
    const auto runs = store.runs();
    QCOMPARE(runs.size(), std::size_t{2});
    QCOMPARE(runs[0].id, newer);
    // With an even number of replies the median is the mean of the middle two: (5000 + 7000) / 2 =
    // 6000 µs.
    QCOMPARE(runs[0].medianUs, std::optional<double>(6000));
    QVERIFY(!runs[0].finished);
    QCOMPARE(runs[0].lengthMs, 500);
    const auto& run = runs[1];
    QCOMPARE(run.id, older);
    QCOMPARE(run.host, "lab.example");
    QCOMPARE(run.start.toMSecsSinceEpoch(), kNow - 600 * kSecond);
    // Measured from the first loop to the last: from 600 s to 590 s before kNow.
    QCOMPARE(run.lengthMs, 10 * kSecond);
    QCOMPARE(run.loops, 5);
    QCOMPARE(run.received, 3);
    QCOMPARE(run.failed, 2);
    QCOMPARE(run.lossPercent(), 40.0);
    QCOMPARE(run.medianUs, std::optional<double>(2000));
    // The last loop comes 7 s after the one before it, the others 1 s apart. The expected 5000 ms
    // is what remains of the 10,000 ms length after five loops at the 1000 ms interval.
    QCOMPARE(run.gapMs(), 5000);
    QVERIFY(run.finished);
  }

  void eventsComeBackInOrder() {
    HistoryStore store;
    QVERIFY(store.open(path_));
    const qint64 run = keep(store, {loopAt(1, kNow, "1000")});
    // The later event is added first, so events coming back in order of insertion would fail the
    // checks below.
    QVERIFY(
        store.addEvent(run, {QDateTime::fromMSecsSinceEpoch(kNow + 20), 2, "Loss alert ended"}));
    QVERIFY(store.addEvent(run, {QDateTime::fromMSecsSinceEpoch(kNow + 10), 1, "Loss over 5%"}));
    const auto events = store.events(run);
    QCOMPARE(events.size(), std::size_t{2});
    QCOMPARE(events[0].text, "Loss over 5%");
    QCOMPARE(events[0].kind, 1);
    QCOMPARE(events[1].time.toMSecsSinceEpoch(), kNow + 20);
    QVERIFY(store.events(run + 1).empty());
  }

  // A file in the earlier layout, as the first version wrote it, opens with every loop.
  void migratesFromVersion1() {
    // SQLite creates a missing file but not a missing folder.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    {
      RawConnection raw(path_);
      // One statement per exec, because Qt's SQLite driver refuses several in one string. The
      // version is set last, once the tables and rows are there.
      for (const char* sql :
           {"CREATE TABLE runs(id INTEGER PRIMARY KEY, host TEXT NOT NULL, start_ms INTEGER NOT "
            "NULL)",
            "CREATE TABLE loops(run INTEGER NOT NULL, time_ms INTEGER NOT NULL, loop INTEGER NOT "
            "NULL,"
            " address TEXT, outcome TEXT NOT NULL, rtt_us INTEGER, rtt_ms INTEGER, ttl INTEGER,"
            " bytes INTEGER)",
            "INSERT INTO runs VALUES(7, 'old.example', 1700000000000)",
            "INSERT INTO runs VALUES(8, 'u.example', 1700000100000)",
            "INSERT INTO loops VALUES(7, 1700000000500, 1, '198.18.0.2', 'reply', 1500, 1, 64, 32)",
            "INSERT INTO loops VALUES(7, 1700000001500, 2, '198.18.0.2',"
            " 'TTL expired in transit from 198.18.1.1', NULL, NULL, NULL, NULL)",
            "INSERT INTO loops VALUES(7, 1700000002500, 3, '198.18.0.2', 'reply', 2500, 2, 64, 32)",
            "INSERT INTO loops VALUES(8, 1700000100000, 1, NULL, 'unknown host', NULL, NULL, NULL,"
            " NULL)",
            "PRAGMA user_version=1"})
        QVERIFY2(raw.exec(sql), sql);
    }
    HistoryStore store;
    // Retention 0 keeps everything. These loops date from 2023, and the default retention would
    // prune them at opening, leaving nothing to check.
    QVERIFY2(store.open(path_, 0), qPrintable(store.message()));
    const auto runs = store.runs();
    QCOMPARE(runs.size(), std::size_t{2});
    // Run 8 began 100 s after run 7, so it is listed first and run 7 second.
    QCOMPARE(runs[1].id, 7);
    QCOMPARE(runs[1].host, "old.example");
    QCOMPARE(runs[1].loops, 3);
    QCOMPARE(runs[1].failed, 1);
    QCOMPARE(runs[1].medianUs, std::optional<double>(2000));
    // Counted between loops, from ...0500 to ...2500, and not from the run's start_ms, which would
    // give 2500.
    QCOMPARE(runs[1].lengthMs, 2000);
    QCOMPARE(runs[0].failed, 1);
    const auto back = readBack(store, 7);
    QCOMPARE(back.size(), std::size_t{3});
    QCOMPARE(kav::outcomeText(back[1].result), "TTL expired in transit from 198.18.1.1");
    QCOMPARE(back[2].loop, 3);
    QCOMPARE(back[2].result.roundTripUs, 2500u);
    QCOMPARE(back[2].roundTripMs, 2u);
    QCOMPARE(back[0].time.toMSecsSinceEpoch(), 1700000000500);
    QCOMPARE(back[0].ttl, 64);
    QCOMPARE(kav::outcomeText(readBack(store, 8)[0].result), "unknown host");
    // New loops go on after the migrated ones.
    QVERIFY(store.addLoop(7, loopAt(4, 1700000003500, "3500")));
    QCOMPARE(readBack(store, 7).back().loop, 4);
    store.close();
    RawConnection raw(path_);
    QCOMPARE(raw.value("PRAGMA user_version").toInt(), 2);
    // The pattern matches any name ending in v1, so the migration may leave no table or index of
    // that kind behind.
    QCOMPARE(raw.value("SELECT count(*) FROM sqlite_master WHERE name LIKE '%v1'").toInt(), 0);
  }

  // Every loop reported as kept is there after a SIGKILL; at most the one in flight is not.
  void sigkillLosesAtMostTheLoopInFlight() {
    QProcess writer;
    writer.start(QCoreApplication::applicationFilePath(), {"--write-loops", path_});
    QVERIFY(writer.waitForStarted());
    int said = 0;
    QByteArray out;
    // Ends at 300 lines, or when the writer says nothing for 10 s or exits; the check after it
    // tells which.
    while (said < 300 && writer.waitForReadyRead(10000)) {
      out += writer.readAllStandardOutput();
      // Counting line ends rather than numbers leaves out a line that has arrived only in part.
      said = out.count('\n');
    }
    QVERIFY2(said >= 300, out.right(200).constData());
    writer.kill();  // SIGKILL
    QVERIFY(writer.waitForFinished());
    // Shows that the signal ended the writer, and not a refused loop with exit code 3.
    QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
    // Lines the writer flushed before it died are still in the pipe. Without this read, said would
    // be too low and the upper bound below could fail.
    out += writer.readAllStandardOutput();
    said = out.count('\n');
    {
      RawConnection raw(path_);
      QCOMPARE(raw.value("PRAGMA integrity_check").toString(), "ok");
    }
    HistoryStore store;
    QVERIFY2(store.open(path_), qPrintable(store.message()));
    const auto runs = store.runs();
    QCOMPARE(runs.size(), std::size_t{1});
    const auto back = readBack(store, runs[0].id);
    // The writer can die after a commit but before printing its number, so one loop more than said
    // is right. With 312 said, 312 or 313 may be kept; 311 would be a lost loop.
    QVERIFY2(static_cast<int>(back.size()) >= said && static_cast<int>(back.size()) <= said + 1,
             qPrintable(QString("%1 kept, %2 said").arg(back.size()).arg(said)));
    QCOMPARE(runs[0].loops, static_cast<qint64>(back.size()));
    // The numbers must run from 1 without a gap, so a loop missing in the middle cannot be hidden
    // by a right total.
    for (std::size_t i = 0; i < back.size(); ++i) QCOMPARE(back[i].loop, static_cast<int>(i) + 1);
  }

  // A file that cannot be used leaves history off with a reason, and stays as it was.
  void troubledFilesLeaveHistoryOff_data() {
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<QString>("message");
    QTest::newRow("locked by another program") << "locked"
                                               << "is locked by another program";
    QTest::newRow("read-only") << "read-only"
                               << "cannot be written (read-only)";
    QTest::newRow("from a newer version") << "newer"
                                          << "was written by a newer version";
    QTest::newRow("another program's database") << "foreign"
                                                << "not a KavPing history";
  }
  void troubledFilesLeaveHistoryOff() {
    QFETCH(QString, trouble);
    QFETCH(QString, message);
    {
      // Each case starts from a valid history with one loop, closed before the trouble is made.
      HistoryStore store;
      QVERIFY(store.open(path_));
      keep(store, {loopAt(1, kNow, "1000")});
    }
    // Declared outside the branches so that the lock lasts until reset, past the store's attempt
    // to open the file.
    std::optional<RawConnection> other;
    if (trouble == "locked") {
      other.emplace(path_);
      // Takes SQLite's write lock at once, without writing anything.
      QVERIFY(other->exec("BEGIN IMMEDIATE"));
    } else if (trouble == "newer") {
      // One above version 2, which the migration ends with. The temporary connection closes at the
      // end of the statement.
      RawConnection(path_).exec("PRAGMA user_version=3");
    } else if (trouble == "foreign") {
      QFile::remove(path_);
      RawConnection(path_).exec("CREATE TABLE photos(id INTEGER)");
    }
    // Taken after the trouble is made, so the last check compares only what the store's attempt
    // did to the file.
    const QByteArray before = contents(path_);
    QString said;
    if (trouble == "read-only") {
      QVERIFY(QFile::setPermissions(path_, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
      // QTemporaryDir makes its folder for the owner alone. Without search permission on both
      // folders the child running as nobody could not reach the file, and would fail for another
      // reason than the one tested.
      chmod(QFile::encodeName(QFileInfo(path_).absolutePath()).constData(), 0755);
      chmod(QFile::encodeName(folder_.path()).constData(), 0755);
      said = openWithoutWriting(path_);
    } else {
      HistoryStore store;
      QVERIFY(!store.open(path_));
      QVERIFY(!store.isOpen());
      QCOMPARE(store.beginRun({"lab.example", 1000, 3000}, QDateTime::currentDateTime()), 0);
      said = store.message();
    }
    QVERIFY2(said.startsWith("History is off: ") && said.contains(message), qPrintable(said));
    QVERIFY2(said.contains(path_), qPrintable(said));
    other.reset();
    QCOMPARE(contents(path_), before);
  }

  // Another program takes the file during a run: that loop fails, history goes off.
  void lockDuringARunTurnsHistoryOff() {
    HistoryStore store;
    QVERIFY(store.open(path_));
    const qint64 run = keep(store, {loopAt(1, kNow, "1000")});
    RawConnection other(path_);
    // In WAL mode another connection's write lock stops writers but not readers, so it is the next
    // addLoop that meets it.
    QVERIFY(other.exec("BEGIN IMMEDIATE"));
    QVERIFY(!store.addLoop(run, loopAt(2, kNow + kSecond, "1000")));
    QVERIFY(!store.isOpen());
    QVERIFY2(store.message().contains("is locked by another program"), qPrintable(store.message()));
    QVERIFY(!store.addLoop(run, loopAt(3, kNow + 2 * kSecond, "1000")));
  }

  // A damaged file is kept under a dated name, and a new history begins.
  void damagedFilesAreMovedAside_data() {
    QTest::addColumn<int>("offset");  // where the damage starts; -1: the whole file is not SQLite
    QTest::newRow("not a database at all") << -1;
    // SQLite's file header is the first 100 bytes. Damage from there on leaves the file looking
    // like a database whose schema cannot be read, unlike the first row, where the header itself
    // is wrong.
    QTest::newRow("its schema page overwritten") << 100;
  }
  void damagedFilesAreMovedAside() {
    QFETCH(int, offset);
    {
      HistoryStore store;
      QVERIFY(store.open(path_));
      keep(store, {loopAt(1, kNow, "1000")});
    }
    QByteArray bytes = contents(path_);
    // Both kinds of damage are kept in bytes, so the file moved aside can be compared with it byte
    // for byte.
    if (offset < 0)
      bytes = QByteArray("These are my notes, not a database.\n").repeated(200);
    else
      bytes.replace(offset, 4000, QByteArray(4000, '\x5a'));
    {
      // The scope closes the file, and so writes out its buffer, before the store opens it.
      QFile file(path_);
      QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(bytes);
    }
    HistoryStore store;
    QVERIFY2(store.open(path_), qPrintable(store.message()));
    // Opening succeeds and still leaves a message, so a message alone does not mean that history
    // is off.
    QVERIFY2(store.message().contains(" was damaged: it was kept as " + path_ + ".damaged-"),
             qPrintable(store.message()));
    const QStringList aside =
        QFileInfo(path_).dir().entryList({"history.sqlite.damaged-*"}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QVERIFY(
        QRegularExpression(R"(^history\.sqlite\.damaged-\d{8}-\d{6}$)").match(aside[0]).hasMatch());
    QCOMPARE(contents(QFileInfo(path_).dir().filePath(aside[0])), bytes);
    QVERIFY(store.runs().empty());
    QVERIFY(keep(store, {loopAt(1, kNow, "1000")}) != 0);
  }

  // Loops older than the retention go at start; a run that began before keeps its later loops.
  void retentionPrunesAtStart() {
    {
      HistoryStore store;
      QVERIFY(store.open(path_));
      // Pruning comes at opening, so loops this old can still be added to a store that is already
      // open. The three runs lie wholly before the limit, across it and wholly after it.
      keep(store, {loopAt(1, kNow - 100 * kDay, "1000"), loopAt(2, kNow - 99 * kDay, "1000")});
      const qint64 straddling = keep(store, {loopAt(1, kNow - 91 * kDay, "1000"),
                                             loopAt(2, kNow - 89 * kDay, "Request timed out"),
                                             loopAt(3, kNow - 88 * kDay, "3000")});
      store.addEvent(straddling, {QDateTime::fromMSecsSinceEpoch(kNow - 91 * kDay), 1, "old"});
      keep(store, {loopAt(1, kNow - kDay, "1000")});
    }
    {
      HistoryStore store;
      // Also shows that all three runs were stored, so the missing one below was removed by
      // pruning.
      QVERIFY(store.open(path_, 0));  // 0 keeps everything
      QCOMPARE(store.runs().size(), std::size_t{3});
    }
    HistoryStore store;
    QVERIFY(store.open(path_));
    const auto runs = store.runs();
    QCOMPARE(runs.size(), std::size_t{2});
    const auto& trimmed = runs[1];
    // Of the loops 91, 89 and 88 days old the first is gone. The time-out and the 3000 µs reply
    // stay, so the failures, the start and the median must all follow from those two.
    QCOMPARE(trimmed.loops, 2);
    QCOMPARE(trimmed.failed, 1);
    QCOMPARE(trimmed.start.toMSecsSinceEpoch(), kNow - 89 * kDay);
    QCOMPARE(trimmed.medianUs, std::optional<double>(3000));
    // The remaining loops keep their numbers: the first one left is still loop 2.
    QCOMPARE(readBack(store, trimmed.id).front().loop, 2);
    QVERIFY(store.events(trimmed.id).empty());
    QCOMPARE(runs[0].loops, 1);
  }
};

// The children are this same program, so their tasks are looked for before any test runs;
// otherwise a child would run the whole suite and start children of its own. Other arguments go on
// to Qt Test, whose result is nonzero when a test failed.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList arguments = app.arguments();
  if (arguments.size() == 3 && arguments[1] == "--write-loops") return writeLoops(arguments[2]);
  if (arguments.size() == 3 && arguments[1] == "--open-as-nobody")
    return openAsNobody(arguments[2]);
  HistoryStoreTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "history_store_test.moc"
