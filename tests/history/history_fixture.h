// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// Recorded loops for the history's tests, and a plain SQLite connection beside the store's.
#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include "run_export.h"

namespace history_test {

constexpr qint64 kSecond = 1000;

// "1234" a reply after 1234 µs, "u" an unresolved host, "c" a cancelled lookup, anything else a
// failure with that text.
inline kav::RunRecord loopAt(int loop, qint64 timeMs, const QString& what,
                             const QString& address = "198.18.0.2") {
  kav::RunRecord record;
  record.loop = loop;
  record.time = QDateTime::fromMSecsSinceEpoch(timeMs);
  record.host = "lab.example";
  bool number = false;
  const auto us = what.toUInt(&number);
  if (number) {
    record.address = address;
    record.result.roundTripUs = us;
    record.roundTripMs = us / 1000;
    record.ttl = 64;
    record.bytes = 32;
  } else if (what == "u") {
    record.result.outcome = kav::stats::LoopResult::Outcome::UnknownHost;
  } else if (what == "c") {
    record.result.outcome = kav::stats::LoopResult::Outcome::Cancelled;
  } else {
    record.address = address;
    record.result.outcome = kav::stats::LoopResult::Outcome::Failure;
    record.result.failure = what.toStdString();
  }
  return record;
}

// A second connection to the same file, as another program would hold one.
class RawConnection {
 public:
  explicit RawConnection(const QString& path) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name_);
    db.setDatabaseName(path);
    db.open();
  }
  ~RawConnection() {
    QSqlDatabase::database(name_, false).close();
    QSqlDatabase::removeDatabase(name_);
  }
  bool exec(const QString& sql) { return QSqlQuery(QSqlDatabase::database(name_)).exec(sql); }
  QVariant value(const QString& sql) {
    QSqlQuery query(QSqlDatabase::database(name_));
    return query.exec(sql) && query.next() ? query.value(0) : QVariant();
  }

 private:
  QString name_ = "raw-" + QString::number(reinterpret_cast<quintptr>(this));
};

}  // namespace history_test
