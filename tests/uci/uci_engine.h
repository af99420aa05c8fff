#pragma once
// A built Zelto 17 behind two pipes, driven the way a GUI drives it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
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
      auto l = engine_->readLine(10s);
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

inline std::size_t count_matching(const std::vector<std::string>& lines, const std::string& pattern) {
  const std::regex re(pattern);
  std::size_t n = 0;
  for (const std::string& l : lines) n += std::regex_match(l, re) ? 1 : 0;
  return n;
}

}  // namespace zelto::test
