/*
 * Writes and reads the engine's answer records as tagged sections of an Archive; each Read hands
 * ReadTagged a field reader and a callback that resets the record to its defaults. SortScore folds
 * a score of any kind into one integer, and line records compare by depth and then by that
 * integer. LineMessage keeps a reused pool of line objects whose first count_ entries are in use.
 * AddLine keeps those best first, replaces a line with the same first move and tracks the highest
 * progress and statistics seen.
 */
#include "engineapi/answer_records.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace engineapi {

void StatusMessage::Write(Archive& archive) const {
  WriteTagged(archive, CODE, [&] {
    archive.WriteInt32(status);
    archive.WriteInt32(detail);
    if constexpr (profile::STATUS_HAS_TEXT) archive.WriteString(text, MAX_STATUS_TEXT);
  });
}

bool StatusMessage::Read(Archive& archive) {
  return ReadTagged(
      archive, CODE,
      [&] {
        archive.ReadValue(status);
        archive.ReadValue(detail);
        if constexpr (profile::STATUS_HAS_TEXT) archive.ReadString(text, MAX_STATUS_TEXT);
      },
      [&] { *this = StatusMessage{}; });
}

void CodedMessage::Write(Archive& archive) const {
  WriteTagged(archive, Kind(), [] {});
}

bool CodedMessage::Read(Archive& archive) {
  return ReadTagged(archive, Kind(), [] {}, [] {});
}

void ProgressMessage::Write(Archive& archive) const {
  WriteTagged(archive, CODE, [&] {
    archive.WriteInt32(depth);
    archive.WriteInt32(second);
    archive.WriteInt32(third);
  });
}

bool ProgressMessage::Read(Archive& archive) {
  return ReadTagged(
      archive, CODE,
      [&] {
        archive.ReadValue(depth);
        archive.ReadValue(second);
        archive.ReadValue(third);
      },
      [&] { *this = ProgressMessage{}; });
}

void CurrentMoveMessage::Write(Archive& archive) const {
  WriteTagged(archive, CODE, [&] {
    archive.WriteInt32(number);
    archive.WriteInt32(count);
    archive.WriteInt32(move.ToWord());
  });
}

bool CurrentMoveMessage::Read(Archive& archive) {
  return ReadTagged(
      archive, CODE,
      [&] {
        archive.ReadValue(number);
        archive.ReadValue(count);
        std::int32_t word = 0;
        archive.ReadValue(word);
        move = InterfaceMove::FromWord(word);
      },
      [&] { *this = CurrentMoveMessage{}; });
}

void StatisticsRecord::Write(Archive& archive) const {
  WriteTagged(archive, CODE, [&] {
    for (std::uint64_t v : values) archive.WriteUInt64(v);
  });
}

bool StatisticsRecord::Read(Archive& archive) {
  return ReadTagged(
      archive, CODE,
      [&] {
        for (std::uint64_t& v : values) archive.ReadValue(v);
      },
      [&] { *this = StatisticsRecord{}; });
}

void ScoreRecord::Write(Archive& archive) const {
  WriteTagged(archive, CODE, [&] {
    archive.WriteInt32(value);
    archive.WriteInt32(kind);
    archive.WriteInt32(third);
    if constexpr (profile::SCORE_HAS_COUNTS) {
      archive.WriteInt32(wins);
      archive.WriteInt32(draws);
      archive.WriteInt32(losses);
    }
  });
}

bool ScoreRecord::Read(Archive& archive) {
  return ReadTagged(
      archive, CODE,
      [&] {
        archive.ReadValue(value);
        archive.ReadValue(kind);
        archive.ReadValue(third);
        archive.ReadValue(wins);
        archive.ReadValue(draws);
        archive.ReadValue(losses);
      },
      [&] { *this = ScoreRecord{}; });
}

std::int32_t SortScore(const ScoreRecord& score) {
  const std::int32_t v = score.value;
  switch (score.kind & 0xffff) {
    case 1:
      return v;
    case 2:
      // Example: mate in 3 gives 29997 and mate in 1 gives 29999, so shorter mates rank higher; a
      // value of -3 gives -29997 and 0 gives -30000. Kind 3 works the same way around 28000.
      return v >= 1 ? 30000 - v : -v - 30000;
    case 3:
      return v >= 1 ? 28000 - v : -v - 28000;
    case 4:
      return 0;
    default:
      break;
  }
  // Each count is taken as an unsigned 32-bit value, so a negative field acts as a large count
  // rather than a negative one.
  const double wins = static_cast<std::uint32_t>(score.wins);
  const double draws = static_cast<std::uint32_t>(score.draws);
  const double total = wins + draws + static_cast<std::uint32_t>(score.losses);
  // With no results at all it returns 0x7fff, which sorts above the ±30000 limits of the
  // count-based scores below.
  if (total == 0) return 0x7fff;
  const double x = (draws * 0.5 + wins) / total;
  if (x <= 0) return -30000;
  if (x >= 1) return 30000;
  // The logistic rating difference that the expected result x stands for.
  const double rating = std::round(std::log10(x / (1 - x)) * 200);
  return static_cast<std::int32_t>(std::clamp(rating, -25000.0, 25000.0));
}

void TimeRecord::Write(Archive& archive) const {
  WriteTagged(archive, CODE, [&] { archive.WriteUInt64(milliseconds); });
}

bool TimeRecord::Read(Archive& archive) {
  return ReadTagged(
      archive, CODE, [&] { archive.ReadValue(milliseconds); }, [&] { milliseconds = 0; });
}

void LineRecord::Write(Archive& archive) const {
  WriteTagged(archive, Kind(), [&] {
    // The field order here must match Read; WriteMoves lets a subclass replace only the moves
    // part.
    WriteMoves(archive);
    time.Write(archive);
    score.Write(archive);
    progress.Write(archive);
    statistics.Write(archive);
  });
}

bool LineRecord::Read(Archive& archive) {
  const bool matched = ReadTagged(
      archive, Kind(),
      [&] {
        ReadMoves(archive);
        time.Read(archive);
        score.Read(archive);
        progress.Read(archive);
        statistics.Read(archive);
      },
      [&] { Reset(); });
  // This runs whether or not the tag matched, so the sort score always follows whatever score is
  // left after ReadTagged.
  sortScore = SortScore(score);
  return matched;
}

void LineRecord::Reset() {
  moves.values.clear();
  time = TimeRecord{};
  score = ScoreRecord{};
  progress = ProgressMessage{};
  statistics = StatisticsRecord{};
  sortScore = 0;
}

void LineRecord::Assign(const LineRecord& other) {
  moves = other.moves;
  time = other.time;
  score = other.score;
  progress = other.progress;
  statistics = other.statistics;
  sortScore = other.sortScore;
}

bool LineRecord::Less(const LineRecord& other) const {
  return progress.depth < other.progress.depth ||
         (progress.depth == other.progress.depth && sortScore < other.sortScore);
}

// Only depth, sort score and the move words are compared; time, statistics and the rest of the
// score are not.
bool LineRecord::Differs(const LineRecord& other) const {
  return progress.depth != other.progress.depth || sortScore != other.sortScore ||
         moves.values != other.moves.values;
}

InterfaceMove LineRecord::FirstMove() const {
  return moves.values.empty() ? InterfaceMove{} : InterfaceMove::FromWord(moves.values.front());
}

void PairItemList::Write(Archive& archive) const {
  WriteChunkGuard chunk(archive);
  archive.WriteInt32(static_cast<std::int32_t>(pairs.size()));
  for (const Pair& pair : pairs) {
    archive.WriteInt32(pair.move.ToWord());
    archive.WriteInt32(pair.value);
  }
  archive.WriteInt32(static_cast<std::int32_t>(items.size()));
  for (const Item& item : items)
    for (std::int32_t v : item.values) archive.WriteInt32(v);
}

void PairItemList::Read(Archive& archive) {
  ReadChunkGuard chunk(archive, archive.BeginChunk());
  std::int32_t count = 0;
  archive.ReadValue(count);
  // BoundedCount caps the count at what the remaining readable bytes could hold, at 8 bytes per
  // pair. A claimed count of 1,000,000 with 40 bytes left allocates 5 pairs.
  pairs.assign(static_cast<std::size_t>(BoundedCount(archive, count, 8)), Pair{});
  for (Pair& pair : pairs) {
    std::int32_t word = 0;
    archive.ReadValue(word);
    pair.move = InterfaceMove::FromWord(word);
    archive.ReadValue(pair.value);
  }
  archive.ReadValue(count);
  // Items take 12 bytes each, for their three 32-bit values.
  items.assign(static_cast<std::size_t>(BoundedCount(archive, count, 12)), Item{});
  for (Item& item : items)
    for (std::int32_t& v : item.values) archive.ReadValue(v);
}

void AnnotatedLineRecord::Reset() {
  LineRecord::Reset();
  annotated = PairItemList{};
}

namespace {
// Line records tell their class by their kind; the interface carries no run-time types.
const AnnotatedLineRecord* as_annotated(const LineRecord& line) {
  // A plain line's kind 13, or any kind other than 28 and 25, yields null.
  return line.Kind() == 28 || line.Kind() == 25 ? static_cast<const AnnotatedLineRecord*>(&line) : nullptr;
}
}  // namespace

void AnnotatedLineRecord::Assign(const LineRecord& other) {
  LineRecord::Assign(other);
  const AnnotatedLineRecord* annotatedOther = as_annotated(other);
  // A plain line brings no annotations, so they are cleared rather than kept from before.
  annotated = annotatedOther ? annotatedOther->annotated : PairItemList{};
}

bool AnnotatedLineRecord::Differs(const LineRecord& other) const {
  if (LineRecord::Differs(other)) return true;
  const AnnotatedLineRecord* o = as_annotated(other);
  // A line that is not annotated always differs from an annotated one.
  if (!o) return true;
  if (annotated.pairs.size() != o->annotated.pairs.size() || annotated.items.size() != o->annotated.items.size())
    return true;
  for (std::size_t i = 0; i < annotated.pairs.size(); ++i)
    if (!(annotated.pairs[i].move == o->annotated.pairs[i].move)) return true;
  for (std::size_t i = 0; i < annotated.items.size(); ++i)
    if (!std::equal(std::begin(annotated.items[i].values), std::end(annotated.items[i].values),
                    std::begin(o->annotated.items[i].values)))
      return true;
  return false;
}

InterfaceMove AnnotatedLineRecord::FirstMove() const {
  return annotated.pairs.empty() ? InterfaceMove{} : annotated.pairs.front().move;
}

void ScoreValueRecord::Write(Archive& archive) const {
  WriteTagged(archive, CODE, [&] {
    score.Write(archive);
    archive.WriteInt32(value);
  });
}

bool ScoreValueRecord::Read(Archive& archive) {
  return ReadTagged(
      archive, CODE,
      [&] {
        score.Read(archive);
        archive.ReadValue(value);
      },
      [&] { *this = ScoreValueRecord{}; });
}

void LineMessage::Write(Archive& archive) const {
  WriteTagged(archive, code_, [&] {
    archive.WriteInt32(count_);
    // Only the lines in use are written; pooled objects beyond count_ stay out of the message.
    for (std::int32_t i = 0; i < count_; ++i) lines_[static_cast<std::size_t>(i)]->Write(archive);
    summaryProgress.Write(archive);
    summaryStatistics.Write(archive);
  });
}

bool LineMessage::Read(Archive& archive) {
  return ReadTagged(
      archive, code_,
      [&] {
        Clear();
        std::int32_t count = 0;
        archive.ReadValue(count);
        // Each line takes at least its length word.
        count_ = BoundedCount(archive, count, 4);
        while (lines_.size() < static_cast<std::size_t>(count_)) lines_.push_back(NewLine());
        for (std::int32_t i = 0; i < count_; ++i) lines_[static_cast<std::size_t>(i)]->Read(archive);
        summaryProgress.Read(archive);
        summaryStatistics.Read(archive);
      },
      [&] { Clear(); });
}

void LineMessage::Clear() {
  count_ = 0;
  summaryProgress = ProgressMessage{};
  summaryStatistics = StatisticsRecord{};
}

void LineMessage::Truncate(std::int32_t count) {
  // This only shrinks: a negative count, or one not below the current count, changes nothing.
  if (count >= 0 && count < count_) count_ = count;
}

void LineMessage::RemoveAt(std::int32_t index) {
  if (index < 0 || index >= count_) return;
  const auto at = lines_.begin() + index;
  // Rotating rather than erasing moves the removed object just past the in-use range, where it
  // stays in the pool for reuse.
  std::rotate(at, at + 1, lines_.begin() + count_);
  --count_;
}

void LineMessage::AddLine(const LineRecord& current) {
  // A line without moves has no first move to key on and is dropped.
  if (!current.HasMoves()) return;
  const InterfaceMove first = current.FirstMove();
  auto inUse = [this] { return lines_.begin() + count_; };
  for (auto it = lines_.begin(); it != inUse(); ++it) {
    if ((*it)->FirstMove() == first) {
      // The old line of this first move leaves the lines in use: it is replaced.
      std::rotate(it, it + 1, inUse());
      --count_;
      break;
    }
  }
  // The spare object at index count_ receives the copy. It is added before place is found because
  // push_back can invalidate iterators into lines_.
  if (lines_.size() < static_cast<std::size_t>(count_) + 1) lines_.push_back(NewLine());
  // place is the first line in use that ranks below current, so current goes after every line at
  // least as good. Example: lines at (depth, sort) (10,50) and (10,20) with current (10,30) put
  // place at the second line, and the rotate yields (10,50), (10,30), (10,20).
  auto place = std::find_if(lines_.begin(), inUse(), [&](const auto& line) { return line->Less(current); });
  lines_[static_cast<std::size_t>(count_)]->Assign(current);
  std::rotate(place, inUse(), inUse() + 1);
  ++count_;

  const ProgressMessage& p = current.progress;
  // Progress compares depth, then second, then third, and is replaced only when strictly greater.
  if (std::tie(p.depth, p.second, p.third) >
      std::tie(summaryProgress.depth, summaryProgress.second, summaryProgress.third))
    summaryProgress = p;
  const std::uint64_t* c = current.statistics.values;
  const std::uint64_t* s = summaryStatistics.values;
  // Statistics compare values 0, 2 and 3 in that order, ignoring value 1, and are taken whole when
  // greater.
  if (std::tie(c[0], c[2], c[3]) > std::tie(s[0], s[2], s[3])) summaryStatistics = current.statistics;
}

}  // namespace engineapi
