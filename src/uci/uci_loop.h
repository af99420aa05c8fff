#pragma once
// The UCI command loop: reads standard input line by line and dispatches each line
// by its first word.

#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace zelto {

class Position;
class Evaluator;

using CommandHandler = std::function<void(std::istringstream& stream)>;
using CommandTable = std::map<std::string, CommandHandler>;

// The UCI thread's position; "position" sets it, searches start from it.
extern Position* rootPosition;
// The UCI thread's evaluator, bound to rootPosition.
extern Evaluator* rootEvaluator;

// Rewrites an input line before dispatch: shorthands and bare FEN text.
std::string rewrite_input_line(const std::string& line, const CommandTable& commands);

void uciLoop();

}  // namespace zelto
