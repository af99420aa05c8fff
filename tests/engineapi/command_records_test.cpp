// Command payloads against bytes assembled by hand from their layouts, and how their
// readers fall back to defaults.
#include "engineapi/command_records.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "archive_support.h"
#include "engineapi/request_handler.h"

namespace engineapi {
namespace {

using test::Bytes;
using test::Wire;

// The callback address is written in this many bytes, which depends on the profile.
constexpr int ADDRESS = profile::CALLBACK_ADDRESS_BYTES;

// A setting record is tag 3, an int32, a 64-bit value and two strings.
Wire& setting(Wire& w, std::int32_t v0, std::uint64_t v1, const char* a, const char* b) {
  return w.begin().i32(3).i32(v0).u64(v1).str(a).str(b).end();
}

// Settings are tag 1 with a connection chunk, a hash chunk and the profile's setting records. The
// connection holds tag 1, value0, two zero words and 16 reserved bytes, then text and folder. Two
// callback chunks follow it, the second all zeros.
TEST(CommandRecords, GuiSettingsMatchesItsLayout) {
  GuiSettings settings;
  settings.connection.value0 = 5;
  settings.connection.reserved[15] = 0xee;
  settings.connection.text = "host";
  settings.connection.folder = "/tb";
  settings.connection.callback = {0x12345678, 77};
  settings.hash.kilobytes = 65536;
  settings.hash.text2 = "h";
  settings.settings[0].text1 = "/syzygy";
  settings.settings[1].value1 = 9;

  Wire w;
  w.begin().i32(1);
  w.begin().i32(1).i32(5).i32(0).i32(0);
  for (int i = 0; i < 15; ++i) w.u8(0);
  w.u8(0xee).str("host").str("/tb");
  // The callback chunk is the address, written at the profile's width, then the int32 77.
  w.begin().address(0x12345678, ADDRESS).i32(77).end();
  w.begin().address(0, ADDRESS).i32(0).end();
  w.end();
  w.begin().i32(2).i32(0).u64(65536).str("").str("h").end();
  setting(w, 0, 0, "/syzygy", "");
  setting(w, 0, 9, "", "");
  // A third, empty setting record is written only when the profile has three of them.
  if (profile::SETTING_RECORDS == 3) setting(w, 0, 0, "", "");
  w.end();
  EXPECT_EQ(test::written(settings), w.bytes());

  GuiSettings back;
  EXPECT_TRUE(test::read_from(back, w.bytes()));
  EXPECT_EQ(test::written(back), w.bytes());
  EXPECT_EQ(back.connection.callback.address, 0x12345678u);
  EXPECT_EQ(back.connection.folder.Text(), "/tb");
}

// The connection chunk holds its tag alone, so its missing fields read as zero. The reader takes
// either two or three setting records, whatever the profile writes.
TEST(CommandRecords, GuiSettingsWithTwoOrThreeSettingRecords) {
  auto message = [](int records) {
    Wire w;
    w.begin().i32(1).begin().i32(1).end().begin().i32(2).i32(0).u64(8).end();
    for (int i = 0; i < records; ++i) setting(w, 10 + i, 0, "", "");
    return w.end().bytes();
  };
  for (int records : {2, 3}) {
    GuiSettings settings;
    ASSERT_TRUE(test::read_from(settings, message(records)));
    EXPECT_EQ(settings.hash.kilobytes, 8u);
    EXPECT_EQ(settings.settings[0].value0, 10);
    EXPECT_EQ(settings.settings[1].value0, 11);
    if constexpr (profile::SETTING_RECORDS == 3) {
      // With three records in the profile, a message of two leaves the third at its default of 0.
      EXPECT_EQ(settings.settings.back().value0, records == 3 ? 12 : 0);
    }
  }
}

// The search is tag 4 with three parts: the position record, the time control and the excluded
// moves.
TEST(CommandRecords, SearchRequestMatchesItsLayout) {
  SearchRequest request;
  request.position.value0 = 1;
  request.position.position.flags = 1;
  request.position.position.sideToMove = 1;
  request.position.position.castling = 0x0f;
  request.position.position.enPassant = 5 * 8 + 2;  // f3
  request.position.position.board[4 * 8 + 0] = IP_KING;
  request.position.position.board[4 * 8 + 7] = IP_KING | IP_BLACK;
  request.position.moves.values = {InterfaceMove{12, 14, InterfaceMove::DOUBLE_STEP, 0}.ToWord()};
  request.time.clocks[0].values[0] = 30000;
  request.time.values = {1, 7, 0, 0x10, 0, 0, -5};
  request.time.extra = 1ull << 40;
  request.excluded.moves.values = {InterfaceMove{6, 7, InterfaceMove::PROMOTION, 2}.ToWord()};

  Wire w;
  w.begin().i32(4);
  // Position record tag 1 with value0 1 and value1 0, then the board chunk: flags, side to move,
  // castling, en passant 42, a square count of 64 and one byte per square.
  w.begin().i32(1).i32(1).i32(0);
  w.begin().i32(1).i32(1).i32(0x0f).i32(42).i32(64);
  // The king is written as byte 1 on square 32, and the black king as 9 on square 39.
  for (int sq = 0; sq < 64; ++sq) w.u8(sq == 32 ? 1 : sq == 39 ? 9 : 0);
  w.end();
  // A move list is a count and move words; DOUBLE_STEP is the flags byte 0x20.
  w.begin().i32(1).raw(test::hex("0c0e2000")).end();
  w.end();
  w.begin().i32(2);
  // The time control is tag 2 with two clock chunks of tag 3 holding nine int32 each, then seven
  // int32 and the 64-bit extra.
  w.begin().i32(3).i32(30000);
  for (int i = 1; i < 9; ++i) w.i32(0);
  w.end().begin().i32(3);
  for (int i = 0; i < 9; ++i) w.i32(0);
  w.end().i32(1).i32(7).i32(0).i32(0x10).i32(0).i32(0).i32(-5).u64(1ull << 40).end();
  // Excluded moves are tag 4, two int32 and a move list; PROMOTION is flags byte 0x40, and the
  // promotion piece 2 is the last byte.
  w.begin().i32(4).i32(0).i32(0).begin().i32(1).raw(test::hex("06074002")).end().end();
  w.end();
  EXPECT_EQ(test::written(request), w.bytes());

  SearchRequest back;
  EXPECT_TRUE(test::read_from(back, w.bytes()));
  EXPECT_EQ(test::written(back), w.bytes());
  EXPECT_EQ(InterfaceMove::FromWord(back.excluded.moves.values.at(0)), (InterfaceMove{6, 7, 0x40, 2}));
}

// With no position, a position record writes its flags 0 and nothing else.
TEST(CommandRecords, PositionRecordWithoutPositionOrWithABadCount) {
  PositionRecord none;
  EXPECT_EQ(test::written(none), Wire().begin().i32(0).end().bytes());

  struct Case {
    const char* name;
    Bytes bytes;
  };
  Wire shortBoard;
  shortBoard.begin().i32(1).i32(1).i32(2).i32(3).i32(64);
  for (int i = 0; i < 63; ++i) shortBoard.u8(1);
  shortBoard.end();
  Wire count63;
  count63.begin().i32(1).i32(1).i32(2).i32(3).i32(63);
  for (int i = 0; i < 64; ++i) count63.u8(1);
  count63.end();
  // A record with flags 0 and fields behind them, a board two bytes short of 64, or a count other
  // than 64: each is refused.
  const Case cases[] = {{"flags 0 with fields after it", Wire().begin().i32(0).i32(1).i32(2).end().bytes()},
                        {"63 board bytes", shortBoard.bytes()},
                        {"count 63", count63.bytes()}};
  for (const Case& c : cases) {
    PositionRecord record;
    record.castling = 99;
    Archive archive;
    test::load(archive, c.bytes);
    record.Read(archive);
    // Each refusal leaves the record in its no-position form, with the castling value 99 put back
    // to 0.
    EXPECT_EQ(test::written(record), test::written(none)) << c.name;
    EXPECT_EQ(record.castling, 0) << c.name;
  }
}

// The board's count of 63 makes the position refused, but the move list in the same record is
// still read.
TEST(CommandRecords, SearchRequestKeepsMovesWhenItsPositionIsRefused) {
  Wire w;
  w.begin().i32(4).begin().i32(1).i32(0).i32(0).begin().i32(1).i32(0).i32(0).i32(0).i32(63).end();
  w.begin().i32(2).i32(0x0201).i32(0x0302).end().end();
  // The first clock holds only 500. The following word 1 was meant as the first value, but it is
  // taken as the second clock's length word.
  w.begin().i32(2).begin().i32(3).i32(500).end().i32(1).end().end();
  SearchRequest request;
  EXPECT_TRUE(test::read_from(request, w.bytes()));
  EXPECT_EQ(request.position.position.flags, 0);
  EXPECT_EQ(request.position.moves.values, (std::vector<std::int32_t>{0x0201, 0x0302}));
  EXPECT_EQ(request.time.clocks[0].values[0], 500);
  EXPECT_EQ(request.time.clocks[0].values[1], 0);
  EXPECT_EQ(request.time.values[0], 0) << "the second clock took the bytes of t0 as its length";
}

// A search chunk with tag 5 instead of 4 reads false and resets every field, including the moves
// and values set earlier.
TEST(CommandRecords, WrongTagsGiveDefaults) {
  SearchRequest request;
  request.position.moves.values = {1, 2};
  request.time.values[3] = 0x10;
  EXPECT_FALSE(test::read_from(request, Wire().begin().i32(5).begin().i32(1).end().end().bytes()));
  EXPECT_TRUE(request.position.moves.values.empty());
  EXPECT_EQ(request.time.values[3], 0);

  // The parent matches but a sub-record carries another tag: only that one falls back.
  TimeControl time;
  // In a record whose own tag matches, a sub-record with another tag (the first clock, 4) falls
  // back alone, while the second clock and the values still read.
  EXPECT_TRUE(test::read_from(time, Wire().begin().i32(2).begin().i32(4).i32(9).end().begin().i32(3).i32(8).end().i32(6).end().bytes()));
  EXPECT_EQ(time.clocks[0].values[0], 0);
  EXPECT_EQ(time.clocks[1].values[0], 8);
  EXPECT_EQ(time.values[0], 6);

  Command9Payload value;
  EXPECT_TRUE(test::read_from(value, Wire().begin().i32(9).end().bytes()));
  EXPECT_EQ(value.value, 0) << "the code alone: the value is missing";
  value.value = 1;
  // A wrong tag sets the value back to its default 3, which is also what a default record writes.
  EXPECT_FALSE(test::read_from(value, Wire().begin().i32(8).i32(4).end().bytes()));
  EXPECT_EQ(value.value, 3);
  EXPECT_EQ(test::written(Command9Payload{}), Wire().begin().i32(9).i32(3).end().bytes());

  HashSizeCommand hash;
  // The hash command wraps a hash chunk of tag 2 inside its own chunk of tag 3.
  EXPECT_TRUE(test::read_from(hash, Wire().begin().i32(3).begin().i32(2).i32(1).u64(4096).end().end().bytes()));
  EXPECT_EQ(hash.hash.kilobytes, 4096u);

  OptionValues values;
  values.options.Add(std::make_unique<CheckOption>("x", true));
  // A chunk holding only 10 reads false and drops the option added before it.
  EXPECT_FALSE(test::read_from(values, Wire().begin().i32(10).end().bytes()));
  EXPECT_TRUE(values.options.Options().empty());
}

// A list's count is bounded by its own chunk: values the chunk lacks read as 0, but a hostile count
// gets no more elements than its chunk has four-byte words (rounded up, the count word included),
// whatever else the message holds.
TEST(CommandRecords, IntListCountsAreBoundedByTheirChunk) {
  // Each list is written in its own chunk, followed by the int32 42 and then the extra bytes.
  struct Case {
    std::int32_t count;
    Bytes values;
    Bytes after;  // the rest of the message, behind the list's chunk
    std::vector<std::int32_t> expected;
  };
  const Bytes rest(400, 0);
  // Count 3 with one value and 400 bytes behind the chunk gives only {7, 0}. The chunk is 8 bytes,
  // 2 words, so the count is cut even though the message has more bytes.
  const Case cases[] = {
      {-5, Wire().i32(1).bytes(), {}, {}},
      {0, {}, {}, {}},
      {3, Wire().i32(7).i32(8).i32(9).i32(10).bytes(), {}, {7, 8, 9}},
      {3, Wire().i32(7).i32(8).bytes(), {}, {7, 8, 0}},        // a value missing from the chunk reads as 0
      {3, Wire().i32(7).i32(8).u8(1).bytes(), {}, {7, 8, 0}},  // a part of a value reads as 0
      {0x7fffffff, Wire().i32(5).bytes(), {}, {5, 0}},         // no more words than the chunk's 8 bytes
      {0x7fffffff, Wire().i32(5).bytes(), rest, {5, 0}},       // the message's other bytes are not its own
      {0x7fffffff, Wire().i32(5).u8(1).bytes(), rest, {5, 0, 0}},
      {3, Wire().i32(7).bytes(), rest, {7, 0}},
  };
  for (const Case& c : cases) {
    IntList list;
    Archive archive;
    test::load(archive, Wire().begin().i32(c.count).raw(c.values).end().i32(42).raw(c.after).bytes());
    list.Read(archive);
    EXPECT_EQ(list.values, c.expected) << "count " << c.count << ", " << c.after.size() << " bytes behind";
    // The bound counts the chunk's words rounded up, the count word included: 4 + 5 bytes gives (4
    // + 5 + 3) / 4 = 3.
    EXPECT_LE(list.values.capacity(), (4 + c.values.size() + 3) / 4) << "count " << c.count << ": beyond its chunk";
    // Reading the list leaves the reader behind its chunk, whatever count it claimed.
    EXPECT_EQ(archive.ReadInt32(), 42) << "the list's chunk is left behind";
  }
}

// A list of a search command whose count overstates its values, or whose chunk claims bytes beyond
// its parent's end (up to the message's end or past all data), allocates no more words than the
// bytes it has inside its parent, and takes none of the bytes behind its parent: the command's
// other fields and the message's next command read as sent.
TEST(CommandRecords, AnOverstatedOrOverlongListOfASearchTakesNothingBeyondItsParent) {
  enum Which { MOVES, EXCLUDED };
  enum Claim { OVERSTATED_COUNT, TO_MESSAGE_END, PAST_ALL_DATA };
  // These two move words are the list's values in every case. The list under test carries a count
  // of 0x7fffffff over them; the other list holds exactly these two.
  const std::vector<std::int32_t> sent = {0x0c0e2000, 0x3424};
  const Bytes trailing(400, 0x5a);  // bytes after both commands, outside the message
  struct Case {
    const char* name;
    Which which;
    Claim claim;
  };
  const Case cases[] = {
      {"moves, overstated count", MOVES, OVERSTATED_COUNT},
      {"moves, chunk to the message's end", MOVES, TO_MESSAGE_END},
      {"moves, chunk past all data", MOVES, PAST_ALL_DATA},
      {"excluded, overstated count", EXCLUDED, OVERSTATED_COUNT},
      {"excluded, chunk to the message's end", EXCLUDED, TO_MESSAGE_END},
      {"excluded, chunk past all data", EXCLUDED, PAST_ALL_DATA},
  };
  const Bytes good = Wire().begin().i32(2).i32(sent[0]).i32(sent[1]).end().bytes();
  // A count far above the two values present, with the chunk's true length: the cases that
  // claim more patch the length word once the message's end is known.
  const Bytes list = Wire().begin().i32(0x7fffffff).i32(sent[0]).i32(sent[1]).end().bytes();
  // The list chunk has 12 bytes behind its length word (the count and two values), so (12 + 3) / 4
  // = 3 words.
  const std::size_t bound = (list.size() - 4 + 3) / 4;  // words of the chunk's bytes inside its parent
  for (const Case& c : cases) {
    Wire w;
    // The message holds two commands: a search and a tag 9 command with the value 55.
    w.begin().i32(2);
    w.begin().i32(4);
    // Position record with value0 11, value1 12 and a board chunk with flags 0, followed by the
    // move list.
    w.begin().i32(1).i32(11).i32(12).begin().i32(0).end();
    // The offset of the moves list's length word, which is patched later.
    const std::size_t movesAt = w.bytes().size();
    w.raw(c.which == MOVES ? list : good).end();
    w.begin().i32(2).begin().i32(3).i32(30000).end().begin().i32(3).i32(20000).end().i32(1).i32(2).end();
    w.begin().i32(4).i32(21).i32(22);
    const std::size_t excludedAt = w.bytes().size();
    w.raw(c.which == EXCLUDED ? list : good).end();
    w.end();
    w.begin().i32(9).i32(55).end();
    w.end();
    Bytes message = w.bytes();
    const std::size_t listAt = c.which == MOVES ? movesAt : excludedAt;
    if (c.claim != OVERSTATED_COUNT) {
      // TO_MESSAGE_END claims every byte up to the message's last one; PAST_ALL_DATA claims far
      // more than the data holds, even with the trailing bytes added.
      const std::uint32_t claimed =
          c.claim == TO_MESSAGE_END ? static_cast<std::uint32_t>(message.size() - listAt - 4) : 0x7ffffff0u;
      for (int i = 0; i < 4; ++i) message[listAt + i] = static_cast<std::uint8_t>(claimed >> (8 * i));
    }
    // The trailing bytes sit outside the message and must not show up in any list.
    message.insert(message.end(), trailing.begin(), trailing.end());

    RequestHandler handler;
    // Receive is given the trailing bytes too, so only chunk bounds keep the list from reading
    // them.
    handler.Receive(message.data(), static_cast<std::int32_t>(message.size()));
    const SearchRequest& search = handler.search;
    const std::vector<std::int32_t>& moves = search.position.moves.values;
    const std::vector<std::int32_t>& excluded = search.excluded.moves.values;
    const std::vector<std::int32_t>& overlong = c.which == MOVES ? moves : excluded;
    const std::vector<std::int32_t>& other = c.which == MOVES ? excluded : moves;
    EXPECT_LE(overlong.size(), bound) << c.name;
    EXPECT_LE(overlong.capacity(), bound) << c.name << ": allocated beyond its chunk";
    // The two values present come first; any further elements are words read as 0.
    std::vector<std::int32_t> expected = sent;  // the values present, then words read as 0
    expected.resize(std::max(overlong.size(), sent.size()), 0);
    EXPECT_EQ(overlong, expected) << c.name;
    EXPECT_EQ(other, sent) << c.name;
    EXPECT_EQ(search.position.value0, 11) << c.name;
    EXPECT_EQ(search.position.value1, 12) << c.name;
    EXPECT_EQ(search.time.clocks[0].values[0], 30000) << c.name;
    EXPECT_EQ(search.time.clocks[1].values[0], 20000) << c.name;
    EXPECT_EQ(search.time.values[0], 1) << c.name;
    EXPECT_EQ(search.time.values[1], 2) << c.name;
    EXPECT_EQ(search.excluded.value0, 21) << c.name;
    EXPECT_EQ(search.excluded.value1, 22) << c.name;
    EXPECT_EQ(handler.value.value, 55) << c.name << ": the next command is read";
  }
}

// A move word holds from in its low byte, then to, then the flags, then the piece. 12 → 0c, 28 →
// 1c, DOUBLE_STEP | CAPTURE → a0 and piece 5 give 0x05a01c0c.
TEST(CommandRecords, InterfaceMoveBytesInOrder) {
  const InterfaceMove move{12, 28, InterfaceMove::DOUBLE_STEP | InterfaceMove::CAPTURE, 5};
  EXPECT_EQ(move.ToWord(), static_cast<std::int32_t>(0x05a01c0c));
  EXPECT_EQ(InterfaceMove::FromWord(move.ToWord()), move);
}

}  // namespace
}  // namespace engineapi
