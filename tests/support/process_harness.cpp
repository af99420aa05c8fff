/*
 * Runs a program as a child process with its standard input and output on pipes, and talks to it
 * line by line. The constructor forks and execs the program. send writes to its input, while
 * readLine, waitFor, readUntil and silentFor take complete lines from a buffer that fillBuffer
 * fills under a deadline; every line they return is kept in the transcript. closeInput followed by
 * waitExit gives the exit code, and the destructor kills and reaps a child whose exit was never
 * seen.
 */
#include "process_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace zelto::test {

using Clock = std::chrono::steady_clock;

namespace {

// The name part of a "NAME=VALUE" entry.
std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// This process's environment with `changes` in place of the entries of the same names.
std::vector<std::string> child_environment(const std::vector<std::string>& changes) {
  // Entries named by a change are dropped and every change is appended at the end, so a change
  // with a new name simply adds a variable.
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view name = name_of(*e);
    bool replaced = false;
    for (const std::string& change : changes) replaced |= name_of(change) == name;
    if (!replaced) entries.emplace_back(*e);
  }
  entries.insert(entries.end(), changes.begin(), changes.end());
  return entries;
}

}  // namespace

ProcessHarness::ProcessHarness(const std::string& program, const std::vector<std::string>& args,
                               const std::string& workingDirectory, const std::vector<std::string>& environment) {
  int in[2], out[2];
  // Close-on-exec keeps all four pipe ends out of the exec'd program. The dup2 copies on 0 and 1
  // lose that flag, so only they survive exec.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Built before the fork: the child of a threaded process may only call what is safe there.
  const std::vector<std::string> entries = child_environment(environment);
  std::vector<char*> envp;
  for (const std::string& e : entries) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // A failed chdir exits with 126 and a failed execve with 127, and waitExit reports these as
    // the exit code.
    if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The parent drops the child's ends: if out[1] stayed open here, reads would never see end of
  // file after the child exits.
  close(in[0]);
  close(out[1]);
  toChild_ = in[1];
  fromChild_ = out[0];
  signal(SIGPIPE, SIG_IGN);  // a child that has exited must not kill the test on write
}

ProcessHarness::~ProcessHarness() {
  if (toChild_ >= 0) close(toChild_);
  // exitCode_ stays negative until waitExit has reaped the child. Otherwise the child is killed
  // and reaped here, so no zombie remains.
  if (pid_ > 0 && exitCode_ < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (fromChild_ >= 0) close(fromChild_);
}

void ProcessHarness::sendRaw(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(toChild_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the program has closed its input; a later wait reports it
    }
    done += static_cast<std::size_t>(n);
  }
}

void ProcessHarness::send(const std::string& line) { sendRaw(line + "\n"); }

// Each call does at most one read of up to 4096 bytes. It returns false when the deadline has
// passed, when poll times out or fails, or at end of file, which stays latched in eof_.
bool ProcessHarness::fillBuffer(Clock::time_point deadline) {
  if (eof_) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return false;
  pollfd p{fromChild_, POLLIN, 0};
  const int r = poll(&p, 1, static_cast<int>(left));
  if (r <= 0) return false;
  char chunk[4096];
  const ssize_t n = read(fromChild_, chunk, sizeof chunk);
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

std::optional<std::string> ProcessHarness::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    // Only newline-ended lines are returned; a trailing partial line stays in buffer_ even after
    // end of file.
    const std::size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      transcript_.push_back(line);
      return line;
    }
    if (!fillBuffer(deadline)) {
      // When a fill fails with time left and no end of file, as when poll is interrupted, the loop
      // goes round again.
      if (Clock::now() < deadline && !eof_) continue;
      return std::nullopt;
    }
  }
}

std::optional<std::string> ProcessHarness::waitFor(const std::string& pattern, std::chrono::milliseconds timeout) {
  const std::regex re(pattern);
  const auto deadline = Clock::now() + timeout;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto line = readLine(left);
    if (!line) return std::nullopt;
    // regex_match needs the whole line to match. Lines that do not match are consumed but stay in
    // the transcript.
    if (std::regex_match(*line, re)) return line;
  }
}

std::vector<std::string> ProcessHarness::readUntil(const std::string& pattern, std::chrono::milliseconds timeout) {
  const std::size_t first = transcript_.size();
  if (!waitFor(pattern, timeout)) return {};
  // The result runs from the first line read in this call through the matching one. On timeout it
  // is empty, though the lines read stay in the transcript.
  return {transcript_.begin() + static_cast<std::ptrdiff_t>(first), transcript_.end()};
}

bool ProcessHarness::silentFor(std::chrono::milliseconds duration) {
  // Also true at once after end of file. A line that does arrive is consumed and recorded.
  return !readLine(duration).has_value();
}

void ProcessHarness::closeInput() {
  if (toChild_ >= 0) close(toChild_);
  toChild_ = -1;
}

int ProcessHarness::waitExit(std::chrono::milliseconds timeout) {
  if (exitCode_ >= 0) return exitCode_;
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // A death by signal is reported as 128 plus the signal number, e.g. 137 for SIGKILL's 9. The
      // cached code makes later calls return at once.
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exitCode_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

std::string without_exit_leak_check() {
  // The leak checker reads its own variable after the address checker's, so this wins over both.
  const char* old = std::getenv("LSAN_OPTIONS");
  const std::string options = old != nullptr && *old != '\0' ? std::string(old) + ":" : std::string();
  // Any existing options are kept ahead of the added one: "a=1" gives
  // "LSAN_OPTIONS=a=1:detect_leaks=0".
  return "LSAN_OPTIONS=" + options + "detect_leaks=0";
}

std::string shared_dir() { return ZELTO_SHARED_DIR; }

}  // namespace zelto::test
