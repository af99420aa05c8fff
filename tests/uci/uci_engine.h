#pragma once
// A built Zelto 17 behind two pipes, driven the way a GUI drives it.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "process_harness.h"

namespace zelto::test {

using namespace std::chrono_literals;

inline const char* const IDENT =
    R"(Zelto 17 \(built [A-Z][a-z]{2} [ 0-9]\d \d{4}, \d\d:\d\d:\d\d\) by Tavrin with Moselund's syzygy probing code)";
inline const char* const BESTMOVE = R"(bestmove \S+( ponder \S+)?)";

class UciEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  void TearDown() override {
    if (!engine_) return;
    engine_->closeInput();
    EXPECT_EQ(engine_->waitExit(30s), 0);
  }
  void start(const std::vector<std::string>& args = {}, const std::string& dir = {},
             const std::string& program = ZELTO17_PATH) {
    engine_ = std::make_unique<ProcessHarness>(program, args, dir);
    ASSERT_TRUE(engine_->waitFor(IDENT)) << "no identification line";
  }
  void send(const std::string& line) { engine_->send(line); }
  // Sends one line and returns the next `count` output lines.
  std::vector<std::string> exchange(const std::string& line, std::size_t count) {
    engine_->send(line);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) {
      auto l = engine_->readLine();  // the harness's wait: long enough on a loaded machine
      if (!l) break;
      out.push_back(*l);
    }
    return out;
  }
  // Lines up to and including the first that matches `pattern`.
  std::vector<std::string> until(const std::string& pattern, std::chrono::milliseconds timeout = 30s) {
    return engine_->readUntil(pattern, timeout);
  }
  // Waits until the engine has handled everything sent so far.
  void sync() { ASSERT_TRUE(engine_->waitFor("readyok", 30s)) << "no readyok"; }
  std::unique_ptr<ProcessHarness> engine_;
};

// The largest "Hash" asks for 2^38 bytes; the tests that need it refused skip on a machine
// whose memory and swap could hold it.
inline bool machine_could_give_largest_hash() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return true;
  return (std::uint64_t{info.totalram} + info.totalswap) * info.mem_unit >= (std::uint64_t{1} << 38);
}

// Caps the address space of the running engine, so that memory growing with the input ends
// in a refused allocation instead of a swollen process. Not in sanitized builds, whose shadow
// memory alone passes any cap; false there.
inline bool cap_address_space(pid_t pid, std::uint64_t bytes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  (void)pid;
  (void)bytes;
  return false;
#else
  const rlimit limit{bytes, bytes};
  return prlimit(pid, RLIMIT_AS, &limit, nullptr) == 0;
#endif
}

// Caps the address space of the running engine at what it uses now and `headroom` more, as a
// soft limit that a later call may raise again. False where no cap can be set, as for
// cap_address_space.
inline bool cap_address_space_above_use(pid_t pid, std::uint64_t headroom);

// The address space a process uses now (VmSize), in bytes; 0 when the system does not say.
inline std::uint64_t address_space_in_use(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string word; status >> word;)
    if (word == "VmSize:") {
      std::uint64_t kb = 0;
      status >> kb;
      return kb * 1024;
    }
  return 0;
}

inline bool cap_address_space_above_use(pid_t pid, std::uint64_t headroom) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  (void)pid;
  (void)headroom;
  return false;
#else
  const std::uint64_t used = address_space_in_use(pid);
  rlimit old{};
  if (used == 0 || prlimit(pid, RLIMIT_AS, nullptr, &old) != 0) return false;
  const rlimit limit{used + headroom, old.rlim_max};
  return prlimit(pid, RLIMIT_AS, &limit, nullptr) == 0;
#endif
}

// Engines started from now on by this test process see a refused allocation as the system
// allocator reports it (null), not as a sanitizer's fatal error.
inline void let_sanitized_allocations_fail() {
  for (const char* name : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char* old = std::getenv(name);
    const std::string value = std::string(old ? old : "") + (old && *old ? ":" : "") + "allocator_may_return_null=1";
    setenv(name, value.c_str(), 1);
  }
}

// An engine for which the largest "Hash" is a size the machine cannot give.
class HashRefusalTest : public UciEngineTest {
 protected:
  void SetUp() override {
    if (machine_could_give_largest_hash()) GTEST_SKIP() << "this machine could give 256 GB";
    let_sanitized_allocations_fail();
    UciEngineTest::SetUp();
  }
};

// The memory figures that an engine reads under the test seam (ZELTO17_SEAM_SYSTEM_ROOT of
// zelto17_seamed, or platform::read_memory_figures_under in this process): the
// machine's available memory and free swap, and a control group of the process with a limit
// (0: none) in the unified hierarchy or the memory controller's own.
struct MemoryFigures {
  std::uint64_t availableMb = 0, swapFreeMb = 0;
  std::uint64_t groupLimitMb = 0, groupUsageMb = 0;
  bool unified = true;
};

// A made-up system tree that stands for "/" when the memory figures are read.
class FakeSystem {
 public:
  explicit FakeSystem(const std::string& name)
      : root_(testing::TempDir() + name + "_" + std::to_string(getpid())) {
    std::filesystem::remove_all(root_);
  }
  ~FakeSystem() { std::filesystem::remove_all(root_); }
  FakeSystem(const FakeSystem&) = delete;
  FakeSystem& operator=(const FakeSystem&) = delete;

  const std::string& root() const { return root_; }
  void write(const MemoryFigures& f) const {
    std::filesystem::remove_all(root_);
    constexpr std::uint64_t MB = std::uint64_t{1} << 20;
    const std::string v1 = "/sys/fs/cgroup/memory", v2 = "/sys/fs/cgroup/unified";
    std::vector<std::pair<std::string, std::string>> files = {
        {"/proc/meminfo", "MemTotal: 1048576 kB\nMemAvailable: " + std::to_string(f.availableMb * 1024) +
                              " kB\nSwapFree: " + std::to_string(f.swapFreeMb * 1024) + " kB\n"},
        {"/proc/self/mountinfo", "36 32 0:33 / " + v1 + " rw - cgroup cgroup rw,memory\n42 32 0:39 / " + v2 +
                                     " rw - cgroup2 cgroup2 rw\n"},
        {"/proc/self/cgroup", "4:memory:/engine\n0::/engine\n"},
    };
    if (f.groupLimitMb) {
      const std::string group = (f.unified ? v2 : v1) + "/engine/";
      files.emplace_back(group + (f.unified ? "memory.max" : "memory.limit_in_bytes"),
                         std::to_string(f.groupLimitMb * MB) + "\n");
      files.emplace_back(group + (f.unified ? "memory.current" : "memory.usage_in_bytes"),
                         std::to_string(f.groupUsageMb * MB) + "\n");
    }
    for (const auto& [path, text] : files) {
      std::filesystem::create_directories(std::filesystem::path(root_ + path).parent_path());
      std::ofstream(root_ + path) << text;
    }
  }

 private:
  std::string root_;
};

inline const char* const HASH_REFUSED = R"(info string Could not allocate 262144mb for hashtable\.)";

inline std::size_t count_matching(const std::vector<std::string>& lines, const std::string& pattern) {
  const std::regex re(pattern);
  std::size_t n = 0;
  for (const std::string& l : lines) n += std::regex_match(l, re) ? 1 : 0;
  return n;
}

}  // namespace zelto::test
