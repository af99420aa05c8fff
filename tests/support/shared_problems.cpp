/*
 * Reads the shared problem list line by line and keeps each "# n" line whose n is at most
 * maxMoves. Each kept line becomes a DirectMate: the count, the FEN between the second word and "
 * | ", and the first word of each ";"-separated solution turned into a key.
 */
#include "shared_problems.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "process_harness.h"

namespace zelto::test {

std::vector<DirectMate> shared_direct_mates(int maxMoves) {
  std::ifstream in(shared_dir() + "/problems/problems.txt");
  std::vector<DirectMate> out;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("# ", 0) != 0) continue;
    DirectMate p;
    p.moves = std::stoi(line.substr(2));
    if (p.moves > maxMoves) continue;
    const std::size_t fenStart = line.find(' ', 2) + 1;
    const std::size_t bar = line.find(" | ");
    p.fen = line.substr(fenStart, bar - fenStart);
    std::istringstream solutions(line.substr(bar + 3));
    bool first = true;
    for (std::string word; solutions >> word;) {
      if (word == ";") {
        first = true;
        continue;
      }
      // Only the first word after the start or after a ";" is read; the rest of that solution line
      // is skipped.
      if (!first) continue;
      first = false;
      // Characters 0-1 and 3-4 give the two squares; a seventh character is lowercased and
      // appended, as UCI writes a promotion.
      std::string key = word.substr(0, 2) + word.substr(3, 2);
      if (word.size() > 6) key += static_cast<char>(std::tolower(static_cast<unsigned char>(word[6])));
      p.keys.push_back(key);
    }
    out.push_back(p);
  }
  return out;
}

}  // namespace zelto::test
