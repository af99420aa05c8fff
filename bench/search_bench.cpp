// search_bench [DEPTH [TTD_DEPTH]]
//
// 1. Thirty positions, each searched to DEPTH (default 13) on one thread with a cleared
//    table and cleared histories: the total node count is the same for every run of one
//    binary, a signature of the search's behaviour; the speed is nodes per second, of
//    elapsed time and of processor time (the steadier of the two on a busy machine).
// 2. Time to depth: a few middlegames searched to TTD_DEPTH (default 17) with 1, 4 and 8
//    threads, the time of the searches alone (not of clearing the tables before each)
//    summed over the positions, with the nodes of all threads and their rate. Measured
//    twice: with "go depth", where a helper whose depth pattern skips the last depths
//    stops early and idles, and as in a game, without a depth limit, until the main
//    thread prints the first line of that depth. TTD_DEPTH 0 leaves this part out.
//
// The search's own "info" lines go to /dev/null; one line per measure is printed.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "chess/bitboard.h"
#include "chess/endgame.h"
#include "chess/evaluator.h"
#include "chess/king_patterns.h"
#include "chess/position.h"
#include "chess/zobrist.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "search/helper_thread.h"
#include "search/search_control.h"
#include "search/searcher.h"

namespace {

using namespace zelto;

// Openings, middlegames with and without tactics, and endings of every kind.
const char* const POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
    "rnbqkb1r/pp3ppp/4pn2/2pp4/3P4/2PBPN2/PP3PPP/RNBQK2R b KQkq - 1 5",
    "r2q1rk1/pp1nbppp/2p1pn2/3p4/2PP1B2/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 9",
    "2rq1rk1/pp1bppbp/2np1np1/8/3NP3/1BN1BP2/PPPQ2PP/2KR3R b - - 0 11",
    "r1b2rk1/2q1bppp/p2ppn2/1p6/3BPP2/2N2B2/PPP1Q1PP/2KR3R w - - 0 13",
    "rn1qkb1r/pp2pppp/2p2n2/5b2/P1pP4/2N2N2/1P2PPPP/R1BQKB1R w KQkq - 1 6",
    "r1bqk2r/pp1nbppp/2p1pn2/3p2B1/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQkq - 0 7",
    "3r1rk1/p4ppp/1qp1b3/2n1P3/2B5/2N2Q2/PP3PPP/R4RK1 w - - 0 18",
    "2r3k1/pp3ppp/2n1p3/3pPn2/3P4/P1N2N2/1P3PPP/2R3K1 w - - 0 22",
    "r1bqr1k1/ppp2ppp/2np1n2/2b1p3/2B1P3/2PP1N2/PP3PPP/RNBQR1K1 w - - 0 8",
    "2kr3r/ppp2ppp/2n1bn2/2b1p3/4P3/2NP1N2/PPP1BPPP/R1B2RK1 w - - 0 9",
    "r4rk1/pppq1ppp/2np1n2/2b1p1B1/2B1P1b1/2NP1N2/PPPQ1PPP/R4RK1 w - - 6 9",
    "5rk1/ppp2ppp/8/2b5/2B1n3/8/PPP2qPP/RNBQR2K w - - 0 14",
    "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4",
    "8/5pk1/6p1/3R3p/7P/6P1/r4PK1/8 w - - 0 40",
    "8/8/4k3/3p4/3P4/4K3/8/8 w - - 0 50",
    "8/8/1p3k2/p1p5/P1P5/1P3K2/8/8 w - - 0 45",
    "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 30",
    "r5k1/5ppp/8/8/8/8/5PPP/4R1K1 w - - 0 30",
    "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1",
    "8/8/8/4k3/8/8/8/4K2Q w - - 0 1",
    "8/3k4/8/2P5/1K6/8/8/8 w - - 0 60",
    "6k1/1b3pp1/p3p2p/1p2P3/3q4/P2B1Q2/1P3PPP/6K1 b - - 0 28",
    "8/1p4kp/p2r2p1/3P4/5P2/1P3K1P/P5R1/8 b - - 0 35",
};

// Middlegames for the time to depth.
const char* const TTD_POSITIONS[] = {
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "r2q1rk1/pp1nbppp/2p1pn2/3p4/2PP1B2/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 9",
    "2rq1rk1/pp1bppbp/2np1np1/8/3NP3/1BN1BP2/PPPQ2PP/2KR3R b - - 0 11",
    "r1b2rk1/2q1bppp/p2ppn2/1p6/3BPP2/2N2B2/PPP1Q1PP/2KR3R w - - 0 13",
};

// The search's own output is not part of the report.
class SilentStdout {
 public:
  SilentStdout() {
    std::fflush(stdout);
    saved_ = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~SilentStdout() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_;
};

// An open search ends when the main thread prints the first PV line of this depth.
std::atomic<int> stopDepth{0};
std::atomic<std::int64_t> stopTime{0};

void stop_at_depth(std::string_view text) {
  constexpr std::string_view prefix = "info depth ";
  if (text.substr(0, prefix.size()) != prefix || text.find(" multipv 1 ") == std::string_view::npos ||
      text.find("bound") != std::string_view::npos)
    return;
  int depth = 0;
  std::from_chars(text.data() + prefix.size(), text.data() + text.size(), depth);
  if (depth < stopDepth.load() || signals.bStop.load()) return;
  stopTime.store(platform::now_ms());
  signals.bStop.exchange(true);
}

struct Engine {
  TransTable table;
  Position position;
  Evaluator evaluator{position};
  Searcher searcher{&position, &evaluator, &table};

  Engine() {
    table.resize(64);
    limits.multiPV = 1;
  }

  // One search to `depth` from a fresh table and fresh histories; an open one has no depth
  // limit and is stopped when the main thread has finished that depth.
  void search(const char* fen, int depth, bool open = false) {
    if (!position.setFen(fen)) {
      std::fprintf(stderr, "search_bench: bad FEN %s\n", fen);
      std::exit(2);
    }
    table.clear();
    searcher.clear();
    // Without a time or node limit every depth limit keeps the clock out; the largest is none.
    limits.depth = open ? MAX_DEPTH : depth;
    stopDepth.store(open ? depth : MAX_DEPTH + 1);
    signals.bStop.exchange(false);
    signals.bStopOnPonderhit.exchange(false);
    SilentStdout silent;
    platform::set_output_observer(stop_at_depth);
    const std::int64_t start = platform::now_ms();
    const std::clock_t cpuStart = std::clock();
    stopTime.store(0);
    searcher.think();
    ms = (stopTime.load() ? stopTime.load() : platform::now_ms()) - start;
    cpuMs = static_cast<std::int64_t>(std::clock() - cpuStart) * 1000 / CLOCKS_PER_SEC;
    platform::set_output_observer(nullptr);
  }

  // Of the last search: the main thread's nodes, and those of every thread.
  std::uint64_t mainNodes() const { return position.nodes; }
  std::uint64_t allNodes() const {
    std::uint64_t n = position.nodes;
    for (const HelperThread* h : searcher.helpers) n += h->position->nodes;
    return n;
  }

  std::int64_t ms = 0;     // time of the last search
  std::int64_t cpuMs = 0;  // processor time of the last search, all threads: on a busy machine
                           // the steadier measure of a one-thread search
};

double rate(std::uint64_t nodes, std::int64_t ms) {
  return ms > 0 ? static_cast<double>(nodes) / static_cast<double>(ms) : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  const int depth = argc > 1 ? std::atoi(argv[1]) : 13;
  const int ttdDepth = argc > 2 ? std::atoi(argv[2]) : 17;
  init_bitboards();
  init_zobrist();
  init_endgames();
  init_king_patterns();

  auto engine = std::make_unique<Engine>();
  std::uint64_t nodes = 0;
  std::int64_t ms = 0, cpuMs = 0;
  for (const char* fen : POSITIONS) {
    engine->search(fen, depth);
    nodes += engine->mainNodes();
    ms += engine->ms;
    cpuMs += engine->cpuMs;
  }
  std::printf("search  %zu positions  d%d  %llu nodes  %lld ms  %.0f knodes/s  cpu %lld ms  %.0f knodes/s\n",
              std::size(POSITIONS), depth, static_cast<unsigned long long>(nodes), static_cast<long long>(ms),
              rate(nodes, ms), static_cast<long long>(cpuMs), rate(nodes, cpuMs));

  if (ttdDepth <= 0) return 0;
  for (const bool open : {false, true}) {
    std::int64_t single = 0;
    for (int threads : {1, 4, 8}) {
      engine->searcher.setThreads(threads);
      std::int64_t t = 0;
      std::uint64_t all = 0;
      for (const char* fen : TTD_POSITIONS) {
        engine->search(fen, ttdDepth, open);
        t += engine->ms;
        all += engine->allNodes();
      }
      if (threads == 1) single = t;
      std::printf(
          "search  time to depth  %s  %zu positions  d%d  %d threads  %lld ms  %.2fx  %llu nodes  %.0f knodes/s\n",
          open ? "open " : "limit", std::size(TTD_POSITIONS), ttdDepth, threads, static_cast<long long>(t),
          t > 0 ? static_cast<double>(single) / static_cast<double>(t) : 0.0, static_cast<unsigned long long>(all),
          rate(all, t));
    }
  }
  return 0;
}
