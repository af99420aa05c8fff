// The harness starts programs the way the process tests need them: the environment a child
// sees is this process's, with the entries a test gives in place of the inherited ones.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "process_harness.h"

namespace {

using zelto::test::ProcessHarness;

// Every line `env` prints in the child that the harness starts with `changes`.
std::vector<std::string> child_environment(const std::vector<std::string>& changes) {
  ProcessHarness child("/usr/bin/env", {}, {}, changes);
  std::vector<std::string> lines;
  while (auto line = child.readLine()) lines.push_back(*line);
  EXPECT_EQ(child.waitExit(), 0);
  return lines;
}

std::vector<std::string> entries_named(const std::vector<std::string>& lines, const std::string& name) {
  std::vector<std::string> found;
  for (const std::string& line : lines)
    if (line.rfind(name + "=", 0) == 0) found.push_back(line);
  return found;
}

// Sets a variable of this process for one test and restores what was there before.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    if (old) old_ = old;
    had_ = old != nullptr;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedVariable() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_, old_;
  bool had_ = false;
};

TEST(ProcessHarness, TheChildInheritsTheEnvironmentWithTheGivenEntriesInPlace) {
  const ScopedVariable kept("ZELTO_HARNESS_KEPT", "inherited");
  const ScopedVariable replaced("ZELTO_HARNESS_REPLACED", "inherited");
  const ScopedVariable absent("ZELTO_HARNESS_ADDED", nullptr);
  const std::vector<std::string> lines =
      child_environment({"ZELTO_HARNESS_REPLACED=given", "ZELTO_HARNESS_ADDED=a=b"});
  struct Case {
    const char* name;
    std::vector<std::string> expected;
  };
  for (const Case& c : {Case{"ZELTO_HARNESS_KEPT", {"ZELTO_HARNESS_KEPT=inherited"}},
                        Case{"ZELTO_HARNESS_REPLACED", {"ZELTO_HARNESS_REPLACED=given"}},
                        Case{"ZELTO_HARNESS_ADDED", {"ZELTO_HARNESS_ADDED=a=b"}}})
    EXPECT_EQ(entries_named(lines, c.name), c.expected) << c.name;
  EXPECT_EQ(entries_named(child_environment({}), "ZELTO_HARNESS_ADDED"), std::vector<std::string>{})
      << "an entry given to one child reaches no other";
}

// The entry serves a sanitized program that ends with memory still held: its exit-time leak
// check goes, and the options this process hands down still rule the rest of its checks.
TEST(ProcessHarness, WithoutTheExitLeakCheckALeakingChildEndsCleanWithTheInheritedOptions) {
#ifndef LEAK_CHECK_CHILD_PATH
  GTEST_SKIP() << "only a tree built with the address checker has an exit-time leak check";
#else
  const auto exitCode = [](const char* mode, bool withoutLeakCheck) {
    std::vector<std::string> changes;
    if (withoutLeakCheck) changes.push_back(zelto::test::without_exit_leak_check());
    ProcessHarness child(LEAK_CHECK_CHILD_PATH, {mode}, {}, changes);
    return child.waitExit();
  };
  for (const char* none : {static_cast<const char*>(nullptr), ""}) {
    const ScopedVariable options("LSAN_OPTIONS", none);
    EXPECT_EQ(exitCode("leak", true), 0) << "the leak check ran, with " << (none ? "empty" : "no") << " options here";
  }
  // Inherited: the leak check on, an exit code of our own for any report, the reports in a
  // folder of this test's instead of its output.
  const std::filesystem::path reports =
      std::filesystem::path(::testing::TempDir()) / ("leak_check_child." + std::to_string(getpid()));
  std::filesystem::create_directories(reports);
  const std::string inherited = "detect_leaks=1:exitcode=42:log_path=" + (reports / "report").string();
  const ScopedVariable options("LSAN_OPTIONS", inherited.c_str());
  EXPECT_EQ(exitCode("leak", false), 42) << "without the entry the leak is found, with the inherited code";
  EXPECT_EQ(exitCode("leak", true), 0) << "the leak check ran";
  EXPECT_EQ(exitCode("overflow", true), 42) << "the inherited options were lost";
  std::filesystem::remove_all(reports);
#endif
}

}  // namespace
