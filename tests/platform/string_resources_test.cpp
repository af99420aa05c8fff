// String resources by the user's language, the module look-up by file name, and the
// start-up dialog that shows nothing on this system.
#include "platform/string_resources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog.h"

namespace platform {
namespace {

// English holds both strings and German only string 1, so asking for string 2 in German tests the
// fallback to English.
constexpr StringResource ENGLISH[] = {{1, "One"}, {2, "Two"}};
constexpr StringResource GERMAN[] = {{1, "Eins"}};
constexpr StringTable TABLES[] = {{Language::English, ENGLISH, 2}, {Language::German, GERMAN, 1}};

class StringResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The three locale variables are cleared so every test starts from English whatever the run's
    // environment; their values are saved for TearDown.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
    // Registered in each SetUp, so every test sees just these two tables.
    register_string_tables(TABLES, 2);
  }
  void TearDown() override {
    // Each saved value is restored with overwrite set, and an unset one stays unset, so the
    // environment is as it was before the test.
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name, value->c_str(), 1);
      else
        unsetenv(name);
    }
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(StringResourcesTest, TheUsersLanguageComesFromTheLocale) {
  EXPECT_EQ(user_language(), Language::English);
  setenv("LANG", "de_DE.UTF-8", 1);
  EXPECT_EQ(user_language(), Language::German);
  setenv("LC_MESSAGES", "hu_HU", 1);
  EXPECT_EQ(user_language(), Language::Hungarian) << "LC_MESSAGES before LANG";
  setenv("LC_ALL", "nl_NL", 1);
  EXPECT_EQ(user_language(), Language::Dutch) << "LC_ALL first";
  setenv("LC_ALL", "sv_SE", 1);
  EXPECT_EQ(user_language(), Language::English) << "a language without a table";
}

TEST_F(StringResourcesTest, LoadStringFallsBackToEnglishAndCutsToTheBuffer) {
  const ModuleHandle module = &TABLES;  // any non-null handle: the tables are this module's
  char buffer[8];
  // Filling with 'x' leaves no terminator from before, so EXPECT_STREQ passes only if load_string
  // wrote one itself.
  std::memset(buffer, 'x', sizeof buffer);
  setenv("LANG", "de_DE", 1);
  EXPECT_EQ(load_string(module, 1, buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "Eins");
  EXPECT_EQ(load_string(module, 2, buffer, sizeof buffer), 3);
  EXPECT_STREQ(buffer, "Two") << "missing in German: English";
  // With a size of 3, "Two" is cut to "Tw" plus its terminator, and 2 comes back: the count leaves
  // the terminator out.
  EXPECT_EQ(load_string(module, 2, buffer, 3), 2);
  EXPECT_STREQ(buffer, "Tw");
  std::strcpy(buffer, "kept");
  EXPECT_EQ(load_string(module, 9, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "kept") << "no such string: the buffer is left alone";
  EXPECT_EQ(load_string(nullptr, 1, buffer, sizeof buffer), 0);
}

TEST_F(StringResourcesTest, ModulesAreSharedLibrariesLoadedUnderTheirName) {
  EXPECT_EQ(module_handle(""), nullptr);
  EXPECT_EQ(module_handle("/no/such/library.so"), nullptr);
}

std::uint32_t seenMessage = 0;
std::intptr_t seenParameter = 0;
// Records the message and parameter it last received, so the test can check that create_dialog
// delivers WM_INITDIALOG with its own parameter.
std::intptr_t Procedure(DialogHandle, std::uint32_t message, std::uintptr_t, std::intptr_t parameter) {
  seenMessage = message;
  seenParameter = parameter;
  return 1;
}

TEST(Dialog, CreatedWithItsInitialisationAndDestroyed) {
  int module = 0;
  // The 42 must reach the procedure unchanged as WM_INITDIALOG's parameter.
  const DialogHandle dialog = create_dialog(&module, 101, Procedure, 42);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(seenMessage, WM_INITDIALOG);
  EXPECT_EQ(seenParameter, 42);
  EXPECT_TRUE(destroy_window(dialog));
  EXPECT_FALSE(destroy_window(nullptr));
  EXPECT_EQ(create_dialog(nullptr, 101, Procedure, 0), nullptr);
}

}  // namespace
}  // namespace platform
