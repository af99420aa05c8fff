#pragma once
// Syzygy table decoder: one table part (one side to move, one leading-pawn file) as the
// format stores it: a sparse index into blocks of Huffman-coded symbols, each symbol
// standing for a run of values through a table of symbol pairs.
//
// Every pointer lies inside the mapped file; set-up checks each area against the end of
// the view, and decoding refuses any step that would leave it.

#include <cstdint>
#include <memory>
#include <vector>

namespace zelto {

struct TBDecoder {
  const std::uint8_t* sparseIndex = nullptr;   // 6 bytes per entry: u32 block, u16 offset into it
  const std::uint8_t* blockLengths = nullptr;  // u16 per block: values in the block minus 1
  const std::uint8_t* data = nullptr;          // the coded blocks, each 2^blockSize bytes
  const std::uint8_t* offsets = nullptr;       // u16 per code length from minLength on: its first symbol
  const std::uint8_t* symbolPairs = nullptr;   // 3 bytes per symbol: two 12-bit halves
  const std::uint8_t* viewEnd = nullptr;       // end of the mapped file
  int blockSize = 0;
  int indexBits = 0;                           // 0: the part holds one constant value
  std::uint8_t minLength = 0;                  // the constant value when indexBits is 0
  std::uint8_t maxLength = 0;
  std::uint32_t symbolCount = 0;
  std::uint32_t blockCount = 0;                // blocks that hold data
  std::uint32_t lengthCount = 0;               // entries of the block-length table
  std::uint64_t tableSize = 0;                 // positions of the part
  std::vector<std::uint8_t> symbolLengths;     // values a symbol stands for, minus 1
  std::uint64_t base[33] = {};                 // smallest code of each length, left-aligned in 64 bits
};

// Byte sizes of a decoder's three data areas: sparse index, block lengths, blocks.
struct TBAreaSizes {
  std::uint64_t sparseIndex = 0;
  std::uint64_t blockLengths = 0;
  std::uint64_t blocks = 0;
};

// Reads the part header at `data` (the file ends at `end`) for a part of `tableSize`
// positions. Returns the decoder with its three areas still unplaced, the header's
// flags byte and the position of the next header; nullptr when the header is corrupt.
std::unique_ptr<TBDecoder> tb_setup_decoder(const std::uint8_t* data, const std::uint8_t* end,
                                            std::uint64_t tableSize, TBAreaSizes* sizes, std::uint8_t* flags,
                                            const std::uint8_t** next);

// Fills symbolLengths[symbol] (and those of its halves); false on a corrupt pair table
// (a half out of range, a cycle, a run longer than 256 values).
bool tb_symbol_length(TBDecoder& decoder, int symbol, std::uint8_t* done, int depth = 0);

// The value stored at `index`, or -1 when the data would lead outside the file.
int tb_decode(const TBDecoder& decoder, std::uint64_t index);

}  // namespace zelto
