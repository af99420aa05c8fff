// Every position of every bitbase against the real Syzygy tables (label long: run by hand).
#include <gtest/gtest.h>

#include "bitbase_oracle.h"

namespace bitbase_test {
namespace {

class BitbaseEveryPosition : public ::testing::TestWithParam<const Ending*> {};

TEST_P(BitbaseEveryPosition, AgreesWithSyzygy) {
  const Tally t = compare_all(*GetParam());
  EXPECT_EQ(t.wrong, 0u) << "first: " << t.firstWrong;
  std::printf("%s: %llu positions, %llu won\n", GetParam()->name, static_cast<unsigned long long>(t.positions),
              static_cast<unsigned long long>(t.won));
}

INSTANTIATE_TEST_SUITE_P(Endings, BitbaseEveryPosition, ::testing::Values(&KRKP, &KQKP, &KRKN, &KRPKR, &KQPKQ),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
}  // namespace bitbase_test
