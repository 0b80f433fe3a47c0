// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "application_window.h"

int main(int argc, char* argv[]) { return kav::runApplication(argc, argv); }
