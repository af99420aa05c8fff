#pragma once
// nihost's decoding of the answer records that only the chess engine library sends, and of
// the framework records it sends alone: statistics (9), a best line (13), the history
// statistics (22) and the service line (25). Fields are printed as name=value.

#include <cstdint>
#include <ostream>

#include "wire_format.h"

namespace nihost {

// Prints the body of a record whose number `code` was read already; false for another code.
bool print_engine_answer(std::int32_t code, Reader& r, std::ostream& out);

}  // namespace nihost
