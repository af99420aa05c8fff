// perft FILE.epd [--max-leaves N] [--bulk | --popcount]   every position of the file to each
//                                                         depth it lists (only depths of at
//                                                         most N leaves), checked against its counts
// perft "FEN" DEPTH [--bulk | --popcount]                  one position to one depth
//
// One line per position: counts, verdict and speed in million leaves per second. Every
// node above the last ply makes its legal move list with the move picker, as the root
// set-up makes it. "perft" lines count the last ply as the length of that list too: the
// speed of our move generation as the search uses it. With --bulk the last ply is counted
// as the legal moves of the generator stages, without the picker's scoring and sorting
// ("perft-bulk"); with --popcount from popcounts of the legal target sets ("perft-popcount"),
// a move counter that generates no moves at all.

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>

#include "chess/bitboard.h"
#include "chess/position.h"
#include "chess/zobrist.h"
#include "perft_walk.h"

namespace {

using zelto::Position;

zelto::LeafCount leafCount = zelto::LeafCount::LegalList;

const char* measure() {
  switch (leafCount) {
    case zelto::LeafCount::Generated: return "perft-bulk";
    case zelto::LeafCount::TargetSets: return "perft-popcount";
    default: return "perft";
  }
}

struct Timed {
  std::uint64_t leaves;
  double seconds;
};

Timed timed_perft(Position& pos, int depth) {
  const auto start = std::chrono::steady_clock::now();
  const std::uint64_t leaves = zelto::perft(pos, depth, leafCount);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return {leaves, elapsed.count()};
}

double mleaves_per_second(std::uint64_t leaves, double seconds) {
  return seconds > 0 ? static_cast<double>(leaves) / seconds / 1e6 : 0.0;
}

bool parse_number(std::string_view text, std::uint64_t& value) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc{} && r.ptr == text.data() + text.size();
}

int run_file(const char* path, std::uint64_t maxLeaves) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "perft: cannot read %s\n", path);
    return 2;
  }
  Position pos;
  std::string line;
  int lineNumber = 0, positions = 0, failures = 0;
  std::uint64_t totalLeaves = 0;
  double totalSeconds = 0;
  zelto::PerftCase test;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (!zelto::parse_perft_line(line, test)) continue;
    std::string name = test.name;
    if (name.empty()) name.append("#").append(std::to_string(lineNumber));
    std::string error;
    if (!pos.setFen(test.fen, &error)) {
      std::printf("%s  %s  bad FEN: %s\n", measure(), name.c_str(), error.c_str());
      ++failures;
      continue;
    }
    ++positions;
    std::string counts, verdict = "ok";
    std::uint64_t leaves = 0;
    double seconds = 0;
    int depth = 0;
    for (std::size_t d = 1; d <= test.counts.size() && test.counts[d - 1] <= maxLeaves; ++d) {
      const Timed t = timed_perft(pos, static_cast<int>(d));
      leaves += t.leaves;
      seconds += t.seconds;
      depth = static_cast<int>(d);
      counts += ' ' + std::to_string(t.leaves);
      if (t.leaves != test.counts[d - 1] && verdict == "ok")
        verdict = "FAIL d" + std::to_string(d) + " expected " + std::to_string(test.counts[d - 1]);
    }
    if (verdict != "ok") ++failures;
    totalLeaves += leaves;
    totalSeconds += seconds;
    std::printf("%s  %s  d1-d%d %s  %s  %.0f ms  %.0f Mleaves/s\n", measure(), name.c_str(), depth, counts.c_str(),
                verdict.c_str(), seconds * 1e3, mleaves_per_second(leaves, seconds));
  }
  std::printf("%s  total  %d positions  %llu leaves  %.0f ms  %.0f Mleaves/s  %s\n", measure(), positions,
              static_cast<unsigned long long>(totalLeaves), totalSeconds * 1e3,
              mleaves_per_second(totalLeaves, totalSeconds),
              failures ? (std::to_string(failures) + " FAILED").c_str() : "all ok");
  return failures ? 1 : 0;
}

int run_fen(const char* fen, std::uint64_t depth) {
  Position pos;
  std::string error;
  if (!pos.setFen(fen, &error)) {
    std::fprintf(stderr, "perft: bad FEN: %s\n", error.c_str());
    return 2;
  }
  const Timed t = timed_perft(pos, static_cast<int>(depth));
  std::printf("%s  fen  d%d  %llu leaves  %.0f ms  %.0f Mleaves/s\n", measure(), static_cast<int>(depth),
              static_cast<unsigned long long>(t.leaves), t.seconds * 1e3, mleaves_per_second(t.leaves, t.seconds));
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: perft FILE.epd [--max-leaves N] [--bulk | --popcount]\n"
               "       perft \"FEN\" DEPTH [--bulk | --popcount]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  zelto::init_bitboards();
  zelto::init_zobrist();
  std::uint64_t number = 0;
  if (argc >= 3 && std::string_view(argv[argc - 1]) == "--popcount") {
    leafCount = zelto::LeafCount::TargetSets;
    --argc;
  } else if (argc >= 3 && std::string_view(argv[argc - 1]) == "--bulk") {
    leafCount = zelto::LeafCount::Generated;
    --argc;
  }
  if (argc == 2) return run_file(argv[1], std::numeric_limits<std::uint64_t>::max());
  if (argc == 4 && std::string_view(argv[2]) == "--max-leaves" && parse_number(argv[3], number))
    return run_file(argv[1], number);
  if (argc == 3 && parse_number(argv[2], number) && number >= 1 && number <= 20) return run_fen(argv[1], number);
  return usage();
}
