/*
 * Answers won or not-won probes for small chess endings from run-length bitbase images, and looks
 * up the king-and-pawn tables. A probe normalises its square list in place by mirroring files (for
 * pawnless endings also ranks and the diagonal) and maps the two kings to a pair number. From that
 * pair and the other men it builds a unit number, and the last man's square gives the bit within
 * the unit. Answer then XORs the ending's pre-check guess with the stored bit that
 * BitbaseStoredBit decodes. BitbaseImageSound walks every block once before an image is accepted,
 * and BitbaseStoredBit still bounds-checks each read, returning -1 on a break.
 */
#include "nativeengine/bitbase.h"

#include "nativeengine/bitbase_tables.h"

namespace zeltomax {
namespace {

// The header holds one stream offset per block, so unit / 2048 selects the offset and unit % 2048
// is the unit's place inside the block.
constexpr std::uint32_t UNITS_PER_BLOCK = 2048;
// The header is four u32 words; the dictionary size is read at byte 12.
constexpr std::uint32_t HEADER_BYTES = 16;
// One-byte codes 32-223 reach entries 0-191, and two-byte codes 224-254 reach up to 30 * 256 + 255
// = 7935, giving 7936 entries.
constexpr std::uint32_t FOUR_MAN_ENTRIES = 31 * 256;  // what the two-byte codes reach
// The three-byte code carries a 16-bit index, so 65536 entries are addressable.
constexpr std::uint32_t FIVE_MAN_ENTRIES = 65536;

inline std::uint32_t Read32(const std::uint8_t* p) {
  // The words are little-endian: bytes 01 00 00 00 read as 1.
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

inline std::uint32_t FileOf(std::uint32_t s) { return s & 7; }
inline std::uint32_t RankOf(std::uint32_t s) { return s >> 3; }

// This is the king-move distance, the larger of the file and rank gaps. For a1 (0) and c2 (10) the
// gaps are 2 and 1, so the distance is 2.
inline int Distance(std::uint32_t a, std::uint32_t b) {
  const int df = static_cast<int>(FileOf(a)) - static_cast<int>(FileOf(b));
  const int dr = static_cast<int>(RankOf(a)) - static_cast<int>(RankOf(b));
  const int f = df < 0 ? -df : df, r = dr < 0 ? -dr : dr;
  return f > r ? f : r;
}

// Whether a line piece on `from` reaches `to` over empty squares (rank, file, and with
// `diagonals` also diagonal lines); `blockers` are the other men.
bool LineOpen(std::uint32_t from, std::uint32_t to, bool diagonals, std::uint64_t blockers) {
  if (from == to) return false;
  const int df = static_cast<int>(FileOf(to)) - static_cast<int>(FileOf(from));
  const int dr = static_cast<int>(RankOf(to)) - static_cast<int>(RankOf(from));
  const bool straight = df == 0 || dr == 0;
  const bool diagonal = df == dr || df == -dr;
  // Rejecting squares that are not on a line is what lets the loop below reach `to` exactly and
  // end.
  if (!straight && !(diagonals && diagonal)) return false;
  // This is a one-square step toward `to`. From a1 (0) to c3 (18), dr and df are both positive, so
  // delta is 8 + 1 = 9.
  const int delta = ((dr > 0) - (dr < 0)) * 8 + ((df > 0) - (df < 0));
  for (int s = static_cast<int>(from) + delta; s != static_cast<int>(to); s += delta)
    if ((blockers >> s) & 1) return false;
  return true;
}

inline std::uint64_t Bit(std::uint32_t s) { return std::uint64_t{1} << s; }

inline bool SquaresOnBoard(const std::uint32_t* squares, int count) {
  std::uint32_t any = 0;
  for (int i = 0; i < count; ++i) any |= squares[i];
  // Any value of 64 or more sets bit 6 or higher, so the OR stays below 64 only when every square
  // does.
  return any < 64;
}

// The five-man pre-check: the stronger side takes the weaker piece at once, or the mask's
// guess for the king pair and pawn.
int PreCheckFive(const std::uint32_t* s, int kingPair, bool queens, const std::uint64_t* masks) {
  const std::uint32_t strong = s[0], weak = s[1], piece = s[2], pawn = s[3], enemy = s[4];
  // The stronger side is to move, so a king beside the enemy piece takes it.
  if (Distance(strong, enemy) == 1) return 1;
  // A pawn heading for rank 8 captures on +7 or +9. The file tests stop wraps: from h2 (15), +9
  // lands on a4, which is no capture.
  if ((enemy == pawn + 7 && FileOf(pawn) > 0) || (enemy == pawn + 9 && FileOf(pawn) < 7)) return 1;
  // The blocker set leaves out the enemy piece itself, since it stands on the target square.
  if (LineOpen(piece, enemy, queens, Bit(strong) | Bit(weak) | Bit(pawn))) return 1;
  // Pawns on ranks 2-7 give bit numbers 0-47.
  return static_cast<int>((masks[kingPair] >> (pawn - 8)) & 1);
}

// The probe's answer for unit and bit: the pre-check flipped by the stored bit.
inline int Answer(const BitbaseImage& image, const std::uint32_t* squares, int kingPair, std::uint32_t unit,
                  std::uint32_t bit) {
  const int stored = BitbaseStoredBit(image, unit, bit);
  // A decode failure answers 1 without calling the pre-check.
  if (stored < 0) return 1;
  return image.preCheck(squares, kingPair) ^ stored;
}

inline int KingPairPawn(const std::uint32_t* squares) {
  // After the file mirror the stronger king is on files a-d, so 4 * rank + file spans 0-31.
  return KingPairIndexPawn[RankOf(squares[0]) * 4 + FileOf(squares[0])][squares[1]];
}

// This reflects a square in the a1-h8 diagonal: c1 (2) becomes a3 (16).
inline std::uint32_t Transpose(std::uint32_t s) { return (FileOf(s) << 3) | RankOf(s); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Decoding

int BitbaseStoredBit(const BitbaseImage& image, std::uint32_t unit, std::uint32_t bit) {
  const std::uint8_t* data = image.data;
  if (!data || unit >= image.units || bit >= 32) return -1;
  const std::uint32_t offsetsAt = HEADER_BYTES;
  const std::uint32_t dictionaryAt = offsetsAt + 4 * image.blocks;
  // Comparing by division keeps 4 * entries from overflowing.
  if (image.size < dictionaryAt) return -1;
  const std::uint32_t entries = Read32(data + 12);
  if (entries > (image.size - dictionaryAt) / 4) return -1;
  const std::uint32_t streamAt = dictionaryAt + 4 * entries;
  const std::uint32_t streamLength = image.size - streamAt;

  const std::uint32_t block = unit / UNITS_PER_BLOCK, target = unit % UNITS_PER_BLOCK;
  const std::uint32_t begin = Read32(data + offsetsAt + 4 * block);
  // The last block runs to the end of the stream.
  const std::uint32_t end = block + 1 < image.blocks ? Read32(data + offsetsAt + 4 * block + 4) : streamLength;
  if (begin > end || end > streamLength) return -1;
  const std::uint8_t* p = data + streamAt + begin;
  const std::uint8_t* const stop = data + streamAt + end;
  const bool fiveMan = image.codes == BitbaseCodes::FiveMan;

  // `counted` is the number of units that come before the current code. A code below 32 is a run
  // of code + 1 all-zero units. With target 5, counted 3 and code 4, the run covers units 3-7, so
  // every bit is 0.
  for (std::uint32_t counted = 0; p < stop;) {
    const std::uint32_t code = *p++;
    if (code < 32) {
      if (counted + code >= target) return 0;
      counted += code + 1;
      continue;
    }
    std::uint32_t mask;
    if (fiveMan && code == 32) {
      if (stop - p < 4) return -1;
      mask = Read32(p);
      p += 4;
    } else {
      std::uint32_t entry;
      // For example, code 33 selects dictionary entry 1.
      if (code < 224) {
        entry = code - 32;
      } else if (code < 255) {
        if (p >= stop) return -1;
        // For example, code 225 followed by byte 3 gives entry 259.
        entry = (code - 224) * 256 + *p++;
      } else {
        // 255 means nothing in the four-man codes.
        if (!fiveMan || stop - p < 2) return -1;
        entry = p[0] + 256u * p[1];
        p += 2;
      }
      if (entry >= entries) return -1;
      mask = Read32(data + dictionaryAt + 4 * entry);
    }
    // Bit `bit` of the unit's mask is the stored bit for the last man's square.
    if (counted == target) return static_cast<int>((mask >> bit) & 1);
    ++counted;
  }
  // The block's codes ended before reaching the target unit.
  return -1;
}

bool BitbaseImageSound(const std::uint8_t* data, std::uint32_t size, std::uint32_t blocks, std::uint32_t units,
                       BitbaseCodes codes) {
  // The unit count must land inside the last block. With 5418 blocks that is 11094017 to 11096064
  // units.
  if (!data || blocks == 0 || units > blocks * UNITS_PER_BLOCK || units <= (blocks - 1) * UNITS_PER_BLOCK) return false;
  const std::uint32_t dictionaryAt = HEADER_BYTES + 4 * blocks;
  if (size < dictionaryAt) return false;
  const std::uint32_t entries = Read32(data + 12);
  const bool fiveMan = codes == BitbaseCodes::FiveMan;
  // The dictionary may not exceed what the code set can address, nor the bytes that remain in the
  // file.
  if (entries > (fiveMan ? FIVE_MAN_ENTRIES : FOUR_MAN_ENTRIES) || entries > (size - dictionaryAt) / 4) return false;
  const std::uint32_t streamAt = dictionaryAt + 4 * entries;
  const std::uint32_t streamLength = size - streamAt;
  // The header's first word must equal the stream length computed from the layout.
  if (Read32(data) != streamLength) return false;

  for (std::uint32_t block = 0; block < blocks; ++block) {
    const std::uint32_t begin = Read32(data + HEADER_BYTES + 4 * block);
    const std::uint32_t end = block + 1 < blocks ? Read32(data + HEADER_BYTES + 4 * block + 4) : streamLength;
    // Every block holds at least one code, so the offsets rise strictly from 0.
    if ((block == 0 && begin != 0) || begin >= end || end > streamLength) return false;
    // Every block is full except the last, which holds the remainder of the units.
    const std::uint32_t count = block + 1 < blocks ? UNITS_PER_BLOCK : units - block * UNITS_PER_BLOCK;
    const std::uint8_t* p = data + streamAt + begin;
    const std::uint8_t* const stop = data + streamAt + end;
    std::uint32_t counted = 0;
    while (p < stop) {
      const std::uint32_t code = *p++;
      std::uint32_t entry = 0;
      if (code < 32) {
        counted += code + 1;
        if (counted > count) return false;
        continue;
      }
      if (fiveMan && code == 32) {
        if (stop - p < 4) return false;
        p += 4;
        ++counted;
        continue;
      }
      if (code < 224) {
        entry = code - 32;
      } else if (code < 255) {
        if (p >= stop) return false;
        entry = (code - 224) * 256 + *p++;
      } else {
        if (!fiveMan || stop - p < 2) return false;
        entry = p[0] + 256u * p[1];
        p += 2;
      }
      if (entry >= entries || ++counted > count) return false;
    }
    // Each block must decode to exactly its unit count, so BitbaseStoredBit's walk finds every
    // unit it looks for.
    if (counted != count) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Pre-checks

int BitbasePreCheckKRKP(const std::uint32_t* s, int) {
  const std::uint32_t strong = s[0], weak = s[1], rook = s[2], pawn = s[3];
  // For example, a pawn on d3 (rank index 2) has two steps left.
  const int steps = static_cast<int>(RankOf(pawn));  // the pawn runs toward rank 1
  // A pawn that has not yet crossed its half of the board is guessed won.
  if (steps >= 4) return 1;
  const int guard = Distance(weak, pawn);
  // When the defending king does not guard the pawn, a rook hitting it or an adjacent king wins
  // it. A defending king three or more squares away is guessed won as well.
  if (guard >= 2) {
    if (LineOpen(rook, pawn, false, Bit(strong) | Bit(weak)) || Distance(strong, pawn) == 1) return 1;
    if (guard >= 3) return 1;
  }
  const std::uint32_t queening = FileOf(pawn);
  // The queening square has square number equal to the pawn's file. A rook's-file pawn gives the
  // stronger king one extra step in the race.
  const int race = Distance(strong, queening) + (queening == 0 || queening == 7 ? 1 : 0);
  // For example, pawn d3, strong king d4 and weak king f2 give steps 2 and race 3. The weak king
  // is 2 from d1, and since 3 < 2 + 2, the guess is won.
  return steps >= race || race < Distance(weak, queening) + steps;
}

int BitbasePreCheckKQKP(const std::uint32_t* s, int) {
  const std::uint32_t strong = s[0], weak = s[1], pawn = s[3];
  // Only a pawn on its seventh rank with its king beside it can hold the queen off.
  if (RankOf(pawn) != 1 || Distance(weak, pawn) != 1) return 1;
  const std::uint32_t file = FileOf(pawn);
  // On the c and f files the pawn holds only against a king five or more squares away.
  if (file == 2 || file == 5) return Distance(strong, pawn) < 5;
  if (file == 0 || file == 7) return Distance(strong, pawn) <= 4;
  return 1;
}

int BitbasePreCheckKRKN(const std::uint32_t* s, int kingPair) {
  const std::uint32_t strong = s[0], weak = s[1], rook = s[2], knight = s[3];
  // The king pair's mask has one bit per knight square that is guessed won.
  if ((PreCheckMaskKRKN[kingPair] >> knight) & 1) return 1;
  // A knight guarded by its own king is guessed not won.
  if (Distance(weak, knight) == 1) return 0;
  return LineOpen(rook, knight, false, Bit(strong) | Bit(weak)) || Distance(strong, knight) == 1;
}

int BitbasePreCheckKRPKR(const std::uint32_t* s, int kingPair) { return PreCheckFive(s, kingPair, false, PreCheckMaskKRPKR); }

int BitbasePreCheckKQPKQ(const std::uint32_t* s, int kingPair) { return PreCheckFive(s, kingPair, true, PreCheckMaskKQPKQ); }

// ---------------------------------------------------------------------------------------
// Probes

int ProbeBitbase4(std::uint32_t* squares, const BitbaseImage& image) {
  if (!SquaresOnBoard(squares, 4)) return 1;
  if (FileOf(squares[0]) >= 4)
    for (int i = 0; i < 4; ++i) squares[i] ^= 7;
  const int kingPair = KingPairPawn(squares);
  if (kingPair < 0) return 1;
  const std::uint32_t pawn = squares[3], piece = squares[2];
  if (pawn < 8 || pawn >= 56) return 1;
  // For example, pair 0 with a pawn on a2 (8) and the piece on h5 (39) gives unit 1 and bit 7.
  const std::uint32_t unit = 2 * (48 * static_cast<std::uint32_t>(kingPair) + pawn - 8) + (piece >> 5);
  return Answer(image, squares, kingPair, unit, piece & 31);
}

int BitbaseProbe4Pawnless(std::uint32_t* squares, const BitbaseImage& image) {
  if (!SquaresOnBoard(squares, 4)) return 1;
  // Bring the stronger king into the triangle a1-d1-d4: ranks, files, then the diagonal.
  std::uint8_t flags = SymmetryFlags[squares[0]];
  if (flags & 1) {
    for (int i = 0; i < 4; ++i) squares[i] ^= 56;
    // Each reflection moves the king, so its flags are read again before the next test.
    flags = SymmetryFlags[squares[0]];
  }
  if (flags & 2) {
    for (int i = 0; i < 4; ++i) squares[i] ^= 7;
    flags = SymmetryFlags[squares[0]];
  }
  if (flags & 16) {
    for (int i = 0; i < 4; ++i) squares[i] = Transpose(squares[i]);
    flags = SymmetryFlags[squares[0]];
  }
  // A king on the diagonal leaves one more reflection: the weaker king goes below it.
  if ((flags & 32) && (SymmetryFlags[squares[1]] & 16))
    for (int i = 1; i < 4; ++i) squares[i] = Transpose(squares[i]);
  // TriangleIndex numbers the ten squares of a1-d1-d4.
  const int kingPair = KingPairIndexPawnless[TriangleIndex[squares[0]]][squares[1]];
  if (kingPair < 0) return 1;
  const std::uint32_t rook = squares[2], knight = squares[3];
  const std::uint32_t unit = 2 * (64 * static_cast<std::uint32_t>(kingPair) + knight) + (rook >> 5);
  return Answer(image, squares, kingPair, unit, rook & 31);
}

int ProbeBitbase5(std::uint32_t* squares, const BitbaseImage& image) {
  if (!SquaresOnBoard(squares, 5)) return 1;
  if (FileOf(squares[0]) >= 4)
    for (int i = 0; i < 5; ++i) squares[i] ^= 7;
  const int kingPair = KingPairPawn(squares);
  if (kingPair < 0) return 1;
  const std::uint32_t piece = squares[2], pawn = squares[3], enemy = squares[4];
  if (pawn < 8 || pawn >= 56) return 1;
  // The enemy piece's square splits into its half (enemy >> 5) within the unit and its bit (enemy
  // & 31).
  const std::uint32_t unit = 2 * (64 * (48 * static_cast<std::uint32_t>(kingPair) + pawn - 8) + piece) + (enemy >> 5);
  return Answer(image, squares, kingPair, unit, enemy & 31);
}

// ---------------------------------------------------------------------------------------
// King and pawn tables

int KpkWon(std::uint32_t pawn, std::uint32_t attackingKing, std::uint32_t defendingKing) {
  if ((pawn | attackingKing | defendingKing) >= 64) return 0;
  if (FileOf(pawn) >= 4) pawn ^= 7, attackingKing ^= 7, defendingKing ^= 7;
  if (pawn < 8 || pawn >= 56) return 0;
  // After the rank check the pawn's rank index is 1-6. The attacking king's rank picks a byte in
  // the row, and its file picks the bit.
  const std::uint16_t row = KpkBlock[((RankOf(pawn) - 1) * 4 + FileOf(pawn)) * 64 + defendingKing];
  return (KingPawnRows[row][RankOf(attackingKing)] >> FileOf(attackingKing)) & 1;
}

int BlockedPawnsWon(std::uint32_t pawn, std::uint32_t ownKing, std::uint32_t otherKing) {
  if ((pawn | ownKing | otherKing) >= 64) return 0;
  if (FileOf(pawn) >= 4) pawn ^= 7, ownKing ^= 7, otherKing ^= 7;
  if (pawn < 8 || pawn >= 56) return 0;
  // With the file at most 3 after mirroring, (pawn - 8) & 3 equals the file, so this is ((rank -
  // 1) * 4 + file) * 64 + ownKing. For example, pawn c3 (18) gives 12 * 32 = 384.
  const std::uint16_t row = BlockedPawnsBlock[((pawn - 8) + ((pawn - 8) & 3)) * 32 + ownKing];
  return (KingPawnRows[row][RankOf(otherKing)] >> FileOf(otherKing)) & 1;
}

}  // namespace zeltomax
