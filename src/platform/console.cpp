/*
 * Serialises standard output under outputMutex, flushing each write and passing it on to an
 * optional observer.
 */
#include "platform/console.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace platform {

std::mutex outputMutex;

namespace {
std::atomic<OutputObserver> observer{nullptr};
}

void set_output_observer(OutputObserver o) { observer.store(o); }

void write_lines_locked(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  // The observer runs inside the lock, so mirrored texts keep the order of the writes.
  if (OutputObserver o = observer.load()) o(text);
}

void write_lines(std::string_view text) {
  std::lock_guard lock(outputMutex);
  write_lines_locked(text);
}

void write_error(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void fatal_exit(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  // _exit skips stdio's own flushing, hence the explicit flushes above.
  _exit(code);
}

}  // namespace platform
