// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "history_store.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

#include <utility>

namespace kav::history {

namespace {

// How an outcome is kept: a small code in the loop's row, naming a row of `outcomes` that holds
// one of these kinds and the status text. The numbers are the file's, never renumbered; a new
// outcome gets the next one here and in storedKind().
enum StoredKind : int { kReply = 0, kFailure = 1, kUnknownHost = 2, kCancelled = 3 };

// The mapping is spelled out rather than cast, so reordering the enum cannot change what existing
// files mean.
int storedKind(stats::LoopResult::Outcome outcome) {
  switch (outcome) {
    case stats::LoopResult::Outcome::Reply: return kReply;
    case stats::LoopResult::Outcome::Failure: return kFailure;
    case stats::LoopResult::Outcome::UnknownHost: return kUnknownHost;
    case stats::LoopResult::Outcome::Cancelled: return kCancelled;
  }
  // Reached only by a value outside the enum. Without a default case above, a compiler can still
  // warn about an outcome that was left out.
  return kFailure;
}

// A kind this build does not know (from a newer one) reads back as a failure with its text.
stats::LoopResult::Outcome outcomeOf(int kind) {
  switch (kind) {
    case kReply: return stats::LoopResult::Outcome::Reply;
    case kUnknownHost: return stats::LoopResult::Outcome::UnknownHost;
    case kCancelled: return stats::LoopResult::Outcome::Cancelled;
    default: return stats::LoopResult::Outcome::Failure;
  }
}

// An unknown host counts as lost, like a failure. Cancelled loops and kinds this build does not
// know are drawn as Other, although outcomeOf reads an unknown kind back as a failure.
LoopKind drawnKind(int kind) {
  switch (kind) {
    case kReply: return LoopKind::Reply;
    case kFailure:
    case kUnknownHost: return LoopKind::Lost;
    default: return LoopKind::Other;
  }
}

// A failure's text is its status, then " from ROUTER" where a router or the host answered.
std::pair<QString, QString> splitFailure(const QString& failure) {
  const qsizetype from = failure.lastIndexOf(" from ");
  if (from < 0) return {failure, {}};
  const QString router = failure.mid(from + 6);
  // An address has no spaces. When nothing or several words follow, the " from " belongs to the
  // status and the text is kept whole.
  if (router.isEmpty() || router.contains(' ')) return {failure, {}};
  return {failure.left(from), router};
}

// The version-1 layout kept each outcome as its CSV text.
std::pair<int, std::pair<QString, QString>> parseOutcomeText(const QString& text) {
  if (text == "reply") return {kReply, {}};
  if (text == "unknown host") return {kUnknownHost, {}};
  return {kFailure, splitFailure(text)};
}

const char* const kSchema[] = {
    // A run: what it was started with, and counts kept as its loops come.
    "CREATE TABLE runs(id INTEGER PRIMARY KEY, host TEXT NOT NULL, start_ms INTEGER NOT NULL,"
    " interval_ms INTEGER NOT NULL, timeout_ms INTEGER NOT NULL, last_ms INTEGER,"
    " loops INTEGER NOT NULL DEFAULT 0, received INTEGER NOT NULL DEFAULT 0,"
    " failed INTEGER NOT NULL DEFAULT 0, median_us REAL, finished INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE outcomes(code INTEGER PRIMARY KEY, kind INTEGER NOT NULL, status TEXT NOT NULL,"
    " UNIQUE(kind, status))",
    "CREATE TABLE addresses(id INTEGER PRIMARY KEY, text TEXT NOT NULL UNIQUE)",
    // One row a loop, keyed by run and order, without a rowid: about 40 bytes a loop.
    "CREATE TABLE loops(run INTEGER NOT NULL, seq INTEGER NOT NULL, time_ms INTEGER NOT NULL,"
    " loop INTEGER NOT NULL, outcome INTEGER NOT NULL, address INTEGER, router INTEGER,"
    " rtt_us INTEGER, rtt_ms INTEGER, ttl INTEGER, bytes INTEGER, PRIMARY KEY(run, seq))"
    " WITHOUT ROWID",
    // Marks on a run's time line (alert states), kept apart from the loops.
    "CREATE TABLE events(run INTEGER NOT NULL, time_ms INTEGER NOT NULL, kind INTEGER NOT NULL,"
    " text TEXT NOT NULL)",
    "CREATE INDEX events_by_run ON events(run, time_ms)",
};

// The counts of runs from their loops, after a migration or a trim.
constexpr char kRecount[] =
    "UPDATE runs SET loops = (SELECT count(*) FROM loops WHERE run = runs.id),"
    " received = (SELECT count(*) FROM loops JOIN outcomes ON code = outcome"
    "   WHERE run = runs.id AND kind = 0),"
    " failed = (SELECT count(*) FROM loops JOIN outcomes ON code = outcome"
    "   WHERE run = runs.id AND kind IN (1, 2)),"
    " last_ms = (SELECT max(time_ms) FROM loops WHERE run = runs.id),"
    " start_ms = coalesce((SELECT min(time_ms) FROM loops WHERE run = runs.id), start_ms),"
    " median_us = NULL";

enum class Trouble { Locked, ReadOnly, Damaged, Other };

// The permissions are looked at before the error code, so an unwritable file counts as read-only
// whatever SQLite reported. The folder has to be writable too, because SQLite makes its -wal and
// -shm files beside the database.
Trouble troubleOf(const QSqlError& error, const QString& path) {
  const QFileInfo file(path);
  if ((file.exists() && !file.isWritable()) || !QFileInfo(file.absolutePath()).isWritable())
    return Trouble::ReadOnly;
  // An extended SQLite code carries its primary code in the low byte: 261 & 0xff is 5, busy. Of
  // the bare numbers, 6 is SQLITE_LOCKED, 8 SQLITE_READONLY and 26 SQLITE_NOTADB.
  switch (error.nativeErrorCode().toInt() & 0xff) {
    case 5:  // SQLITE_BUSY
    case 6: return Trouble::Locked;
    case 8: return Trouble::ReadOnly;
    case 11:  // SQLITE_CORRUPT
    case 26: return Trouble::Damaged;
    default: return Trouble::Other;
  }
}

// Qt finds connections by name across the whole program, so each store needs a name of its own.
// The counter is atomic because stores may be made on different threads.
QAtomicInteger<int> connections;

}  // namespace

// Goes through the stored kind, so a live result is drawn the same as that loop read back from the
// file.
LoopKind loopKindOf(const stats::LoopResult& result) {
  return drawnKind(storedKind(result.outcome));
}

// Cancelled loops are in neither count: 97 received and 3 failed give 3 percent, however many were
// cancelled. A run with neither gives 0 instead of dividing by zero.
double RunSummary::lossPercent() const {
  return received + failed == 0 ? 0.0 : 100.0 * static_cast<double>(failed) / (received + failed);
}

// Holds the connection and the SQL behind the public class. Helpers record a failure in error and
// return false or -1; the public method then calls fail(), which makes the message and closes the
// store. The caches and prepared statements belong to one open file and go with it in release().
struct HistoryStore::Private {
  QString connection = "kavping-history-" + QString::number(connections.fetchAndAddRelaxed(1));
  QString path;
  QString message;
  bool open = false;
  bool newer = false;  // the file has a schema version above ours
  QSqlError error;     // the first failure of the current step
  // Row ids by text, sparing two statements a loop. A rolled back transaction may leave ids here
  // whose rows are gone, so a rollback must be followed by release(), which clears them.
  QHash<QString, qint64> addresses;
  QHash<QPair<int, QString>, qint64> outcomes;
  // The seq the next loop of a run gets; a run that is missing here has its number looked up in
  // the file.
  QHash<qint64, qint64> nextSeq;
  std::unique_ptr<QSqlQuery> insertLoop;
  std::unique_ptr<QSqlQuery> countLoop;

  // Fetched by name each time instead of being kept in a member, since a copy still held would be
  // in use when release() removes the connection. The false keeps Qt from reopening a closed one.
  QSqlDatabase db() const { return QSqlDatabase::database(connection, false); }
  QString shown() const { return QDir::toNativeSeparators(path); }

  // Runs a statement with its values in order; false keeps the error.
  bool exec(const QString& sql, const QVariantList& values = {}) {
    QSqlQuery query(db());
    return exec(query, sql, values);
  }
  bool exec(QSqlQuery& query, const QString& sql, const QVariantList& values = {}) {
    // An empty sql means that the query is already prepared, as insertLoop and countLoop are, and
    // only takes new values.
    if (!sql.isEmpty() && !query.prepare(sql)) return keep(query.lastError());
    for (qsizetype i = 0; i < values.size(); ++i) query.bindValue(static_cast<int>(i), values[i]);
    return query.exec() || keep(query.lastError());
  }
  // Returns false so that a failing step can record its error and return in one expression.
  bool keep(const QSqlError& failure) {
    error = failure;
    return false;
  }
  // The first column of the first row; an invalid QVariant without one.
  QVariant value(const QString& sql, const QVariantList& values = {}) {
    QSqlQuery query(db());
    if (!exec(query, sql, values) || !query.next()) return {};
    return query.value(0);
  }

  // A row just written is not there: -1, with an error to tell.
  qint64 missing() {
    if (!error.isValid())
      keep(QSqlError({}, "a row just written is missing", QSqlError::UnknownError));
    return -1;
  }
  qint64 addressId(const QString& text);
  qint64 outcomeCode(int kind, const QString& status);
  bool createSchema();
  bool migrate(int from);
  bool prune(int retentionDays);
  std::optional<double> medianOf(qint64 run, qint64 received);
  Trouble tryOpen(int retentionDays);
  void release();
  // Sets the message for a failure of `what` and closes; false.
  bool fail(const QString& what);
};

// Three kinds of answer: 0 for no address, -1 for a failure, otherwise the row's id. Callers have
// to test for -1 before they store the result.
qint64 HistoryStore::Private::addressId(const QString& text) {
  if (text.isEmpty()) return 0;
  if (const auto known = addresses.constFind(text); known != addresses.cend()) return *known;
  if (!exec("INSERT OR IGNORE INTO addresses(text) VALUES(?)", {text})) return -1;
  // Selected rather than taken from last_insert_rowid(), which does not change when the insert is
  // ignored because the text is already there.
  const QVariant id = value("SELECT id FROM addresses WHERE text = ?", {text});
  if (!id.isValid()) return missing();
  return addresses[text] = id.toLongLong();
}

// The code stands for the pair, so the same text under two kinds gets two rows. Returns -1 on
// failure.
qint64 HistoryStore::Private::outcomeCode(int kind, const QString& status) {
  const QPair<int, QString> key{kind, status};
  if (const auto known = outcomes.constFind(key); known != outcomes.cend()) return *known;
  // A null QString binds as NULL: a reply's empty status is ''.
  if (!exec("INSERT OR IGNORE INTO outcomes(kind, status) VALUES(?, coalesce(?, ''))",
            {kind, status}))
    return -1;
  // The coalesce has to match the one in the insert: comparing status with NULL would find no row.
  const QVariant code = value(
      "SELECT code FROM outcomes WHERE kind = ? AND status = coalesce(?, '')", {kind, status});
  if (!code.isValid()) return missing();
  return outcomes[key] = code.toLongLong();
}

// Runs the statements in order, as the index needs its table. Stopping halfway is harmless because
// tryOpen rolls the whole transaction back.
bool HistoryStore::Private::createSchema() {
  for (const char* statement : kSchema)
    if (!exec(statement)) return false;
  return true;
}

// From the version-1 layout: runs(id, host, start_ms) and one table of loops with their
// outcomes and addresses as text.
bool HistoryStore::Private::migrate(int from) {
  if (from == 0) return createSchema();
  // The old tables are renamed first because createSchema needs their names. Runs keep their ids,
  // so the loops still point at the right run; the interval, the timeout and the finished flag,
  // which the old layout lacks, get fixed values.
  if (from == 1) {
    if (!exec("ALTER TABLE runs RENAME TO runs_v1") ||
        !exec("ALTER TABLE loops RENAME TO loops_v1") || !createSchema() ||
        !exec("INSERT INTO runs(id, host, start_ms, interval_ms, timeout_ms, finished)"
              " SELECT id, host, start_ms, 1000, 3000, 1 FROM runs_v1") ||
        !exec("INSERT OR IGNORE INTO addresses(text) SELECT DISTINCT address FROM loops_v1"
              " WHERE address IS NOT NULL AND address <> ''") ||
        !exec("CREATE TEMP TABLE outcome_map(text TEXT PRIMARY KEY, code INTEGER, router INTEGER)"))
      return false;
    // Each distinct text is split once and its codes are put in a temporary table, so the loops
    // themselves can be copied by a single statement.
    QSqlQuery texts(db());
    if (!exec(texts, "SELECT DISTINCT outcome FROM loops_v1")) return false;
    while (texts.next()) {
      const QString text = texts.value(0).toString();
      const auto [kind, failure] = parseOutcomeText(text);
      const qint64 code = outcomeCode(kind, failure.first);
      const qint64 router = addressId(failure.second);
      if (code < 0 || router < 0 ||
          !exec("INSERT INTO temp.outcome_map VALUES(?, ?, ?)",
                {text, code, router == 0 ? QVariant() : QVariant(router)}))
        return false;
    }
    // The old row order becomes seq, counted from 0 within each run: three loops get 0, 1 and 2.
    // The left join keeps loops without an address. The recount has to follow the copy, since it
    // counts the new rows, and the old tables go last.
    return exec(
               "INSERT INTO loops(run, seq, time_ms, loop, outcome, address, router, rtt_us,"
               " rtt_ms, ttl, bytes)"
               " SELECT l.run, row_number() OVER (PARTITION BY l.run ORDER BY l.rowid) - 1,"
               " l.time_ms, l.loop, m.code, a.id, m.router, l.rtt_us, l.rtt_ms, l.ttl, l.bytes"
               " FROM loops_v1 l JOIN temp.outcome_map m ON m.text = l.outcome"
               " LEFT JOIN addresses a ON a.text = l.address") &&
           exec(kRecount) && exec("DROP TABLE loops_v1") && exec("DROP TABLE runs_v1") &&
           exec("DROP TABLE temp.outcome_map");
  }
  return true;
}

// Deletes runs that ended before the cutoff and trims those that reach across it. A retention of 0
// or less keeps everything. It runs inside tryOpen's transaction, so a failure here deletes
// nothing.
bool HistoryStore::Private::prune(int retentionDays) {
  if (retentionDays <= 0) return true;
  // The days are widened first because the product outgrows 32 bits: 30 days are 2,592,000,000 ms.
  const qint64 cutoff =
      QDateTime::currentMSecsSinceEpoch() - qint64{retentionDays} * 24 * 3600 * 1000;
  const QString old = "SELECT id FROM runs WHERE coalesce(last_ms, start_ms) < ?";
  // Loops and events go before their runs, since the subquery finds them through the rows in runs.
  // A run without loops is judged by its start.
  if (!exec("DELETE FROM loops WHERE run IN (" + old + ")", {cutoff}) ||
      !exec("DELETE FROM events WHERE run IN (" + old + ")", {cutoff}) ||
      !exec("DELETE FROM runs WHERE coalesce(last_ms, start_ms) < ?", {cutoff}))
    return false;
  // Runs that began before the cutoff keep their later loops.
  QSqlQuery straddling(db());
  if (!exec(straddling, "SELECT id FROM runs WHERE start_ms < ?", {cutoff})) return false;
  while (straddling.next()) {
    const qint64 run = straddling.value(0).toLongLong();
    // The recount moves start_ms to the first loop that is left and clears the median, which no
    // longer fits; runs() then works it out again.
    if (!exec("DELETE FROM loops WHERE run = ? AND time_ms < ?", {run, cutoff}) ||
        !exec("DELETE FROM events WHERE run = ? AND time_ms < ?", {run, cutoff}) ||
        !exec(QString(kRecount) + " WHERE id = ?", {run}))
      return false;
  }
  return true;
}

// Lets SQLite sort and reads only the middle: 5 replies skip 2 and take the third; 4 skip 1 and
// average the second and third. The received count must match the stored replies, or the offset
// misses the middle.
std::optional<double> HistoryStore::Private::medianOf(qint64 run, qint64 received) {
  if (received == 0) return std::nullopt;
  QSqlQuery middle(db());
  middle.setForwardOnly(true);
  if (!exec(middle,
            "SELECT rtt_us FROM loops WHERE run = ? AND outcome IN"
            " (SELECT code FROM outcomes WHERE kind = 0) ORDER BY rtt_us LIMIT 2 OFFSET ?",
            {run, (received - 1) / 2}) ||
      !middle.next())
    return std::nullopt;
  const double first = middle.value(0).toDouble();
  if (received % 2 != 0 || !middle.next()) return first;
  return (first + middle.value(0).toDouble()) / 2;
}

// Success shows in open, not in the returned value. The version is checked before anything is
// written, so a file that is newer or not ours stays unchanged. Migration, version number and
// pruning then share one transaction and take effect together or not at all.
Trouble HistoryStore::Private::tryOpen(int retentionDays) {
  error = {};
  newer = false;
  {
    // In a block of its own so that this handle is gone before release() removes the connection.
    QSqlDatabase database = QSqlDatabase::addDatabase("QSQLITE", connection);
    database.setDatabaseName(path);
    // A writer elsewhere gets a second to finish before the file counts as locked.
    database.setConnectOptions("QSQLITE_BUSY_TIMEOUT=1000");
    if (!database.open()) {
      keep(database.lastError());
      return troubleOf(error, path);
    }
  }
  // SQLite does not read the file when it opens it, so damage or a file that is no database first
  // shows here.
  const QVariant version = value("PRAGMA user_version");
  if (!version.isValid()) return troubleOf(error, path);
  if (version.toInt() > kSchemaVersion) {
    newer = true;
    return Trouble::Other;
  }
  // An empty file is new; any other without our version is not a history of ours, and is
  // left exactly as it is.
  if (version.toInt() == 0 && value("SELECT count(*) FROM sqlite_master").toInt() != 0) {
    keep(QSqlError({}, "not a KavPing history", QSqlError::UnknownError));
    return Trouble::Other;
  }
  // Write-ahead logging: a reader never waits for the writer, and a commit needs no fsync of
  // the database (synchronous=NORMAL); a crash of the program loses no committed loop.
  if (value("PRAGMA journal_mode=WAL").toString().compare("wal", Qt::CaseInsensitive) != 0) {
    if (!error.isValid())
      keep(QSqlError({}, "write-ahead logging refused", QSqlError::UnknownError));
    return troubleOf(error, path);
  }
  // The synchronous setting cannot be changed inside a transaction, so it comes first. IMMEDIATE
  // takes the write lock now, so another writer is noticed here and not in the middle of a
  // migration.
  if (!exec("PRAGMA synchronous=NORMAL") || !exec("BEGIN IMMEDIATE")) return troubleOf(error, path);
  if (!migrate(version.toInt()) || !exec(QString("PRAGMA user_version=%1").arg(kSchemaVersion)) ||
      !prune(retentionDays) || !exec("COMMIT")) {
    const Trouble trouble = troubleOf(error, path);
    // Uses a query of its own, so error still holds the failure that fail() will report.
    QSqlQuery(db()).exec("ROLLBACK");
    return trouble;
  }
  // Prepared only now, because the tables they name may have just been created.
  insertLoop = std::make_unique<QSqlQuery>(db());
  countLoop = std::make_unique<QSqlQuery>(db());
  if (!insertLoop->prepare(
          "INSERT INTO loops(run, seq, time_ms, loop, outcome, address, router,"
          " rtt_us, rtt_ms, ttl, bytes) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)") ||
      !countLoop->prepare("UPDATE runs SET last_ms = ?, loops = loops + 1,"
                          " received = received + ?, failed = failed + ? WHERE id = ?")) {
    keep(insertLoop->lastError().isValid() ? insertLoop->lastError() : countLoop->lastError());
    return troubleOf(error, path);
  }
  open = true;
  return Trouble::Other;  // not looked at once open
}

// Does nothing harmful when called twice or without a connection. The prepared queries must be
// destroyed before the connection is removed, and the cached ids mean nothing in another file. The
// message, path and error stay for fail() to use.
void HistoryStore::Private::release() {
  open = false;
  insertLoop.reset();
  countLoop.reset();
  addresses.clear();
  outcomes.clear();
  nextSeq.clear();
  if (QSqlDatabase::contains(connection)) {
    db().close();
    QSqlDatabase::removeDatabase(connection);
  }
}

// Turns the kept error into the message and closes the store, so a single failed write ends the
// history until the next open(). The trouble is judged before anything is closed.
bool HistoryStore::Private::fail(const QString& what) {
  const Trouble trouble = troubleOf(error, path);
  release();
  switch (trouble) {
    case Trouble::Locked:
      message = "History is off: " + shown() + " is locked by another program.";
      break;
    case Trouble::ReadOnly:
      message = "History is off: " + shown() + " cannot be written (read-only).";
      break;
    case Trouble::Damaged:
      message = "History is off: " + shown() +
                " is damaged; it will be moved aside the next time KavPing starts.";
      break;
    case Trouble::Other:
      // Reads as one sentence: what is "opening" or "writing to", followed by the path.
      message = "History is off: " + what + " " + shown() + " failed (" + error.text() + ").";
      break;
  }
  return false;
}

HistoryStore::HistoryStore() : d(std::make_unique<Private>()) {}

HistoryStore::~HistoryStore() { close(); }

QString HistoryStore::defaultPath() {
  // Qt's GenericDataLocation is $XDG_DATA_HOME, else ~/.local/share.
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         "/kavping/history.sqlite";
}

// Closes any earlier file, then tries once, and once more after moving a damaged file aside. It
// may return true and still leave a message, when a new history replaced a damaged one; false
// always comes with a message.
bool HistoryStore::open(const QString& path, int retentionDays) {
  close();
  d->message.clear();
  d->path = path;
  const QString folder = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(folder)) {
    d->message =
        "History is off: the folder " + QDir::toNativeSeparators(folder) + " cannot be made.";
    return false;
  }
  Trouble trouble = d->tryOpen(retentionDays);
  if (d->open) return true;
  // Tested before fail(), which would see only Trouble::Other and report a failure without any
  // error text.
  if (d->newer) {
    d->release();
    d->message = "History is off: " + d->shown() + " was written by a newer version of KavPing.";
    return false;
  }
  if (trouble != Trouble::Damaged) return d->fail("opening");
  // Kept beside it under a name of its own, with its log, never deleted.
  d->release();
  const QString aside =
      path + ".damaged-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
  // An existing file of that name is not overwritten; the history stays off instead.
  if (QFile::exists(aside) || !QFile::rename(path, aside)) {
    d->message = "History is off: " + d->shown() + " is damaged and cannot be moved aside.";
    return false;
  }
  // The log belongs to the damaged database. Left under the old name, it would lie beside the new
  // file as if it were its own.
  for (const char* suffix : {"-wal", "-shm"})
    if (QFile::exists(path + suffix)) QFile::rename(path + suffix, aside + suffix);
  trouble = d->tryOpen(retentionDays);
  if (!d->open) return d->fail("starting a new history in");
  d->message = d->shown() + " was damaged: it was kept as " + QDir::toNativeSeparators(aside) +
               " and a new history was started.";
  return true;
}

void HistoryStore::close() {
  // Has to come before release(), while the connection still exists. If it fails, committed loops
  // are still in the log and are read from there at the next opening.
  if (d->open) checkpoint();
  d->release();
}

bool HistoryStore::isOpen() const { return d->open; }
QString HistoryStore::path() const { return d->path; }
QString HistoryStore::message() const { return d->message; }

// Returns the new run's id, or 0 when the history is off or the insert failed; SQLite numbers
// these rows from 1, so 0 is never a run.
qint64 HistoryStore::beginRun(const RunSettings& settings, const QDateTime& start) {
  if (!d->open) return 0;
  if (!d->exec(
          "INSERT INTO runs(host, start_ms, interval_ms, timeout_ms) VALUES(?, ?, ?, ?)",
          {settings.host, start.toMSecsSinceEpoch(), settings.intervalMs, settings.timeoutMs})) {
    d->fail("starting a run in");
    return 0;
  }
  const qint64 run = d->value("SELECT last_insert_rowid()").toLongLong();
  // A new run has no loops, which spares addLoop the search for the highest seq.
  d->nextSeq[run] = 0;
  return run;
}

// Writes the loop, the outcome and address rows it needs and the run's counts in one transaction,
// so the counts cannot drift from the loops. A failure rolls everything back and closes the store.
bool HistoryStore::addLoop(qint64 run, const RunRecord& record) {
  if (!d->open) return false;
  const int kind = storedKind(record.result.outcome);
  // Only a failure has text to split; the other outcomes are kept with an empty status.
  const auto [status, router] = kind == kFailure
                                    ? splitFailure(QString::fromStdString(record.result.failure))
                                    : std::pair<QString, QString>{};
  if (!d->exec("BEGIN")) return d->fail("writing to");
  const qint64 code = d->outcomeCode(kind, status);
  const qint64 address = d->addressId(record.address);
  const qint64 routerId = d->addressId(router);
  // A run not begun or already finished in this session continues after its highest stored seq: 41
  // gives 42, and no loops give 0.
  auto seq = d->nextSeq.find(run);
  if (seq == d->nextSeq.end())
    seq = d->nextSeq.insert(
        run,
        d->value("SELECT coalesce(max(seq) + 1, 0) FROM loops WHERE run = ?", {run}).toLongLong());
  const bool reply = kind == kReply;
  // Turns addressId's 0, no address, into NULL. A -1 does not get this far, as the check below
  // stops first.
  const auto orNull = [](qint64 id) { return id > 0 ? QVariant(id) : QVariant(); };
  const qint64 time = record.time.toMSecsSinceEpoch();
  // Round trips are stored for replies only, and an unknown ttl or size of -1 becomes NULL, which
  // readRun turns back into -1. A cancelled loop raises the loop count but neither received nor
  // failed.
  if (code < 0 || address < 0 || routerId < 0 ||
      !d->exec(*d->insertLoop, {},
               {run, *seq, time, record.loop, code, orNull(address), orNull(routerId),
                reply ? QVariant(record.result.roundTripUs) : QVariant(),
                reply ? QVariant(record.roundTripMs) : QVariant(),
                record.ttl >= 0 ? QVariant(record.ttl) : QVariant(),
                record.bytes >= 0 ? QVariant(record.bytes) : QVariant()}) ||
      !d->exec(*d->countLoop, {},
               {time, reply ? 1 : 0, kind == kFailure || kind == kUnknownHost ? 1 : 0, run}) ||
      !d->exec("COMMIT")) {
    // Must come before fail(), which closes the connection and also drops the ids cached during
    // this transaction.
    QSqlQuery(d->db()).exec("ROLLBACK");
    return d->fail("writing to");
  }
  // Moved on only after the commit, so a seq is not used up by a loop that was not stored.
  ++*seq;
  return true;
}

// A single statement is its own transaction, so no BEGIN is needed. As with a loop, a failed write
// turns the history off.
bool HistoryStore::addEvent(qint64 run, const HistoryEvent& event) {
  if (!d->open) return false;
  return d->exec("INSERT INTO events(run, time_ms, kind, text) VALUES(?, ?, ?, ?)",
                 {run, event.time.toMSecsSinceEpoch(), event.kind, event.text}) ||
         d->fail("writing to");
}

// Stores the median once so that the list need not sort the loops each time. A run that never gets
// here stays unfinished with a NULL median, and runs() computes it.
bool HistoryStore::finishRun(qint64 run) {
  if (!d->open) return false;
  d->nextSeq.remove(run);
  const qint64 received = d->value("SELECT received FROM runs WHERE id = ?", {run}).toLongLong();
  const auto median = d->medianOf(run, received);
  return d->exec("UPDATE runs SET finished = 1, median_us = ? WHERE id = ?",
                 {median ? QVariant(*median) : QVariant(), run}) ||
         d->fail("writing to");
}

// Newest first; an empty list can also mean that the history is off or could not be read.
std::vector<RunSummary> HistoryStore::runs() const {
  std::vector<RunSummary> list;
  if (!d->open) return list;
  QSqlQuery query(d->db());
  query.setForwardOnly(true);
  // A run without loops has no last_ms, so its start is used and its length comes out as 0.
  if (!d->exec(query,
               "SELECT id, host, start_ms, coalesce(last_ms, start_ms), loops, received, failed,"
               " median_us, interval_ms, timeout_ms, finished FROM runs"
               " ORDER BY start_ms DESC, id DESC"))
    return list;
  while (query.next()) {
    RunSummary run;
    run.id = query.value(0).toLongLong();
    run.host = query.value(1).toString();
    run.start = QDateTime::fromMSecsSinceEpoch(query.value(2).toLongLong());
    run.lengthMs = query.value(3).toLongLong() - query.value(2).toLongLong();
    run.loops = query.value(4).toLongLong();
    run.received = query.value(5).toLongLong();
    run.failed = query.value(6).toLongLong();
    run.medianUs = query.isNull(7) ? d->medianOf(run.id, run.received)
                                   : std::optional<double>(query.value(7).toDouble());
    run.intervalMs = query.value(8).toInt();
    run.timeoutMs = query.value(9).toInt();
    run.finished = query.value(10).toBool();
    list.push_back(run);
  }
  return list;
}

// Builds the whole list to find one run, including the medians not stored yet, so it is not meant
// for use in a loop.
std::optional<RunSummary> HistoryStore::run(qint64 id) const {
  for (const RunSummary& run : runs())
    if (run.id == id) return run;
  return std::nullopt;
}

// Hands over one record at a time in seq order, so a long run is never held in memory whole. An
// unknown run gives true without any call; false means that the history is off or the query
// failed.
bool HistoryStore::readRun(qint64 run, const std::function<void(const RunRecord&)>& each) const {
  if (!d->open) return false;
  const QString host = d->value("SELECT host FROM runs WHERE id = ?", {run}).toString();
  QSqlQuery query(d->db());
  query.setForwardOnly(true);
  if (!d->exec(query,
               "SELECT l.time_ms, l.loop, o.kind, o.status, a.text, r.text, l.rtt_us, l.rtt_ms,"
               " l.ttl, l.bytes FROM loops l JOIN outcomes o ON o.code = l.outcome"
               " LEFT JOIN addresses a ON a.id = l.address LEFT JOIN addresses r ON r.id = l.router"
               " WHERE l.run = ? ORDER BY l.seq",
               {run}))
    return false;
  while (query.next()) {
    RunRecord record;
    record.time = QDateTime::fromMSecsSinceEpoch(query.value(0).toLongLong());
    record.loop = query.value(1).toInt();
    record.host = host;
    record.address = query.value(4).toString();
    record.result.outcome = outcomeOf(query.value(2).toInt());
    // Puts the status and router back together, undoing splitFailure. The other outcomes carry no
    // failure text.
    if (record.result.outcome == stats::LoopResult::Outcome::Failure)
      record.result.failure = stats::failureText(query.value(3).toString().toStdString(),
                                                 query.value(5).toString().toStdString());
    // NULL reads as 0, so a loop without a reply has round trips of 0 and its outcome must be
    // checked first.
    record.result.roundTripUs = query.value(6).toUInt();
    record.roundTripMs = query.value(7).toUInt();
    record.ttl = query.isNull(8) ? -1 : query.value(8).toInt();
    record.bytes = query.isNull(9) ? -1 : query.value(9).toInt();
    each(record);
  }
  return true;
}

// Null when the history is off, the run is unknown or a query fails. Unlike readRun it reads just
// the time, outcome and round trip of each loop.
std::unique_ptr<RoundTripSeries> HistoryStore::series(qint64 run) const {
  const auto summary = this->run(run);
  if (!summary) return nullptr;
  // The few outcome codes are loaded once, so reading the loops needs no join.
  QHash<qint64, int> kinds;
  QSqlQuery query(d->db());
  query.setForwardOnly(true);
  if (!d->exec(query, "SELECT code, kind FROM outcomes")) return nullptr;
  while (query.next()) kinds[query.value(0).toLongLong()] = query.value(1).toInt();
  auto series = std::make_unique<RoundTripSeries>(summary->gapMs());
  if (!d->exec(query, "SELECT time_ms, outcome, rtt_us FROM loops WHERE run = ? ORDER BY seq",
               {run}))
    return nullptr;
  while (query.next()) {
    // A code without a row in outcomes is drawn as a failure, that is as lost.
    series->add({query.value(0).toLongLong(), query.value(2).toUInt(),
                 drawnKind(kinds.value(query.value(1).toLongLong(), kFailure))});
  }
  return series;
}

// In order of time, which the events_by_run index already provides. Empty when there are none, and
// also when the history is off.
std::vector<HistoryEvent> HistoryStore::events(qint64 run) const {
  std::vector<HistoryEvent> events;
  if (!d->open) return events;
  QSqlQuery query(d->db());
  query.setForwardOnly(true);
  if (!d->exec(query, "SELECT time_ms, kind, text FROM events WHERE run = ? ORDER BY time_ms",
               {run}))
    return events;
  while (query.next())
    events.push_back({QDateTime::fromMSecsSinceEpoch(query.value(0).toLongLong()),
                      query.value(1).toInt(), query.value(2).toString()});
  return events;
}

// Writes the run as CSV in parts of 4096 records, so that memory stays bounded: 10,000 loops go
// out as 4096, 4096 and 1808. The error pointer must not be null, as it is written without a
// check.
bool HistoryStore::exportRun(qint64 run, const QString& path, QString* error) const {
  if (!d->open || !this->run(run)) {
    *error = "That run is not in the history.";
    return false;
  }
  bool read = true;
  const bool saved = saveFile(
      path,
      [&](QIODevice& file) {
        constexpr std::size_t kPart = 4096;
        std::vector<RunRecord> part;
        bool header = true;
        bool written = true;
        const auto flush = [&] {
          QByteArray csv = runCsv(part);
          // Only the first part keeps the header row.
          if (!header) csv.remove(0, csv.indexOf("\r\n") + 2);
          header = false;
          // After one short write, written stays false and the later parts are not sent to the
          // file.
          written = written && file.write(csv) == csv.size();
          part.clear();
        };
        read = readRun(run, [&](const RunRecord& record) {
          part.push_back(record);
          if (part.size() == kPart) flush();
        });
        // Writes the last, partly filled part; for a run without loops it still writes the header
        // row.
        if (!part.empty() || header) flush();
        return read && written;
      },
      error);
  // Replaces whatever saveFile reported, since the failed read is the real cause.
  if (!read) *error = "The run could not be read from " + d->shown() + ".";
  return saved;
}

// Copies the write-ahead log into the database and cuts the log to zero length, so the main file
// holds the history by itself.
bool HistoryStore::checkpoint() { return d->open && d->exec("PRAGMA wal_checkpoint(TRUNCATE)"); }

}  // namespace kav::history
