#include "uci/search_commands.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "chess/move_text.h"
#include "chess/position.h"
#include "platform/console.h"
#include "search/logging.h"
#include "search/searcher.h"
#include "search/trans_table.h"
#include "uci/options.h"
#include "uci/search_worker.h"
#include "uci/uci_loop.h"

namespace zelto {

namespace {

// "info string <what><word>: the moves from here on are ignored", the word written where it is.
void ignore_moves_from(std::string_view what, const std::string& word) {
  std::lock_guard lock(platform::outputMutex);
  platform::write_lines_locked(what);
  platform::write_lines_locked(word);
  platform::write_lines_locked(": the moves from here on are ignored\n");
}

// Reads the rest of the stream word by word into `word` and gives the stream back where it
// was: a word that cannot be held fails here, before the command has changed anything, and
// the reading that follows finds the room for every word in `word`.
void read_ahead(std::istringstream& stream, std::string& word) {
  const std::streampos at = stream.tellg();
  while (stream >> word) {
  }
  stream.clear();
  stream.seekg(at);
}

}  // namespace

void onPosition(std::istringstream& stream) {
  std::string word, fen;
  stream >> word;
  if (word == "fen") {
    while (stream >> word && word != "moves") fen += (fen.empty() ? "" : " ") + word;
  } else {
    fen = rootPosition->fen;
    stream >> word;
  }
  const bool moves = word == "moves" && stream.good();
  if (moves) read_ahead(stream, word);
  stop_search();  // the running search works on rootPosition
  std::string error;
  if (!rootPosition->setFen(fen, &error)) {
    platform::write_lines("info string invalid FEN (" + error + "): " + fen + "\n");
    return;
  }
  if (!moves) return;
  // Only legal moves are played; the first one that is not ends the list. A word shorter
  // than any move is no move at all and is passed over. The words are taken one at a time
  // and the record block grows only with the moves played, so junk costs nothing.
  while (stream >> word) {
    if (word.size() < 4) continue;
    const Move m = parse_legal_move(*rootPosition, word);
    if (m == MOVE_NONE) {
      ignore_moves_from("info string illegal move ", word);
      return;
    }
    if (!rootPosition->reserveStates(1)) {
      ignore_moves_from("info string no room for more moves at ", word);
      return;
    }
    rootPosition->doMove(m, rootPosition->givesCheck(m));
    rootPosition->updateCheckInfo();
  }
}

void onGo(std::istringstream& stream) {
  std::vector<Move> searchmoves;
  SearchLimits parsed{&searchmoves};
  parsed.ponderOption = optPonder;
  bool ponder = false;
  std::string word;
  // The moves of "searchmoves" are read against rootPosition, on which a running search still
  // plays: they are counted here and read once that search has ended.
  std::streampos movesAt = -1;
  std::size_t moveCount = 0;
  // A value that is not a number fails the stream and ends the parsing there.
  while (stream >> word) {
    if (word == "searchmoves") {
      movesAt = stream.tellg();
      while (stream >> word) ++moveCount;
    } else if (word == "wtime") {
      stream >> parsed.timeWhite;
    } else if (word == "btime") {
      stream >> parsed.timeBlack;
    } else if (word == "winc") {
      stream >> parsed.incWhite;
    } else if (word == "binc") {
      stream >> parsed.incBlack;
    } else if (word == "movestogo") {
      stream >> parsed.movesToGo;
    } else if (word == "depth") {
      stream >> parsed.depth;
    } else if (word == "movetime") {
      stream >> parsed.moveTime;
    } else if (word == "mate") {
      stream >> parsed.mate;
    } else if (word == "nodes") {
      stream >> parsed.nodes;
    } else if (word == "infinite") {
      parsed.infinite = 1;
    } else if (word == "ponder") {
      ponder = true;
    }
  }
  parsed.multiPV = optMultiPV;
  searchmoves.reserve(moveCount);
  if constexpr (LOGGING_BUILD) {
    const bool variable = !parsed.depth && !parsed.nodes && !parsed.mate && !parsed.infinite;
    logLine("timeWhite=" + std::to_string(parsed.timeWhite) + ", timeBlack=" + std::to_string(parsed.timeBlack) +
            ", var=" + (variable ? "1" : "0"));
  }
  // Everything of the line is read: from here on the command takes effect. A search still
  // running ends first (its "bestmove" comes before this one's).
  if (bSearching.load()) stop_search();
  if (moveCount > 0) {
    stream.clear();
    stream.seekg(movesAt);
    while (stream >> word) searchmoves.push_back(parse_move(*rootPosition, word));
  }
  start_search(parsed, ponder);
}

void onUciNewGame(std::istringstream&) {
  stop_search();  // the tables belong to the running search
  transTable->clear();
  mainSearcher->clear();
}

}  // namespace zelto
