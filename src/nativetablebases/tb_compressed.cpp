/*
 * Reads compressed table files: OpenCompressedTable checks the file's fixed header, reads the
 * whole header, verifies its trailing checksum, unpacks each block's file offset, the last block's
 * size, the match distances and the symbol code, and builds that code's decode table. Reading a
 * block then takes three calls in order: PrepareDecodeBuffer points a buffer at its output,
 * ReadCompressedBlock reads the block's stored bytes into the buffer, and DecodeTableBlock expands
 * them with the literal-and-match code unless the block was stored raw. Errors come back as
 * TbError codes, with 0 meaning success.
 */
#include "nativetablebases/tb_compressed.h"

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace nativetablebases {

namespace {

// Each entry is its index byte pushed through eight one-bit shift steps, so TableChecksum can
// consume a whole byte per lookup.
constexpr std::array<std::uint32_t, 256> CHECKSUM_TABLE = [] {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t v = i;
    for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? v >> 1 : (v >> 1) ^ 0xEDB88320u;
    t[i] = v;
  }
  return t;
}();

// Most significant byte first: the bytes 00 00 01 02 give 258.
std::uint32_t BigEndian32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// A table entry with NODE set points to a pair of child slots, one per next bit. UNSET marks a
// slot that no code has filled yet.
constexpr std::uint16_t NODE = 0x8000;
constexpr std::uint16_t UNSET = 0xffff;

// The next symbol of a code built by BuildDecodeTable.
inline std::uint32_t DecodeSymbol(const std::uint16_t* table, std::uint32_t rootBits, std::int32_t fixedSymbol,
                                  TbBitReader& reader) {
  // A non-negative fixedSymbol means the code has zero or one symbol, so the symbol costs no bits.
  if (fixedSymbol >= 0) return static_cast<std::uint32_t>(fixedSymbol);
  // A root leaf holds the code length above bit 10 and the symbol below it, so only the code's own
  // bits are skipped. With rootBits 4, code 101 fills entries 1010 and 1011, and either one skips
  // 3 bits.
  std::uint32_t entry = table[reader.Peek(rootBits)];
  if (!(entry & NODE)) {
    reader.Skip(entry >> 10);
    return entry & 0x3ff;
  }
  // A code longer than the root consumes all root bits, then one bit per tree level. Tree leaves
  // hold the bare symbol without a length.
  reader.Skip(rootBits);
  // Every tree entry was filled (the code is complete) and points further on: the walk ends.
  do entry = table[(entry & ~NODE) + reader.Get(1)];
  while (entry & NODE);
  return entry;
}

// fseek takes a long, so an offset past LONG_MAX is refused rather than truncated.
bool SeekTo(std::FILE* stream, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(LONG_MAX)) return false;
  return std::fseek(stream, static_cast<long>(offset), SEEK_SET) == 0;
}

// The block code's stream ends at the stored bytes; a match never reaches before the block.
std::uint32_t DecodeLzHuffman(const TbCompressedFile* file, TbDecodeBuffer* buffer) {
  // The reader is bounded to the stored bytes' bits, and the overrun check after each symbol
  // catches a stream that ran out.
  TbBitReader reader(buffer->input, static_cast<std::uint64_t>(buffer->stored) * 8);
  std::uint8_t* const out = buffer->output;
  const std::uint32_t end = buffer->expected;
  std::uint32_t at = 0;
  while (at < end) {
    const std::uint32_t symbol = DecodeSymbol(file->decode, TB_BLOCK_ROOT_BITS, file->fixedSymbol, reader);
    if (symbol < 256) {
      out[at++] = static_cast<std::uint8_t>(symbol);
    } else {
      // The low five bits give the length and the higher bits select the distance. Length codes
      // 0-14 give lengths 1-15, and higher codes add extra bits: 15 gives 16-17, and 16 gives
      // 18-21.
      const std::uint32_t code = symbol - 256, lengthCode = code & 31;
      std::uint32_t length = lengthCode + 1;
      if (lengthCode >= 15) {
        const std::uint32_t extra = lengthCode - 14;
        length = (1u << extra) + reader.Get(extra) + 14;
      }
      const std::uint32_t distance = file->distance[code >> 5];
      // A zero distance or one that reaches before the block's first byte makes the block corrupt.
      if (distance == 0 || distance > at) return TbError(40, TB_ERROR_CORRUPT);
      // A match passing the block's end is cut there; copies may overlap their own output.
      const std::uint32_t count = length < end - at ? length : end - at;
      // The copy runs byte by byte, so distance 1 repeats the previous byte `count` times.
      for (std::uint32_t i = 0; i < count; ++i, ++at) out[at] = out[at - distance];
    }
    if (reader.Overrun()) return TbError(41, TB_ERROR_CORRUPT);
  }
  return 0;
}

}  // namespace

// Starts from 0 with no final inversion and consumes each byte's low bits first.
std::uint32_t TableChecksum(const void* bytes, std::size_t length) {
  const std::uint8_t* p = static_cast<const std::uint8_t*>(bytes);
  std::uint32_t c = 0;
  for (std::size_t i = 0; i < length; ++i) c = (c >> 8) ^ CHECKSUM_TABLE[(p[i] ^ c) & 255];
  return c;
}

// Builds a canonical prefix code from per-symbol lengths, where 0 means unused. Short codes fill
// the 2^rootBits root entries directly, and longer ones go into node pairs placed after the root
// within `capacity`. It returns false for a length above the maximum, an incomplete or
// oversubscribed code, a lone symbol whose length is not 1, or a full table.
bool BuildDecodeTable(const std::uint8_t* lengths, std::uint32_t count, std::uint32_t rootBits, std::uint16_t* table,
                      std::uint32_t capacity, std::int32_t& fixedSymbol) {
  std::uint32_t perLength[TB_MAX_CODE_LENGTH + 1] = {};
  std::uint32_t used = 0, only = 0;
  for (std::uint32_t s = 0; s < count; ++s) {
    if (lengths[s] > TB_MAX_CODE_LENGTH) return false;
    if (lengths[s] == 0) continue;
    ++perLength[lengths[s]];
    ++used;
    only = s;
  }
  fixedSymbol = -1;
  // With no symbols, decoding yields symbol 0 and reads no bits.
  if (used == 0) {
    fixedSymbol = 0;
    return true;
  }
  if (used == 1) {
    if (lengths[only] != 1) return false;
    fixedSymbol = static_cast<std::int32_t>(only);
    return true;
  }
  // Complete prefix code: the codes of each length pair up into the length above, down to one root.
  std::uint64_t x = 0;
  // Lengths {1,2,2}: at length 2, x=2 halves to 1; at length 1, x=1+1=2 halves to 1, so the code
  // is complete. Lengths {1,2} fail at length 2 because x=1 is odd.
  for (std::uint32_t length = TB_MAX_CODE_LENGTH; length >= 1; --length) {
    x += perLength[length];
    if (x & 1) return false;
    x /= 2;
  }
  if (x != 1) return false;

  const std::uint32_t rootSize = 1u << rootBits;
  // Every slot starts as UNSET, so the tree walk below can tell empty slots from leaves.
  for (std::uint32_t i = 0; i < capacity; ++i) table[i] = UNSET;
  std::uint32_t nextCode[TB_MAX_CODE_LENGTH + 2] = {};
  // The first code of each length is (first code of the shorter length + its count) << 1. For
  // lengths {1,2,2} this gives codes 0, 10 and 11, assigned in symbol order.
  for (std::uint32_t length = 1, code = 0; length <= TB_MAX_CODE_LENGTH; ++length) {
    code = (code + perLength[length - 1]) << 1;
    nextCode[length] = code;
  }
  std::uint32_t nextNode = rootSize;
  auto newNode = [&]() -> std::uint16_t {
    // Nodes are handed out in pairs after the root. A return of 0 means the table is full, because
    // a real node always carries the NODE bit.
    if (nextNode + 2 > capacity) return 0;
    const std::uint32_t node = nextNode;
    nextNode += 2;
    return static_cast<std::uint16_t>(NODE | node);
  };
  for (std::uint32_t s = 0; s < count; ++s) {
    const std::uint32_t length = lengths[s];
    if (length == 0) continue;
    const std::uint32_t code = nextCode[length]++;
    if (length <= rootBits) {
      // A code of `length` bits fills 2^(rootBits-length) entries: with rootBits 4, the 2-bit code
      // 10 fills entries 8 to 11.
      const std::uint32_t first = code << (rootBits - length), last = (code + 1) << (rootBits - length);
      for (std::uint32_t i = first; i < last; ++i) table[i] = static_cast<std::uint16_t>(length << 10 | s);
      continue;
    }
    // The code's top rootBits bits pick the root entry, and the remaining bits walk down the tree
    // one level each.
    std::uint16_t* slot = &table[code >> (length - rootBits)];
    for (std::uint32_t bit = length - rootBits; bit-- > 0;) {
      if (*slot == UNSET) {
        const std::uint16_t node = newNode();
        if (node == 0) return false;
        *slot = node;
      } else if (!(*slot & NODE)) {
        return false;  // a shorter code is a prefix of this one
      }
      slot = &table[(*slot & ~NODE) + ((code >> bit) & 1)];
    }
    // A filled end slot means another code already claims this bit path.
    if (*slot != UNSET) return false;
    *slot = static_cast<std::uint16_t>(s);
  }
  return true;
}

// After a leading 1 bit meaning all lengths are zero, a small count is read as a 5-bit width
// followed by one length per symbol, where each zero carries a 4-bit count of further zeros. With
// width 4, the values 3, 0 and a run of 2 give lengths 3,0,0,0. A large count first reads the meta
// lengths in that small form, so the recursion is one level deep.
std::uint32_t ReadCodeLengths(TbBitReader& reader, std::uint8_t* lengths, std::uint32_t count) {
  const bool allZero = reader.Get(1) != 0;
  if (reader.Overrun()) return TbError(20, TB_ERROR_CORRUPT);
  if (allZero) {
    std::memset(lengths, 0, count);
    return 0;
  }
  if (count <= 2 * TB_META_SYMBOLS) {
    const std::uint32_t width = reader.Get(5);
    for (std::uint32_t i = 0; i < count;) {
      const std::uint32_t length = reader.Get(width);
      if (reader.Overrun()) return TbError(21, TB_ERROR_CORRUPT);
      if (length > TB_MAX_CODE_LENGTH) return TbError(22, TB_ERROR_CORRUPT);
      lengths[i++] = static_cast<std::uint8_t>(length);
      if (length != 0) continue;
      const std::uint32_t zeros = reader.Get(4);
      if (reader.Overrun()) return TbError(23, TB_ERROR_CORRUPT);
      // A run of zeros may not pass the last symbol.
      if (zeros > count - i) return TbError(24, TB_ERROR_CORRUPT);
      std::memset(lengths + i, 0, zeros);
      i += zeros;
    }
    return 0;
  }
  // Two meta codes: A gives a length (0-31) or a length to repeat (32-63), B the repeat count.
  std::uint8_t meta[2 * TB_META_SYMBOLS];
  if (const std::uint32_t error = ReadCodeLengths(reader, meta, 2 * TB_META_SYMBOLS)) return error;
  std::uint16_t tableA[TB_META_DECODE_ENTRIES], tableB[TB_META_DECODE_ENTRIES];
  std::int32_t fixedA = -1, fixedB = -1;
  if (!BuildDecodeTable(meta, TB_META_SYMBOLS, TB_META_ROOT_BITS, tableA, TB_META_DECODE_ENTRIES, fixedA) ||
      !BuildDecodeTable(meta + TB_META_SYMBOLS, TB_META_SYMBOLS, TB_META_ROOT_BITS, tableB, TB_META_DECODE_ENTRIES,
                        fixedB))
    return TbError(25, TB_ERROR_CORRUPT);
  // A value of a below 32 is a length. Otherwise a-32 is repeated, with b giving the run: b below
  // 32 gives b+2 (2-33), and b=32+e gives 2^e plus e extra bits plus 33, so b=32 gives 34.
  for (std::uint32_t i = 0; i < count;) {
    const std::uint32_t a = DecodeSymbol(tableA, TB_META_ROOT_BITS, fixedA, reader);
    if (a < 32) {
      lengths[i++] = static_cast<std::uint8_t>(a);
    } else {
      const std::uint32_t b = DecodeSymbol(tableB, TB_META_ROOT_BITS, fixedB, reader);
      std::uint64_t run = b + 2;
      if (b >= 32) {
        const std::uint32_t extra = b - 32;
        run = (std::uint64_t{1} << extra) + reader.Get(extra) + 33;
      }
      // The run is computed in 64 bits and must fit in the lengths still unread.
      if (run > count - i) return TbError(26, TB_ERROR_CORRUPT);
      std::memset(lengths + i, static_cast<int>(a - 32), static_cast<std::size_t>(run));
      i += static_cast<std::uint32_t>(run);
    }
    if (reader.Overrun()) return TbError(27, TB_ERROR_CORRUPT);
  }
  return 0;
}

std::uint32_t OpenCompressedTable(TbCompressedFile** out, std::FILE* stream) {
  if (out == nullptr) return TbError(1, TB_ERROR_USE);
  *out = nullptr;
  if (stream == nullptr) return TbError(2, TB_ERROR_USE);
  if (std::fseek(stream, 0, SEEK_END) != 0) return TbError(3, TB_ERROR_READ);
  const long fileSize = std::ftell(stream);
  if (fileSize < 0 || std::fseek(stream, 0, SEEK_SET) != 0) return TbError(4, TB_ERROR_READ);
  std::uint8_t fixed[TB_HEADER_FIXED_BYTES];
  if (std::fread(fixed, 1, sizeof fixed, stream) != sizeof fixed) return TbError(5, TB_ERROR_READ);
  if (std::memcmp(fixed, TB_COMPRESSED_BANNER, TB_BANNER_BYTES) != 0) return TbError(6, TB_ERROR_READ);

  // Fixed-header fields: the header length at byte 64, the block size's log2 at 70, the distance
  // count at 71, the block count at 72 and a format constant at 76.
  const std::uint32_t headerLength = BigEndian32(fixed + 64);
  const std::uint32_t log2 = fixed[70];
  if (headerLength < TB_HEADER_MIN_BYTES || log2 > TB_MAX_BLOCK_LOG2 || log2 == 0)
    return TbError(7, TB_ERROR_CORRUPT);
  if (fixed[71] != TB_DISTANCES) return TbError(8, TB_ERROR_CORRUPT);
  if (BigEndian32(fixed + 76) != TB_FORMAT_CONSTANT) return TbError(9, TB_ERROR_CORRUPT);
  const std::uint32_t blockCount = BigEndian32(fixed + 72);
  if (blockCount == 0) return TbError(10, TB_ERROR_CORRUPT);
  // The header is read whole: it must lie inside the file, which bounds the allocation.
  if (headerLength > static_cast<unsigned long>(fileSize)) return TbError(11, TB_ERROR_MEMORY);
  // Layout: the fixed bytes, 8 bytes per block, then bit fields of log2 bits each (stored size per
  // block, last block size, distances) rounded up to whole bytes, then the code lengths. The
  // checksum takes the last 4 bytes.
  const std::uint64_t fieldsStart = TB_HEADER_FIXED_BYTES + std::uint64_t{8} * blockCount;
  const std::uint64_t codeStart = fieldsStart + ((std::uint64_t{blockCount} + 1 + TB_DISTANCES) * log2 + 7) / 8;
  const std::uint64_t checksumAt = headerLength - 4;
  if (codeStart >= checksumAt) return TbError(12, TB_ERROR_CORRUPT);

  // The zeroed padding past the header gives the bit readers zeros to read near its end.
  std::uint8_t* header = static_cast<std::uint8_t*>(std::calloc(std::size_t{headerLength} + TB_STREAM_PADDING, 1));
  if (header == nullptr) return TbError(13, TB_ERROR_MEMORY);
  TbCompressedFile* file = nullptr;
  std::uint32_t error = 0;
  // fail records the error; each break out of the do/while(false) reaches the one cleanup.
  const auto fail = [&](std::uint32_t code) {
    error = code;
    return code;
  };
  do {
    std::memcpy(header, fixed, sizeof fixed);
    if (std::fread(header + sizeof fixed, 1, headerLength - sizeof fixed, stream) != headerLength - sizeof fixed) {
      fail(TbError(14, TB_ERROR_MEMORY));
      break;
    }
    // The checksum covers every header byte before its own four and is stored most significant
    // byte first.
    if (TableChecksum(header, checksumAt) != BigEndian32(header + checksumAt)) {
      fail(TbError(15, TB_ERROR_CORRUPT));
      break;
    }
    file = new (std::nothrow) TbCompressedFile{};
    if (file != nullptr) file->blockOffset = new (std::nothrow) std::uint64_t[std::size_t{blockCount} + 1];
    if (file == nullptr || file->blockOffset == nullptr) {
      fail(TbError(16, TB_ERROR_MEMORY));
      break;
    }
    file->log2BlockSize = log2;
    file->blockSize = 1u << log2;
    file->blockCount = blockCount;

    TbBitReader fields(header + fieldsStart, (checksumAt - fieldsStart) * 8);
    // Blocks follow the header, and a stored size of 0 means a full block. With blockSize 8192,
    // the sizes 3000, 0 and 500 give offsets H, H+3000, H+11192 and end H+11692.
    std::uint64_t offset = headerLength;
    for (std::uint32_t i = 0; i < blockCount; ++i) {
      const std::uint32_t stored = fields.Get(log2);
      file->blockOffset[i] = offset;
      offset += stored ? stored : file->blockSize;
    }
    file->blockOffset[blockCount] = offset;
    // A last-block size of 0 also means a full block.
    const std::uint32_t last = fields.Get(log2);
    file->lastBlockSize = last ? last : file->blockSize;
    for (std::uint32_t& distance : file->distance) distance = fields.Get(log2);
    if (fields.Overrun()) {
      fail(TbError(17, TB_ERROR_CORRUPT));
      break;
    }

    TbBitReader codes(header + codeStart, (checksumAt - codeStart) * 8);
    std::uint8_t lengths[TB_SYMBOLS];
    if (ReadCodeLengths(codes, lengths, TB_SYMBOLS) != 0) {
      fail(TbError(18, TB_ERROR_CORRUPT));
      break;
    }
    if (!BuildDecodeTable(lengths, TB_SYMBOLS, TB_BLOCK_ROOT_BITS, file->decode, TB_BLOCK_DECODE_ENTRIES,
                          file->fixedSymbol)) {
      fail(TbError(19, TB_ERROR_CORRUPT));
      break;
    }
  } while (false);
  // The header copy is freed on every path, since everything kept has been unpacked into `file`.
  std::free(header);
  if (error != 0) {
    // This also takes a partly built file, including one whose blockOffset is null.
    FreeCompressedTable(file);
    return error;
  }
  *out = file;
  return 0;
}

void FreeCompressedTable(TbCompressedFile* file) {
  if (file == nullptr) return;
  delete[] file->blockOffset;
  delete file;
}

TbDecodeBuffer* NewDecodeBuffer() {
  TbDecodeBuffer* buffer = new (std::nothrow) TbDecodeBuffer{};
  if (buffer != nullptr) PrepareDecodeBuffer(buffer, nullptr);
  return buffer;
}

void FreeDecodeBuffer(TbDecodeBuffer* buffer) { delete buffer; }

// Marks the buffer as holding no block, so DecodeTableBlock refuses it until a ReadCompressedBlock
// succeeds.
void PrepareDecodeBuffer(TbDecodeBuffer* buffer, std::uint8_t* output) {
  buffer->output = output;
  buffer->block = TB_NO_BLOCK;
  buffer->expected = 0;
  buffer->stored = 0;
  buffer->raw = 0;
  buffer->magic = TB_DECODE_BUFFER_MAGIC;
}

std::uint32_t ReadCompressedBlock(const TbCompressedFile* file, std::FILE* stream, std::uint32_t block,
                                  TbDecodeBuffer* buffer) {
  if (file == nullptr || stream == nullptr || buffer == nullptr || buffer->output == nullptr)
    return TbError(30, TB_ERROR_USE);
  if (buffer->magic != TB_DECODE_BUFFER_MAGIC) return TbError(31, TB_ERROR_USE);
  if (block >= file->blockCount) return TbError(32, TB_ERROR_USE);
  // Every block expands to blockSize bytes except the last, and the gap between neighbouring
  // offsets is the block's stored size.
  const std::uint32_t expected = block == file->blockCount - 1 ? file->lastBlockSize : file->blockSize;
  const std::uint64_t stored64 = file->blockOffset[block + 1] - file->blockOffset[block];
  if (expected > TB_BLOCK_CAPACITY || stored64 > TB_BLOCK_CAPACITY) return TbError(33, TB_ERROR_USE);
  const std::uint32_t stored = static_cast<std::uint32_t>(stored64);
  // The buffer stays marked empty until the read completes, so a failed read cannot be decoded.
  buffer->block = TB_NO_BLOCK;
  if (!SeekTo(stream, file->blockOffset[block])) return TbError(34, TB_ERROR_READ);
  if (std::fread(buffer->input, 1, stored, stream) != stored) return TbError(35, TB_ERROR_READ);
  // The zeroed tail lets the bit reader run slightly past the stored bytes.
  std::memset(buffer->input + stored, 0, TB_STREAM_PADDING);
  buffer->expected = expected;
  buffer->stored = stored;
  // A block stored at its full expanded size is raw: its bytes are copied straight to the output,
  // and decoding is skipped.
  buffer->raw = stored == expected;
  if (buffer->raw) std::memcpy(buffer->output, buffer->input, expected);
  buffer->block = block;
  return 0;
}

std::uint32_t DecodeTableBlock(const TbCompressedFile* file, TbDecodeBuffer* buffer) {
  if (file == nullptr || buffer == nullptr) return TbError(36, TB_ERROR_USE);
  // The buffer needs a successful ReadCompressedBlock first.
  if (buffer->magic != TB_DECODE_BUFFER_MAGIC || buffer->block == TB_NO_BLOCK) return TbError(37, TB_ERROR_USE);
  if (buffer->raw) return 0;
  return DecodeLzHuffman(file, buffer);
}

}  // namespace nativetablebases
