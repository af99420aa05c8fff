// Zeltomax's options in-process: the names it declares when its module is not found, the
// host's values turned into engine parameters at the next search start, and the settings path.
#include "nativeengine/engine_options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "engineapi/command_records.h"
#include "engineapi/option_list.h"
#include "nativeengine/engine_state.h"

namespace zeltomax {
namespace {

using namespace engineapi;

// The cases fit a scale of 2.24 search units per hundredth, rounded to the nearest unit and capped
// at ±512. For example, 3 gives 6.72 and reads as 7, 200 gives exactly 448, and 1000 gives 2240,
// which is cut to 512. The int32 extremes land on the same caps, so the conversion must not
// overflow on the way there.
TEST(EngineOptions, DrawValuesTurnIntoSearchUnitsWithHalvesAwayFromZero) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {0, 0}, {-1, -2}, {1, 2}, {200, 448}, {-200, -448}, {50, 112}, {-50, -112},
      {3, 7}, {-3, -7}, {1000, 512}, {-1000, -512}, {INT32_MAX, 512}, {INT32_MIN, -512},
  };
  for (const auto& [hundredths, units] : cases) EXPECT_EQ(DrawValueToSearchUnits(hundredths), units) << hundredths;
}

// Without a shared library named like the module the options are declared under the
// fallback names; the host's values then reach the parameters only through ApplyOptionValues.
class EngineOptionsTest : public ::testing::Test {
 protected:
  // DeclareOptions runs once for the whole suite, so the tests below share the declared options
  // and whatever values earlier tests left pending or applied.
  static void SetUpTestSuite() { DeclareOptions(); }

  // Builds a one-option value command the way the host sends it. With check set it is a check
  // option whose state is value != 0; otherwise it is a spin option with range -9999..9999 holding
  // value. The first argument of CmdOptionValues is passed as null.
  static void Send(const char* name, std::int32_t value, bool check = false) {
    OptionValues values;
    if (check) {
      values.options.Add(std::make_unique<CheckOption>(name, true));
      values.options.Options().back()->SetBool(value != 0);
    } else {
      values.options.Add(std::make_unique<SpinOption>(name, 0, -9999, 9999));
      values.options.Options().back()->SetInt(value);
    }
    CmdOptionValues(nullptr, &values);
  }
};

TEST_F(EngineOptionsTest, FallbackNamesWithoutTheModule) {
  const EngineOptions& live = LiveOptions();
  ASSERT_EQ(live.Options().size(), 4u);
  const char* names[] = {"Contempt value", "Max tablebases", "Use tablebases", "Use nullmove"};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(live.Options()[i]->GetName().Text(), names[i]);
  EXPECT_EQ(live.Options()[0]->Kind(), 2);
  EXPECT_EQ(live.Options()[1]->GetDefaultInt(), 6);
  EXPECT_TRUE(live.Options()[2]->GetDefaultBool());
  // OptionName maps the engine's option id to its declared text, so the draw-value id resolves to
  // the first fallback name.
  EXPECT_EQ(OptionName(ID_DRAW_VALUE).Text(), "Contempt value");
  // A second call must not append another set of options; the count below stays at four.
  DeclareOptions();
  EXPECT_EQ(live.Options().size(), 4u) << "declared once per load";
}

TEST_F(EngineOptionsTest, ValuesApplyAtTheNextSearchStartOnly) {
  // ProbePieceLimit comes out as the smaller of MaxTablebasePieces and the host's maximum, minus
  // the two kings: min(5, 6) − 2 = 3.
  MaxTablebasePieces = 5;
  Send("Contempt value", -1);
  EXPECT_TRUE(OptionsChanged());
  // CmdOptionValues only records the value and raises OptionsChanged; DrawValueSetting keeps its
  // old 0 until ApplyOptionValues runs.
  EXPECT_EQ(DrawValueSetting, 0) << "not before the next search start";
  // A later command that names no option of ours keeps the first one pending.
  Send("Ponder", 1, true);
  EXPECT_TRUE(OptionsChanged());
  // Applying clears the pending flag and turns -1 hundredths into -2 units through
  // DrawValueToSearchUnits.
  ApplyOptionValues();
  EXPECT_FALSE(OptionsChanged());
  EXPECT_EQ(DrawValueSetting, -2);
  EXPECT_EQ(ProbePieceLimit, 3) << "5-men tables, the default maximum of 6";
  // NullMoveSetting is 3 while null move is enabled and 0 when it is off.
  EXPECT_EQ(NullMoveSetting, 3);

  Send("Max tablebases", 3);
  ApplyOptionValues();
  EXPECT_EQ(ProbePieceLimit, 1) << "3 men: one besides the kings";
  Send("Use tablebases", 0, true);
  Send("Use nullmove", 0, true);
  ApplyOptionValues();
  EXPECT_EQ(ProbePieceLimit, 0) << "off overrides the maximum";
  EXPECT_EQ(NullMoveSetting, 0);

  Send("Use tablebases", 1, true);
  Send("Use nullmove", 1, true);
  Send("Max tablebases", 6);
  Send("Contempt value", 200);
  // A MaxTablebasePieces of 0 forces the limit to 0 even with tables on and a maximum of 6.
  MaxTablebasePieces = 0;
  ApplyOptionValues();
  EXPECT_EQ(ProbePieceLimit, 0) << "no tables found";
  EXPECT_EQ(DrawValueSetting, 448);
  EXPECT_EQ(NullMoveSetting, 3);
  // The contempt is reset to 0 and applied so later tests see a zero DrawValueSetting;
  // MaxTablebasePieces stays at 0.
  Send("Contempt value", 0);
  ApplyOptionValues();
}

class SettingsPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saves both variables and keeps an absent one as nullopt, so TearDown unsets it instead of
    // setting it to an empty string.
    for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name, value->c_str(), 1);
      else
        unsetenv(name);
    }
  }
  // Each entry pairs a variable name with its saved value; the names point at string literals, so
  // they outlive the test.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(SettingsPathTest, LocalDataFolderThenKelvarode) {
  char path[SETTINGS_PATH_BYTES];
  setenv("XDG_DATA_HOME", "/data/home", 1);
  setenv("HOME", "/home/user", 1);
  ASSERT_TRUE(GetSettingsFilePath(path));
  EXPECT_STREQ(path, "/data/home/Kelvarode/Ormidane.ini");
  setenv("XDG_DATA_HOME", "/data/home/", 1);
  ASSERT_TRUE(GetSettingsFilePath(path));
  EXPECT_STREQ(path, "/data/home/Kelvarode/Ormidane.ini") << "no second separator";
  // With XDG_DATA_HOME removed, the path is built from HOME plus .local/share.
  unsetenv("XDG_DATA_HOME");
  ASSERT_TRUE(GetSettingsFilePath(path));
  EXPECT_STREQ(path, "/home/user/.local/share/Kelvarode/Ormidane.ini");
  setenv("XDG_DATA_HOME", "", 1);
  ASSERT_TRUE(GetSettingsFilePath(path));
  EXPECT_STREQ(path, "/home/user/.local/share/Kelvarode/Ormidane.ini") << "an empty variable counts as unset";
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  // With both sources unset the call returns false and still writes an empty string instead of
  // leaving the previous path in the buffer.
  EXPECT_FALSE(GetSettingsFilePath(path));
  EXPECT_STREQ(path, "") << "the caller falls back to Ormidane.ini in the working directory";
  // A folder whose path would not fit is refused rather than cut into another path.
  setenv("XDG_DATA_HOME", ("/" + std::string(SETTINGS_PATH_BYTES - 20, 'x')).c_str(), 1);
  // The folder is SETTINGS_PATH_BYTES − 19 characters. Adding the 23-character suffix of
  // separator, folder and file name needs SETTINGS_PATH_BYTES + 4, which is past the buffer. The
  // folder alone plus its terminator still fits, so GetLocalAppDataFolder succeeds.
  EXPECT_FALSE(GetSettingsFilePath(path));
  EXPECT_TRUE(GetLocalAppDataFolder(path));
}

}  // namespace
}  // namespace zeltomax
