// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// What happens to an exception that leaves an event handler: it is shown, and the program
// goes on. Event entry points (button clicks, timer ticks, lookup completions) catch what
// their handlers throw and pass it here.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace kav {

// The exception's class name as the program spells it ("TICMPException").
std::string exceptionClassName(const std::exception& error);

using ExceptionDisplay = std::function<void(const std::exception& error)>;

// The window installs a message box here; until then the message goes to standard error.
void setExceptionDisplay(ExceptionDisplay display);

// Shows the exception; never throws.
void handleException(const std::exception& error) noexcept;

// Runs an event handler and shows what it throws.
template <typename Handler>
void runHandler(Handler&& handler) noexcept {
  try {
    handler();
  } catch (const std::exception& error) {
    handleException(error);
  }
}

}  // namespace kav
