// Every position of every bitbase against the real Syzygy tables (label long: run by hand).
#include <gtest/gtest.h>

#include "bitbase_oracle.h"

namespace bitbase_test {
namespace {

struct EndingCase {
  const Ending* ending;
};

// Lets gtest print a parameter by its ending's name in failure messages.
void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.ending->name; }

class BitbaseEveryPosition : public ::testing::TestWithParam<EndingCase> {};

TEST_P(BitbaseEveryPosition, AgreesWithSyzygy) {
  const Ending& ending = *GetParam().ending;
  const Tally t = compare_all(ending);
  // Any disagreement fails the test, and the message shows the first mismatched position found, as
  // describe writes it.
  EXPECT_EQ(t.wrong, 0u) << "first: " << t.firstWrong;
  std::printf("%s: %llu positions, %llu won\n", ending.name, static_cast<unsigned long long>(t.positions),
              static_cast<unsigned long long>(t.won));
}

// Each instance is named by its ending, as in Endings/BitbaseEveryPosition.AgreesWithSyzygy/KRPKR,
// so one ending can be run alone by filter.
INSTANTIATE_TEST_SUITE_P(Endings, BitbaseEveryPosition,
                         ::testing::Values(EndingCase{&KRKP}, EndingCase{&KQKP}, EndingCase{&KRKN}, EndingCase{&KRPKR},
                                           EndingCase{&KQPKQ}),
                         [](const auto& info) { return std::string(info.param.ending->name); });

}  // namespace
}  // namespace bitbase_test
