// The settings-file reader: sections and keys without regard to case, trimmed values, the
// first match, comments, the fallback for whatever is missing, one pair of quotes taken off,
// and answers cut to what the caller's buffer holds.
#include "platform/profile_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace platform {
namespace {

// Each process writes a file of its own: other build trees run these tests in the same
// folder at the same time.
std::string scratch_file(const std::string& name) {
  return testing::TempDir() + name + "_" + std::to_string(getpid()) + ".ini";
}

TEST(ProfileFile, ValuesOfSectionsAndKeys) {
  const std::string path = scratch_file("profile_file_test");
  std::ofstream(path) << "Path=outside any section\r\n"
                         "[Other]\r\n"
                         "CacheSizeKB=1\r\n"
                         "; a comment\r\n"
                         "[  TableBase ]\r\n"
                         "# CacheSizeKB=2\r\n"
                         "  cachesizekb  =   4096  \r\n"
                         "Path = /a/b=c ;d\r\n"
                         "Empty =\r\n"
                         "no equals sign\r\n"
                         "CACHESIZEKB=8\r\n"
                         "[tablebase]\r\n"
                         "Later=1\r\n";
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"Tablebase", "CacheSizeKB", "4096"},  // the first match, trimmed, without regard to case
      {"TABLEBASE", "path", "/a/b=c ;d"},     // everything after the first '='
      {"Tablebase", "Empty", ""},            // present but empty: not the fallback
      {"Other", "CacheSizeKB", "1"},
      {"Other", "Path", "fallback"},          // keys before the first section belong to none
      {"Tablebase", "Later", "1"},            // a section named again goes on
      {"Tablebase", "Missing", "fallback"},
      {"Missing", "CacheSizeKB", "fallback"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_profile_string(path, c.section, c.key, "fallback", 1038), c.value) << c.section << "/" << c.key;
  std::remove(path.c_str());
  EXPECT_EQ(read_profile_string(path, "Tablebase", "Path", "fallback", 1038), "fallback") << "no file";
}

// A value written within a matching pair of double or single quotes is read without them, as
// the system's settings reader does, so that blanks at its ends can be kept; a quote without
// its partner stays. The answer holds at most one character fewer than the buffer, the
// terminator's place: 1037 characters in a buffer of 1038.
TEST(ProfileFile, QuotesAndTheBufferLimit) {
  const std::string path = scratch_file("profile_file_quotes");
  const std::string longest(1037, 'x');
  struct Case {
    std::string written;  // the line's value as written after "Key="
    std::string read;
  };
  const Case cases[] = {
      {R"("/tb")", "/tb"},
      {R"(   "/tb"   )", "/tb"},            // blanks outside the quotes are trimmed first
      {R"(" /t b ")", " /t b "},            // blanks inside them are kept
      {"'/tb'", "/tb"},                      // single quotes as well
      {R"("")", ""},
      {R"(")", R"(")"},                      // one quote is no pair
      {R"("/tb)", R"("/tb)"},                // unbalanced
      {R"(/tb")", R"(/tb")"},
      {R"("/tb')", R"("/tb')"},              // two different quotes
      {R"(""/tb"")", R"("/tb")"},            // one pair only
      {R"("/a" ; b)", R"("/a" ; b)"},        // the pair must enclose the whole value
      {R"(a "b" c)", R"(a "b" c)"},
      {longest, longest},
      {longest + "y", longest},
      {std::string(5000, 'z'), std::string(1037, 'z')},
      {"\"" + longest + "\"", longest},      // the quotes come off before the cut
      {"'" + longest + "yz'", longest},
  };
  for (const Case& c : cases) {
    std::ofstream(path) << "[Tablebase]\r\nKey=" << c.written << "\r\n";
    EXPECT_EQ(read_profile_string(path, "Tablebase", "Key", "fallback", 1038), c.read) << c.written;
  }
  std::ofstream(path) << "[Tablebase]\r\nKey='abcdef'\r\n";
  EXPECT_EQ(read_profile_string(path, "Tablebase", "Key", "fallback", 4), "abc") << "a smaller buffer";
  EXPECT_EQ(read_profile_string(path, "Tablebase", "Missing", longest + "abc", 1038), longest) << "the fallback too";
  std::remove(path.c_str());
}

}  // namespace
}  // namespace platform
