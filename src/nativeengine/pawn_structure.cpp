#include "nativeengine/pawn_structure.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>

#include "nativeengine/engine_tables.h"
#include "nativeengine/eval_helpers.h"
#include "nativeengine/eval_tables.h"
#include "nativeengine/hash_tables.h"
#include "nativeengine/position_keys.h"

namespace zeltomax {

using namespace eval_detail;

namespace {

// What the terms of both colours share while the structure is computed.
struct PawnContext {
  Bitboard pawns[2];
  Bitboard attacks[2];
  Bitboard doubleAttacks[2];
  Bitboard freeSpan[2];  // the pawns and the squares they reach through squares free of enemy pawns and their attacks
  Bitboard safeSpan[2];  // from each frontmost pawn, steps onto squares the enemy pawns do not win
  int king[2];
  std::uint32_t castling;
  int kingPawnDistance[2];  // each king's smallest distance to any pawn
  Bitboard passed;
};

// Free front span and safe-advance span of Us's pawns: at most six steps reach the last rank
// from the second. A square holding an enemy pawn also ends the safe advance.
template <int Us>
void ComputeSpans(PawnContext& c) {
  constexpr int Them = Us ^ 1;
  const Bitboard own = c.pawns[Us], enemy = c.pawns[Them];
  const Bitboard blockers = enemy | c.attacks[Them];
  Bitboard span = own;
  for (int step = 0; step < 6; ++step) span |= Forward<Us>(span) & ~blockers;
  c.freeSpan[Us] = span;
  // A square is lost when more enemy pawns attack it than own pawns defend it.
  const Bitboard unsafe = (c.attacks[Them] & ~c.attacks[Us]) | (c.doubleAttacks[Them] & ~c.doubleAttacks[Us]) | enemy;
  Bitboard safe = own & ~FillForward<Us>(Forward<Us>(own));
  for (int step = 0; step < 6; ++step) safe |= Forward<Us>(safe) & ~unsafe;
  c.safeSpan[Us] = safe;
}

template <int Us, bool Traced>
struct PawnTerms {
  static constexpr int Them = Us ^ 1;
  PawnContext& c;
  TermSink<Traced>& sink;
  unsigned files = 0;
  int colourBalance = 0;

  void Add(EvalTerm term, int op, int eg) { sink.template Add<Us>(term, op, eg); }

  bool FileReachesLastRank(Bitboard span, int file) const {
    return (span & FileMask(file) & RelativeRankMask<Us>(7)) != 0;
  }
  bool SafeSpanReachesSeventh(int file) const {
    return (c.safeSpan[Us] & FileMask(file) & RelativeRankMask<Us>(6)) != 0;
  }

  void Candidate(int square) {
    const int rank = RelativeRank<Us>(square);
    if (SafeSpanReachesSeventh(square >> 3)) Add(TERM_PAWN_CANDIDATE, CandidateOpening[rank], CandidateEndgame[rank]);
  }

  void PasserOrCandidate(int square, Bitboard enemyAttacksOnFile, Bitboard ahead) {
    if (enemyAttacksOnFile & (Bit(square) | ahead)) {
      Candidate(square);
      return;
    }
    const int rank = RelativeRank<Us>(square), front = ForwardSquare<Us>(square);
    c.passed |= Bit(square);
    const int distance = 2 * KingDistance[Us][c.king[Them]][front] - KingDistance[Us][c.king[Us]][front];
    Add(TERM_PAWN_PASSED, PasserOpening[rank], PasserEndgame[rank] + PasserKingDistanceFactor[rank] * distance);
  }

  void Run() {
    const Bitboard own = c.pawns[Us], enemy = c.pawns[Them];
    const int ownCount = std::min(Count(own), 8);
    for (Bitboard set = own; set;) {
      const int s = PopLowest(set);
      const int file = s >> 3, rank = RelativeRank<Us>(s);
      // Only a set-up can put a pawn on its first or last rank; such a pawn scores nothing.
      if (rank == 0 || rank == 7) continue;
      const int relative = Relative<Us>(s), front = ForwardSquare<Us>(s), front2 = ForwardSquare<Us>(front);
      const Bitboard fileMask = FileMask(file), ahead = AheadOnFile<Us>(s);
      const Bitboard ch = c.attacks[Us] & fileMask, bl = c.attacks[Them] & fileMask;

      for (int king : {WHITE, BLACK})
        c.kingPawnDistance[king] = std::min<int>(c.kingPawnDistance[king], KingDistance[Us][c.king[king]][s]);
      colourBalance += IsDarkSquare(relative) ? PawnColourWeights[relative] : -PawnColourWeights[relative];
      files |= 1u << file;

      if (file < 7 && FileReachesLastRank(c.freeSpan[Us], file) && FileReachesLastRank(c.freeSpan[Us], file + 1))
        Add(TERM_PAWN_SPAN_PAIR, 4, 4);
      if (file < 6 && (own & Bit(s + 16))) Add(TERM_PAWN_GAP, -4, -4);
      if (file == 7 || !(own & FileMask(file + 1))) Add(TERM_PAWN_NO_RIGHT_NEIGHBOUR, -7, -14);
      if (file < 7 && (own & Bit(s + 8))) Add(TERM_PAWN_CONNECTED, ConnectedPawnBonus[relative], ConnectedPawnBonus[relative]);
      if (file < 7 && (enemy & Bit(ForwardSquare<Us>(s + 8)))) Add(TERM_PAWN_LEVER, LeverOpening[file], LeverEndgame[file]);

      if (own & ahead) {
        Add(TERM_PAWN_DOUBLED, 0, DoubledPawnEndgame[ownCount]);
        if (!ch) {
          Add(TERM_PAWN_DOUBLED, -6, -6);
          if (!(bl & ahead)) Add(TERM_PAWN_DOUBLED, -14, -14);
        }
        Blocked(rank, front, front2, ch, bl);
      } else if (enemy & ahead) {
        Blocked(rank, front, front2, ch, bl);
      } else {
        Open(s, rank, front, front2, ch, bl, ahead);
      }
    }
  }

  // A pawn that cannot run: only its weaknesses count.
  void Blocked(int rank, int front, int front2, Bitboard ch, Bitboard bl) {
    if (!ch) {
      Add(TERM_PAWN_BLOCKED_RULE, -10, -26);
    } else if (ch & RelativeRanks<Us>(2, rank + 1)) {
      // an own pawn can come up beside it
    } else if (bl & Bit(front)) {
      Add(TERM_PAWN_BLOCKED_RULE, -32, -24);
    } else if (rank <= 5 && (bl & Bit(front2)) && !((ch & Bit(front2)) && !(c.pawns[Them] & Bit(front)))) {
      Add(TERM_PAWN_BLOCKED_RULE, -32, -24);
    }
  }

  // A pawn on a file free of pawns ahead of it: weak when it cannot be supported, else passed or a candidate.
  void Open(int s, int rank, int front, int front2, Bitboard ch, Bitboard bl, Bitboard ahead) {
    if (!ch) {
      Add(TERM_PAWN_OPEN_RULE, -74, -26);
      PasserOrCandidate(s, bl, ahead);
    } else if (ch & RelativeRanks<Us>(2, rank)) {
      PasserOrCandidate(s, bl, ahead);
    } else if ((bl & Bit(front)) && (ch & Bit(front))) {
      if (SafeSpanReachesSeventh(s >> 3)) {
        PasserOrCandidate(s, bl, ahead);
      } else {
        Add(TERM_PAWN_OPEN_RULE, -6, 0);
        Candidate(s);
      }
    } else if ((bl & Bit(front)) || (rank <= 5 && (bl & Bit(front2)) && !(ch & Bit(front2)))) {
      Add(TERM_PAWN_OPEN_RULE, -70, -24);
      Candidate(s);
    } else {
      PasserOrCandidate(s, bl, ahead);
    }
  }

  // Shelter of three files: own pawns nearest the home rank, minus the storm of the enemy's nearest pawns.
  int ShelterOfFiles(int firstFile) const {
    int value = 0;
    for (int i = 0; i < 3; ++i) {
      const Bitboard fileMask = FileMask(firstFile + i);
      const Bitboard own = c.pawns[Us] & fileMask, enemy = c.pawns[Them] & fileMask;
      const int ownRank = own ? NearestRank(own) : 0, enemyRank = enemy ? NearestRank(enemy) : 0;
      value += (i == 1 ? ShelterMiddleFile : ShelterOuterFile)[ownRank] - StormTable[enemyRank];
    }
    return value;
  }
  // Relative rank of the pawn of a one-file set nearest Us's home rank.
  static int NearestRank(Bitboard onFile) {
    return Us == WHITE ? (std::countr_zero(onFile) & 7) : 7 - ((63 - std::countl_zero(onFile)) & 7);
  }

  int Shelter() {
    const int king = c.king[Us], kingFile = king >> 3;
    if (RelativeRank<Us>(king) == 0) {
      const Bitboard secondRank = KingTargets[king] & RelativeRankMask<Us>(1);
      if (!(secondRank & ~(c.pawns[Us] | c.attacks[Them]))) Add(TERM_KING_BOXED, -40, -20);
    }
    if (kingFile >= 5) return ShelterOfFiles(5);
    if (kingFile <= 2) return ShelterOfFiles(0);
    const int centre = ShelterOfFiles(3);
    constexpr std::uint32_t LONG = Us == WHITE ? FLAG_WHITE_LONG : FLAG_BLACK_LONG;
    constexpr std::uint32_t SHORT = Us == WHITE ? FLAG_WHITE_SHORT : FLAG_BLACK_SHORT;
    if (!(c.castling & (LONG | SHORT))) return centre;
    int best = INT32_MIN;
    if (c.castling & LONG) best = ShelterOfFiles(0) + 15;
    if (c.castling & SHORT) best = std::max(best, ShelterOfFiles(5) + 35);
    return (centre + best) >> 1;
  }

  std::uint8_t ScaleIndex() const {
    if (!files) return PawnFileScale[0][0];
    const int span = (31 - std::countl_zero(files)) - std::countr_zero(files);
    return PawnFileScale[std::popcount(files)][span];
  }
};

template <bool Traced>
void Compute(const PlyRecord& record, const PawnAttackMaps& maps, PawnStructure* out, EvalTrace* trace) {
  PawnContext c{};
  c.pawns[WHITE] = record.pieces[WHITE_PAWN];
  c.pawns[BLACK] = record.pieces[BLACK_PAWN];
  for (int colour : {WHITE, BLACK}) {
    c.attacks[colour] = maps.attacks[colour];
    c.doubleAttacks[colour] = maps.doubleAttacks[colour];
    c.kingPawnDistance[colour] = 16;
  }
  c.king[WHITE] = record.whiteKing & 63;
  c.king[BLACK] = record.blackKing & 63;
  c.castling = record.flags & CASTLING_RIGHTS;
  ComputeSpans<WHITE>(c);
  ComputeSpans<BLACK>(c);

  TermSink<Traced> sink;
  sink.trace = trace;
  PawnTerms<WHITE, Traced> white{c, sink};
  PawnTerms<BLACK, Traced> black{c, sink};
  white.Run();
  black.Run();
  out->shelter[WHITE] = static_cast<std::int16_t>(white.Shelter());
  out->shelter[BLACK] = static_cast<std::int16_t>(black.Shelter());
  // The king nearer to the pawns is the better placed for the ending.
  sink.template Add<WHITE>(TERM_KING_PAWN_DISTANCE, 0, -3 * c.kingPawnDistance[WHITE]);
  sink.template Add<BLACK>(TERM_KING_PAWN_DISTANCE, 0, -3 * c.kingPawnDistance[BLACK]);

  out->structure = PackPair(sink.opening, sink.endgame);
  out->scaleIndex[WHITE] = white.ScaleIndex();
  out->scaleIndex[BLACK] = black.ScaleIndex();
  out->colourBalance[WHITE] = static_cast<std::int8_t>(white.colourBalance);
  out->colourBalance[BLACK] = static_cast<std::int8_t>(black.colourBalance);
  out->passedPawns = c.passed;
}

// The entry is moved as 32-bit words: the check word, the body, then the sequence word.
constexpr int BODY_WORDS = offsetof(PawnHashEntry, sequence) / sizeof(std::uint32_t);
constexpr int SEQUENCE_WORD = BODY_WORDS;
static_assert(offsetof(PawnHashEntry, check) == 0 && offsetof(PawnHashEntry, sequence) % 4 == 0);

std::atomic_ref<std::uint32_t> Word(PawnHashEntry* entry, int i) {
  return std::atomic_ref<std::uint32_t>(reinterpret_cast<std::uint32_t*>(entry)[i]);
}

// A read counts only when no write was under way or happened meanwhile: the sequence word is
// even and unchanged around it. A word of a write that began meanwhile carries that write's
// first act, the odd sequence, to the second look.
bool LoadEntry(PawnHashEntry* slot, std::uint32_t check, PawnStructure* out) {
  const std::uint32_t sequence = Word(slot, SEQUENCE_WORD).load(std::memory_order_acquire);
  if (sequence & 1) return false;
  std::uint32_t words[sizeof(PawnHashEntry) / sizeof(std::uint32_t)] = {};
  for (int i = 0; i < BODY_WORDS; ++i) words[i] = Word(slot, i).load(std::memory_order_acquire);
  if (words[0] != check || Word(slot, SEQUENCE_WORD).load(std::memory_order_relaxed) != sequence) return false;
  PawnHashEntry entry;
  std::memcpy(&entry, words, sizeof entry);
  out->structure = entry.structure;
  out->shelter[WHITE] = entry.shelter[WHITE];
  out->shelter[BLACK] = entry.shelter[BLACK];
  out->scaleIndex[WHITE] = entry.scaleIndex[WHITE];
  out->scaleIndex[BLACK] = entry.scaleIndex[BLACK];
  out->colourBalance[WHITE] = entry.colourBalance[WHITE];
  out->colourBalance[BLACK] = entry.colourBalance[BLACK];
  out->passedPawns = entry.passedPawns;
  return true;
}

// One writer at a time: the one that turns the sequence odd writes, a second one leaves the
// entry to it (the table is a cache).
void StoreEntry(PawnHashEntry* slot, std::uint32_t check, const PawnStructure& s) {
  std::uint32_t sequence = Word(slot, SEQUENCE_WORD).load(std::memory_order_relaxed);
  if ((sequence & 1) ||
      !Word(slot, SEQUENCE_WORD).compare_exchange_strong(sequence, sequence + 1, std::memory_order_relaxed))
    return;
  PawnHashEntry entry{};
  entry.check = check;
  entry.structure = s.structure;
  entry.shelter[WHITE] = s.shelter[WHITE];
  entry.shelter[BLACK] = s.shelter[BLACK];
  entry.scaleIndex[WHITE] = s.scaleIndex[WHITE];
  entry.scaleIndex[BLACK] = s.scaleIndex[BLACK];
  entry.colourBalance[WHITE] = s.colourBalance[WHITE];
  entry.colourBalance[BLACK] = s.colourBalance[BLACK];
  entry.passedPawns = s.passedPawns;
  std::uint32_t words[sizeof(PawnHashEntry) / sizeof(std::uint32_t)];
  std::memcpy(words, &entry, sizeof entry);
  for (int i = 0; i < BODY_WORDS; ++i) Word(slot, i).store(words[i], std::memory_order_release);
  Word(slot, SEQUENCE_WORD).store(sequence + 2, std::memory_order_release);
}

}  // namespace

PawnAttackMaps ComputePawnAttackMaps(const PlyRecord& record) {
  PawnAttackMaps maps;
  maps.attacks[WHITE] = PawnAttackSet<WHITE>(record.pieces[WHITE_PAWN]);
  maps.attacks[BLACK] = PawnAttackSet<BLACK>(record.pieces[BLACK_PAWN]);
  maps.doubleAttacks[WHITE] = PawnDoubleAttackSet<WHITE>(record.pieces[WHITE_PAWN]);
  maps.doubleAttacks[BLACK] = PawnDoubleAttackSet<BLACK>(record.pieces[BLACK_PAWN]);
  return maps;
}

std::uint32_t PawnHashCheck(const PlyRecord& record) {
  return static_cast<std::uint32_t>(record.pawnKey >> 32) ^
         static_cast<std::uint32_t>(KeyTable.castle[record.flags & CASTLING_RIGHTS] >> 32);
}

bool ProbePawnStructure(const PlyRecord& record, const PawnAttackMaps& maps, PawnStructure* out) {
  PawnHashEntry* slot = PawnHashSlot(record.pawnKey);
  const std::uint32_t check = PawnHashCheck(record);
  if (slot && LoadEntry(slot, check, out)) return true;
  Compute<false>(record, maps, out, nullptr);
  if (slot) StoreEntry(slot, check, *out);
  return false;
}

void ComputePawnStructure(const PlyRecord& record, const PawnAttackMaps& maps, PawnStructure* out, EvalTrace* trace) {
  if (trace) Compute<true>(record, maps, out, trace);
  else Compute<false>(record, maps, out, nullptr);
}

}  // namespace zeltomax
