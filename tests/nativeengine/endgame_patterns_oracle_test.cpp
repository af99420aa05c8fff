// The fortress patterns and recognizers against exact results: every five-man position of a
// blocked-pawn class that a pattern or recognizer calls drawn, solved by the test's own solver
// over the real Syzygy tables, and every king, knight and pawn against king position that the
// knight recognizer calls drawn, read from the real KNPvK table. The colour twins and the
// mirrored corner must give the same answers. A fixed set of classes here; every pawn pair
// and every pawn square under the long label.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "chess/history.h"
#include "chess/position.h"
#include "minor_pawn_solver.h"
#include "nativeengine/endgame_patterns.h"
#include "syzygy/tbprobe.h"
#include "tb_test_support.h"

namespace zeltomax {
namespace {

namespace solver = minor_pawn_solver;

// The long binary's suite has a name of its own, so that each binary's tests keep their label.
#ifdef ZELTO_LONG_PATTERNS
constexpr bool LONG_RUN = true;
#define PatternOracle PatternOracleLong
#else
constexpr bool LONG_RUN = false;
#endif
bool LongRun() { return LONG_RUN; }

// A record holding only what the patterns read: the men's sets, the king squares, the side.
void Fill(PlyRecord& record, int whiteKing, int blackKing, const std::pair<PieceCode, int>* men, int count, int side) {
  std::memset(&record, 0, sizeof record);
  auto put = [&](PieceCode code, int square) {
    record.board[square] = code;
    record.pieces[code] |= Bitboard{1} << square;
    record.pieces[ColourOf(code)] |= Bitboard{1} << square;
  };
  put(WHITE_KING, whiteKing);
  put(BLACK_KING, blackKing);
  for (int i = 0; i < count; ++i)
    if (men[i].second >= 0) put(men[i].first, men[i].second);
  record.whiteKing = static_cast<std::uint8_t>(whiteKing);
  record.blackKing = static_cast<std::uint8_t>(blackKing);
  record.side = static_cast<std::uint8_t>(side);
}

// File-major square of a rank-major one, and the reflections of a file-major square.
int FileMajor(int rankMajor) { return (rankMajor & 7) * 8 + (rankMajor >> 3); }
int MirrorFile(int s) { return s ^ 56; }
int MirrorRank(int s) { return s ^ 7; }

// The position, its colour-exchanged twin and the left-right mirror of both, each asked of the
// recognizer (or matcher) for its colour; all four must agree.
struct Asked {
  std::function<int(const PlyRecord*)> white, black;  // the white-attacking and black-attacking forms
  std::function<int(const PlyRecord*)> whiteMirrored, blackMirrored;
};

int AskAll(const Asked& asked, int whiteKing, int blackKing, std::pair<PieceCode, int> (&men)[3], int count, int side,
           std::string* disagreement) {
  PlyRecord record;
  Fill(record, whiteKing, blackKing, men, count, side);
  const int answer = asked.white(&record);
  auto twin = [&](bool mirrorFiles, bool exchange) {
    std::pair<PieceCode, int> moved[3];
    auto map = [&](int s) {
      if (s < 0) return s;
      if (mirrorFiles) s = MirrorFile(s);
      return exchange ? MirrorRank(s) : s;
    };
    for (int i = 0; i < count; ++i)
      moved[i] = {static_cast<PieceCode>(exchange ? men[i].first ^ 1 : men[i].first), map(men[i].second)};
    PlyRecord other;
    Fill(other, map(exchange ? blackKing : whiteKing), map(exchange ? whiteKing : blackKing), moved, count,
         exchange ? side ^ 1 : side);
    if (exchange) return mirrorFiles ? asked.blackMirrored(&other) : asked.black(&other);
    return asked.whiteMirrored(&other);
  };
  const int twins[3] = {twin(true, false), twin(false, true), twin(true, true)};
  for (int t : twins)
    if (t != answer) *disagreement = "twins disagree";
  return answer;
}

class PatternOracle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    zelto::test::load_tables(zelto::test::syzygy_dir());
    InitEndgamePatterns();
  }
};

// Whether black, to move, can take a white man at once (the minor or the pawn).
bool BlackCanCapture(const solver::Position& p) {
  auto adjacent = [](int a, int b) { return std::abs((a & 7) - (b & 7)) <= 1 && std::abs((a >> 3) - (b >> 3)) <= 1; };
  const bool pawnTakes = p.minor >= 0 && (p.minor >> 3) == (p.blackPawn >> 3) - 1 && std::abs((p.minor & 7) - (p.blackPawn & 7)) == 1;
  return pawnTakes || adjacent(p.blackKing, p.minor) || adjacent(p.blackKing, p.whitePawn);
}

// Every solved position that `asked` calls drawn: the side with the minor piece never wins, and
// with it to move the result is a draw. With the defender to move a loss for the minor's side is
// accepted only where the defender takes a man at once: a hanging piece is the search's
// business, not a static fortress test's. Returns how many positions were called drawn.
int CheckSolved(const solver::Solver& s, PieceCode minorCode, const Asked& asked, int* hanging) {
  int claimed = 0, failures = 0;
  s.ForEach([&](const solver::Position& p, solver::Result result) {
    std::pair<PieceCode, int> men[3] = {{minorCode, FileMajor(p.minor)},
                                        {WHITE_PAWN, FileMajor(p.whitePawn)},
                                        {BLACK_PAWN, FileMajor(p.blackPawn)}};
    std::string disagreement;
    const int draw = AskAll(asked, FileMajor(p.whiteKing), FileMajor(p.blackKing), men, 3,
                            p.whiteToMove ? WHITE : BLACK, &disagreement);
    if (!disagreement.empty() && failures < 10) {
      ++failures;
      ADD_FAILURE() << disagreement << ": " << s.Fen(p);
    }
    if (!draw) return;
    ++claimed;
    if (result == solver::BlackWins && !p.whiteToMove && BlackCanCapture(p)) {
      ++*hanging;
      return;
    }
    if (result != solver::Draw && failures < 10) {
      ++failures;
      ADD_FAILURE() << "called drawn but " << (result == solver::WhiteWins ? "white" : "black") << " wins: " << s.Fen(p);
    }
  });
  return claimed;
}

const Asked BISHOP_FORTRESS{
    [](const PlyRecord* r) { return RecognizeBishopFortress(r, 0); },
    [](const PlyRecord* r) { return RecognizeBishopFortressBlack(r, 0); },
    [](const PlyRecord* r) { return RecognizeBishopFortress(r, 0); },
    [](const PlyRecord* r) { return RecognizeBishopFortressBlack(r, 0); },
};
const Asked PATTERN_MATCH{
    [](const PlyRecord* r) { return MatchEndgamePattern(r, 0); },
    [](const PlyRecord* r) { return MatchEndgamePatternBlack(r, 2); },
    [](const PlyRecord* r) { return MatchEndgamePattern(r, 1); },
    [](const PlyRecord* r) { return MatchEndgamePatternBlack(r, 3); },
};
const Asked KNIGHT_PAWNS{
    [](const PlyRecord* r) { return RecognizeKnightPawns(r, 0); },
    [](const PlyRecord* r) { return RecognizeKnightPawnsBlack(r, 0); },
    [](const PlyRecord* r) { return RecognizeKnightPawns(r, 0); },
    [](const PlyRecord* r) { return RecognizeKnightPawnsBlack(r, 0); },
};

// Rank-major square of a name, for the solver.
constexpr int At(const char (&name)[3]) { return (name[1] - '1') * 8 + (name[0] - 'a'); }

// The wrong bishop with an a-pawn each: the table's a-file entry. One blocked pair here;
// every pair of the file (pawns that can still advance) under the long label.
TEST_F(PatternOracle, WrongBishopRookPawnsAreDrawn) {
  solver::Solver s(solver::Minor::Bishop);
  if (LongRun()) {
    s.SolveFile(0, 5);
  } else {
    s.SolveBlocked(At("a5"));
  }
  int hanging = 0;
  EXPECT_GT(CheckSolved(s, WHITE_BISHOP, PATTERN_MATCH, &hanging), 0);
  EXPECT_GT(CheckSolved(s, WHITE_BISHOP, BISHOP_FORTRESS, &hanging), 0);
}

// The dark bishop against b7 blocking b6, and the light bishop against a7 blocking a6 (every
// pair of those files under the long label: the patterns must not match the others).
TEST_F(PatternOracle, LightAndDarkSquareBlockadesAreDrawn) {
  solver::Solver dark(solver::Minor::Bishop);
  if (LongRun()) dark.SolveFile(1, 5);
  else dark.SolveBlocked(At("b6"));
  int hanging = 0;
  EXPECT_GT(CheckSolved(dark, WHITE_BISHOP, BISHOP_FORTRESS, &hanging), 0);
  solver::Solver light(solver::Minor::Bishop);
  if (LongRun()) light.SolveFile(0, 5);
  else light.SolveBlocked(At("a6"));
  EXPECT_GT(CheckSolved(light, WHITE_BISHOP, BISHOP_FORTRESS, &hanging), 0);
}

// Knight against the blocked rook pawn h7/h6 (and a7/a6) with the king in the corner (every
// pair of the rook files under the long label).
TEST_F(PatternOracle, KnightAgainstBlockedRookPawnIsDrawn) {
  for (int file : {0, 7}) {
    if (!LongRun() && file == 0) continue;  // the a-file is the h-file's mirror twin, asked of every position
    solver::Solver s(solver::Minor::Knight);
    if (LongRun()) s.SolveFile(file, 5);
    else s.SolveBlocked(file + 40);  // the white pawn on the sixth rank
    int hanging = 0;
    EXPECT_GT(CheckSolved(s, WHITE_KNIGHT, KNIGHT_PAWNS, &hanging), 0) << "file " << file;
  }
}

// Every king, knight and pawn against king position the knight recognizer calls drawn is a
// draw in the KNPvK table: the rook pawns on the seventh here (where its rules apply), every
// pawn square under the long label.
TEST_F(PatternOracle, KnightAndPawnAgainstKingDrawsAreTableDraws) {
  zelto::Position position;
  int claimed = 0, failures = 0;
  for (int pawn = 0; pawn < 64; ++pawn) {
    if (RankOf(pawn) == 0 || RankOf(pawn) == 7) continue;
    if (!LongRun() && (RankOf(pawn) != 6 || (FileOf(pawn) != 0 && FileOf(pawn) != 7))) continue;
    for (int wk = 0; wk < 64; ++wk)
      for (int bk = 0; bk < 64; ++bk) {
        if (wk == pawn || bk == pawn || wk == bk) continue;
        if (std::abs(FileOf(wk) - FileOf(bk)) <= 1 && std::abs(RankOf(wk) - RankOf(bk)) <= 1) continue;
        for (int knight = 0; knight < 64; ++knight) {
          if (knight == wk || knight == bk || knight == pawn) continue;
          for (int side : {WHITE, BLACK}) {
            std::pair<PieceCode, int> men[3] = {{WHITE_KNIGHT, knight}, {WHITE_PAWN, pawn}, {BLACK_PAWN, -1}};
            std::string disagreement;
            if (!AskAll(KNIGHT_PAWNS, wk, bk, men, 3, side, &disagreement) && disagreement.empty()) continue;
            // Build the FEN (rank-major) and ask the table.
            char board[64];
            std::memset(board, 0, sizeof board);
            auto at = [](int s) { return RankOf(s) * 8 + FileOf(s); };
            board[at(wk)] = 'K', board[at(bk)] = 'k', board[at(knight)] = 'N', board[at(pawn)] = 'P';
            std::string fen;
            for (int rank = 7; rank >= 0; --rank) {
              int empty = 0;
              for (int file = 0; file < 8; ++file) {
                const char c = board[rank * 8 + file];
                if (!c) {
                  ++empty;
                  continue;
                }
                if (empty) fen += static_cast<char>('0' + empty), empty = 0;
                fen += c;
              }
              if (empty) fen += static_cast<char>('0' + empty);
              if (rank) fen += '/';
            }
            fen += side == WHITE ? " w - - 0 1" : " b - - 0 1";
            ASSERT_TRUE(position.setFen(fen)) << fen;
            // The side not to move must not be in check.
            if (position.attackersTo(side, position.kingSquare(side ^ 1))) continue;
            if (!disagreement.empty() && failures < 10) {
              ++failures;
              ADD_FAILURE() << disagreement << ": " << fen;
              continue;
            }
            ++claimed;
            int success = 0;
            const int wdl = zelto::probe_wdl(position, zelto::empty_history(), &success);
            ASSERT_TRUE(success) << fen;
            if (wdl != 0 && failures < 10) {
              ++failures;
              ADD_FAILURE() << "called drawn but the table says " << wdl << " for the side to move: " << fen;
            }
          }
        }
      }
  }
  EXPECT_GT(claimed, 0);
}

}  // namespace
}  // namespace zeltomax
