#pragma once
// Run-length images of stored bits: a 16-byte header (stream length, dictionary index
// width, pre-check slot, dictionary size), one offset per block of 2048 units, the
// dictionary of unit masks, and per block a code stream of zero runs and dictionary codes.
// The five-man files also have a four-byte literal code and a three-byte dictionary code.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bitbase_gen {

struct EncodedImage {
  std::vector<std::uint8_t> bytes;
  std::uint32_t dictionary = 0;
  std::size_t stream = 0;
  std::size_t literals = 0;
};

// Sets the bits of positions that cannot occur (clear in `care`) so that units repeat more
// often: each unit takes the completion of its cared-for bits that is already the most
// frequent unit (all zero when nothing is cared for), over a few rounds.
void fill_dont_cares(std::vector<std::uint32_t>& units, const std::vector<std::uint32_t>& care, int threads);

// Throws when the four-man code set cannot hold the masks (more than 7936 kinds).
EncodedImage encode_image(const std::vector<std::uint32_t>& units, int blocks, bool fiveMan);

// Decodes every unit again by the generator's own reading of the codes; false on the first
// unit that differs or a code that breaks the format.
bool decodes_to(const EncodedImage& image, const std::vector<std::uint32_t>& units, int blocks, bool fiveMan);

}  // namespace bitbase_gen
