// Reference-counted strings: sharing, copy on change, limits, the UTF-8 scan and
// use from several threads at once.
#include "engineapi/ref_string.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engineapi/profile.h"

namespace engineapi {
namespace {

TEST(RefString, FromIntWritesDecimalText) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "0"}, {7, "7"}, {-1, "-1"}, {1000, "1000"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(RefString::FromInt(value).Text(), text) << value;
}

TEST(RefString, CopiesShareUntilOneIsChanged) {
  RefString a("alpha");
  RefString b(a);
  EXPECT_EQ(a.Data(), b.Data()) << "one representation";
  EXPECT_TRUE(a == b);
  b = "beta";
  EXPECT_EQ(a.Text(), "alpha");
  EXPECT_EQ(b.Text(), "beta");
  EXPECT_FALSE(a == b);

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

TEST(RefString, EmptyTextsShareOneRepresentation) {
  RefString a, b(""), c("x");
  c = "";
  EXPECT_EQ(a.Data(), b.Data());
  EXPECT_EQ(a.Data(), c.Data());
  EXPECT_TRUE(a == c);
  EXPECT_EQ(c.Length(), 0);
}

TEST(RefString, AssignmentKeepsTheProfilesMaximum) {
  const std::string longer(static_cast<std::size_t>(profile::MAX_STRING_LENGTH) + 1, 'q');
  RefString s;
  s = longer.c_str();
  EXPECT_EQ(s.Length(), profile::MAX_STRING_LENGTH);
  EXPECT_EQ(s.Text(), longer.substr(0, static_cast<std::size_t>(profile::MAX_STRING_LENGTH)));
}

TEST(RefString, Utf8ScanLooksForOneWellFormedSequence) {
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
  auto work = [&valid](RefString& x, RefString& y, const char* text) {
    int equalSeen = 0;
    for (int i = 0; i < 20000; ++i) {
      if (x == y) ++equalSeen;
      RefString copy(y);
      if (i % 3 == 0) x = copy;
      if (i % 5 == 0) x = text;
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

}  // namespace
}  // namespace engineapi
