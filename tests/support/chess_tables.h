#pragma once
// The chess core's start-up tables, built once per test process in the engine's
// start-up order (the key generator must run exactly once, as at engine start-up).

#include <mutex>

#include "chess/bitboard.h"
#include "chess/endgame.h"
#include "chess/king_patterns.h"
#include "chess/zobrist.h"

namespace zelto::test {

inline void init_chess_tables() {
  static std::once_flag once;
  std::call_once(once, [] {
    init_bitboards();
    init_zobrist();
    init_endgames();
    init_king_patterns();
  });
}

}  // namespace zelto::test
