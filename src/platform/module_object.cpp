#include "platform/module_object.h"

#include <mutex>

// The handle that names this module to the C++ runtime's exit list: registrations made
// with it run when the module is unloaded, not after its code is gone.
extern "C" void* __dso_handle;
extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* module);

namespace platform {

namespace {

std::mutex listLock;
ModuleObjectLink* builtObjects = nullptr;  // newest first; under listLock

void run_hook(void* hook) { reinterpret_cast<void (*)()>(hook)(); }

}  // namespace

void on_module_exit(void (*hook)()) { __cxa_atexit(run_hook, reinterpret_cast<void*>(hook), &__dso_handle); }

void ModuleObjectLink::Enlist(void (*release)(ModuleObjectLink&)) {
  std::lock_guard guard(listLock);
  release_ = release;
  next_ = builtObjects;
  builtObjects = this;
}

void release_module_objects() {
  ModuleObjectLink* link = nullptr;
  {
    std::lock_guard guard(listLock);
    link = builtObjects;
    builtObjects = nullptr;
  }
  while (link != nullptr) {
    ModuleObjectLink* next = link->next_;
    link->release_(*link);
    link = next;
  }
}

}  // namespace platform
