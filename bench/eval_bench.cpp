// Static evaluation speed over the perft positions: with the pawn and material tables
// warm (every probe hits) and cold (every probe misses and recomputes its entry).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "chess/bitboard.h"
#include "chess/endgame.h"
#include "chess/evaluator.h"
#include "chess/king_patterns.h"
#include "chess/position.h"
#include "chess/zobrist.h"

using namespace zelto;

namespace {

constexpr int ROUNDS = 2000;

std::vector<std::unique_ptr<Position>> load_positions() {
  std::ifstream in(std::string(ZELTO_SHARED_DIR) + "/perft/random-positions.epd");
  std::vector<std::unique_ptr<Position>> positions;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    auto pos = std::make_unique<Position>();
    if (pos->setFen(line.substr(0, line.find(" ;")))) positions.push_back(std::move(pos));
  }
  return positions;
}

// Evaluates every position ROUNDS times with one evaluator (its tables hold all of them);
// `cold` spoils both table slots before each call.
void measure(const char* label, std::vector<std::unique_ptr<Position>>& positions, bool cold) {
  Evaluator ev(*positions.front());
  std::int64_t checksum = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < ROUNDS; ++round)
    for (auto& pos : positions) {
      ev.position = pos.get();
      if (cold) {
        const StateRecord& st = *pos->state;
        ev.materialTable.slot(st.materialKey)->key = ~st.materialKey;
        ev.pawnTable.slot(st.pawnKey)->key = ~st.pawnKey;
      }
      int score = 0, threats[2];
      std::uint8_t flags;
      ev.evaluate(score, threats, flags);
      checksum += score + threats[0] + threats[1] + flags;
    }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const double evals = static_cast<double>(ROUNDS) * static_cast<double>(positions.size());
  std::printf("eval  perft-positions  %s  %.0f evals  %.0f ms  %.2f Mevals/s  checksum %lld\n", label, evals, ms,
              evals / ms / 1000.0, static_cast<long long>(checksum));
}

}  // namespace

int main() {
  init_bitboards();
  init_zobrist();
  init_endgames();
  init_king_patterns();
  auto positions = load_positions();
  if (positions.empty()) {
    std::fprintf(stderr, "no positions in %s/perft/random-positions.epd\n", ZELTO_SHARED_DIR);
    return 1;
  }
  measure("warm", positions, false);
  measure("cold", positions, true);
  return 0;
}
