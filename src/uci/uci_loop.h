#pragma once
// The UCI command loop: reads standard input line by line and dispatches each line
// by its first word.

#include <cstdio>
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
// Looked up by a view of the line's first word, which is not copied out of the line.
using CommandTable = std::map<std::string, CommandHandler, std::less<>>;

// The four long-lived objects of the engine, created by uciLoop in this order and
// destroyed in reverse. rootPosition is changed only by the UCI thread while no search
// runs; mainSearcher searches it on the worker thread.
extern TransTable* transTable;
extern Position* rootPosition;
extern Evaluator* rootEvaluator;  // bound to rootPosition
extern Searcher* mainSearcher;

// Destroys the four objects in reverse order and leaves their pointers null.
void delete_engine_objects();

// Rewrites an input line in place before dispatch: shorthands and bare FEN text.
void rewrite_input_line(std::string& line, const CommandTable& commands);

// Reads the next line of `in` into `line`, without its '\n': the one copy of it the engine
// holds. A line too long to hold is read to its end and dropped, its memory given back; a
// last line without '\n' is a line; END once nothing is left.
enum class LineRead { LINE, TOO_LONG, END };
LineRead read_line(std::FILE* in, std::string& line);

// The answer to a line the engine has no room for.
inline constexpr const char* NO_ROOM_FOR_LINE = "info string no room for a line this long: it is ignored\n";

// The answer when the search thread cannot be started: the engine cannot search, and ends.
inline constexpr const char* NO_SEARCH_THREAD =
    "info string the search thread could not be started: the engine ends\n";

// Runs the engine until "quit" or the end of input; false when it could not run at all
// (its search thread could not be started).
bool uciLoop();

}  // namespace zelto
