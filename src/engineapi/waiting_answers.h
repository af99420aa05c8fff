#pragma once
// Answers that wait for a thread of the library's own. A host's thread never answers: it may be
// inside the host's callback, holding the channel. So a command 1, 2 or 3 whose thread cannot
// start is answered later, as a failure, by whichever library thread runs next: every library
// thread sends what waits as it starts and as it ends, and after each host message the framework
// tries to start a thread for it. The library adds what it keeps waiting itself (refused searches).

#include <cstdint>

#include "engineapi/command_records.h"

namespace engineapi {

// The library's reading of the callback field of an open command (null: the record as it is).
using CallbackResolver = CallbackRecord (*)(const CallbackRecord& received);

// Host's thread: a command whose thread could not start holds CommandThreadBusy under `ticket`
// until a library thread answers it: a status that says it failed (0 with the command-thread
// detail), the flag freed, then `answer`. `install` (an open command's callback, else null) is
// installed first, read through `resolve`, so that the answer reaches the host that opened.
void HoldCommandAnswer(std::int32_t ticket, std::int32_t answer, const CallbackRecord* install,
                       CallbackResolver resolve) noexcept;

// Library threads only, outside every lock: sends the command's answer that waits, if any, then
// what the library keeps waiting (its bound hook).
void SendWaitingAnswers() noexcept;

// Host's thread, after every message: one try at a thread that sends a command's answer that
// waits; none is started while another is on its way.
void StartWaitingAnswers() noexcept;

// The library's own waiting answers: sent by `hook` on library threads; it must not block for
// long. Null unbinds.
void BindLibraryAnswers(void (*hook)()) noexcept;

// Unload: a command's answer that waits is given up and its flag freed; no thread waits for it.
void DropWaitingAnswers() noexcept;

}  // namespace engineapi
