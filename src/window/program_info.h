// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// What the program says about itself: its version and release date, set once in CMake's
// project(), and its licence. --version and the information window both print these.
#pragma once

#include <QString>
#include <QStringList>

namespace kav::program {

// "1.0.0", and the day it was released, "2026-12-15".
QString version();
QString releaseDate();

// The licence, "Licence: GPL-3.0-or-later, ...", then what the GPL asks a program to say: that
// it is free software, and that it comes with no warranty. Plain ASCII, each line short enough
// for a terminal.
QStringList licenceLines();

// Where the licence's text is on the machine (Debian keeps every GPL text there).
QString licenceTextPath();

}  // namespace kav::program
