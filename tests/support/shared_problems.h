#pragma once
// The direct mates of the shared problem set, read for the engines' mate tests.

#include <string>
#include <vector>

namespace zelto::test {

struct DirectMate {
  int moves;
  std::string fen;
  std::vector<std::string> keys;  // the first move of every published solution, as UCI text
};

// The lines "# n FEN | key line ; key line ..." of problems/problems.txt with n <= maxMoves.
std::vector<DirectMate> shared_direct_mates(int maxMoves);

}  // namespace zelto::test
