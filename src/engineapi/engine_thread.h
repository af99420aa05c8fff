#pragma once
// Threads of an engine library: every command and search thread runs its work through
// here, so that nothing thrown on it can end the host's process.

#include <cstddef>
#include <functional>

namespace engineapi {

inline constexpr std::size_t COMMAND_THREAD_STACK = 0x4000;
inline constexpr std::size_t SEARCH_THREAD_STACK = 0x10000;

// Runs `body` on a new thread with the given stack; false when the thread could not be
// started (the body is then dropped unrun). The body owns whatever it captured, so a
// thread reads its own copy of a command's payload.
bool StartEngineThread(std::size_t stackBytes, std::function<void()> body);

}  // namespace engineapi
