// Problem-solver benchmark: direct mates in three (the shared collection) and in four,
// plain and heuristic, and helpmates in two (the collection) and in three. One line per
// measure; the node counts change only with the search.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "problemsolver/helpmate_search.h"
#include "problemsolver/mate_search.h"
#include "problemsolver/problem_setup.h"
#include "problemsolver/solver_board.h"
#include "problemsolver/solver_control.h"
#include "problemsolver/solver_report.h"
#include "solver_fen.h"

using namespace kestrin;

namespace {

// Counts the solution lines the solver reports through the sink; Run resets it before each
// measure.
int solutions = 0;
void CountLine(const SolverMove*, int, int) { ++solutions; }

struct Problem {
  std::string fen;
  // The problem's stated number of moves, also used to set ProblemLimit.
  int moves;
};

// Reads the shared problem file and keeps the problems whose kind and move count match. Only the
// text before '|' is read: the first token is the kind, the second the number of moves, and the
// next tokens, at most six, joined with single spaces, are the FEN. A missing file gives an empty
// list, which Run reports as zero problems.
std::vector<Problem> Collection(const std::string& wanted, int moves) {
  std::vector<Problem> problems;
  std::ifstream in(std::string(ZELTO_SHARED_DIR) + "/problems/problems.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream head(line.substr(0, line.find('|')));
    std::string kind, field, fen;
    int n = 0;
    head >> kind >> n;
    for (int k = 0; k < 6 && head >> field; ++k) fen += (k ? " " : "") + field;
    if (kind == wanted && n == moves) problems.push_back({fen, n});
  }
  return problems;
}

// Shortest mates in four with few men, each proved by the plain search.
const std::vector<Problem> MATES_IN_FOUR = {
    {"8/8/7k/RnR5/8/8/5K2/8 w - - 0 1", 4},   {"7K/4Np2/k7/8/8/8/5Q2/8 w - - 0 1", 4},
    {"4R3/k3K3/4R3/7p/p7/8/8/8 w - - 0 1", 4}, {"k7/8/5n2/8/6B1/8/7Q/3K4 w - - 0 1", 4},
    {"8/7n/7Q/8/8/8/2KN1k2/8 w - - 0 1", 4},   {"8/3p4/2k5/8/K5R1/1p1R4/8/8 w - - 0 1", 4},
    {"6n1/8/8/1K6/1Q6/8/k7/8 w - - 0 1", 4},   {"8/8/3N4/3K4/8/7Q/4k3/8 w - - 0 1", 4},
    {"6RK/8/8/1p6/7k/6p1/5R2/8 w - - 0 1", 4}, {"8/8/8/8/1B5Q/2K5/3n4/3k4 w - - 0 1", 4},
    {"5k2/3P4/5B2/1K6/8/5R2/8/8 w - - 0 1", 4}, {"8/8/3K2k1/8/8/4R3/3R1p2/8 w - - 0 1", 4},
};

// Shortest helpmates in three with few men, white mated, each proved by the helpmate search.
const std::vector<Problem> HELPMATES_IN_THREE = {
    {"8/8/1bk5/8/2P5/2PK4/8/6r1 w - - 0 1", 3},    {"8/8/8/2r5/3K4/3R2P1/k3b3/8 w - - 0 1", 3},
    {"8/7b/5R2/3b4/1K2k3/4p3/2P5/8 w - - 0 1", 3}, {"8/bb1B4/k3P3/8/p7/2K5/1N6/8 w - - 0 1", 3},
    {"8/6P1/8/8/3P4/8/2b4r/2K2k2 w - - 0 1", 3},   {"6R1/8/3b4/8/5k2/3P4/8/2Kr4 w - - 0 1", 3},
    {"8/3R4/8/8/4k3/1p4P1/1Kr4n/8 w - - 0 1", 3},
};

enum class Mode { Plain, Heuristic, Help };

// Solves each problem in turn and prints totals for the whole set. A problem whose setup fails is
// skipped and adds no nodes, but is still counted in the printed problem count.
void Run(const char* name, const std::vector<Problem>& problems, Mode mode) {
  std::uint64_t nodes = 0;
  solutions = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const Problem& p : problems) {
    if (SetupSolverPosition(test::SetupFromFen(p.fen)) != SetupError::None) continue;
    // Twice the stated move count: a three-mover gets 6.
    ProblemLimit = 2 * p.moves;
    // Helpmates run with a mask of 0, direct mates with 0x80.
    CaptureOrderMask = mode == Mode::Help ? 0 : 0x80;
    if (mode == Mode::Help) HelpmateRoot();
    else if (mode == Mode::Heuristic) SolveDirectHeuristic();
    else SolveDirect();
    // NodeCount is read after each solve and added to the total for the set.
    nodes += NodeCount;
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // The rate is nodes / 1000 / ms, in millions per second, and 0 when the run takes under a
  // millisecond; helpmate runs are labelled "plain".
  std::printf("solve  %-4s %-9s  %2zu problems  %4d lines  %6lld ms  %11llu nodes  %6.2f Mnodes/s\n", name,
              mode == Mode::Heuristic ? "heuristic" : "plain", problems.size(), solutions, static_cast<long long>(ms),
              static_cast<unsigned long long>(nodes), ms ? nodes / 1000.0 / ms : 0.0);
}

}  // namespace

int main() {
  // Only the line callback is set, so every reported solution goes to CountLine.
  SolverReportSink sink;
  sink.line = CountLine;
  SetSolverReportSink(sink);
  // These settings are made once and hold for every run below.
  KingSquaresLimit = 2;
  ThreatDepth = 2;
  ThreatWithCheck = 0;
  // The mates in three are loaded once and shared by the plain and heuristic runs, so both solve
  // the same set.
  const std::vector<Problem> threes = Collection("#", 3);
  Run("#3", threes, Mode::Plain);
  Run("#3", threes, Mode::Heuristic);
  Run("#4", MATES_IN_FOUR, Mode::Plain);
  Run("#4", MATES_IN_FOUR, Mode::Heuristic);
  Run("h#2", Collection("h#", 2), Mode::Help);
  Run("h#3", HELPMATES_IN_THREE, Mode::Help);
  return 0;
}
