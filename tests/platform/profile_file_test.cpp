// The settings-file reader: sections and keys without regard to case, trimmed values, the
// first match, comments, and the fallback for whatever is missing.
#include "platform/profile_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace platform {
namespace {

TEST(ProfileFile, ValuesOfSectionsAndKeys) {
  const std::string path = testing::TempDir() + "profile_file_test.ini";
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
  for (const Case& c : cases) EXPECT_EQ(read_profile_string(path, c.section, c.key, "fallback"), c.value) << c.section << "/" << c.key;
  std::remove(path.c_str());
  EXPECT_EQ(read_profile_string(path, "Tablebase", "Path", "fallback"), "fallback") << "no file";
}

}  // namespace
}  // namespace platform
