// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "application_exceptions.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace kav {
namespace {

// A function-local static is built on first use, so it is ready even for a call made during static
// initialization. It starts empty.
ExceptionDisplay& display() {
  static ExceptionDisplay current;
  return current;
}

}  // namespace

// typeid on the reference gives the thrown object's dynamic class. The demangled name is allocated
// with malloc, hence std::free; if demangling fails, the raw name is returned.
std::string exceptionClassName(const std::exception& error) {
  const char* mangled = typeid(error).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

void setExceptionDisplay(ExceptionDisplay newDisplay) { display() = std::move(newDisplay); }

// Standard error serves both when no display is set and when the display throws.
void handleException(const std::exception& error) noexcept {
  try {
    if (display()) {
      display()(error);
      return;
    }
  } catch (...) {
    // The display itself failed; fall back to standard error below.
  }
  std::fprintf(stderr, "%s: %s\n", exceptionClassName(error).c_str(), error.what());
}

}  // namespace kav
