/*
 * Turns the search's state into the records the host reads: depth, statistics, the root move under
 * search, the best line or the kept lines of a multi-line search, root move scores and history
 * shares. BuildBestLine reads BestScore and PrincipalLine into OutputRecords().bestLine.
 * ReportBestLine then sends that line, holds it back by setting BestLinePending, or passes it to
 * ReportMultiLine when LineCount is 2 or more. FlushSearchOutput and SendFinalOutput later send
 * what the pacing held back, together with the root scores that ReportRootScore gathers.
 */
#include "nativeengine/search_output.h"

#include <algorithm>

#include "engineapi/message_channel.h"
#include "nativeengine/engine_options.h"
#include "nativeengine/engine_records.h"
#include "nativeengine/engine_state.h"
#include "nativeengine/move_ordering.h"
#include "nativeengine/ply_stack.h"
#include "nativeengine/root_setup.h"
#include "nativeengine/search_request_queue.h"
#include "platform/module_object.h"
#include "platform/tick_count.h"

namespace zeltomax {

std::int32_t SelectiveDepthMax = 0;
std::int32_t BestLinePending = 0;
std::int32_t WorstLineScore = -32767;
std::int32_t BestLineScore = 32767;
std::int32_t BestScore = 0;
// BuildBestLine reads this only up to the first entry whose from and to squares are equal, and
// never past the first 30 entries.
EngineMove PrincipalLine[PRINCIPAL_LINE_MOVES] = {};

namespace {

// Scores beyond this bound in either direction are mate scores. ToOutputScore shows them as 32767
// - s, so s = 32760 reads as 7 with kind 2.
constexpr std::int32_t MATE_BOUND = 28672;
// SelectiveDepth takes the first movePath slot at or after the iteration depth that holds this
// value as the end of the line now being searched.
constexpr std::uint32_t UNSET_PATH_ENTRY = 0xffffffffu;
constexpr int BEST_LINE_MOVES = 30;
// Pacing of the single best line and of the lists of lines.
constexpr std::int32_t FIRST_LINE_DEPTH = 7;
// From depth 11 a held best line goes out at once. At depths 7 to 10 it goes out only after 351 ms
// in ReportBestLine, or after 251 ms in FlushSearchOutput. For example, depth 8 at 200 ms waits,
// while depth 8 at 400 ms is sent.
constexpr std::int32_t QUICK_LINE_DEPTH = 11;
constexpr std::uint32_t LINE_QUIET_MS = 351;
constexpr std::uint32_t LINE_FLUSH_MS = 251;
// Multi-line lists, root scores and history shares are sent only from this iteration depth on.
constexpr std::int32_t LINES_DEPTH = 9;
// SendCurrentMove sends nothing before 951 ms of search or below depth 12.
constexpr std::uint32_t CURRENT_MOVE_MS = 951;
constexpr std::int32_t CURRENT_MOVE_DEPTH = 12;

// STATUS_STOPPED is the bit that PollTime's abort sets. Once it is set, the senders below that
// test it send nothing.
bool Stopped() { return (SearchStatus.load() & STATUS_STOPPED) != 0; }
std::int32_t RequestFlags() { return SearchRequests().RunningFlags(); }

// These are the fields every line record shares. The second progress value is always 0, and the
// SelectiveDepth call also updates SelectiveDepthMax.
void FillLineCommon(engineapi::LineRecord& line, std::int32_t score) {
  line.score = ToOutputScore(score);
  line.time.milliseconds = SearchMilliseconds();
  line.progress.depth = IterationDepth.load();
  line.progress.second = 0;
  line.progress.third = SelectiveDepth();
  FillStatistics(line.statistics);
}

// Worst and best kept line scores after the list changed.
void UpdateLineScores() {
  const MultiLineMessage& lines = OutputRecords().multiLine;
  // With no line kept, the worst score is set to the highest value and the best score to the
  // lowest.
  if (lines.Count() == 0) {
    WorstLineScore = 32767;
    BestLineScore = -32767;
    return;
  }
  // These are the raw search scores, not the converted ones, of the last and the first kept line.
  WorstLineScore = static_cast<const EngineLineRecord&>(lines.Line(lines.Count() - 1)).rawScore;
  BestLineScore = static_cast<const EngineLineRecord&>(lines.Line(0)).rawScore;
}

// The shares of the HistoryTable's entries, every value of the record written; false when the
// table is empty.
bool FillHistoryStatistics(HistoryStatisticsRecord& record) {
  // The loads are relaxed atomic loads, because the search may raise entries while the service
  // thread reads them.
  const auto entry = [](int code, int move) {
    return std::atomic_ref<std::uint32_t>(HistoryTable[code][move]).load(std::memory_order_relaxed);
  };
  std::uint64_t total = 0;
  // The sum runs over every piece code and all 4096 indexes of the form from | to << 6, and is
  // kept in 64 bits.
  for (int code = 0; code < PIECE_CODES; ++code)
    for (int move = 0; move < 4096; ++move) total += entry(code, move);
  // An empty table leaves the record untouched, and this test also keeps the division below from
  // dividing by zero.
  if (total == 0) return false;
  // The host's planes: king, queen, knight, bishop, rook, pawn; engine kinds pawn .. king.
  static constexpr int SLOT[6] = {5, 2, 3, 4, 1, 0};
  for (int colour = 0; colour < 2; ++colour) {
    for (int kind = 0; kind < 6; ++kind) {
      // Example: kind 0 (pawn) of colour 1 goes to plane 5 + 6 = 11 and reads piece code 2 + 0 + 1
      // = 3. Kind 5 (king) of colour 0 goes to plane 0 and reads code 12. Only codes 2 to 13 are
      // written, though every code counts in the total.
      const int plane = SLOT[kind] + 6 * colour;
      const int code = 2 + 2 * kind + colour;
      for (int from = 0; from < 64; ++from) {
        for (int to = 0; to < 64; ++to) {
          // The table index is from | to << 6, so from 12 and to 28 gives 12 + 1792 = 1804.
          const std::uint64_t h = entry(code, from | to << 6);
          // Each share is in hundred-thousandths of the total, rounded to nearest and capped at
          // 65535 for the 16-bit field. For example, h = 3 of a total of 1000 gives (300000 + 500)
          // / 1000 = 300. A non-zero entry below half a hundred-thousandth of the total rounds to
          // 0.
          const std::uint64_t share = h == 0 ? 0 : std::min<std::uint64_t>(65535, (h * 100000 + total / 2) / total);
          record.values[static_cast<std::size_t>(HistoryStatisticsRecord::Index(plane, from, to))] =
              static_cast<std::uint16_t>(share);
        }
      }
    }
  }
  return true;
}

// The history statistics as the service thread sends them (only it touches the record); a module
// object, as the thread may still send while the process exits.
constinit platform::ModuleObject<HistoryStatisticsRecord> sentHistory;
// Every call returns the same record, so the pointer PrepareHistoryStatistics returns always
// refers to this one record.
HistoryStatisticsRecord& SentHistory() { return sentHistory.get(); }

}  // namespace

std::uint32_t SearchMilliseconds() { return platform::tick_count() - SearchStartTick.load(); }

std::int32_t ScaleForRepetition(std::int32_t score, const PlyRecord& afterMove) {
  const int n = afterMove.reversible;
  // n counts the reversible half moves after the move. With fewer than 4, no earlier position with
  // the same side to move can match.
  if (n < 4) return score;
  SearchContext& game = MainSearchContext;
  int equal = 0;
  // Every second ply back from the position before the last move of the same side.
  const int entries = (n + 2) / 2;
  // Plies 1 - 2k, that is -1, -3, -5 and so on, lie an even number of half moves before ply 1, so
  // the same side is to move there. For example, n = 6 gives entries = 4 and checks plies -1, -3
  // and -5.
  for (int k = 1; k < entries; ++k) {
    const int ply = 1 - 2 * k;
    // Keys older than -KEYS_BEFORE_ROOT are not kept, so the scan stops there.
    if (ply < -KEYS_BEFORE_ROOT) break;
    if (HistoryKey(game, ply) == afterMove.key) ++equal;
  }
  // Exactly one earlier match halves the score with an arithmetic shift, so -5 becomes -3. No
  // match, or two or more, leaves the score as it is.
  return equal == 1 ? score >> 1 : score;
}

// This overload uses the main search's record at ply 1.
std::int32_t ScaleForRepetition(std::int32_t score) { return ScaleForRepetition(score, MainSearchContext.root[1]); }

engineapi::ScoreRecord ToOutputScore(std::int32_t s) {
  engineapi::ScoreRecord record;
  if (s > MATE_BOUND || s < -MATE_BOUND) {
    // The value is the mate distance: s = 32765 shows 2 and s = -32765 shows -2, both with kind 2.
    record.value = s > 0 ? 32767 - s : -32767 - s;
    record.kind = 2;
    return record;
  }
  const std::int32_t D = DrawValueSetting;
  std::int32_t x = 0;
  // The score is first moved by DrawValueSetting, then scaled by 100 / 224, with 112 added or
  // subtracted to round. With D = 0, s = 448 gives (44800 + 112) / 224 = 200.
  if (s < 0) x = (100 * (s + D) - 112) / 224;
  if (s > 0) x = (100 * (s - D) + 112) / 224;
  // A scaled value above 28000 is also shown as a mate distance, 30000 - x.
  if (x > 28000) {
    record.value = 30000 - x;
    record.kind = 2;
  } else {
    record = MakeScoreRecord(x);
  }
  // A score that is not a draw but whose shown value came out 0 shows as 1 or -1 with kind 1, the
  // sign taken from comparing s with D. With D = 0, s = 1 gives x = 212 / 224 = 0 and is then
  // shown as 1.
  if (record.value == 0 && s != 0 && s != D) {
    record.value = s > D ? 1 : -1;
    record.kind = 1;
  }
  return record;
}

// Puts the node count, the elapsed milliseconds and the tablebase hits into one record.
void FillStatistics(engineapi::StatisticsRecord& record) {
  FillStatisticsRecord(record, TotalNodeCount(), SearchMilliseconds(), TotalTablebaseHits());
}

std::int32_t SelectiveDepth() {
  // The scan runs over movePath from the iteration depth (a negative depth starts at 0) up to
  // index 159. If no unset slot is found, the index stays 160 and the result is capped at 99. For
  // example, depth 10 with the first unset slot at 17 gives max(SelectiveDepthMax, 17).
  const std::int32_t from = std::max<std::int32_t>(IterationDepth.load(), 0);
  std::int32_t index = 160;
  for (std::int32_t i = from; i < 160; ++i) {
    if (std::atomic_ref<EngineMove>(MainSearchContext.movePath[i]).load(std::memory_order_relaxed) ==
        UNSET_PATH_ENTRY) {
      index = i;
      break;
    }
  }
  if (index > from) {
    SelectiveDepthMax = std::min(std::max(SelectiveDepthMax, index), 99);
    return SelectiveDepthMax;
  }
  // An unset slot right at the iteration depth also resets the running maximum.
  SelectiveDepthMax = 0;
  return 0;
}

void SendDepth() {
  if (Stopped()) return;
  // A depth record goes out only when SelectiveDepth rises above the last maximum, for example
  // from 14 to 17. A reset to 0 never sends one.
  const std::int32_t before = SelectiveDepthMax;
  if (before >= SelectiveDepth()) return;
  engineapi::ProgressMessage& depth = OutputRecords().depth;
  depth.depth = IterationDepth.load();
  depth.second = 0;
  depth.third = SelectiveDepthMax;
  engineapi::SendRecord(depth);
}

void SendSearchStats() {
  if (Stopped()) return;
  engineapi::StatisticsRecord& statistics = OutputRecords().statistics;
  FillStatistics(statistics);
  engineapi::SendRecord(statistics);
}

void SendCurrentMove(EngineMove move) {
  // The depth and statistics are sent first so the host gets them along with the move. The move
  // number is 1-based.
  if (Stopped() || SearchMilliseconds() < CURRENT_MOVE_MS || IterationDepth.load() < CURRENT_MOVE_DEPTH) return;
  SendDepth();
  SendSearchStats();
  engineapi::CurrentMoveMessage& current = OutputRecords().currentMove;
  current.number = RootMoveIndex.load() + 1;
  current.count = RootMoveCount;
  ToInterfaceMove(move, current);
  engineapi::SendRecord(current);
}

void BuildBestLine() {
  EngineLineRecord& line = OutputRecords().bestLine;
  // rawScore keeps the unconverted score that ReportMultiLine and UpdateLineScores compare.
  line.rawScore = BestScore;
  line.depth = IterationDepth.load();
  line.moves.values.clear();
  for (int i = 0; i < BEST_LINE_MOVES; ++i) {
    const EngineMove move = PrincipalLine[i];
    if (MoveFrom(move) == MoveTo(move)) break;
    line.moves.values.push_back(ToInterfaceMove(move).ToWord());
  }
  FillLineCommon(line, BestScore);
}

void ReportBestLine() {
  BuildBestLine();
  EngineLineRecord& line = OutputRecords().bestLine;
  // When the request asks for a lower bound and one above -32767 is set, a line scoring under it
  // is dropped: it is neither sent nor held.
  if (LowerScoreBound >= -32766 && line.rawScore < LowerScoreBound && (RequestFlags() & REQUEST_LOWER_BOUND) != 0)
    return;
  // With two or more lines wanted, the line joins the list instead, and BestLinePending is left as
  // it is.
  if (LineCount >= 2) {
    ReportMultiLine();
    return;
  }
  // LINE_SEND_NOW, which SendFinalOutput sets, skips the pacing. Otherwise a line that is too
  // shallow or too early is only marked pending, for FlushSearchOutput to send later.
  if ((BestLinePending & LINE_SEND_NOW) == 0) {
    const std::int32_t depth = IterationDepth.load();
    if (depth < FIRST_LINE_DEPTH || (SearchMilliseconds() < LINE_QUIET_MS && depth < QUICK_LINE_DEPTH)) {
      BestLinePending = LINE_PENDING;
      return;
    }
  }
  // Both pending bits are cleared before the send.
  BestLinePending = 0;
  // A line without a move is no answer.
  if (line.HasMoves()) engineapi::SendRecord(line);
}

void ReportMultiLine() {
  const EngineLineRecord& line = OutputRecords().bestLine;
  if (!line.HasMoves()) return;
  MultiLineMessage& lines = OutputRecords().multiLine;
  // Truncate keeps at most LineCount lines once the new line has been added.
  lines.AddLine(line);
  lines.Truncate(LineCount);
  // With a margin set, lines at least as deep as the first that score more than LineMargin below
  // it are removed, and the scan stops at the first shallower line. For example, with the first
  // line at 50 and a margin of 30, the floor is 20: a line at 15 is removed and one at 25 stays. i
  // is not advanced after a removal, because the next line has moved into slot i.
  if (LineMargin > 0 && lines.Count() > 1) {
    const auto& first = static_cast<const EngineLineRecord&>(lines.Line(0));
    const std::int32_t floor = first.rawScore - LineMargin;
    for (std::int32_t i = 1; i < lines.Count();) {
      const auto& at = static_cast<const EngineLineRecord&>(lines.Line(i));
      if (at.depth < first.depth) break;
      if (at.rawScore < floor)
        lines.RemoveAt(i);
      else
        ++i;
    }
  }
  UpdateLineScores();
  // Below depth 9 the list is only kept here, and FlushSearchOutput sends it.
  if (IterationDepth.load() >= LINES_DEPTH && lines.Count() > 0) engineapi::SendRecord(lines);
}

// Only the first line whose first move is `move` is removed. When no line matches, nothing is
// updated or sent.
void WithdrawLine(EngineMove move) {
  MultiLineMessage& lines = OutputRecords().multiLine;
  const engineapi::InterfaceMove first = ToInterfaceMove(move);
  bool removed = false;
  for (std::int32_t i = 0; i < lines.Count(); ++i) {
    if (lines.Line(i).FirstMove() == first) {
      lines.RemoveAt(i);
      removed = true;
      break;
    }
  }
  if (!removed) return;
  // The list's summary progress and statistics are refreshed here, since no new line brings them.
  lines.summaryProgress.depth = IterationDepth.load();
  lines.summaryProgress.third = SelectiveDepth();
  UpdateLineScores();
  FillStatistics(lines.summaryStatistics);
  if (IterationDepth.load() >= LINES_DEPTH && lines.Count() > 0) engineapi::SendRecord(lines);
}

void ReportRootScore(EngineMove move, EngineMove reply, std::int32_t score) {
  // Root scores are gathered only from depth 9 and only when the running request asks for them.
  // They collect in rootScores, and FlushSearchOutput sends them.
  if (IterationDepth.load() < LINES_DEPTH || (RequestFlags() & REQUEST_ROOT_SCORES) == 0) return;
  engineapi::LineRecord line;
  line.moves.values.push_back(ToInterfaceMove(move).ToWord());
  // Two moves a line: without a reply (a mate, or none found yet) the all-zero move.
  const engineapi::InterfaceMove second =
      MoveFrom(reply) != MoveTo(reply) ? ToInterfaceMove(reply) : engineapi::InterfaceMove{};
  line.moves.values.push_back(second.ToWord());
  line.score = ToOutputScore(score);
  line.time.milliseconds = SearchMilliseconds();
  line.progress.depth = IterationDepth.load();
  OutputRecords().rootScores.AddLine(line);
}

void FlushSearchOutput() {
  SearchOutputRecords& out = OutputRecords();
  const std::int32_t depth = IterationDepth.load();
  // In a multi-line search the list goes out here only below depth 9, because from there on
  // ReportMultiLine sends it itself.
  if (LineCount > 1) {
    if (depth < LINES_DEPTH) engineapi::SendRecord(out.multiLine);
  } else if ((BestLinePending & LINE_PENDING) != 0 && depth >= FIRST_LINE_DEPTH &&
             (depth >= QUICK_LINE_DEPTH || SearchMilliseconds() >= LINE_FLUSH_MS)) {
    // A held best line goes out once depth 7 is reached and either depth 11 or 251 ms has also
    // been reached.
    BestLinePending = 0;
    if (out.bestLine.HasMoves()) engineapi::SendRecord(out.bestLine);
  }
  // Root scores are sent on every flush while they are requested and at least one has been
  // gathered.
  if ((RequestFlags() & REQUEST_ROOT_SCORES) != 0 && out.rootScores.Count() > 0) engineapi::SendRecord(out.rootScores);
}

void SendFinalOutput() {
  SearchOutputRecords& out = OutputRecords();
  // The statistics go out first in every case.
  FillStatistics(out.statistics);
  engineapi::SendRecord(out.statistics);
  if (BestLinePending != 0) {
    // A held line is forced out through ReportBestLine, which rebuilds it from PrincipalLine. Its
    // lower-bound test can still drop the line, and with a LineCount of 2 or more the line goes to
    // the list instead.
    BestLinePending |= LINE_SEND_NOW;
    ReportBestLine();
    return;
  }
  // Stopped searches have sent their statistics once; a finished one sends them with the line.
  if (!Stopped()) {
    FillStatistics(out.statistics);
    engineapi::SendRecord(out.statistics);
  }
  // A single-line search sends its best line; a multi-line search sends its list when the list is
  // not empty.
  if (LineCount <= 1) {
    if (out.bestLine.HasMoves()) engineapi::SendRecord(out.bestLine);
  } else if (out.multiLine.Count() > 0) {
    engineapi::SendRecord(out.multiLine);
  }
}

void StartHistoryStatistics() {
  // Clearing under ServiceLock keeps PrepareHistoryStatistics, which runs under the same lock,
  // from reading a half-cleared table. Recording is enabled only after the clear.
  engineapi::SpinLockGuard guard(ServiceLock());
  ClearHistory();
  HistoryEnabled.store(1);
}

const HistoryStatisticsRecord* PrepareHistoryStatistics() {
  // Returns null below depth 9, after a stop, when history is not requested, or when every table
  // entry is 0.
  if (IterationDepth.load() < LINES_DEPTH || Stopped() || (RequestFlags() & REQUEST_HISTORY) == 0) return nullptr;
  // The search raises the entries with relaxed atomic stores; a restart clears them under the lock.
  HistoryStatisticsRecord& record = SentHistory();
  return FillHistoryStatistics(record) ? &record : nullptr;
}

}  // namespace zeltomax
