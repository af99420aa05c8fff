#include "uci/uci_loop.h"

#include <new>
#include <string_view>
#include <thread>

#include "chess/evaluator.h"
#include "chess/move_text.h"
#include "chess/position.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/std_thread_start.h"
#include "search/logging.h"
#include "search/searcher.h"
#include "search/trans_table.h"
#include "syzygy/tbprobe.h"
#include "uci/options.h"
#include "uci/search_commands.h"
#include "uci/search_worker.h"

namespace zelto {

TransTable* transTable = nullptr;
Position* rootPosition = nullptr;
Evaluator* rootEvaluator = nullptr;
Searcher* mainSearcher = nullptr;

namespace {

void onIsReady(std::istringstream&) { platform::write_lines("readyok\n"); }

void onFlip(std::istringstream& stream) {
  std::lock_guard lock(platform::outputMutex);
  platform::write_lines_locked("command not implemented yet: ");
  platform::write_lines_locked(stream.view());  // the whole line, read where it is
  platform::write_lines_locked("\n");
}

// Debug display: one row per file, the ranks as columns.
void onPrint(std::istringstream&) {
  stop_search();  // a running search moves pieces on rootPosition
  const Position& pos = *rootPosition;
  std::string out = "\n   1 2 3 4 5 6 7 8\n";
  for (int file = 0; file < 8; ++file) {
    out += static_cast<char>('A' + file);
    out += ' ';
    for (int rank = 0; rank < 8; ++rank) {
      out += ' ';
      out += PIECE_CHARS[pos.board[make_square(file, rank)]];
    }
    out += '\n';
  }
  out += "   1 2 3 4 5 6 7 8\n";
  out += pos.sideToMove == WHITE ? "WHITE\ntomove=white\n" : "BLACK\ntomove=black\n";
  out += "current=";
  for (const StateRecord* st = pos.stateBase; st < pos.state; ++st) {
    // The letter is the piece that made the move (its from-square is empty by now).
    const Move m = st->move;
    out += ' ';
    out += PIECE_CHARS[st->moved];
    out += square_to_text(move_from(m));
    out += (m & MOVE_CAPTURE) ? 'x' : '-';
    out += square_to_text(move_to(m));
    if (m & MOVE_PROMOTION) out += PIECE_CHARS[make_piece(pos.sideToMove, move_promotion_type(m))];
    if (m & MOVE_EN_PASSANT) out += "ep";
    if ((st + 1)->checkers) out += '+';
  }
  out += '\n';
  platform::write_lines(out);
  if (popcount(pos.occupied()) > TBLargest || pos.state->castlingRights) return;
  platform::write_lines(tb_probe_report(*rootPosition, *mainSearcher));
}

// Debug: the static evaluation from white's side and the two threat sums.
void onEval(std::istringstream&) {
  stop_search();  // the evaluator shares rootPosition with the running search
  int score = 0, threats[2] = {0, 0};
  std::uint8_t flags = 0;
  rootEvaluator->evaluate(score, threats, flags);
  platform::write_lines("Eval: " + std::to_string(score) + " (" + std::to_string(threats[WHITE]) + ", " +
                        std::to_string(threats[BLACK]) + ")\n");
}

CommandTable make_command_table() {
  CommandTable table;
  table.emplace("uci", onUci);
  table.emplace("isready", onIsReady);
  table.emplace("position", onPosition);
  table.emplace("setoption", onSetOption);
  table.emplace("ucinewgame", onUciNewGame);
  table.emplace("go", onGo);
  table.emplace("ponderhit", onPonderhit);
  table.emplace("quit", onQuit);
  table.emplace("stop", onStop);
  table.emplace("print", onPrint);
  table.emplace("eval", onEval);
  table.emplace("flip", onFlip);
  return table;
}

constexpr const char* BLANKS = " \t\n\v\f\r";

// The line's first word, in place: a line of junk may be one word as long as the line.
std::string_view first_word(const std::string& line) {
  const std::size_t start = line.find_first_not_of(BLANKS);
  if (start == std::string::npos) return {};
  const std::size_t end = line.find_first_of(BLANKS, start);
  return std::string_view(line).substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Runs one input line; true for "quit". The line moves into the handler's stream, so that
// the engine holds it once.
bool dispatch(std::string& line, const CommandTable& commands) {
  rewrite_input_line(line, commands);
  const std::string_view word = first_word(line);
  const auto it = commands.find(word);
  if (it == commands.end()) {
    // In pieces, so that the answer to a long word is not a second copy of it.
    std::lock_guard lock(platform::outputMutex);
    platform::write_lines_locked("Unknown command: ");
    if (!word.empty()) platform::write_lines_locked(word);  // a blank line has none, nor any text to point at
    platform::write_lines_locked("\n");
    return false;
  }
  std::istringstream stream(std::move(line));
  // A word that cannot be held would otherwise read as the end of the line, and the command
  // would go on with what it had: it throws instead, and the line is answered as one too long
  // to hold. Every handler reads its words before it changes anything.
  stream.exceptions(std::ios::badbit);
  std::string known;
  stream >> known;  // the stream stands behind the command word, where the handler reads on
  it->second(stream);
  return known == "quit";
}

// Reads and runs input lines until "quit" or the end of input.
void read_commands(const CommandTable& commands) {
  std::string line;
  while (true) {
    const LineRead read = read_line(stdin, line);
    if (read == LineRead::TOO_LONG) {
      platform::write_lines(NO_ROOM_FOR_LINE);
      continue;
    }
    if (read == LineRead::END) line = "quit";
    if constexpr (LOGGING_BUILD) logLine(line);  // as read, before the shorthands are expanded
    // Memory a line needs beyond itself (a copy of a long word, a record per move) may not be
    // there either: such a line is answered like one too long to hold.
    try {
      if (dispatch(line, commands)) return;
    } catch (const std::bad_alloc&) {
      platform::write_lines(NO_ROOM_FOR_LINE);
    }
  }
}

}  // namespace

void rewrite_input_line(std::string& line, const CommandTable& commands) {
  if (line == "xx") line = "go depth 18";
  if (line == "yy") line = "go depth 77";
  // A bare FEN becomes a "position" command; a command that carries a path keeps its slashes.
  if (!line.empty() && line.find('/') != std::string::npos && line.find("position") == std::string::npos &&
      !commands.contains(first_word(line)))
    line.insert(0, "position fen ");
}

LineRead read_line(std::FILE* in, std::string& line) {
  line.clear();
  bool held = true, any = false;
  char chunk[4096];
  int c = 0;
  flockfile(in);
  do {
    std::size_t n = 0;
    while (n < sizeof chunk && (c = getc_unlocked(in)) != EOF && c != '\n') chunk[n++] = static_cast<char>(c);
    any = any || n > 0 || c == '\n';
    if (!held) continue;
    try {
      line.append(chunk, n);
    } catch (const std::bad_alloc&) {
      held = false;
      std::string().swap(line);
    }
  } while (c != EOF && c != '\n');
  funlockfile(in);
  if (!any) return LineRead::END;
  return held ? LineRead::LINE : LineRead::TOO_LONG;
}

void delete_engine_objects() {
  delete mainSearcher;
  mainSearcher = nullptr;
  delete rootEvaluator;
  rootEvaluator = nullptr;
  delete rootPosition;
  rootPosition = nullptr;
  delete transTable;
  transTable = nullptr;
}

bool uciLoop() {
  if constexpr (LOGGING_BUILD) platform::log_set_start_time(platform::now_ms());
  transTable = new TransTable();
  // The first table has nothing to fall back on: without it nothing can run.
  if (!transTable->resize(optHash)) {
    platform::write_error(tt_allocation_failure(optHash) + "\n");
    platform::fatal_exit(1);
  }
  rootPosition = new Position();
  rootEvaluator = new Evaluator(*rootPosition);
  mainSearcher = new Searcher(rootPosition, rootEvaluator, transTable);
  mainSearcher->contempt = optContempt;
  const CommandTable commands = make_command_table();
  std::thread worker;
  const bool started = platform::start_std_thread(worker, [](void*) { uciSearch(); }, nullptr);
  if (started) {
    read_commands(commands);
    // "quit" has set bStop and bQuit: the worker ends once its search, if any, has printed.
    {
      std::lock_guard lock(searchMutex);
    }
    searchCondition.notify_all();
    worker.join();
  } else {
    platform::write_lines(NO_SEARCH_THREAD);
  }

  delete_engine_objects();
  if constexpr (LOGGING_BUILD) platform::log_close();
  return started;
}

}  // namespace zelto
