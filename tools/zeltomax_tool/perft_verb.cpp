// perft FILE.epd [--max-leaves N] [--evasions]   every position of the file to each depth it
//                                                 lists (only depths of at most N leaves),
//                                                 checked against its counts
// perft "FEN" DEPTH [--evasions]                  one position to one depth
//
// One line per position: counts, verdict and speed in million leaves per second, as the
// bench/perft benchmark prints them. --evasions generates moves in check with GenerateEvasions.

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>

#include "perft_walk.h"
#include "position_setup.h"
#include "verbs.h"

namespace zeltomax_tool {

namespace {

// Leaf count and wall-clock seconds of one perft run.
struct Timed {
  std::uint64_t leaves;
  double seconds;
};

Timed TimedPerft(int depth, PerftMoves moves) {
  const auto start = std::chrono::steady_clock::now();
  const std::uint64_t leaves = PerftRoot(depth, moves);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return {leaves, elapsed.count()};
}

// Zero elapsed seconds give a rate of 0 instead of a division by zero.
double MleavesPerSecond(std::uint64_t leaves, double seconds) {
  return seconds > 0 ? static_cast<double>(leaves) / seconds / 1e6 : 0.0;
}

// The whole text must be an unsigned decimal number: empty text, a trailing character as in "12x"
// or a leading minus sign all fail.
bool ParseNumber(std::string_view text, std::uint64_t& value) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc{} && r.ptr == text.data() + text.size();
}

// Runs each parseable line's depths in order from 1, stopping before the first depth whose
// expected count exceeds maxLeaves: with counts 20, 400, 8902 and N = 1000 only depths 1 and 2
// run. If depth 1 is already too large, nothing runs, the line prints depth 0 and counts as ok.
int RunFile(const char* path, std::uint64_t maxLeaves, PerftMoves moves, const char* measure) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "perft: cannot read %s\n", path);
    return 2;
  }
  std::string line;
  int lineNumber = 0, positions = 0, failures = 0;
  std::uint64_t totalLeaves = 0;
  double totalSeconds = 0;
  PerftCase test;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (!ParsePerftLine(line, test)) continue;
    std::string name = test.name;
    // An unnamed position is named by its line number, counting blank and comment lines as well,
    // such as "#7".
    if (name.empty()) name.append("#").append(std::to_string(lineNumber));
    std::string error;
    // A rejected FEN counts as a failure but not as a position, and the file goes on.
    if (!SetRootFromFen(test.fen, &error)) {
      std::printf("%s  %s  bad FEN: %s\n", measure, name.c_str(), error.c_str());
      ++failures;
      continue;
    }
    ++positions;
    std::string counts, verdict = "ok";
    std::uint64_t leaves = 0;
    double seconds = 0;
    int depth = 0;
    for (std::size_t d = 1; d <= test.counts.size() && test.counts[d - 1] <= maxLeaves; ++d) {
      const Timed t = TimedPerft(static_cast<int>(d), moves);
      leaves += t.leaves;
      seconds += t.seconds;
      depth = static_cast<int>(d);
      counts += ' ' + std::to_string(t.leaves);
      // Only the first mismatching depth goes into the verdict; the deeper depths still run and
      // their counts are printed.
      if (t.leaves != test.counts[d - 1] && verdict == "ok")
        verdict = "FAIL d" + std::to_string(d) + " expected " + std::to_string(test.counts[d - 1]);
    }
    // A position counts as failed once, however many of its depths mismatch.
    if (verdict != "ok") ++failures;
    totalLeaves += leaves;
    totalSeconds += seconds;
    std::printf("%s  %s  d1-d%d %s  %s  %.0f ms  %.0f Mleaves/s\n", measure, name.c_str(), depth, counts.c_str(),
                verdict.c_str(), seconds * 1e3, MleavesPerSecond(leaves, seconds));
  }
  std::printf("%s  total  %d positions  %llu leaves  %.0f ms  %.0f Mleaves/s  %s\n", measure, positions,
              static_cast<unsigned long long>(totalLeaves), totalSeconds * 1e3,
              MleavesPerSecond(totalLeaves, totalSeconds),
              failures ? (std::to_string(failures) + " FAILED").c_str() : "all ok");
  // The exit status is 1 when any line failed, including lines with a bad FEN.
  return failures ? 1 : 0;
}

int RunFen(const char* fen, int depth, PerftMoves moves, const char* measure) {
  std::string error;
  if (!SetRootFromFen(fen, &error)) {
    std::fprintf(stderr, "perft: bad FEN: %s\n", error.c_str());
    return 2;
  }
  const Timed t = TimedPerft(depth, moves);
  std::printf("%s  fen  d%d  %llu leaves  %.0f ms  %.0f Mleaves/s\n", measure, depth,
              static_cast<unsigned long long>(t.leaves), t.seconds * 1e3, MleavesPerSecond(t.leaves, t.seconds));
  return 0;
}

}  // namespace

// "--evasions" is accepted only as the last argument and is removed before the other arguments are
// matched.
int RunPerftVerb(int argc, char** argv) {
  PerftMoves moves = PerftMoves::Generated;
  if (argc >= 1 && std::string_view(argv[argc - 1]) == "--evasions") {
    moves = PerftMoves::Evasions;
    --argc;
  }
  const char* measure = moves == PerftMoves::Evasions ? "perft-evasions" : "perft";
  std::uint64_t number = 0;
  // Without --max-leaves every listed depth runs.
  if (argc == 1) return RunFile(argv[0], std::numeric_limits<std::uint64_t>::max(), moves, measure);
  if (argc == 3 && std::string_view(argv[1]) == "--max-leaves" && ParseNumber(argv[2], number))
    return RunFile(argv[0], number, moves, measure);
  // The single-FEN form takes a depth from 1 to 20; anything else falls through to -1, which main
  // turns into the usage text.
  if (argc == 2 && ParseNumber(argv[1], number) && number >= 1 && number <= 20)
    return RunFen(argv[0], static_cast<int>(number), moves, measure);
  return -1;
}

}  // namespace zeltomax_tool
