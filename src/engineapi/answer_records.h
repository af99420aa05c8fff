#pragma once
// The records an engine answers with: status reports, coded notices, search progress,
// the move being searched, and lines of moves with score, time and counters, with the
// rule by which a list of lines keeps its order.

#include <cstdint>
#include <memory>
#include <vector>

#include "engineapi/command_records.h"
#include "engineapi/message_record.h"
#include "engineapi/ref_string.h"

namespace engineapi {

// Answer codes.
inline constexpr std::int32_t ANSWER_STATUS = 1;
inline constexpr std::int32_t ANSWER_OPENED = 2;
inline constexpr std::int32_t ANSWER_CLOSED = 3;
inline constexpr std::int32_t ANSWER_HASH_SIZE_DONE = 4;
inline constexpr std::int32_t ANSWER_SEARCH_STARTED = 5;
inline constexpr std::int32_t ANSWER_SEARCH_FINISHED = 6;

// Status values of a `StatusMessage`.
inline constexpr std::int32_t STATUS_EXCEPTION = 0;  // detail 1: in a search thread, 2: in a command thread
inline constexpr std::int32_t STATUS_NO_TABLES = 7;
inline constexpr std::int32_t STATUS_BUSY = 8;
inline constexpr std::int32_t DETAIL_SEARCH_THREAD = 1;
inline constexpr std::int32_t DETAIL_COMMAND_THREAD = 2;

inline constexpr std::int32_t MAX_STATUS_TEXT = 8192;

class StatusMessage final : public MessageRecord {
 public:
  static constexpr std::int32_t CODE = ANSWER_STATUS;
  StatusMessage() = default;
  StatusMessage(std::int32_t statusValue, std::int32_t detailValue) : status(statusValue), detail(detailValue) {}
  void Write(Archive& archive) const override;
  bool Read(Archive& archive) override;

  std::int32_t status = 0;
  std::int32_t detail = 0;
  RefString text;  // travels only in the problem solver's form of the record
};

// A record whose number is the whole message (codes 2 to 6), and the base of records
// that answer their kind.
class CodedMessage : public MessageRecord {
 public:
  explicit CodedMessage(std::int32_t code = 0) : code_(code) {}
  virtual std::int32_t Kind() const { return code_; }
  void Write(Archive& archive) const override;
  bool Read(Archive& archive) override;

 private:
  std::int32_t code_;
};

// Code 7: depth and two further values, compared in this order.
class ProgressMessage final : public MessageRecord {
 public:
  static constexpr std::int32_t CODE = 7;
  void Write(Archive& archive) const override;
  bool Read(Archive& archive) override;

  std::int32_t depth = 0;
  std::int32_t second = 0;
  std::int32_t third = 0;
};

// Code 8: the root move being searched (numbered from 1) of how many.
class CurrentMoveMessage final : public MessageRecord {
 public:
  static constexpr std::int32_t CODE = 8;
  void Write(Archive& archive) const override;
  bool Read(Archive& archive) override;

  std::int32_t number = 0;
  std::int32_t count = 0;
  InterfaceMove move;
};

class StatisticsRecord final : public MessageRecord {
 public:
  static constexpr std::int32_t CODE = 9;
  void Write(Archive& archive) const override;
  bool Read(Archive& archive) override;

  std::uint64_t values[4] = {};
};

// Kinds: 1 centipawns, 2 mate distance in moves, 3 a distance ranked below mates,
// 4 a score counted as 0; any other kind scores from the wins, draws and losses.
class ScoreRecord final : public MessageRecord {
 public:
  static constexpr std::int32_t CODE = 10;
  void Write(Archive& archive) const override;
  bool Read(Archive& archive) override;

  std::int32_t value = 0;
  std::int32_t kind = 0;  // only the low 16 bits are the kind
  std::int32_t third = 0;
  std::int32_t wins = 0;
  std::int32_t draws = 0;
  std::int32_t losses = 0;
};

// The order of lines by score, with mates above everything else.
std::int32_t SortScore(const ScoreRecord& score);

class TimeRecord final : public MessageRecord {
 public:
  static constexpr std::int32_t CODE = 11;
  void Write(Archive& archive) const override;
  bool Read(Archive& archive) override;

  std::uint64_t milliseconds = 0;
};

// Code 13: a line of moves with its time, score, depth and counters.
class LineRecord : public CodedMessage {
 public:
  static constexpr std::int32_t CODE = 13;
  LineRecord() : CodedMessage(CODE) {}
  void Write(Archive& archive) const override;
  bool Read(Archive& archive) override;
  std::int32_t Kind() const override { return CODE; }

  virtual void Reset();
  virtual void Assign(const LineRecord& other);
  // This line sorts below `other`: lower depth, or the same depth and a lower sort score.
  virtual bool Less(const LineRecord& other) const;
  virtual bool Differs(const LineRecord& other) const;
  // The move that line lists compare; all zero for a line without moves.
  virtual InterfaceMove FirstMove() const;
  virtual bool HasMoves() const { return !moves.values.empty(); }
  // A new line of this line's class.
  virtual std::unique_ptr<LineRecord> NewLike() const { return std::make_unique<LineRecord>(); }

  IntList moves;
  TimeRecord time;
  ScoreRecord score;
  ProgressMessage progress;
  StatisticsRecord statistics;
  // Not written: readers compute it from the score, senders set it themselves.
  std::int32_t sortScore = 0;

 protected:
  // The moves part of the line; the other parts are the same in every line class.
  virtual void WriteMoves(Archive& archive) const { moves.Write(archive); }
  virtual void ReadMoves(Archive& archive) { moves.Read(archive); }
};

// n moves with a value each, then m items of three values.
struct PairItemList {
  struct Pair {
    InterfaceMove move;
    std::int32_t value = 0;
  };
  struct Item {
    std::int32_t values[3] = {};
  };
  std::vector<Pair> pairs;
  std::vector<Item> items;

  void Write(Archive& archive) const;
  void Read(Archive& archive);
};

// Kinds 28 and 25: a line whose moves carry annotations.
class AnnotatedLineRecord : public LineRecord {
 public:
  explicit AnnotatedLineRecord(std::int32_t kind = 28) : kind_(kind) {}
  std::int32_t Kind() const override { return kind_; }
  void Reset() override;
  void Assign(const LineRecord& other) override;
  bool Differs(const LineRecord& other) const override;
  InterfaceMove FirstMove() const override;
  bool HasMoves() const override { return !annotated.pairs.empty(); }
  std::unique_ptr<LineRecord> NewLike() const override { return std::make_unique<AnnotatedLineRecord>(kind_); }

  PairItemList annotated;

 protected:
  void WriteMoves(Archive& archive) const override { annotated.Write(archive); }
  void ReadMoves(Archive& archive) override { annotated.Read(archive); }

 private:
  std::int32_t kind_;
};

class ScoreValueRecord final : public MessageRecord {
 public:
  static constexpr std::int32_t CODE = 16;
  void Write(Archive& archive) const override;
  bool Read(Archive& archive) override;

  ScoreRecord score;
  std::int32_t value = 0;
};

// Code 14 (or another code sharing its layout): the lines found so far, best first,
// with the highest progress and statistics among them.
class LineMessage : public MessageRecord {
 public:
  explicit LineMessage(std::int32_t code = 14) : code_(code) {}
  LineMessage(const LineMessage&) = delete;
  LineMessage& operator=(const LineMessage&) = delete;
  void Write(Archive& archive) const override;
  bool Read(Archive& archive) override;

  // Adds the current line; a line with the same first move is replaced, not duplicated.
  void AddLine(const LineRecord& current);
  // Takes every line out of use and zeroes the summaries; the line objects are kept.
  void Clear();
  // Keeps the first `count` lines in use.
  void Truncate(std::int32_t count);
  // Takes the line at `index` out of use; the later lines move up.
  void RemoveAt(std::int32_t index);
  std::int32_t Count() const { return count_; }
  const LineRecord& Line(std::int32_t index) const { return *lines_[static_cast<std::size_t>(index)]; }

  ProgressMessage summaryProgress;
  StatisticsRecord summaryStatistics;

 protected:
  // The class of the lines this message creates when it needs more.
  virtual std::unique_ptr<LineRecord> NewLine() const { return std::make_unique<LineRecord>(); }

 private:
  std::int32_t code_;
  std::vector<std::unique_ptr<LineRecord>> lines_;  // kept and reused; the first count_ are in use
  std::int32_t count_ = 0;
};

// Adds the reporter's current line to a message of lines.
inline void BuildLineMessage(LineMessage& message, const LineRecord& current) { message.AddLine(current); }

}  // namespace engineapi
