#pragma once
// nihost's UCI mode: standard input and output speak UCI, and every UCI command becomes the
// native-interface command a host sends (open, search with the clock, stop, ponder hit, new
// game, hash size, options); the library's answers become "info" lines and "bestmove".

#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "wire_format.h"

namespace nihost {

struct UciOption {
  std::int32_t kind = 0;  // the description's option kind: 1/5 check, 2/6 spin, 4 combo, 3/7/8 string
  std::string name;
  std::int32_t defaultValue = 0, minimum = 0, maximum = 0;
  std::string defaultText;
  std::vector<std::string> choices;
};

struct UciLink {
  std::string engineName;
  std::string author;
  std::vector<UciOption> options;
  // Sends one command in nihost's command syntax as a message; false when it cannot be sent.
  std::function<bool(const std::string&)> command;
};

// One answer record of the library (any of its threads), read from its chunk.
void uci_record(Reader& r);
// Runs the UCI loop until "quit" or the end of input; the exit code.
int run_uci(const UciLink& link, std::istream& in);

}  // namespace nihost
