// The endgame handlers against the real Syzygy tables, every run: a fixed sample of each
// material the handlers know up to four men, and every position of king and pawn against king
// and of the blocked king-and-pawn endings. No dead draw that the tables win, the KPK, blocked
// pawn and bitbase verdicts as the tables give them, and the colour-flipped position answered
// with the mirror.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "process_harness.h"

#include "endgame_oracle.h"

namespace endgame_test {
namespace {

void ExpectSound(const Survey& s) {
  EXPECT_EQ(s.noTable, 0u);
  EXPECT_EQ(s.falseDeadDraws, 0u) << "first: " << s.firstFalseDeadDraw;
  EXPECT_EQ(s.wrongVerdicts, 0u) << "first: " << s.firstWrongVerdict;
  EXPECT_EQ(s.asymmetric, 0u) << "first: " << s.firstAsymmetric;
}

TEST(EndgameSample, AgreesWithSyzygy) {
  for (const char* name : {"KNvK", "KBvK", "KRvK", "KQvK", "KPPvK", "KPvKP", "KNPvK", "KBPvK", "KNvKP", "KBvKP",
                           "KNNvK", "KBBvK", "KBNvK", "KRvKP", "KBvKN", "KRvKN", "KRvKB", "KRvKR", "KQvKP", "KQvKR",
                           "KQvKQ", "KRPvKR", "KRBvKR", "KQPvKQ"}) {
    SCOPED_TRACE(name);
    const Survey s = SurveySample(MakeMaterial(name), 15000, 20240612);
    ExpectSound(s);
    EXPECT_FALSE(s.rules.empty());
  }
}

TEST(EndgameEveryPosition, KingAndPawnVerdictsAreTheTables) {
  const Survey s = SurveyAll(MakeMaterial("KPvK"));
  ExpectSound(s);
  // Both verdicts, in both colours' turns.
  EXPECT_GT(s.rules.at("KP v K: won").positions(), 100000u);
  EXPECT_GT(s.rules.at("KP v K: drawn").positions(), 50000u);
}

TEST(EndgameEveryPosition, BlockedPawnVerdictsAreTheTables) {
  // White pawn (third man) with the black pawn (fourth) right in front of it.
  const Survey s = SurveyAll(MakeMaterial("KPvKP"), [](const std::uint32_t* sq) { return sq[3] == sq[2] + 8; });
  ExpectSound(s);
  EXPECT_GT(s.rules.at("KP v KP blocked: won by the side to move").positions(), 1000u);
  EXPECT_GT(s.rules.at("KP v KP blocked: won by the side not to move").positions(), 1000u);
  EXPECT_GT(s.rules.at("KP v KP blocked: draw").positions(), 1000u);
}

// zeltomax_tool bitbase as a user runs it, on a won and a not-won position of each of the
// seven endings, the first also with the colours flipped, and two positions it has no table
// for (the weaker side to move, two pawns against the king).
TEST(ZeltomaxToolBitbase, AgreesWithSyzygyOnEachEnding) {
  const auto blocked = [](const std::uint32_t* sq) { return sq[3] == sq[2] + 8; };
  std::vector<std::string> fens = {"8/8/8/8/8/8/P6k/K7 b - -", "8/8/8/8/8/8/PP5k/K7 w - -"};
  std::vector<std::string> expected = {"bitbase none", "bitbase none"};
  for (const char* name : {"KPvK", "KPvKP", "KRvKP", "KQvKP", "KRvKN", "KRPvKR", "KQPvKQ"}) {
    const Material material = MakeMaterial(name);
    std::mt19937_64 rng(20240614);
    bool seen[2] = {false, false};
    for (int attempt = 0; attempt < 1000000 && !(seen[0] && seen[1]); ++attempt) {
      std::uint32_t squares[6];
      for (int m = 0; m < material.men; ++m) squares[m] = static_cast<std::uint32_t>(rng() & 63);
      if (std::string(name) == "KPvKP" && !blocked(squares)) continue;
      const int wdl = TableValue(material, squares, zelto::WHITE);
      if (wdl < -2 || seen[wdl > 0]) continue;
      seen[wdl > 0] = true;
      for (bool flip : {false, true}) {
        if (flip && wdl <= 0) continue;
        fens.push_back(FenOf(material, squares, zelto::WHITE, flip));
        expected.push_back(wdl > 0 ? "bitbase won" : "bitbase not won");
      }
    }
    EXPECT_TRUE(seen[0] && seen[1]) << name;
  }
  std::vector<std::string> args = {"bitbase"};
  args.insert(args.end(), fens.begin(), fens.end());
  zelto::test::ProcessHarness tool(ZELTOMAX_TOOL_PATH, args);
  for (std::size_t i = 0; i < fens.size(); ++i) EXPECT_EQ(tool.readLine().value_or(""), expected[i]) << fens[i];
  EXPECT_EQ(tool.waitExit(), 0);
}

}  // namespace
}  // namespace endgame_test
