#pragma once
// The file name of the loaded module (shared library or program) that this code is
// linked into, as the dynamic loader reports it.

#include <string>

namespace platform {

// Empty when the loader does not know the module.
std::string own_module_path();

}  // namespace platform
