// Option lists as they travel, and the live list that command 11 changes.
#include "engineapi/option_list.h"

#include <gtest/gtest.h>

#include "archive_support.h"

namespace engineapi {
namespace {

using test::Bytes;
using test::Wire;

Bytes list_bytes(const OptionList& list) { return test::written(list); }

// The count 3 includes the null entry, but only the two real options write a chunk. Each chunk
// starts with its kind code, followed by that kind's own layout.
TEST(OptionList, WritesNameCountAndOneChunkPerOption) {
  OptionList list;
  list.name = "Engine";
  list.Add(std::make_unique<CheckOption>("Threat with check", false));
  list.Add(nullptr);
  list.Add(std::make_unique<SpinOption>("King squares", 2, 2, 8));
  const Bytes expected = Wire()
                             .begin()
                             .str("Engine")
                             .i32(3)
                             .begin().i32(1).str("Threat with check").u8(0).u8(0).end()
                             .begin().i32(2).str("King squares").i32(2).i32(2).i32(2).i32(8).end()
                             .end()
                             .bytes();
  EXPECT_EQ(list_bytes(list), expected);

  OptionList back;
  // Reading back yields the two options. The third counted entry simply finds no bytes left.
  EXPECT_TRUE(test::read_from(back, expected)) << "the counted null entry stops nothing";
  EXPECT_EQ(back.name.Text(), "Engine");
  ASSERT_EQ(back.Options().size(), 2u);
  EXPECT_EQ(back.Options()[1]->name.Text(), "King squares");
  EXPECT_EQ(back.Options()[1]->GetInt(), 2);
}

TEST(OptionList, SkipsUnknownKindsAndStopsAtARefusedOption) {
  const std::string tooLong(300, 'x');
  // The kind-9 chunk is skipped whole, and the kind-6 chunk is read with the spin layout. The text
  // option's 300-character default is refused, which fails the read. The refused option is not
  // kept and the last check is never reached, so one option remains.
  const Bytes bytes = Wire()
                          .begin()
                          .str("L")
                          .i32(4)
                          .begin().i32(9).i32(123).i32(456).end()
                          .begin().i32(6).str("Spin").i32(1).i32(2).i32(0).i32(9).end()
                          .begin().i32(3).str("Text").str(tooLong).str("v").end()
                          .begin().i32(1).str("Never").u8(1).u8(1).end()
                          .end()
                          .bytes();
  OptionList list;
  EXPECT_FALSE(test::read_from(list, bytes));
  ASSERT_EQ(list.Options().size(), 1u);
  EXPECT_TRUE(list.Options()[0]->IsKind6());
  EXPECT_EQ(list.Options()[0]->GetInt(), 2);
}

TEST(OptionList, HostileCountsEndWithTheBytesPresent) {
  // -1 and the smallest int read no options, while the largest reads only the one chunk present.
  // In every case the read still succeeds.
  for (std::int32_t count : {-1, 0x7fffffff, static_cast<std::int32_t>(0x80000000)}) {
    OptionList list;
    EXPECT_TRUE(test::read_from(list, Wire().begin().str("L").i32(count).begin().i32(1).str("C").u8(1).u8(1).end().end().bytes()))
        << count;
    EXPECT_EQ(list.Options().size(), count > 0 ? 1u : 0u) << count;
  }
}

TEST(OptionList, ApplyValuesMatchesKindAndName) {
  OptionList live;
  live.Add(std::make_unique<CheckOption>("Heuristic search", false));
  live.Add(std::make_unique<SpinOption>("Mate threat depth", 2, 2, 9));

  OptionList received;
  // ApplyValues needs the kind and the exact, case-sensitive name to match. Nothing here matches,
  // so it returns false and the live check stays false.
  received.Add(std::make_unique<SpinOption>("Heuristic search", 1, 0, 1));  // right name, wrong kind
  received.Add(std::make_unique<CheckOption>("heuristic search", true));    // names are case-sensitive
  EXPECT_FALSE(live.ApplyValues(received));
  EXPECT_FALSE(live.Options()[0]->GetBool());

  auto depth = std::make_unique<SpinOption>("Mate threat depth", 0, 0, 0);
  depth->SetInt(5);
  received.Add(std::move(depth));
  // The spin matches, so the call returns true and its value 5 is copied, though the received
  // minimum and maximum are 0. The kind-5 check still does not touch the kind-1 one.
  received.Add(std::make_unique<CheckOption>("Heuristic search", true, 5));  // kind 5 is not kind 1
  EXPECT_TRUE(live.ApplyValues(received));
  EXPECT_EQ(live.Options()[1]->GetInt(), 5);
  EXPECT_FALSE(live.Options()[0]->GetBool());
}

TEST(OptionList, ApplyByNameSetsFromText) {
  OptionList live;
  live.Add(std::make_unique<CheckOption>("Use Nullmove", false));
  live.Add(std::make_unique<SpinOption>("Draw Value", 0, -200, 200));
  auto path = std::make_unique<StringOption>(8);
  path->name = "Path";
  live.Add(std::move(path));

  struct Case {
    const char* name;
    const char* text;
    std::size_t index;
    const char* expected;
  };
  // Unlike ApplyValues, ApplyByName matches names regardless of case. A check takes "TRUE" and "t"
  // as set, but "yes" and the empty text as clear. A spin takes the leading integer ("-42abc"
  // gives -42), gives 0 when there is none, and saturates overflow at 2147483647. Its -200 to 200
  // range is not applied here.
  const Case cases[] = {
      {"use nullmove", "TRUE", 0, "1"}, {"USE NULLMOVE", "yes", 0, "0"}, {"Use Nullmove", "t", 0, "1"},
      {"Use Nullmove", "", 0, "0"},     {"draw value", "-42abc", 1, "-42"}, {"Draw Value", "+7", 1, "7"},
      {"draw value", "none", 1, "0"},   {"draw value", "99999999999", 1, "2147483647"},
      {"path", "/srv/tb", 2, "/srv/tb"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(live.ApplyByName(c.name, c.text)) << c.name << " = " << c.text;
    EXPECT_EQ(live.Options()[c.index]->GetText().Text(), c.expected) << c.name << " = " << c.text;
  }
  // An unknown name returns false and changes nothing.
  EXPECT_FALSE(live.ApplyByName("Hash", "16"));
}

TEST(OptionList, GettersLookAtTheirKindsOnly) {
  OptionList live;
  live.Add(std::make_unique<CheckOption>("Flag", true, 5));
  live.Add(std::make_unique<CheckOption>("Flag", false));
  live.Add(std::make_unique<SpinOption>("Level", 3, 1, 9, 6));
  bool flag = true;
  std::int32_t level = 0;
  // GetBool skips the first "Flag" because its kind is 5 and finds the kind-1 one. GetInt still
  // accepts a spin created with kind 6.
  ASSERT_TRUE(live.GetBool("Flag", flag));
  EXPECT_FALSE(flag) << "the kind-5 option is passed over";
  ASSERT_TRUE(live.GetInt("Level", level));
  EXPECT_EQ(level, 3);
  // A check gives no int. The lookup by name here is case-sensitive.
  EXPECT_FALSE(live.GetInt("Flag", level));
  EXPECT_FALSE(live.GetBool("flag", flag));
}

TEST(EngineOptions, RemembersWhetherTheLastApplicationFoundAnything) {
  EngineOptions live;
  live.Add(std::make_unique<SpinOption>("King squares", 2, 2, 8));
  OptionList hit, miss;
  auto squares = std::make_unique<SpinOption>("King squares", 2, 2, 8);
  squares->SetInt(6);
  hit.Add(std::move(squares));
  miss.Add(std::make_unique<SpinOption>("Unknown", 1, 1, 1));

  // The flag reflects only the most recent ApplyValues. The miss clears it but keeps the 6 set by
  // the earlier hit, and the lock is left with no busy count.
  EXPECT_FALSE(live.OptionsApplied());
  EXPECT_TRUE(live.ApplyValues(hit));
  EXPECT_TRUE(live.OptionsApplied());
  EXPECT_FALSE(live.ApplyValues(miss));
  EXPECT_FALSE(live.OptionsApplied()) << "a command that matches nothing clears the flag";
  EXPECT_EQ(live.Options()[0]->GetInt(), 6);
  EXPECT_EQ(live.lock.BusyCount(), 0);

  OptionList copy;
  copy.Add(std::make_unique<CheckOption>("stale", true));
  copy.DeleteAll();
  // Assign after DeleteAll leaves the copy writing the same bytes as the live list.
  copy.Assign(live);
  EXPECT_EQ(list_bytes(copy), list_bytes(live));
}

}  // namespace
}  // namespace engineapi
