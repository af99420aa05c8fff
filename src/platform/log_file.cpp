#include "platform/log_file.h"

#include <cstdio>
#include <fstream>
#include <mutex>

#include "platform/clock.h"

namespace platform {

namespace {
std::mutex logMutex;  // never held together with the output lock
std::ofstream logFile;
bool logOpen = false;  // the log was opened, even if the file failed
std::int64_t logStartTime = 0;
}  // namespace

void log_open(const std::string& path) {
  std::lock_guard lock(logMutex);
  if (logOpen) return;
  logFile.clear();
  logFile.open(path, std::ios::out | std::ios::app);
  logOpen = true;
}

void log_close() {
  std::lock_guard lock(logMutex);
  if (!logOpen) return;
  logFile.close();
  logOpen = false;
}

void log_set_start_time(std::int64_t ms) {
  std::lock_guard lock(logMutex);
  logStartTime = ms;
}

void log_line(std::string_view text) {
  std::lock_guard lock(logMutex);
  if (!logOpen) return;
  const long long t = now_ms() - logStartTime;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%10lld.%3lld: ", t / 1000, t % 1000);
  logFile << stamp << text << std::endl;
}

}  // namespace platform
