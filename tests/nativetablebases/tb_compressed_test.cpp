// The compressed format: the checksum, files of nalimov_gen's writer read back byte for byte,
// and hand-made files for what the writer never makes: one-symbol codes, long match lengths,
// raw blocks, and every kind of damage, which must be refused and never read out of bounds.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "emd_writer.h"
#include "nativetablebases/tb_compressed.h"

namespace nativetablebases {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Bits most significant first.
class BitList {
 public:
  void Put(std::uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if (bits_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (bits_ % 8));
      ++bits_;
    }
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  int bits_ = 0;
};

// The code lengths of 1024 symbols with both meta codes flat (every meta symbol 6 bits, so
// that a meta symbol's code is its own number) and every length sent on its own.
Bytes FlatCodeLengths(const std::vector<int>& lengths) {
  BitList bits;
  bits.Put(0, 1);  // not all zero
  bits.Put(0, 1);  // meta lengths not all zero
  bits.Put(3, 5);  // three bits per meta length
  for (int i = 0; i < 128; ++i) bits.Put(6, 3);
  for (int l : lengths) bits.Put(static_cast<std::uint64_t>(l), 6);
  return bits.bytes();
}

// A compressed file framed by hand.
struct HandFile {
  int log2 = 13;
  int distanceCount = 24;
  std::uint32_t format = 0x004001F5;
  std::vector<std::uint32_t> fields;  // n stored lengths, then the last block's size (0: full)
  std::array<std::uint32_t, 24> distances{};
  Bytes codeLengths;
  std::vector<Bytes> blocks;
  std::int64_t headerLength = -1;  // the true length when negative

  Bytes Build() const {
    Bytes h(nalimov::EMD_BANNER, nalimov::EMD_BANNER + 64);
    auto word = [&h](std::uint32_t v) {
      for (int s = 24; s >= 0; s -= 8) h.push_back(static_cast<std::uint8_t>(v >> s));
    };
    const std::uint32_t n = static_cast<std::uint32_t>(fields.size() - 1);
    word(0);
    h.push_back(0);
    h.push_back(0);
    h.push_back(static_cast<std::uint8_t>(log2));
    h.push_back(static_cast<std::uint8_t>(distanceCount));
    word(n);
    word(format);
    for (std::uint32_t i = 0; i < n; ++i) word(0), word(0);
    BitList f;
    for (std::uint32_t v : fields) f.Put(v, log2);
    for (std::uint32_t d : distances) f.Put(d, log2);
    h.insert(h.end(), f.bytes().begin(), f.bytes().end());
    h.insert(h.end(), codeLengths.begin(), codeLengths.end());
    const std::uint32_t length = static_cast<std::uint32_t>(headerLength < 0 ? static_cast<std::int64_t>(h.size()) + 4 : headerLength);
    for (int k = 0; k < 4; ++k) h[64 + k] = static_cast<std::uint8_t>(length >> (24 - 8 * k));
    word(nalimov::EmdChecksum(h.data(), h.size()));
    for (const Bytes& b : blocks) h.insert(h.end(), b.begin(), b.end());
    return h;
  }
};

// The code of exactly two symbols, `a` (code 0) and `b` (code 1).
std::vector<int> TwoSymbols(int a, int b) {
  std::vector<int> lengths(TB_SYMBOLS, 0);
  lengths[a] = lengths[b] = 1;
  return lengths;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File Stream(const Bytes& bytes) {
  File f(std::tmpfile());
  std::fwrite(bytes.data(), 1, bytes.size(), f.get());
  std::fflush(f.get());
  return f;
}

struct Opened {
  std::uint32_t error = 0;
  TbCompressedFile* file = nullptr;
  File stream;
  ~Opened() { FreeCompressedTable(file); }
};

std::unique_ptr<Opened> Open(const Bytes& bytes) {
  auto o = std::make_unique<Opened>();
  o->stream = Stream(bytes);
  o->error = OpenCompressedTable(&o->file, o->stream.get());
  EXPECT_EQ(o->error == 0, o->file != nullptr);
  return o;
}

// Every block decoded in turn into one byte string; the error of the first block that fails.
std::uint32_t DecodeAll(const Opened& o, Bytes& out) {
  std::unique_ptr<TbDecodeBuffer, void (*)(TbDecodeBuffer*)> buffer(NewDecodeBuffer(), &FreeDecodeBuffer);
  std::vector<std::uint8_t> area(TB_BLOCK_CAPACITY);
  out.clear();
  for (std::uint32_t b = 0; b < o.file->blockCount; ++b) {
    PrepareDecodeBuffer(buffer.get(), area.data());
    if (std::uint32_t e = ReadCompressedBlock(o.file, o.stream.get(), b, buffer.get())) return e;
    if (std::uint32_t e = DecodeTableBlock(o.file, buffer.get())) return e;
    out.insert(out.end(), area.begin(), area.begin() + buffer->expected);
  }
  return 0;
}

TEST(TbCompressed, ChecksumOfTheFormat) {
  EXPECT_EQ(TableChecksum("abc", 3), 0xCADBBEC2u);
  const std::uint8_t zero = 0;
  EXPECT_EQ(TableChecksum(&zero, 1), 0x2D02EF8Du);  // the table's entry 0
  EXPECT_EQ(TableChecksum("", 0), 0u);
  std::mt19937 rng(3);
  Bytes data(5000);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  EXPECT_EQ(TableChecksum(data.data(), data.size()), nalimov::EmdChecksum(data.data(), data.size()));
}

// Contents of every shape the writer meets, read back byte for byte.
TEST(TbCompressed, WrittenFilesReadBackByteForByte) {
  std::mt19937 rng(7);
  auto random = [&](std::size_t n, int values) {
    std::vector<std::int8_t> t(n);
    for (auto& b : t) b = static_cast<std::int8_t>(rng() % values);
    return t;
  };
  struct Case {
    const char* what;
    std::vector<std::int8_t> table;
    bool allRaw;
  };
  std::vector<Case> cases;
  cases.push_back({"one byte", {42}, true});
  cases.push_back({"one full block of one value", std::vector<std::int8_t>(8192, 127), false});
  cases.push_back({"a block and one byte", std::vector<std::int8_t>(8193, 5), false});
  cases.push_back({"random bytes", random(3 * 8192 + 100, 256), true});
  cases.push_back({"few values", random(5 * 8192 + 7936, 3), false});
  std::vector<std::int8_t> periodic(81664);  // kpk's size: the last block holds 7936
  for (std::size_t i = 0; i < periodic.size(); ++i) periodic[i] = static_cast<std::int8_t>((i * 7 % 64) < 20 ? 127 : i % 5);
  cases.push_back({"periodic", periodic, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nalimov::EmdSummary summary;
    const Bytes file = nalimov::CompressTable(c.table, &summary);
    EXPECT_EQ(summary.rawBlocks == summary.blocks, c.allRaw);
    auto o = Open(file);
    ASSERT_EQ(o->error, 0u);
    EXPECT_EQ(o->file->blockSize, 8192u);
    EXPECT_EQ((o->file->blockCount - 1) * std::uint64_t{8192} + o->file->lastBlockSize, c.table.size());
    Bytes out;
    ASSERT_EQ(DecodeAll(*o, out), 0u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), c.table.begin(), c.table.end(),
                           [](std::uint8_t a, std::int8_t b) { return a == static_cast<std::uint8_t>(b); }));
  }
}

TEST(TbCompressed, OneSymbolCodeTakesNoBits) {
  HandFile h;
  std::vector<int> lengths(TB_SYMBOLS, 0);
  lengths['A'] = 1;
  h.codeLengths = FlatCodeLengths(lengths);
  h.fields = {1, 100};
  h.blocks = {{0xff}};
  auto o = Open(h.Build());
  ASSERT_EQ(o->error, 0u);
  Bytes out;
  ASSERT_EQ(DecodeAll(*o, out), 0u);
  EXPECT_EQ(out, Bytes(100, 'A'));

  // One symbol must have length 1; all lengths 0 decode to zero bytes.
  lengths['A'] = 2;
  h.codeLengths = FlatCodeLengths(lengths);
  EXPECT_EQ(TbErrorKind(Open(h.Build())->error), TB_ERROR_CORRUPT);
  h.codeLengths = {0x80};  // the all-zero flag
  o = Open(h.Build());
  ASSERT_EQ(o->error, 0u);
  ASSERT_EQ(DecodeAll(*o, out), 0u);
  EXPECT_EQ(out, Bytes(100, 0));
}

TEST(TbCompressed, MatchLengthsAndDistances) {
  // 'x', then a match at distance slot 0 with length code 15 and one extra bit: 16 or 17.
  HandFile h;
  h.codeLengths = FlatCodeLengths(TwoSymbols('x', 256 + 15));
  h.distances[0] = 1;
  for (int extra = 0; extra < 2; ++extra) {
    h.fields = {1, static_cast<std::uint32_t>(17 + extra)};
    h.blocks = {{static_cast<std::uint8_t>(extra ? 0x60 : 0x40)}};  // bits 0, 1, extra
    auto o = Open(h.Build());
    ASSERT_EQ(o->error, 0u);
    Bytes out;
    ASSERT_EQ(DecodeAll(*o, out), 0u);
    EXPECT_EQ(out, Bytes(17 + extra, 'x'));
  }
  // A match that passes the block's end is cut there.
  h.fields = {1, 10};
  h.blocks = {{0x60}};
  Bytes out;
  auto o = Open(h.Build());
  ASSERT_EQ(DecodeAll(*o, out), 0u);
  EXPECT_EQ(out, Bytes(10, 'x'));

  // Corrupt: the stored bits end before the block does; a distance of 0; one reaching before
  // the block's start (distance 2 from position 1); a match at the very start.
  struct Bad {
    const char* what;
    std::uint32_t size, distance;
    std::uint8_t bits;
  };
  for (const Bad& bad : {Bad{"bits past the stored byte", 30, 1, 0x60}, Bad{"distance 0", 18, 0, 0x60},
                         Bad{"before the block", 18, 2, 0x60}, Bad{"match first", 18, 1, 0xc0}}) {
    SCOPED_TRACE(bad.what);
    h.fields = {1, bad.size};
    h.distances[0] = bad.distance;
    h.blocks = {{bad.bits}};
    o = Open(h.Build());
    ASSERT_EQ(o->error, 0u);
    EXPECT_EQ(TbErrorKind(DecodeAll(*o, out)), TB_ERROR_CORRUPT);
  }
}

TEST(TbCompressed, StoredLengthOfAFullBlockIsRaw) {
  std::mt19937 rng(11);
  Bytes first(8192), last(300);
  for (auto& b : first) b = static_cast<std::uint8_t>(rng());
  for (auto& b : last) b = static_cast<std::uint8_t>(rng());
  HandFile h;
  h.codeLengths = {0x80};
  h.fields = {0, 300, 300};  // 8192 stored (field 0) and the last block's 300 stored as 300
  h.blocks = {first, last};
  auto o = Open(h.Build());
  ASSERT_EQ(o->error, 0u);
  Bytes out;
  ASSERT_EQ(DecodeAll(*o, out), 0u);
  Bytes both = first;
  both.insert(both.end(), last.begin(), last.end());
  EXPECT_EQ(out, both);
}

TEST(TbCompressed, BadHeadersAreRefused) {
  const auto base = [] {
    HandFile h;
    h.codeLengths = FlatCodeLengths(TwoSymbols('x', 256 + 15));
    h.fields = {1, 18};
    h.distances[0] = 1;
    h.blocks = {{0x60}};
    return h;
  };
  ASSERT_EQ(Open(base().Build())->error, 0u);
  struct Case {
    const char* what;
    void (*change)(HandFile&);
    std::uint32_t kind;
  };
  const Case cases[] = {
      {"23 distances", [](HandFile& h) { h.distanceCount = 23; }, TB_ERROR_CORRUPT},
      {"format constant", [](HandFile& h) { h.format ^= 1; }, TB_ERROR_CORRUPT},
      {"block size exponent 0", [](HandFile& h) { h.log2 = 0; }, TB_ERROR_CORRUPT},
      {"block size exponent 17", [](HandFile& h) { h.log2 = 17; }, TB_ERROR_CORRUPT},
      {"no blocks", [](HandFile& h) { h.fields = {18}; }, TB_ERROR_CORRUPT},
      {"fields past the header",
       [](HandFile& h) {
         h.fields.assign(40, 1);
         h.codeLengths.clear();
       },
       TB_ERROR_CORRUPT},
      {"code lengths past the header", [](HandFile& h) { h.codeLengths.resize(20); }, TB_ERROR_CORRUPT},
      {"incomplete code",
       [](HandFile& h) {
         std::vector<int> l(TB_SYMBOLS, 0);
         l[1] = l[2] = 2;
         h.codeLengths = FlatCodeLengths(l);
       },
       TB_ERROR_CORRUPT},
      {"over-full code",
       [](HandFile& h) {
         std::vector<int> l(TB_SYMBOLS, 0);
         l[1] = l[2] = l[3] = 1;
         h.codeLengths = FlatCodeLengths(l);
       },
       TB_ERROR_CORRUPT},
      {"header longer than the file", [](HandFile& h) { h.headerLength = 1 << 30; }, TB_ERROR_MEMORY},
      {"header length below 84", [](HandFile& h) { h.headerLength = 83; }, TB_ERROR_CORRUPT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandFile h = base();
    c.change(h);
    auto o = Open(h.Build());
    EXPECT_EQ(TbErrorKind(o->error), c.kind);
    EXPECT_EQ(o->file, nullptr);
  }
  // A meta length above 31.
  BitList bits;
  bits.Put(0, 1);
  bits.Put(0, 1);
  bits.Put(6, 5);
  bits.Put(40, 6);
  HandFile h = base();
  h.codeLengths = bits.bytes();
  h.codeLengths.resize(200, 0);
  EXPECT_EQ(TbErrorKind(Open(h.Build())->error), TB_ERROR_CORRUPT);
  // Another banner; a file shorter than the fixed header.
  Bytes file = base().Build();
  file[3] ^= 0x20;
  EXPECT_EQ(TbErrorKind(Open(file)->error), TB_ERROR_READ);
  file = base().Build();
  EXPECT_EQ(TbErrorKind(Open(Bytes(file.begin(), file.begin() + 70))->error), TB_ERROR_READ);
  TbCompressedFile* none = nullptr;
  EXPECT_EQ(TbErrorKind(OpenCompressedTable(nullptr, nullptr)), TB_ERROR_USE);
  EXPECT_EQ(TbErrorKind(OpenCompressedTable(&none, nullptr)), TB_ERROR_USE);
}

// Every single bit of a written header flipped: refused, whichever field it lands in.
TEST(TbCompressed, EveryFlippedHeaderBitIsRefused) {
  std::vector<std::int8_t> table(3 * 8192 + 500);
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::int8_t>(i % 97 < 50 ? 0 : i % 7);
  const Bytes file = nalimov::CompressTable(table);
  const std::uint32_t headerLength = file[64] << 24 | file[65] << 16 | file[66] << 8 | file[67];
  ASSERT_EQ(Open(file)->error, 0u);
  for (std::uint32_t bit = 0; bit < headerLength * 8; ++bit) {
    Bytes bad = file;
    bad[bit / 8] ^= static_cast<std::uint8_t>(0x80 >> (bit % 8));
    auto o = Open(bad);
    ASSERT_NE(o->error, 0u) << "bit " << bit;
    const std::uint32_t kind = TbErrorKind(o->error);
    EXPECT_EQ(kind, bit < 64 * 8 ? TB_ERROR_READ : kind == TB_ERROR_MEMORY ? TB_ERROR_MEMORY : TB_ERROR_CORRUPT) << bit;
  }
}

TEST(TbCompressed, BlockReadsCheckTheirArguments) {
  std::vector<std::int8_t> table(2 * 8192, 9);
  const Bytes file = nalimov::CompressTable(table);
  auto o = Open(file);
  ASSERT_EQ(o->error, 0u);
  std::vector<std::uint8_t> area(TB_BLOCK_CAPACITY);
  std::unique_ptr<TbDecodeBuffer, void (*)(TbDecodeBuffer*)> buffer(NewDecodeBuffer(), &FreeDecodeBuffer);
  PrepareDecodeBuffer(buffer.get(), area.data());
  EXPECT_EQ(TbErrorKind(ReadCompressedBlock(o->file, o->stream.get(), 2, buffer.get())), TB_ERROR_USE);
  EXPECT_EQ(TbErrorKind(DecodeTableBlock(o->file, buffer.get())), TB_ERROR_USE);  // nothing read yet
  buffer->magic = 0;
  EXPECT_EQ(TbErrorKind(ReadCompressedBlock(o->file, o->stream.get(), 0, buffer.get())), TB_ERROR_USE);
  PrepareDecodeBuffer(buffer.get(), area.data());
  EXPECT_EQ(ReadCompressedBlock(o->file, o->stream.get(), 1, buffer.get()), 0u);
  EXPECT_EQ(DecodeTableBlock(o->file, buffer.get()), 0u);

  // A file cut short: its last block cannot be read.
  auto cut = Open(Bytes(file.begin(), file.end() - 1));
  ASSERT_EQ(cut->error, 0u);
  PrepareDecodeBuffer(buffer.get(), area.data());
  EXPECT_EQ(TbErrorKind(ReadCompressedBlock(cut->file, cut->stream.get(), 1, buffer.get())), TB_ERROR_READ);

  // Blocks larger than the reader's areas: the header is read, the blocks are not.
  HandFile big;
  big.log2 = 16;
  big.codeLengths = {0x80};
  big.fields = {0, 0};
  big.blocks = {Bytes(65536, 1)};
  auto wide = Open(big.Build());
  ASSERT_EQ(wide->error, 0u);
  EXPECT_EQ(wide->file->blockSize, 65536u);
  PrepareDecodeBuffer(buffer.get(), area.data());
  EXPECT_EQ(TbErrorKind(ReadCompressedBlock(wide->file, wide->stream.get(), 0, buffer.get())), TB_ERROR_USE);
}

// Damaged stored blocks decode or are refused; never a read or write out of bounds (the
// sanitizer builds watch).
TEST(TbCompressed, DamagedBlocksNeverReadOutOfBounds) {
  std::vector<std::int8_t> table(4 * 8192);
  std::mt19937 rng(17);
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::int8_t>(i % 131 < 60 ? 127 : rng() % 6);
  const Bytes file = nalimov::CompressTable(table);
  const std::size_t headerLength = file[64] << 24 | file[65] << 16 | file[66] << 8 | file[67];
  int refused = 0;
  for (int trial = 0; trial < 300; ++trial) {
    Bytes bad = file;
    for (int k = 0; k < 1 + trial % 4; ++k) bad[headerLength + rng() % (bad.size() - headerLength)] ^= static_cast<std::uint8_t>(1 + rng() % 255);
    auto o = Open(bad);
    ASSERT_EQ(o->error, 0u);
    Bytes out;
    refused += DecodeAll(*o, out) != 0;
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace nativetablebases
