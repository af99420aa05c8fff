#include "platform/shared_library.h"

#include <dlfcn.h>

namespace platform {

// RTLD_LOCAL: the library's names stay out of the way of the engine's and of other libraries'.
LibraryHandle load_library(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

LibraryFunction library_function(LibraryHandle library, const char* name) {
  if (library == nullptr) return nullptr;
  // An object pointer that names a function: the POSIX way to reach code found by name.
  return reinterpret_cast<LibraryFunction>(dlsym(library, name));
}

void free_library(LibraryHandle library) {
  if (library != nullptr) dlclose(library);
}

}  // namespace platform
