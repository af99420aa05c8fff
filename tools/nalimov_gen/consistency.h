#pragma once
// The local consistency check of generated files, written apart from the solver: it reads
// only the files, and holds each position's byte against the bytes after its legal moves.
//   mate in n:   some move reaches "mated in n" and none a shorter loss;
//   mated in n:  every move reaches a win, the longest being a mate in n - 1;
//   draw:        no move reaches a loss, and some move reaches a draw;
//   checkmate:   mated in 1; stalemate: a draw; no legal position holds 127.

#include <cstdint>
#include <string>
#include <vector>

namespace nalimov {

struct CheckReport {
  std::uint64_t positions = 0;
  std::uint64_t faults = 0;
  std::vector<std::string> examples;  // the first few faults, as text
  bool Passed() const { return faults == 0; }
};

// Checks both sides of the class in `dir`; the files of every class a capture or a
// promotion leads to must be there too (bare kings are a draw without a file). With
// `stride` above 1 only a sample of the positions is checked.
CheckReport CheckClass(const std::string& className, const std::string& dir, int threads, int stride = 1);

}  // namespace nalimov
