// Engine options: the layouts of the eight kinds, cloning and reading them back, and
// the accessors each class answers.
#include "engineapi/engine_option.h"

#include <gtest/gtest.h>

#include "archive_support.h"

namespace engineapi {
namespace {

using test::Bytes;
using test::Wire;

// Builds an option of `kind` and reads `fields` into it through an archive. Kinds that
// CreateOption refuses (outside 1 to 8, as the next test shows) come back as null before any read.
// Read's verdict is stored only when `result` is given, so callers that ignore it still get the
// partly read option.
std::unique_ptr<EngineOption> read_option(OptionKind kind, const Bytes& fields, bool* result = nullptr) {
  auto option = CreateOption(kind);
  if (!option) return option;
  Archive archive;
  test::load(archive, fields);
  const bool ok = option->Read(archive);
  if (result) *result = ok;
  return option;
}

// Each kind writes its name first. A check then writes default and value as one byte each. A spin
// writes default, value, minimum and maximum. A string writes default and value. A combo writes
// default index, value index, the choice count and each choice: here 1, 2, 3, then the three
// strings.
TEST(EngineOption, EachKindWritesItsLayout) {
  CheckOption check("Ponder", true);
  SpinOption spin("Hash", 16, 1, 1024);
  spin.SetInt(64);
  StringOption text(7);
  text.name = "Path";
  text.defaultValue = "/tb";
  text.value = "/data";
  ComboOption combo;
  combo.name = "Style";
  combo.defaultValue = 1;
  combo.value = 2;
  combo.choices = {"Solid", "Normal", "Risky"};

  EXPECT_EQ(test::written(check), Wire().str("Ponder").u8(1).u8(1).bytes());
  EXPECT_EQ(test::written(spin), Wire().str("Hash").i32(16).i32(64).i32(1).i32(1024).bytes());
  EXPECT_EQ(test::written(text), Wire().str("Path").str("/tb").str("/data").bytes());
  EXPECT_EQ(test::written(combo),
            Wire().str("Style").i32(1).i32(2).i32(3).str("Solid").str("Normal").str("Risky").bytes());

  // Reading the written bytes back under the same kind, and cloning, must both give byte-identical
  // output. So Read, Write and Clone have to cover the same fields in the same order.
  for (const EngineOption* option : std::initializer_list<const EngineOption*>{&check, &spin, &text, &combo}) {
    auto back = read_option(option->Kind(), test::written(*option));
    ASSERT_TRUE(back);
    EXPECT_EQ(test::written(*back), test::written(*option)) << "kind " << option->Kind();
    EXPECT_EQ(test::written(*option->Clone()), test::written(*option));
  }
}

TEST(EngineOption, CreateOptionKeepsTheKindCode) {
  for (OptionKind kind = 0; kind <= 9; ++kind) {
    auto option = CreateOption(kind);
    EXPECT_EQ(option != nullptr, kind >= 1 && kind <= 8) << kind;
    if (!option) continue;
    EXPECT_EQ(option->Kind(), kind);
    EXPECT_EQ(option->Clone()->Kind(), kind);
  }
  // Kind 5 reads the check layout (name, default byte, value byte), yet it still answers to its
  // own code and not to kind 1. GetBool gives the second byte, the value.
  auto five = read_option(5, Wire().str("Sound").u8(0).u8(1).bytes());
  EXPECT_TRUE(five->IsKind5());
  EXPECT_FALSE(five->IsKind1());
  EXPECT_TRUE(five->GetBool());
}

TEST(EngineOption, AccessorsFollowTheClass) {
  // On a check, SetInt leaves the flag alone and GetInt answers 0. GetText renders the flag as
  // "1". ResetToDefault brings back the constructor's false.
  CheckOption check("c", false);
  check.SetBool(true);
  check.SetInt(9);
  EXPECT_TRUE(check.GetBool());
  EXPECT_EQ(check.GetInt(), 0);
  EXPECT_EQ(check.GetText().Text(), "1");
  EXPECT_FALSE(check.IsDefault());
  check.ResetToDefault();
  EXPECT_TRUE(check.IsDefault());

  SpinOption spin("s", 5, 0, 100);
  spin.SetInt(500);
  EXPECT_EQ(spin.GetInt(), 500) << "the range is the host's to keep";
  EXPECT_EQ(spin.GetText().Text(), "500");
  EXPECT_EQ(spin.GetDefaultInt(), 5);

  ComboOption combo;
  combo.choices = {"a", "b", "c"};
  // An index inside the choices gives that choice's text. Index 3 (one past the last of three) and
  // -1 both give empty text, not an out-of-range read.
  const std::pair<std::int32_t, const char*> picks[] = {{0, "a"}, {2, "c"}, {3, ""}, {-1, ""}};
  for (const auto& [index, text] : picks) {
    combo.SetInt(index);
    EXPECT_EQ(combo.GetText().Text(), text) << index;
  }

  StringOption text;
  text.defaultValue = "x";
  text.SetText("x");
  EXPECT_TRUE(text.IsDefault());
  EXPECT_EQ(text.GetDefaultText().Text(), "x");
}

TEST(EngineOption, ShortAndRefusedFieldsStopWhereTheySay) {
  // Only default and value are present. The missing minimum and maximum stay 0, and the value 4
  // comes from the second word.
  auto spin = read_option(2, Wire().str("Depth").i32(3).i32(4).bytes());
  EXPECT_EQ(spin->GetInt(), 4);
  EXPECT_EQ(static_cast<SpinOption&>(*spin).minimum, 0);
  EXPECT_EQ(static_cast<SpinOption&>(*spin).maximum, 0);

  bool result = true;
  const std::string tooLong(256, 'd');
  // A 256-character default is refused. Read then fails, the default stays empty, and nothing
  // after it is taken.
  auto text = read_option(3, Wire().str("Name").str(tooLong).str("value").bytes(), &result);
  EXPECT_FALSE(result) << "a refused default ends the option";
  EXPECT_TRUE(text->GetDefaultText().Empty());
  EXPECT_TRUE(text->GetText().Empty()) << "the value is not read";

  // The count promises 3 choices, but the second one is refused. The first stays in the list and
  // the third is never reached.
  auto combo = read_option(4, Wire().str("C").i32(0).i32(0).i32(3).str("one").str(tooLong).str("three").bytes(),
                           &result);
  EXPECT_FALSE(result);
  EXPECT_EQ(static_cast<ComboOption&>(*combo).choices.size(), 1u) << "reading stops at the refused choice";

  // For a check, a refused name leaves the name empty, yet Read still succeeds and the flag bytes
  // are still read.
  auto named = read_option(1, Wire().str(tooLong).u8(1).u8(0).bytes(), &result);
  EXPECT_TRUE(result) << "a refused name does not stop a check option";
  EXPECT_TRUE(named->name.Empty());
  EXPECT_TRUE(named->GetDefaultBool()) << "the fields follow the refused length word";
}

TEST(EngineOption, HostileChoiceCountsStopAtTheBytesPresent) {
  // A negative or zero count reads no choices, and a huge count reads only the one choice present.
  // None of these fails Read: running out of bytes ends the list quietly.
  for (std::int32_t count : {-5, 0, 0x7fffffff}) {
    bool result = false;
    auto combo = read_option(4, Wire().str("C").i32(0).i32(0).i32(count).str("only").bytes(), &result);
    EXPECT_TRUE(result) << count;
    EXPECT_EQ(static_cast<ComboOption&>(*combo).choices.size(), count > 0 ? 1u : 0u) << count;
  }
}

}  // namespace
}  // namespace engineapi
