#pragma once
// Test helpers for the problem solver: positions from FEN text, move text "e2-e4" and
// "e7-e8=Q", the shared problem collection, a recording report sink, and solving one problem.

#include <cstdint>
#include <string>
#include <vector>

#include "problemsolver/problem_setup.h"
#include "problemsolver/solver_board.h"
#include "solver_fen.h"

namespace kestrin::test {

// Sets the board from FEN text; fails the test when the set-up refuses it.
void LoadFen(const std::string& fen);
// Places the men of FEN text on the board directly, white to move, past the set-up's checks:
// for boards with more men than a host's problem may have.
void PlaceFen(const std::string& fen);

// The interface word of a move given as text (flags left 0).
std::uint32_t InterfaceMoveOf(const std::string& text);

struct Problem {
  std::string kind;  // "#" or "h#"
  int moves = 0;
  std::string fen;
  std::vector<std::string> solutions;  // keys for "#", whole lines for "h#"
};
std::vector<Problem> LoadProblems();

std::vector<std::string> Sorted(std::vector<std::string> v);

enum class Kind { Direct = 1, Self = 2, Help = 3 };

struct Solution {
  std::vector<std::string> moves;
  int distance = 0;
};

struct SolveReport {
  std::vector<int> depths;              // every depth report, in order
  std::vector<std::string> current;     // every current-move report: "number/count move"
  std::vector<Solution> solutions;      // every solution report, in order
  std::vector<std::string> events;      // all reports in order: "depth 3", "current 1/20 e2-e4", "line e2-e4 2"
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
// The same with the problem limit given in plies, as a host sends it (N = 2M - 1 for M moves).
SolveReport SolveLoadedWithLimit(Kind kind, int limit, const SolveOptions& options = {});
// Called after every report while a solve runs (a test may ask for a stop there).
extern void (*afterReport)();
SolveReport Solve(const std::string& fen, Kind kind, int moves, const SolveOptions& options = {});

// Perft over the solver's own generator: moves that leave the mover's king safe.
std::uint64_t SolverPerft(int depth);

}  // namespace kestrin::test

namespace kestrin::test {

// Legal moves of the side to move, as stack entries generated at the top (the caller
// restores the top).
int GenerateLegal();

// Random legal positions with few men: both kings and up to `extra` men a side, the side
// to move not giving check. Deterministic for a seed.
class RandomPositions {
 public:
  explicit RandomPositions(unsigned seed) : state_(seed * 2654435761u + 1) {}
  // Places the men of `white` and `black` (piece codes besides the kings) and the kings,
  // the white king within `cornerBox` files and ranks of a1 when it is above 0, and the
  // black king within `kingSpread` king moves of it when that is above 0.
  std::string Next(const std::vector<int>& white, const std::vector<int>& black, bool whiteToMove, int cornerBox = 0,
                   int kingSpread = 0);
  unsigned Below(unsigned n);

 private:
  unsigned state_;
};

}  // namespace kestrin::test

namespace kestrin::test {

// Plain enumeration on the solver's generator, independent of the searches: every key of
// the shortest selfmate, and every line of the shortest helpmate, within `most` moves;
// *length receives that length (0 when there is none).
std::vector<std::string> BruteForceSelfmateKeys(int most, int* length);
// Every legal move of the side to move that mates at once, with its place among the legal moves
// in generation order; *legalMoves receives their number.
struct MateInOne {
  std::string move;
  int index = 0;
};
std::vector<MateInOne> BruteForceMatesInOne(int* legalMoves);
std::vector<std::string> BruteForceHelpmate(int most, int* length);

}  // namespace kestrin::test
