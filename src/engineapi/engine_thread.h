#pragma once
// Threads of an engine library: every command and search thread runs its work through
// here, so that nothing thrown on it can end the host's process.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace engineapi {

inline constexpr std::size_t COMMAND_THREAD_STACK = 0x4000;
inline constexpr std::size_t SEARCH_THREAD_STACK = 0x10000;

// Runs `body` on a new thread with the given stack. A start that the system refuses, or that
// throws for want of memory, is tried again (platform::retry_thread_start): a machine short of
// threads for a moment costs no command. False when no try started it (the body is then
// dropped unrun). The body owns whatever it captured, so a thread reads its own copy of a
// command's payload. Every such thread first, and last, sends the answers that wait for a
// thread of the library's own (waiting_answers.h).
bool StartEngineThread(std::size_t stackBytes, std::function<void()> body) noexcept;
// One try only: for a thread that answers what waits, which the host's next message tries again.
bool TryStartEngineThread(std::size_t stackBytes, std::function<void()> body) noexcept;

// Reports a failure met on the host's thread as a status sent from a thread of the library's
// own: on the host's thread the message could wait for a channel that this very call holds
// (a host that sends from inside its callback). Nothing is sent when no thread can start.
void ReportFromEngineThread(std::int32_t status, std::int32_t detail) noexcept;

}  // namespace engineapi
