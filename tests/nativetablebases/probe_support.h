#pragma once
// Helpers of the reader's tests: scratch folders, the probe's arguments of a class position
// or a FEN, tables whose bytes follow a pattern of the index, the result a stored byte
// stands for, and a registration that lasts for a scope. Written apart from the reader: the
// indices come from nalimov_gen's reference index.

#include <cstdint>
#include <string>
#include <vector>

#include "nativetablebases/tb_squares.h"
#include "reference_index.h"

namespace nativetablebases::test {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct ProbeArgs {
  TbMaterialCounts counts{};
  TbSquareList white{}, black{};
  std::uint32_t sideToMove = 0;
  std::uint32_t ep = 0;
};
// `side` 0: the first-named side to move.
ProbeArgs ArgsOf(const std::string& className, const nalimov::ClassPosition& pos, int side);
// Board, side to move and en-passant field of a FEN.
ProbeArgs ArgsOfFen(const std::string& fen);

struct ProbeAnswer {
  bool found;
  std::int32_t result;  // as the probe left it
  bool operator==(const ProbeAnswer&) const = default;
};
// ProbeBuiltinTablebase; the result starts at `untouched`.
ProbeAnswer Probe(const ProbeArgs& args, std::int32_t untouched = -999999);

inline constexpr std::int32_t NO_VALUE_RESULT = 0x7FFFFFFF;
// The probe's answer for a stored byte: 0 draw, 127 - b mates, ... ; 127 has no value.
ProbeAnswer AnswerOfByte(std::int8_t b);
// The generator's distance in plies (its solver's value) as the probe's answer.
ProbeAnswer AnswerOfPlies(std::int16_t plies);

// The published number of stored positions of a class and side.
std::uint64_t PublishedPositions(const std::string& className, int side);
// A byte of -128..126 made from the index and the seed; with RUNS in the seed, runs of eight
// equal bytes (a table that compresses).
inline constexpr std::uint32_t RUNS = 0x80000000;
std::int8_t PatternByte(std::uint64_t index, std::uint32_t seed);
std::vector<std::int8_t> PatternTable(const std::string& className, int side, std::uint32_t seed);
// The byte at `index` of the pattern file that table side `side` reads.
std::int8_t PatternByteAt(const std::string& className, int side, std::uint64_t index, std::uint32_t seed);
// The byte the pattern file of the class holds for the position with table side `side` to
// move (a symmetric class has only the side-0 file).
std::int8_t PatternByteOf(const std::string& className, int side, const nalimov::ClassPosition& pos,
                          std::uint32_t seed);
bool SymmetricName(const std::string& className);

void WriteBytes(const std::string& path, const std::vector<std::int8_t>& bytes);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ReadBytes(const std::string& path);
// A plain file of the published size whose bytes are all `byte` (0: a sparse file).
void WriteUniformTable(const std::string& path, std::uint64_t size, std::int8_t byte);
// The pattern files of the class (both sides unless symmetric), plain or compressed.
void WritePatternFiles(const std::string& folder, const std::string& className, std::uint32_t seed, bool compressed);

// InitBuiltinTablebases with the folders and cache size given; released at the end of the scope.
class Registration {
 public:
  explicit Registration(const std::string& folders, std::uint64_t cacheBytes = 1024 * 1024);
  ~Registration();
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  std::int32_t result() const { return result_; }

 private:
  std::int32_t result_;
};

}  // namespace nativetablebases::test
