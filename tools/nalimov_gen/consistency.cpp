/*
 * Checks generated table files against one another by local move consistency. TableSet loads the
 * checked class's files and those of every class a capture or promotion reaches, keyed by a
 * material code, and turns any board into its stored byte. CheckClass walks every position in
 * parallel, looks up its byte and the bytes after each legal move, and records faults under a
 * mutex. A byte reads 0 as a draw, positive v as mate in 127 - v, negative v as mated in 127 + v.
 */
#include "consistency.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <unordered_map>
#include <mutex>
#include <stdexcept>

#include "board.h"
#include "class_positions.h"
#include "reference_index.h"
#include "table_writer.h"

namespace nalimov {

namespace {

int Worth(char c) { return static_cast<int>(std::string("pnbrq").find(c)); }

// Does `a` name the first side against `b`: more men, or as many and stronger ones?
bool NamedFirst(const std::string& a, const std::string& b) {
  // Compared place by place, so "qp" against "rr" is named first because q outranks r; equal
  // strings also count as named first.
  if (a.size() != b.size()) return a.size() > b.size();
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return Worth(a[i]) > Worth(b[i]);
  return true;
}

std::string ClassName(const std::string& first, const std::string& second) {
  std::string name(1, 'k');
  name.append(first);
  name.push_back('k');
  name.append(second);
  return name;
}

// Material of a board as a number: three bits per colour and man type.
std::uint32_t MaterialCode(const std::int8_t* sq) {
  std::uint32_t code = 0;
  for (int s = 0; s < 64; ++s)
    if (sq[s] != 0 && TypeOf(sq[s]) != KING) code += 1u << (3 * (ColourOf(sq[s]) * 5 + TypeOf(sq[s]) - 1));
  return code;
}

// Same layout as the board overload, so a board's code finds the entry registered from a class's
// letters.
std::uint32_t MaterialCode(const std::string& white, const std::string& black) {
  std::uint32_t code = 0;
  for (char c : white) code += 1u << (3 * (TypeOfLetter(c) - 1));
  for (char c : black) code += 1u << (3 * (5 + TypeOfLetter(c) - 1));
  return code;
}

// The files of the checked class and of every class its moves lead to, read once.
class TableSet {
 public:
  explicit TableSet(const std::string& dir) : dir_(dir) {}

  // Loads both sides' files of the class (side 0 only for a symmetric class).
  void Load(const std::string& className) {
    if (className == "kk" || loaded_.count(className)) return;
    loaded_.insert(className);
    const ClassMen men = SplitClassName(className);
    Entry e;
    e.symmetric = SymmetricClass(className);
    e.men[0] = men.side[0];
    e.men[1] = men.side[1];
    for (int side = 0; side < (e.symmetric ? 1 : 2); ++side) {
      // Each file and index lives behind a unique_ptr so the raw pointers kept in Entry stay valid
      // as these vectors grow.
      files_.push_back(std::make_unique<std::vector<std::int8_t>>(ReadTableFile(dir_ + "/" + TableFileName(className, side))));
      indices_.push_back(std::make_unique<ReferenceIndex>(className, side));
      e.file[side] = files_.back().get();
      e.index[side] = indices_.back().get();
    }
    e.firstColour = WHITE;
    // Registered under both colourings so a board with the first-named side black finds the same
    // files; for a symmetric class both codes coincide and the second write wins, which ByteOf
    // then overrides from the side to move.
    byMaterial_[MaterialCode(men.side[0], men.side[1])] = e;
    e.firstColour = BLACK;
    byMaterial_[MaterialCode(men.side[1], men.side[0])] = e;
  }

  // The byte of a board of any loaded class, from its side to move.
  std::int8_t ByteOf(const Board& b) const {
    const std::uint32_t code = MaterialCode(b.sq);
    if (code == 0) return 0;  // bare kings
    const auto it = byMaterial_.find(code);
    if (it == byMaterial_.end()) throw std::runtime_error("no file for a material reached by a move");
    const Entry& e = it->second;
    int first = e.firstColour;
    if (e.symmetric) first = b.stm;  // its one file has the first-named side to move
    // ByteOf runs on many checker threads at once; each thread reuses its own position's vectors
    // rather than sharing one.
    thread_local ClassPosition pos;
    pos.swap = first == BLACK;
    pos.king[0] = KingSquare(b, first);
    pos.king[1] = KingSquare(b, 1 - first);
    for (int owner = 0; owner < 2; ++owner) {
      const int colour = owner == 0 ? first : 1 - first;
      pos.men[owner].clear();
      bool used[64] = {};
      // Each letter takes the lowest unused square holding that man, so equal men come in
      // increasing square order; the matching material code means the scan finds one.
      for (char c : e.men[owner]) {
        int s = 0;
        while (used[s] || b.sq[s] != MakeMan(colour, TypeOfLetter(c))) ++s;
        used[s] = true;
        pos.men[owner].push_back(s);
      }
    }
    pos.ep = b.ep;
    const int side = b.stm == first ? 0 : 1;
    const std::vector<std::int8_t>& file = *e.file[side];
    const std::uint64_t index = e.index[side]->Index(pos);
    return index < file.size() ? file[index] : BYTE_NONE;
  }

 private:
  struct Entry {
    bool symmetric = false;
    int firstColour = WHITE;
    std::string men[2];  // the first-named side's letters, the other's
    const std::vector<std::int8_t>* file[2] = {};
    const ReferenceIndex* index[2] = {};
  };
  std::string dir_;
  std::set<std::string> loaded_;
  std::vector<std::unique_ptr<std::vector<std::int8_t>>> files_;
  std::vector<std::unique_ptr<ReferenceIndex>> indices_;
  std::unordered_map<std::uint32_t, Entry> byMaterial_;
};

std::string ClassOfMaterial(const Material& m) {
  const bool whiteFirst = NamedFirst(m.men[WHITE], m.men[BLACK]);
  return ClassName(m.men[whiteFirst ? WHITE : BLACK], m.men[whiteFirst ? BLACK : WHITE]);
}

}  // namespace

CheckReport CheckClass(const std::string& className, const std::string& dir, int threads, int stride) {
  TableSet tables(dir);
  tables.Load(className);
  // All successor classes are loaded before the threads start, so during the walk ByteOf only
  // reads shared state.
  for (const Material& next : Successors(MaterialOfClass(className))) tables.Load(ClassOfMaterial(next));

  CheckReport report;
  std::mutex mutex;
  // The lock keeps the count and the first ten examples consistent across threads; callers write
  // `return fault(...)` to end a position's visit.
  auto fault = [&](const ClassPosition& pos, int side, const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex);
    if (report.examples.size() < 10) {
      char text[160];
      std::snprintf(text, sizeof text, "%s side %d, kings %d %d, men", className.c_str(), side, pos.king[0], pos.king[1]);
      std::string line = text;
      for (const auto& men : pos.men)
        for (int s : men) line.append(" ").append(std::to_string(s));
      line.append(": ").append(why);
      report.examples.push_back(line);
    }
    ++report.faults;
  };
  for (int side = 0; side < (SymmetricClass(className) ? 1 : 2); ++side) {
    // One counter per thread number (at most 64), summed only after all threads have joined, so
    // counting needs no atomics.
    std::vector<std::uint64_t> counted(64, 0);
    ForEachPositionParallel(className, side, false, threads, [&](int thread, const ClassPosition& pos, const Board& b) {
      ++counted[thread];
      const std::int8_t v = tables.ByteOf(b);
      Move moves[MAX_MOVES];
      const int n = LegalMoves(b, moves);
      if (v == BYTE_NONE) return fault(pos, side, "no value");
      if (n == 0) {
        // -126 reads as mated in 1: no moves while in check is checkmate, otherwise stalemate and
        // a draw.
        const std::int8_t expected = InCheck(b, b.stm) ? -126 : 0;
        if (v != expected) fault(pos, side, "checkmate or stalemate holds " + std::to_string(v));
        return;
      }
      int shortestLoss = 1000, longestWin = 0, draws = 0, losses = 0;
      for (int i = 0; i < n; ++i) {
        const std::int8_t w = tables.ByteOf(Play(b, moves[i]));  // from the opponent's side
        if (w == BYTE_NONE) return fault(pos, side, "a move reaches a position without value");
        if (w == 0)
          ++draws;
        else if (w < 0) {
          ++losses;
          shortestLoss = std::min(shortestLoss, 127 + w);  // the opponent is mated in 127 + w
        } else {
          longestWin = std::max(longestWin, 127 - w);  // the opponent mates in 127 - w
        }
      }
      if (v > 0) {
        // Example: v 125 is mate in 2, so some move must reach w -125 (opponent mated in 2) and
        // none a quicker loss such as w -126.
        if (losses == 0 || shortestLoss != 127 - v) fault(pos, side, "mate in " + std::to_string(127 - v) + " without its move");
      } else if (v < 0) {
        // Example: v -125 is mated in 2, so every move must reach a win and the slowest of them, w
        // 126, mates in 1.
        if (losses || draws || longestWin != 127 + v - 1)
          fault(pos, side, "mated in " + std::to_string(127 + v) + " but the longest reply mates in " + std::to_string(longestWin));
      } else if (losses || draws == 0) {
        fault(pos, side, "draw with a winning move or without a drawing one");
      }
    }, stride);
    for (std::uint64_t c : counted) report.positions += c;
  }
  return report;
}

}  // namespace nalimov
