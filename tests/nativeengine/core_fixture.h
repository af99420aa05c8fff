#pragma once
// Shared set-up of the core's tests: the core started once as the library starts it, and small
// helpers to name squares and moves and to reach a position from a FEN.

#include <cstdint>
#include <string_view>

#include "nativeengine/ply_record.h"

namespace zeltomax::test {

// Starts the core once per test binary (smallest hash tables); later calls do nothing.
void StartCore();

// Square from its name ("e4").
constexpr int Sq(std::string_view name) { return (name[0] - 'a') * 8 + (name[1] - '1'); }
// Move from "e2e4" and a kind.
constexpr EngineMove Mv(std::string_view text, EngineMove kind = KIND_NORMAL) {
  return MakeEngineMove(Sq(text.substr(0, 2)), Sq(text.substr(2, 2)), kind);
}

// The main search's root set up from a FEN (the test fails on a bad FEN).
PlyRecord* Root(std::string_view fen);

}  // namespace zeltomax::test
