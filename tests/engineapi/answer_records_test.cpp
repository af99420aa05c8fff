// Answer records against bytes assembled by hand, the sort score of lines and the rule
// by which a message of lines keeps them in order.
#include "engineapi/answer_records.h"

#include <gtest/gtest.h>

#include "archive_support.h"

namespace engineapi {
namespace {

using test::Bytes;
using test::Wire;

// Builds a score record's chunk: tag 10, the value, the kind and a zero word, plus three more zero
// words when profile::SCORE_HAS_COUNTS is set. It returns the wire after closing the chunk, so a
// caller can go on writing the fields that follow the score.
Wire& score_fields(Wire& w, std::int32_t value, std::int32_t kind) {
  w.begin().i32(10).i32(value).i32(kind).i32(0);
  if (profile::SCORE_HAS_COUNTS) w.i32(0).i32(0).i32(0);
  return w.end();
}

// Each record is compared with a chunk built by hand: its tag word comes first (status 1, progress
// 7, current move 8, statistics 9, time 11, score value 16), then its fields in order.
TEST(AnswerRecords, SmallRecordsMatchTheirLayouts) {
  StatusMessage status(8, 0);
  status.text = "busy";
  Wire statusBytes;
  // Tag 1, status 8, detail 0; the text goes into the bytes only in a profile whose status carries
  // text.
  statusBytes.begin().i32(1).i32(8).i32(0);
  if (profile::STATUS_HAS_TEXT) statusBytes.str("busy");
  statusBytes.end();
  EXPECT_EQ(test::written(status), statusBytes.bytes());

  ProgressMessage progress;
  progress.depth = 9;
  progress.third = 14;
  CurrentMoveMessage current;
  current.number = 3;
  current.count = 20;
  current.move = {12, 28, 0x20, 0};
  StatisticsRecord statistics;
  statistics.values[0] = 1000000;
  statistics.values[3] = 5;
  TimeRecord time;
  time.milliseconds = 1500;
  ScoreValueRecord scoreValue;
  scoreValue.score.value = -3;
  scoreValue.score.kind = 2;
  scoreValue.value = 4;

  // A coded message is its code alone: the length word 4, then 5, both little-endian.
  EXPECT_EQ(test::written(CodedMessage(5)), test::hex("04000000 05000000"));
  // Progress is three words: depth 9, the unset second field 0, then third 14.
  EXPECT_EQ(test::written(progress), Wire().begin().i32(7).i32(9).i32(0).i32(14).end().bytes());
  // A move is four single bytes in field order: from 12 (0c), to 28 (1c), flags 0x20, then 0.
  EXPECT_EQ(test::written(current), Wire().begin().i32(8).i32(3).i32(20).raw(test::hex("0c1c2000")).end().bytes());
  // Statistics are four 64-bit values, so the two unset ones still take 8 bytes each.
  EXPECT_EQ(test::written(statistics), Wire().begin().i32(9).u64(1000000).u64(0).u64(0).u64(5).end().bytes());
  EXPECT_EQ(test::written(time), Wire().begin().i32(11).u64(1500).end().bytes());
  Wire sv;
  sv.begin().i32(16);
  // The score value record nests a whole score chunk between its tag 16 and its own value 4.
  score_fields(sv, -3, 2).i32(4).end();
  EXPECT_EQ(test::written(scoreValue), sv.bytes());

  StatusMessage statusBack;
  EXPECT_TRUE(test::read_from(statusBack, statusBytes.bytes()));
  EXPECT_EQ(statusBack.status, 8);
  CurrentMoveMessage currentBack;
  EXPECT_TRUE(test::read_from(currentBack, test::written(current)));
  EXPECT_EQ(currentBack.move, current.move);
  // Progress bytes carry tag 7, not 8, so the read fails and the record falls back to its defaults
  // rather than keeping the number 3 read earlier.
  EXPECT_FALSE(test::read_from(currentBack, test::written(progress)));
  EXPECT_EQ(currentBack.number, 0) << "another record's number gives the defaults";
}

// 9000 bytes of text are cut to 8192 when written. With text the size is 4 (length) + 12 (tag,
// status, detail) + 4 (string length) + 8192 = 8212; without text only 4 + 12 = 16 remain.
TEST(AnswerRecords, StatusTextIsCutAt8192Bytes) {
  StatusMessage status(0, 1);
  status.text = RefString(std::string(9000, 'e'));
  const Bytes bytes = test::written(status);
  if (!profile::STATUS_HAS_TEXT) {
    EXPECT_EQ(bytes.size(), 16u) << "the chess engine's status has no text";
    return;
  }
  EXPECT_EQ(bytes.size(), 4u + 12 + 4 + 8192);
  StatusMessage back;
  EXPECT_TRUE(test::read_from(back, bytes));
  EXPECT_EQ(back.text.Length(), 8192);
}

// Kind 2 scores near 30000 and kind 3 near 28000, less the value for a positive value and mirrored
// for a negative one, as in 3 → 29997 and -2 → -29998. Kind 4 gives 0. Kind 0, and kind 7 too, are
// scored from the win, draw and loss counts, with 0x7fff when all three are zero.
TEST(AnswerRecords, SortScoreOfEachKind) {
  struct Case {
    std::int32_t value, kind, wins, draws, losses, expected;
  };
  const Case cases[] = {
      {35, 1, 0, 0, 0, 35},          {3, 2, 0, 0, 0, 30000 - 3},     {-2, 2, 0, 0, 0, -(30000 - 2)},
      {0, 2, 0, 0, 0, -30000},       {5, 3, 0, 0, 0, 28000 - 5},     {-5, 3, 0, 0, 0, -28000 + 5},
      {77, 4, 0, 0, 0, 0},           {0, 0, 3, 0, 0, 30000},         {0, 0, 3, 2, 0, 120},
      {0, 0, 1, 0, 1, 0},            {0, 0, 0, 0, 0, 0x7fff},        {0, 0, 0, 0, 4, -30000},
      {0, 7, 1, 0, 3, -95},          {9, 0x30001, 0, 0, 0, 9},  // the kind's high half is not read
  };
  // A failing case is named by its value and kind, since several cases share a kind.
  for (const Case& c : cases) {
    ScoreRecord score;
    score.value = c.value;
    score.kind = c.kind;
    score.wins = c.wins;
    score.draws = c.draws;
    score.losses = c.losses;
    EXPECT_EQ(SortScore(score), c.expected) << "value " << c.value << " kind " << c.kind;
  }
}

// Only each move's from square is set, which is all first_froms and the replacement rule look at;
// depth and sort score are set directly because AddLine orders lines by them.
LineRecord make_line(std::vector<std::uint8_t> froms, std::int32_t depth, std::int32_t sortScore) {
  LineRecord line;
  for (std::uint8_t from : froms) line.moves.values.push_back(InterfaceMove{from, 0, 0, 0}.ToWord());
  line.progress.depth = depth;
  line.sortScore = sortScore;
  return line;
}

// Lists the from square of each line's first move, in the message's current order.
std::vector<int> first_froms(const LineMessage& message) {
  std::vector<int> out;
  for (std::int32_t i = 0; i < message.Count(); ++i) out.push_back(message.Line(i).FirstMove().from);
  return out;
}

// Lines are ordered by depth, then by sort score, higher first, and lines that compare equal keep
// the order they were added in: 9 goes before the two lines scored 5.
TEST(AnswerRecords, LineMessageKeepsLinesInOrderAndReplacesByFirstMove) {
  LineMessage message;
  message.AddLine(make_line({1}, 4, 5));
  message.AddLine(make_line({2}, 4, 9));
  message.AddLine(make_line({3}, 4, 5));
  EXPECT_EQ(first_froms(message), (std::vector<int>{2, 1, 3})) << "equal lines keep their order";

  // The new line starting from square 1 replaces the old one. It is placed behind the lines it
  // ties with, not in the old one's place, so 1 moves to the end and keeps its two moves.
  message.AddLine(make_line({1, 9}, 4, 5));
  EXPECT_EQ(message.Count(), 3) << "a line of the same first move is replaced";
  EXPECT_EQ(first_froms(message), (std::vector<int>{2, 3, 1}));
  EXPECT_EQ(message.Line(2).moves.values.size(), 2u);

  // Depth counts before score: depth 5 goes first even with score -100.
  message.AddLine(make_line({4}, 5, -100));
  EXPECT_EQ(first_froms(message), (std::vector<int>{4, 2, 3, 1})) << "a deeper line goes first";
  message.AddLine(LineRecord{});
  EXPECT_EQ(message.Count(), 4) << "a line without moves is not added";

  // The problem solver's lines all carry depth 0 and score 0: the order in which they were found.
  LineMessage found;
  // With every depth and score equal, adding square 5 again removes its old line and puts the new
  // one last: 6, 7, 5.
  for (std::uint8_t from : {5, 6, 7}) found.AddLine(make_line({from}, 0, 0));
  found.AddLine(make_line({5}, 0, 0));
  EXPECT_EQ(first_froms(found), (std::vector<int>{6, 7, 5}));
}

// The message keeps the largest progress and statistics among its lines. Statistics compare values
// 0, 2 and 3 only: b's (100, 1, 0) beats a's (100, 0, 0), so b's value 1 of 1 is kept over a's 7.
TEST(AnswerRecords, LineMessageSummariesTakeTheLargestValues) {
  LineMessage message;
  LineRecord a = make_line({1}, 6, 0);
  a.progress.second = 2;
  a.statistics.values[0] = 100;
  a.statistics.values[1] = 7;
  LineRecord b = make_line({2}, 6, 0);
  b.progress.second = 1;
  b.progress.third = 50;
  b.statistics.values[0] = 100;
  b.statistics.values[1] = 1;
  b.statistics.values[2] = 1;
  message.AddLine(a);
  message.AddLine(b);
  EXPECT_EQ(message.summaryProgress.second, 2) << "compared in order: (6, 2, 0) beats (6, 1, 50)";
  EXPECT_EQ(message.summaryProgress.third, 0);
  EXPECT_EQ(message.summaryStatistics.values[1], 1u) << "(100, 1, 0) beats (100, 0, 0); value 1 is not compared";
}

TEST(AnswerRecords, LineMessageRoundTrip) {
  LineMessage message;
  LineRecord line = make_line({12, 52}, 3, 0);
  line.score.value = 2;
  line.score.kind = 2;
  line.time.milliseconds = 40;
  message.AddLine(line);

  Wire w;
  w.begin().i32(14).i32(1);
  // The move words 0c000000 and 34000000 are the from squares 12 and 52, with all other move bytes
  // zero.
  w.begin().i32(13).begin().i32(2).raw(test::hex("0c000000 34000000")).end();
  w.begin().i32(11).u64(40).end();
  score_fields(w, 2, 2);
  w.begin().i32(7).i32(3).i32(0).i32(0).end();
  w.begin().i32(9).u64(0).u64(0).u64(0).u64(0).end();
  w.end();
  w.begin().i32(7).i32(3).i32(0).i32(0).end();
  w.begin().i32(9).u64(0).u64(0).u64(0).u64(0).end();
  w.end();
  EXPECT_EQ(test::written(message), w.bytes());

  LineMessage back;
  EXPECT_TRUE(test::read_from(back, w.bytes()));
  ASSERT_EQ(back.Count(), 1);
  // No sort score is written, so the reader derives it from the score: kind 2, value 2 gives
  // 29998.
  EXPECT_EQ(back.Line(0).sortScore, 30000 - 2) << "a reader computes the sort score";
  EXPECT_EQ(test::written(back), w.bytes());

  // A hostile line count stops at the bytes present.
  LineMessage hostile;
  // A line count of 0x7fffffff with no line chunks behind it still reads as true, with zero lines.
  EXPECT_TRUE(test::read_from(hostile, Wire().begin().i32(14).i32(0x7fffffff).end().bytes()));
  EXPECT_EQ(hostile.Count(), 0);
}

// The annotated part is a count of 1, the move bytes 08 10 00 00 with the number 2, then an item
// count of 1 and its three values -30, 1, 0. Time, score, progress and statistics follow, with no
// summaries behind them.
TEST(AnswerRecords, AnnotatedLineRecordRoundTripAndFirstMove) {
  AnnotatedLineRecord line(25);
  line.annotated.pairs.push_back({InterfaceMove{8, 16, 0, 0}, 2});
  line.annotated.items.push_back({{-30, 1, 0}});
  Wire w;
  w.begin().i32(25).begin().i32(1).raw(test::hex("08100000")).i32(2).i32(1).i32(-30).i32(1).i32(0).end();
  w.begin().i32(11).u64(0).end();
  score_fields(w, 0, 0);
  w.begin().i32(7).i32(0).i32(0).i32(0).end().begin().i32(9).u64(0).u64(0).u64(0).u64(0).end().end();
  EXPECT_EQ(test::written(line), w.bytes());

  AnnotatedLineRecord back(25);
  EXPECT_TRUE(test::read_from(back, w.bytes()));
  // An all-zero score has kind 0 and no counts, which gives 0x7fff, as in the SortScore cases.
  EXPECT_EQ(back.sortScore, 0x7fff) << "no counts: the score sorts as unknown";
  // The written line never had its sort score derived, so it is copied over before the two records
  // are compared.
  line.sortScore = back.sortScore;
  EXPECT_FALSE(back.Differs(line));
  EXPECT_EQ(back.FirstMove(), (InterfaceMove{8, 16, 0, 0}));
  // Changing one value of an annotated item is enough for Differs to report the records as
  // different.
  back.annotated.items[0].values[0] = -29;
  EXPECT_TRUE(back.Differs(line));
}

}  // namespace
}  // namespace engineapi
