#pragma once
// The lifetime of the loaded module (a shared library, or the program itself) and objects
// that share it. At process exit the static destructors run before a shared library's
// unload code, while its threads may still run: an object that the unload code or those
// threads touch must not be a plain static. A `ModuleObject` is built on first use, never
// destroyed by a static destructor, and destroyed only by `release_module_objects`, which
// the unload code calls once the module's threads have ended.

#include <atomic>
#include <mutex>
#include <new>
#include <type_traits>

namespace platform {

// Calls hook() once, when the process begins to exit (before the static destructors of
// modules loaded earlier, such as the host program's) or, when the module is unloaded
// first, after the module's own unload code. The hook must be a function of this module.
void on_module_exit(void (*hook)());

class ModuleObjectLink {
 protected:
  constexpr ModuleObjectLink() = default;
  // Adds the built object to the module's list, which releases in reverse order of building.
  void Enlist(void (*release)(ModuleObjectLink&));

 private:
  friend void release_module_objects();
  void (*release_)(ModuleObjectLink&) = nullptr;
  ModuleObjectLink* next_ = nullptr;
};

// Declare it `constinit` at namespace scope: it needs no initialiser and no destructor,
// so it is usable before this file's initialisers run and after the static destructors.
template <class T>
class ModuleObject : private ModuleObjectLink {
 public:
  constexpr ModuleObject() = default;

  T& get() {
    if (T* object = object_.load(std::memory_order_acquire)) return *object;
    std::lock_guard guard(buildLock_);
    T* object = object_.load(std::memory_order_relaxed);
    if (object == nullptr) {
      object = ::new (static_cast<void*>(storage_)) T();
      Enlist(&Release);
      object_.store(object, std::memory_order_release);
    }
    return *object;
  }

 private:
  static void Release(ModuleObjectLink& link) {
    auto& self = static_cast<ModuleObject&>(link);
    T* object = self.object_.exchange(nullptr, std::memory_order_acq_rel);
    if (object != nullptr) object->~T();
  }

  alignas(T) unsigned char storage_[sizeof(T)] = {};
  std::atomic<T*> object_{nullptr};
  std::mutex buildLock_;
};

static_assert(std::is_trivially_destructible_v<ModuleObject<int>>, "a module object has no static destructor");

// Destroys every built module object, the last built first; a later get() builds afresh.
// Only while no thread of the module uses them.
void release_module_objects();

}  // namespace platform
