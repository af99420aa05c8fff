/*
 * Compresses a table of signed bytes into a block file. The table is cut into 8192-byte blocks; 24
 * back-reference distances are chosen once from a sample of the whole table, each block is parsed
 * greedily into literals and matches at those distances, and one Huffman code built over the
 * compressed blocks codes them all. Blocks that would not shrink are stored as they are. The
 * header carries parameters, two checksums per block, packed stored sizes, the distances, the code
 * lengths and its own checksum; the block data follows.
 */
#include "emd_writer.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <queue>
#include <stdexcept>

namespace nalimov {

const char EMD_BANNER[65] = "Zeltomax compressed table file, blocks of LZ77 + Huffman codes\r\n";

namespace {

constexpr std::size_t BLOCK = 8192;
constexpr unsigned BLOCK_BITS = 13;
constexpr int DISTANCE_SLOTS = 24;
// Literals take 0-255, then 32 length codes per distance slot from 256, so the highest symbol is
// 256 + 23 * 32 + 31 = 1023.
constexpr int SYMBOL_COUNT = 1024;
constexpr int META_COUNT = 64;
constexpr int LONGEST_CODE = 31;
constexpr std::uint32_t FORMAT_WORD = 0x004001F5;
// Shorter matches cost more bits than the literals they replace.
constexpr std::size_t SHORTEST_MATCH = 3;

// Bits most significant first, into bytes.
class BitSink {
 public:
  // Example: Put(5, 3) into an empty sink gives the byte 10100000 with 3 bits used; a count of 0
  // writes nothing.
  void Put(std::uint64_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) {
      if (used_ == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> used_);
      used_ = (used_ + 1) & 7;
    }
  }
  std::size_t BitCount() const { return bytes_.size() * 8 - (used_ ? 8 - used_ : 0); }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  unsigned used_ = 0;  // bits used in the last byte, 0 when it is full
};

// One symbol of a block and the extra bits behind it.
struct Token {
  std::uint16_t symbol;
  std::uint8_t extraBits;
  std::uint32_t extra;
};

// Code lengths of a Huffman code over `freq`, none above LONGEST_CODE: the counts are halved
// until the tree is shallow enough. A lone symbol gets length 1.
std::vector<int> HuffmanLengths(std::vector<std::uint64_t> freq) {
  const int n = static_cast<int>(freq.size());
  std::vector<int> lengths(n, 0);
  // Each round rebuilds the tree from the current counts; halving with rounding up keeps nonzero
  // counts nonzero, so the coded symbols stay the same while the tree flattens.
  for (;;) {
    std::vector<int> live;
    for (int s = 0; s < n; ++s)
      if (freq[s]) live.push_back(s);
    if (live.empty()) return lengths;
    if (live.size() == 1) {
      lengths[live[0]] = 1;
      return lengths;
    }
    // Nodes: leaves 0..n-1, then inner nodes; parent links give the depths.
    std::vector<int> parent(2 * n, -1);
    using Item = std::pair<std::uint64_t, int>;
    // Min-heap of (count, node); equal counts fall back to the node number, so the same counts
    // always yield the same code.
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
    for (int s : live) heap.push({freq[s], s});
    // Inner nodes are numbered from n; n leaves need at most n - 1 of them, so parent's 2n entries
    // suffice.
    int next = n;
    while (heap.size() > 1) {
      const Item a = heap.top();
      heap.pop();
      const Item b = heap.top();
      heap.pop();
      parent[a.second] = parent[b.second] = next;
      heap.push({a.first + b.first, next++});
    }
    int deepest = 0;
    for (int s : live) {
      int depth = 0;
      for (int v = s; parent[v] != -1; v = parent[v]) ++depth;
      lengths[s] = depth;
      deepest = std::max(deepest, depth);
    }
    if (deepest <= LONGEST_CODE) return lengths;
    for (std::uint64_t& f : freq)
      if (f) f = (f + 1) / 2;
  }
}

// Canonical codes: shorter codes first, within a length by symbol.
std::vector<std::uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
  std::array<std::uint32_t, LONGEST_CODE + 2> count{}, next{};
  for (int l : lengths)
    if (l) ++count[l];
  std::uint32_t code = 0;
  for (int l = 1; l <= LONGEST_CODE; ++l) {
    // count[0] stays 0, so length-1 codes start at 0; e.g. lengths 1, 2, 2 give codes 0, 10, 11.
    code = (code + count[l - 1]) << 1;
    next[l] = code;
  }
  std::vector<std::uint32_t> codes(lengths.size(), 0);
  for (std::size_t s = 0; s < lengths.size(); ++s)
    if (lengths[s]) codes[s] = next[lengths[s]]++;
  return codes;
}

// A code as the writer emits it: a code of one symbol takes no bits at all.
struct Code {
  std::vector<int> lengths;
  std::vector<std::uint32_t> codes;
  bool silent = false;
  void Emit(BitSink& sink, int symbol) const {
    if (silent) return;
    if (lengths[symbol] == 0) throw std::logic_error("symbol without a code");
    sink.Put(codes[symbol], static_cast<unsigned>(lengths[symbol]));
  }
};

Code MakeCode(const std::vector<std::uint64_t>& freq) {
  Code c;
  c.lengths = HuffmanLengths(freq);
  c.codes = CanonicalCodes(c.lengths);
  // With one symbol or none the reader needs no bits to know it, so Emit writes nothing.
  c.silent = std::count_if(c.lengths.begin(), c.lengths.end(), [](int l) { return l != 0; }) <= 1;
  return c;
}

// Distances that repeat the most byte pairs over a sample of the table.
std::array<std::uint32_t, DISTANCE_SLOTS> ChooseDistances(const std::vector<std::uint8_t>& t) {
  std::vector<std::uint64_t> score(BLOCK, 0);
  const std::size_t step = std::max<std::size_t>(1, t.size() / 4096);
  for (std::size_t p = 1; p + 1 < t.size(); p += step) {
    // Limited to the position within its block, since matches never reach an earlier block, and
    // capped at 8191 so a distance fits 13 bits.
    const std::size_t reach = std::min(p % BLOCK, BLOCK - 1);
    for (std::size_t d = 1; d <= reach; ++d)
      if (t[p] == t[p - d] && t[p + 1] == t[p + 1 - d]) ++score[d];
  }
  std::vector<std::uint32_t> order(BLOCK - 1);
  for (std::uint32_t d = 1; d < BLOCK; ++d) order[d - 1] = d;
  // Stable sorting keeps tied distances in increasing order, so a table with no repeats gets
  // distances 1-24.
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return score[a] > score[b]; });
  std::array<std::uint32_t, DISTANCE_SLOTS> chosen{};
  std::copy(order.begin(), order.begin() + DISTANCE_SLOTS, chosen.begin());
  return chosen;
}

Token LiteralToken(std::uint8_t byte) { return {byte, 0, 0}; }

Token MatchToken(int slot, std::size_t length) {
  int lengthCode;
  std::uint8_t extraBits = 0;
  std::uint32_t extra = 0;
  if (length <= 15) {
    lengthCode = static_cast<int>(length) - 1;
  } else {
    const std::size_t above = length - 14;  // at least 2
    int e = 0;
    while ((std::size_t{2} << e) <= above) ++e;
    extraBits = static_cast<std::uint8_t>(e);
    extra = static_cast<std::uint32_t>(above - (std::size_t{1} << e));
    lengthCode = e + 14;
  }
  return {static_cast<std::uint16_t>(256 + slot * 32 + lengthCode), extraBits, extra};
}

// Greedy parse: the longest match at any of the distances, else a literal.
std::vector<Token> ParseBlock(const std::uint8_t* block, std::size_t size,
                              const std::array<std::uint32_t, DISTANCE_SLOTS>& distances) {
  std::vector<Token> tokens;
  std::size_t at = 0;
  while (at < size) {
    std::size_t best = 0;
    int bestSlot = 0;
    for (int slot = 0; slot < DISTANCE_SLOTS; ++slot) {
      const std::size_t d = distances[slot];
      // A distance may only reach bytes of this block already passed; 0 marks an unused slot.
      if (d == 0 || d > at) continue;
      std::size_t length = 0;
      while (at + length < size && block[at + length] == block[at + length - d]) ++length;
      if (length > best) best = length, bestSlot = slot;
    }
    if (best >= SHORTEST_MATCH) {
      tokens.push_back(MatchToken(bestSlot, best));
      at += best;
    } else {
      tokens.push_back(LiteralToken(block[at]));
      ++at;
    }
  }
  return tokens;
}

std::vector<std::uint8_t> EncodeBlock(const std::vector<Token>& tokens, const Code& code) {
  BitSink sink;
  for (const Token& t : tokens) {
    code.Emit(sink, t.symbol);
    sink.Put(t.extra, t.extraBits);
  }
  std::vector<std::uint8_t> bytes = sink.Bytes();
  if (bytes.empty()) bytes.push_back(0);  // a stored length of 0 would read as a full raw block
  return bytes;
}

// The 1024 code lengths: runs of one value through meta code A (0-31 a length, 32-63 a value
// to repeat) and meta code B (the repeat count), whose 128 lengths go first, plainly.
void WriteCodeLengths(BitSink& sink, const std::vector<int>& lengths) {
  if (std::all_of(lengths.begin(), lengths.end(), [](int l) { return l == 0; })) {
    sink.Put(1, 1);
    return;
  }
  sink.Put(0, 1);
  struct Item {
    int a;
    int b = -1;
    unsigned extraBits = 0;
    std::uint64_t extra = 0;
  };
  std::vector<Item> items;
  // A lone length is A symbol 0-31; runs of 2-33 are A 32 + length with B run - 2; longer runs use
  // B 32 + e and e extra bits for run - 33 - 2^e. Example: run 40 gives above 7, e 2, B 34, extra
  // 3.
  for (std::size_t i = 0; i < lengths.size();) {
    std::size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == lengths[i]) ++run;
    i += run;
    const int value = lengths[i - run];
    if (run == 1) {
      items.push_back({value});
    } else if (run <= 33) {
      items.push_back({32 + value, static_cast<int>(run - 2)});
    } else {
      const std::uint64_t above = run - 33;  // at least 1
      unsigned e = 0;
      while ((std::uint64_t{2} << e) <= above) ++e;
      items.push_back({32 + value, static_cast<int>(32 + e), e, above - (std::uint64_t{1} << e)});
    }
  }
  std::vector<std::uint64_t> freqA(META_COUNT, 0), freqB(META_COUNT, 0);
  for (const Item& item : items) {
    ++freqA[item.a];
    if (item.b >= 0) ++freqB[item.b];
  }
  const Code a = MakeCode(freqA), b = MakeCode(freqB);

  std::vector<int> meta(a.lengths);
  meta.insert(meta.end(), b.lengths.begin(), b.lengths.end());
  sink.Put(0, 1);  // the meta lengths are not all zero: A has a symbol
  // The smallest bit count holding the largest meta length, at least 1; e.g. 9 needs 4, sent in 5
  // bits.
  unsigned width = 1;
  for (int l : meta)
    while ((1 << width) <= l) ++width;
  sink.Put(width, 5);
  for (std::size_t i = 0; i < meta.size();) {
    sink.Put(static_cast<std::uint64_t>(meta[i]), width);
    // After each zero a 4-bit count of up to 15 further zeros follows, so stretches of unused meta
    // symbols stay short.
    if (meta[i++] != 0) continue;
    std::size_t zeros = 0;
    while (zeros < 15 && i + zeros < meta.size() && meta[i + zeros] == 0) ++zeros;
    sink.Put(zeros, 4);
    i += zeros;
  }
  for (const Item& item : items) {
    a.Emit(sink, item.a);
    if (item.b < 0) continue;
    b.Emit(sink, item.b);
    sink.Put(item.extra, item.extraBits);
  }
}

void PutWord(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

std::uint32_t EmdChecksum(const std::uint8_t* bytes, std::size_t length) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t v = i;
      for (int k = 0; k < 8; ++k) v = (v % 2 == 1) ? v / 2 : (v / 2) ^ 0xEDB88320u;
      t[i] = v;
    }
    return t;
  }();
  std::uint32_t c = 0;
  // Byte-at-a-time table update starting from 0, with no final inversion.
  for (std::size_t i = 0; i < length; ++i) c = table[(bytes[i] ^ c) & 0xff] ^ (c >> 8);
  return c;
}

std::vector<std::uint8_t> CompressTable(const std::vector<std::int8_t>& signedTable, EmdSummary* summary) {
  if (signedTable.empty()) throw std::invalid_argument("an empty table");
  const std::vector<std::uint8_t> t(signedTable.begin(), signedTable.end());
  // Rounded up: a table of 8193 bytes makes 2 blocks, the last holding 1 byte.
  const std::size_t n = (t.size() + BLOCK - 1) / BLOCK;
  const auto distances = ChooseDistances(t);

  std::vector<std::vector<Token>> tokens(n);
  for (std::size_t i = 0; i < n; ++i)
    tokens[i] = ParseBlock(t.data() + i * BLOCK, std::min(BLOCK, t.size() - i * BLOCK), distances);

  // Twice: the second code counts only the blocks the first one compressed.
  std::vector<bool> raw(n, false);
  Code code;
  std::vector<std::vector<std::uint8_t>> stored(n);
  // Pass 2 builds its code only from blocks pass 1 kept compressed and then decides every block
  // again; its code is the one written to the header and used by all stored blocks.
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::uint64_t> freq(SYMBOL_COUNT, 0);
    for (std::size_t i = 0; i < n; ++i)
      if (!raw[i])
        for (const Token& tk : tokens[i]) ++freq[tk.symbol];
    code = MakeCode(freq);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t size = std::min(BLOCK, t.size() - i * BLOCK);
      // A block using a symbol the code left without a length cannot be coded and goes raw.
      bool coded = std::all_of(tokens[i].begin(), tokens[i].end(), [&](const Token& tk) { return code.lengths[tk.symbol] != 0; });
      if (coded) stored[i] = EncodeBlock(tokens[i], code);
      // A block that would not shrink is stored as it is (equal sizes read as raw).
      raw[i] = !coded || stored[i].size() >= size;
      if (raw[i]) stored[i].assign(t.begin() + static_cast<std::ptrdiff_t>(i * BLOCK),
                                   t.begin() + static_cast<std::ptrdiff_t>(i * BLOCK + size));
    }
  }

  // EMD_BANNER holds 64 characters and a terminating zero; only the 64 are copied.
  std::vector<std::uint8_t> header(EMD_BANNER, EMD_BANNER + 64);
  PutWord(header, 0);  // the header length, filled in below
  header.push_back(0);
  header.push_back(0);
  header.push_back(BLOCK_BITS);
  header.push_back(DISTANCE_SLOTS);
  PutWord(header, static_cast<std::uint32_t>(n));
  PutWord(header, FORMAT_WORD);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t size = std::min(BLOCK, t.size() - i * BLOCK);
    PutWord(header, EmdChecksum(t.data() + i * BLOCK, size));
    PutWord(header, EmdChecksum(stored[i].data(), stored[i].size()));
  }
  BitSink fields;
  // Sizes go modulo 8192 into 13 bits, so a raw full block reads as 0.
  for (std::size_t i = 0; i < n; ++i) fields.Put(stored[i].size() % BLOCK, BLOCK_BITS);
  const std::size_t last = t.size() - (n - 1) * BLOCK;
  // The last block's true length, also modulo 8192: a table whose size is a multiple of 8192
  // writes 0 here.
  fields.Put(last % BLOCK, BLOCK_BITS);
  for (std::uint32_t d : distances) fields.Put(d, BLOCK_BITS);
  header.insert(header.end(), fields.Bytes().begin(), fields.Bytes().end());
  BitSink lengths;
  WriteCodeLengths(lengths, code.lengths);
  header.insert(header.end(), lengths.Bytes().begin(), lengths.Bytes().end());
  // The length counts the 4-byte checksum appended below.
  const std::uint32_t headerLength = static_cast<std::uint32_t>(header.size() + 4);
  for (int k = 0; k < 4; ++k) header[64 + k] = static_cast<std::uint8_t>(headerLength >> (24 - 8 * k));
  // Covers every header byte before it, including the length just patched in.
  PutWord(header, EmdChecksum(header.data(), header.size()));

  std::vector<std::uint8_t> file = std::move(header);
  for (const auto& s : stored) file.insert(file.end(), s.begin(), s.end());
  if (summary != nullptr) {
    summary->blocks = n;
    summary->rawBlocks = static_cast<std::size_t>(std::count(raw.begin(), raw.end(), true));
    summary->bytes = file.size();
  }
  return file;
}

std::string EmdFileName(const std::string& className, int side) { return className + (side ? ".nbb.emd" : ".nbw.emd"); }

EmdSummary WriteEmdFile(const std::string& path, const std::vector<std::int8_t>& table) {
  EmdSummary summary;
  const std::vector<std::uint8_t> bytes = CompressTable(table, &summary);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Checked once after writing; a failed open also leaves the stream failed and ends here.
  if (!out) throw std::runtime_error("cannot write " + path);
  return summary;
}

}  // namespace nalimov
