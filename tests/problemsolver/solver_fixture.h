#pragma once
// Test helpers for the problem solver: positions from FEN text, move text "e2-e4" and
// "e7-e8=Q", the shared problem collection, a recording report sink, and solving one problem.

#include <cstdint>
#include <string>
#include <vector>

#include "problemsolver/problem_setup.h"
#include "problemsolver/solver_board.h"

namespace kestrin::test {

// FEN text as a host's position (castling K = 2, Q = 1, k = 8, q = 4).
SolverSetup SetupFromFen(const std::string& fen);
// Sets the board from FEN text; fails the test when the set-up refuses it.
void LoadFen(const std::string& fen);

std::string MoveText(const SolverMove& move);
// The interface word of a move given as text (flags left 0).
std::uint32_t InterfaceMoveOf(const std::string& text);

struct Problem {
  std::string kind;  // "#" or "h#"
  int moves = 0;
  std::string fen;
  std::vector<std::string> solutions;  // keys for "#", whole lines for "h#"
};
std::vector<Problem> LoadProblems();

enum class Kind { Direct = 1, Self = 2, Help = 3 };

struct Solution {
  std::vector<std::string> moves;
  int distance = 0;
};

struct SolveReport {
  std::vector<int> depths;              // every depth report, in order
  std::vector<std::string> current;     // every current-move report: "number/count move"
  std::vector<Solution> solutions;      // every solution report, in order
  std::vector<std::string> Keys() const;   // first moves, sorted, each once
  std::vector<std::string> Lines() const;  // whole lines joined by spaces, sorted, each once
};

struct SolveOptions {
  bool heuristic = false;
  int kingSquares = 2;
  int threatDepth = 2;
  bool threatWithCheck = false;
};

// Solves the board as it stands, as a problem in `moves` moves of `kind`.
SolveReport SolveLoaded(Kind kind, int moves, const SolveOptions& options = {});
SolveReport Solve(const std::string& fen, Kind kind, int moves, const SolveOptions& options = {});

// Perft over the solver's own generator: moves that leave the mover's king safe.
std::uint64_t SolverPerft(int depth);

}  // namespace kestrin::test
