#include "solver_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "problemsolver/mate_search.h"
#include "problemsolver/solver_control.h"
#include "problemsolver/solver_report.h"
#include "process_harness.h"

namespace kestrin::test {

namespace {

int PieceOfLetter(char c) {
  const char lower = static_cast<char>(c | 0x20);
  int type = 0;
  switch (lower) {
    case 'k': type = KING; break;
    case 'q': type = QUEEN; break;
    case 'n': type = KNIGHT; break;
    case 'b': type = BISHOP; break;
    case 'r': type = ROOK; break;
    case 'p': type = PAWN; break;
    default: return -1;
  }
  return c == lower ? (type | BLACK) : type;
}

int SquareOf(const std::string& text, std::size_t at) { return (text[at] - 'a') * 8 + (text[at + 1] - '1'); }

SolveReport* recording = nullptr;

void RecordDepth(int depth) { recording->depths.push_back(depth); }
void RecordCurrent(const SolverMove& move, int number, int count) {
  recording->current.push_back(std::to_string(number) + "/" + std::to_string(count) + " " + MoveText(move));
}
void RecordLine(const SolverMove* moves, int count, int score) {
  Solution s;
  for (int k = 0; k < count; ++k) s.moves.push_back(MoveText(moves[k]));
  s.distance = MateDistance(score);
  recording->solutions.push_back(s);
}

}  // namespace

SolverSetup SetupFromFen(const std::string& fen) {
  SolverSetup setup;
  setup.hasPosition = true;
  std::istringstream in(fen);
  std::string placement, side, castling, ep;
  in >> placement >> side >> castling >> ep;
  int file = 0, rank = 7;
  for (char c : placement) {
    if (c == '/') {
      --rank, file = 0;
    } else if (c >= '1' && c <= '8') {
      file += c - '0';
    } else {
      setup.board[file * 8 + rank] = static_cast<std::uint8_t>(PieceOfLetter(c));
      ++file;
    }
  }
  setup.side = side == "b" ? 1 : 0;
  for (char c : castling) {
    if (c == 'K') setup.castling |= 2;
    if (c == 'Q') setup.castling |= 1;
    if (c == 'k') setup.castling |= 8;
    if (c == 'q') setup.castling |= 4;
  }
  if (ep.size() == 2) setup.epSquare = SquareOf(ep, 0);
  return setup;
}

void LoadFen(const std::string& fen) {
  ASSERT_EQ(SetupSolverPosition(SetupFromFen(fen)), SetupError::None) << fen;
}

std::string MoveText(const SolverMove& move) {
  std::string s;
  s += static_cast<char>('a' + FileOf(move.from));
  s += static_cast<char>('1' + RankOf(move.from));
  s += '-';
  s += static_cast<char>('a' + FileOf(move.to));
  s += static_cast<char>('1' + RankOf(move.to));
  if (move.flags & MOVE_PROMOTION) {
    s += '=';
    s += " KQNBRP"[move.promotion];
  }
  return s;
}

std::uint32_t InterfaceMoveOf(const std::string& text) {
  std::uint32_t word = static_cast<std::uint32_t>(SquareOf(text, 0)) | (static_cast<std::uint32_t>(SquareOf(text, 3)) << 8);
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
    const std::size_t bar = line.find('|');
    std::istringstream head(line.substr(0, bar));
    head >> p.kind >> p.moves;
    std::string field;
    for (int k = 0; k < 6 && head >> field; ++k) p.fen += (k ? " " : "") + field;
    std::istringstream rest(line.substr(bar + 1));
    std::string solution;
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

std::vector<std::string> SolveReport::Keys() const {
  std::set<std::string> keys;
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
  SolveReport report;
  recording = &report;
  SolverReportSink sink;
  sink.depth = RecordDepth;
  sink.currentMove = RecordCurrent;
  sink.line = RecordLine;
  SetSolverReportSink(sink);
  StopFlag = 0;
  UseHeuristic = options.heuristic;
  KingSquaresLimit = options.kingSquares;
  ThreatDepth = options.threatDepth;
  ThreatWithCheck = options.threatWithCheck;
  const int n = 2 * moves - 1;  // a problem in M moves comes as 2M - 1
  ProblemLimit = std::min(kind == Kind::Direct ? n + 1 : n + 2, 64);
  CaptureOrderMask = kind == Kind::Direct ? 0x80 : 0;
  switch (kind) {
    case Kind::Direct: options.heuristic ? SolveDirectHeuristic() : SolveDirect(); break;
    case Kind::Self: options.heuristic ? SolveSelfHeuristic() : SolveSelf(); break;
    case Kind::Help: break;
  }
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
    if (!SolverOpponentKingCapturable()) nodes += depth > 1 ? SolverPerft(depth - 1) : 1;
    SolverUnmakeMove(i);
  }
  b.top = first;
  return nodes;
}

}  // namespace kestrin::test
