// The program's start, and the stop box when the main window cannot be created.
#pragma once

#include <exception>

namespace kav {

// The whole program: the application object, the main window and the event loop. Without a
// usable display it says so on standard error and returns non-zero instead of aborting.
int runApplication(int argc, char* argv[]);

// Creates and shows the main window and runs the event loop until it closes. When the window
// cannot be created, shows the stop box and returns 1.
int runMainWindow();

// The stop box "Anwendungsfehler" naming the exception's class before its message, with a hint
// on standard error when the echo engine could not start. Returns the exit code, 1.
int ShowStartupFailure(const std::exception& error);

}  // namespace kav
