/*
 * Converts a host callback into the 32-bit value the open command carries, and back again. Where a
 * pointer fits the profile's callback field, the value is the address itself. Otherwise a
 * mutex-guarded registry hands out 1-based tokens, and each distinct function is stored once.
 */
#include "nativeengine/host_callback.h"

#include <mutex>
#include <vector>

#include "platform/module_object.h"
#include "engineapi/profile.h"

namespace zeltomax {

namespace {

constexpr bool ADDRESS_FITS = sizeof(void*) <= engineapi::profile::CALLBACK_ADDRESS_BYTES;

std::mutex registryMutex;
constinit platform::ModuleObject<std::vector<engineapi::HostCallback>> registered;
std::vector<engineapi::HostCallback>& Registered() { return registered.get(); }

}  // namespace

std::uint32_t RegisterHostCallback(engineapi::HostCallback function) {
  if constexpr (ADDRESS_FITS) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(function));
  } else {
    std::lock_guard lock(registryMutex);
    std::vector<engineapi::HostCallback>& functions = Registered();
    for (std::size_t i = 0; i < functions.size(); ++i)
      if (functions[i] == function) return static_cast<std::uint32_t>(i + 1);
    functions.push_back(function);
    return static_cast<std::uint32_t>(functions.size());
  }
}

engineapi::CallbackRecord ResolveHostCallback(const engineapi::CallbackRecord& received) {
  if constexpr (ADDRESS_FITS) {
    return received;
  } else {
    engineapi::CallbackRecord resolved;
    resolved.context = received.context;
    std::lock_guard lock(registryMutex);
    const std::vector<engineapi::HostCallback>& functions = Registered();
    // Token 0 and tokens past the end of the list leave the address default-constructed.
    if (received.address >= 1 && received.address <= functions.size())
      resolved.address = reinterpret_cast<std::uintptr_t>(functions[received.address - 1]);
    return resolved;
  }
}

}  // namespace zeltomax
