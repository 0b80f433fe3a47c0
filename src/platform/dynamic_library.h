// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// Loading a library at run time and finding its entry points by name.
#pragma once

#include <string>

namespace kav {

using LibraryHandle = void*;

// The library's handle, or nullptr when it cannot be loaded. A bare file name is searched
// for along the program's run path.
LibraryHandle LoadLibrary(const char* fileName);

// The entry point's address, or nullptr when the library has none of that name.
void* GetProcAddress(LibraryHandle library, const char* name);

void FreeLibrary(LibraryHandle library);

// The folder the program's own libraries were loaded from, normalised and ending in '/': the
// echo helper, and the echo program, are installed there too. Empty when it cannot be told.
std::string libraryDirectory();

}  // namespace kav
