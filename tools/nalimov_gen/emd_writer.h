#pragma once
// The generator's writer of compressed table files (".emd"): the table's bytes in blocks of
// 8192, each stored raw or as LZ77 tokens (literal bytes, and matches at 24 distances chosen
// for the file) under one canonical Huffman code of 1024 symbols whose code lengths travel
// through two meta codes. Written from the format's description alone; it shares nothing with
// the engine's reader, whose tests read what it writes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nalimov {

// The 64 bytes every compressed table file starts with.
extern const char EMD_BANNER[65];

struct EmdSummary {
  std::size_t blocks = 0;
  std::size_t rawBlocks = 0;
  std::size_t bytes = 0;  // the whole file
};

// The compressed file of `table` (at least one byte).
std::vector<std::uint8_t> CompressTable(const std::vector<std::int8_t>& table, EmdSummary* summary = nullptr);

// "kqkr.nbw.emd" for side 0, "kqkr.nbb.emd" for side 1.
std::string EmdFileName(const std::string& className, int side);
EmdSummary WriteEmdFile(const std::string& path, const std::vector<std::int8_t>& table);

// The format's checksum: CRC-32's table loop with the bit test reversed, no final inversion.
std::uint32_t EmdChecksum(const std::uint8_t* bytes, std::size_t length);

}  // namespace nalimov
