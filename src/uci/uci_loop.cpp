#include "uci/uci_loop.h"

#include <atomic>
#include <iostream>
#include <mutex>

#include "chess/evaluator.h"
#include "chess/move_text.h"
#include "chess/position.h"
#include "platform/console.h"
#include "search/searcher.h"
#include "syzygy/tbprobe.h"

namespace zelto {

Position* rootPosition = nullptr;
Evaluator* rootEvaluator = nullptr;

namespace {

std::atomic<bool> bQuit{false};

void onIsReady(std::istringstream&) { platform::write_lines("readyok\n"); }

void onQuit(std::istringstream&) { bQuit.exchange(true); }

// STUB: these commands come with the search, the options and the search worker.
void onNotImplemented(std::istringstream& stream) {
  platform::write_lines("command not implemented yet: " + stream.str() + "\n");
}

void onFlip(std::istringstream& stream) {
  platform::write_lines("command not implemented yet: " + stream.str() + "\n");
}

// Debug display: one row per file, the ranks as columns.
void onPrint(std::istringstream&) {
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
  // No main searcher exists yet: a local one carries the root moves of the probes.
  Searcher searcher(rootPosition, nullptr, nullptr);
  platform::write_lines(tb_probe_report(*rootPosition, searcher));
}

// Debug: the static evaluation from white's side and the two threat sums.
void onEval(std::istringstream&) {
  int score = 0, threats[2] = {0, 0};
  std::uint8_t flags = 0;
  rootEvaluator->evaluate(score, threats, flags);
  platform::write_lines("Eval: " + std::to_string(score) + " (" + std::to_string(threats[WHITE]) + ", " +
                        std::to_string(threats[BLACK]) + ")\n");
}

CommandTable make_command_table() {
  CommandTable table;
  table.emplace("uci", onNotImplemented);
  table.emplace("isready", onIsReady);
  table.emplace("position", onNotImplemented);
  table.emplace("setoption", onNotImplemented);
  table.emplace("ucinewgame", onNotImplemented);
  table.emplace("go", onNotImplemented);
  table.emplace("ponderhit", onNotImplemented);
  table.emplace("quit", onQuit);
  table.emplace("stop", onNotImplemented);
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
  rootPosition = new Position();
  rootEvaluator = new Evaluator(*rootPosition);
  const CommandTable commands = make_command_table();

  std::string line;
  while (true) {
    if (!std::getline(std::cin, line)) line = "quit";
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

  delete rootEvaluator;
  rootEvaluator = nullptr;
  delete rootPosition;
  rootPosition = nullptr;
}

}  // namespace zelto
