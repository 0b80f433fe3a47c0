// The program's start and its message boxes: the box that shows an exception left over by an
// event handler, and the stop box when the main window cannot be created.
#pragma once

#include <exception>
#include <string>

class QWidget;
class TICMPException;

namespace kav {

// The whole program: the application object, the main window and the event loop. Without a
// usable display it says so on standard error and returns non-zero instead of aborting.
int RunApplication(int argc, char* argv[]);

// Creates and shows the main window and runs the event loop until it closes. When the window
// cannot be created, shows the stop box and returns 1.
int RunMainWindow();

// The display of an exception that left an event handler: a message box, and the program goes on.
void ShowExceptionBox(const std::exception& error);

// The stop box "Anwendungsfehler" naming the exception's class before its message. Standard
// error gets one line: the same, and when the echo engine could not start, the system's reason
// and what helps. Returns the exit code, 1.
int ShowStartupFailure(const std::exception& error);

// What helps when the echo engine could not start, for the folder holding the program's
// libraries (empty when unknown); empty when there is nothing to suggest. Only a refused
// permission gets the permission advice, naming the echo program where one is installed; a
// missing file is named.
std::string EngineStartAdvice(const TICMPException& error, const std::string& libraryDirectory);

// Moves a window that is about to be shown to the middle of the primary screen.
void CentreOnScreen(QWidget& window);

}  // namespace kav
