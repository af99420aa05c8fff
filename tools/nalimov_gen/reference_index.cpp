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
int Transposed(int s) { return File(s) * 8 + Rank(s); }

bool Adjacent(int a, int b) { return std::abs(File(a) - File(b)) <= 1 && std::abs(Rank(a) - Rank(b)) <= 1; }

// Name order of the letters: queens first, pawns last.
int NameOrder(char c) { return std::string("qrbnp").find(c); }

std::uint64_t Choose(std::uint64_t n, std::uint64_t k) {
  std::uint64_t r = 1;
  for (std::uint64_t i = 0; i < k; ++i) r = r * (n - i) / (i + 1);
  return r;
}

// Sorted values of equal men as one number: sum of choose(v_i, i + 1).
std::uint64_t Combinatorial(std::vector<int> values) {
  std::sort(values.begin(), values.end());
  std::uint64_t r = 0;
  for (std::size_t i = 0; i < values.size(); ++i) r += Choose(values[i], i + 1);
  return r;
}

// Kinds: 0 pawn of the side not to move, 1 pawn of the side to move, 2 knight, 3 bishop, 4 rook, 5 queen.
bool TouchesKing(int kind, int sq, int king) {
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
  offsetIsMover_ = !men_.side[mover].empty();
  offsetIsOtherPawns_ = !offsetIsMover_ && men_.side[other].find('p') != std::string::npos;
  flip_ = side == 1 && pawns_ &&
          ((offsetIsMover_ && men_.side[mover].find('p') != std::string::npos) || offsetIsOtherPawns_);

  rank_.assign(6 * 64 * 64, -1);
  allowedCount_.assign(6 * 64, 0);
  for (int kind = 0; kind < 6; ++kind)
    for (int king = 0; king < 64; ++king) {
      int n = 0;
      for (int sq = 0; sq < 64; ++sq)
        if (Allowed(kind, king, sq)) rank_[(kind * 64 + king) * 64 + sq] = n++;
      allowedCount_[kind * 64 + king] = n;
    }

  pairNumber_.assign(64 * 64, -1);
  for (int k1 = 0; k1 < 64; ++k1)
    for (int k2 = 0; k2 < 64; ++k2) {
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
  const bool anyOffset = offsetIsMover_ || offsetIsOtherPawns_;

  // Radix digits: the men not ranked with the king pair, placed after the kings and the
  // offset men: pawns, then single pieces in name order, then groups of equal pieces.
  std::string radixMen;
  int offsetPawns = 0, offsetCount = 0;
  if (offsetIsMover_) {
    radixMen = men_.side[other];
    offsetCount = static_cast<int>(men_.side[mover].size());
    offsetPawns = static_cast<int>(std::count(men_.side[mover].begin(), men_.side[mover].end(), 'p'));
  } else {
    for (char c : men_.side[other])
      if (c == 'p')
        ++offsetPawns, ++offsetCount;
      else
        radixMen += c;
  }
  std::map<char, int> letterCount;
  for (char c : radixMen) ++letterCount[c];
  int placed = 2 + offsetCount;
  std::map<char, std::uint64_t> radixOf;
  if (letterCount.count('p')) {
    radixOf['p'] = Choose(48 - offsetPawns, letterCount['p']);
    placed += letterCount['p'];
  }
  for (char c : std::string("qrbn"))
    if (letterCount.count(c) && letterCount[c] == 1) radixOf[c] = 64 - placed++;
  for (char c : std::string("qrbn"))
    if (letterCount.count(c) && letterCount[c] > 1) {
      radixOf[c] = Choose(64 - placed, letterCount[c]);
      placed += letterCount[c];
    }
  for (char c : std::string("qrbnp"))
    if (radixOf.count(c)) {
      digits_.push_back({c, letterCount[c], radixOf[c]});
      radixProduct_ *= radixOf[c];
    }
  normalRange_ = (anyOffset ? offsetTotal_ : static_cast<std::uint64_t>(kingPairs_)) * radixProduct_;

  // En passant: both sides own pawns.
  const bool bothPawns =
      men_.side[0].find('p') != std::string::npos && men_.side[1].find('p') != std::string::npos;
  if (bothPawns) {
    const std::string all = men_.side[0] + men_.side[1];
    if (all == "pp") {
      epEntries_ = kingPairs_;
    } else if (men_.side[0] == "pp") {
      epEntries_ = static_cast<std::uint64_t>(kingPairs_) * 44;
    } else if (side == 0) {
      // One entry per placement of the piece with the king pair, as in its one-man table.
      const int kind = KindOfPiece(men_.side[0][0]);
      epOffsets_.assign(kingPairs_, 0);
      std::uint64_t sum = 0;
      for (int k1 = 0; k1 < 64; ++k1)
        for (int k2 = 0; k2 < 64; ++k2) {
          const int kk = pairNumber_[k1 * 64 + k2];
          if (kk < 0) continue;
          epOffsets_[kk] = sum;
          sum += AllowedCount(kind, k1, k2);
        }
      epEntries_ = sum;
    } else {
      epEntries_ = static_cast<std::uint64_t>(kingPairs_) * 58;
    }
  }
}

int ReferenceIndex::KingPairNumber(int k1, int k2) const { return pairNumber_[k1 * 64 + k2]; }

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

int ReferenceIndex::OffsetKind(const Man& m) const {
  if (m.owner != side_) return 0;  // a pawn of the side not to move
  return m.letter == 'p' ? 1 : KindOfPiece(m.letter);
}

// The offset men's kinds for this member, as the block of one king pair counts them.
std::uint64_t ReferenceIndex::BlockSize(int k1, int k2) const {
  std::string letters;
  int owner;
  if (offsetIsMover_) {
    letters = men_.side[side_];
    owner = side_;
  } else if (offsetIsOtherPawns_) {
    for (char c : men_.side[1 - side_])
      if (c == 'p') letters += c;
    owner = 1 - side_;
  } else {
    return 1;
  }
  std::map<int, int> kindCount;
  for (char c : letters) ++kindCount[OffsetKind({owner, c, 0})];
  std::uint64_t size = 1;
  for (const auto& [kind, count] : kindCount) size *= Choose(AllowedCount(kind, k1, k2), count);
  return size;
}

std::uint64_t ReferenceIndex::OffsetRank(const std::vector<Man>& offsetMen, int k1, int k2) const {
  std::map<int, std::vector<int>> ranks;  // kind -> ranks of its men
  for (const Man& m : offsetMen) ranks[OffsetKind(m)].push_back(RankOf(OffsetKind(m), k1, k2, m.square));
  // Significance: the group of equal men, then single men from the highest kind down.
  std::vector<int> order;
  for (const auto& [kind, r] : ranks)
    if (r.size() > 1) order.push_back(kind);
  for (auto it = ranks.rbegin(); it != ranks.rend(); ++it)
    if (it->second.size() == 1) order.push_back(it->first);
  std::uint64_t rank = 0;
  for (int kind : order) {
    const std::vector<int>& r = ranks[kind];
    rank = rank * Choose(AllowedCount(kind, k1, k2), r.size()) + Combinatorial(r);
  }
  return rank;
}

std::uint64_t ReferenceIndex::NormalIndex(std::vector<Man> men, int k1, int k2) const {
  std::vector<Man> offsetMen, radixMen;
  for (const Man& m : men) {
    const bool offset = offsetIsMover_ ? m.owner == side_ : (offsetIsOtherPawns_ && m.letter == 'p');
    (offset ? offsetMen : radixMen).push_back(m);
  }
  std::uint64_t index;
  {
    const int f = flip_ ? 56 : 0;
    const int kk = KingPairNumber(k1 ^ f, k2 ^ f);
    if (kk < 0) throw std::logic_error("king pair without a number");
    if (offsetMen.empty()) {
      index = kk;
    } else {
      std::vector<Man> flipped = offsetMen;
      for (Man& m : flipped) m.square ^= f;
      index = offsets_[kk] + OffsetRank(flipped, k1 ^ f, k2 ^ f);
    }
  }
  // Digit values, each against the men placed before its group.
  std::vector<int> placedSquares = {k1, k2};
  std::vector<int> placedPawns;
  for (const Man& m : offsetMen) {
    placedSquares.push_back(m.square);
    if (m.letter == 'p') placedPawns.push_back(m.square);
  }
  std::map<char, std::vector<int>> value;
  auto countBelow = [](const std::vector<int>& squares, int s) {
    return static_cast<int>(std::count_if(squares.begin(), squares.end(), [s](int t) { return t < s; }));
  };
  std::map<char, std::vector<int>> squaresOf;
  for (const Man& m : radixMen) squaresOf[m.letter].push_back(m.square);
  if (squaresOf.count('p')) {
    for (int s : squaresOf['p']) value['p'].push_back(s - 8 - countBelow(placedPawns, s));
    for (int s : squaresOf['p']) placedSquares.push_back(s);
  }
  for (int pass = 0; pass < 2; ++pass)
    for (char c : std::string("qrbn")) {
      if (!squaresOf.count(c) || (squaresOf[c].size() == 1) != (pass == 0)) continue;
      for (int s : squaresOf[c]) value[c].push_back(s - countBelow(placedSquares, s));
      for (int s : squaresOf[c]) placedSquares.push_back(s);
    }
  for (const Digit& d : digits_) index = index * d.radix + Combinatorial(value[d.letter]);
  return index;
}

std::uint64_t ReferenceIndex::EnPassantIndex(const std::vector<Man>& men, int k1, int k2, int e) const {
  std::vector<int> moverPawns, otherPawns;
  int piece = -1;
  for (const Man& m : men) {
    if (m.letter != 'p')
      piece = m.square;
    else
      (m.owner == side_ ? moverPawns : otherPawns).push_back(m.square);
  }
  // The capturing pawn's code: 0-6 when it takes towards the a-file, 7-13 towards the h-file.
  auto code = [&](int c) {
    const bool towardsA = side_ == 0 ? e == c + 7 : e == c - 9;
    return towardsA ? File(c) - 1 : File(c) + 7;
  };
  const std::uint64_t kk = KingPairNumber(k1, k2);
  std::uint64_t entry;
  int c;
  const std::string all = men_.side[0] + men_.side[1];
  if (all == "pp") {
    c = moverPawns[0];
    entry = kk;
  } else if (men_.side[0] == "pp" && side_ == 0) {
    const int lo = std::min(moverPawns[0], moverPawns[1]), hi = std::max(moverPawns[0], moverPawns[1]);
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
    const int o = a == e + 8 ? b : a;
    const int lower = std::min(a, b);
    int digit = o - 8;
    for (int s : {e - 8, e, c})
      if (s < o) --digit;
    if (o != lower) --digit;  // the higher pawn also skips the lower one
    entry = kk * 44 + digit;
  } else if (side_ == 0) {
    c = moverPawns[0];
    const int kind = KindOfPiece(men_.side[0][0]);
    entry = epOffsets_[kk] + RankOf(kind, k1, k2, piece);
  } else {
    c = moverPawns[0];
    int digit = piece;
    for (int s : {e - 8, c, k1, otherPawns[0], k2, e})
      if (s < piece) --digit;
    entry = kk * 58 + digit;
  }
  return normalRange_ + entry * 14 + code(c);
}

std::uint64_t ReferenceIndex::Index(const ClassPosition& pos) const {
  std::vector<Man> men;
  for (int owner = 0; owner < 2; ++owner)
    for (std::size_t i = 0; i < men_.side[owner].size(); ++i) men.push_back({owner, men_.side[owner][i], pos.men[owner][i]});
  int k1 = pos.king[side_], k2 = pos.king[1 - side_];
  int e = pos.ep;
  // Symmetry: mirror so that the mover's king stands on files a-d (pawnless: in a1-d4),
  // and, with pawns, so that the first-named side's pawns advance upwards.
  int x;
  if (pawns_)
    x = (File(k1) >= 4 ? 7 : 0) ^ (pos.swap ? 56 : 0);
  else
    x = (File(k1) >= 4 ? 7 : 0) ^ (Rank(k1) >= 4 ? 56 : 0);
  k1 ^= x;
  k2 ^= x;
  for (Man& m : men) m.square ^= x;
  if (e >= 0) e ^= x;
  if (!pawns_) {
    const bool triangle = File(k1) < 4 && Rank(k1) < 4 && File(k1) >= Rank(k1);
    const bool keep = triangle && (File(k1) != Rank(k1) || File(k2) >= Rank(k2));
    if (!keep) {
      k1 = Transposed(k1);
      k2 = Transposed(k2);
      for (Man& m : men) m.square = Transposed(m.square);
    }
  }
  if (e >= 0 && epEntries_ > 0) return EnPassantIndex(men, k1, k2, e);
  return NormalIndex(men, k1, k2);
}

std::string ReferenceIndex::DigitText() const {
  if (digits_.empty()) return "-";
  std::string text;
  for (const Digit& d : digits_) {
    if (!text.empty()) text += ' ';
    text += std::string(d.count, d.letter) + "(" + std::to_string(d.radix) + ")";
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
