// The search as a whole: mates of known length, the root-move list against perft counts,
// roots without a move, threads, limits and the ponder/infinite end of a search.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "chess/move_list.h"
#include "chess/move_picker.h"
#include "chess/move_text.h"
#include "platform/clock.h"
#include "process_harness.h"
#include "search/helper_thread.h"
#include "search_fixture.h"

namespace zelto {
namespace {

using namespace std::chrono_literals;
using test::SearchEngine;

struct Problem {
  int moves;
  std::string fen;
  std::vector<std::string> keys;  // UCI text
};

// The direct mates of the shared problem set, with every key that forces the mate.
std::vector<Problem> direct_mates(int maxMoves) {
  std::ifstream in(test::shared_dir() + "/problems/problems.txt");
  std::vector<Problem> out;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("# ", 0) != 0) continue;
    Problem p;
    p.moves = std::stoi(line.substr(2));
    const std::size_t bar = line.find(" | ");
    p.fen = line.substr(line.find(' ', 2) + 1, bar - line.find(' ', 2) - 1);
    std::istringstream solutions(line.substr(bar + 3));
    for (std::string key; solutions >> key;) {
      if (key == ";") continue;
      std::string uci = key.substr(0, 2) + key.substr(3, 2);
      if (key.size() > 6) uci += static_cast<char>(std::tolower(key[6]));
      p.keys.push_back(uci);
    }
    if (p.moves <= maxMoves) out.push_back(p);
  }
  return out;
}

std::string bestmove(const std::vector<std::string>& lines) {
  return lines.empty() ? std::string() : test::bestmove_of(lines.back());
}

TEST(MateSearch, FindsEveryPublishedMateInAtMostThreeWithItsKey) {
  SearchEngine engine;
  const std::vector<Problem> problems = direct_mates(3);
  ASSERT_EQ(problems.size(), 30u);
  for (const Problem& p : problems) {
    ASSERT_TRUE(engine.setPosition(p.fen)) << p.fen;
    engine.resetLimits();
    // The search ends on its own once the mate's distance is settled ("go mate N" would
    // stop at depth N / 2 + 1, short of a mate in 3); the depth bounds a search that misses it.
    engine.limits.depth = 16;
    const auto lines = engine.go();
    const std::string info = test::last_depth_line(lines);
    EXPECT_EQ(test::info_field(info, "score"), "mate +" + std::to_string(p.moves)) << p.fen << "\n" << info;
    EXPECT_NE(std::find(p.keys.begin(), p.keys.end(), bestmove(lines)), p.keys.end())
        << p.fen << " played " << bestmove(lines);
  }
}

TEST(MateSearch, TheDefenderSeesTheMateComing) {
  SearchEngine engine;
  for (const Problem& p : direct_mates(3)) {
    if (p.moves < 2) continue;
    // After the key every defence is mated in one move less.
    ASSERT_TRUE(engine.setPosition(p.fen, {p.keys[0]})) << p.fen;
    engine.resetLimits();
    engine.limits.depth = 2 * p.moves + 2;
    const std::string info = test::last_depth_line(engine.go());
    EXPECT_EQ(test::info_field(info, "score"), "mate -" + std::to_string(p.moves - 1)) << p.fen << "\n" << info;
  }
}

struct PerftPosition {
  std::string fen;
  std::size_t legalMoves;
};

std::vector<PerftPosition> positions_with_few_moves(std::size_t most) {
  std::ifstream in(test::shared_dir() + "/perft/random-positions.epd");
  std::vector<PerftPosition> out;
  for (std::string line; std::getline(in, line);) {
    const std::size_t semi = line.find(';');
    const std::size_t d1 = line.find("D1 ", semi);
    const std::size_t n = std::stoul(line.substr(d1 + 3));
    std::string fen = line.substr(0, semi);
    while (!fen.empty() && fen.back() == ' ') fen.pop_back();
    if (n <= most) out.push_back({fen, n});
  }
  return out;
}

TEST(RootMoves, EveryLegalMoveOnceWithSixteenLines) {
  SearchEngine engine;
  const auto positions = positions_with_few_moves(16);
  ASSERT_GT(positions.size(), 100u);
  for (const PerftPosition& p : positions) {
    ASSERT_TRUE(engine.setPosition(p.fen)) << p.fen;
    engine.resetLimits();
    engine.limits.multiPV = 16;
    engine.limits.depth = 2;
    const auto lines = engine.go();
    if (p.legalMoves == 0) {
      EXPECT_EQ(lines, std::vector<std::string>{"bestmove 0000"}) << p.fen;
      continue;
    }
    std::set<Move> distinct;
    for (const RootMove& rm : engine.searcher->rootMoves) {
      EXPECT_TRUE(engine.position.isPseudoLegal(rm.move) && engine.position.isLegal(rm.move)) << p.fen;
      distinct.insert(rm.move & MOVE_ID_MASK);
    }
    EXPECT_EQ(engine.searcher->rootMoves.size(), p.legalMoves) << p.fen;
    EXPECT_EQ(distinct.size(), p.legalMoves) << p.fen;
    EXPECT_EQ(move_to_text(engine.position, engine.searcher->rootMoves[0].move, true), bestmove(lines)) << p.fen;
  }
}

TEST(RootMoves, EveryRandomPositionGetsALegalMove) {
  // Castling, en passant, promotions and checks of every kind, searched far enough for all node kinds.
  SearchEngine engine;
  for (const PerftPosition& p : positions_with_few_moves(MAX_MOVES)) {
    ASSERT_TRUE(engine.setPosition(p.fen)) << p.fen;
    engine.resetLimits();
    engine.limits.depth = 6;
    const std::string move = bestmove(engine.go());
    if (p.legalMoves == 0) {
      EXPECT_EQ(move, "0000") << p.fen;
    } else {
      EXPECT_NE(parse_legal_move(engine.position, move), MOVE_NONE) << p.fen << " played " << move;
    }
  }
}

TEST(RootMoves, DeepIterationsPrintOneLineForEachMove) {
  SearchEngine engine;
  const auto positions = positions_with_few_moves(8);
  int searched = 0;
  for (const PerftPosition& p : positions) {
    if (p.legalMoves < 2 || searched == 6) continue;
    ++searched;
    ASSERT_TRUE(engine.setPosition(p.fen));
    engine.resetLimits();
    engine.limits.multiPV = 16;
    engine.limits.depth = 6;
    const auto lines = engine.go();
    std::set<std::string> firstMoves;
    std::vector<int> numbers;
    for (const std::string& line : lines) {
      if (line.rfind("info depth 6 ", 0) != 0 || line.find(" pv ") == std::string::npos) continue;
      if (line.find("bound") != std::string::npos) continue;
      numbers.push_back(std::stoi(test::info_field(line, "multipv")));
      firstMoves.insert(test::info_field(line, "pv"));
    }
    std::vector<int> expected(p.legalMoves);
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int>(i) + 1;
    EXPECT_EQ(numbers, expected) << p.fen;
    EXPECT_EQ(firstMoves.size(), p.legalMoves) << p.fen;
  }
  EXPECT_EQ(searched, 6);
}

TEST(RootMoves, NoMoveToSearchAnswersOnlyBestmove0000) {
  struct Case {
    const char* what;
    const char* fen;
    std::vector<std::string> searchmoves;
  };
  const Case cases[] = {
      {"white can take the king", "4k3/8/8/8/8/8/4R3/4K3 w - - 0 1", {}},
      {"black can take the king", "4k3/4r3/8/8/8/8/8/4K3 b - - 0 1", {}},
      {"checkmate", "R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", {}},
      {"stalemate", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", {}},
      {"no searchmove legal", START_FEN, {"e2e5", "a1a3"}},
  };
  SearchEngine engine;
  for (const Case& c : cases) {
    ASSERT_TRUE(engine.setPosition(c.fen)) << c.what;
    engine.resetLimits();
    engine.limits.depth = 4;
    for (const std::string& text : c.searchmoves) engine.searchmoves.push_back(parse_move(engine.position, text));
    EXPECT_EQ(engine.go(), std::vector<std::string>{"bestmove 0000"}) << c.what;
  }
}

TEST(RootMoves, SearchmovesLimitTheRoot) {
  SearchEngine engine;
  ASSERT_TRUE(engine.setPosition(START_FEN));
  engine.limits.depth = 5;
  for (const char* text : {"a2a3", "h2h4", "e2e5"}) engine.searchmoves.push_back(parse_move(engine.position, text));
  const auto lines = engine.go();
  ASSERT_EQ(engine.searcher->rootMoves.size(), 2u);
  const std::string move = bestmove(lines);
  EXPECT_TRUE(move == "a2a3" || move == "h2h4") << move;
}

TEST(SearchOutput, LinesHaveTheirFieldsInOrder) {
  SearchEngine engine;
  const std::string fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
  ASSERT_TRUE(engine.setPosition(fen));
  engine.limits.depth = 9;
  engine.limits.multiPV = 3;
  const auto lines = engine.go();
  ASSERT_GE(lines.size(), 3u);
  const std::regex info(
      R"(info depth \d+ seldepth \d+ score (cp -?\d+|mate [+-]\d+)( upperbound| lowerbound)? nodes \d+ nps \d+ )"
      R"(tbhits \d+ time \d+ multipv [123] pv( [a-h][1-8][a-h][1-8][qrbn]?)+)");
  const std::regex seldepth(R"(info seldepth \d+)");
  // A search that runs past three seconds, as on a busy machine, also names its root move.
  const std::regex currmove(R"(info depth \d+ currmove [a-h][1-8][a-h][1-8][qrbn]? currmovenumber \d+)");
  for (std::size_t i = 0; i + 2 < lines.size(); ++i)
    EXPECT_TRUE(std::regex_match(lines[i], info) || std::regex_match(lines[i], seldepth) ||
                std::regex_match(lines[i], currmove))
        << lines[i];
  EXPECT_TRUE(
      std::regex_match(lines[lines.size() - 2], std::regex(R"(info nodes \d+ nps \d+ tbhits 0 hashfull \d+ time \d+)")))
      << lines[lines.size() - 2];
  std::smatch m;
  const std::string& last = lines.back();
  ASSERT_TRUE(std::regex_match(last, m, std::regex(R"(bestmove ([a-h1-8]{4}[qrbn]?) ponder ([a-h1-8]{4}[qrbn]?))")))
      << last;
  // The ponder move answers the best move.
  EXPECT_TRUE(engine.setPosition(fen, {m[1].str(), m[2].str()})) << last;
}

const char* const MIDDLEGAME = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 9";

TEST(Threads, EveryThreadCountPlaysALegalMove) {
  SearchEngine engine;
  const HelperThread* firstHelper = nullptr;
  for (int threads : {1, 4, 8, 2, 4, 1}) {
    engine.searcher->setThreads(threads);
    const auto& helpers = engine.searcher->helpers;
    ASSERT_EQ(helpers.size(), static_cast<std::size_t>(threads - 1));
    EXPECT_EQ(engine.searcher->helperCount, threads - 1);
    for (std::size_t i = 0; i < helpers.size(); ++i) EXPECT_EQ(helpers[i]->index, static_cast<int>(i));
    // Shrinking drops the newest helpers and keeps the oldest.
    if (!helpers.empty()) {
      if (firstHelper) {
        EXPECT_EQ(helpers[0], firstHelper) << threads;
      }
      firstHelper = helpers[0];
    }
    ASSERT_TRUE(engine.setPosition(MIDDLEGAME));
    engine.resetLimits();
    engine.limits.depth = 9;
    const std::string move = bestmove(engine.go());
    EXPECT_NE(parse_legal_move(engine.position, move), MOVE_NONE) << threads << " threads played " << move;
    // A single thread has no helpers to stop.
    EXPECT_EQ(engine.signals.bStop.load(), threads > 1) << threads;
  }
}

std::int64_t timed_search(SearchEngine& engine, std::vector<std::string>* lines = nullptr) {
  const std::int64_t start = platform::now_ms();
  const auto out = engine.go();
  if (lines) *lines = out;
  return platform::now_ms() - start;
}

TEST(SearchLimits, NodeLimitStopsNearTheCount) {
  SearchEngine engine;
  ASSERT_TRUE(engine.setPosition(MIDDLEGAME));
  engine.limits.nodes = 200000;
  std::vector<std::string> lines;
  timed_search(engine, &lines);
  ASSERT_GE(lines.size(), 2u);
  const std::uint64_t nodes = std::stoull(test::info_field(lines[lines.size() - 2], "nodes"));
  EXPECT_GE(nodes, 200000u);
  EXPECT_LT(nodes, 200000u + 3 * NODE_CHECK_INTERVAL);  // the clock and the count are read every so many calls
}

TEST(SearchLimits, MoveTimeAndClockStillHoldBesideDepthNodesAndMate) {
  struct Case {
    const char* what;
    std::int32_t depth, mate, moveTime, wtime, winc;
    std::uint64_t nodes;
    std::int64_t below;  // ms
  };
  // The fixed limits would take far longer on their own.
  const Case cases[] = {
      {"depth and movetime", 60, 0, 300, 0, 0, 0, 2500},       {"depth and clock", 60, 0, 0, 2000, 0, 0, 1950},
      {"nodes and clock", 0, 0, 0, 2000, 0, 4000000000, 1950}, {"mate and clock", 0, 20, 0, 2000, 0, 0, 1950},
      {"clock with increment", 0, 0, 0, 1000, 10, 0, 950},
  };
  SearchEngine engine;
  for (const Case& c : cases) {
    ASSERT_TRUE(engine.setPosition(MIDDLEGAME));
    engine.resetLimits();
    engine.limits.depth = c.depth;
    engine.limits.mate = c.mate;
    engine.limits.moveTime = c.moveTime;
    engine.limits.timeWhite = engine.limits.timeBlack = c.wtime;
    engine.limits.incWhite = engine.limits.incBlack = c.winc;
    engine.limits.nodes = c.nodes;
    std::vector<std::string> lines;
    EXPECT_LT(timed_search(engine, &lines), c.below) << c.what;
    EXPECT_NE(parse_legal_move(engine.position, bestmove(lines)), MOVE_NONE) << c.what;
  }
}

TEST(SearchLimits, HardLimitKeepsAReserveOfTheClock) {
  struct Case {
    std::int32_t time, inc, movesToGo;
    double share;  // of the clock less the thread reserve
  };
  const Case cases[] = {
      {10000, 0, 0, 0.1},  // sudden death: a tenth at the most
      {10000, 1000, 0, 0.6},
      {10000, 0, 5, 0.6},
      {300000, 0, 0, 0.1},
  };
  SearchEngine engine;
  for (const Case& c : cases) {
    ASSERT_TRUE(engine.setPosition(MIDDLEGAME));
    engine.resetLimits();
    engine.limits.depth = 1;
    engine.go();
    engine.resetLimits();
    engine.limits.timeWhite = engine.limits.timeBlack = c.time;
    engine.limits.incWhite = engine.limits.incBlack = c.inc;
    engine.limits.movesToGo = c.movesToGo;
    Searcher& s = *engine.searcher;
    s.stopped = false;
    s.checkIterationTime(1);
    EXPECT_GT(s.optimumTime, 0) << c.time << "+" << c.inc;
    EXPECT_LE(s.optimumTime, s.extendedTime) << c.time << "+" << c.inc;
    EXPECT_LE(s.maximumTime, static_cast<std::int64_t>((c.time - 50) * c.share)) << c.time << "+" << c.inc;
    EXPECT_LE(s.extendedTime, static_cast<std::int64_t>((c.time - 50) * c.share)) << c.time << "+" << c.inc;
  }
}

TEST(SearchLimits, QuietStartHasTheLowestComplexity) {
  SearchEngine engine;
  ASSERT_TRUE(engine.setPosition(START_FEN));
  engine.limits.depth = 1;
  engine.go();
  // Twenty quiet moves that neither win, lose nor check.
  EXPECT_NEAR(engine.searcher->complexity, 2.8 / 3, 1e-9);
  ASSERT_TRUE(engine.setPosition("4k3/8/8/8/8/8/4r3/4K3 w - - 0 1"));
  engine.go();
  EXPECT_EQ(engine.searcher->complexity, 1.0);  // in check
}

// Runs think() on another thread; the flags are set as the UCI layer would.
class EndOfSearchTest : public ::testing::Test {
 protected:
  void start(bool ponder, bool infinite, int threads = 1) {
    ASSERT_TRUE(engine_.setPosition(MIDDLEGAME));
    engine_.searcher->setThreads(threads);
    engine_.limits.depth = 4;
    engine_.limits.infinite = infinite;
    engine_.signals.bStop.exchange(false);
    engine_.signals.bStopOnPonderhit.exchange(false);
    engine_.signals.ponder.exchange(ponder);
    capture_ = std::make_unique<test::OutputCapture>();
    done_ = std::async(std::launch::async, [this] { engine_.searcher->think(); });
  }
  bool iterationsOver() {
    for (int i = 0; i < 1000 && !engine_.signals.bStopOnPonderhit.load(); ++i) std::this_thread::sleep_for(10ms);
    return engine_.signals.bStopOnPonderhit.load();
  }
  bool finishes() { return done_.wait_for(10s) == std::future_status::ready; }
  bool stillWaiting() { return done_.wait_for(150ms) == std::future_status::timeout; }
  int bestmoveLines() {
    const auto lines = capture_->lines();
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return !test::bestmove_of(l).empty(); }));
  }
  void ponderhit() { engine_.ponderhit(); }

  SearchEngine engine_;
  std::unique_ptr<test::OutputCapture> capture_;
  std::future<void> done_;
};

TEST_F(EndOfSearchTest, PonderSearchWaitsForPonderhit) {
  start(true, false, 3);
  ASSERT_TRUE(iterationsOver());
  EXPECT_TRUE(stillWaiting());
  EXPECT_EQ(bestmoveLines(), 0);
  ponderhit();
  ASSERT_TRUE(finishes());
  EXPECT_EQ(bestmoveLines(), 1);
}

TEST_F(EndOfSearchTest, PonderhitAfterAFailLowClearedTheStopStillEnds) {
  start(true, false);
  ASSERT_TRUE(iterationsOver());
  // A helper's failing root line clears the flag: the ponderhit then only ends pondering.
  engine_.signals.bStopOnPonderhit.exchange(false);
  ponderhit();
  ASSERT_TRUE(finishes());
  EXPECT_EQ(bestmoveLines(), 1);
}

TEST_F(EndOfSearchTest, InfiniteSearchEndsOnlyOnStop) {
  start(false, true, 2);
  ASSERT_TRUE(iterationsOver());
  EXPECT_TRUE(stillWaiting());
  engine_.signals.bStopOnPonderhit.exchange(false);
  EXPECT_TRUE(stillWaiting());
  engine_.stop();
  ASSERT_TRUE(finishes());
  EXPECT_EQ(bestmoveLines(), 1);
}

// The engine's searcher at `fen` after a search to depth 1, ready for node searches from the root.
Searcher& searcher_at(SearchEngine& engine, const char* fen) {
  EXPECT_TRUE(engine.setPosition(fen)) << fen;
  engine.limits.depth = 1;
  engine.go();
  engine.searcher->stopped = false;
  return *engine.searcher;
}

TEST(NodeSearch, QuiescenceWithoutStandPatAndNoCaptureKeepsTheEvaluation) {
  SearchEngine engine;
  // Only quiet pawn steps and king moves, none of which quiescence looks at.
  Searcher& s = searcher_at(engine, "4k3/8/8/8/8/8/P7/4K3 w - - 0 1");
  // A stored mate threat from the null move takes the stand-pat away.
  engine.table.store(engine.position.state->key, MOVE_NONE, 0, 123, 5, 5, -5, BOUND_UPPER | NODE_NULL_MATE_THREAT);
  EXPECT_EQ(s.searchNormal(-1, 0, 0, true), 123);
  EXPECT_EQ(s.searchNormal(-200, 200, 0, true), 123);
}

// A stored move that cannot be played here (another position's, met through a shared key) is
// dropped for the whole node once ProbCut has found it unplayable, so internal iterative
// deepening still looks for a move to search first.
TEST(NodeSearch, ProbCutDropsAnUnplayableStoredMoveForTheNode) {
  SearchEngine engine;
  Searcher& s = searcher_at(engine, "rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2");
  const Move unplayable = make_move(make_square(4, 4), make_square(4, 5));  // e5-e6: no man on e5
  // Static eval 0 with white's threats 40 and black's 200 let ProbCut run against beta -150 at
  // depth 8; the shallow upper bound below beta keeps the null move out and the pruning on.
  engine.table.store(engine.position.state->key, unplayable, -200, 0, 10, 50, 1, BOUND_UPPER);
  StackEntry* const ss = s.stackAt(0);
  ss->iidMove = MOVE_NULL;  // left as it is unless the deepening runs
  s.searchNormal(-151, -150, 8, true);
  Move legal[MAX_MOVES];
  Move* const last = legal_moves(engine.position, empty_history(), DEFAULT_KILLERS, legal, legal + MAX_MOVES);
  EXPECT_NE(std::find_if(legal, last, [&](Move m) { return same_move(m, ss->iidMove); }), last)
      << "the deepening should have found a move, not " << std::hex << ss->iidMove;
}

TEST(NodeSearch, InCheckAtTheLastPlyReturnsTheEvaluation) {
  SearchEngine engine;
  Searcher& s = searcher_at(engine, "4k3/8/8/8/8/8/3qr3/4K3 w - - 0 1");
  int score = 0, threats[2];
  std::uint8_t flags = 0;
  engine.evaluator.evaluate(score, threats, flags);
  s.seldepth = 0;
  engine.position.ply = MAX_PLY;
  const int v = s.search(-VALUE_MATE, VALUE_MAX, 3, true);
  engine.position.ply = 0;
  EXPECT_EQ(v, score);
  EXPECT_GT(v, -VALUE_DECISIVE);
}

TEST(NodeSearch, FiftyMoveRuleDrawsAWonEnding) {
  SearchEngine engine;
  struct Case {
    const char* fen;
    bool drawn;
  };
  const Case cases[] = {
      {"8/8/8/4k3/8/8/8/4K2Q w - - 0 80", false},
      {"8/8/8/4k3/8/8/8/4K2Q w - - 99 80", true},  // every move ends the fifty moves
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(engine.setPosition(c.fen));
    engine.resetLimits();
    engine.limits.depth = 7;
    const std::string score = test::info_field(test::last_depth_line(engine.go()), "score");
    if (c.drawn) {
      EXPECT_EQ(score, "cp 0") << c.fen;
    } else {
      EXPECT_GT(std::stoi(score.substr(3)), 500) << c.fen;
    }
  }
}

}  // namespace
}  // namespace zelto
