// Move generation against published perft counts and counts from an independent
// generator, plus (in the builds with consistency checks) a walk that checks every
// node: keys, undo, check detection, pseudo-legality, the picker's lists and the fillers.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "chess/move_list.h"
#include "chess/move_picker.h"
#include "chess/position.h"
#include "chess_fen.h"
#include "chess_snapshot.h"
#include "chess_tables.h"
#include "perft_walk.h"

namespace zelto {
namespace {

// Each shard, from 0 to SHARDS - 1, takes every SHARDS-th case starting at its own index, so shard
// 3 runs cases 3, 11, 19 and so on; raising this spreads the same cases over more test instances.
constexpr int SHARDS = 8;
// The exact number of cases the random-positions file must yield; AllPositionsRead fails if
// parsing drops or adds even one line.
constexpr std::size_t RANDOM_POSITIONS = 294;

// Leaves per position and depth: the builds with consistency checks run about ten times slower.
#ifdef ZELTO_CHECKS
constexpr std::uint64_t LEAF_BUDGET = 200'000;
#else
constexpr std::uint64_t LEAF_BUDGET = 2'000'000;
#endif

// Lines that parse_perft_line rejects are skipped without error, and a file that cannot be opened
// gives an empty list, because getline fails at once. One PerftCase is reused for every line, and
// only lines that parse successfully are copied into the result.
std::vector<PerftCase> read_cases(const std::string& path) {
  std::vector<PerftCase> cases;
  std::ifstream in(path);
  std::string line;
  PerftCase c;
  while (std::getline(in, line))
    if (parse_perft_line(line, c)) cases.push_back(c);
  return cases;
}

// This function-local static reads the file once, on the first call, and every shard and test then
// shares that list.
const std::vector<PerftCase>& random_cases() {
  static const std::vector<PerftCase> cases = read_cases(ZELTO_SHARED_DIR "/perft/random-positions.epd");
  return cases;
}

// The standard cases come first and the random ones follow, so a given index names the same case
// in every shard. It is read once, like random_cases.
const std::vector<PerftCase>& all_cases() {
  static const std::vector<PerftCase> cases = [] {
    std::vector<PerftCase> all = read_cases(ZELTO_PERFT_STANDARD);
    all.insert(all.end(), random_cases().begin(), random_cases().end());
    return all;
  }();
  return cases;
}

// A case without a name is shown by its FEN alone.
std::string name_of(const PerftCase& c) { return c.name.empty() ? c.fen : c.name + " (" + c.fen + ")"; }

// The deepest depth whose count stays within the budget (at least 1).
int depth_within(const PerftCase& c, std::uint64_t budget) {
  // counts[d - 1] holds the count for depth d, and the loop moves one depth deeper while the next
  // depth's count fits. With counts {20, 400, 8902, 197281, 4865609} and a budget of 2,000,000,
  // the loop passes 400, 8902 and 197281 and stops at 4865609, so it returns 4.
  int depth = 1;
  while (depth < static_cast<int>(c.counts.size()) && c.counts[depth] <= budget) ++depth;
  return depth;
}

// The parameter is the shard index.
class PerftTest : public ::testing::TestWithParam<int> {
 protected:
  // Runs once, before the first test of the suite.
  static void SetUpTestSuite() { test::init_chess_tables(); }

  template <class F>
  void forEachCase(F f) {
    for (std::size_t i = static_cast<std::size_t>(GetParam()); i < all_cases().size(); i += SHARDS) {
      Position pos;
      // A failed ASSERT here returns from forEachCase, so f never sees a position that did not set
      // up.
      ASSERT_TRUE(pos.setFen(all_cases()[i].fen)) << all_cases()[i].fen;
      f(pos, all_cases()[i]);
      // ASSERTs inside f only return from f itself. This check stops the loop at the first failing
      // case, so one fault does not repeat its report across every later case.
      if (HasFailure()) return;
    }
  }
};

TEST(PerftData, AllPositionsRead) {
  EXPECT_EQ(random_cases().size(), RANDOM_POSITIONS);
  // The standard file must add at least seven cases on top of the random ones.
  EXPECT_GE(all_cases().size(), RANDOM_POSITIONS + 7);
}

TEST_P(PerftTest, CountsMatch) {
  forEachCase([&](Position& pos, const PerftCase& c) {
    // Every depth is counted three ways, and all three must match the same published count.
    for (int d = 1; d <= depth_within(c, LEAF_BUDGET); ++d) {
      ASSERT_EQ(perft(pos, d), c.counts[d - 1]) << "depth " << d << ": " << name_of(c);
      ASSERT_EQ(perft(pos, d, LeafCount::Generated), c.counts[d - 1])
          << "generated list, depth " << d << ": " << name_of(c);
      ASSERT_EQ(perft(pos, d, LeafCount::TargetSets), c.counts[d - 1])
          << "target sets, depth " << d << ": " << name_of(c);
    }
  });
}

std::vector<Move> legal_list(Position& pos) {
  Move buffer[MAX_MOVES];
  // legal_moves fills the buffer and returns the end pointer. The vector copies that range before
  // the buffer goes out of scope.
  return {buffer, legal_moves(pos, empty_history(), DEFAULT_KILLERS, buffer, buffer + MAX_MOVES)};
}

bool contains(const std::vector<Move>& list, Move m) {
  // The comparison goes through same_move rather than ==, so the match follows whatever same_move
  // treats as one move.
  return std::any_of(list.begin(), list.end(), [m](Move x) { return same_move(x, m); });
}

// isPseudoLegal and isLegal together accept exactly the moves of the legal list, among
// every word a stored move could hold.
void expect_legality_matches_list(Position& pos) {
  // Check information is brought up to date before isPseudoLegal, isLegal and the list are asked
  // about this position, as walk also does.
  pos.updateCheckInfo();
  const std::vector<Move> legal = legal_list(pos);
  // The list has eight fixed sets, and the loop below adds eight promotion sets, giving 16. A side
  // with 16 men therefore tries 16 × 64 × 16 = 16,384 words, most of them malformed on purpose.
  std::vector<Move> flagSets = {0,
                                MOVE_CAPTURE,
                                MOVE_CAPTURE | MOVE_EN_PASSANT,
                                MOVE_EN_PASSANT,
                                MOVE_CASTLING,
                                MOVE_CASTLING | MOVE_CAPTURE,
                                Move{1} << 16,  // a promotion piece without the promotion flag
                                MOVE_PROMOTION | MOVE_EN_PASSANT | MOVE_CAPTURE | (Move{3} << 16)};
  for (Move piece = 0; piece < 4; ++piece) {
    flagSets.push_back(MOVE_PROMOTION | (piece << 16));
    flagSets.push_back(MOVE_PROMOTION | MOVE_CAPTURE | (piece << 16));
  }
  int accepted = 0;
  // The loop pops bits from a copy of the mover's own men. From-squares that are empty or hold
  // enemy men are not tried.
  for (Bitboard own = pos.byColour[pos.sideToMove]; own;) {
    const Square from = pop_lsb(own);
    for (Square to = 0; to < 64; ++to)
      for (Move flags : flagSets) {
        const Move m = make_move(from, to, flags);
        const bool playable = pos.isPseudoLegal(m) && pos.isLegal(m);
        accepted += playable;
        // Each word must be accepted exactly when the legal list contains it.
        ASSERT_EQ(playable, contains(legal, m)) << std::hex << m << " in " << test::fen_of(pos);
      }
  }
  // The count closes the check from the other side. The list must not hold a move outside these
  // flag sets, and it must not hold the same move twice.
  ASSERT_EQ(accepted, static_cast<int>(legal.size())) << test::fen_of(pos);
}

TEST_P(PerftTest, LegalityAgreesWithTheMoveList) {
  forEachCase([&](Position& pos, const PerftCase&) {
    expect_legality_matches_list(pos);
#ifndef ZELTO_CHECKS
    // One ply further where it is cheap.
    for (Move m : legal_list(pos)) {
      // givesCheck is asked before doMove, because it reads the position before the move.
      pos.doMove(m, pos.givesCheck(m));
      expect_legality_matches_list(pos);
      pos.undoMove();
      // The loop stops at the first failure, so one broken position gives one report.
      if (::testing::Test::HasFailure()) return;
    }
#endif
  });
}

#ifdef ZELTO_CHECKS

// Checks one node after another down the legal move tree.
class CheckedWalk {
 public:
  // Each key becomes ((i × 2654435761 mod 2^32) >> 21) % 1741 − 870. The shift leaves a value from
  // 0 to 2047, so each key lies between −870 and 870; for example, i = 0 gives −870.
  CheckedWalk() {
    // Ordering keys of both signs, so the sorts see every kind of word.
    for (int i = 0; i < HISTORY_KEYS; ++i)
      (*history_.mainHistory[0])[i] = static_cast<int>((static_cast<unsigned>(i) * 2654435761u) >> 21) % 1741 - 870;
  }

  // checkLists runs before the depth test, so depth d checks the nodes of plies 0 to d, leaves
  // included. The node's own legal list is passed down as parentList, which the children use as a
  // source of killer moves.
  void walk(Position& pos, int depth, const std::vector<Move>& parentList) {
    pos.updateCheckInfo();
    const std::vector<Move> legal = checkLists(pos, parentList);
    if (::testing::Test::HasFailure() || depth == 0) return;
    const int mover = pos.sideToMove;
    for (Move m : legal) {
      const test::Snapshot before(pos);
      const bool check = pos.givesCheck(m);
      pos.doMove(m, check);
      // After doMove the opponent is to move. The mover's attackers on that king must match both
      // the givesCheck answer and the stored checkers.
      const Bitboard actual = pos.attackersTo(mover, pos.kingSquare(pos.sideToMove));
      EXPECT_EQ(check, actual != 0) << describe(pos, m);
      EXPECT_EQ(pos.state->checkers, actual) << describe(pos, m);
      walk(pos, depth - 1, legal);
      pos.undoMove();
      // After undo, the whole snapshot must equal the one taken before the move.
      EXPECT_TRUE(test::Snapshot(pos) == before) << "undo of " << std::hex << m << " in " << test::fen_of(pos);
      if (::testing::Test::HasFailure()) return;
    }
  }

 private:
  static std::string describe(const Position& pos, Move m) {
    return "after " + std::to_string(m) + ": " + test::fen_of(pos);
  }

  // Every move of a picker run, before the legality filter.
  std::vector<Move> drain(Position& pos, int list, Move ttMove, const Move* killers) {
    MovePicker picker(pos, list, ttMove, killers, history_, 0);
    std::vector<Move> out;
    // MOVE_NONE ends the run, so the picker must never yield it as a real move.
    for (Move m; (m = picker.nextMove()) != MOVE_NONE;) out.push_back(m);
    return out;
  }

  // isLegal is asked only after walk has refreshed the check information for this position.
  std::vector<Move> legalOnly(Position& pos, const std::vector<Move>& moves) {
    std::vector<Move> out;
    for (Move m : moves)
      if (pos.isLegal(m)) out.push_back(m);
    return out;
  }

  // Equal sizes plus inclusion mean equal sets only when a has no repeats. For example, a = {x, x}
  // and b = {x, y} would pass, which is why callers check for repeats separately.
  static bool sameSet(const std::vector<Move>& a, const std::vector<Move>& b) {
    if (a.size() != b.size()) return false;
    return std::all_of(a.begin(), a.end(), [&](Move m) { return contains(b, m); });
  }

  void expectNoRepeats(const std::vector<Move>& moves, const char* what, const Position& pos) {
    for (std::size_t i = 0; i < moves.size(); ++i)
      for (std::size_t j = i + 1; j < moves.size(); ++j)
        EXPECT_FALSE(same_move(moves[i], moves[j])) << what << " repeats " << moves[i] << " in " << test::fen_of(pos);
  }

  void expectPlayable(Position& pos, const std::vector<Move>& moves, const char* what) {
    for (Move m : moves) EXPECT_TRUE(pos.isPseudoLegal(m)) << what << " made " << m << " in " << test::fen_of(pos);
  }

  // Returns the skip-th quiet move, counting from 0, masked to its id. Because of
  // short-circuiting, skip only counts down on quiet moves, so skip = 1 gives the second quiet. It
  // returns MOVE_NONE if the list has too few quiets or is empty, as the root's parentList is.
  static Move firstQuiet(const std::vector<Move>& list, std::size_t skip) {
    for (Move m : list)
      if (!(m & (MOVE_CAPTURE | MOVE_PROMOTION | MOVE_EN_PASSANT)) && skip-- == 0) return m & MOVE_ID_MASK;
    return MOVE_NONE;
  }

  std::vector<Move> checkLists(Position& pos, const std::vector<Move>& parentList) {
    const std::string fen = test::fen_of(pos);
    // Incremental keys and state against a fresh set-up of the same position.
    EXPECT_TRUE(fresh_.setFen(fen)) << fen;
    test::Snapshot expected(fresh_), got(pos);
    // Copying the walked ply into the expected snapshot leaves ply out of the comparison.
    expected.ply = got.ply;
    EXPECT_TRUE(got == expected) << "state differs from set-up: " << fen;

    const bool inCheck = pos.inCheck();
    const int list = inCheck ? LIST_EVASIONS : LIST_NORMAL;
    const std::vector<Move> yielded = drain(pos, list, DEFAULT_TT_MOVE, DEFAULT_KILLERS);
    expectNoRepeats(yielded, "picker", pos);
    expectPlayable(pos, yielded, "picker");
    const std::vector<Move> legal = legalOnly(pos, yielded);
    // Both counting functions must agree with the legal part of the picker's output.
    EXPECT_EQ(count_legal_moves(pos), static_cast<int>(legal.size())) << fen;
    EXPECT_EQ(count_generated_moves(pos), static_cast<int>(legal.size())) << fen;

    // With a hash move, killers, counter-moves and a follow-up: still each legal move once.
    if (!legal.empty()) {
      // The killers mix the parent's quiet moves, which may not even be playable here, with this
      // node's own moves, including legal.back(). One of these may repeat the hash move; the
      // picker must still yield each legal move exactly once.
      const Move killers[3] = {firstQuiet(parentList, 0), firstQuiet(legal, 1), legal.back()};
      const StateRecord* st = pos.state;
      (*history_.counterMoves)[history_key(st[-1].moved, move_to(st[-1].move) & 63)][0] = firstQuiet(legal, 2);
      (*history_.counterMoves)[history_key(st[-1].moved, move_to(st[-1].move) & 63)][1] = firstQuiet(parentList, 1);
      (*history_.followupMoves)[history_key(st[-2].moved, move_to(st[-2].move) & 63)] = firstQuiet(legal, 0);
      // Taking the index modulo the list size keeps it in range, while pos.nodes varies which
      // legal move serves as the hash move.
      const Move ttMove = legal[pos.nodes % legal.size()] & MOVE_ID_MASK;
      const std::vector<Move> seeded = drain(pos, list, ttMove, killers);
      expectNoRepeats(seeded, "seeded picker", pos);
      EXPECT_TRUE(sameSet(legalOnly(pos, seeded), legal)) << "seeded picker's legal moves differ: " << fen;
    }

    if (!inCheck) {
      const std::vector<Move> captures = drain(pos, LIST_CAPTURES, DEFAULT_TT_MOVE, DEFAULT_KILLERS);
      expectNoRepeats(captures, "captures list", pos);
      expectPlayable(pos, captures, "captures list");
      std::vector<Move> expectedCaptures;
      for (Move m : legal)
        if ((m & (MOVE_CAPTURE | MOVE_PROMOTION)) && (!(m & MOVE_PROMOTION) || move_promotion_type(m) == QUEEN))
          expectedCaptures.push_back(m);
      EXPECT_TRUE(sameSet(legalOnly(pos, captures), expectedCaptures)) << "captures list: " << fen;

      const std::vector<Move> shallow = drain(pos, LIST_SHALLOW, DEFAULT_TT_MOVE, DEFAULT_KILLERS);
      expectNoRepeats(shallow, "shallow list", pos);
      expectPlayable(pos, shallow, "shallow list");
      // The shallow list is only checked as a subset of the legal moves.
      for (Move m : legalOnly(pos, shallow)) EXPECT_TRUE(contains(legal, m)) << "shallow list: " << fen;
    }

    checkFillers(pos, legal, fen);
    return legal;
  }

  void checkFillers(Position& pos, const std::vector<Move>& legal, const std::string& fen) {
    Move buffer[MAX_MOVES];
    // buffer is shared, so each run copies its result out before the next filler overwrites it.
    auto run = [&](auto filler) { return std::vector<Move>(buffer, filler(pos, history_, buffer, buffer + MAX_MOVES)); };
    const std::vector<Move> captures = run(gen_captures);
    const std::vector<Move> pawnQuiets = run(gen_pawn_quiets);
    const std::vector<Move> pieceQuiets = run(gen_piece_quiets);
    std::vector<Move> all = captures;
    all.insert(all.end(), pawnQuiets.begin(), pawnQuiets.end());
    all.insert(all.end(), pieceQuiets.begin(), pieceQuiets.end());
    expectNoRepeats(all, "fillers", pos);
    // Since the legal list has no repeats, this match also means every filler yields only legal
    // moves.
    EXPECT_TRUE(sameSet(all, legal)) << "fillers do not partition the legal moves: " << fen;
    for (Move m : captures) EXPECT_TRUE(m & MOVE_CAPTURE) << fen;

    if (pos.inCheck()) {
      EXPECT_TRUE(sameSet(run(gen_legal_evasions), legal)) << "evasions: " << fen;
    } else {
      std::vector<Move> quiet;
      for (Move m : all)
        if (!(m & (MOVE_CAPTURE | MOVE_PROMOTION | MOVE_EN_PASSANT))) quiet.push_back(m);
      // When not in check, gen_quiets must give exactly the moves that are not captures,
      // promotions or en passant.
      EXPECT_TRUE(sameSet(run(gen_quiets), quiet)) << "quiets: " << fen;
    }
  }

  // This table persists across every node and case of a shard, so the counter-moves and follow-ups
  // seeded earlier stay in place for later nodes.
  HistoryTables history_;
  Position fresh_;
};

// Nodes checked per position stay near this number.
constexpr std::uint64_t CHECKED_NODES = 3000;

TEST_P(PerftTest, EveryNodeIsConsistent) {
  CheckedWalk walker;
  forEachCase([&](Position& pos, const PerftCase& c) {
    // If the root alone has more than 3000 moves, only the root itself is checked. Otherwise, with
    // counts {20, 400, 8902}, the depth is 2, and the walk checks 1 + 20 + 400 = 421 nodes.
    const int depth = c.counts[0] > CHECKED_NODES ? 0 : depth_within(c, CHECKED_NODES);
    walker.walk(pos, depth, {});
  });
}

#endif  // ZELTO_CHECKS

// Creates eight instances of each PerftTest test, one for each shard index from 0 to 7.
INSTANTIATE_TEST_SUITE_P(Shards, PerftTest, ::testing::Range(0, SHARDS));

}  // namespace
}  // namespace zelto
