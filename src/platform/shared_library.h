#pragma once
// Loading a shared library at run time and finding its exported functions by name: what the
// engine needs to bind an optional library of someone else's that it finds beside the host.

namespace platform {

using LibraryHandle = void*;
using LibraryFunction = void (*)();

// Opens the library at `path` with every symbol bound now; null when it cannot be opened.
LibraryHandle load_library(const char* path);
// The exported function `name` of `library`, or null when it exports none by that name.
LibraryFunction library_function(LibraryHandle library, const char* name);
// Releases one load of `library`; null is ignored.
void free_library(LibraryHandle library);

}  // namespace platform
