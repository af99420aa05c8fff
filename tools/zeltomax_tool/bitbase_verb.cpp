// bitbase "FEN"...   what the bitbases say of a position of their seven endings (KPK, king
//                    and pawn against king and pawn with the pawns blocked, KRKP, KQKP, KRKN,
//                    KRPKR, KQPKQ) with the stronger side to move (either side in the blocked
//                    ending): one line per FEN, "bitbase won", "bitbase not won", or "bitbase
//                    none" for any other position and for an ending whose file is not loaded.

#include <cstdint>
#include <cstdio>
#include <string>

#include "nativeengine/attacks.h"
#include "nativeengine/bitbase.h"
#include "nativeengine/ply_record.h"
#include "nativeengine/ply_stack.h"
#include "position_setup.h"
#include "verbs.h"

namespace zeltomax_tool {

namespace {

using namespace zeltomax;

constexpr std::uint32_t WN = 0x1, BN = 0x10, WR = 0x10000, BR = 0x100000, WQ = 0x1000000, BQ = 0x10000000;

struct Ending {
  std::uint32_t counts;  // white the stronger side
  std::uint8_t pawns;
  PieceCode strongMan, strongPawn, weakMan;  // kinds after the kings, in the probe's order
  int (*probe)(std::uint32_t*, const BitbaseImage&);
  const BitbaseImage* image;
};

const Ending ENDINGS[] = {
    {WR, 0x10, ROOK, 0, PAWN, ProbeBitbase4, &BitbaseKRKP},
    {WQ, 0x10, QUEEN, 0, PAWN, ProbeBitbase4, &BitbaseKQKP},
    {WR + BN, 0x00, ROOK, 0, KNIGHT, BitbaseProbe4Pawnless, &BitbaseKRKN},
    {WR + BR, 0x01, ROOK, PAWN, ROOK, ProbeBitbase5, &BitbaseKRPKR},
    {WQ + BQ, 0x01, QUEEN, PAWN, QUEEN, ProbeBitbase5, &BitbaseKQPKQ},
};

constexpr std::uint32_t Mirror(std::uint32_t counts) {
  return ((counts & 0x0f0f0f0fu) << 4) | ((counts >> 4) & 0x0f0f0f0fu);
}
constexpr std::uint8_t Mirror(std::uint8_t pawns) { return static_cast<std::uint8_t>((pawns << 4) | (pawns >> 4)); }

// A man's square for the probes: seen from `side` (ranks mirrored for black), rank by rank.
std::uint32_t ProbeSquare(int side, int square) {
  return BitbaseSquare(static_cast<std::uint32_t>(side == WHITE ? square : square ^ 7));
}
int Lowest(const PlyRecord& r, PieceCode kind, int side) { return LowestSquare(r.pieces[kind | side]); }
int King(const PlyRecord& r, int side) { return (side == WHITE ? r.whiteKing : r.blackKing) & 63; }

// 1 won, 0 not won, -1 none.
int Probe(const PlyRecord& r) {
  const std::uint32_t counts = SignaturePieceCounts(r.signature);
  const auto pawns = static_cast<std::uint8_t>(r.signature >> 24);
  const int toMove = r.side & 1, other = toMove ^ 1;
  if (counts == 0 && (pawns == 0x01 || pawns == 0x10)) {
    if ((pawns == 0x01 ? WHITE : BLACK) != toMove) return -1;
    return KpkWon(ProbeSquare(toMove, Lowest(r, PAWN, toMove)), ProbeSquare(toMove, King(r, toMove)),
                  ProbeSquare(toMove, King(r, other)));
  }
  if (counts == 0 && pawns == 0x11) {
    if (r.pieces[BLACK_PAWN] != r.pieces[WHITE_PAWN] << 1) return -1;
    return BlockedPawnsWon(ProbeSquare(toMove, Lowest(r, PAWN, toMove)), ProbeSquare(toMove, King(r, toMove)),
                           ProbeSquare(toMove, King(r, other)));
  }
  for (const Ending& e : ENDINGS) {
    const bool white = counts == e.counts && pawns == e.pawns;
    const bool black = counts == Mirror(e.counts) && pawns == Mirror(e.pawns);
    if (!white && !black) continue;
    const int strong = white ? WHITE : BLACK, weak = strong ^ 1;
    if (toMove != strong || !e.image->data) return -1;
    std::uint32_t squares[5];
    int men = 0;
    squares[men++] = ProbeSquare(strong, King(r, strong));
    squares[men++] = ProbeSquare(strong, King(r, weak));
    squares[men++] = ProbeSquare(strong, Lowest(r, e.strongMan, strong));
    if (e.strongPawn) squares[men++] = ProbeSquare(strong, Lowest(r, PAWN, strong));
    squares[men++] = ProbeSquare(strong, Lowest(r, e.weakMan, weak));
    return e.probe(squares, *e.image);
  }
  return -1;
}

}  // namespace

int RunBitbaseVerb(int argc, char** argv) {
  if (argc < 1) return -1;
  for (int i = 0; i < argc; ++i) {
    std::string error;
    if (!SetRootFromFen(argv[i], &error)) {
      std::fprintf(stderr, "bitbase: bad FEN: %s\n", error.c_str());
      return 2;
    }
    const int answer = Probe(*MainSearchContext.root);
    std::printf("bitbase %s\n", answer < 0 ? "none" : answer ? "won" : "not won");
  }
  return 0;
}

}  // namespace zeltomax_tool
