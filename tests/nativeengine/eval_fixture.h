#pragma once
// Set-up shared by the evaluation's tests, beside the core's (StartCore, Sq, Root): the FEN
// of a record, the colour-flipped FEN (ranks mirrored, colours and side to move exchanged),
// and the full evaluation of a FEN as the root set-up evaluates the root.

#include <string>
#include <string_view>

#include "core_fixture.h"
#include "nativeengine/eval_scratch.h"
#include "nativeengine/ply_record.h"

namespace zeltomax::test {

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
