#include "consistency.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>

#include "board.h"
#include "class_positions.h"
#include "reference_index.h"
#include "table_writer.h"

namespace nalimov {

namespace {

int Worth(char c) { return static_cast<int>(std::string("pnbrq").find(c)); }

// A side's men in name order as letters.
std::string MenOf(const Board& b, int colour) {
  std::string men;
  for (char c : std::string("qrbnp"))
    for (int s = 0; s < 64; ++s)
      if (b.sq[s] == MakeMan(colour, TypeOfLetter(c))) men += c;
  return men;
}

// Does `a` name the first side against `b`: more men, or as many and stronger ones?
bool NamedFirst(const std::string& a, const std::string& b) {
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

// The files of the checked class and of every class its moves lead to, read once.
class TableSet {
 public:
  explicit TableSet(const std::string& dir) : dir_(dir) {}

  // Loads both sides' files of the class (side 0 only for a symmetric class).
  void Load(const std::string& className) {
    if (className == "kk" || files_.count(className + "0")) return;
    for (int side = 0; side < (SymmetricClass(className) ? 1 : 2); ++side) {
      files_[className + std::to_string(side)] = ReadTableFile(dir_ + "/" + TableFileName(className, side));
      index_.emplace(className + std::to_string(side), ReferenceIndex(className, side));
    }
  }

  // The byte of a board of any loaded class, from its side to move.
  std::int8_t ByteOf(const Board& b) const {
    const std::string white = MenOf(b, WHITE), black = MenOf(b, BLACK);
    if (white.empty() && black.empty()) return 0;
    int first = NamedFirst(white, black) ? WHITE : BLACK;
    const std::string name = ClassName(first == WHITE ? white : black, first == WHITE ? black : white);
    if (SymmetricClass(name)) first = b.stm;  // its one file has the first-named side to move
    ClassPosition pos;
    pos.swap = first == BLACK;
    pos.king[0] = KingSquare(b, first);
    pos.king[1] = KingSquare(b, 1 - first);
    for (int owner = 0; owner < 2; ++owner) {
      const int colour = owner == 0 ? first : 1 - first;
      bool used[64] = {};
      for (char c : owner == 0 ? (first == WHITE ? white : black) : (first == WHITE ? black : white)) {
        int s = 0;
        while (used[s] || b.sq[s] != MakeMan(colour, TypeOfLetter(c))) ++s;
        used[s] = true;
        pos.men[owner].push_back(s);
      }
    }
    pos.ep = b.ep;
    const int side = b.stm == first ? 0 : 1;
    const std::string key = name + std::to_string(side);
    const auto file = files_.find(key);
    if (file == files_.end()) throw std::runtime_error("no file for " + key);
    const std::uint64_t index = index_.at(key).Index(pos);
    return index < file->second.size() ? file->second[index] : BYTE_NONE;
  }

 private:
  std::string dir_;
  std::map<std::string, std::vector<std::int8_t>> files_;
  std::map<std::string, ReferenceIndex> index_;
};

std::string ClassOfMaterial(const Material& m) {
  const bool whiteFirst = NamedFirst(m.men[WHITE], m.men[BLACK]);
  return ClassName(m.men[whiteFirst ? WHITE : BLACK], m.men[whiteFirst ? BLACK : WHITE]);
}

}  // namespace

CheckReport CheckClass(const std::string& className, const std::string& dir, int threads) {
  TableSet tables(dir);
  tables.Load(className);
  for (const Material& next : Successors(MaterialOfClass(className))) tables.Load(ClassOfMaterial(next));

  CheckReport report;
  std::mutex mutex;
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
    std::vector<std::uint64_t> counted(64, 0);
    ForEachPositionParallel(className, side, false, threads, [&](int thread, const ClassPosition& pos, const Board& b) {
      ++counted[thread];
      const std::int8_t v = tables.ByteOf(b);
      Move moves[MAX_MOVES];
      const int n = LegalMoves(b, moves);
      if (v == BYTE_NONE) return fault(pos, side, "no value");
      if (n == 0) {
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
        if (losses == 0 || shortestLoss != 127 - v) fault(pos, side, "mate in " + std::to_string(127 - v) + " without its move");
      } else if (v < 0) {
        if (losses || draws || longestWin != 127 + v - 1)
          fault(pos, side, "mated in " + std::to_string(127 + v) + " but the longest reply mates in " + std::to_string(longestWin));
      } else if (losses || draws == 0) {
        fault(pos, side, "draw with a winning move or without a drawing one");
      }
    });
    for (std::uint64_t c : counted) report.positions += c;
  }
  return report;
}

}  // namespace nalimov
