// The decoder on a hand-built part: symbols that pair other symbols, literals, the
// sparse index walking into its block, and headers it must refuse.
#include "syzygy/tb_decoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace zelto {
namespace {

std::vector<std::uint8_t> literal(int value) {
  return {static_cast<std::uint8_t>(value & 0xff), static_cast<std::uint8_t>(((value >> 8) & 0x0f) | 0xf0), 0xff};
}
std::vector<std::uint8_t> pair(int left, int right) {
  return {static_cast<std::uint8_t>(left & 0xff), static_cast<std::uint8_t>(((left >> 8) & 0x0f) | ((right & 0x0f) << 4)),
          static_cast<std::uint8_t>(right >> 4)};
}

// One block of 32 bytes, code length 1 for symbols 1 and 2; symbol 2 pairs 0 and 1.
std::vector<std::uint8_t> header(const std::vector<std::uint8_t>& sym2, int maxLength = 1) {
  std::vector<std::uint8_t> h = {0x00, 5, 3, 0, 1, 0, 0, 0, static_cast<std::uint8_t>(maxLength), 1};
  for (int l = 1; l <= maxLength; ++l) h.insert(h.end(), {1, 0});  // first symbol of each length
  h.insert(h.end(), {3, 0});                                      // three symbols
  for (const auto& s : {literal(3), literal(1), sym2}) h.insert(h.end(), s.begin(), s.end());
  h.push_back(0);  // an odd symbol count is padded
  return h;
}

TEST(TbDecoder, ExpandsPairsThroughTheSparseIndex) {
  const std::vector<std::uint8_t> bytes = header(pair(0, 1));
  TBAreaSizes sizes;
  std::uint8_t flags = 0xff;
  const std::uint8_t* next = nullptr;
  auto d = tb_setup_decoder(bytes.data(), bytes.data() + bytes.size(), 5, &sizes, &flags, &next);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(next, bytes.data() + bytes.size());
  EXPECT_EQ(sizes.sparseIndex, 6u);
  EXPECT_EQ(sizes.blockLengths, 2u);
  EXPECT_EQ(sizes.blocks, 32u);
  // A literal stands for itself alone; the pair for the two values of its halves.
  EXPECT_EQ(d->symbolLengths, (std::vector<std::uint8_t>{0, 0, 1}));

  // Codes 1, 0, 1: symbols 2, 1, 2, so the values 3 1 1 3 1. The sparse entry points at
  // the middle of its eight indexes: block 0, offset 4.
  const std::uint8_t sparse[6] = {0, 0, 0, 0, 4, 0};
  const std::uint8_t lengths[2] = {4, 0};
  std::vector<std::uint8_t> block(32, 0);
  block[0] = 0xa0;
  d->sparseIndex = sparse;
  d->blockLengths = lengths;
  d->data = block.data();
  d->viewEnd = block.data() + block.size();
  const int expected[5] = {3, 1, 1, 3, 1};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(tb_decode(*d, i), expected[i]) << i;
  EXPECT_EQ(tb_decode(*d, 5), -1);  // beyond the part
}

TEST(TbDecoder, ConstantPartAndRefusedHeaders) {
  const std::uint8_t constant[2] = {0x80, 4};
  TBAreaSizes sizes;
  std::uint8_t flags = 0;
  const std::uint8_t* next = nullptr;
  auto d = tb_setup_decoder(constant, constant + 2, 1000, &sizes, &flags, &next);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(next, constant + 2);
  EXPECT_EQ(sizes.sparseIndex + sizes.blockLengths + sizes.blocks, 0u);
  for (const std::uint64_t index : {0u, 1u, 999u}) EXPECT_EQ(tb_decode(*d, index), 4);

  const std::vector<std::vector<std::uint8_t>> refused = {
      header(pair(2, 1)),      // a symbol made of itself
      header(pair(0, 7)),      // a half beyond the symbols
      header(pair(0, 1), 33),  // codes longer than the 32-bit code words
  };
  for (const auto& bytes : refused) {
    EXPECT_EQ(tb_setup_decoder(bytes.data(), bytes.data() + bytes.size(), 5, &sizes, &flags, &next), nullptr);
    // Cut anywhere, the header is refused too.
    EXPECT_EQ(tb_setup_decoder(bytes.data(), bytes.data() + 11, 5, &sizes, &flags, &next), nullptr);
  }
}

}  // namespace
}  // namespace zelto
