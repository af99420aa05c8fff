#pragma once
// The records that only Zeltomax sends or reads: the request header that `Engine` reads, the
// history statistics (tag 22), the service line (kind 25), the engine's own class of line
// records with the messages built from it, and the rules by which the engine fills the
// framework's score, statistics and move records.

#include <array>
#include <cstdint>
#include <memory>

#include "engineapi/answer_records.h"
#include "engineapi/command_records.h"
#include "engineapi/message_record.h"
#include "nativeengine/ply_record.h"

namespace zeltomax {

// ---- Filling the framework's records

// from = bits 0-5, to = bits 6-11 (both libraries number squares file * 8 + rank); flags 0;
// a promotion kind gives its piece (queen 2, rook 5, bishop 4, knight 3).
engineapi::InterfaceMove ToInterfaceMove(EngineMove move);
// The variant that writes the move being searched into the current-move record.
void ToInterfaceMove(EngineMove move, engineapi::CurrentMoveMessage& record);

// Hundredths of a pawn as the host reads them: mates of the host's scale (beyond +-28000 ..
// 30000) as distances of kind 2, the band 26000 .. 28000 on either side as kind 3, the rest
// as centipawns (kind 1); the third value is 0.
engineapi::ScoreRecord MakeScoreRecord(std::int32_t hundredths);

// {nodes, nodes per second rounded to the nearest, tablebase hits, 0}; no rate before the
// first millisecond.
void FillStatisticsRecord(engineapi::StatisticsRecord& record, std::uint64_t nodes, std::uint64_t milliseconds,
                          std::uint64_t tablebaseHits);

// ---- EngineRequestHeader: the record a host may pass in the block of its `Engine` call

class EngineRequestHeader {
 public:
  static constexpr std::int32_t TAG = 4;
  static constexpr std::array<std::int32_t, 5> DEFAULTS = {0, 1, 1, 1, 0};

  // The first chunk of the archive; the defaults when it does not start with TAG.
  void Read(engineapi::Archive& archive);
  void Write(engineapi::Archive& archive) const;
  // The block of an `Engine` call: read only when both its pointer and its length are set.
  void ReadBlock(const void* data, std::int32_t length);

  std::array<std::int32_t, 5> values = DEFAULTS;
};

// The header of the last `Engine` call. Written by `Engine` under the description's lock;
// the engine keeps it and derives nothing from it.
EngineRequestHeader& LastRequestHeader();

// ---- HistoryStatisticsRecord (tag 22)

inline constexpr int HISTORY_PLANES = 12;
inline constexpr int HISTORY_VALUES = HISTORY_PLANES * 64 * 64;

// 12 planes of 64 x 64 u16 shares (parts per 100000): plane = slot + 6 * colour with the
// host's slots king 0, queen 1, knight 2, bishop 3, rook 4, pawn 5; index from * 64 + to.
class HistoryStatisticsRecord final : public engineapi::MessageRecord {
 public:
  static constexpr std::int32_t TAG = 22;
  void Write(engineapi::Archive& archive) const override;
  // All values 0 unless the chunk's first int32 is the tag.
  bool Read(engineapi::Archive& archive) override;
  void Clear() { values.fill(0); }

  static constexpr int Index(int plane, int from, int to) { return (plane * 64 + from) * 64 + to; }

  std::array<std::uint16_t, HISTORY_VALUES> values{};
};

// ---- The engine's line class (kind 13 on the wire) and the messages of its lines

// A line that also knows, unwritten, the raw search score of its best root move and the depth
// of its iteration; lines of this class order by depth, then by that score.
class EngineLineRecord final : public engineapi::LineRecord {
 public:
  void Reset() override;
  void Assign(const engineapi::LineRecord& other) override;
  bool Less(const engineapi::LineRecord& other) const override;
  std::unique_ptr<engineapi::LineRecord> NewLike() const override { return std::make_unique<EngineLineRecord>(); }

  std::int32_t rawScore = 0;
  std::int32_t depth = 0;
};

// Code 14: the lines of a multi-line search, of the engine's line class.
class MultiLineMessage final : public engineapi::LineMessage {
 public:
  MultiLineMessage() : LineMessage(14) {}

 protected:
  std::unique_ptr<engineapi::LineRecord> NewLine() const override { return std::make_unique<EngineLineRecord>(); }
};

// Code 15: one two-move line per root move (the move and the reply found), plain line records.
class RootScoreMessage final : public engineapi::LineMessage {
 public:
  RootScoreMessage() : LineMessage(15) {}
};

// ---- ServiceLineRecord (kind 25)

// The line the running search is on, as the service thread reports it: pairs {move, flags}
// (flag 2: the move carries a score) and one item {value, kind, 0} per flagged move.
class ServiceLineRecord final : public engineapi::AnnotatedLineRecord {
 public:
  static constexpr std::int32_t KIND = 25;
  static constexpr std::int32_t SCORED = 2;
  ServiceLineRecord() : AnnotatedLineRecord(KIND) {}

  void AddMove(EngineMove move) { annotated.pairs.push_back({ToInterfaceMove(move), 0}); }
  // Gives the last move a score; a second score of the same move is merged into the first.
  void AttachScore(const engineapi::ScoreRecord& score);
};

// ---- The records the search answers with, kept from search to search

struct SearchOutputRecords {
  engineapi::ProgressMessage depth;
  engineapi::CurrentMoveMessage currentMove;
  engineapi::StatisticsRecord statistics;
  EngineLineRecord bestLine;
  MultiLineMessage multiLine;
  RootScoreMessage rootScores;
};

// Written by the searching thread.
SearchOutputRecords& OutputRecords();
// The clear at the start of a request: depth, current move, the best line, the lines and,
// with `rootScores`, the root-score lines.
void ClearOutputRecords(bool rootScores);

}  // namespace zeltomax
