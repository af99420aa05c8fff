#pragma once
// The file name of the loaded module (shared library or program) that this code is
// linked into, as the dynamic loader reports it.

#include <string>

namespace platform {

// Empty when the loader does not know the module.
std::string own_module_path();
// Where the module is loaded, its handle as a module-handle lookup of its file name gives it; null
// when the loader does not know it. Like the path, asked of the loader: ask where the loader's lock
// is free or the caller's own (the module's load), never on a thread that an unload may wait for.
const void* own_module_handle();

}  // namespace platform
