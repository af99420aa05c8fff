/*
 * Checks the engine's bitbases against the Syzygy tables one position at a time. oracle_wdl places
 * the men on a Position and asks Syzygy for its WDL value. oracle_verdict reduces that value to
 * won or not, and probe asks the bitbase the same question. compare_all walks every placement and
 * compare_sample random ones, on worker threads that each fill a Tally of their own through count.
 * Each worker then merges its Tally under a mutex, and the first non-empty mismatch text to be
 * merged is kept.
 */
#include "bitbase_oracle.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "chess/history.h"
#include "chess_tables.h"
#include "process_harness.h"
#include "syzygy/tbprobe.h"

namespace bitbase_test {

using namespace zelto;

namespace {
constexpr Piece WK = make_piece(WHITE, KING), BK = make_piece(BLACK, KING);
}  // namespace

const Ending KRKP = {"KRKP", 4, {WK, BK, make_piece(WHITE, ROOK), make_piece(BLACK, PAWN)}, zeltomax::ProbeBitbase4,
                     &zeltomax::BitbaseKRKP};
const Ending KQKP = {"KQKP", 4, {WK, BK, make_piece(WHITE, QUEEN), make_piece(BLACK, PAWN)}, zeltomax::ProbeBitbase4,
                     &zeltomax::BitbaseKQKP};
const Ending KRKN = {"KRKN", 4, {WK, BK, make_piece(WHITE, ROOK), make_piece(BLACK, KNIGHT)},
                     zeltomax::BitbaseProbe4Pawnless, &zeltomax::BitbaseKRKN};
const Ending KRPKR = {"KRPKR", 5,
                      {WK, BK, make_piece(WHITE, ROOK), make_piece(WHITE, PAWN), make_piece(BLACK, ROOK)},
                      zeltomax::ProbeBitbase5, &zeltomax::BitbaseKRPKR};
const Ending KQPKQ = {"KQPKQ", 5,
                      {WK, BK, make_piece(WHITE, QUEEN), make_piece(WHITE, PAWN), make_piece(BLACK, QUEEN)},
                      zeltomax::ProbeBitbase5, &zeltomax::BitbaseKQPKQ};

void load_oracle() {
  static std::once_flag once;
  // call_once lets every test call this freely, because the setup runs only once.
  std::call_once(once, [] {
    test::init_chess_tables();
    tb_init(test::shared_dir() + "/syzygy;" + test::shared_dir() + "/syzygy-kq");
    zeltomax::SetBitbaseFolder(ZELTO_LIBRARY_DIR);
    zeltomax::LoadBitbases();
  });
}

int oracle_wdl(Position& pos, const Piece* pieces, const std::uint32_t* squares, int men, int side) {
  std::fill(pos.board, pos.board + 64, Piece{0});
  for (int m = 0; m < men; ++m) {
    // A square number holds the file in its low three bits and the rank above them: 35 is file 3,
    // rank 4, which is d5.
    const Square s = make_square(static_cast<int>(squares[m] & 7), static_cast<int>(squares[m] >> 3));
    if (pos.board[s]) return NO_POSITION;
    if (type_of(pieces[m]) == PAWN && (rank_of(s) == 0 || rank_of(s) == 7)) return NO_POSITION;
    pos.board[s] = pieces[m];
  }
  // The caller's Position is reused, so its state goes back to the base with no castling, en
  // passant, fifty-move count or null-move flag before it is rebuilt.
  pos.state = pos.stateBase;
  pos.sideToMove = side;
  pos.state->castlingRights = 0;
  pos.state->epSquare = SQ_NONE;
  pos.state->rule50 = 0;
  pos.state->afterNull = 0;
  pos.rebuildBitboards();
  pos.initState();
  if (pos.attackersTo(side, pos.kingSquare(side ^ 1))) return NO_POSITION;
  int success = 0;
  const int wdl = probe_wdl(pos, empty_history(), &success);
  // -3 lies outside the WDL range and marks a failed probe, which oracle_verdict reports as -2.
  return success ? wdl : -3;
}

int oracle_verdict(Position& pos, const Ending& ending, const std::uint32_t* squares) {
  const int wdl = oracle_wdl(pos, ending.pieces, squares, ending.men, WHITE);
  if (wdl == NO_POSITION) return -1;
  if (wdl == -3) return -2;
  // WDL 1 and 2 both count as won, so a win that the fifty-move rule spoils still gives 1, and
  // draws and losses give 0.
  return wdl > 0 ? 1 : 0;
}

int probe(const Ending& ending, const std::uint32_t* squares) {
  std::uint32_t copy[5];
  // The probe takes a writable array, so it gets a copy, and five slots cover the largest ending.
  std::copy(squares, squares + ending.men, copy);
  return ending.probe(copy, *ending.image);
}

std::string describe(const Ending& ending, const std::uint32_t* squares) {
  std::string text = ending.name;
  for (int m = 0; m < ending.men; ++m) {
    text += ' ';
    // Square 59 gives 'a'+3 and '1'+7, which is d8.
    text += static_cast<char>('a' + (squares[m] & 7));
    text += static_cast<char>('1' + (squares[m] >> 3));
  }
  return text;
}

namespace {

void count(Tally& t, const Ending& ending, const std::uint32_t* squares, int verdict) {
  ++t.positions;
  t.won += verdict == 1;
  // A -2 verdict differs from a probe answer of 0 or 1, so a missing table shows up as a mismatch.
  if (probe(ending, squares) != verdict) {
    if (!t.wrong) t.firstWrong = describe(ending, squares) + (verdict == -2 ? " (no table)" : "");
    ++t.wrong;
  }
}

}  // namespace

Tally compare_all(const Ending& ending) {
  load_oracle();
  std::mutex merge;
  Tally total;
  std::vector<std::thread> pool;
  const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      Position pos;
      Tally local;
      std::uint32_t sq[5];
      // Worker t takes the first-man squares t, t+threads, and so on: with 8 workers, worker 3
      // takes 3, 11, ..., 59.
      for (std::uint32_t strong = t; strong < 64; strong += threads)
        for (std::uint64_t rest = 0; rest < (std::uint64_t{1} << (6 * (ending.men - 1))); ++rest) {
          sq[0] = strong;
          for (int m = 1; m < ending.men; ++m) sq[m] = static_cast<std::uint32_t>(rest >> (6 * (m - 1))) & 63;
          const int verdict = oracle_verdict(pos, ending, sq);
          if (verdict != -1) count(local, ending, sq, verdict);
        }
      std::lock_guard lock(merge);
      total.positions += local.positions, total.won += local.won, total.wrong += local.wrong;
      if (total.firstWrong.empty()) total.firstWrong = local.firstWrong;
    });
  for (auto& th : pool) th.join();
  return total;
}

Tally compare_sample(const Ending& ending, int count_, std::uint64_t seed) {
  load_oracle();
  // Four fixed streams of positions, one per thread, so that the sample does not depend on
  // the machine.
  constexpr int STREAMS = 4;
  std::mutex merge;
  Tally total;
  std::vector<std::thread> pool;
  for (int t = 0; t < STREAMS; ++t)
    pool.emplace_back([&, t] {
      std::mt19937_64 rng(seed + static_cast<std::uint64_t>(t));
      Position pos;
      Tally local;
      std::uint32_t sq[5];
      // Only possible positions count, and the four quotas sum to count_: a count_ of 10 splits as
      // 2, 2, 3, 3.
      while (local.positions < static_cast<std::uint64_t>((count_ + t) / STREAMS)) {
        for (int m = 0; m < ending.men; ++m) sq[m] = static_cast<std::uint32_t>(rng() & 63);
        const int verdict = oracle_verdict(pos, ending, sq);
        if (verdict != -1) count(local, ending, sq, verdict);
      }
      std::lock_guard lock(merge);
      total.positions += local.positions, total.won += local.won, total.wrong += local.wrong;
      if (total.firstWrong.empty()) total.firstWrong = local.firstWrong;
    });
  for (auto& th : pool) th.join();
  return total;
}

}  // namespace bitbase_test
