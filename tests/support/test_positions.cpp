/*
 * Reads each non-empty line of the shared perft EPD file and keeps the text before its first " ;"
 * (the whole line when there is none).
 */
#include "test_positions.h"

#include <fstream>

#include "process_harness.h"

namespace zelto::test {

std::vector<std::string> perft_position_fens() {
  std::ifstream in(shared_dir() + "/perft/random-positions.epd");
  std::vector<std::string> fens;
  for (std::string line; std::getline(in, line);) {
    const std::size_t end = line.find(" ;");
    if (!line.empty()) fens.push_back(line.substr(0, end));
  }
  return fens;
}

}  // namespace zelto::test
