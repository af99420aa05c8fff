// The bitbases against the real Syzygy tables: a fixed sample of every ending, and every
// position of the king-and-pawn tables.
#include <gtest/gtest.h>

#include "bitbase_oracle.h"

namespace bitbase_test {
namespace {

struct SampleCase {
  const Ending* ending;
  int count;
};

void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.ending->name << " x " << c.count; }

class BitbaseSample : public ::testing::TestWithParam<SampleCase> {};

TEST_P(BitbaseSample, AgreesWithSyzygy) {
  const SampleCase& c = GetParam();
  const Tally t = compare_sample(*c.ending, c.count, 20240611);
  EXPECT_EQ(t.wrong, 0u) << "first: " << t.firstWrong;
  // Both verdicts occur in the sample.
  EXPECT_GT(t.won, 0u);
  EXPECT_LT(t.won, t.positions);
}

INSTANTIATE_TEST_SUITE_P(Endings, BitbaseSample,
                         ::testing::Values(SampleCase{&KRKP, 20000}, SampleCase{&KQKP, 20000},
                                           SampleCase{&KRKN, 20000}, SampleCase{&KRPKR, 200000},
                                           SampleCase{&KQPKQ, 200000}),
                         [](const auto& info) { return std::string(info.param.ending->name); });

using zelto::BLACK;
using zelto::KING;
using zelto::make_piece;
using zelto::PAWN;
using zelto::WHITE;

// Every KPK position with the pawn's side to move (white pawn, any file).
TEST(KingAndPawnSyzygy, KpkEveryPosition) {
  load_oracle();
  zelto::Position pos;
  const zelto::Piece pieces[3] = {make_piece(WHITE, KING), make_piece(BLACK, KING), make_piece(WHITE, PAWN)};
  int positions = 0, wrong = 0;
  for (std::uint32_t pawn = 8; pawn < 56; ++pawn)
    for (std::uint32_t white = 0; white < 64; ++white)
      for (std::uint32_t black = 0; black < 64; ++black) {
        const std::uint32_t sq[3] = {white, black, pawn};
        const int wdl = oracle_wdl(pos, pieces, sq, 3, WHITE);
        if (wdl == NO_POSITION) continue;
        ++positions;
        if (zeltomax::KpkWon(pawn, white, black) != (wdl > 0) && wrong++ == 0)
          ADD_FAILURE() << "pawn " << pawn << " white king " << white << " black king " << black;
      }
  EXPECT_EQ(positions, 2 * 81664);
  EXPECT_EQ(wrong, 0);
}

// Every position of king and pawn against king and pawn with the black pawn right in front of
// the white one, either side to move (black's view by reversing the ranks).
TEST(KingAndPawnSyzygy, BlockedPawnsEveryPosition) {
  load_oracle();
  zelto::Position pos;
  const zelto::Piece pieces[4] = {make_piece(WHITE, KING), make_piece(BLACK, KING), make_piece(WHITE, PAWN),
                                  make_piece(BLACK, PAWN)};
  int positions = 0, won = 0, wrong = 0;
  for (std::uint32_t pawn = 8; pawn < 48; ++pawn)
    for (std::uint32_t white = 0; white < 64; ++white)
      for (std::uint32_t black = 0; black < 64; ++black)
        for (int side = WHITE; side <= BLACK; ++side) {
          const std::uint32_t sq[4] = {white, black, pawn, pawn + 8};
          const int wdl = oracle_wdl(pos, pieces, sq, 4, side);
          if (wdl == NO_POSITION) continue;
          ++positions;
          won += wdl > 0;
          const int answer = side == WHITE ? zeltomax::BlockedPawnsWon(pawn, white, black)
                                           : zeltomax::BlockedPawnsWon((pawn + 8) ^ 56, black ^ 56, white ^ 56);
          if (answer != (wdl > 0) && wrong++ == 0)
            ADD_FAILURE() << "pawn " << pawn << " kings " << white << " " << black << " side " << side;
        }
  EXPECT_GT(won, 0);
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(positions, 200000);
}

// The rook-ending textbook positions of the other test are what the tables say they are.
TEST(BitbaseSyzygyTextbook, LucenaWinsAndPhilidorHolds) {
  load_oracle();
  zelto::Position pos;
  const std::uint32_t lucena[5] = {59, 53, 4, 51, 10};    // Kd8 Kf7 Re1 Pd7 Rc2
  const std::uint32_t philidor[5] = {35, 60, 48, 36, 41};  // Kd5 Ke8 Ra7 Pe5 Rb6
  EXPECT_EQ(oracle_verdict(pos, KRPKR, lucena), 1);
  EXPECT_EQ(oracle_verdict(pos, KRPKR, philidor), 0);
}

}  // namespace
}  // namespace bitbase_test
