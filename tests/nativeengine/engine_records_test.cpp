// Zeltomax's own records byte by byte (expected bytes built by hand), the rules by which it
// fills the framework's score, statistics and move records, and its line classes.
#include "nativeengine/engine_records.h"

#include <gtest/gtest.h>

#include "archive_support.h"
#include "engineapi/archive.h"
#include "wire.h"

namespace zeltomax {
namespace {

using engineapi::Archive;
using engineapi::test::Bytes;
using engineapi::test::Wire;
using engineapi::test::written;

// The cases fit four bands. From -26000 to 26000 the score passes through with kind 1. Above 26000
// the value is 28000 − x with kind 3, so 26001 gives 1999. From -28000 to -26001 it is −(28000 +
// x) with kind 3, so -27000 gives -1000. Below -28000 it is −(30000 + x) with kind 2, so -29000
// gives -1000. The third field is 0 in every case.
TEST(EngineRecords, ScoreBandsAsTheHostReadsThem) {
  struct Case {
    std::int32_t x, value, kind;
  };
  const Case cases[] = {
      {0, 0, 1},          {-1, -1, 1},         {123, 123, 1},       {26000, 26000, 1},
      {26001, 1999, 3},   {27000, 1000, 3},    {28000, 0, 3},       {29000, -1000, 3},
      {-26000, -26000, 1}, {-26001, -1999, 3}, {-27000, -1000, 3},  {-28000, 0, 3},
      {-28001, -1999, 2}, {-29000, -1000, 2},  {-30000, 0, 2},
  };
  for (const Case& c : cases) {
    const engineapi::ScoreRecord score = MakeScoreRecord(c.x);
    EXPECT_EQ(score.value, c.value) << c.x;
    EXPECT_EQ(score.kind, c.kind) << c.x;
    EXPECT_EQ(score.third, 0) << c.x;
  }
  // Three values and nothing more on the wire in this library.
  EXPECT_EQ(written(MakeScoreRecord(-27000)), Wire().begin().i32(10).i32(-1000).i32(3).i32(0).end().bytes());
}

// The rate is nodes per second rounded to the nearest. 1000 nodes in 3 ms is 333333.3, giving
// 333333; 2000 in 3 ms is 666666.7, giving 666667. One node in 2000 ms is exactly 0.5 and gives 1,
// while 2001 ms gives 0. Zero milliseconds yields 0 rather than a division.
TEST(EngineRecords, StatisticsRoundTheRateToTheNearest) {
  struct Case {
    std::uint64_t nodes, ms, nps;
  };
  const Case cases[] = {{0, 0, 0}, {1000, 0, 0}, {1000, 3, 333333}, {2000, 3, 666667}, {1, 2000, 1}, {1, 2001, 0}};
  for (const Case& c : cases) {
    engineapi::StatisticsRecord record;
    // Setting the fourth value to 99 first proves that FillStatisticsRecord clears it instead of
    // leaving old contents.
    record.values[3] = 99;
    FillStatisticsRecord(record, c.nodes, c.ms, 17);
    EXPECT_EQ(record.values[0], c.nodes);
    EXPECT_EQ(record.values[1], c.nps) << c.nodes << " in " << c.ms;
    EXPECT_EQ(record.values[2], 17u);
    EXPECT_EQ(record.values[3], 0u);
  }
  engineapi::StatisticsRecord record;
  // 5 nodes in 1000 ms is 5 per second, so the wire holds tag 9 followed by four u64 values: 5, 5,
  // 2 and 0.
  FillStatisticsRecord(record, 5, 1000, 2);
  EXPECT_EQ(written(record), Wire().begin().i32(9).u64(5).u64(5).u64(2).u64(0).end().bytes());
}

// ReadBlock falls back to the defaults {0, 1, 1, 1, 0} in three cases: an empty block, a zero
// length with a real pointer, and a chunk whose tag is not 4. A tag-4 chunk with fewer than five
// values fills the rest with 0, not with the defaults.
TEST(EngineRecords, RequestHeaderDefaultsAndItsBytes) {
  const std::array<std::int32_t, 5> defaults = {0, 1, 1, 1, 0};
  EngineRequestHeader header;
  // Nines in every slot show that each rejected read overwrites the fields rather than keeping
  // them.
  header.values = {9, 9, 9, 9, 9};
  header.ReadBlock(nullptr, 0);
  EXPECT_EQ(header.values, defaults) << "an empty block";
  const Bytes five = Wire().begin().i32(5).i32(7).i32(7).i32(7).i32(7).i32(7).end().bytes();
  header.ReadBlock(five.data(), static_cast<std::int32_t>(five.size()));
  EXPECT_EQ(header.values, defaults) << "a chunk that starts with 5";
  header.ReadBlock(five.data(), 0);
  EXPECT_EQ(header.values, defaults) << "a pointer without a length";
  const Bytes shortChunk = Wire().begin().i32(4).i32(3).i32(4).end().bytes();
  header.ReadBlock(shortChunk.data(), static_cast<std::int32_t>(shortChunk.size()));
  EXPECT_EQ(header.values, (std::array<std::int32_t, 5>{3, 4, 0, 0, 0})) << "missing values read as 0";
  header.values = {1, -2, 3, -4, 5};
  // Writing produces tag 4 followed by all five values, with negatives as plain int32.
  EXPECT_EQ(written(header), Wire().begin().i32(4).i32(1).i32(-2).i32(3).i32(-4).i32(5).end().bytes());
}

// Index(plane, from, to) is (plane·64 + from)·64 + to, and each value is a little-endian uint16.
// Twelve planes of 64×64 values therefore fill 98304 bytes after the four bytes that begin()
// writes and the tag.
TEST(EngineRecords, HistoryStatisticsTravelAs98304BytesAfterTheTag) {
  HistoryStatisticsRecord record;
  record.values[HistoryStatisticsRecord::Index(0, 4, 5)] = 0x1234;  // plane 0 (white king), a5 to a6
  record.values[HistoryStatisticsRecord::Index(11, 63, 62)] = 65535;
  const Bytes bytes = written(record);
  ASSERT_EQ(bytes.size(), 4u + 4u + 98304u);
  Wire expected;
  expected.begin().i32(22);
  Bytes planes(98304, 0);
  // Index(0, 4, 5) is 4·64 + 5 = 261, so its two bytes sit at 522 and 523, with the low byte 0x34
  // first.
  const std::size_t first = 2 * static_cast<std::size_t>(4 * 64 + 5);
  planes[first] = 0x34;
  planes[first + 1] = 0x12;
  // The last entry is (11·64 + 63)·64 + 62 = 49150, so it occupies bytes 98300 and 98301 of the
  // planes.
  const std::size_t last = 2 * static_cast<std::size_t>((11 * 64 + 63) * 64 + 62);
  planes[last] = planes[last + 1] = 0xff;
  expected.raw(planes).end();
  EXPECT_EQ(bytes, expected.bytes());

  HistoryStatisticsRecord back;
  ASSERT_TRUE(engineapi::test::read_from(back, bytes));
  EXPECT_EQ(back.values, record.values);
  // Byte 4 is the tag, just past what begin() writes; changing it to 21 makes the read fail.
  Bytes tagged21 = bytes;
  tagged21[4] = 21;
  // A failed read leaves back cleared rather than holding the values of the previous successful
  // read.
  EXPECT_FALSE(engineapi::test::read_from(back, tagged21));
  EXPECT_TRUE(std::all_of(back.values.begin(), back.values.end(), [](std::uint16_t v) { return v == 0; }))
      << "a chunk of tag 21 reads as all zero";
}

// Squares are file·8 + rank, so 33 → 35 is e2 to e4. Castling travels as the king's two-square
// step: e1 (32) to g1 (48), and c8 (23) for black's long castle from e8 (39). The flags stay 0
// even for the capture-marked move, and the promotion codes for queen, rook, bishop and knight
// come out as 2, 5, 4 and 3.
TEST(EngineRecords, MovesBecomeInterfaceMovesWithTheirPromotionPiece) {
  struct Case {
    EngineMove move;
    std::uint8_t from, to, promotion;
  };
  const Case cases[] = {
      {MakeEngineMove(SquareAt(4, 1), SquareAt(4, 3), KIND_DOUBLE_PUSH), 33, 35, 0},
      {MakeEngineMove(SquareAt(0, 6), SquareAt(0, 7), KIND_PROMOTE_QUEEN) | MARK_CAPTURE, 6, 7, 2},
      {MakeEngineMove(6, 7, KIND_PROMOTE_ROOK), 6, 7, 5},
      {MakeEngineMove(6, 7, KIND_PROMOTE_BISHOP), 6, 7, 4},
      {MakeEngineMove(6, 7, KIND_PROMOTE_KNIGHT), 6, 7, 3},
      {CASTLE_WHITE_SHORT, 32, 48, 0},
      {MakeEngineMove(36, 43, KIND_EN_PASSANT), 36, 43, 0},
  };
  for (const Case& c : cases) {
    const engineapi::InterfaceMove m = ToInterfaceMove(c.move);
    EXPECT_EQ(m.from, c.from);
    EXPECT_EQ(m.to, c.to);
    EXPECT_EQ(m.flags, 0);
    EXPECT_EQ(m.promotion, c.promotion);
  }
  engineapi::CurrentMoveMessage current;
  // This overload writes the converted move into the message's move field.
  ToInterfaceMove(CASTLE_BLACK_LONG, current);
  EXPECT_EQ(current.move.from, 39);
  EXPECT_EQ(current.move.to, 23);
}

TEST(EngineRecords, ServiceLineScoresAttachToTheLastMoveAndMerge) {
  ServiceLineRecord line;
  // A score needs a move to attach to; with no moves yet, no item is added.
  line.AttachScore(MakeScoreRecord(5));
  EXPECT_TRUE(line.annotated.items.empty()) << "no move, no score";
  line.AddMove(MakeEngineMove(12, 14));
  line.AddMove(MakeEngineMove(52, 51));
  engineapi::ScoreRecord first;
  first.value = 40;
  first.kind = 0x20005;  // a kind outside 1..4 with a high bit
  // The score attaches to the last move added. The second pair gets SCORED, the first keeps 0, and
  // one item holds the score.
  line.AttachScore(first);
  ASSERT_EQ(line.annotated.items.size(), 1u);
  EXPECT_EQ(line.annotated.pairs[1].value, ServiceLineRecord::SCORED);
  EXPECT_EQ(line.annotated.pairs[0].value, 0);
  // The same move again: kind 5 gives way to the new score; its 0x10000 bit is not taken
  // over because the item already has 0x20000.
  engineapi::ScoreRecord second;
  second.value = 12;
  second.kind = 0x10001;
  // The stored kind's low part, 5, lies outside 1..4, so the new score replaces the item whole:
  // value 12 and kind 0x10001.
  line.AttachScore(second);
  ASSERT_EQ(line.annotated.items.size(), 1u);
  EXPECT_EQ(line.annotated.items[0].values[0], 12);
  EXPECT_EQ(line.annotated.items[0].values[1], 0x10001);
  // Kind 1 now stays; a later kind with 0x30000 bits adds them to an item without any.
  ServiceLineRecord kept;
  kept.AddMove(MakeEngineMove(1, 2));
  kept.AttachScore(MakeScoreRecord(7));
  engineapi::ScoreRecord marked;
  marked.value = 99;
  marked.kind = 0x30002;
  // A stored kind of 1 is kept together with its value 7; only the new kind's 0x30000 bits are
  // ORed in, giving 0x30001.
  kept.AttachScore(marked);
  EXPECT_EQ(kept.annotated.items[0].values[0], 7);
  EXPECT_EQ(kept.annotated.items[0].values[1], 0x30001);

  // Kind 25 on the wire: pairs {move, flags}, items, then zero sub-records.
  ServiceLineRecord wire;
  wire.AddMove(MakeEngineMove(12, 14));
  wire.AttachScore(MakeScoreRecord(-3));
  // The move word packs from into the low byte and to into the next byte.
  const std::int32_t e2e4 = 12 | 14 << 8;
  // The chunk of tag 1 holding pairs and items is followed by chunks 11, 10, 7 and 9 containing
  // only zeros. Chunks 10 and 9 have the same layouts as the score and statistics records above.
  const Bytes expected = Wire()
                             .begin().i32(25)
                             .begin().i32(1).i32(e2e4).i32(2).i32(1).i32(-3).i32(1).i32(0).end()
                             .begin().i32(11).u64(0).end()
                             .begin().i32(10).i32(0).i32(0).i32(0).end()
                             .begin().i32(7).i32(0).i32(0).i32(0).end()
                             .begin().i32(9).u64(0).u64(0).u64(0).u64(0).end()
                             .end()
                             .bytes();
  EXPECT_EQ(written(wire), expected);
}

// Builds a line that holds only its first move, with depth set both in the record and in its
// progress, plus the raw score used for ordering.
EngineLineRecord Line(EngineMove first, std::int32_t depth, std::int32_t raw) {
  EngineLineRecord line;
  line.moves.values = {engineapi::InterfaceMove(ToInterfaceMove(first)).ToWord()};
  line.depth = depth;
  line.rawScore = raw;
  line.progress.depth = depth;
  return line;
}

TEST(EngineRecords, MultiLineOrdersByDepthThenRawScore) {
  MultiLineMessage lines;
  lines.AddLine(Line(MakeEngineMove(1, 2), 5, 10));
  lines.AddLine(Line(MakeEngineMove(3, 4), 5, 30));
  lines.AddLine(Line(MakeEngineMove(5, 6), 6, -50));
  lines.AddLine(Line(MakeEngineMove(7, 8), 5, 20));
  // Lines are ordered by depth first and then by raw score, both descending: the depth-6 line
  // leads despite its -50, followed by 30, 20 and 10.
  ASSERT_EQ(lines.Count(), 4);
  const auto& best = dynamic_cast<const EngineLineRecord&>(lines.Line(0));
  EXPECT_EQ(best.depth, 6) << "the deeper line first, whatever its score";
  std::vector<std::int32_t> raw;
  for (int i = 0; i < lines.Count(); ++i) raw.push_back(dynamic_cast<const EngineLineRecord&>(lines.Line(i)).rawScore);
  EXPECT_EQ(raw, (std::vector<std::int32_t>{-50, 30, 20, 10}));
  // The same first move replaces its line, extra values included.
  lines.AddLine(Line(MakeEngineMove(1, 2), 7, 1));
  ASSERT_EQ(lines.Count(), 4);
  EXPECT_EQ(dynamic_cast<const EngineLineRecord&>(lines.Line(0)).rawScore, 1);
  EngineLineRecord reset = Line(MakeEngineMove(1, 2), 3, 3);
  reset.Reset();
  EXPECT_EQ(reset.depth, 0);
  EXPECT_EQ(reset.rawScore, 0);
  EXPECT_FALSE(reset.HasMoves());
  // Extra values are not written: a line of this class writes as a plain one.
  EngineLineRecord plain = Line(MakeEngineMove(1, 2), 3, 3);
  engineapi::LineRecord base;
  // Assign copies only the base part, so identical bytes show that the extra depth and raw score
  // are not written.
  base.Assign(plain);
  EXPECT_EQ(written(plain), written(base));
}

TEST(EngineRecords, RootScoresKeepOneLinePerRootMove) {
  RootScoreMessage scores;
  engineapi::LineRecord line;
  line.moves.values = {ToInterfaceMove(MakeEngineMove(12, 14)).ToWord(), ToInterfaceMove(MakeEngineMove(52, 51)).ToWord()};
  line.score = MakeScoreRecord(20);
  line.progress.depth = 9;
  scores.AddLine(line);
  line.score = MakeScoreRecord(-5);
  line.progress.depth = 10;
  // Both reports share the root move 12→14, so the later one, at depth 10, replaces the first.
  scores.AddLine(line);
  ASSERT_EQ(scores.Count(), 1) << "a second report of the same root move replaces its line";
  EXPECT_EQ(scores.Line(0).score.value, -5);
  const Bytes bytes = written(scores);
  ASSERT_GE(bytes.size(), 12u);
  // Byte 4 is the tag that follows what begin() writes.
  EXPECT_EQ(bytes[4], 15) << "code 15 in the layout of 14";
}

}  // namespace
}  // namespace zeltomax
