#pragma once
// Zeltomax's per-ply record, the search context that owns a stack of them, and the codes of
// pieces, moves and checks they hold. Squares are file-major: square = file * 8 + rank
// (a1 0, a2 1, b1 8, h8 63), so one rank up is +1, one file right is +8, and byte f of a
// 64-bit square set is file f. Making a move fills the next record; there is no unmake.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zeltomax {

using Bitboard = std::uint64_t;

// ---- Squares

constexpr int FileOf(int square) { return square >> 3; }
constexpr int RankOf(int square) { return square & 7; }
constexpr int SquareAt(int file, int rank) { return file * 8 + rank; }

// ---- PieceCode: one byte per square; the low bit is the colour (0 white, 1 black).

using PieceCode = std::uint8_t;
constexpr int WHITE = 0, BLACK = 1;
constexpr PieceCode EMPTY = 0;
// Kinds (the white code): a piece's code is kind | colour.
constexpr PieceCode PAWN = 2, KNIGHT = 4, BISHOP = 6, ROOK = 8, QUEEN = 10, KING = 12;
constexpr PieceCode WHITE_PAWN = 2, BLACK_PAWN = 3, WHITE_KNIGHT = 4, BLACK_KNIGHT = 5, WHITE_BISHOP = 6,
                    BLACK_BISHOP = 7, WHITE_ROOK = 8, BLACK_ROOK = 9, WHITE_QUEEN = 10, BLACK_QUEEN = 11,
                    WHITE_KING = 12, BLACK_KING = 13;
// Every table indexed by code has rows 0 and 1 (no piece), so a stale move whose from-square
// is empty still indexes inside it.
constexpr int PIECE_CODES = 14;

constexpr int ColourOf(PieceCode code) { return code & 1; }
constexpr PieceCode KindOf(PieceCode code) { return static_cast<PieceCode>(code & ~1); }

// ---- EngineMove: bits 0-5 from, 6-11 to, 12-15 kind; the marks above are added by making,
// ordering and searching the move. The low 16 bits are the form kept in the hash and killers.

using EngineMove = std::uint32_t;

constexpr EngineMove KIND_MASK = 0xf000;
constexpr EngineMove KIND_NORMAL = 0;
constexpr EngineMove KIND_PROMOTE_QUEEN = 0x4000;
constexpr EngineMove KIND_PROMOTE_ROOK = 0x5000;
constexpr EngineMove KIND_PROMOTE_BISHOP = 0x6000;
constexpr EngineMove KIND_PROMOTE_KNIGHT = 0x7000;
constexpr EngineMove KIND_SHORT_CASTLING = 0x8000;  // the king's move: e1-g1 or e8-g8
constexpr EngineMove KIND_LONG_CASTLING = 0x9000;   // e1-c1 or e8-c8
constexpr EngineMove KIND_DOUBLE_PUSH = 0xa000;
constexpr EngineMove KIND_EN_PASSANT = 0xb000;  // to = the square passed over

constexpr EngineMove MARK_CAPTURE = 0x10000;         // also en passant
constexpr EngineMove MARK_PASSER_SEVENTH = 0x20000;  // a passed pawn reached its seventh rank
constexpr EngineMove MARK_EVEN_TRADE = 0x80000;      // same value class, and no promotion just before
constexpr EngineMove MARK_ILLEGAL = 0x800000;        // the search found the move illegal
constexpr EngineMove MARK_SAFE_CAPTURE = 0x1000000;  // the exchange test found the capture safe
constexpr EngineMove MARK_KILLER1 = 0x10000000;
constexpr EngineMove MARK_KILLER2 = 0x20000000;
constexpr EngineMove ROOT_MOVE_BITS = 0xffffff;  // the root set-up keeps only these

constexpr EngineMove CASTLE_WHITE_SHORT = 0x8c20, CASTLE_WHITE_LONG = 0x9420;
constexpr EngineMove CASTLE_BLACK_SHORT = 0x8de7, CASTLE_BLACK_LONG = 0x95e7;

// The end mark of the move path after the last move of the line.
constexpr EngineMove MOVE_PATH_END = 0xf000;

constexpr int MoveFrom(EngineMove move) { return static_cast<int>(move & 63); }
constexpr int MoveTo(EngineMove move) { return static_cast<int>((move >> 6) & 63); }
constexpr EngineMove MoveKind(EngineMove move) { return move & KIND_MASK; }
constexpr bool IsPromotionKind(EngineMove kind) { return kind >= KIND_PROMOTE_QUEEN && kind <= KIND_PROMOTE_KNIGHT; }
constexpr bool IsCastlingKind(EngineMove kind) { return kind == KIND_SHORT_CASTLING || kind == KIND_LONG_CASTLING; }
constexpr EngineMove MakeEngineMove(int from, int to, EngineMove kind = KIND_NORMAL) {
  return static_cast<EngineMove>(from) | static_cast<EngineMove>(to) << 6 | kind;
}

// ---- Record flags

constexpr std::uint32_t FLAG_WHITE_SHORT = 1, FLAG_BLACK_SHORT = 2, FLAG_WHITE_LONG = 4, FLAG_BLACK_LONG = 8;
constexpr std::uint32_t CASTLING_RIGHTS = 15;
constexpr std::uint32_t FLAG_EN_PASSANT = 0x10;     // the last move was a double push beside an enemy pawn
constexpr std::uint32_t FLAG_ALTERNATE = 0x40;      // node-type bit that flips from ply to ply
constexpr std::uint32_t FLAG_EXPECTED_CUT = 0x100;  // node-type bit: an expected cut node
constexpr std::uint32_t FLAG_NO_NULL = 0x400;       // no null move in this line
constexpr std::uint32_t FLAG_PROBE_FAILED = 0x1000;  // a tablebase probe failed in this line (a capture clears it)
constexpr std::uint32_t FLAG_AFTER_NULL = 0x2000;
constexpr std::uint32_t FLAG_NO_RAZOR = 0x4000;
// Bits that making a move carries into the next record (the castling masks apply after).
constexpr std::uint32_t FLAGS_KEPT_BY_MOVE = 0xfu | 0x40u | 0x80u | 0x100u | 0x400u | 0x1000u | 0xfffc0000u;

// ---- CheckerCode

constexpr std::uint8_t NOT_IN_CHECK = 0xff;
constexpr std::uint8_t DOUBLE_CHECK = 0x40;
constexpr std::uint8_t ILLEGAL_POSITION = 0xfe;  // the side that just moved left its king attacked

// ---- Move lists

// A move and its ordering score; scores compare as unsigned, so small negative scores come first.
struct MoveListEntry {
  EngineMove move;
  std::uint32_t score;
};

// ---- Capacities

constexpr int PLIES_AFTER_ROOT = 162;                      // records after the root
constexpr int PLY_STACK_RECORDS = 1 + 1 + PLIES_AFTER_ROOT;  // the record before the root, the root, the rest
constexpr int RECORDS_RESET_PER_SEARCH = 160;               // the root and the 159 after it
constexpr int KEYS_BEFORE_ROOT = 102;                       // game positions kept for the repetition test
// A record's ply is a byte: key history and move path cover every value it can take.
constexpr int MAX_RECORD_PLY = 255;
constexpr int KEY_HISTORY_SIZE = KEYS_BEFORE_ROOT + MAX_RECORD_PLY + 2;
constexpr int MOVE_PATH_SIZE = MAX_RECORD_PLY + 2;
// One generator call writes at most 27 moves per man of the side to move (a queen's most),
// plus one direct and one discovered check for up to eight line pieces in the quiet checks.
constexpr int GeneratedMovesBound(int men) { return 32 * men + 128; }
// Every ply of a line can hold a few lists at once; each generator call checks the room left
// against its bound, so no board, legal or not, can write past the end.
constexpr int MOVE_BUFFER_ENTRIES = PLY_STACK_RECORDS * 800;

struct SearchContext;

// While the search runs, the service thread reads the main search's records (move, bestMove,
// best, alpha, beta, side) and the context's movePath without a lock, with atomic loads; the
// search writes those fields through Publish, a relaxed atomic store.
template <class T, class V>
inline void Publish(T& field, V value) {
  std::atomic_ref<T>(field).store(static_cast<T>(value), std::memory_order_relaxed);
}

// One position of the search line. Field order is the record layout; the record after the
// deepest one in use is scratch for the evaluation and the exchange counters.
struct alignas(16) PlyRecord {
  EngineMove move;         // the move that led here, with the marks making it added; 0 at the root and after a null move (Publish)
  std::uint32_t flags;     // castling rights (bits 0-3), FLAG_EN_PASSANT and the search's bits
  std::uint8_t whiteKing;  // king squares
  std::uint8_t blackKing;
  std::uint8_t side;         // side to move: WHITE or BLACK (Publish)
  std::uint8_t checker;      // CheckerCode: NOT_IN_CHECK, the checker's square or DOUBLE_CHECK
  std::uint8_t ply;          // distance from the root
  std::uint8_t volatility;   // VolatilityCounter: indexes the margin tables (read through MarginIndex)
  std::uint8_t reversible;   // plies since the last capture or pawn move
  std::int8_t depth;         // remaining depth in half plies
  PieceCode board[64];       // the piece code of each square
  Bitboard pieces[PIECE_CODES];  // [WHITE], [BLACK]: all men of a colour; [code]: the men of that code
  // Occupancy in four forms: [0] bit s = square s; [1] transposed (file f, rank r at bit r*8+f);
  // [2] diagonal (bit ((f-r)&7)*8+r); [3] anti-diagonal (bit ((f+r)&7)*8+r). Each line's 8
  // squares share one byte, whose inner 6 bits index LineAttacks.
  Bitboard occupied[4];
  MoveListEntry* listEnd;     // end of this ply's list; it starts at the previous record's listEnd
  std::uint8_t* abortFlag;    // a pair of bytes: the second is the abort flag that MakeMove returns
  std::uint64_t key;          // pieceKey ^ CastleKey[flags & 31] ^ SideKey[side]
  std::int32_t openingSum;    // separate piece-square sums (root only)
  std::int32_t endgameSum;
  std::int32_t quickValue;    // written by the evaluation
  std::uint32_t pstPair;      // endgame * 65536 + opening, summed with 32-bit wrap-around
  std::int32_t eval;          // static value from the view of the side that moved into this record
  std::int32_t best;          // node score and window, from the side to move's view (Publish)
  std::int32_t alpha;
  std::int32_t beta;
  std::uint64_t pieceKey;     // XOR of the piece-square keys
  std::uint64_t signature;    // MaterialSignature
  std::uint64_t pawnKey;      // XOR of the piece-square keys of pawns and kings
  EngineMove bestMove;       // (Publish)
  std::uint16_t hashMove;     // from-to-kind words
  std::uint16_t killer1;
  std::uint16_t killer2;
  std::uint8_t noPoll;        // non-zero: no node counting for the time poll, no history halving
  std::uint8_t singularExt;   // 0 or 2
  std::uint8_t reduction;     // the reduction given to the child being searched
  std::uint8_t moveCount;
  std::int8_t hashDepth;      // lower-bound depth from the hash, later the internal deepening depth
  std::int8_t exclusionDepth;
  std::uint16_t exclusionMove;
  std::uint8_t hashFlags;     // flag byte of the hash entry found
  std::uint32_t nodeNumber;   // low word of the node count when the record was entered
  SearchContext* context;
};

#if UINTPTR_MAX == 0xffffffffu
static_assert(sizeof(PlyRecord) == 336, "a 32-bit PlyRecord is 336 bytes");
static_assert(offsetof(PlyRecord, listEnd) == 224 && offsetof(PlyRecord, key) == 232);
static_assert(offsetof(PlyRecord, nodeNumber) == 316 && offsetof(PlyRecord, context) == 320);
#endif

// One search's counters, records and history: the main search has one, the service thread
// keeps its own for its private searches. Each is written only by the thread that searches
// with it; the service thread reads the main context's movePath without a lock.
struct SearchContext {
  // The counters are read by other threads with atomic loads (aligned for them in 32-bit builds
  // too) and written by the searching thread through Publish.
  alignas(8) std::uint64_t nodes;  // moves and null moves made
  alignas(8) std::uint64_t tablebaseHits;
  PlyRecord* root;
  void* stackBlock;             // the PlyStack allocation, for freeing
  MoveListEntry* moveBuffer;
  MoveListEntry* moveBufferEnd;  // one past the last entry: generators stop short of it
  // K[i] for i = -KEYS_BEFORE_ROOT ..: K[0] the root, K[-j] j plies before it, K[p] ply p of the line.
  std::uint64_t keyHistory[KEY_HISTORY_SIZE];
  // The moves of the line being searched by ply (0 for a null move), MOVE_PATH_END after the
  // last (Publish).
  EngineMove movePath[MOVE_PATH_SIZE];
};

inline std::uint64_t& HistoryKey(SearchContext& context, int ply) { return context.keyHistory[KEYS_BEFORE_ROOT + ply]; }

// The margin tables have 96 entries; longer lines read the last one.
constexpr int MARGIN_ENTRIES = 96;
constexpr int MarginIndex(int volatility) { return volatility < MARGIN_ENTRIES ? volatility : MARGIN_ENTRIES - 1; }

// ---- MaterialSignature fields

// The phase count (knight and bishop 1, rook 2, queen 4) exceeds 31 after promotions: readers saturate.
constexpr int SignaturePhase(std::uint64_t signature) {
  const int phase = static_cast<int>((signature >> 16) & 0xff);
  return phase < 31 ? phase : 31;
}
constexpr int SignatureMaterialIndex(std::uint64_t signature) { return static_cast<int>(signature & 0xfff); }
constexpr int SignatureWhitePawns(std::uint64_t signature) { return static_cast<int>((signature >> 24) & 15); }
constexpr int SignatureBlackPawns(std::uint64_t signature) { return static_cast<int>((signature >> 28) & 15); }
constexpr std::uint32_t SignaturePieceCounts(std::uint64_t signature) { return static_cast<std::uint32_t>(signature >> 32); }

}  // namespace zeltomax
