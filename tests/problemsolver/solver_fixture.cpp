/*
 * Test helpers over the global solverBoard. These cover loading FEN, turning move text into
 * interface words, reading the shared problem file, perft, a seeded random-position generator, and
 * brute-force selfmate, helpmate and mate-in-one enumeration. SolveLoadedWithLimit installs a
 * report sink whose callbacks append to the file-static `recording`. It then sets the solver's
 * global options and runs one search. Finally it clears the sink before `recording` goes back to
 * null. The brute-force routines recurse through make/unmake and restore the stack top at each
 * level.
 */
#include "solver_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "problemsolver/helpmate_search.h"
#include "problemsolver/mate_search.h"
#include "problemsolver/solver_control.h"
#include "problemsolver/solver_geometry.h"
#include "problemsolver/solver_report.h"
#include "process_harness.h"

namespace kestrin::test {

namespace {

// Non-null only while SolveLoadedWithLimit runs. The Record callbacks dereference it without
// checking.
SolveReport* recording = nullptr;

// Runs after each recorded report, so a test can react mid-search, for instance by asking for a
// stop.
void AfterReport() {
  if (afterReport) afterReport();
}

void RecordDepth(int depth) {
  recording->depths.push_back(depth);
  recording->events.push_back("depth " + std::to_string(depth));
  AfterReport();
}
void RecordCurrent(const SolverMove& move, int number, int count) {
  // For example "1/20 e2-e4".
  recording->current.push_back(std::to_string(number) + "/" + std::to_string(count) + " " + MoveText(move));
  recording->events.push_back("current " + recording->current.back());
  AfterReport();
}
void RecordLine(const SolverMove* moves, int count, int score) {
  Solution s;
  std::string text = "line";
  for (int k = 0; k < count; ++k) {
    s.moves.push_back(MoveText(moves[k]));
    text += " " + s.moves.back();
  }
  // The solver's score is turned into a mate distance before being stored.
  s.distance = MateDistance(score);
  recording->solutions.push_back(s);
  recording->events.push_back(text + " " + std::to_string(s.distance));
  AfterReport();
}

}  // namespace

void (*afterReport)() = nullptr;

void LoadFen(const std::string& fen) {
  ASSERT_EQ(SetupSolverPosition(SetupFromFen(fen)), SetupError::None) << fen;
}

void PlaceFen(const std::string& fen) {
  const SolverSetup setup = SetupFromFen(fen);
  SolverClearBoard();
  std::copy(std::begin(setup.board), std::end(setup.board), solverBoard.board);
  SolverRecount();
}

std::uint32_t InterfaceMoveOf(const std::string& text) {
  // The from square goes in bits 0–7, the to square in bits 8–15, and a promotion type in bits 24
  // and up. "e2-e4" gives 33 | (35 << 8) = 8993. "e7-e8=Q" has seven characters, so the letter at
  // index 6 is the promotion piece.
  std::uint32_t word = static_cast<std::uint32_t>(SquareOfText(text, 0)) | (static_cast<std::uint32_t>(SquareOfText(text, 3)) << 8);
  if (text.size() > 6) {
    const std::uint32_t type = static_cast<std::uint32_t>(PieceOfLetter(text[6]) & 7);
    word |= type << 24;
  }
  return word;
}

std::vector<Problem> LoadProblems() {
  std::vector<Problem> problems;
  std::ifstream in(zelto::test::shared_dir() + "/problems/problems.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    Problem p;
    // Each line reads "<kind> <moves> <fen fields> | <solution> ; <solution> ...".
    const std::size_t bar = line.find('|');
    std::istringstream head(line.substr(0, bar));
    head >> p.kind >> p.moves;
    std::string field;
    // Up to six whitespace fields are joined back into the FEN.
    for (int k = 0; k < 6 && head >> field; ++k) p.fen += (k ? " " : "") + field;
    std::istringstream rest(line.substr(bar + 1));
    std::string solution;
    // Solutions are split on ';' and their whitespace is collapsed to single spaces. Empty pieces
    // are dropped.
    while (std::getline(rest, solution, ';')) {
      std::istringstream words(solution);
      std::string w, joined;
      while (words >> w) joined += (joined.empty() ? "" : " ") + w;
      if (!joined.empty()) p.solutions.push_back(joined);
    }
    problems.push_back(p);
  }
  return problems;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

std::vector<std::string> SolveReport::Keys() const {
  std::set<std::string> keys;
  // The set both sorts the keys and removes duplicates.
  for (const Solution& s : solutions) keys.insert(s.moves.front());
  return {keys.begin(), keys.end()};
}

std::vector<std::string> SolveReport::Lines() const {
  std::set<std::string> lines;
  for (const Solution& s : solutions) {
    std::string joined;
    for (const std::string& m : s.moves) joined += (joined.empty() ? "" : " ") + m;
    lines.insert(joined);
  }
  return {lines.begin(), lines.end()};
}

SolveReport SolveLoaded(Kind kind, int moves, const SolveOptions& options) {
  // An M-move problem is N = 2M - 1 plies. Direct mates get N + 1 plies and the other kinds get N
  // + 2, capped at 64. For M = 3, N is 5, so a direct mate gets 6 and the others get 7.
  const int n = 2 * moves - 1;
  return SolveLoadedWithLimit(kind, std::min(kind == Kind::Direct ? n + 1 : n + 2, 64), options);
}

SolveReport SolveLoadedWithLimit(Kind kind, int limit, const SolveOptions& options) {
  SolveReport report;
  recording = &report;
  SolverReportSink sink;
  sink.depth = RecordDepth;
  sink.currentMove = RecordCurrent;
  sink.line = RecordLine;
  SetSolverReportSink(sink);
  // Cleared so that a stop requested during an earlier solve does not end this one.
  StopFlag = 0;
  UseHeuristic = options.heuristic;
  KingSquaresLimit = options.kingSquares;
  ThreatDepth = options.threatDepth;
  ThreatWithCheck = options.threatWithCheck;
  ProblemLimit = limit;
  CaptureOrderMask = kind == Kind::Direct ? 0x80 : 0;
  switch (kind) {
    case Kind::Direct: options.heuristic ? SolveDirectHeuristic() : SolveDirect(); break;
    case Kind::Self: options.heuristic ? SolveSelfHeuristic() : SolveSelf(); break;
    case Kind::Help: HelpmateRoot(); break;
  }
  // The sink is removed before `recording` is nulled, so no callback can reach a dead report.
  SetSolverReportSink({});
  recording = nullptr;
  return report;
}

SolveReport Solve(const std::string& fen, Kind kind, int moves, const SolveOptions& options) {
  LoadFen(fen);
  return SolveLoaded(kind, moves, options);
}

std::uint64_t SolverPerft(int depth) {
  SolverBoard& b = solverBoard;
  const int first = b.top;
  SolverGenerateMoves();
  const int end = b.top;
  std::uint64_t nodes = 0;
  for (int i = first; i < end; ++i) {
    SolverMakeMove(i);
    // Counts only positions where the mover's king is not left capturable. At depth 1 this is the
    // number of legal moves.
    if (!SolverOpponentKingCapturable()) nodes += depth > 1 ? SolverPerft(depth - 1) : 1;
    SolverUnmakeMove(i);
  }
  b.top = first;
  return nodes;
}

}  // namespace kestrin::test

namespace kestrin::test {

// Returns the start of the legal moves, which end at solverBoard.top. The caller must reset top to
// the returned value.
int GenerateLegal() {
  const int first = solverBoard.top;
  SolverGenerateMoves();
  SolverKeepLegalMoves(first);
  return first;
}

unsigned RandomPositions::Below(unsigned n) {
  // A 32-bit xorshift step with shifts 13, 17 and 5. The remainder maps the state to [0, n).
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  return state_ % n;
}

std::string RandomPositions::Next(const std::vector<int>& white, const std::vector<int>& black, bool whiteToMove,
                                  int cornerBox, int kingSpread) {
  for (;;) {
    char board[64] = {};
    // Refuses occupied squares, and refuses pawns on the first or last rank.
    auto place = [&](int code, int square) {
      if (board[square]) return false;
      if ((code & 7) == PAWN && (RankOf(square) == 0 || RankOf(square) == 7)) return false;
      board[square] = static_cast<char>(code);
      return true;
    };
    // With a corner box, the white king's file and rank are each drawn from below cornerBox.
    const int wk = cornerBox > 0 ? static_cast<int>(Below(cornerBox) * 8 + Below(cornerBox)) : static_cast<int>(Below(64));
    place(KING, wk);
    bool ok = true;
    const int bk = static_cast<int>(Below(64));
    // A black king too far from the white king restarts the draw before any other men are placed.
    if (kingSpread > 0 && KING_GEOMETRY.distance[wk][bk] > kingSpread) continue;
    ok = ok && place(KING | BLACK, bk);
    // `&&` stops placing men after the first refusal, and the attempt is then redone from scratch.
    for (int code : white) ok = ok && place(code, static_cast<int>(Below(64)));
    for (int code : black) ok = ok && place(code | BLACK, static_cast<int>(Below(64)));
    if (!ok) continue;
    std::string fen;
    for (int rank = 7; rank >= 0; --rank) {
      int empty = 0;
      for (int file = 0; file < 8; ++file) {
        const int p = board[file * 8 + rank];
        if (!p) {
          ++empty;
          continue;
        }
        if (empty) fen += static_cast<char>('0' + empty), empty = 0;
        // The low three bits index the letter string. Uppercase comes from subtracting 32.
        const char letter = " kqnbrp"[p & 7];
        fen += (p & BLACK) ? letter : static_cast<char>(letter - 32);
      }
      if (empty) fen += static_cast<char>('0' + empty);
      if (rank) fen += '/';
    }
    fen += whiteToMove ? " w - - 0 1" : " b - - 0 1";
    if (SetupSolverPosition(SetupFromFen(fen)) != SetupError::None) continue;
    // Rejects positions where the side to move could capture the other king.
    if (SolverOpponentKingCapturable()) continue;
    return fen;
  }
}

}  // namespace kestrin::test

namespace kestrin::test {

namespace {

SolverBoard& board = solverBoard;

// True only for checkmate. A stalemate has no moves but is not in check.
bool SideToMoveMated() {
  const int first = GenerateLegal();
  const bool none = board.top == first;
  board.top = first;
  return none && SolverSideToMoveInCheck();
}

bool SelfmateWithin(int n);

// The side to move, which must give mate, has a move and every move of it mates or lets
// the other side go on toward the selfmate.
bool ForcedToMate(int n) {
  const int first = GenerateLegal();
  const int end = board.top;
  // A side with no legal move cannot be forced to mate, so the answer starts false.
  bool forced = end > first;
  for (int i = first; i < end && forced; ++i) {
    SolverMakeMove(i);
    // Each reply must either mate at once, or, with moves left, hand the other side a selfmate one
    // move shorter. A single reply that does neither makes the whole answer false.
    forced = SideToMoveMated() || (n > 1 && SelfmateWithin(n - 1));
    SolverUnmakeMove(i);
  }
  board.top = first;
  return forced;
}

bool SelfmateWithin(int n) {
  const int first = GenerateLegal();
  const int end = board.top;
  bool found = false;
  // The selfmating side needs only one move after which the opponent is forced.
  for (int i = first; i < end && !found; ++i) {
    SolverMakeMove(i);
    found = ForcedToMate(n);
    SolverUnmakeMove(i);
  }
  board.top = first;
  return found;
}

// Every legal line of exactly `plies` plies that ends with the root side mated.
void EnumerateHelpLines(int plies, const std::string& line, std::vector<std::string>* lines) {
  // After an even number of plies the root side is to move again, and that is the side that must
  // be mated.
  if (plies == 0) {
    if (SideToMoveMated()) lines->push_back(line);
    return;
  }
  const int first = GenerateLegal();
  const int end = board.top;
  for (int i = first; i < end; ++i) {
    SolverMakeMove(i);
    EnumerateHelpLines(plies - 1, line.empty() ? MoveText(board.stack[i]) : line + " " + MoveText(board.stack[i]), lines);
    SolverUnmakeMove(i);
  }
  board.top = first;
}

}  // namespace

std::vector<std::string> BruteForceSelfmateKeys(int most, int* length) {
  // n rises from 1, so the first non-empty key list belongs to the shortest selfmate.
  for (int n = 1; n <= most; ++n) {
    std::vector<std::string> keys;
    const int first = GenerateLegal();
    const int end = board.top;
    for (int i = first; i < end; ++i) {
      SolverMakeMove(i);
      if (ForcedToMate(n)) keys.push_back(MoveText(board.stack[i]));
      SolverUnmakeMove(i);
    }
    board.top = first;
    if (!keys.empty()) {
      *length = n;
      return Sorted(keys);
    }
  }
  *length = 0;
  return {};
}

std::vector<MateInOne> BruteForceMatesInOne(int* legalMoves) {
  std::vector<MateInOne> mates;
  const int first = GenerateLegal();
  const int end = board.top;
  for (int i = first; i < end; ++i) {
    SolverMakeMove(i);
    // i - first is the move's place in generation order among the legal moves.
    if (SideToMoveMated()) mates.push_back({MoveText(board.stack[i]), i - first});
    SolverUnmakeMove(i);
  }
  board.top = first;
  *legalMoves = end - first;
  return mates;
}

std::vector<std::string> BruteForceHelpmate(int most, int* length) {
  for (int n = 1; n <= most; ++n) {
    std::vector<std::string> lines;
    // n moves are 2n plies.
    EnumerateHelpLines(2 * n, "", &lines);
    if (!lines.empty()) {
      *length = n;
      return Sorted(lines);
    }
  }
  *length = 0;
  return {};
}

}  // namespace kestrin::test
