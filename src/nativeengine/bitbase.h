#pragma once
// Win/draw bitbases of small endings for the evaluation's endgame handlers.
//
// KRKP, KQKP and KRKN are built in; KRPKR and KQPKQ are the files zeltobases/45.qbb and
// zeltobases/5a.qbb, read whole by LoadBitbases. Each stores, bit by position, only where a
// cheap pre-check guesses wrong: a probe evaluates the pre-check, decodes one stored bit and
// answers the guess flipped by it. KPK and king and pawn against king and pawn with the pawns
// blocked are plain tables of rows.
//
// Squares are rank by rank (a1 0, b1 1, ..., a2 8, ..., h8 63), the stronger side is white and
// to move. A probe's square list starts with the stronger king and the weaker king.

#include <cstdint>
#include <string>

namespace zeltomax {

// The pre-check of an image: 1 when it guesses won, from the probe's normalised squares and
// the number of their king pair.
using BitbasePreCheck = int (*)(const std::uint32_t* squares, int kingPair);

enum class BitbaseCodes : std::uint8_t {
  FourMan,  // 0-31 zero runs, 32-223 one-byte and 224-254 two-byte dictionary codes
  FiveMan,  // the same with 32 a four-byte literal mask and 255 a three-byte dictionary code
};

// One run-length bitbase: little-endian u32 stream length, u32 dictionary index width,
// u32 unused, u32 dictionary size D, one u32 offset per block of 2048 units (into the code
// stream), D u32 unit masks, then the code streams. A unit is 32 positions that differ only in
// the square of the last man (its squares 0-31 or 32-63).
struct BitbaseImage {
  const std::uint8_t* data;  // the whole image; null while absent
  std::uint32_t size;
  std::uint32_t blocks;
  std::uint32_t units;
  BitbaseCodes codes;
  BitbasePreCheck preCheck;  // kept beside the image: a pointer need not fit its 32-bit words
  std::uint8_t missing;      // set when the image's file could not be loaded
};

// Built in. KRKP and KQKP: stronger king, weaker king, rook or queen, the weaker side's pawn
// (running toward rank 1). KRKN: stronger king, weaker king, rook, knight.
extern const BitbaseImage BitbaseKRKP;
extern const BitbaseImage BitbaseKQKP;
extern const BitbaseImage BitbaseKRKN;
// Loaded. Stronger king, weaker king, stronger rook or queen, the stronger side's pawn
// (running toward rank 8), weaker rook or queen. Written only by LoadBitbases and
// FreeBitbases on the start-up (or shut-down) thread while no search runs; the search's
// probes read them.
extern BitbaseImage BitbaseKRPKR;
extern BitbaseImage BitbaseKQPKQ;

// 1 won, 0 not won. The square list is mirrored and transposed in place.
int ProbeBitbase4(std::uint32_t* squares, const BitbaseImage& image);
int BitbaseProbe4Pawnless(std::uint32_t* squares, const BitbaseImage& image);
int ProbeBitbase5(std::uint32_t* squares, const BitbaseImage& image);

// The pre-checks, on the squares as the probes normalise them.
int BitbasePreCheckKRKP(const std::uint32_t* squares, int kingPair);
int BitbasePreCheckKQKP(const std::uint32_t* squares, int kingPair);
int BitbasePreCheckKRKN(const std::uint32_t* squares, int kingPair);
int BitbasePreCheckKRPKR(const std::uint32_t* squares, int kingPair);
int BitbasePreCheckKQPKQ(const std::uint32_t* squares, int kingPair);

// The stored bit of a unit (0 or 1), or -1 when the image is absent or its codes break the
// format (a probe then answers 1, which leaves the evaluation as it is).
int BitbaseStoredBit(const BitbaseImage& image, std::uint32_t unit, std::uint32_t bit);

// Whether bytes are a sound image of `blocks` blocks and `units` units: sizes, offsets and
// every block's codes, decoded to the end.
bool BitbaseImageSound(const std::uint8_t* data, std::uint32_t size, std::uint32_t blocks, std::uint32_t units,
                       BitbaseCodes codes);

// King and pawn tables, the pawn's side to move and running toward rank 8, pawn on files a-d
// (mirror the other files first). KpkBlock[((pawn rank - 2) * 4 + file) * 64 + defending king]
// and BlockedPawnsBlock[((pawn - 8) + ((pawn - 8) & 3)) * 32 + own king] (the enemy pawn
// directly in front) give a row; the row's byte for the other king's rank has bit (its file)
// set when the pawn's side wins. Positions that cannot occur, the defending king on the
// pawn's square among them, read 0.
extern const std::uint16_t KpkBlock[1536];
extern const std::uint16_t BlockedPawnsBlock[1536];
extern const std::uint8_t KingPawnRows[][8];

// The same lookups on any file: 1 when the pawn's side, to move, wins.
int KpkWon(std::uint32_t pawn, std::uint32_t attackingKing, std::uint32_t defendingKing);
int BlockedPawnsWon(std::uint32_t pawn, std::uint32_t ownKing, std::uint32_t otherKing);

// The engine's squares (8 * file + rank) in the probes' numbering, and back (the same swap).
inline constexpr std::uint32_t BitbaseSquare(std::uint32_t square) { return ((square & 7) << 3) | (square >> 3); }

// The folder that holds "zeltobases/" (empty: the working directory); set before LoadBitbases.
void SetBitbaseFolder(std::string folder);
// Loads each file whose image is absent; a file that cannot be read, or fails its checks,
// leaves its image absent and its missing flag set.
void LoadBitbases();
void FreeBitbases();

}  // namespace zeltomax
