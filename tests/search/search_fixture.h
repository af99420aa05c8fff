#pragma once
// A complete search set-up for tests: table, position, evaluator and main searcher over the
// global limits and signals, and the lines the search writes while it runs. One at a time.

#include <memory>
#include <string>
#include <vector>

#include "chess/evaluator.h"
#include "chess/position.h"
#include "search/search_control.h"
#include "search/searcher.h"
#include "search/trans_table.h"

namespace zelto::test {

// Collects every line written to standard output while it lives (one at a time).
class OutputCapture {
 public:
  OutputCapture();
  ~OutputCapture();
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;
  std::vector<std::string> lines() const;
};

class SearchEngine {
 public:
  explicit SearchEngine(int hashMegabytes = 16);

  // Sets the root from FEN text and plays UCI moves on it; false when any of them fails.
  bool setPosition(const std::string& fen, const std::vector<std::string>& moves = {});
  // Runs one whole search with the current limits (fresh signals) and returns its output.
  std::vector<std::string> go();
  // What "stop" and "ponderhit" do to a running search.
  void stop();
  void ponderhit();
  // Fresh limits: nothing given, one PV line.
  void resetLimits();

  bool tablesBuilt;  // the chess core's tables come before the first position
  TransTable table;
  Position position;
  Evaluator evaluator{position};
  std::unique_ptr<Searcher> searcher;
  SearchLimits& limits = ::zelto::limits;
  Signals& signals = ::zelto::signals;
  std::vector<Move>& searchmoves = *::zelto::limits.searchmoves;
};

// The move of a "bestmove" line ("0000" included), empty when the line is no bestmove line.
std::string bestmove_of(const std::string& line);
// The last line starting with "info depth", empty when there is none.
std::string last_depth_line(const std::vector<std::string>& lines);
// The value of a field of an "info" line ("score" gives e.g. "mate +2" or "cp 31").
std::string info_field(const std::string& line, const std::string& name);

}  // namespace zelto::test
