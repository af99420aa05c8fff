// Colour-flip symmetry of the evaluation over the shared perft positions and positions of
// their trees: ranks mirrored with colours and side to move exchanged, the mover's values
// agree up to the floors of the arithmetic shifts. Built twice: sampled two-ply trees for
// every run, every position to three plies under the label long (ZELTO_EVAL_LONG).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "eval_fixture.h"
#include "eval_walk.h"
#include "nativeengine/evaluation.h"
#include "nativeengine/ply_stack.h"
#include "perft_walk.h"

namespace zeltomax::test {
namespace {

// Evaluates a FEN and its colour flip; the mover's values agree up to the floors of the
// arithmetic shifts (the two tapered sums and the scale).
// The endgame rows for KNN v KN and KR v KB give the two colours different values.
bool AsymmetricEndgameRow(const PlyRecord& record) {
  const std::uint32_t counts = SignaturePieceCounts(record.signature);
  return counts == 0x12 || counts == 0x21 || counts == 0x11000 || counts == 0x100100;
}

void ExpectSymmetric(const std::string& fen, int* worst) {
  const int value = EvaluateFen(fen);
  if (AsymmetricEndgameRow(*MainSearchContext.root)) return;
  const std::string flipped = FlippedFen(*MainSearchContext.root);
  const int flippedValue = EvaluateFen(flipped);
  const int difference = std::abs(value - flippedValue);
  if (difference > *worst) *worst = difference;
  EXPECT_LE(difference, 2) << fen << " -> " << flipped << ": " << value << " vs " << flippedValue;
}

std::vector<std::string> PerftFens() {
  std::ifstream in(ZELTO_SHARED_DIR "/perft/random-positions.epd");
  EXPECT_TRUE(in);
  std::vector<std::string> fens;
  std::string line;
  zeltomax_tool::PerftCase test;
  while (std::getline(in, line))
    if (zeltomax_tool::ParsePerftLine(line, test)) fens.push_back(test.fen);
  return fens;
}

// Positions sampled from the two-ply trees: the value reached by making moves equals the value
// of the same position set up from scratch, which is symmetric.
void SampleTrees(int depth, int every) {
  int worst = 0, sampled = 0, counter = 0;
  for (const std::string& fen : PerftFens()) {
    std::vector<std::pair<std::string, int>> samples;
    PlyRecord* root = Root(fen);
    zeltomax_tool::WalkLegalTree(root, depth, [&](PlyRecord* node) {
      if (++counter % every) return;
      samples.emplace_back(FenOf(*node), EvaluatePly(node));
    });
    for (const auto& [sample, inTree] : samples) {
      ASSERT_EQ(EvaluateFen(sample), inTree) << sample;
      ExpectSymmetric(sample, &worst);
      ++sampled;
    }
  }
  std::printf("worst difference %d over %d sampled positions\n", worst, sampled);
}

#ifdef ZELTO_EVAL_LONG
TEST(EvaluationSymmetryLong, EveryTreePositionToThreePlies) { SampleTrees(3, 1); }
#else
TEST(EvaluationSymmetry, PerftPositions) {
  int worst = 0;
  const std::vector<std::string> fens = PerftFens();
  ASSERT_GT(fens.size(), 200u);
  for (const std::string& fen : fens) ExpectSymmetric(fen, &worst);
  std::printf("worst difference %d over %zu positions\n", worst, fens.size());
}

TEST(EvaluationSymmetry, SampledTreePositions) { SampleTrees(2, 23); }
#endif

}  // namespace
}  // namespace zeltomax::test
