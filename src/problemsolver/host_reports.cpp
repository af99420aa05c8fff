/*
 * Turns the solver's reports into host records. InstallHostReports makes SendDepth,
 * SendCurrentMove and SendLine the solver's sink. Each of them fills a reused record in one
 * module-wide Reports object and passes it to SendRecord. ResetHostReports empties these records.
 * SearchStartTick must be set when a search starts, because each line carries the time since then.
 */
#include "problemsolver/host_reports.h"

#include "engineapi/answer_records.h"
#include "engineapi/message_channel.h"
#include "platform/module_object.h"
#include "platform/tick_count.h"
#include "problemsolver/solver_report.h"

namespace kestrin {

std::uint64_t SearchStartTick = 0;

namespace {

using namespace engineapi;

struct Reports {
  ProgressMessage progress;
  CurrentMoveMessage current;
  LineRecord line;
  LineMessage lines;
};

// The search thread reports until it ends, also while a host's process exits.
constinit platform::ModuleObject<Reports> reports;
Reports& TheReports() { return reports.get(); }

InterfaceMove ToInterface(const SolverMove& move) {
  InterfaceMove m;
  m.from = move.from;
  m.to = move.to;
  m.flags = move.flags;
  m.promotion = move.promotion;
  return m;
}

void SendDepth(int depth) {
  ProgressMessage& progress = TheReports().progress;
  progress.depth = depth;
  // Each depth report zeroes the other two progress fields.
  progress.second = 0;
  progress.third = 0;
  SendRecord(progress);
}

void SendCurrentMove(const SolverMove& move, int number, int count) {
  CurrentMoveMessage& current = TheReports().current;
  current.number = number;
  current.count = count;
  current.move = ToInterface(move);
  SendRecord(current);
}

void SendLine(const SolverMove* moves, int count, int score) {
  Reports& r = TheReports();
  // Resetting first drops the previous line's moves before this line's are appended.
  r.line.Reset();
  // Moves go in order, each one packed into a word.
  for (int k = 0; k < count; ++k) r.line.moves.values.push_back(ToInterface(moves[k]).ToWord());
  r.line.score.value = MateDistance(score);
  r.line.score.kind = 2;
  // The elapsed time is measured from SearchStartTick, so a stale start tick inflates it.
  r.line.time.milliseconds = platform::tick_count64() - SearchStartTick;
  // A later line with the same first move replaces the earlier one.
  BuildLineMessage(r.lines, r.line);
  SendRecord(r.lines);
}

}  // namespace

void ResetHostReports() {
  Reports& r = TheReports();
  r.progress = ProgressMessage();
  r.current = CurrentMoveMessage();
  r.line.Reset();
  r.lines.Clear();
}

void InstallHostReports() {
  SolverReportSink sink;
  sink.depth = SendDepth;
  sink.currentMove = SendCurrentMove;
  sink.line = SendLine;
  SetSolverReportSink(sink);
}

}  // namespace kestrin
