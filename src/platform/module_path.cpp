#include "platform/module_path.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

namespace platform {

std::string own_module_path() {
  Dl_info info{};
  // Any address inside this module names it; this function's own will do.
  if (dladdr(reinterpret_cast<void*>(&own_module_path), &info) == 0 || info.dli_fname == nullptr) return {};
  // A module loaded by a relative name is reported with that name; make it absolute.
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) != nullptr) return resolved;
  return info.dli_fname;
}

const void* own_module_handle() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&own_module_handle), &info) == 0) return nullptr;
  return info.dli_fbase;
}

}  // namespace platform
