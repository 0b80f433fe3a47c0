// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "dynamic_library.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "system_calls.h"

namespace kav {

std::string libraryDirectory() {
  // The system call library is built and installed beside the others.
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&sys::calls), &self) == 0 || self.dli_fname == nullptr)
    return {};
  std::string path = self.dli_fname;
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  path.erase(slash + 1);
  // Found through the run path, it reads "/usr/bin/../lib/...": shown to users, so tidied.
  return std::filesystem::path(path).lexically_normal().string();
}

LibraryHandle LoadLibrary(const char* fileName) {
  const auto& calls = sys::calls();
  if (LibraryHandle library = calls.dlopen(fileName, RTLD_NOW | RTLD_LOCAL)) return library;
  // A sanitizer's dlopen interceptor hides the program's run path, so a bare name is also
  // looked for in the program's library directory.
  if (std::strchr(fileName, '/') != nullptr) return nullptr;
  const std::string directory = libraryDirectory();
  if (directory.empty()) return nullptr;
  return calls.dlopen((directory + fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* GetProcAddress(LibraryHandle library, const char* name) {
  return library == nullptr ? nullptr : sys::calls().dlsym(library, name);
}

void FreeLibrary(LibraryHandle library) {
  if (library != nullptr) sys::calls().dlclose(library);
}

}  // namespace kav
