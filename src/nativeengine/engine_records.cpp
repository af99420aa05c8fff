/*
 * Converts engine moves, scores and node counts into the framework's records, reads and writes the
 * tagged request-header and history chunks, and adds the ordering of the engine's line class and
 * the score merging of the service line. The request header and the output records live in module
 * objects reached through LastRequestHeader and OutputRecords, so every caller shares one instance
 * of each. ClearOutputRecords resets the output records between requests; it keeps the root scores
 * unless asked and leaves the statistics as they were.
 */
#include "nativeengine/engine_records.h"

#include <bit>
#include <cstring>

#include "platform/module_object.h"
#include "engineapi/archive.h"

namespace zeltomax {

using namespace engineapi;

// The from and to squares are copied as they are. Only the four promotion kinds set promotion, so
// any other move keeps whatever the default-constructed InterfaceMove holds there.
InterfaceMove ToInterfaceMove(EngineMove move) {
  InterfaceMove out;
  out.from = static_cast<std::uint8_t>(MoveFrom(move));
  out.to = static_cast<std::uint8_t>(MoveTo(move));
  switch (MoveKind(move)) {
    case KIND_PROMOTE_QUEEN:
      out.promotion = IP_QUEEN;
      break;
    case KIND_PROMOTE_ROOK:
      out.promotion = IP_ROOK;
      break;
    case KIND_PROMOTE_BISHOP:
      out.promotion = IP_BISHOP;
      break;
    case KIND_PROMOTE_KNIGHT:
      out.promotion = IP_KNIGHT;
      break;
    default:
      break;
  }
  return out;
}

// Reuses the single-move form, so the record gets exactly the same encoding.
void ToInterfaceMove(EngineMove move, CurrentMoveMessage& record) { record.move = ToInterfaceMove(move); }

ScoreRecord MakeScoreRecord(std::int32_t x) {
  ScoreRecord score;
  // In 64 bits: the negations below must not overflow for the extreme inputs.
  const std::int64_t v = x;
  std::int64_t value;
  // The tests run in this order: below -28000, above 26000, below -26000, else plain. So -29990
  // gives -10 of kind 2, 27000 gives 1000 of kind 3, -27000 gives -1000 of kind 3, and 150 stays
  // 150 of kind 1.
  if (v < -28000) {
    value = -30000 - v;
    score.kind = 2;
  } else if (v > 26000) {
    value = 28000 - v;
    score.kind = 3;
  } else if (v < -26000) {
    value = -28000 - v;
    score.kind = 3;
  } else {
    value = v;
    score.kind = 1;
  }
  score.value = static_cast<std::int32_t>(value);
  return score;
}

void FillStatisticsRecord(StatisticsRecord& record, std::uint64_t nodes, std::uint64_t milliseconds,
                          std::uint64_t tablebaseHits) {
  record.values[0] = nodes;
  // Rounds to the nearest node per second. 1500 nodes in 1000 ms gives (1500000 + 500) / 1000 =
  // 1500, and 5 nodes in 3 ms gives (5000 + 1) / 3 = 1667.
  record.values[1] = milliseconds > 0 ? (nodes * 1000 + milliseconds / 2) / milliseconds : 0;
  record.values[2] = tablebaseHits;
  record.values[3] = 0;
}

// ---- EngineRequestHeader

void EngineRequestHeader::Read(Archive& archive) {
  // Reset first, so that values stays at DEFAULTS when ReadTagged does not run the reading lambda.
  values = DEFAULTS;
  ReadTagged(
      archive, TAG,
      [&] {
        // Values missing at the end of the chunk read as 0.
        for (std::int32_t& v : values) archive.ReadValue(v);
      },
      [] {});
}

void EngineRequestHeader::Write(Archive& archive) const {
  WriteTagged(archive, TAG, [&] {
    // All five values go out as int32 in array order, the order in which Read takes them back.
    for (std::int32_t v : values) archive.WriteInt32(v);
  });
}

void EngineRequestHeader::ReadBlock(const void* data, std::int32_t length) {
  values = DEFAULTS;
  // A null pointer or a length of zero or less leaves the defaults set just above.
  if (data == nullptr || length <= 0) return;
  Archive archive;
  // A local archive over the caller's bytes; Read then takes its first chunk.
  archive.LoadBytes(data, length);
  Read(archive);
}

namespace {
// Module objects: the library's threads may still use them while the process exits.
constinit platform::ModuleObject<EngineRequestHeader> lastRequestHeader;
constinit platform::ModuleObject<SearchOutputRecords> outputRecords;
}  // namespace

// Every call returns the same module object, so all callers share one header.
EngineRequestHeader& LastRequestHeader() { return lastRequestHeader.get(); }

// ---- HistoryStatisticsRecord

static_assert(std::endian::native == std::endian::little, "the planes travel as little-endian u16");

void HistoryStatisticsRecord::Write(Archive& archive) const {
  // The planes go out as raw bytes (12 * 64 * 64 u16 = 98304 bytes), which is why the
  // static_assert above requires a little-endian host.
  WriteTagged(archive, TAG, [&] { archive.Write(values.data(), static_cast<std::int32_t>(sizeof values)); });
}

bool HistoryStatisticsRecord::Read(Archive& archive) {
  // Cleared first, so a chunk with another tag leaves all zeros. The result is whatever ReadTagged
  // reports.
  Clear();
  return ReadTagged(
      archive, TAG, [&] { archive.Read(values.data(), static_cast<std::int32_t>(sizeof values)); }, [] {});
}

// ---- EngineLineRecord

void EngineLineRecord::Reset() {
  // The base fields first, then the two values that only this class holds.
  LineRecord::Reset();
  rawScore = 0;
  depth = 0;
}

void EngineLineRecord::Assign(const LineRecord& other) {
  // From a plain LineRecord, the raw score and depth keep their old values; only the base fields
  // are copied.
  if (const auto* line = dynamic_cast<const EngineLineRecord*>(&other)) {
    rawScore = line->rawScore;
    depth = line->depth;
  }
  LineRecord::Assign(other);
}

bool EngineLineRecord::Less(const LineRecord& other) const {
  const auto* line = dynamic_cast<const EngineLineRecord*>(&other);
  // Mixed classes fall back to the base ordering. Between engine lines, depth decides first: depth
  // 12 with score 50 is less than depth 13 with score -20. At equal depth, the lower raw score is
  // less.
  if (line == nullptr) return LineRecord::Less(other);
  return depth < line->depth || (depth == line->depth && rawScore < line->rawScore);
}

// ---- ServiceLineRecord

void ServiceLineRecord::AttachScore(const ScoreRecord& score) {
  // With no moves there is nothing to attach to, so the score is dropped.
  if (annotated.pairs.empty()) return;
  PairItemList::Pair& last = annotated.pairs.back();
  // A last move not yet flagged, or an empty item list, gets the flag and a new item, so the items
  // grow in step with the flagged moves.
  if ((last.value & SCORED) == 0 || annotated.items.empty()) {
    last.value |= SCORED;
    annotated.items.push_back({{score.value, score.kind, 0}});
    return;
  }
  std::int32_t (&item)[3] = annotated.items.back().values;
  // Only the low 16 bits of the stored word are the kind; bits 16 and 17 travel alongside it.
  const int kind = item[1] & 0xffff;
  // A score of kinds 1 to 4 stays; anything else gives way to the new one.
  if (kind < 1 || kind > 4) {
    item[0] = score.value;
    item[1] = score.kind;
  }
  // Those upper bits are only ever added. Item {5, 1} merged with a score of kind 0x20003 keeps
  // value 5, because kind 1 stays, and becomes kind 0x20001.
  if ((item[1] & 0x30000) == 0 && (score.kind & 0x30000) != 0) item[1] |= score.kind & 0x30000;
}

// ---- SearchOutputRecords

SearchOutputRecords& OutputRecords() { return outputRecords.get(); }

void ClearOutputRecords(bool rootScores) {
  SearchOutputRecords& records = OutputRecords();
  // Statistics are not touched here and keep the last search's numbers.
  records.depth = ProgressMessage{};
  records.currentMove = CurrentMoveMessage{};
  records.bestLine.Reset();
  records.multiLine.Clear();
  // Without the flag, the root-score lines carry over into the next request.
  if (rootScores) records.rootScores.Clear();
}

}  // namespace zeltomax
