/*
 * Forwards loading, symbol lookup and unloading of shared libraries to the dl functions reached
 * through sys::calls(), with a null handle tolerated after loading.
 */
#include "dynamic_library.h"

#include <dlfcn.h>

#include "system_calls.h"

namespace kav {

LibraryHandle LoadLibrary(const char* fileName) {
  return sys::calls().dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
}

void* GetProcAddress(LibraryHandle library, const char* name) {
  return library == nullptr ? nullptr : sys::calls().dlsym(library, name);
}

void FreeLibrary(LibraryHandle library) {
  if (library != nullptr) sys::calls().dlclose(library);
}

}  // namespace kav
