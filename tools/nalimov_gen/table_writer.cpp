/*
 * Turns each legal position of one side of a class into a byte at its reference index, either a
 * solved distance-to-mate value or a fingerprint, and reads and writes the resulting files.
 * ForEachPositionParallel hands each position to a callback, which maps it through ReferenceIndex
 * and stores the byte in a TableFiller. Any failure during that pass is only recorded. Finish,
 * called once the pass has returned, then throws it or yields the trimmed bytes.
 */
#include "table_writer.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "class_positions.h"

namespace nalimov {

namespace {

// Writes one byte per position from any number of threads; two positions on one index
// must agree. A failure is kept and reported by Finish.
class TableFiller {
 public:
  // Every slot starts as BYTE_NONE, so untouched indices read as "no position" and Put can tell
  // the first writer from later ones; callers never store BYTE_NONE itself, since every byte they
  // produce lies in -126..126.
  explicit TableFiller(std::uint64_t range) : bytes_(range, BYTE_NONE) {}

  void Put(std::uint64_t index, std::int8_t byte) {
    if (index >= bytes_.size()) return Fail("index beyond the range: " + std::to_string(index));
    // atomic_ref lets threads write into the plain vector without a lock. The exchange succeeds
    // only for the first writer. A later writer of the same byte finds it in `expected` and passes
    // silently.
    std::atomic_ref<std::int8_t> slot(bytes_[index]);
    std::int8_t expected = BYTE_NONE;
    if (!slot.compare_exchange_strong(expected, byte) && expected != byte)
      Fail("two positions with different values share index " + std::to_string(index));
  }

  // Only the first failure is kept; the mutex guards the string because several threads may fail
  // at once.
  void Fail(const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_.empty()) error_ = why;
  }

  TableBytes Finish() {
    if (!error_.empty()) throw std::logic_error(error_);
    TableBytes t;
    // Trailing unfilled slots are cut: with a range of 10 and index 6 the last filled, the file is
    // 7 bytes long.
    std::uint64_t end = bytes_.size();
    while (end > 0 && bytes_[end - 1] == BYTE_NONE) --end;
    t.positions = static_cast<std::uint64_t>(std::count_if(bytes_.begin(), bytes_.begin() + end, [](std::int8_t b) { return b != BYTE_NONE; }));
    bytes_.resize(end);
    t.bytes = std::move(bytes_);
    return t;
  }

 private:
  std::mutex mutex_;
  std::string error_;
  std::vector<std::int8_t> bytes_;
};

// Scrambles a 64-bit key by an add and rounds of xor-shift and multiply, so neighbouring keys give
// unrelated results.
std::uint64_t Mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// Squares are rank * 8 + file. Bit 0 mirrors files, bit 1 ranks, and bit 2 swaps file and rank,
// giving the board's eight symmetries. For example, b1 (1) with symmetry 1 becomes g1 (6).
int MapSquare(int s, int symmetry) {
  int f = s & 7, r = s >> 3;
  if (symmetry & 1) f = 7 - f;
  if (symmetry & 2) r = 7 - r;
  if (symmetry & 4) std::swap(f, r);
  return r * 8 + f;
}

}  // namespace

std::string TableFileName(const std::string& className, int side) { return className + (side ? ".nbb" : ".nbw"); }

bool SymmetricClass(const std::string& className) {
  const ClassMen men = SplitClassName(className);
  return men.side[0] == men.side[1] && men.side[0].find('p') == std::string::npos;
}

bool PawnsOnBothSides(const std::string& className) {
  const ClassMen men = SplitClassName(className);
  return men.side[0].find('p') != std::string::npos && men.side[1].find('p') != std::string::npos;
}

// Traced: v = 1 gives n = 1 and byte 126; v = 3 gives 125; a checkmated -1 gives plies 0, n = 1,
// byte -126; v = -3 gives n = 2, byte -125. More than 126 moves throws.
std::int8_t ByteOfValue(std::int16_t v) {
  if (v == VALUE_DRAW) return 0;
  if (v > 0) {
    const int n = (v + 1) / 2;  // mate after 2n - 1 plies
    if (n > 126) throw std::range_error("mate beyond a byte");
    return static_cast<std::int8_t>(127 - n);
  }
  const int plies = -v - 1;  // mated after 2n - 2 plies
  const int n = plies / 2 + 1;
  if (n > 126) throw std::range_error("mate beyond a byte");
  return static_cast<std::int8_t>(n - 127);
}

Material MaterialOfClass(const std::string& className) {
  const ClassMen men = SplitClassName(className);
  return NormalisedMaterial({{men.side[0], men.side[1]}});
}

// Solve caches materials in `solver`, so further classes reuse the smaller materials already
// solved.
TableBytes SolvedTable(const std::string& className, int side, Solver& solver, int threads) {
  if (PawnsOnBothSides(className)) throw std::invalid_argument(className + ": pawns on both sides, use --fingerprint");
  const SolvedMaterial& solved = solver.Solve(MaterialOfClass(className));
  const ReferenceIndex index(className, side);
  TableFiller filler(index.Range());
  ForEachPositionParallel(className, side, false, threads, [&](int, const ClassPosition& pos, const Board& b) {
    const std::int16_t v = solved.Value(b);
    if (v == VALUE_ILLEGAL) return filler.Fail("a legal position the solver marked illegal");
    // Exceptions from ByteOfValue are caught here, so they are reported by Finish like every other
    // failure.
    try {
      filler.Put(index.Index(pos), ByteOfValue(v));
    } catch (const std::exception& e) {
      filler.Fail(e.what());
    }
  });
  return filler.Finish();
}

// Every symmetric image yields a key, and the smallest is kept, so all images give one byte. Each
// side's men are sorted by letter and square, so the order of equal men does not matter. With
// pawns only symmetries 0 and 1, the identity and the file mirror, are tried.
std::int8_t FingerprintByte(const std::string& className, int side, const ClassPosition& original) {
  const ClassMen men = SplitClassName(className);
  const bool pawns = (men.side[0] + men.side[1]).find('p') != std::string::npos;
  ClassPosition pos = original;
  if (pos.swap) {
    // The same position with the first-named side white: ranks mirrored.
    for (int& k : pos.king) k ^= 56;
    for (auto& side : pos.men)
      for (int& s : side) s ^= 56;
    if (pos.ep >= 0) pos.ep ^= 56;
    pos.swap = false;
  }
  std::uint64_t best = ~0ull;
  for (int symmetry = 0; symmetry < (pawns ? 2 : 8); ++symmetry) {
    std::uint64_t key = static_cast<std::uint64_t>(MapSquare(pos.king[0], symmetry)) * 64 +
                        static_cast<std::uint64_t>(MapSquare(pos.king[1], symmetry));
    for (int owner = 0; owner < 2; ++owner) {
      std::vector<std::pair<char, int>> m;
      for (std::size_t i = 0; i < men.side[owner].size(); ++i) m.push_back({men.side[owner][i], MapSquare(pos.men[owner][i], symmetry)});
      std::sort(m.begin(), m.end());
      for (const auto& entry : m) key = key * 64 + static_cast<std::uint64_t>(entry.second);
    }
    // An absent en-passant square takes digit 127, which no square can produce.
    key = key * 128 + static_cast<std::uint64_t>(pos.ep < 0 ? 127 : MapSquare(pos.ep, symmetry));
    best = std::min(best, key);
  }
  // Folding the side in as the low bit separates the two files. Taking % 253 - 126 gives
  // -126..126.
  return static_cast<std::int8_t>(static_cast<int>(Mix(best * 2 + static_cast<std::uint64_t>(side)) % 253) - 126);
}

// No pawn check and no solving here, so any class can be fingerprinted.
TableBytes FingerprintTable(const std::string& className, int side, int threads) {
  const ReferenceIndex index(className, side);
  TableFiller filler(index.Range());
  ForEachPositionParallel(className, side, false, threads, [&](int, const ClassPosition& pos, const Board&) {
    filler.Put(index.Index(pos), FingerprintByte(className, side, pos));
  });
  return filler.Finish();
}

void WriteTableFile(const std::string& path, const std::vector<std::int8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The stream is checked after writing, so a failed open or a failed write both throw.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::int8_t> ReadTableFile(const std::string& path) {
  // Opening at the end lets tellg give the file size before reading from the start.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<std::int8_t> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

}  // namespace nalimov
