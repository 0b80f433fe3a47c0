// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// A program of the user's for the tests of alerts: a shell script, as users write them.
#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace kav::test {

// Writes folder/name, which runs body in folder; its path, or empty where it could not.
inline QString writeUserProgram(const QTemporaryDir& folder, const QString& name,
                                const QString& body) {
  const QString path = folder.filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return {};
  file.write(("#!/bin/sh\ncd '" + folder.path() + "' || exit 9\n" + body + "\n").toUtf8());
  file.close();
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return path;
}

}  // namespace kav::test
