/*
 * Turns a vector of 32-bit units into a byte image and checks it again. fill_dont_cares first
 * rewrites the free bits of each unit so that more units share one value. encode_image then ranks
 * the distinct nonzero values by use into a dictionary and writes, per block, zero runs, one-,
 * two- or three-byte dictionary codes and, in five-man images, four-byte literals. decodes_to
 * reads the bytes back against the units. Both sides find the dictionary and each block's stream
 * from the header and the block count, so the caller must pass the same `blocks` and `fiveMan` to
 * both.
 */
#include "image_encoder.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

#include "parallel.h"

namespace bitbase_gen {
namespace {

// A block offset covers this many units. encode_image requires the units to fill exactly `blocks`
// blocks, with a last block that may be partial but not empty.
constexpr std::size_t UNITS_PER_BLOCK = 2048;
// A one-byte dictionary code is 32 + entry. In five-man images code 32 is the literal marker, so
// entry 0 has no one-byte code.
constexpr std::size_t SHORT_CODES = 192;      // codes 32..223 (five-man: 33..223 for entries 1..191)
// Entries below this have the two-byte code 224 + entry / 256 followed by entry % 256. Because
// 7936 / 256 = 31, the first byte stays within 224..254 and leaves 255 for the three-byte code.
constexpr std::size_t TWO_BYTE_LIMIT = 7936;  // codes 224..254 and a second byte

// Little-endian store into bytes that already exist; it never grows the vector.
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Little-endian read, the inverse of put32.
std::uint32_t get32(const std::vector<std::uint8_t>& in, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t{in[at + i]} << (8 * i);
  return v;
}

// Bytes one use of dictionary entry i costs.
std::size_t code_length(std::size_t i, bool fiveMan) {
  // In four-man images entries 0..191 take one byte. In five-man images only entries 1..191 do,
  // and entry 0 falls to two bytes. Beyond that, entries below 7936 take two bytes and the rest
  // three: for example, five-man entry 200 costs 2 bytes and entry 8000 costs 3.
  if (fiveMan ? (i >= 1 && i < SHORT_CODES) : i < SHORT_CODES) return 1;
  return i < TWO_BYTE_LIMIT ? 2 : 3;
}

// Zero units are left out because they are always coded as runs and never need a dictionary entry.
std::unordered_map<std::uint32_t, std::size_t> frequencies(const std::vector<std::uint32_t>& units) {
  std::unordered_map<std::uint32_t, std::size_t> frequency;
  for (const std::uint32_t u : units)
    if (u) ++frequency[u];
  return frequency;
}

}  // namespace

void fill_dont_cares(std::vector<std::uint32_t>& units, const std::vector<std::uint32_t>& care, int threads) {
  // Units with more free bits than this keep them clear: 2^8 look-ups a unit is enough.
  constexpr int MAX_FREE = 8;
  // Clearing the free bits first means units that differ only in don't-care bits count as one
  // value in the first round's frequencies.
  for (std::size_t u = 0; u < units.size(); ++u) units[u] &= care[u];
  // Each round looks values up in the previous round's counts, so a unit can move to a value that
  // only became common in the last round. `next` keeps every unit of a round reading one snapshot,
  // which also keeps the threads from racing.
  for (int round = 0; round < 3; ++round) {
    const auto frequency = frequencies(units);
    std::vector<std::uint32_t> next(units.size());
    parallel_for(units.size(), threads, [&](std::size_t first, std::size_t last) {
      for (std::size_t u = first; u < last; ++u) {
        const std::uint32_t fixed = units[u] & care[u], free = ~care[u];
        next[u] = units[u];
        // A unit whose cared-for bits are all clear is zero after the first masking and stays
        // zero, so it still codes as a run. With no free bits there is nothing to choose.
        if (fixed == 0 || free == 0 || __builtin_popcount(free) > MAX_FREE) continue;
        std::size_t best = 0;
        // Every subset of the free bits, by the usual sub-mask walk.
        for (std::uint32_t sub = free;; sub = (sub - 1) & free) {
          const auto found = frequency.find(fixed | sub);
          // The walk visits subsets in falling numeric order, and the strict `>` keeps the first
          // of equal counts. When no candidate occurs at all, the unit keeps its current value.
          if (found != frequency.end() && found->second > best) best = found->second, next[u] = fixed | sub;
          // Stopping after sub == 0 matters: (0 - 1) & free would wrap back to free and loop
          // forever. For free = 0b101 the walk visits 101, 100, 001, 000.
          if (sub == 0) break;
        }
      }
    });
    // The swap makes this round's choices the input of the next round.
    units.swap(next);
  }
}

EncodedImage encode_image(const std::vector<std::uint32_t>& units, int blocks, bool fiveMan) {
  // For example, 5000 units need exactly 3 blocks, since 4096 < 5000 <= 6144.
  if (units.size() > static_cast<std::size_t>(blocks) * UNITS_PER_BLOCK ||
      units.size() <= static_cast<std::size_t>(blocks - 1) * UNITS_PER_BLOCK)
    throw std::logic_error("unit count does not fit the block count");

  // The dictionary: masks by falling frequency (then value, so that runs repeat exactly).
  const auto frequency = frequencies(units);
  std::vector<std::pair<std::uint32_t, std::size_t>> byUse(frequency.begin(), frequency.end());
  // The map's iteration order is unspecified. The value tie-break makes the dictionary depend only
  // on the counts.
  std::sort(byUse.begin(), byUse.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  // Four-man images have neither literals nor three-byte codes, so every distinct value needs an
  // entry below 7936.
  if (!fiveMan && byUse.size() > TWO_BYTE_LIMIT)
    throw std::runtime_error("too many kinds of unit for the four-man codes: " + std::to_string(byUse.size()));

  std::vector<std::uint32_t> dictionary;
  std::unordered_map<std::uint32_t, std::size_t> entryOf;
  // In four-man images every distinct value gets an entry, and the most used values get the lowest
  // entries.
  if (!fiveMan) {
    for (const auto& [mask, uses] : byUse) {
      entryOf[mask] = dictionary.size();
      dictionary.push_back(mask);
    }
  } else {
    // Entry 0 has only a two-byte code, so the most used masks take entries 1..191 and the
    // next one entry 0. A mask joins while its codes and entry beat five-byte literals.
    std::vector<std::size_t> entries;
    for (std::size_t i = 1; i < SHORT_CODES; ++i) entries.push_back(i);
    entries.push_back(0);
    // Entries above 65535 cannot be coded, since the three-byte code carries the entry in two
    // bytes.
    for (std::size_t i = SHORT_CODES; i < 65536; ++i) entries.push_back(i);
    for (std::size_t n = 0; n < byUse.size() && n < entries.size(); ++n) {
      const std::size_t entry = entries[n], uses = byUse[n].second;
      // A value with u uses costs 4 dictionary bytes plus u times its code length, against 5u as
      // literals. A one-byte entry with 1 use gives 5 >= 5 and stops; with 2 uses it gives 6 < 10
      // and joins. Uses only fall and code lengths only grow along the lists, so once this test
      // fails it fails for all later values, which is why a break is enough.
      if (4 + uses * code_length(entry, true) >= 5 * uses) break;
      // Entry 0 comes only after entries 1..191. When fewer values join, it stays a zero
      // placeholder in the dictionary.
      if (dictionary.size() <= entry) dictionary.resize(entry + 1);
      dictionary[entry] = byUse[n].first;
      entryOf[byUse[n].first] = entry;
    }
  }

  EncodedImage image;
  image.dictionary = static_cast<std::uint32_t>(dictionary.size());
  // The layout is 16 header bytes, then one 4-byte offset per block, then 4 bytes per dictionary
  // entry. The code stream follows, and the offsets count from its start.
  const std::size_t header = 16 + 4 * static_cast<std::size_t>(blocks) + 4 * dictionary.size();
  image.bytes.assign(header, 0);
  for (std::size_t i = 0; i < dictionary.size(); ++i)
    put32(image.bytes, 16 + 4 * static_cast<std::size_t>(blocks) + 4 * i, dictionary[i]);

  auto emit = [&](std::uint8_t b) { image.bytes.push_back(b); };
  for (int block = 0; block < blocks; ++block) {
    // The offset is taken before the block's first code, so it points at where that block begins.
    put32(image.bytes, 16 + 4 * static_cast<std::size_t>(block), static_cast<std::uint32_t>(image.bytes.size() - header));
    const std::size_t first = static_cast<std::size_t>(block) * UNITS_PER_BLOCK;
    const std::size_t last = std::min(units.size(), first + UNITS_PER_BLOCK);
    for (std::size_t u = first; u < last;) {
      if (units[u] == 0) {
        std::size_t run = 1;
        while (run < 32 && u + run < last && units[u + run] == 0) ++run;
        emit(static_cast<std::uint8_t>(run - 1));
        u += run;
        continue;
      }
      const auto found = entryOf.find(units[u]);
      // Every four-man value has an entry, so only five-man images reach this branch.
      if (found == entryOf.end()) {
        emit(32);
        for (int i = 0; i < 4; ++i) emit(static_cast<std::uint8_t>(units[u] >> (8 * i)));
        ++image.literals;
      } else {
        const std::size_t entry = found->second;
        if (code_length(entry, fiveMan) == 1) {
          emit(static_cast<std::uint8_t>(32 + entry));
        } else if (entry < TWO_BYTE_LIMIT) {
          // For example, entry 300 gives bytes 225 and 44.
          emit(static_cast<std::uint8_t>(224 + entry / 256));
          emit(static_cast<std::uint8_t>(entry % 256));
        } else {
          // The order here is low byte first, unlike the two-byte code. For example, entry 8000
          // gives 255, 64, 31.
          emit(255);
          emit(static_cast<std::uint8_t>(entry % 256));
          emit(static_cast<std::uint8_t>(entry / 256));
        }
      }
      ++u;
    }
  }
  image.stream = image.bytes.size() - header;
  put32(image.bytes, 0, static_cast<std::uint32_t>(image.stream));
  std::uint32_t width = 0;
  while ((std::uint64_t{1} << width) <= dictionary.size()) ++width;
  put32(image.bytes, 4, width);
  put32(image.bytes, 8, 0);
  put32(image.bytes, 12, image.dictionary);
  return image;
}

bool decodes_to(const EncodedImage& image, const std::vector<std::uint32_t>& units, int blocks, bool fiveMan) {
  const auto& in = image.bytes;
  const std::size_t dictionaryAt = 16 + 4 * static_cast<std::size_t>(blocks);
  const std::size_t entries = get32(in, 12);
  const std::size_t streamAt = dictionaryAt + 4 * entries;
  // The stream length at offset 0 and the dictionary size at offset 12 must account for every byte
  // of the image. The unit count comes from the caller, not from the image.
  if (streamAt + get32(in, 0) != in.size()) return false;
  auto entry = [&](std::size_t i, std::uint32_t& mask) {
    if (i >= entries) return false;
    mask = get32(in, dictionaryAt + 4 * i);
    return true;
  };
  for (int block = 0; block < blocks; ++block) {
    std::size_t at = streamAt + get32(in, 16 + 4 * static_cast<std::size_t>(block));
    // A block ends where the next block's offset starts, and the last block ends at the end of the
    // image.
    const std::size_t end = block + 1 < blocks ? streamAt + get32(in, 16 + 4 * static_cast<std::size_t>(block) + 4) : in.size();
    std::size_t u = static_cast<std::size_t>(block) * UNITS_PER_BLOCK;
    const std::size_t last = std::min(units.size(), u + UNITS_PER_BLOCK);
    while (u < last) {
      if (at >= end) return false;
      const std::uint8_t code = in[at++];
      std::uint32_t mask = 0;
      // Code c stands for c + 1 zero units. The check fails if the run passes the block's last
      // unit or covers a nonzero unit.
      if (code < 32) {
        for (int i = 0; i <= code; ++i)
          if (u >= last || units[u++] != 0) return false;
        continue;
      }
      bool ok;
      // In four-man images code 32 falls through to the next branch and reads dictionary entry 0.
      if (fiveMan && code == 32) {
        if (at + 4 > end) return false;
        mask = get32(in, at);
        at += 4;
        ok = true;
      } else if (code < 224) {
        ok = entry(code - 32u, mask);
      } else if (code < 255) {
        if (at >= end) return false;
        ok = entry((code - 224u) * 256 + in[at++], mask);
      } else {
        // Code 255 is valid only in five-man images. Its entry is read low byte first, matching
        // encode_image.
        if (!fiveMan || at + 2 > end) return false;
        ok = entry(in[at] + 256u * in[at + 1], mask);
        at += 2;
      }
      if (!ok || mask != units[u++]) return false;
    }
    // Each block must use up exactly the bytes up to the next offset.
    if (at != end) return false;
  }
  return true;
}

}  // namespace bitbase_gen
