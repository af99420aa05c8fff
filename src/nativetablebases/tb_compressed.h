#pragma once
// Compressed table files: the bytes of a plain table cut into blocks, each stored raw or as an
// LZ77 stream whose symbols (literal bytes, and matches at one of 24 distances fixed per file)
// are Huffman-coded with one canonical code for the whole file. Numbers are big-endian, bit
// streams most significant bit first.
//
// Layout: a 64-byte banner; header length L (u32, at least 84); 2 unused bytes; log2 of the
// block size; the distance count 24; block count n (u32); the format constant; per block the
// checksums of its decoded and of its stored bytes (u32 each); a bit stream of n + 1 fields of
// log2 bits (the stored length of each block, then the decoded size of the last; 0 means a
// full block) and the 24 distances; from the next byte the code lengths of the 1024 symbols;
// at L - 4 the checksum of everything before it; from L the stored blocks in order. A block
// whose stored length equals its decoded size is raw.
//
// The reader trusts nothing it reads: fields past the header's end, bits read past a block's
// stored bytes, and matches reaching before the block's start are corrupt data.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace nativetablebases {

inline constexpr std::size_t TB_BANNER_BYTES = 64;
// The banner of every compressed table file, compared byte for byte (NUL-padded).
inline constexpr char TB_COMPRESSED_BANNER[TB_BANNER_BYTES + 1] =
    "Zeltomax compressed table file, blocks of LZ77 + Huffman codes\r\n";
static_assert(sizeof TB_COMPRESSED_BANNER == TB_BANNER_BYTES + 1);

inline constexpr std::uint32_t TB_HEADER_FIXED_BYTES = 80;
inline constexpr std::uint32_t TB_HEADER_MIN_BYTES = 84;
inline constexpr std::uint32_t TB_MAX_BLOCK_LOG2 = 16;
inline constexpr std::uint32_t TB_DISTANCES = 24;
inline constexpr std::uint32_t TB_FORMAT_CONSTANT = 0x004001F5;
inline constexpr std::uint32_t TB_SYMBOLS = 1024;  // 256 literals, 24 distances x 32 length codes
inline constexpr std::uint32_t TB_MAX_CODE_LENGTH = 31;
// Blocks this reader reads and decodes hold at most this many bytes (table files: exactly).
inline constexpr std::uint32_t TB_BLOCK_CAPACITY = 8192;
// Zero bytes behind every bit stream, so that looking ahead never leaves the buffer.
inline constexpr std::uint32_t TB_STREAM_PADDING = 16;

// Error codes: (place << 8) | kind; only 0 means success.
inline constexpr std::uint32_t TB_ERROR_READ = 2;     // read or seek failed, or not a compressed table
inline constexpr std::uint32_t TB_ERROR_MEMORY = 5;   // no memory, or the header is cut short
inline constexpr std::uint32_t TB_ERROR_CORRUPT = 6;  // the data contradict the format
inline constexpr std::uint32_t TB_ERROR_USE = 7;      // a wrong argument
constexpr std::uint32_t TbError(std::uint32_t place, std::uint32_t kind) { return place << 8 | kind; }
constexpr std::uint32_t TbErrorKind(std::uint32_t error) { return error & 0xff; }

// Decode tables: a first-level table indexed by the next rootBits bits, whose entries hold a
// symbol with its code length (length << 10 | symbol) or, with bit 15, the start of a pair of
// tree entries for longer codes, walked one bit at a time.
inline constexpr std::uint32_t TB_BLOCK_ROOT_BITS = 13;
inline constexpr std::uint32_t TB_BLOCK_DECODE_ENTRIES = (1u << TB_BLOCK_ROOT_BITS) + 2 * (TB_SYMBOLS - 1) + 2;
inline constexpr std::uint32_t TB_META_SYMBOLS = 64;
inline constexpr std::uint32_t TB_META_ROOT_BITS = 8;
inline constexpr std::uint32_t TB_META_DECODE_ENTRIES = (1u << TB_META_ROOT_BITS) + 2 * (TB_META_SYMBOLS - 1) + 2;

// One registered compressed file; read-only once opened, shared by every reader of the file.
struct TbCompressedFile {
  std::uint16_t decode[TB_BLOCK_DECODE_ENTRIES];
  std::int32_t fixedSymbol;  // >= 0: a code of at most one symbol, which takes no bits
  std::uint32_t distance[TB_DISTANCES];
  // File offsets of the blocks, blockCount + 1 of them: block i is stored in
  // [blockOffset[i], blockOffset[i + 1]).
  std::uint64_t* blockOffset;
  std::uint32_t log2BlockSize;
  std::uint32_t blockSize;
  std::uint32_t lastBlockSize;  // decoded size of the last block
  std::uint32_t blockCount;
};

inline constexpr std::uint32_t TB_DECODE_BUFFER_MAGIC = 0x79A3F29D;
inline constexpr std::uint32_t TB_NO_BLOCK = 0xffffffff;

// The state of one block read: the stored bytes and where they decode to. A reader owns the
// buffer from taking it to putting it back.
struct TbDecodeBuffer {
  std::uint8_t* output;    // TB_BLOCK_CAPACITY bytes: the cache entry's data area
  std::uint32_t block;     // the block read, TB_NO_BLOCK before a read
  std::uint32_t expected;  // its decoded size
  std::uint32_t stored;    // its stored bytes in `input`
  std::uint32_t raw;       // stored raw: already copied to the output
  std::uint32_t magic;     // TB_DECODE_BUFFER_MAGIC
  std::uint8_t input[TB_BLOCK_CAPACITY + TB_STREAM_PADDING];
};

// The checksum of the format: CRC-32's table loop with the bit test reversed (table entry 0
// is 0x2D02EF8D), no final inversion.
std::uint32_t TableChecksum(const void* bytes, std::size_t length);

// Reads and checks the header of an open file; 0 and a new TbCompressedFile in `*out`, or an
// error with `*out` null.
std::uint32_t OpenCompressedTable(TbCompressedFile** out, std::FILE* file);
void FreeCompressedTable(TbCompressedFile* file);

// Null when memory is exhausted.
TbDecodeBuffer* NewDecodeBuffer();
void FreeDecodeBuffer(TbDecodeBuffer* buffer);
// Makes the buffer ready for one block read into `output`.
void PrepareDecodeBuffer(TbDecodeBuffer* buffer, std::uint8_t* output);

// Reads block `block`'s stored bytes; a raw block lands in the output at once.
std::uint32_t ReadCompressedBlock(const TbCompressedFile* file, std::FILE* stream, std::uint32_t block,
                                  TbDecodeBuffer* buffer);
// Decodes the block that ReadCompressedBlock read into the output.
std::uint32_t DecodeTableBlock(const TbCompressedFile* file, TbDecodeBuffer* buffer);

// A reader of one bit stream that ends at `limitBits`; the bytes behind the limit must hold
// TB_STREAM_PADDING readable bytes. Reading past the limit is noticed, not prevented: callers
// test Overrun after each step, which never goes more than 48 bits beyond it.
class TbBitReader {
 public:
  TbBitReader(const std::uint8_t* data, std::uint64_t limitBits) : data_(data), limit_(limitBits) {}
  std::uint32_t Peek(std::uint32_t count) const {  // count <= 32
    std::uint64_t word;
    std::memcpy(&word, data_ + (position_ >> 3), sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    word <<= position_ & 7;
    return count ? static_cast<std::uint32_t>(word >> (64 - count)) : 0;
  }
  void Skip(std::uint32_t count) { position_ += count; }
  std::uint32_t Get(std::uint32_t count) {
    const std::uint32_t value = Peek(count);
    position_ += count;
    return value;
  }
  bool Overrun() const { return position_ > limit_; }
  std::uint64_t Position() const { return position_; }

 private:
  const std::uint8_t* data_;
  std::uint64_t limit_;
  std::uint64_t position_ = 0;
};

// Canonical-code decode tables from code lengths: false when the lengths exceed
// TB_MAX_CODE_LENGTH or form no complete prefix code. All lengths 0: every symbol is 0; one
// length (it must be 1): every symbol is that one; both without reading bits.
bool BuildDecodeTable(const std::uint8_t* lengths, std::uint32_t count, std::uint32_t rootBits,
                      std::uint16_t* table, std::uint32_t capacity, std::int32_t& fixedSymbol);

// Reads `count` code lengths (the 1024 of the block code through two meta codes).
std::uint32_t ReadCodeLengths(TbBitReader& reader, std::uint8_t* lengths, std::uint32_t count);

}  // namespace nativetablebases
