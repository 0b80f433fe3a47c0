// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The program's start, and the stop box when the main window cannot be created.
#pragma once

#include <exception>
#include <memory>
#include <string>

class TICMPException;
class TPingForm;

namespace kav {
struct CommandLine;
}

namespace kav {

// The whole program: the application object, the main window and the event loop. Without a
// usable display it says so on standard error and returns non-zero instead of aborting.
int runApplication(int argc, char* argv[]);

// The program's windows, as start-up creates them: the main window, then the information
// window, hidden, which belongs to it. Throws what the main window's creation throws.
std::unique_ptr<TPingForm> createForms();

// Creates and shows the main window and runs the event loop until it closes. When the window
// cannot be created, shows the stop box and returns 1.
int runMainWindow();
// The same, with what the command line asks for applied once the window shows.
int runMainWindow(const CommandLine& commandLine);

// The stop box "Anwendungsfehler" naming the exception's class before its message. Standard
// error gets one line: the same, and when the echo engine could not start, the system's reason
// and what helps. Returns the exit code, 1.
int showStartupFailure(const std::exception& error);

// What helps when the echo engine could not start, for the folder holding the program's
// libraries (empty when unknown); empty when there is nothing to suggest. Only a refused
// permission gets the permission advice, naming the echo program where one is installed; a
// missing file is named.
std::string engineStartAdvice(const TICMPException& error, const std::string& libraryDirectory);

}  // namespace kav
