// Every legal position of each material the endgame handlers know up to four men, and a large
// random sample of the five-man ones, against the real Syzygy tables (label long: run by
// hand). Prints, per rule, how the tables judge the positions it acted on.
#include <gtest/gtest.h>

#include <cstdio>

#include "endgame_oracle.h"

namespace endgame_test {
namespace {

void Report(const char* name, const Survey& s) {
  std::printf("%s: %llu positions\n%s", name, static_cast<unsigned long long>(s.positions), Describe(s).c_str());
  EXPECT_EQ(s.noTable, 0u);
  EXPECT_EQ(s.falseDeadDraws, 0u) << "first: " << s.firstFalseDeadDraw;
  EXPECT_EQ(s.wrongVerdicts, 0u) << "first: " << s.firstWrongVerdict;
  EXPECT_EQ(s.asymmetric, 0u) << "first: " << s.firstAsymmetric;
}

class EndgameEveryPositionLong : public ::testing::TestWithParam<const char*> {};

TEST_P(EndgameEveryPositionLong, AgreesWithSyzygy) { Report(GetParam(), SurveyAll(MakeMaterial(GetParam()))); }

INSTANTIATE_TEST_SUITE_P(Materials, EndgameEveryPositionLong,
                         ::testing::Values("KPvK", "KNvK", "KBvK", "KRvK", "KQvK", "KPPvK", "KPvKP", "KNPvK", "KBPvK",
                                           "KNvKP", "KBvKP", "KNNvK", "KBBvK", "KBvKB", "KBNvK", "KRvKP", "KBvKN",
                                           "KRvKN", "KRvKB", "KRvKR", "KQvKP", "KQvKR", "KQvKQ"),
                         [](const auto& info) { return std::string(info.param); });

class EndgameFiveManLong : public ::testing::TestWithParam<const char*> {};

TEST_P(EndgameFiveManLong, AgreesWithSyzygy) {
  Report(GetParam(), SurveySample(MakeMaterial(GetParam()), 4000000, 20240613));
}

INSTANTIATE_TEST_SUITE_P(Materials, EndgameFiveManLong,
                         ::testing::Values("KRPvKR", "KRBvKR", "KRNvKR", "KQPvKQ", "KQBvKQ", "KQNvKQ"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace endgame_test
