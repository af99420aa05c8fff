#pragma once
// The host's callback as the open command carries it. The field holds 4 bytes in this
// library's profile: in the 32-bit library that is the function's address. A 64-bit build of
// the same sources (the in-process tests) cannot fit an address there, so its host registers
// the function here and sends the token it gets instead.

#include <cstdint>

#include "engineapi/command_records.h"
#include "engineapi/message_channel.h"

namespace zeltomax {

// The value a host writes into the callback field for `function`.
std::uint32_t RegisterHostCallback(engineapi::HostCallback function);
// The callback to install for a received record: the record itself where addresses fit the
// field, else the function registered under its token (none for an unknown token).
engineapi::CallbackRecord ResolveHostCallback(const engineapi::CallbackRecord& received);

}  // namespace zeltomax
