#pragma once
// The data built into the library: the index tables, the KPK and blocked-pawn rows, and the
// KRKP, KQKP and KRKN images with the KRKN pre-check masks, all from the solver.

#include <string>

#include "source_writer.h"

namespace bitbase_gen {

// The king-pair, triangle and symmetry tables as C++ definitions.
void write_index_tables(SourceWriter& out);

// Solves, encodes and writes sourceDir/bitbase_data.cpp; 0 on success.
int run_embedded(const std::string& sourceDir, int threads, const std::string& command);

}  // namespace bitbase_gen
