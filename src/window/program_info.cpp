// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "program_info.h"

namespace kav::program {

// KAVPING_VERSION and KAVPING_RELEASE_DATE come from CMake, for this file alone: a new version
// rebuilds nothing else.
QString version() { return QStringLiteral(KAVPING_VERSION); }

QString releaseDate() { return QStringLiteral(KAVPING_RELEASE_DATE); }

QStringList licenceLines() {
  return {
      QStringLiteral(
          "Licence: GPL-3.0-or-later, the GNU General Public License version 3 or later"),
      QStringLiteral("This is free software: you may change and redistribute it under its terms."),
      QStringLiteral("There is NO WARRANTY, to the extent permitted by law.")};
}

QString licenceTextPath() { return QStringLiteral("/usr/share/common-licenses/GPL-3"); }

}  // namespace kav::program
