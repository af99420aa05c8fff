// The endgame handlers against the real Syzygy tables, every run: a fixed sample of each
// material the handlers know up to four men, and every position of king and pawn against king
// and of the blocked king-and-pawn endings. No dead draw that the tables win, the KPK, blocked
// pawn and bitbase verdicts as the tables give them, and the colour-flipped position answered
// with the mirror.
#include <gtest/gtest.h>

#include <cstdio>

#include "endgame_oracle.h"

namespace endgame_test {
namespace {

void ExpectSound(const Survey& s) {
  EXPECT_EQ(s.noTable, 0u);
  EXPECT_EQ(s.falseDeadDraws, 0u) << "first: " << s.firstFalseDeadDraw;
  EXPECT_EQ(s.wrongVerdicts, 0u) << "first: " << s.firstWrongVerdict;
  EXPECT_EQ(s.asymmetric, 0u) << "first: " << s.firstAsymmetric;
}

class EndgameSample : public ::testing::TestWithParam<const char*> {};

TEST_P(EndgameSample, AgreesWithSyzygy) {
  const Survey s = SurveySample(MakeMaterial(GetParam()), 6000, 20240612);
  ExpectSound(s);
  EXPECT_FALSE(s.rules.empty());
}

INSTANTIATE_TEST_SUITE_P(Materials, EndgameSample,
                         ::testing::Values("KNvK", "KBvK", "KRvK", "KQvK", "KPPvK", "KPvKP", "KNPvK", "KBPvK",
                                           "KNvKP", "KBvKP", "KNNvK", "KBBvK", "KBvKB", "KBNvK", "KRvKP", "KBvKN",
                                           "KRvKN", "KRvKB", "KRvKR", "KQvKP", "KQvKR", "KQvKQ", "KRPvKR",
                                           "KRBvKR", "KQPvKQ"),
                         [](const auto& info) { return std::string(info.param); });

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

}  // namespace
}  // namespace endgame_test
