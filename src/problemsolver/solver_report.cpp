/*
 * Passes search reports to the installed sink, and drops each one once a stop is asked for or when
 * the sink's function for it is null.
 */
#include "problemsolver/solver_report.h"

#include "problemsolver/solver_control.h"

namespace kestrin {

namespace {
SolverReportSink reportSink;
}

void SetSolverReportSink(const SolverReportSink& sink) { reportSink = sink; }

void ReportDepth(int depth) {
  if (Stopped() || !reportSink.depth) return;
  reportSink.depth(depth);
}

void ReportCurrentMove(const SolverMove& move, int number, int count) {
  if (Stopped() || !reportSink.currentMove) return;
  reportSink.currentMove(move, number, count);
}

void ReportSolution(const SolverMove& move, int score) {
  if (Stopped() || !reportSink.line) return;
  reportSink.line(&move, 1, score);
}

void ReportLine(int score) {
  if (Stopped() || !reportSink.line) return;
  const SolverBoard& b = solverBoard;
  SolverMove line[SOLVER_MAX_PLY];
  // Each ply's record indexes the move stack, giving the move played at that ply.
  for (int p = 0; p < b.ply; ++p) line[p] = b.stack[b.plies[p].moveIndex];
  reportSink.line(line, b.ply, score);
}

int MateDistance(int score) {
  // Only the low 16 bits count, read as signed. For example, 15997 gives (16000 - 15997) >> 1 = 1.
  const int s = static_cast<std::int16_t>(score);
  if (s > 15000) return (WIN_SCORE - s) >> 1;
  if (s < -15000) return -((WIN_SCORE + s) >> 1);
  return 0;
}

}  // namespace kestrin
