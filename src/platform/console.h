#pragma once
// Standard output for a host that reads the engine through a pipe: every write is
// whole lines under one lock, flushed at once (a pipe is block-buffered otherwise).

#include <mutex>
#include <string_view>

namespace platform {

// The one lock of standard output.
extern std::mutex outputMutex;

// Writes text (one or more lines, each ended by '\n') under outputMutex and flushes.
void write_lines(std::string_view text);
// The same for a caller that already holds outputMutex.
void write_lines_locked(std::string_view text);
// Standard error, flushed.
void write_error(std::string_view text);

// Observer of every text written to standard output (the logging build mirrors it).
using OutputObserver = void (*)(std::string_view text);
void set_output_observer(OutputObserver observer);

// Ends the process at once: flushes both streams and exits without running
// destructors or joining threads (a waiting worker must not hang the exit).
[[noreturn]] void fatal_exit(int code);

}  // namespace platform
