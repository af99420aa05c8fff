#include "uci/uci_loop.h"

#include <iostream>
#include <thread>

#include "chess/evaluator.h"
#include "chess/move_text.h"
#include "chess/position.h"
#include "platform/clock.h"
#include "platform/console.h"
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
  platform::write_lines("command not implemented yet: " + stream.str() + "\n");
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

}  // namespace

std::string rewrite_input_line(const std::string& line, const CommandTable& commands) {
  if (line == "xx") return "go depth 18";
  if (line == "yy") return "go depth 77";
  // A bare FEN becomes a "position" command; a command that carries a path keeps its slashes.
  if (!line.empty() && line.find('/') != std::string::npos && line.find("position") == std::string::npos) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (!commands.contains(first)) return "position fen " + line;
  }
  return line;
}

void uciLoop() {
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
  std::thread worker(uciSearch);

  std::string line;
  while (true) {
    if (!std::getline(std::cin, line)) line = "quit";
    if constexpr (LOGGING_BUILD) logLine(line);  // as read, before the shorthands are expanded
    line = rewrite_input_line(line, commands);
    std::istringstream stream(line);
    std::string word;
    stream >> word;
    const auto it = commands.find(word);
    if (it == commands.end())
      platform::write_lines("Unknown command: " + word + "\n");
    else
      it->second(stream);
    if (word == "quit") break;
  }

  // "quit" has set bStop and bQuit: the worker ends once its search, if any, has printed.
  {
    std::lock_guard lock(searchMutex);
  }
  searchCondition.notify_all();
  worker.join();

  delete mainSearcher;
  mainSearcher = nullptr;
  delete rootEvaluator;
  rootEvaluator = nullptr;
  delete rootPosition;
  rootPosition = nullptr;
  delete transTable;
  transTable = nullptr;
  if constexpr (LOGGING_BUILD) platform::log_close();
}

}  // namespace zelto
