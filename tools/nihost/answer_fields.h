#pragma once
// nihost's decoding of the fields that several answer records share: squares and moves,
// and the time, score, progress and statistics sub-records of a line. Printed as name=value.

#include <cstdint>
#include <string>

#include "wire_format.h"

namespace nihost {

std::string square_name(int square);
// An InterfaceMove word: from, to, and the promotion piece's letter.
std::string move_text(std::int32_t word);

// The bodies of a progress (7) and a statistics (9) record after their number.
std::string progress_fields(Reader& r);
std::string statistics_fields(Reader& r);
// A progress or statistics sub-record in its chunk; a wrong number prints the name alone.
std::string read_progress(Reader& r);
std::string read_statistics(Reader& r);
// What follows a line's moves: time, score, progress and statistics sub-records, each with
// a leading space.
std::string line_tail(Reader& r);

}  // namespace nihost
