#include "answer_fields.h"

#include <sstream>

namespace nihost {

std::string square_name(int square) {
  if (square < 0 || square > 63) return "??";
  return {static_cast<char>('a' + square / 8), static_cast<char>('1' + square % 8)};
}

std::string move_text(std::int32_t word) {
  const auto w = static_cast<std::uint32_t>(word);
  std::string text = square_name(static_cast<int>(w & 0xff)) + square_name(static_cast<int>((w >> 8) & 0xff));
  const unsigned promotion = w >> 24;
  if (promotion >= 2 && promotion <= 5) text += "qnbr"[promotion - 2];
  return text;
}

// Field labels: the framework leaves the meaning of the last two progress values and of
// the statistics open; the labels name what the chess engine library sends in them.
std::string progress_fields(Reader& r) {
  std::ostringstream out;
  out << "depth=" << r.i32();
  out << " second=" << r.i32();
  out << " seldepth=" << r.i32();
  return out.str();
}

std::string statistics_fields(Reader& r) {
  static const char* const labels[] = {"nodes", "nps", "tbhits", "fourth"};
  std::ostringstream out;
  for (int i = 0; i < 4; ++i) out << (i ? " " : "") << labels[i] << '=' << r.u64();
  return out.str();
}

std::string read_progress(Reader& r) {
  r.begin();
  const std::int32_t code = r.i32();
  std::string text = "progress";
  if (code == 7) text += ' ' + progress_fields(r);
  r.end();
  return text;
}

std::string read_statistics(Reader& r) {
  r.begin();
  std::string text = "statistics";
  if (r.i32() == 9) text += ' ' + statistics_fields(r);
  r.end();
  return text;
}

std::string line_tail(Reader& r) {
  std::ostringstream out;
  r.begin();
  out << " time ms=" << (r.i32() == 11 ? r.u64() : 0);
  r.end();
  r.begin();
  if (r.i32() == 10) {
    const std::int32_t value = r.i32();
    const std::int32_t scoreKind = r.i32();
    out << " score value=" << value << " kind=" << scoreKind << " third=" << r.i32();
    // The problem solver's score carries its wins, draws and losses counts too.
    if (r.left() >= 12) {
      const std::int32_t wins = r.i32();
      const std::int32_t draws = r.i32();
      out << " wins=" << wins << " draws=" << draws << " losses=" << r.i32();
    }
  }
  r.end();
  out << ' ' << read_progress(r) << ' ' << read_statistics(r);
  return out.str();
}

}  // namespace nihost
