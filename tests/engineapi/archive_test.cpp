// The chunked byte stream: field layout, chunk nesting, tolerance of shorter and longer
// chunks, growth of the block and the error byte of writes that do not fit.
#include "engineapi/archive.h"

#include <gtest/gtest.h>

#include "archive_support.h"
#include "engineapi/profile.h"
#include "engineapi/ref_string.h"

namespace engineapi {
namespace {

using test::Bytes;
using test::hex;
using test::load;
using test::payload_of;
using test::Wire;

// A fresh archive has a capacity of 192. The chunk's length word 0x13 = 19 counts its payload
// only: 4 + 8 + 1 + 4 + 2. A string is written as a length word and its bytes, with no terminator.
TEST(Archive, WritesLittleEndianFieldsAndChunkLengths) {
  Archive archive;
  EXPECT_EQ(archive.Capacity(), 192);
  EXPECT_TRUE(archive.OpenChunk());
  archive.WriteInt32(-2);
  archive.WriteUInt64(0x0102030405060708ull);
  archive.WriteUInt8(0xab);
  archive.WriteString(RefString("hi"));
  EXPECT_TRUE(archive.CloseChunk());
  EXPECT_EQ(payload_of(archive), hex("13000000 feffffff 0807060504030201 ab 02000000 6869"));
  // CloseChunk returns false when no chunk is open, and writes nothing.
  EXPECT_FALSE(archive.CloseChunk()) << "no chunk is open";
}

// At most eight levels can be open. The ninth OpenChunk returns false, and its value is written
// into the eighth chunk with no length word of its own.
TEST(Archive, NestsEightChunksAndWritesTheNinthBare) {
  Archive archive;
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(archive.OpenChunk(), i < 8) << "level " << i;
    archive.WriteInt32(i);
  }
  for (int i = 0; i < 8; ++i) archive.CloseChunk();
  Wire expected;
  for (int i = 0; i < 8; ++i) expected.begin().i32(i);
  expected.i32(8);
  for (int i = 0; i < 8; ++i) expected.end();
  EXPECT_EQ(payload_of(archive), expected.bytes());

  // The same archive is loaded again for reading, so loading must clear the state left by writing.
  load(archive, expected.bytes());
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(archive.BeginChunk()) << "level " << i;
    std::int32_t v = -1;
    EXPECT_TRUE(archive.ReadValue(v));
    EXPECT_EQ(v, i);
  }
  const std::int32_t before = archive.Position();
  // A refused BeginChunk consumes no bytes and leaves the depth at 8, so the bare value 8 is still
  // read next.
  EXPECT_FALSE(archive.BeginChunk()) << "a ninth level is refused";
  EXPECT_EQ(archive.Position(), before) << "and reads nothing";
  EXPECT_EQ(archive.Depth(), 8);
  std::int32_t bare = 0;
  EXPECT_TRUE(archive.ReadValue(bare));
  EXPECT_EQ(bare, 8);
}

// A short inner chunk (one int32 and 2 stray bytes), a long inner chunk (3 int32 of which one is
// read) and a trailing int32, all inside an outer chunk.
TEST(Archive, MissingFieldsReadAsZeroAndUnknownOnesAreSkipped) {
  // An outer chunk holding a short inner chunk (one int32 and 2 stray bytes), a long
  // inner chunk (3 int32 of which the reader knows one) and a trailing int32.
  const Bytes bytes =
      Wire().begin().begin().i32(7).u8(1).u8(2).end().begin().i32(8).i32(9).i32(10).end().i32(11).end().bytes();
  Archive archive;
  load(archive, bytes);
  ASSERT_TRUE(archive.BeginChunk());

  ASSERT_TRUE(archive.BeginChunk());
  std::int32_t a = 0, b = 0, c = 0;
  EXPECT_TRUE(archive.ReadValue(a));
  // A failed ReadValue leaves the destination at 0 but still consumes the partial bytes, so the
  // chunk ends up exhausted rather than stuck.
  EXPECT_FALSE(archive.ReadValue(b)) << "only 2 bytes remain";
  EXPECT_FALSE(archive.ReadValue(c)) << "the 2 bytes were consumed";
  EXPECT_EQ(std::vector<std::int32_t>({a, b, c}), std::vector<std::int32_t>({7, 0, 0}));
  EXPECT_EQ(archive.Remaining(), 0);
  // EndChunk returns how many unread bytes it skipped: 0 here, 8 for the two unknown fields of the
  // next chunk.
  EXPECT_EQ(archive.EndChunk(), 0);

  ASSERT_TRUE(archive.BeginChunk());
  EXPECT_TRUE(archive.ReadValue(a));
  EXPECT_EQ(a, 8);
  EXPECT_EQ(archive.EndChunk(), 8) << "two unknown fields skipped";

  EXPECT_TRUE(archive.ReadValue(a));
  EXPECT_EQ(a, 11);
  EXPECT_EQ(archive.EndChunk(), 0);
  EXPECT_EQ(archive.Depth(), 0);
}

// ReadInt32 with only 2 bytes left returns 0 and still moves 2 bytes on, as ReadValue does.
TEST(Archive, ReadInt32WithTwoBytesLeftConsumesThem) {
  Archive archive;
  load(archive, Wire().begin().u8(1).u8(2).end().i32(5).bytes());
  ASSERT_TRUE(archive.BeginChunk());
  const std::int32_t at = archive.Position();
  EXPECT_EQ(archive.ReadInt32(), 0);
  EXPECT_EQ(archive.Position(), at + 2);
  std::uint8_t buffer[4] = {9, 9, 9, 9};
  EXPECT_EQ(archive.Read(buffer, 4), 0);
  EXPECT_EQ(archive.Position(), at + 2) << "nothing left to consume";
  EXPECT_EQ(buffer[0], 9) << "a read of nothing leaves the destination alone";
  archive.EndChunk();
  // After EndChunk the reader stands behind the chunk and reads the 5 that follows it.
  EXPECT_EQ(archive.ReadInt32(), 5);
}

// end(extra) adds extra to the declared length. A chunk that claims up to 4 bytes more than the
// data holds is accepted; 5 more, or a negative claim, is refused. The level opens either way so
// its reader can run unchanged. A refused chunk with a positive excess still yields its first
// value, while one with a negative claim yields none.
TEST(Archive, AcceptsAChunkUpToFourBytesTooLong) {
  struct Case {
    std::int32_t extra;
    bool accepted;
  };
  for (const Case c : {Case{0, true}, Case{3, true}, Case{4, true}, Case{5, false}, Case{-100, false}}) {
    Archive archive;
    load(archive, Wire().begin().i32(1).i32(2).end(c.extra).bytes());
    EXPECT_EQ(archive.BeginChunk(), c.accepted) << "declared " << c.extra << " bytes off";
    EXPECT_EQ(archive.Depth(), 1) << "the level is open either way";
    std::int32_t first = 0;
    archive.ReadValue(first);
    EXPECT_EQ(first, c.extra >= 0 ? 1 : 0) << "a refused chunk is still read through";
  }
}

// A chunk that claims more than its parent holds gets no byte that lies behind its parent, whether
// the four-byte tolerance lets it through or it is refused (its level then stays open for its reader).
// The parent's reader finds its own chunk used up, and the reader around the parent goes on after it.
TEST(Archive, AChunkNeverReachesPastItsParent) {
  // The child holds 8 bytes. Its declared length is off by extra, and the parent ends right after
  // it.
  struct Case {
    std::int32_t extra;  // added to the child's true length
    bool accepted;
  };
  for (const Case c : {Case{0, true}, Case{3, true}, Case{4, true}, Case{5, false}, Case{1000, false},
                       Case{0x7ffffff0, false}, Case{-100, false}}) {
    // outer { parent { child { 1, 2 } }, 4 }, 5
    Archive archive;
    load(archive, Wire().begin().begin().begin().i32(1).i32(2).end(c.extra).end().i32(4).end().i32(5).bytes());
    ASSERT_TRUE(archive.BeginChunk());
    ASSERT_TRUE(archive.BeginChunk());
    {
      // Opened reports what BeginChunk returned, and the guard closes the child's level at the end
      // of the scope, whichever it was.
      ReadChunkGuard child(archive, archive.BeginChunk());
      EXPECT_EQ(child.Opened(), c.accepted) << "declared " << c.extra << " bytes off";
      // For any non-negative excess the child sees exactly the 8 bytes up to its parent's end,
      // even 0x7ffffff0 bytes over; a negative claim gives it nothing.
      const std::int32_t inParent = c.extra >= 0 ? 8 : 0;
      EXPECT_EQ(archive.Remaining(), inParent) << "declared " << c.extra << " bytes off";
      std::int32_t fields[3] = {-1, -1, -1};
      for (std::int32_t& field : fields) archive.ReadValue(field);
      EXPECT_EQ(std::vector<std::int32_t>(fields, fields + 3),
                c.extra >= 0 ? std::vector<std::int32_t>({1, 2, 0}) : std::vector<std::int32_t>({0, 0, 0}))
          << "declared " << c.extra << " bytes off: the parent's sibling is not the child's";
    }
    std::int32_t parentField = -1;
    // The child used up all of the parent, so the parent's reader finds nothing left.
    EXPECT_FALSE(archive.ReadValue(parentField)) << "declared " << c.extra << " bytes off";
    archive.EndChunk();
    EXPECT_EQ(archive.Depth(), 1) << "declared " << c.extra << " bytes off: back in the outer chunk";
    EXPECT_EQ(archive.ReadInt32(), 4) << "declared " << c.extra << " bytes off";
    archive.EndChunk();
    EXPECT_EQ(archive.Depth(), 0);
    EXPECT_EQ(archive.ReadInt32(), 5);
  }
}

// Inside a refused chunk, a chunk is measured against every enclosing end, not the whole data.
TEST(Archive, AChunkInsideARefusedOneIsBoundedByEveryEnclosingChunk) {
  // outer { parent (claims 1000 bytes more) { child (claims up to the data's end) { 1 } } }, then
  // bytes that are no chunk's
  Wire w;
  // Lengths sit at bytes 0 (outer), 4 (parent) and 8 (child), with the value 1 at 12. Ten
  // 0x5a5a5a5a words follow outside the outer chunk.
  w.begin().begin().begin().i32(1).end().end(1000).end();
  for (int i = 0; i < 10; ++i) w.i32(0x5a5a5a5a);
  Bytes bytes = w.bytes();
  const std::size_t childAt = 8;
  // The patched child length runs from behind its own length word to the last byte of the data.
  const auto toEnd = static_cast<std::uint32_t>(bytes.size() - childAt - 4);
  for (int i = 0; i < 4; ++i) bytes[childAt + i] = static_cast<std::uint8_t>(toEnd >> (8 * i));

  Archive archive;
  load(archive, bytes);
  ASSERT_TRUE(archive.BeginChunk());
  EXPECT_FALSE(archive.BeginChunk()) << "the parent claims more than the outer chunk holds";
  // The outer chunk holds 12 bytes, so after the refused parent's length word 8 remain.
  EXPECT_EQ(archive.Remaining(), 8);
  EXPECT_FALSE(archive.BeginChunk()) << "the child claims more than the outer chunk holds";
  EXPECT_EQ(archive.Remaining(), 4);
  EXPECT_EQ(archive.ReadInt32(), 1);
  EXPECT_EQ(archive.ReadInt32(), 0) << "nothing behind the outer chunk";
  EXPECT_EQ(archive.EndChunk(), 0) << "the outer chunk was read to its end";
  // Closing the outer level also closes the two refused levels opened inside it, dropping the
  // depth from 3 to 0.
  EXPECT_EQ(archive.Depth(), 0) << "the refused levels close with the outer chunk";
  EXPECT_EQ(archive.ReadInt32(), 0x5a5a5a5a);
}

// Positions count from the block's start, with the payload at 4. The chunk's int ends at payload
// byte 8, which is position 12, so a skip stops there and never reaches the 2 behind it.
TEST(Archive, SkipStaysInsideTheChunkAndTheData) {
  Archive archive;
  load(archive, Wire().begin().i32(1).end().i32(2).bytes());
  ASSERT_TRUE(archive.BeginChunk());
  archive.Skip(100);
  EXPECT_EQ(archive.Position(), 12) << "cut at the chunk's end";
  archive.Skip(-100);
  EXPECT_EQ(archive.Position(), 4) << "never before the first payload byte";
}

// Growth takes half again on the payload and rounds up to a multiple of 16, plus the 4-byte
// header. For 300 bytes: 450 rounded up is 464, giving 468.
TEST(Archive, GrowsByHalfAgainToAMultipleOfSixteen) {
  Archive archive;
  const Bytes data(300, 0x5a);
  archive.Write(data.data(), 300);
  EXPECT_EQ(archive.Capacity(), 468);
  EXPECT_EQ(payload_of(archive), data);
  // 300 + 164 = 464 payload bytes fill the block exactly without growing it.
  archive.Write(data.data(), 164);
  EXPECT_EQ(archive.Capacity(), 468) << "464 payload bytes still fit";
  archive.WriteUInt8(1);
  // One more byte needs 465: 465 * 3 / 2 = 697, rounded up to 704, + 4 = 708.
  EXPECT_EQ(archive.Capacity(), ((465 * 3 / 2 + 15) & ~15) + 4);
}

// Reset drops the bytes, the open chunk and the error, and puts the position back at the first
// payload byte, 4.
TEST(Archive, ResetEmptiesTheStreamAndClearsTheError) {
  Archive archive;
  archive.OpenChunk();
  archive.WriteInt32(1);
  archive.Write(nullptr, MAX_PAYLOAD_BYTES);  // cannot fit behind the 8 bytes already there
  ASSERT_TRUE(archive.HasError());
  archive.Reset();
  EXPECT_EQ(archive.UsedLength(), 0);
  EXPECT_EQ(archive.Position(), 4);
  EXPECT_EQ(archive.Depth(), 0);
  EXPECT_FALSE(archive.HasError());
}

// A write larger than MAX_PAYLOAD_BYTES on its own, or of negative size, is skipped without an
// error. Only a write that fits alone but would push the total past the limit sets the error byte.
TEST(Archive, OversizedWritesAreIgnoredOrSetTheErrorByte) {
  Archive archive;
  archive.WriteInt32(1);
  archive.Write(nullptr, MAX_PAYLOAD_BYTES + 1);
  EXPECT_FALSE(archive.HasError()) << "a single write above the limit is ignored";
  archive.Write(nullptr, -1);
  EXPECT_FALSE(archive.HasError()) << "so is a negative size";
  // Position 8 is the 4-byte header plus the one int32, so the skipped writes added nothing.
  EXPECT_EQ(archive.Position(), 8);

  archive.Write(nullptr, MAX_PAYLOAD_BYTES);
  EXPECT_TRUE(archive.HasError()) << "the payload would pass the limit";
  archive.WriteInt32(2);
  // Once the error is set, writes are dropped, so the used length stays at the first int32.
  EXPECT_EQ(archive.UsedLength(), 4) << "later writes are dropped";
}

// The guard opens a chunk and closes it at the end of its scope. A chunk that failed is cut back
// to a zero length word, and closing it clears the error, so writing can go on behind it.
TEST(Archive, AFailedChunkIsRolledBackToAnEmptyChunk) {
  Archive archive;
  archive.WriteInt32(0x11);
  {
    WriteChunkGuard record(archive);
    archive.WriteInt32(0x22);
    archive.Write(nullptr, MAX_PAYLOAD_BYTES);
    archive.WriteInt32(0x33);
  }
  EXPECT_FALSE(archive.HasError()) << "closing the chunk clears the error";
  archive.WriteInt32(0x44);
  EXPECT_EQ(payload_of(archive), hex("11000000 00000000 44000000"))
      << "no bytes of the failed chunk remain behind its zero length";
}

// A text longer than the maximum (6 > 5) is refused: only its length word is consumed and the old
// text stays. A text cut short by the chunk's end empties the string and consumes what remains.
// The caller skips the 6 refused bytes itself.
TEST(Archive, ReadStringRefusesTooLongAndCutShortTexts) {
  Archive archive;
  load(archive, Wire().str("abcdef").str("xyz").bytes());
  RefString s("keep");
  EXPECT_FALSE(archive.ReadString(s, 5));
  EXPECT_EQ(s.Text(), "keep") << "a refused string is left as it was";
  EXPECT_EQ(archive.Position(), 8) << "its length word is consumed";
  archive.Skip(6);
  EXPECT_TRUE(archive.ReadString(s, 3));
  EXPECT_EQ(s.Text(), "xyz");

  load(archive, Wire().begin().i32(50).u8('a').u8('b').end().i32(9).bytes());
  ASSERT_TRUE(archive.BeginChunk());
  EXPECT_FALSE(archive.ReadString(s, 255)) << "the chunk ends inside the text";
  EXPECT_TRUE(s.Empty());
  EXPECT_EQ(archive.Remaining(), 0);
  archive.EndChunk();
  EXPECT_EQ(archive.ReadInt32(), 9);

  // An empty text meets a maximum of 0.
  load(archive, Wire().str("").bytes());
  EXPECT_TRUE(archive.ReadString(s, 0));
  EXPECT_TRUE(s.Empty());
}

// The first text holds multi-byte UTF-8 sequences; the second has a lone byte above 0x7f that
// begins none. Only the first can be flagged, and only in a profile with DETECT_UTF8.
TEST(Archive, ReadStringFlagsUtf8OnlyInTheSolver) {
  Archive archive;
  load(archive, Wire().str("gr\xc3\xbc\xc3\x9f").str("caf\xe9").bytes());
  RefString utf8, latin1;
  ASSERT_TRUE(archive.ReadString(utf8, 255));
  ASSERT_TRUE(archive.ReadString(latin1, 255));
  EXPECT_EQ(utf8.Utf8Flag(), profile::DETECT_UTF8);
  EXPECT_FALSE(latin1.Utf8Flag());
}

}  // namespace
}  // namespace engineapi
