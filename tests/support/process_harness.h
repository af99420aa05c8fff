#pragma once
// Drives a console program the way a host does: lines in through a pipe, lines out
// through another, with time-outs on every wait.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace zelto::test {

// How long a wait for output or for the exit lasts unless the test says otherwise. Only a
// hang should reach it: a sanitized program on a busy machine may take many seconds to answer.
inline constexpr std::chrono::seconds OUTPUT_WAIT{60};

class ProcessHarness {
 public:
  // Starts `program` with `args`; standard error is passed through to the test's. The program
  // inherits this process's environment, with each "NAME=VALUE" of `environment` in place of
  // the inherited variable of that name.
  explicit ProcessHarness(const std::string& program, const std::vector<std::string>& args = {},
                          const std::string& workingDirectory = {},
                          const std::vector<std::string>& environment = {});
  ~ProcessHarness();
  ProcessHarness(const ProcessHarness&) = delete;
  ProcessHarness& operator=(const ProcessHarness&) = delete;

  void send(const std::string& line);  // appends '\n'
  void sendRaw(const std::string& bytes);

  // The next output line, or nullopt when none arrives in time or the output ended.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = OUTPUT_WAIT);
  // Reads lines until one matches `pattern` (whole line); returns it, or nullopt on time-out.
  // Every line read on the way is kept in `transcript()`.
  std::optional<std::string> waitFor(const std::string& pattern, std::chrono::milliseconds timeout = OUTPUT_WAIT);
  // Lines read up to and including the first match of `pattern`; empty on time-out.
  std::vector<std::string> readUntil(const std::string& pattern, std::chrono::milliseconds timeout = OUTPUT_WAIT);
  // True when no output line arrives for `duration`.
  bool silentFor(std::chrono::milliseconds duration);

  void closeInput();
  // Exit code after the program ends (-1 on time-out, 128 + signal when killed by one).
  int waitExit(std::chrono::milliseconds timeout = OUTPUT_WAIT);

  const std::vector<std::string>& transcript() const { return transcript_; }
  pid_t pid() const { return pid_; }

 private:
  bool fillBuffer(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::string buffer_;
  bool eof_ = false;
  int exitCode_ = -1;
  std::vector<std::string> transcript_;
};

// The environment entry that turns off the exit-time leak check of a sanitized program and
// keeps every other leak-check option this process has: for a program that ends, by design,
// with a thread still running in it.
std::string without_exit_leak_check();

// Path of the shared read-only test data (../shared from the project root).
std::string shared_dir();

}  // namespace zelto::test
