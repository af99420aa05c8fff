/*
 * Computes the Nalimov-format index of a position by explicit counting over the board. The
 * constructor builds every table once: king-pair numbers, the rank of each allowed square per kind
 * and other king, per-pair offsets for the men ranked with the kings, the radix digits for the
 * remaining men, and the size of the en-passant block. Index maps a position to its canonical
 * orientation and then takes NormalIndex or EnPassantIndex. Decode goes the other way only by
 * search: it fixes the king pair an index names and keeps each placement of the other men that
 * Index maps back to it.
 */
#include "reference_index.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>

namespace nalimov {

namespace {

int File(int s) { return s % 8; }
int Rank(int s) { return s / 8; }
// Reflects a square in the a1-h8 diagonal: c1 (2) becomes a3 (16).
int Transposed(int s) { return File(s) * 8 + Rank(s); }

bool Adjacent(int a, int b) { return std::abs(File(a) - File(b)) <= 1 && std::abs(Rank(a) - Rank(b)) <= 1; }

// Name order of the letters: queens first, pawns last.
int NameOrder(char c) { return std::string("qrbnp").find(c); }

// Running product in which r holds choose(n, i + 1) after step i, so each division is exact.
// Choose(62, 2) gives 62, then 62 * 61 / 2 = 1891.
std::uint64_t Choose(std::uint64_t n, std::uint64_t k) {
  std::uint64_t r = 1;
  for (std::uint64_t i = 0; i < k; ++i) r = r * (n - i) / (i + 1);
  return r;
}

// Sorted values of equal men as one number: sum of choose(v_i, i + 1).
std::uint64_t Combinatorial(int* values, std::size_t count) {
  // Sorts the caller's array in place, ascending, as the formula needs. With distinct values below
  // N the sum stays below choose(N, count). For example, {5, 2} becomes {2, 5}, giving choose(2,
  // 1) + choose(5, 2) = 2 + 10 = 12.
  for (std::size_t i = 1; i < count; ++i)
    for (std::size_t j = i; j > 0 && values[j - 1] > values[j]; --j) std::swap(values[j - 1], values[j]);
  std::uint64_t r = 0;
  for (std::size_t i = 0; i < count; ++i) r += Choose(values[i], i + 1);
  return r;
}

// Kinds: 0 pawn of the side not to move, 1 pawn of the side to move, 2 knight, 3 bishop, 4 rook, 5 queen.
bool TouchesKing(int kind, int sq, int king) {
  // Only contacts that no blocker can stop count here. A bishop, rook or queen touches the king
  // only from an adjacent square, and a knight does so from a jump. A kind-1 pawn touches it when
  // the king stands diagonally one rank above, excluding a- and h-file wrap. A kind-0 pawn never
  // touches it.
  const int df = std::abs(File(sq) - File(king)), dr = std::abs(Rank(sq) - Rank(king));
  switch (kind) {
    case 1: return (king == sq + 7 && File(sq) != 0) || (king == sq + 9 && File(sq) != 7);
    case 2: return df * dr == 2;
    case 3: return df == 1 && dr == 1;
    case 4: return df + dr == 1;
    case 5: return std::max(df, dr) == 1;
    default: return false;
  }
}

bool Allowed(int kind, int king, int sq) {
  if (sq == king) return false;
  if (kind <= 1 && (Rank(sq) == 0 || Rank(sq) == 7)) return false;
  return !TouchesKing(kind, sq, king);
}

int KindOfPiece(char c) { return 5 - NameOrder(c); }

}  // namespace

ClassMen SplitClassName(const std::string& name) {
  // The second king is the next 'k' after position 0, so "kqkr" splits into "q" and "r". Any other
  // letter, a missing second 'k' or a missing leading 'k' throws.
  const std::size_t second = name.find('k', 1);
  if (name.empty() || name[0] != 'k' || second == std::string::npos) throw std::invalid_argument("not a class name: " + name);
  ClassMen m;
  m.side[0] = name.substr(1, second - 1);
  m.side[1] = name.substr(second + 1);
  for (const std::string& s : m.side)
    for (char c : s)
      if (std::string("qrbnp").find(c) == std::string::npos) throw std::invalid_argument("not a class name: " + name);
  return m;
}

ReferenceIndex::ReferenceIndex(const std::string& className, int side)
    : name_(className), side_(side), men_(SplitClassName(className)) {
  pawns_ = (men_.side[0] + men_.side[1]).find('p') != std::string::npos;
  const int mover = side, other = 1 - side;
  for (int owner = 0; owner < 2; ++owner)
    for (char c : men_.side[owner]) {
      letter_[menCount_] = c;
      owner_[menCount_] = owner;
      ++menCount_;
    }
  // When the side to move owns men, all of them are ranked with the king pair. Otherwise only the
  // other side's pawns are, if it has any.
  offsetIsMover_ = !men_.side[mover].empty();
  offsetIsOtherPawns_ = !offsetIsMover_ && men_.side[other].find('p') != std::string::npos;

  // Offset men and their kinds: 0 a pawn of the side not to move, 1 a pawn of the side to
  // move, 2 knight, 3 bishop, 4 rook, 5 queen.
  std::vector<bool> offset(menCount_, false);
  std::vector<int> kind(menCount_, 0);
  for (int m = 2; m < menCount_; ++m) {
    if (offsetIsMover_ && owner_[m] == mover) {
      offset[m] = true;
      kind[m] = letter_[m] == 'p' ? 1 : KindOfPiece(letter_[m]);
    } else if (offsetIsOtherPawns_ && letter_[m] == 'p') {
      offset[m] = true;
      kind[m] = 0;
    }
  }
  flip_ = false;
  // The flip is set only for side 1 with a pawn among the offset men. King pairs and group ranks
  // are then read with ranks mirrored (XOR 56).
  for (int m = 2; m < menCount_; ++m) flip_ = flip_ || (offset[m] && letter_[m] == 'p');
  flip_ = flip_ && side == 1;
  // Significance: the group of equal men, then single men from the highest kind down.
  for (int pass = 0; pass < 2; ++pass)
    for (int k = 5; k >= 0; --k) {
      // Pass 0 keeps kinds with two or more offset men, and pass 1 kinds with exactly one, each
      // from queen down. Mover men "rrn" therefore give groups rr, then n.
      Group g{k, {}};
      for (int m = 2; m < menCount_; ++m)
        if (offset[m] && kind[m] == k) g.men.push_back(m);
      if (!g.men.empty() && (g.men.size() > 1) == (pass == 0)) groups_.push_back(g);
    }

  // Allowed squares of each kind beside a king are numbered in ascending square order. A queen
  // beside a king on a1 has 60, since a1, b1, a2 and b2 are excluded.
  rank_.assign(6 * 64 * 64, -1);
  allowedCount_.assign(6 * 64, 0);
  for (int k = 0; k < 6; ++k)
    for (int king = 0; king < 64; ++king) {
      int n = 0;
      for (int sq = 0; sq < 64; ++sq)
        if (Allowed(k, king, sq)) rank_[(k * 64 + king) * 64 + sq] = n++;
      allowedCount_[k * 64 + king] = n;
    }

  pairNumber_.assign(64 * 64, -1);
  for (int k1 = 0; k1 < 64; ++k1)
    for (int k2 = 0; k2 < 64; ++k2) {
      // With pawns, the mover's king is kept on files a-d, which gives 1806 pairs. Without pawns,
      // it is kept in the a1-d1-d4 triangle, and on the diagonal the other king must stand on or
      // below it, which gives 462 pairs.
      if (k1 == k2 || Adjacent(k1, k2)) continue;
      bool numbered;
      if (pawns_) {
        numbered = File(k1) < 4;
      } else {
        const bool triangle = File(k1) < 4 && Rank(k1) < 4 && File(k1) >= Rank(k1);
        numbered = triangle && (File(k1) != Rank(k1) || File(k2) >= Rank(k2));
      }
      if (numbered) pairNumber_[k1 * 64 + k2] = kingPairs_++;
    }

  // Offsets: the blocks of all king pairs numbered below.
  offsets_.assign(kingPairs_, 0);
  // Pair numbers rise in this same k1, k2 order. Storing the sizes and then taking a running sum
  // therefore gives each pair the total of all earlier blocks.
  for (int k1 = 0; k1 < 64; ++k1)
    for (int k2 = 0; k2 < 64; ++k2) {
      const int kk = pairNumber_[k1 * 64 + k2];
      if (kk >= 0) offsets_[kk] = BlockSize(k1, k2);
    }
  for (int kk = 0; kk < kingPairs_; ++kk) {
    const std::uint64_t size = offsets_[kk];
    offsets_[kk] = offsetTotal_;
    offsetTotal_ += size;
  }

  // Radix digits: the other men, placed after the kings and the offset men: pawns, then
  // single pieces in name order, then groups of equal pieces.
  std::vector<int> placed = {0, 1};
  for (int m = 2; m < menCount_; ++m)
    if (offset[m]) placed.push_back(m);
  std::map<char, Digit> digitOf;
  {
    // The pawn digit counts over the 48 squares of ranks 2 to 7, less the offset pawns already
    // placed. Kings and pieces do not reduce it.
    Digit d{'p', true, {}, {}, 0};
    for (int m = 2; m < menCount_; ++m)
      if (!offset[m] && letter_[m] == 'p') d.men.push_back(m);
    for (int m : placed)
      if (letter_[m] == 'p' && m >= 2) d.before.push_back(m);
    if (!d.men.empty()) {
      d.radix = Choose(48 - d.before.size(), d.men.size());
      for (int m : d.men) placed.push_back(m);
      digitOf['p'] = d;
    }
  }
  // Piece digits are placed singles first, then groups, each in qrbn order, against every man
  // placed before them. In kqkr, side 0, the rook comes after two kings and the queen, so its
  // radix is choose(61, 1) = 61.
  for (int pass = 0; pass < 2; ++pass)
    for (char c : std::string("qrbn")) {
      Digit d{c, false, {}, placed, 0};
      for (int m = 2; m < menCount_; ++m)
        if (!offset[m] && letter_[m] == c) d.men.push_back(m);
      if (d.men.empty() || (d.men.size() == 1) != (pass == 0)) continue;
      d.radix = Choose(64 - placed.size(), d.men.size());
      for (int m : d.men) placed.push_back(m);
      digitOf[c] = d;
    }
  for (char c : std::string("qrbnp"))
    if (digitOf.count(c)) {
      digits_.push_back(digitOf[c]);
      radixProduct_ *= digitOf[c].radix;
    }
  normalRange_ = (groups_.empty() ? static_cast<std::uint64_t>(kingPairs_) : offsetTotal_) * radixProduct_;

  // En passant: both sides own pawns.
  const bool bothPawns =
      men_.side[0].find('p') != std::string::npos && men_.side[1].find('p') != std::string::npos;
  // Each branch fixes the entries per king pair. A first-named "pp" gives 44, which is 48 pawn
  // squares less four taken. The piece's own one-man count applies for side 0 with a piece, and 58
  // (64 squares less six) applies otherwise. Each entry later carries 14 capture codes.
  if (bothPawns) {
    const std::string all = men_.side[0] + men_.side[1];
    if (all == "pp") {
      epEntries_ = kingPairs_;
    } else if (men_.side[0] == "pp") {
      epEntries_ = static_cast<std::uint64_t>(kingPairs_) * 44;
    } else if (side == 0) {
      // One entry per placement of the piece with the king pair, as in its one-man table.
      const int k = KindOfPiece(men_.side[0][0]);
      epOffsets_.assign(kingPairs_, 0);
      std::uint64_t sum = 0;
      for (int k1 = 0; k1 < 64; ++k1)
        for (int k2 = 0; k2 < 64; ++k2) {
          const int kk = pairNumber_[k1 * 64 + k2];
          if (kk < 0) continue;
          epOffsets_[kk] = sum;
          sum += AllowedCount(k, k1, k2);
        }
      epEntries_ = sum;
    } else {
      epEntries_ = static_cast<std::uint64_t>(kingPairs_) * 58;
    }
  }
}

// Ranks sq among the squares allowed beside k2, then skips k1 when its square would itself be
// allowed and lies lower. For a queen with k2 on a1, a3 (16) has twelve allowed squares below it,
// so it ranks 12; with k1 on d1 (3) it ranks 11.
int ReferenceIndex::RankOf(int kind, int k1, int k2, int sq) const {
  int r = rank_[(kind * 64 + k2) * 64 + sq];
  if (rank_[(kind * 64 + k2) * 64 + k1] >= 0 && k1 < sq) --r;
  return r;
}

int ReferenceIndex::AllowedCount(int kind, int k1, int k2) const {
  int n = allowedCount_[kind * 64 + k2];
  if (rank_[(kind * 64 + k2) * 64 + k1] >= 0) --n;
  return n;
}

// The number of placements of the offset men with this king pair.
std::uint64_t ReferenceIndex::BlockSize(int k1, int k2) const {
  std::uint64_t size = 1;
  for (const Group& g : groups_) size *= Choose(AllowedCount(g.kind, k1, k2), g.men.size());
  return size;
}

std::uint64_t ReferenceIndex::NormalIndex(const Squares& sq) const {
  const int k1 = sq[side_], k2 = sq[1 - side_];
  const int f = flip_ ? 56 : 0;
  const int kk = pairNumber_[(k1 ^ f) * 64 + (k2 ^ f)];
  if (kk < 0) throw std::logic_error("king pair without a number");
  std::uint64_t index = kk;
  if (!groups_.empty()) {
    std::uint64_t rank = 0;
    for (const Group& g : groups_) {
      int r[3];
      for (std::size_t i = 0; i < g.men.size(); ++i) r[i] = RankOf(g.kind, k1 ^ f, k2 ^ f, sq[g.men[i]] ^ f);
      // Mixed radix over the groups, most significant first. Each group contributes the
      // combinatorial number of its ranks, with radix choose(allowed, men).
      rank = rank * Choose(AllowedCount(g.kind, k1 ^ f, k2 ^ f), g.men.size()) + Combinatorial(r, g.men.size());
    }
    index = offsets_[kk] + rank;
  }
  // Digit values, each against the men placed before its group.
  for (const Digit& d : digits_) {
    int v[3];
    for (std::size_t i = 0; i < d.men.size(); ++i) {
      const int s = sq[d.men[i]];
      // Subtracting 8 numbers pawn squares 0 to 47. Each earlier-placed man on a lower square
      // lowers the value by one, which keeps it below the radix.
      v[i] = d.pawn ? s - 8 : s;
      for (int m : d.before)
        if (sq[m] < s) --v[i];
    }
    index = index * d.radix + Combinatorial(v, d.men.size());
  }
  return index;
}

std::uint64_t ReferenceIndex::EnPassantIndex(const Squares& sq, int e) const {
  const int k1 = sq[side_], k2 = sq[1 - side_];
  int moverPawns[2], otherPawns[2], mp = 0, op = 0;
  int piece = -1;
  for (int m = 2; m < menCount_; ++m) {
    if (letter_[m] != 'p')
      piece = sq[m];
    else if (owner_[m] == side_)
      moverPawns[mp++] = sq[m];
    else
      otherPawns[op++] = sq[m];
  }
  // The capturing pawn's code: 0-6 when it takes towards the a-file, 7-13 towards the h-file.
  auto code = [&](int c) {
    // Seen from the capturing pawn on c, side 0 captures towards the a-file onto c + 7, and side 1
    // onto c - 9.
    const bool towardsA = side_ == 0 ? e == c + 7 : e == c - 9;
    return towardsA ? File(c) - 1 : File(c) + 7;
  };
  const std::uint64_t kk = pairNumber_[k1 * 64 + k2];
  std::uint64_t entry;
  int c;
  if (mp + op == 2 && piece < 0) {
    c = moverPawns[0];
    entry = kk;
  } else if (men_.side[0] == "pp" && side_ == 0) {
    const int lo = std::min(moverPawns[0], moverPawns[1]), hi = std::max(moverPawns[0], moverPawns[1]);
    // The capturing pawn is the lower mover pawn if that pawn attacks e. Otherwise it is the
    // higher one. The remaining mover pawn, o, is then numbered past e + 8, e, q and c.
    const bool loTakes = (e == lo + 7 && File(lo) != 0) || (e == lo + 9 && File(lo) != 7);
    c = loTakes ? lo : hi;
    const int o = loTakes ? hi : lo;
    const int q = otherPawns[0];
    int digit = o - 8;
    for (int s : {e + 8, e, q, c})
      if (s < o) --digit;
    entry = kk * 44 + digit;
  } else if (men_.side[0] == "pp") {
    c = moverPawns[0];
    const int a = otherPawns[0], b = otherPawns[1];
    // The other side's pawn on e + 8 is the one that just advanced. o is the other one, numbered
    // past e - 8, e, c and, if higher, the advanced pawn.
    const int o = a == e + 8 ? b : a;
    const int lower = std::min(a, b);
    int digit = o - 8;
    for (int s : {e - 8, e, c})
      if (s < o) --digit;
    if (o != lower) --digit;  // the higher pawn also skips the lower one
    entry = kk * 44 + digit;
  } else if (side_ == 0) {
    c = moverPawns[0];
    entry = epOffsets_[kk] + RankOf(KindOfPiece(men_.side[0][0]), k1, k2, piece);
  } else {
    c = moverPawns[0];
    // Takes the piece square, less one for each of six occupied or reserved squares below it,
    // which leaves 58 values.
    int digit = piece;
    for (int s : {e - 8, c, k1, otherPawns[0], k2, e})
      if (s < piece) --digit;
    entry = kk * 58 + digit;
  }
  return normalRange_ + entry * 14 + code(c);
}

std::uint64_t ReferenceIndex::Index(const ClassPosition& pos) const {
  Squares sq = {pos.king[0], pos.king[1]};
  // The index i runs across both sides, so owner 1's men start at i - side[0].size() in its own
  // list.
  for (int m = 2, i = 0; m < menCount_; ++m, ++i) sq[m] = pos.men[owner_[m]][owner_[m] == 0 ? i : i - men_.side[0].size()];
  int e = pos.ep;
  // Symmetry: mirror so that the mover's king stands on files a-d (pawnless: in a1-d4),
  // and, with pawns, so that the first-named side's pawns advance upwards.
  const int k1 = sq[side_];
  int x;
  // With pawns, the file mirror (XOR 7) is always free, and the rank mirror (XOR 56) applies only
  // when black owns the first-named side's men. Without pawns, both mirrors bring the mover's king
  // into a1-d4.
  if (pawns_)
    x = (File(k1) >= 4 ? 7 : 0) ^ (pos.swap ? 56 : 0);
  else
    x = (File(k1) >= 4 ? 7 : 0) ^ (Rank(k1) >= 4 ? 56 : 0);
  for (int m = 0; m < menCount_; ++m) sq[m] ^= x;
  if (e >= 0) e ^= x;
  // A mover's king off the triangle, or on its diagonal with the other king above it, is reflected
  // in the a1-h8 diagonal to match the pair numbering.
  if (!pawns_) {
    const int a = sq[side_], b = sq[1 - side_];
    const bool triangle = File(a) < 4 && Rank(a) < 4 && File(a) >= Rank(a);
    const bool keep = triangle && (File(a) != Rank(a) || File(b) >= Rank(b));
    if (!keep)
      for (int m = 0; m < menCount_; ++m) sq[m] = Transposed(sq[m]);
  }
  if (e >= 0 && epEntries_ > 0) return EnPassantIndex(sq, e);
  return NormalIndex(sq);
}

std::string ReferenceIndex::DigitText() const {
  if (digits_.empty()) return "-";
  std::string text;
  for (const Digit& d : digits_) {
    if (!text.empty()) text += ' ';
    text += std::string(d.men.size(), d.letter) + "(" + std::to_string(d.radix) + ")";
  }
  return text;
}

std::vector<ClassPosition> ReferenceIndex::Decode(std::uint64_t index) const {
  std::vector<ClassPosition> found;
  if (index >= normalRange_) return found;
  const std::uint64_t offsetPart = index / radixProduct_;
  std::uint64_t kk = offsetPart;
  if (offsetIsMover_ || offsetIsOtherPawns_)
    kk = std::upper_bound(offsets_.begin(), offsets_.end(), offsetPart) - offsets_.begin() - 1;
  const int f = flip_ ? 56 : 0;
  int k1 = -1, k2 = -1;
  for (int s = 0; s < 64 * 64; ++s)
    if (pairNumber_[s] == static_cast<int>(kk)) k1 = (s / 64) ^ f, k2 = (s % 64) ^ f;
  ClassPosition pos;
  pos.king[side_] = k1;
  pos.king[1 - side_] = k2;
  pos.men[0].assign(men_.side[0].size(), 0);
  pos.men[1].assign(men_.side[1].size(), 0);
  std::vector<int*> slots;
  std::vector<bool> pawn;
  for (int owner = 0; owner < 2; ++owner)
    for (std::size_t i = 0; i < men_.side[owner].size(); ++i) {
      slots.push_back(&pos.men[owner][i]);
      pawn.push_back(men_.side[owner][i] == 'p');
    }
  // Tries every square for each man in turn, skipping king squares, pawn back ranks and squares
  // already used. It keeps each full placement whose Index matches, at a cost of up to 64 squares
  // per man. The ep square stays -1 and swap stays false.
  std::function<void(std::size_t)> place = [&](std::size_t i) {
    if (i == slots.size()) {
      if (Index(pos) == index) found.push_back(pos);
      return;
    }
    for (int s = 0; s < 64; ++s) {
      if (s == k1 || s == k2 || (pawn[i] && (Rank(s) == 0 || Rank(s) == 7))) continue;
      bool taken = false;
      for (std::size_t j = 0; j < i; ++j) taken = taken || *slots[j] == s;
      if (taken) continue;
      *slots[i] = s;
      place(i + 1);
    }
  };
  place(0);
  return found;
}

}  // namespace nalimov
