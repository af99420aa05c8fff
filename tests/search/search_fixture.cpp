/*
 * Search test support. Everything the search writes is collected through an output observer into
 * one global, mutex-guarded string, which lines() then splits. SearchEngine builds the chess
 * tables first, then the transposition table, and then a Searcher over its position, evaluator and
 * table. The limits and signals it uses are globals. go() resets the signals and captures the
 * output of one think() call. Small parsers pull the bestmove, the last depth line and single
 * fields out of UCI info lines.
 */
#include "search_fixture.h"

#include <mutex>
#include <sstream>

#include "chess/move_text.h"
#include "chess_tables.h"
#include "platform/console.h"

namespace zelto::test {

namespace {

// Serialises the observer's appends against reads in lines().
std::mutex capturedMutex;
std::string captured;

void observe(std::string_view text) {
  std::lock_guard lock(capturedMutex);
  captured.append(text);
}

}  // namespace

// Clears the output of any earlier capture before the new observer is installed. Because the
// buffer is global, only one capture can be live at a time.
OutputCapture::OutputCapture() {
  {
    std::lock_guard lock(capturedMutex);
    captured.clear();
  }
  platform::set_output_observer(observe);
}

OutputCapture::~OutputCapture() { platform::set_output_observer(nullptr); }

std::vector<std::string> OutputCapture::lines() const {
  std::lock_guard lock(capturedMutex);
  std::vector<std::string> out;
  std::istringstream in(captured);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The comma expression runs init_chess_tables while tablesBuilt is initialised. tablesBuilt is
// declared before the table and the position, so the tables are built before either is
// constructed.
SearchEngine::SearchEngine(int hashMegabytes) : tablesBuilt((init_chess_tables(), true)) {
  table.resize(hashMegabytes);
  searcher = std::make_unique<Searcher>(&position, &evaluator, &table);
  resetLimits();
}

void SearchEngine::resetLimits() {
  // Resetting to SearchLimits{} would lose the searchmoves vector. The same vector is cleared,
  // kept and put back, so the engine's searchmoves reference stays bound to it.
  std::vector<Move>* list = limits.searchmoves;
  list->clear();
  limits = SearchLimits{};
  limits.searchmoves = list;
  limits.multiPV = 1;
}

bool SearchEngine::setPosition(const std::string& fen, const std::vector<std::string>& moves) {
  if (!position.setFen(fen)) return false;
  for (const std::string& text : moves) {
    const Move m = parse_legal_move(position, text);
    if (m == MOVE_NONE) return false;
    // Check information must be current before givesCheck and doMove use it.
    position.updateCheckInfo();
    position.doMove(m, position.givesCheck(m));
  }
  position.updateCheckInfo();
  return true;
}

void SearchEngine::stop() { request_stop(); }

void SearchEngine::ponderhit() { zelto::ponderhit(); }

std::vector<std::string> SearchEngine::go() {
  // Clears any stop or ponder flag left by an earlier search.
  signals.bStop.exchange(false);
  signals.bStopOnPonderhit.exchange(false);
  signals.ponder.exchange(false);
  OutputCapture capture;
  searcher->think();
  return capture.lines();
}

std::string bestmove_of(const std::string& line) {
  std::istringstream in(line);
  std::string word, move;
  in >> word >> move;
  return word == "bestmove" ? move : std::string();
}

std::string last_depth_line(const std::vector<std::string>& lines) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (it->rfind("info depth ", 0) == 0 && it->find(" pv ") != std::string::npos) return *it;
  return {};
}

std::string info_field(const std::string& line, const std::string& name) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  for (std::size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i] == name)
      return name == "score" && i + 2 < words.size() ? words[i + 1] + " " + words[i + 2] : words[i + 1];
  return {};
}

}  // namespace zelto::test
