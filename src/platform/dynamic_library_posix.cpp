#include "dynamic_library.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "system_calls.h"

namespace kav {

LibraryHandle LoadLibrary(const char* fileName) {
  const auto& calls = sys::calls();
  if (LibraryHandle library = calls.dlopen(fileName, RTLD_NOW | RTLD_LOCAL)) return library;
  // A sanitizer's dlopen interceptor hides the program's run path, so a bare name is also
  // looked for beside the system call library, which is built and installed next to ours.
  Dl_info self{};
  if (std::strchr(fileName, '/') != nullptr ||
      dladdr(reinterpret_cast<void*>(&sys::calls), &self) == 0 || self.dli_fname == nullptr)
    return nullptr;
  std::string path = self.dli_fname;
  path.replace(path.rfind('/') + 1, std::string::npos, fileName);
  return calls.dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* GetProcAddress(LibraryHandle library, const char* name) {
  return library == nullptr ? nullptr : sys::calls().dlsym(library, name);
}

void FreeLibrary(LibraryHandle library) {
  if (library != nullptr) sys::calls().dlclose(library);
}

}  // namespace kav
