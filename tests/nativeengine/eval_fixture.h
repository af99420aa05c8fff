#pragma once
// Set-up shared by the evaluation's tests: the core started once, positions from FEN text,
// the colour-flipped FEN of a record (ranks mirrored, colours and side to move exchanged),
// and the full evaluation of a FEN as the root set-up evaluates the root.

#include <string>
#include <string_view>

#include "nativeengine/eval_scratch.h"
#include "nativeengine/ply_record.h"

namespace zeltomax::test {

// Starts the core once per test binary (smallest hash tables).
void StartEvalCore();

// Square from its name ("e4").
constexpr int Sq(std::string_view name) { return (name[0] - 'a') * 8 + (name[1] - '1'); }

// The main search's root set up from a FEN (the test fails on a bad FEN).
PlyRecord* RootFromFen(std::string_view fen);

// The FEN of a record's board, side, castling rights and en-passant square.
std::string FenOf(const PlyRecord& record);
// The same position with ranks mirrored and colours exchanged.
std::string FlippedFen(const PlyRecord& record);
std::string FlippedFen(std::string_view fen);

// The full evaluation of a FEN (parent's window open): the record's eval, the mover's view.
int EvaluateFen(std::string_view fen);
// The same, taken apart.
EvalTrace TraceFen(std::string_view fen);

}  // namespace zeltomax::test
