#include "perft_walk.h"

#include <charconv>

#include "chess/move_picker.h"
#include "chess/position.h"

namespace zelto {

int count_legal_moves(const Position& pos) {
  // Only the count matters here: the generator stages without ordering or filters.
  MovePicker picker(pos, LIST_NORMAL, DEFAULT_TT_MOVE, DEFAULT_KILLERS, empty_history(), 0);
  if (pos.inCheck()) {
    picker.stageEvasions();
  } else {
    picker.stageCaptures(pos.byColour[pos.sideToMove ^ 1]);
    picker.addCastling();
    picker.stageQuiets(~pos.occupied());
  }
  int count = 0;
  for (const Move* p = picker.cur; p < picker.end; ++p) count += pos.isLegal(*p);
  return count;
}

std::uint64_t perft(Position& pos, int depth) {
  pos.updateCheckInfo();
  if (depth <= 1) return depth == 1 ? static_cast<std::uint64_t>(count_legal_moves(pos)) : 1;
  MovePicker picker(pos, pos.inCheck() ? LIST_EVASIONS : LIST_NORMAL, DEFAULT_TT_MOVE, DEFAULT_KILLERS,
                    empty_history(), 0);
  std::uint64_t leaves = 0;
  for (Move m; (m = picker.nextMove()) != MOVE_NONE;) {
    if (!pos.isLegal(m)) continue;
    pos.doMove(m, pos.givesCheck(m));
    leaves += perft(pos, depth - 1);
    pos.undoMove();
  }
  return leaves;
}

namespace {
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}
}  // namespace

bool parse_perft_line(std::string_view line, PerftCase& out) {
  out = PerftCase{};
  line = trim(line);
  if (line.empty() || line.front() == '#') return false;
  std::size_t semicolon = line.find(';');
  out.fen = std::string(trim(line.substr(0, semicolon)));
  while (semicolon != std::string_view::npos) {
    line.remove_prefix(semicolon + 1);
    semicolon = line.find(';');
    const std::string_view field = trim(line.substr(0, semicolon));
    if (field.starts_with("id ")) {
      out.name = std::string(trim(field.substr(3)));
      continue;
    }
    if (field.size() < 4 || field[0] != 'D') return false;
    const std::size_t blank = field.find(' ');
    if (blank == std::string_view::npos) return false;
    unsigned depth = 0;
    std::uint64_t count = 0;
    const auto d = std::from_chars(field.data() + 1, field.data() + blank, depth);
    const std::string_view number = trim(field.substr(blank));
    const auto c = std::from_chars(number.data(), number.data() + number.size(), count);
    if (d.ec != std::errc{} || c.ec != std::errc{} || c.ptr != number.data() + number.size()) return false;
    if (depth != out.counts.size() + 1) return false;
    out.counts.push_back(count);
  }
  return !out.fen.empty() && !out.counts.empty();
}

}  // namespace zelto
