// Mapped files: only a regular file with contents is found; a directory, an empty file or a
// FIFO of that name is not, so that a caller goes on to look elsewhere.
#include "platform/mapped_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "watchdog.h"

namespace platform {
namespace {

TEST(MappedFile, OnlyARegularFileWithContentsIsFound) {
  // A folder of this process's own: other build trees run this test at the same time.
  const std::string dir = testing::TempDir() + "mapped_file_test_" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/directory");
  std::ofstream(dir + "/empty");
  std::ofstream(dir + "/file") << "contents";
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    MappedFile::Status status;
  };
  const Case cases[] = {
      {"missing", MappedFile::NOT_FOUND},
      {"directory", MappedFile::NOT_FOUND},
      {"empty", MappedFile::NOT_FOUND},
      {"fifo", MappedFile::NOT_FOUND},  // with no writer, opening it to read would wait for ever
      {"file", MappedFile::MAPPED},
  };
  const zelto::test::Watchdog watchdog("looking at a FIFO", std::chrono::seconds(20));
  for (const Case& c : cases) {
    const std::string path = dir + "/" + c.name;
    EXPECT_EQ(file_opens(path.c_str()), c.status == MappedFile::MAPPED) << c.name;
    MappedFile file;
    EXPECT_EQ(file.map(path.c_str()), c.status) << c.name;
    if (c.status == MappedFile::MAPPED) {
      ASSERT_EQ(file.size(), 8u);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), file.size()), "contents");
    } else {
      EXPECT_EQ(file.data(), nullptr) << c.name;
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform
