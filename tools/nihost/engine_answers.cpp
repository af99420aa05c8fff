/*
 * Prints the bodies of the two engine-specific answer records, history statistics and the service
 * line, each as one name=value line. print_engine_answer dispatches on a code already read; the
 * service line reuses move_text and line_tail from the shared decoders.
 */
#include "engine_answers.h"

#include <string>

#include "answer_fields.h"

namespace nihost {

namespace {

// Kind 25: pairs {move, flags} (a flagged move shows /flags), then items of three values.
void service_line(Reader& r, std::ostream& out) {
  out << "line 25 moves";
  r.begin();
  const std::int32_t pairs = r.i32();
  // Both the stated count and the bytes left bound the loop, so an oversized count stops at the
  // chunk's end; each pair takes 8 bytes.
  for (std::int32_t i = 0; i < pairs && r.left() >= 8; ++i) {
    out << ' ' << move_text(r.i32());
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
  out << line_tail(r);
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
      // Two bytes, low first, make one u16. An index is from * 64 + to, which is why the top entry
      // prints as two squares.
      const int value = r.u8() | r.u8() << 8;
      if (value == 0) continue;
      ++nonzero;
      sum += static_cast<std::uint64_t>(value);
      if (value > top) {
        top = value;
        topIndex = index;
      }
    }
    // A plane that holds only zeros adds nothing to `best`.
    if (topIndex >= 0)
      best += std::string(" ") + pieces[plane] + ':' + square_name(topIndex / 64) + square_name(topIndex % 64) + '=' +
              std::to_string(top);
  }
  out << "history planes=12 nonzero=" << nonzero << " sum=" << sum << best;
}

}  // namespace

bool print_engine_answer(std::int32_t code, Reader& r, std::ostream& out) {
  switch (code) {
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
