// Reference-counted strings: sharing, copy on change, limits, the UTF-8 scan and
// use from several threads at once.
#include "engineapi/ref_string.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engineapi/profile.h"

namespace engineapi {
namespace {

// The last case is INT_MIN, whose magnitude has no int32 of its own, so its text must not be built
// by negating the value first.
TEST(RefString, FromIntWritesDecimalText) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "0"}, {7, "7"}, {-1, "-1"}, {1000, "1000"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(RefString::FromInt(value).Text(), text) << value;
}

// Equal Data() pointers show that copying shares one representation. Assigning to b must detach b
// and leave a as it was.
TEST(RefString, CopiesShareUntilOneIsChanged) {
  RefString a("alpha");
  RefString b(a);
  EXPECT_EQ(a.Data(), b.Data()) << "one representation";
  EXPECT_TRUE(a == b);
  b = "beta";
  EXPECT_EQ(a.Text(), "alpha");
  EXPECT_EQ(b.Text(), "beta");
  EXPECT_FALSE(a == b);

  // MakeUnique gives c its own buffer, and == still compares by text rather than by pointer.
  RefString c(a);
  c.MakeUnique();
  EXPECT_NE(c.Data(), a.Data());
  EXPECT_TRUE(c == a) << "equal texts in two representations";

  RefString lower = RefString("MiXed 1").Lowered();
  EXPECT_EQ(lower.Text(), "mixed 1");
  RefString source("ABC");
  RefString copy(source);
  EXPECT_EQ(copy.Lowered().Text(), "abc");
  EXPECT_EQ(source.Text(), "ABC") << "lowering a copy leaves its source alone";
}

// The default constructor, construction from "" and assignment of "" all end on the same empty
// representation.
TEST(RefString, EmptyTextsShareOneRepresentation) {
  RefString a, b(""), c("x");
  c = "";
  EXPECT_EQ(a.Data(), b.Data());
  EXPECT_EQ(a.Data(), c.Data());
  EXPECT_TRUE(a == c);
  EXPECT_EQ(c.Length(), 0);
}

TEST(RefString, AssignmentKeepsTheProfilesMaximum) {
  // One character over profile::MAX_STRING_LENGTH: assignment keeps exactly the first
  // MAX_STRING_LENGTH characters and drops the rest.
  const std::string longer(static_cast<std::size_t>(profile::MAX_STRING_LENGTH) + 1, 'q');
  RefString s;
  s = longer.c_str();
  EXPECT_EQ(s.Length(), profile::MAX_STRING_LENGTH);
  EXPECT_EQ(s.Text(), longer.substr(0, static_cast<std::size_t>(profile::MAX_STRING_LENGTH)));
}

TEST(RefString, Utf8ScanLooksForOneWellFormedSequence) {
  // The result is true as soon as one well-formed multi-byte sequence appears, so plain ASCII
  // gives false. The last case shows that an earlier invalid byte does not prevent a later valid
  // sequence from counting.
  const std::pair<const char*, bool> cases[] = {
      {"plain ascii", false},
      {"\xc3\xbc", true},             // u with diaeresis
      {"caf\xe9", false},             // Latin-1 e acute alone
      {"\xc3", false},                // truncated
      {"\xc0\xaf", false},            // overlong slash
      {"\xe0\xa0\x80", true},         // smallest three-byte form
      {"\xe0\x80\x80", false},        // overlong three-byte form
      {"\xed\x9f\xbf", true},         // below the surrogates
      {"\xed\xa0\x80", false},        // a surrogate
      {"\xf0\x90\x80\x80", true},     // smallest four-byte form
      {"\xf4\x8f\xbf\xbf", true},     // largest code point
      {"\xf4\x90\x80\x80", false},    // beyond it
      {"\xe9 then \xe2\x82\xac", true},  // a stray byte before a euro sign
  };
  for (const auto& [text, expected] : cases) {
    // The static scan and the member IsUtf8 must give the same answer for every case.
    EXPECT_EQ(RefString::HasUtf8Sequence(text), expected) << text;
    EXPECT_EQ(RefString(text).IsUtf8(), expected) << text;
  }
}

TEST(RefString, ConcurrentCopiesAssignmentsAndComparisons) {
  // Two threads compare and assign the same two strings in opposite orders; with two
  // locks held at once in opposite orders this would deadlock, with bad counting it
  // would free a text still in use.
  RefString a("left side text");
  RefString b("right side text");
  auto valid = [](const std::string& t) {
    return t == "left side text" || t == "right side text" || t == "first" || t == "second";
  };
  // When i is a multiple of 15, both assignments run and the text wins: at i == 0, x takes y's
  // share and is then given "first" or "second".
  auto work = [&valid](RefString& x, RefString& y, const char* text) {
    int equalSeen = 0;
    for (int i = 0; i < 20000; ++i) {
      if (x == y) ++equalSeen;
      RefString copy(y);
      if (i % 3 == 0) x = copy;
      if (i % 5 == 0) x = text;
      // Every copy must hold one of the four whole texts. Any other value means the copy read a
      // representation that was being replaced or freed.
      if (!valid(copy.Text())) ADD_FAILURE() << "torn text " << copy.Text();
    }
    EXPECT_GT(equalSeen, 0) << "the assignments made the strings equal at times";
  };
  std::thread first(work, std::ref(a), std::ref(b), "first");
  std::thread second(work, std::ref(b), std::ref(a), "second");
  first.join();
  second.join();
  EXPECT_TRUE(valid(a.Text()));
  EXPECT_TRUE(valid(b.Text()));
}

TEST(RefStringText, FindEraseAndLowerOnTheEdges) {
  // Unlike std::string::find, an empty needle gives -1, not 0.
  EXPECT_EQ(RefString("abc").Find(RefString()), -1);
  EXPECT_EQ(RefString().Find(RefString("a")), -1);
  EXPECT_EQ(RefString("abc").Find(RefString("bc")), 1);
  EXPECT_EQ(RefString("abcabc").Find(RefString("c")), 2) << "one character, searched by character";
  EXPECT_EQ(RefString("abc").Find(RefString("abcd")), -1);

  RefString s("abc");
  // A count that runs past the end is clamped, so everything from position 1 on goes.
  s.Erase(1, 100);
  EXPECT_EQ(s.Text(), "a");
  RefString all("abc");
  // Erasing the whole text drops back to the shared empty representation, not to an empty private
  // buffer.
  all.Erase(0, 3);
  EXPECT_EQ(all.Data(), RefString().Data()) << "the shared empty representation";
  RefString beyond("abc");
  // A position equal to the length erases nothing.
  beyond.Erase(3, 1);
  EXPECT_EQ(beyond.Text(), "abc");

  RefString source("MiXeD");
  RefString copy(source);
  copy.ToLower();
  EXPECT_EQ(copy.Text(), "mixed");
  EXPECT_EQ(source.Text(), "MiXeD") << "lowering a copy leaves its source alone";
}

TEST(RefStringText, SubstringMidAndExtract) {
  const RefString s("engines/tables");
  // "engines/tables" has 14 characters. A substring that covers all of them reuses the same
  // representation, and a start at 14, at -1 or with count 0 gives empty.
  EXPECT_EQ(s.Substring(0, 100).Data(), s.Data()) << "the whole text shares the representation";
  EXPECT_EQ(s.Substring(8, 3).Text(), "tab");
  EXPECT_EQ(s.Substring(8, 100).Text(), "tables");
  EXPECT_TRUE(s.Substring(14, 1).Empty());
  EXPECT_TRUE(s.Substring(-1, 3).Empty());
  EXPECT_TRUE(s.Substring(2, 0).Empty());
  RefString mid("x");
  // Mid writes its result into the out argument, and a start past the end clears it.
  s.Mid(0, 7, mid);
  EXPECT_EQ(mid.Text(), "engines");
  s.Mid(20, 7, mid);
  EXPECT_TRUE(mid.Empty());
  RefString path("folder/file.ext"), part;
  // Extract moves the characters from position 6 on into part and cuts them off path.
  path.Extract(6, 100, part);
  EXPECT_EQ(part.Text(), "/file.ext");
  EXPECT_EQ(path.Text(), "folder");
}

TEST(RefStringText, ToIntSaturatesInsteadOfOverflowing) {
  // Leading blanks are skipped, one sign is taken, digits are read up to the first non-digit, and
  // values past the int32 range stop at INT_MAX or INT_MIN instead of wrapping.
  const std::pair<const char*, std::int32_t> cases[] = {
      {"42", 42},          {"  -42x", -42},      {"\t+7", 7},       {"", 0},
      {"abc", 0},          {"-", 0},             {"2147483647", INT_MAX},
      {"2147483648", INT_MAX}, {"99999999999999999999999", INT_MAX}, {"-2147483648", INT_MIN},
      {"-99999999999999999999999", INT_MIN}, {"12 34", 12},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(RefString(text).ToInt(), expected) << text;
}

TEST(RefStringText, GrowthByHalfAndTheTerminatorAtTheMaximum) {
  RefString small;
  small.PrepareWrite(20);  // capacity 32, unshared
  ASSERT_EQ(small.Capacity(), 32);
  // From capacity 32, asking for 40 gives 48, which is 32 plus half of 32.
  small.PrepareWrite(40);
  EXPECT_EQ(small.Capacity(), 48) << "half of 32 is not more than 48 / 3";
  RefString large;
  large.PrepareWrite(90);
  ASSERT_EQ(large.Capacity(), 96);
  // From 96, asking for 100 gives 144, which is 96 plus 48.
  large.PrepareWrite(100);
  EXPECT_EQ(large.Capacity(), 144) << "48 > 112 / 3: the old capacity and half of it";
  // PrepareWrite returns a pointer to write into and sets the length to the size asked for, here
  // 3.
  std::memcpy(large.PrepareWrite(3), "abc", 3);
  EXPECT_EQ(large.Text(), "abc");

  // Growth capped at the maximum still leaves room for the NUL behind the last character.
  const std::int32_t max = profile::MAX_STRING_LENGTH;
  RefString big;
  // Growing by half from three quarters of the maximum would pass it. The request for max must be
  // capped while leaving one byte for the NUL.
  big.PrepareWrite(max / 4 * 3);
  big.PrepareWrite(max);
  EXPECT_EQ(big.Length(), max);
  EXPECT_GE(big.Capacity(), max + 1);
  EXPECT_EQ(big.Data()[max], '\0');

  const std::string nearly(static_cast<std::size_t>(max) - 5, 'n');
  RefString a(nearly.c_str());
  // max - 5 characters plus 10 means that only "01234" fits.
  a.Append(RefString("0123456789"));
  EXPECT_EQ(a.Length(), max);
  EXPECT_EQ(a.Text().substr(static_cast<std::size_t>(max) - 5), "01234");
  a.AppendChar('z');
  EXPECT_EQ(a.Length(), max) << "no character beyond the maximum";
  EXPECT_EQ(a.Data()[max], '\0');
}

TEST(RefStringText, AStringMayBeItsOwnArgument) {
  RefString s("abc");
  // s is both target and argument: "abc" becomes "abcabc", and Find(s) then gives 0.
  s.Append(s);
  EXPECT_EQ(s.Text(), "abcabc");
  EXPECT_TRUE(s.Equals(s));
  EXPECT_EQ(s.Find(s), 0);
  // s as its own out argument: characters 1 and 2 of "abcabc" leave "bc".
  s.Extract(1, 2, s);
  EXPECT_EQ(s.Text(), "bc");
  RefString empty;
  empty.Append(RefString("shared"));
  RefString other("shared");
  RefString copy(other);
  RefString taker;
  // An empty string that appends takes a share of the argument instead of copying its characters.
  taker.Append(copy);
  EXPECT_EQ(taker.Data(), copy.Data()) << "an empty string takes a share of what it appends";
}

// Every operation against std::string on random short texts, self-operations included.
TEST(RefStringText, RandomOperationsAgreeWithStdString) {
  // The fixed seed replays the same operations on every run, so the round and step printed on
  // failure can be reproduced.
  std::mt19937 random(6113);
  auto text = [&] {
    // Texts are 0 to 5 characters long, drawn from seven characters that mix upper and lower case
    // with '/', '1' and a blank.
    std::string t(random() % 6, ' ');
    for (char& c : t) c = "abAB/1 "[random() % 7];
    return t;
  };
  for (int round = 0; round < 300; ++round) {
    std::string model = text();
    RefString s(model.c_str());
    for (int step = 0; step < 40; ++step) {
      // pos and count both range over -1..7, which covers negative values and positions past the
      // end of short texts.
      const int pos = static_cast<int>(random() % 9) - 1;
      const int count = static_cast<int>(random() % 9) - 1;
      const std::string other = text();
      // keep shares s's representation before the operation, and kept is the model at that point.
      RefString keep(s);  // a share that every change must leave alone
      const std::string kept = model;
      switch (random() % 9) {
        case 0:
          s.Append(RefString(other.c_str()));
          model += other;
          break;
        case 1:
          s.Append(s);
          model += model;
          break;
        case 2:
          s.AppendText(other.c_str());
          model += other;
          break;
        case 3:
          s.AppendChar('q');
          model += 'q';
          break;
        case 4: {
          const RefString sub = s.Substring(pos, count);
          // The model's rule for Substring: empty unless pos lies inside the text and count is
          // positive. std::string::substr then clamps count to the end.
          const bool inside = pos >= 0 && pos < static_cast<int>(model.size()) && count > 0;
          EXPECT_EQ(sub.Text(), inside ? model.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(count)) : "");
          break;
        }
        case 5:
          s.Erase(pos, count);
          // The model erases only under the same conditions, so out-of-range calls must leave s
          // untouched.
          if (pos >= 0 && pos < static_cast<int>(model.size()) && count > 0)
            model.erase(static_cast<std::size_t>(pos), static_cast<std::size_t>(count));
          break;
        case 6: {
          // An empty text or an empty needle counts as not found, matching Find's rule for the
          // empty case.
          const std::size_t found = model.empty() || other.empty() ? std::string::npos : model.find(other);
          EXPECT_EQ(s.Find(RefString(other.c_str())), found == std::string::npos ? -1 : static_cast<int>(found));
          break;
        }
        case 7:
          s.ToLower();
          for (char& c : model) {
            // PrepareWrite can leave NUL characters in the model, so lowering stops at the first
            // one, as s.ToLower is required to.
            if (c == '\0') break;  // up to the first NUL
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
          }
          break;
        default: {
          const std::size_t n = random() % 12;
          s.PrepareWrite(static_cast<std::int32_t>(n));
          // The model pads with NULs. The assertions below then require both the text and the
          // length of s to match.
          model.resize(n, '\0');
          break;
        }
      }
      // Repeated self-appends double the text. Above 64 characters both sides keep only their last
      // 16, so 80 characters lose the first 64.
      if (model.size() > 64) {
        s.Erase(0, static_cast<std::int32_t>(model.size()) - 16);
        model.erase(0, model.size() - 16);
      }
      ASSERT_EQ(s.Text(), model) << "round " << round << " step " << step;
      ASSERT_EQ(s.Length(), static_cast<std::int32_t>(model.size()));
      // The share taken before the operation must be unchanged after every kind of change, which
      // shows each operation copies before it writes.
      ASSERT_EQ(keep.Text(), kept) << "a shared copy changed";
    }
  }
}

}  // namespace
}  // namespace engineapi
