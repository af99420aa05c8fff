#pragma once
// The searches' reports: depth reached, the root move being searched and solution lines.
// They go to a sink of plain functions, which the library points at its answers to the host.

#include <cstdint>

#include "problemsolver/solver_board.h"

namespace kestrin {

// Scores of the mate searches, from the side to move's view.
constexpr int WIN_SCORE = 16000;

struct SolverReportSink {
  void (*depth)(int depth) = nullptr;
  void (*currentMove)(const SolverMove& move, int number, int count) = nullptr;
  // A solution: its moves from the root and its score at the root.
  void (*line)(const SolverMove* moves, int count, int score) = nullptr;
};

// Installed before a search runs; not changed while one runs.
void SetSolverReportSink(const SolverReportSink& sink);

// Each of these reports nothing once a stop has been asked for.
void ReportDepth(int depth);
void ReportCurrentMove(const SolverMove& move, int number, int count);
void ReportSolution(const SolverMove& move, int score);
// The helpmate line that ends in the current position: every move played from the root.
void ReportLine(int score);

// A root score as moves to mate: positive when the side that moved first mates, negative
// when it is mated, 0 otherwise.
int MateDistance(int score);

}  // namespace kestrin
