/*
 * Builds the arguments of ProbeBuiltinTablebase from a class name and position, or from a FEN,
 * putting each king in slot 0 and each other man into its kind's group while counting men per
 * colour and kind. It also turns stored bytes or plies into expected answers, and writes pattern
 * tables sized by the published position counts, plain or compressed. Pattern bytes depend only on
 * index, seed and side, so a test can compute the expected value at any index without reading the
 * file. Symmetric classes get only a side-0 file, and PatternByteAt maps either side onto it.
 * TempFolder and Registration tie a scratch folder and a registration to a scope.
 */
#include "probe_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "emd_writer.h"
#include "index_support.h"
#include "nativetablebases/tb_probe.h"
#include "nativetablebases/tb_registry.h"

namespace nativetablebases::test {

namespace {

// Maps a man's letter to its kind index 0..4. Every letter not listed, 'q' among them, counts as
// 4; kings never reach here.
int CountIndex(char letter) {
  switch (letter) {
    case 'p': return 0;
    case 'n': return 1;
    case 'b': return 2;
    case 'r': return 3;
    default: return 4;
  }
}
// Place writes no slot below 4, and each group has four slots: a second knight goes to 8 + 1 = 9.
constexpr int GROUP_START[5] = {4, 8, 12, 16, 20};  // pawns, knights, bishops, rooks, queens

// The counts are indexed colour * 5 + kind, so a black rook is count[8]. The count also gives the
// next free slot in its group, and a fifth man of one kind throws rather than spill into the next
// group.
void Place(ProbeArgs& a, int colour, char letter, int square) {
  TbSquareList& list = colour == 0 ? a.white : a.black;
  std::uint32_t& n = a.counts.count[colour * 5 + CountIndex(letter)];
  if (n == 4) throw std::invalid_argument("more than four men of one kind");
  list.square[GROUP_START[CountIndex(letter)] + n++] = static_cast<std::uint32_t>(square);
}

}  // namespace

TempFolder::TempFolder() {
  char pattern[] = "/tmp/zelto-tbread-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("no scratch folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// Owner 0 is the class's first-named side; pos.swap makes it black. Its king goes in slot 0 of
// that colour's list. side 0 puts the first-named side to move, mapped to a colour the same way. A
// negative ep means none and is stored as 0.
ProbeArgs ArgsOf(const std::string& className, const nalimov::ClassPosition& pos, int side) {
  const nalimov::ClassMen men = nalimov::SplitClassName(className);
  ProbeArgs a;
  const int firstColour = pos.swap ? 1 : 0;
  for (int owner = 0; owner < 2; ++owner) {
    const int colour = owner == 0 ? firstColour : 1 - firstColour;
    (colour == 0 ? a.white : a.black).square[0] = static_cast<std::uint32_t>(pos.king[owner]);
    for (std::size_t i = 0; i < men.side[owner].size(); ++i) Place(a, colour, men.side[owner][i], pos.men[owner][i]);
  }
  a.sideToMove = static_cast<std::uint32_t>(side == 0 ? firstColour : 1 - firstColour);
  a.ep = pos.ep < 0 ? 0 : static_cast<std::uint32_t>(pos.ep);
  return a;
}

ProbeArgs ArgsOfFen(const std::string& fen) {
  ProbeArgs a;
  int rank = 7, file = 0;
  std::size_t i = 0;
  // The board field is read from the top rank down, so the first square is rank 7, file 0, i.e.
  // 56. Digits skip empty squares, and lowercase letters are black men.
  for (; i < fen.size() && fen[i] != ' '; ++i) {
    const char c = fen[i];
    if (c == '/') {
      --rank;
      file = 0;
    } else if (c >= '1' && c <= '8') {
      file += c - '0';
    } else {
      const int colour = (c >= 'a' && c <= 'z') ? 1 : 0;
      // Uppercase white letters are lowered so that CountIndex and the 'k' test see one alphabet.
      const char letter = static_cast<char>(colour ? c : c - 'A' + 'a');
      const int square = rank * 8 + file++;
      if (letter == 'k')
        (colour == 0 ? a.white : a.black).square[0] = static_cast<std::uint32_t>(square);
      else
        Place(a, colour, letter, square);
    }
  }
  // i stops on the space after the board, so " b" there means black to move.
  a.sideToMove = fen.compare(i, 2, " b") == 0 ? 1 : 0;
  // The en-passant field follows the side and castling fields. For "... w - - 0 1" it is '-' and
  // ep stays 0; for "e3" it is ('3' - '1') * 8 + ('e' - 'a') = 20.
  const std::size_t epField = fen.find(' ', fen.find(' ', i + 1) + 1);
  if (epField != std::string::npos && epField + 2 < fen.size() && fen[epField + 1] != '-')
    a.ep = static_cast<std::uint32_t>((fen[epField + 2] - '1') * 8 + (fen[epField + 1] - 'a'));
  return a;
}

ProbeAnswer Probe(const ProbeArgs& a, std::int32_t untouched) {
  std::int32_t result = untouched;
  // The result starts at untouched, so a test can tell whether the probe wrote it at all.
  const bool found = ProbeBuiltinTablebase(&a.counts, &a.white, &a.black, a.sideToMove, a.ep, &result) != 0;
  return {found, result};
}

// 127 means no value. Otherwise 0 is a draw, -128 gives 127, and -127 gives -127. A positive b
// gives 127 - b (126 gives 1), and any other negative b gives -(127 + b) (-126 gives -1).
ProbeAnswer AnswerOfByte(std::int8_t b) {
  if (b == 127) return {false, NO_VALUE_RESULT};
  if (b == 0) return {true, 0};
  if (b == -128) return {true, 127};
  if (b == -127) return {true, -127};
  if (b > 0) return {true, 127 - b};
  return {true, -(127 + b)};
}

// For example, 5 plies give 3, -2 give -1 and -4 give -2.
ProbeAnswer AnswerOfPlies(std::int16_t plies) {
  if (plies == 0) return {true, 0};
  if (plies > 0) return {true, (plies + 1) / 2};  // mates after 2n - 1 plies
  return {true, -((-plies - 1) / 2 + 1)};         // mated after 2n - 2 plies, stored as -(2n - 1)
}

std::uint64_t PublishedPositions(const std::string& className, int side) {
  // Class ids start at 1, hence the - 1.
  return PUBLISHED_MEMBERS[ClassId(className) - 1].positions[side];
}

std::int8_t PatternByte(std::uint64_t index, std::uint32_t seed) {
  // With RUNS, eight consecutive indices share a byte, e.g. 8..15 all use 1. RUNS also stays in
  // the seed that is mixed below.
  if (seed & RUNS) index >>= 3;
  std::uint64_t x = index * 0x9E3779B97F4A7C15ull + seed;
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 32;
  // x % 255 lies in 0..254, so the byte is -128..126 and is never 127, the no-value byte.
  return static_cast<std::int8_t>(static_cast<int>(x % 255) - 128);
}

bool SymmetricName(const std::string& className) {
  const nalimov::ClassMen men = nalimov::SplitClassName(className);
  // Symmetric means both sides have the same men and neither has a pawn.
  return men.side[0] == men.side[1] && men.side[0].find('p') == std::string::npos;
}

std::vector<std::int8_t> PatternTable(const std::string& className, int side, std::uint32_t seed) {
  std::vector<std::int8_t> bytes(PublishedPositions(className, side));
  // The side is added to the seed so that the two files of a class differ.
  for (std::uint64_t i = 0; i < bytes.size(); ++i) bytes[i] = PatternByte(i, seed + static_cast<std::uint32_t>(side));
  return bytes;
}

std::int8_t PatternByteOf(const std::string& className, int side, const nalimov::ClassPosition& pos, std::uint32_t seed) {
  return PatternByteAt(className, side, nalimov::ReferenceIndex(className, side).Index(pos), seed);
}

std::int8_t PatternByteAt(const std::string& className, int side, std::uint64_t index, std::uint32_t seed) {
  // A symmetric class has only the side-0 file, so both sides read it. An index at or past its
  // stored positions yields 127, which AnswerOfByte maps to no value.
  const int fileSide = SymmetricName(className) ? 0 : side;
  if (index >= PublishedPositions(className, fileSide)) return 127;
  return PatternByte(index, seed + static_cast<std::uint32_t>(fileSide));
}

void WriteBytes(const std::string& path, const std::vector<std::int8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The stream is checked after the write, so either a failed open or a short write throws.
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteUniformTable(const std::string& path, std::uint64_t size, std::int8_t byte) {
  // For byte 0 the file is created empty, then resize_file extends it with zeros instead of
  // writing them.
  if (byte == 0) {
    { std::ofstream create(path, std::ios::binary | std::ios::trunc); }
    std::filesystem::resize_file(path, size);
    return;
  }
  WriteBytes(path, std::vector<std::int8_t>(size, byte));
}

void WritePatternFiles(const std::string& folder, const std::string& className, std::uint32_t seed, bool compressed) {
  // One side for a symmetric class, two otherwise. Compressed files take EmdFileName's name; plain
  // ones end in .nbw for side 0 and .nbb for side 1.
  for (int side = 0; side < (SymmetricName(className) ? 1 : 2); ++side) {
    const std::vector<std::int8_t> bytes = PatternTable(className, side, seed);
    if (compressed)
      nalimov::WriteEmdFile(folder + "/" + nalimov::EmdFileName(className, side), bytes);
    else
      WriteBytes(folder + "/" + className + (side ? ".nbb" : ".nbw"), bytes);
  }
}

Registration::Registration(const std::string& folders, std::uint64_t cacheBytes)
    : result_(InitBuiltinTablebases(TbSettings{cacheBytes, folders})) {}

Registration::~Registration() { ReleaseBuiltinTablebases(); }

}  // namespace nativetablebases::test
