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
class Searcher;
class TransTable;

using CommandHandler = std::function<void(std::istringstream& stream)>;
using CommandTable = std::map<std::string, CommandHandler>;

// The four long-lived objects of the engine, created by uciLoop in this order and
// destroyed in reverse. rootPosition is changed only by the UCI thread while no search
// runs; mainSearcher searches it on the worker thread.
extern TransTable* transTable;
extern Position* rootPosition;
extern Evaluator* rootEvaluator;  // bound to rootPosition
extern Searcher* mainSearcher;

// Rewrites an input line before dispatch: shorthands and bare FEN text.
std::string rewrite_input_line(const std::string& line, const CommandTable& commands);

void uciLoop();

}  // namespace zelto
