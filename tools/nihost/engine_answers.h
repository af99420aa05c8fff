#pragma once
// nihost's decoding of the answer records that only the chess engine library sends: the
// history statistics (22) and the service line (25). Fields are printed as name=value.

#include <cstdint>
#include <ostream>

#include "wire_format.h"

namespace nihost {

// Prints the body of a record whose number `code` was read already; false for another code.
bool print_engine_answer(std::int32_t code, Reader& r, std::ostream& out);

}  // namespace nihost
