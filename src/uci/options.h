#pragma once
// The UCI options: their values and the "uci" and "setoption" commands.

#include <sstream>
#include <string>

namespace zelto {

extern int optThreads;
extern int optHash;  // MB
extern bool optPonder;
extern int optContempt;
extern int optMultiPV;
extern std::string optSyzygyPath;  // shown by "uci"; stays empty (the path goes to tb_init)
extern bool optLogging;            // the logging build's "Logging" option

// The machine's logical processors: the most search threads "Threads" allows.
int logical_processors();

void onUci(std::istringstream& stream);
void onSetOption(std::istringstream& stream);

}  // namespace zelto
