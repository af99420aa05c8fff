/*
 * Answers lookups into one part of a Syzygy file. tb_setup_decoder reads and bounds-checks a part
 * header, derives every symbol's run length through tb_symbol_length, builds the canonical-code
 * bases and reports the sizes of the sparse index, block lengths and block data. The caller places
 * those three areas in the decoder before any tb_decode. tb_decode goes from the sparse index to a
 * block and an offset, walks Huffman symbols to the run that covers the offset, then splits that
 * symbol's pairs down to a literal.
 */
#include "syzygy/tb_decoder.h"

#include <cstring>

namespace zelto {

namespace {

// Little-endian 16-bit field.
inline std::uint32_t read_u16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | (p[1] << 8)); }
// Copying the four bytes reads an unaligned field; the result is in host byte order.
inline std::uint32_t read_u32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
// The next 32-bit big-endian code word. The read-ahead of the last block may run past
// the file; it reads zeros there.
inline std::uint64_t next_code_word(const std::uint8_t*& p, const std::uint8_t* end) {
  // With fewer than four bytes left the word is 0 and p does not move, so every later read also
  // gives 0.
  if (end - p < 4) return 0;
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  p += 4;
  // The swap puts the first stream byte in the word's top bits on a little-endian host, where
  // codes are matched first.
  return __builtin_bswap32(v);
}

// A symbol whose second half equals this is a literal.
constexpr int NO_HALF = 0xfff;  // second half of a literal symbol

// Each symbol takes 3 bytes. Example: bytes 34 12 AB give first half 0x234 and second half 0xAB1.
inline int first_half(const std::uint8_t* w) { return ((w[1] & 0x0f) << 8) | w[0]; }
inline int second_half(const std::uint8_t* w) { return (w[2] << 4) | (w[1] >> 4); }

}  // namespace

// done holds 0 for unvisited, 1 while a symbol's halves are being resolved and 2 once its length
// is set; meeting a 1 again means a cycle.
bool tb_symbol_length(TBDecoder& d, int symbol, std::uint8_t* done, int depth) {
  // A valid table builds every symbol from shorter ones, so no chain is deeper than 256.
  if (depth > 256 || done[symbol] == 1) return false;
  if (done[symbol] == 2) return true;
  const std::uint8_t* w = d.symbolPairs + 3 * symbol;
  const int right = second_half(w);
  if (right == NO_HALF) {
    // A literal stands for one value, stored as 0.
    d.symbolLengths[symbol] = 0;
  } else {
    const int left = first_half(w);
    // Each half must name an existing symbol.
    if (static_cast<std::uint32_t>(left) >= d.symbolCount || static_cast<std::uint32_t>(right) >= d.symbolCount)
      return false;
    // Marked before recursing, so a half that leads back here is caught as a cycle.
    done[symbol] = 1;
    if (!tb_symbol_length(d, left, done, depth + 1) || !tb_symbol_length(d, right, done, depth + 1)) return false;
    // The left half stands for lengths[left]+1 values and the right for lengths[right]+1; their
    // sum minus 1 is stored. Example: two literals give 0+0+1 = 1, that is two values.
    const int length = d.symbolLengths[left] + d.symbolLengths[right] + 1;
    // Stored in a byte, so a symbol covers at most 256 values.
    if (length > 255) return false;
    d.symbolLengths[symbol] = static_cast<std::uint8_t>(length);
  }
  done[symbol] = 2;
  return true;
}

std::unique_ptr<TBDecoder> tb_setup_decoder(const std::uint8_t* data, const std::uint8_t* end,
                                            std::uint64_t tableSize, TBAreaSizes* sizes, std::uint8_t* flags,
                                            const std::uint8_t** next) {
  *sizes = TBAreaSizes{};
  if (data >= end || end - data < 2) return nullptr;
  auto d = std::make_unique<TBDecoder>();
  d->viewEnd = end;
  d->tableSize = tableSize;
  *flags = data[0];
  // Flag 0x80: the part has no blocks, and its second byte is the value of every position.
  if (data[0] & 0x80) {
    // The whole part is one value.
    d->indexBits = 0;
    d->minLength = data[1];
    *next = data + 2;
    return d;
  }
  if (end - data < 12) return nullptr;
  // blockSize is log2 of a block's bytes; extraBlocks are block-length entries with no data block
  // behind them.
  d->blockSize = data[1];
  d->indexBits = data[2];
  const std::uint32_t extraBlocks = data[3];
  d->blockCount = read_u32(data + 4);
  d->maxLength = data[8];
  d->minLength = data[9];
  // Code lengths beyond 32 bits do not fit the 32-bit code words of the format.
  if (d->blockSize > 30 || d->indexBits < 1 || d->indexBits > 32 || d->minLength < 1 ||
      d->maxLength < d->minLength || d->maxLength > 32)
    return nullptr;
  const int lengths = d->maxLength - d->minLength + 1;
  if (end - data < 12 + 2 * lengths) return nullptr;
  d->offsets = data + 10;
  d->symbolCount = read_u16(data + 10 + 2 * lengths);
  // Halves are 12 bits and 0xfff marks a literal, so 4095 symbols at most.
  if (d->symbolCount == 0 || d->symbolCount > 4095) return nullptr;
  d->symbolPairs = data + 12 + 2 * lengths;
  // The pair table is padded to an even size. Example: 3 lengths and 5 symbols give 12 + 6 + 15 +
  // 1 = 34 bytes.
  const std::uint64_t headerBytes = 12 + 2 * lengths + 3 * d->symbolCount + (d->symbolCount & 1);
  if (static_cast<std::uint64_t>(end - data) < headerBytes) return nullptr;
  *next = data + headerBytes;

  d->symbolLengths.assign(d->symbolCount, 0);
  std::vector<std::uint8_t> done(d->symbolCount, 0);
  // Every run length is computed here, so tb_decode reads symbolLengths without recursion or
  // checks.
  for (std::uint32_t s = 0; s < d->symbolCount; ++s)
    if (!tb_symbol_length(*d, static_cast<int>(s), done.data())) return nullptr;

  // Canonical code: the codes of one length sit just above those one bit longer.
  std::int64_t base[33];
  // The longest codes start at 0; each shorter length's base is derived from the one just longer.
  base[lengths - 1] = 0;
  for (int i = lengths - 2; i >= 0; --i) {
    // Example: base 4 one bit longer, with offsets 0 and 2, gives (4 + 0 - 2) / 2 = 1.
    base[i] = (base[i + 1] + static_cast<std::int64_t>(read_u16(d->offsets + 2 * i)) -
               static_cast<std::int64_t>(read_u16(d->offsets + 2 * (i + 1)))) /
              2;
    // A base that is negative or does not fit its code length marks a corrupt header.
    if (base[i] < 0 || base[i] >= (std::int64_t{1} << (d->minLength + i))) return nullptr;
  }
  for (int i = 0; i < lengths; ++i)
    d->base[i] = static_cast<std::uint64_t>(base[i]) << (64 - (d->minLength + i));

  d->lengthCount = d->blockCount + extraBlocks;
  // One sparse entry per 2^indexBits positions, rounded up: 1000 positions with indexBits 8 give 4
  // entries, 24 bytes.
  const std::uint64_t sparseCount = (tableSize + (std::uint64_t{1} << d->indexBits) - 1) >> d->indexBits;
  sizes->sparseIndex = 6 * sparseCount;
  sizes->blockLengths = 2 * static_cast<std::uint64_t>(d->lengthCount);
  sizes->blocks = static_cast<std::uint64_t>(d->blockCount) << d->blockSize;
  return d;
}

int tb_decode(const TBDecoder& d, std::uint64_t index) {
  // A constant part answers every index without bounds.
  if (d.indexBits == 0) return d.minLength;
  if (index >= d.tableSize) return -1;

  const std::uint64_t entry = index >> d.indexBits;
  const std::uint8_t* sparse = d.sparseIndex + 6 * entry;
  std::uint32_t block = read_u32(sparse);
  // The entry points at the middle of its index range: walk the blocks from there.
  std::int64_t offset = static_cast<std::int64_t>(index & ((std::uint64_t{1} << d.indexBits) - 1)) -
                        (std::int64_t{1} << (d.indexBits - 1)) + read_u16(sparse + 4);
  // indexBits is at least 1 here, so the half-range shift is defined. A negative offset lies in
  // earlier blocks; one above the block's stored length lies in later ones.
  if (block >= d.lengthCount) return -1;
  if (offset < 0) {
    do {
      if (block == 0) return -1;
      // Stepping back adds the earlier block's value count (stored length + 1); block 0 has
      // nothing before it.
      offset += read_u16(d.blockLengths + 2 * --block) + 1;
    } while (offset < 0);
  } else {
    while (offset > read_u16(d.blockLengths + 2 * block)) {
      offset -= read_u16(d.blockLengths + 2 * block) + 1;
      if (++block >= d.lengthCount) return -1;
    }
  }
  // Block-length entries at or past blockCount have no data block.
  if (block >= d.blockCount) return -1;

  const std::uint8_t* p = d.data + (static_cast<std::uint64_t>(block) << d.blockSize);
  const std::uint8_t* end = d.viewEnd;
  const int minLength = d.minLength;
  const std::uint8_t* lengths = d.symbolLengths.data();
  // 64 bits are kept filled, with the code being matched at the top.
  std::uint64_t code = next_code_word(p, end) << 32;
  code |= next_code_word(p, end);
  int emptyBits = 0;  // low bits of `code` not yet filled from the stream
  std::uint32_t symbol;
  for (;;) {
    // The first length whose base the code reaches is the code's length; the longest length has
    // base 0, so the scan stops at maxLength at the latest.
    int l = minLength;
    while (code < d.base[l - minLength]) ++l;
    // The symbol is the first of that length plus how far the code lies above the base.
    symbol = read_u16(d.offsets + 2 * (l - minLength)) +
             static_cast<std::uint32_t>((code - d.base[l - minLength]) >> (64 - l));
    if (symbol >= d.symbolCount) return -1;
    // The wanted value lies in this symbol's run; otherwise the run's lengths[symbol]+1 values are
    // skipped.
    if (offset < lengths[symbol] + 1) break;
    offset -= lengths[symbol] + 1;
    // Once 32 or more low bits are empty, one word is added just above the bits that stay empty; l
    // is at most 32, so emptyBits stays below 64.
    code <<= l;
    emptyBits += l;
    if (emptyBits >= 32) {
      emptyBits -= 32;
      code |= next_code_word(p, end) << emptyBits;
    }
  }
  // Expand the symbol's pairs down to the one literal that holds the position.
  while (lengths[symbol] != 0) {
    const std::uint8_t* w = d.symbolPairs + 3 * symbol;
    const int left = first_half(w);
    // The left half covers the first lengths[left]+1 values of the run.
    if (offset < lengths[left] + 1) {
      symbol = static_cast<std::uint32_t>(left);
    } else {
      offset -= lengths[left] + 1;
      symbol = static_cast<std::uint32_t>(second_half(w));
    }
  }
  // A literal's value is the low byte of its first half.
  return d.symbolPairs[3 * symbol];
}

}  // namespace zelto
