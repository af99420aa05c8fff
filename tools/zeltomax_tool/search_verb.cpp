// search "FEN" DEPTH   one search of the position to DEPTH plies on the core, without a time
//                      limit: a line per iteration, then
//                      "bestmove MOVE score cp N|mate N nodes N time MS"
// bench [DEPTH]        a fixed set of positions, each searched to DEPTH (default 11) on one
//                      thread from cleared tables: a line per position, then the total nodes
//                      (the search's signature: it changes only when the search's behaviour does)
//                      and nodes per second.

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>

#include "nativeengine/ply_stack.h"
#include "position_setup.h"
#include "search_walk.h"
#include "verbs.h"

namespace zeltomax_tool {

namespace {

constexpr int MAX_SEARCH_DEPTH = 60;
constexpr int BENCH_DEFAULT_DEPTH = 11;

// Middlegames, endgames, and positions full of checks, promotions and captures.
constexpr const char* BENCH_POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8",
    "2r3k1/pp3ppp/4p3/3r4/3P4/P3PN2/1P3PPP/2R2RK1 b - - 0 22",
    "r2qr1k1/1b1nbppp/p2p1n2/1p2p3/3PP3/1BN2N1P/PP3PP1/R1BQR1K1 w - - 0 12",
    "8/8/4k3/3p4/3K4/4P3/8/8 w - - 0 1",
    "8/5pk1/6p1/7p/5P1P/6P1/5K2/2r5 b - - 0 45",
    "6k1/5ppp/8/8/8/8/1Q3PPP/6K1 w - - 0 1",
    "3r2k1/p4ppp/1p6/2p5/2P5/1P3N2/P4PPP/3R2K1 w - - 0 30",
    "r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 14",
};

bool ParseDepth(const char* text, int& depth) {
  const std::string_view s(text);
  const auto r = std::from_chars(s.data(), s.data() + s.size(), depth);
  return r.ec == std::errc{} && r.ptr == s.data() + s.size() && depth >= 1 && depth <= MAX_SEARCH_DEPTH;
}

std::string LineText(const SearchResult& result) {
  std::string text;
  for (const zeltomax::EngineMove move : result.line) text.append(" ").append(MoveText(move));
  return text;
}

bool PrintIteration(int depth, const SearchResult& result) {
  std::printf("depth %d score %s nodes %" PRIu64 " time %u pv%s\n", depth, ScoreText(result.score).c_str(),
              result.nodes, result.milliseconds, LineText(result).c_str());
  return true;
}

}  // namespace

int RunSearchVerb(int argc, char** argv) {
  int depth = 0;
  if (argc != 2 || !ParseDepth(argv[1], depth)) return -1;
  std::string error;
  if (!SetRootFromFen(argv[0], &error)) {
    std::fprintf(stderr, "search: %s\n", error.c_str());
    return 2;
  }
  ClearSearchTables();
  const SearchResult result = SearchToDepth(depth, PrintIteration);
  std::string score = ScoreText(result.score);
  if (result.bestMove == 0) {
    // No legal move: mated in check, else stalemate.
    score = zeltomax::MainSearchContext.root->checker != zeltomax::NOT_IN_CHECK ? "mate 0" : "cp 0";
  }
  std::printf("bestmove %s score %s nodes %" PRIu64 " time %u\n", MoveText(result.bestMove).c_str(), score.c_str(),
              result.nodes, result.milliseconds);
  return 0;
}

int RunBenchVerb(int argc, char** argv) {
  int depth = BENCH_DEFAULT_DEPTH;
  if (argc > 1 || (argc == 1 && !ParseDepth(argv[0], depth))) return -1;
  std::uint64_t totalNodes = 0;
  std::uint64_t totalMs = 0;
  for (const char* fen : BENCH_POSITIONS) {
    std::string error;
    if (!SetRootFromFen(fen, &error)) {
      std::fprintf(stderr, "bench: %s: %s\n", fen, error.c_str());
      return 2;
    }
    ClearSearchTables();
    const SearchResult result = SearchToDepth(depth);
    totalNodes += result.nodes;
    totalMs += result.milliseconds;
    std::printf("bench  d%d  %-8s %-9s %10" PRIu64 " nodes  %6u ms  %s\n", depth, MoveText(result.bestMove).c_str(),
                ScoreText(result.score).c_str(), result.nodes, result.milliseconds, fen);
  }
  const double seconds = static_cast<double>(totalMs) / 1000.0;
  std::printf("bench  %zu positions  d%d  %" PRIu64 " nodes  %" PRIu64 " ms  %.0f nodes/s\n", std::size(BENCH_POSITIONS),
              depth, totalNodes, totalMs, seconds > 0 ? static_cast<double>(totalNodes) / seconds : 0.0);
  return 0;
}

}  // namespace zeltomax_tool
