/*
 * Gives the Syzygy tests their shared helpers: loading tables, scratch directories, whole-file
 * reads and writes, captured console output, random positions and legal move lists. Console text
 * reaches one mutex-guarded string through a platform output observer. Each OutputCapture clears
 * that string when built and detaches the observer when destroyed, so overlapping captures share
 * and cut short each other's text.
 */
#include "tb_test_support.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "chess/move_list.h"
#include "chess/move_picker.h"
#include "chess_tables.h"
#include "platform/console.h"
#include "process_harness.h"
#include "syzygy/tb_registry.h"

namespace zelto::test {

namespace {
std::mutex capturedMutex;
std::string captured;
void capture(std::string_view text) {
  std::lock_guard lock(capturedMutex);
  captured += text;
}
}  // namespace

std::string syzygy_dir() { return shared_dir() + "/syzygy"; }

void load_tables(const std::string& path) {
  // The chess tables are set up before tb_init, which each test calls again to replace the
  // registered directories.
  init_chess_tables();
  tb_init(path);
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zelto-tb-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place; on failure the path stays empty and the destructor
  // removes nothing.
  if (!mkdtemp(pattern.data())) pattern.clear();
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path_ + "/" + name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file reads as an empty string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

OutputCapture::OutputCapture() {
  std::lock_guard lock(capturedMutex);
  captured.clear();
  platform::set_output_observer(capture);
}

OutputCapture::~OutputCapture() { platform::set_output_observer(nullptr); }

std::string OutputCapture::text() const {
  std::lock_guard lock(capturedMutex);
  return captured;
}

void random_position(const std::string& name, std::mt19937_64& rng, Position& pos) {
  static constexpr char LETTERS[] = " PNBRQK";
  for (;;) {
    Piece board[64] = {};
    int colour = 0;
    for (const char c : name) {
      if (c == 'v') {
        colour = 8;
        continue;
      }
      // Black pieces add 8 to the index of their letter, so a black queen is 8 + 5 = 13.
      const Piece p = colour + static_cast<int>(std::string_view(LETTERS).find(c));
      Square s;
      do s = static_cast<Square>(rng() % 64);
      while (board[s] || (type_of(p) == PAWN && (rank_of(s) == 0 || rank_of(s) == 7)));
      board[s] = p;
    }
    std::string fen;
    for (int rank = 7; rank >= 0; --rank) {
      int empty = 0;
      for (int file = 0; file < 8; ++file) {
        const Piece p = board[make_square(file, rank)];
        if (!p) {
          ++empty;
          continue;
        }
        // The run of empty squares is flushed before each piece and at the end of its rank.
        if (empty) fen += static_cast<char>('0' + empty);
        empty = 0;
        fen += PIECE_CHARS[p];
      }
      if (empty) fen += static_cast<char>('0' + empty);
      if (rank) fen += '/';
    }
    fen += (rng() & 1) ? " w - - 0 1" : " b - - 0 1";
    pos.setFen(fen);
    const int them = pos.sideToMove ^ 1;
    // Kings that touch, or a side not to move that is attacked, discard the whole board and draw
    // again.
    if (distance(pos.kingSquare(WHITE), pos.kingSquare(BLACK)) > 1 &&
        !pos.attackersTo(pos.sideToMove, pos.kingSquare(them)))
      return;
  }
}

std::vector<Move> all_legal_moves(Position& pos, const HistoryTables& history) {
  Move moves[MAX_MOVES];
  Move* const end = legal_moves(pos, history, DEFAULT_KILLERS, moves, moves + MAX_MOVES);
  return std::vector<Move>(moves, end);
}

}  // namespace zelto::test
