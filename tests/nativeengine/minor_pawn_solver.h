#pragma once
// An exact win/draw/loss solver, written for the tests alone, of king, minor piece and pawn
// against king and pawn with both pawns on one file, the white pawn below the black one. Such
// pawns never pass each other, so every move either stays in the class or captures into a
// four- or three-man ending, which the real Syzygy tables answer.
//
// Squares here are rank-major (a1 0, b1 1, ..., h8 63).

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace minor_pawn_solver {

enum class Minor { Bishop, Knight };
enum Result : std::uint8_t { Draw = 0, WhiteWins = 1, BlackWins = 2 };

struct Position {
  int whiteKing, blackKing, minor, whitePawn, blackPawn;
  bool whiteToMove;
};

class Solver {
 public:
  // The Syzygy tables must be registered before (they answer the captures).
  explicit Solver(Minor minor) : minor_(minor) {}

  // Solves every pawn pair on `file` whose black pawn stands at most `maxGap` ranks above the
  // white one (gaps are solved from the smallest up: pawn moves only close a gap).
  void SolveFile(int file, int maxGap);
  // Solves one blocked pair (the black pawn right in front of the white one, rank-major squares).
  void SolveBlocked(int whitePawn) { SolvePair(whitePawn, whitePawn + 8); }

  // The result of a legal position whose pair was solved; `legal` false for an illegal one.
  Result Value(const Position& position, bool* legal) const;

  // Calls `visit` for every legal position of the solved pairs.
  template <class Visit>
  void ForEach(Visit&& visit) const {
    for (const auto& [pair, values] : pairs_)
      for (int index = 0; index < STATES; ++index) {
        if (values[index] == ILLEGAL) continue;
        const Position p = Decode(index, pair.first, pair.second);
        visit(p, static_cast<Result>(values[index]));
      }
  }

  // FEN of a position of the class (for messages).
  std::string Fen(const Position& position) const;

 private:
  static constexpr int STATES = 64 * 64 * 64 * 2;
  static constexpr std::uint8_t ILLEGAL = 3;
  static int Index(int whiteKing, int blackKing, int minor, bool whiteToMove) {
    return ((whiteKing * 64 + blackKing) * 64 + minor) * 2 + (whiteToMove ? 0 : 1);
  }
  static Position Decode(int index, int whitePawn, int blackPawn);

  void SolvePair(int whitePawn, int blackPawn);
  Result Probe(const std::string& fen) const;

  Minor minor_;
  // Per pawn pair (white pawn square, black pawn square): the result of every state, ILLEGAL
  // for positions that cannot occur.
  std::map<std::pair<int, int>, std::vector<std::uint8_t>> pairs_;
};

}  // namespace minor_pawn_solver
