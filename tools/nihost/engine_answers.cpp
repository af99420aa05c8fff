#include "engine_answers.h"

#include <string>

namespace nihost {

namespace {

std::string square_text(int square) {
  if (square < 0 || square > 63) return "??";
  return {static_cast<char>('a' + square / 8), static_cast<char>('1' + square % 8)};
}

std::string move_word(std::int32_t word) {
  const auto w = static_cast<std::uint32_t>(word);
  std::string text = square_text(static_cast<int>(w & 0xff)) + square_text(static_cast<int>((w >> 8) & 0xff));
  const unsigned promotion = w >> 24;
  if (promotion >= 2 && promotion <= 5) text += "qnbr"[promotion - 2];
  return text;
}

// The sub-records of a line, each in its chunk; a wrong number prints the name alone.
void time_fields(Reader& r, std::ostream& out) {
  r.begin();
  out << " time ms=" << (r.i32() == 11 ? r.u64() : 0);
  r.end();
}

void score_fields(Reader& r, std::ostream& out) {
  r.begin();
  out << " score";
  if (r.i32() == 10) {
    const std::int32_t value = r.i32();
    const std::int32_t kind = r.i32();
    out << " value=" << value << " kind=" << kind << " third=" << r.i32();
  }
  r.end();
}

void progress_fields(Reader& r, std::ostream& out) {
  r.begin();
  out << " progress";
  if (r.i32() == 7) {
    const std::int32_t depth = r.i32();
    const std::int32_t second = r.i32();
    out << " depth=" << depth << " second=" << second << " seldepth=" << r.i32();
  }
  r.end();
}

void statistics_values(Reader& r, std::ostream& out) {
  static const char* const labels[] = {"nodes", "nps", "tbhits", "fourth"};
  for (const char* label : labels) out << ' ' << label << '=' << r.u64();
}

void statistics_fields(Reader& r, std::ostream& out) {
  r.begin();
  out << " statistics";
  if (r.i32() == 9) statistics_values(r, out);
  r.end();
}

void line_tail(Reader& r, std::ostream& out) {
  time_fields(r, out);
  score_fields(r, out);
  progress_fields(r, out);
  statistics_fields(r, out);
}

// Kind 13: int32 n and n moves.
void best_line(Reader& r, std::ostream& out) {
  out << "line 13 moves";
  r.begin();
  const std::int32_t n = r.i32();
  for (std::int32_t i = 0; i < n && r.left() >= 4; ++i) out << ' ' << move_word(r.i32());
  r.end();
  line_tail(r, out);
}

// Kind 25: pairs {move, flags} (a flagged move shows /flags), then items of three values.
void service_line(Reader& r, std::ostream& out) {
  out << "line 25 moves";
  r.begin();
  const std::int32_t pairs = r.i32();
  for (std::int32_t i = 0; i < pairs && r.left() >= 8; ++i) {
    out << ' ' << move_word(r.i32());
    if (const std::int32_t flags = r.i32(); flags != 0) out << '/' << flags;
  }
  const std::int32_t items = r.i32();
  out << " items=" << items;
  for (std::int32_t i = 0; i < items && r.left() >= 12; ++i) {
    const std::int32_t value = r.i32();
    const std::int32_t kind = r.i32();
    out << " (value=" << value << " kind=" << kind << " third=" << r.i32() << ')';
  }
  r.end();
  line_tail(r, out);
}

// Tag 22: 12 planes of 64 x 64 u16; a summary and the largest share of each plane.
void history_statistics(Reader& r, std::ostream& out) {
  static const char pieces[] = "KQNBRPkqnbrp";
  std::uint64_t sum = 0;
  int nonzero = 0;
  std::string best;
  for (int plane = 0; plane < 12; ++plane) {
    int top = 0, topIndex = -1;
    for (int index = 0; index < 64 * 64; ++index) {
      const int value = r.u8() | r.u8() << 8;
      if (value == 0) continue;
      ++nonzero;
      sum += static_cast<std::uint64_t>(value);
      if (value > top) {
        top = value;
        topIndex = index;
      }
    }
    if (topIndex >= 0)
      best += std::string(" ") + pieces[plane] + ':' + square_text(topIndex / 64) + square_text(topIndex % 64) + '=' +
              std::to_string(top);
  }
  out << "history planes=12 nonzero=" << nonzero << " sum=" << sum << best;
}

}  // namespace

bool print_engine_answer(std::int32_t code, Reader& r, std::ostream& out) {
  switch (code) {
    case 9:
      out << "statistics";
      statistics_values(r, out);
      return true;
    case 13:
      best_line(r, out);
      return true;
    case 22:
      history_statistics(r, out);
      return true;
    case 25:
      service_line(r, out);
      return true;
    default:
      return false;
  }
}

}  // namespace nihost
