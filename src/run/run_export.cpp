// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "run_export.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

namespace kav {

QString timeText(const QDateTime& time) {
  // The local offset written out, +01:00 and the like, not the zone's name.
  return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QString outcomeText(const stats::LoopResult& result) {
  switch (result.outcome) {
    case stats::LoopResult::Outcome::Reply: return "reply";
    case stats::LoopResult::Outcome::Failure: return QString::fromStdString(result.failure);
    case stats::LoopResult::Outcome::UnknownHost: return "unknown host";
    case stats::LoopResult::Outcome::Cancelled: return "cancelled";
  }
  return {};
}

QString csvField(const QString& text) {
  QString field = text;
  // A spreadsheet would run these as a formula; a leading quote keeps them text.
  if (!field.isEmpty() && QStringLiteral("=+-@\t\r").contains(field.front())) field.prepend('\'');
  if (field.contains(',') || field.contains('"') || field.contains('\n') || field.contains('\r')) {
    field.replace("\"", "\"\"");
    field = '"' + field + '"';
  }
  return field;
}

QByteArray runCsv(const std::vector<RunRecord>& records) {
  QString text = "loop,time,host,address,outcome,rtt_ms,rtt_precise_ms,ttl,bytes\r\n";
  for (const RunRecord& record : records) {
    const bool reply = record.result.outcome == stats::LoopResult::Outcome::Reply;
    const QStringList fields{
        QString::number(record.loop),
        timeText(record.time),
        csvField(record.host),
        csvField(record.address),
        csvField(outcomeText(record.result)),
        // No reply, no round trip: an empty field, which a spreadsheet's average leaves out.
        reply ? QString::number(record.roundTripMs) : QString(),
        reply ? QString::number(record.result.roundTripUs / 1000.0, 'f', 3) : QString(),
        record.ttl >= 0 ? QString::number(record.ttl) : QString(),
        record.bytes >= 0 ? QString::number(record.bytes) : QString(),
    };
    text += fields.join(',') + "\r\n";
  }
  return text.toUtf8();
}

QString unwritableReason(const QString& path) {
  const QFileInfo info(path);
  if (!info.absoluteDir().exists())
    return "The folder " + QDir::toNativeSeparators(info.absolutePath()) + " does not exist.";
  const QString shown = QDir::toNativeSeparators(info.absoluteFilePath());
  if (info.isDir()) return "Cannot write " + shown + ": it is a folder.";
  // The file is written beside itself first and then renamed: the folder must take a new file.
  QTemporaryFile probe(info.absoluteDir().filePath(".kavping-XXXXXX"));
  if (!probe.open()) return "Cannot write " + shown + ": " + probe.errorString();
  return {};
}

bool saveFile(const QString& path, const QByteArray& bytes, QString* error) {
  return saveFile(
      path, [&bytes](QIODevice& file) { return file.write(bytes) == bytes.size(); }, error);
}

bool saveFile(const QString& path, const std::function<bool(QIODevice& file)>& write,
              QString* error) {
  if (const QString reason = unwritableReason(path); !reason.isEmpty()) {
    *error = reason;
    return false;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || !write(file) || !file.commit()) {
    *error = "Cannot write " + QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()) + ": " +
             file.errorString();
    return false;
  }
  return true;
}

}  // namespace kav
