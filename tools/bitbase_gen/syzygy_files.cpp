/*
 * Builds the KRPKR and KQPKQ bitbase images from Syzygy verdicts and emits the C++ source the
 * engine uses to check those files when it loads them. build_file walks every group of 128 units
 * of 32 positions each and probes each position that can occur with white to move. It picks one
 * guess per group and sets a unit bit only where the capture pre-check, or else that guess, gets
 * the verdict wrong. The bits of positions that can occur become a care mask, so fill_dont_cares
 * may set the other bits freely before encode_image compresses the units, and the result is
 * decoded back and compared before it is kept. run_files writes each image's bytes to a data file,
 * and writes the guess bits, byte size, checksum and sample positions for both images into one
 * source file.
 */
#include "syzygy_files.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "board.h"
#include "chess/bitboard.h"
#include "chess/endgame.h"
#include "chess/history.h"
#include "chess/king_patterns.h"
#include "chess/position.h"
#include "chess/zobrist.h"
#include "image_encoder.h"
#include "numbering.h"
#include "parallel.h"
#include "prechecks.h"
#include "source_writer.h"
#include "syzygy/tbprobe.h"

namespace bitbase_gen {
namespace {

// Samples per file; build_file throws unless its search finds exactly this many.
constexpr int SAMPLES = 16;

struct Sample {
  // Generator order, as the pieces array in build_file lists them: white king, black king, white
  // rook or queen, white pawn, black rook or queen.
  int squares[5];
  // 1 when Syzygy gives white the win, else 0; for a stored exception this is the opposite of the
  // prediction.
  int answer;
};

struct FileResult {
  std::vector<std::uint64_t> masks;  // per king pair: bit pawn - 8 is the guess
  // The compressed image, written unchanged to the .qbb file.
  std::vector<std::uint8_t> bytes;
  std::vector<Sample> samples;
};

// One group of 4096 positions: a king pair and a pawn square, 64 x 64 piece squares.
struct Group {
  // Indexed by the white piece's square, one bit per black piece's square, set for each position
  // that can occur.
  std::uint64_t legal[64];
  // Same layout, set where the probe returned wdl > 0.
  std::uint64_t won[64];
};

// Squares must be distinct, and the attack tests use occ, so a man standing between the white
// piece and the black king blocks the check.
bool can_occur(const int* sq, bool queens) {
  Bits occ = 0;
  for (int m = 0; m < 5; ++m) {
    if (occ & bit(sq[m])) return false;
    occ |= bit(sq[m]);
  }
  // White to move: the black king must not be attacked (the kings are never adjacent here).
  return !attacks(queens ? QUEEN : ROOK, WHITE, sq[2], sq[1], occ) && !attacks(PAWN, WHITE, sq[3], sq[1], occ);
}

// Sets the UCI engine's position from the generator's squares (rank by rank) and men.
void set_position(zelto::Position& pos, const int* sq, const zelto::Piece* pieces, int men) {
  std::fill(pos.board, pos.board + 64, zelto::Piece{0});
  // The engine's board is indexed file * 8 + rank, so each generator square is transposed on the
  // way in.
  for (int m = 0; m < men; ++m) pos.board[file_of(sq[m]) * 8 + rank_of(sq[m])] = pieces[m];
  // Resetting the state stack and clearing castling, en passant, the fifty-move count and the null
  // flag keeps the previous probe's position out of this one; bitboards and state are rebuilt only
  // after the board is filled.
  pos.state = pos.stateBase;
  pos.nodes = 0;
  pos.sideToMove = zelto::WHITE;
  pos.state->castlingRights = 0;
  pos.state->epSquare = zelto::SQ_NONE;
  pos.state->rule50 = 0;
  pos.state->afterNull = 0;
  pos.rebuildBitboards();
  pos.initState();
}

FileResult build_file(ImageKind kind, int threads) {
  const bool queens = kind == ImageKind::KQPKQ;
  const int piece = queens ? zelto::QUEEN : zelto::ROOK;
  const zelto::Piece pieces[5] = {zelto::make_piece(zelto::WHITE, zelto::KING), zelto::make_piece(zelto::BLACK, zelto::KING),
                                  zelto::make_piece(zelto::WHITE, piece), zelto::make_piece(zelto::WHITE, zelto::PAWN),
                                  zelto::make_piece(zelto::BLACK, piece)};
  const ImageShape shape = image_shape(kind);
  const std::size_t groups = shape.units / 128;
  FileResult result;
  result.masks.assign(king_pairs().pawnPairs.size(), 0);
  // units gets a bit per position whose prediction is wrong, care a bit per position that can
  // occur; bits outside care are free for the encoder.
  std::vector<std::uint32_t> units(shape.units), care(shape.units);
  std::vector<std::uint8_t> guesses(groups);  // per group: the mask bit
  std::vector<std::uint8_t> mixed(groups);    // per group: it holds a stored exception
  std::atomic<std::size_t> done{0}, positions{0}, won{0}, stored{0};
  std::mutex fault;
  std::string faultText;
  const auto start = std::chrono::steady_clock::now();

  // Each worker owns its Position and local counters and adds the counters to the shared atomics
  // once, at the end of its range.
  parallel_for(groups, threads, [&](std::size_t first, std::size_t last) {
    zelto::Position pos;
    std::size_t localPositions = 0, localWon = 0, localStored = 0;
    for (std::size_t g = first; g < last; ++g) {
      Group group{};
      int sq[5];
      int guessWins = 0, guessLosses = 0;
      for (std::size_t i = 0; i < 128; ++i)
        for (int b = 0; b < 32; ++b) {
          unit_position(kind, g * 128 + i, b, sq);
          if (!can_occur(sq, queens)) continue;
          set_position(pos, sq, pieces, 5);
          int success = 0;
          // A failed probe stores the squares under the mutex and ends this worker's range; the
          // text is thrown only after every worker has returned.
          const int wdl = zelto::probe_wdl(pos, zelto::empty_history(), &success);
          if (!success) {
            std::lock_guard lock(fault);
            faultText = "no Syzygy value for the men on squares";
            for (const int s : sq) faultText.append(1, ' ').append(std::to_string(s));
            return;
          }
          const int slot = sq[2];
          group.legal[slot] |= std::uint64_t{1} << sq[4];
          if (wdl > 0) group.won[slot] |= std::uint64_t{1} << sq[4];
          // Positions for which the capture pre-check already predicts a win do not vote on the
          // guess.
          if (!precheck_five_capture(sq, queens)) (wdl > 0 ? guessWins : guessLosses) += 1;
          ++localPositions;
          localWon += wdl > 0;
        }
      // The group's mask bit: the verdict most of its undecided positions share.
      const bool guess = guessWins > guessLosses;
      // A tie gives false, a guess of no win.
      guesses[g] = guess;
      for (std::size_t i = 0; i < 128; ++i) {
        std::uint32_t mask = 0, legal = 0;
        for (int b = 0; b < 32; ++b) {
          unit_position(kind, g * 128 + i, b, sq);
          // The second pass reuses the group bits instead of probing again.
          if (!((group.legal[sq[2]] >> sq[4]) & 1)) continue;
          legal |= std::uint32_t{1} << b;
          const bool truth = (group.won[sq[2]] >> sq[4]) & 1;
          // A bit is stored where the verdict differs from the prediction; e.g. a won position
          // with no deciding capture in a group guessed false sets its bit.
          if (truth != (precheck_five_capture(sq, queens) || guess)) mask |= std::uint32_t{1} << b;
        }
        units[g * 128 + i] = mask;
        care[g * 128 + i] = legal;
        localStored += static_cast<std::size_t>(__builtin_popcount(mask));
        mixed[g] |= mask != 0;
      }
      const std::size_t n = ++done;
      // n counts groups finished by all workers, so the percentage covers the whole run.
      if (n % (groups / 100) == 0) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "\r  %s: %3zu%%  %.0f s", queens ? "KQPKQ" : "KRPKR", n * 100 / groups, seconds);
      }
    }
    positions += localPositions, won += localWon, stored += localStored;
  }, 16);
  std::fprintf(stderr, "\n");
  if (!faultText.empty()) throw std::runtime_error(faultText);
  // Group g sets bit g % 48 in entry g / 48, e.g. group 100 sets bit 4 of entry 2.
  for (std::size_t g = 0; g < groups; ++g)
    if (guesses[g]) result.masks[g / 48] |= std::uint64_t{1} << (g % 48);

  // Records for the load-time check: from evenly spaced groups on, the first stored
  // exception, whose answer no file of another run is likely to reproduce.
  for (std::size_t s = 0; s < SAMPLES; ++s) {
    // A start with no mixed group at or after it adds no sample, which the size check below
    // reports.
    for (std::size_t g = s * groups / SAMPLES; g < groups; ++g) {
      if (!mixed[g]) continue;
      std::size_t i = 0;
      while (!units[g * 128 + i]) ++i;
      const int b = __builtin_ctz(units[g * 128 + i]);  // before the free bits are filled: a real position
      Sample sample{};
      unit_position(kind, g * 128 + i, b, sample.squares);
      // The negated prediction, which for a stored exception is the Syzygy verdict.
      sample.answer = !(precheck_five_capture(sample.squares, queens) || guesses[g]);
      result.samples.push_back(sample);
      break;
    }
  }
  if (result.samples.size() != SAMPLES) throw std::runtime_error("too few stored exceptions for the load-time records");

  // Sampling has to happen first, since a bit set here outside care would not be a real exception.
  fill_dont_cares(units, care, threads);
  EncodedImage image = encode_image(units, shape.blocks, true);
  // The image must decode back to exactly the filled units before its bytes are kept.
  if (!decodes_to(image, units, shape.blocks, true)) throw std::runtime_error("five-man image does not decode to its units");
  std::fprintf(stderr, "  %zu positions, %zu won, %zu stored exceptions, %u masks, %zu literals, %zu bytes\n",
               positions.load(), won.load(), stored.load(), image.dictionary, image.literals, image.bytes.size());
  result.bytes = std::move(image.bytes);
  return result;
}

}  // namespace

std::uint32_t file_checksum(const std::vector<std::uint8_t>& bytes) {
  // The 32-bit FNV offset basis and prime; an empty vector returns 2166136261.
  std::uint32_t h = 2166136261u;
  for (const std::uint8_t b : bytes) h = (h ^ b) * 16777619u;
  return h;
}

int run_files(const std::string& syzygyPath, const std::string& dataDir, const std::string& sourceDir, int threads,
              const std::string& command) {
  zelto::init_bitboards();
  zelto::init_zobrist();
  zelto::init_endgames();
  zelto::init_king_patterns();
  zelto::tb_init(syzygyPath);
  // TBLargest below 5 means the tables loaded from the path cannot answer five-man probes.
  if (zelto::TBLargest < 5) throw std::runtime_error("no five-man Syzygy tables on " + syzygyPath);

  SourceWriter out(command);
  out.line("#include <cstdint>");
  out.line("");
  out.line("#include \"nativeengine/bitbase_tables.h\"");
  out.line("");
  out.line("namespace zeltomax {");
  // Each entry pairs an image kind with the name used in the generated identifiers and its data
  // file name.
  const struct {
    ImageKind kind;
    const char* name;
    const char* file;
  } files[] = {{ImageKind::KRPKR, "KRPKR", "45.qbb"}, {ImageKind::KQPKQ, "KQPKQ", "5a.qbb"}};
  for (const auto& f : files) {
    std::fprintf(stderr, "%s from Syzygy:\n", f.name);
    const FileResult r = build_file(f.kind, threads);
    const std::string path = dataDir + "/" + f.file;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(r.bytes.data()), static_cast<std::streamsize>(r.bytes.size()));
    // Checking the stream after the write catches both a failed open and a failed write.
    if (!file) throw std::runtime_error("cannot write " + path);
    std::fprintf(stderr, "  wrote %s\n", path.c_str());

    out.line("");
    out.line(std::string("// Per king pair of ") + f.file + ", bit pawn - 8: the pre-check's guess where no capture decides.");
    out.array(std::string("const std::uint64_t PreCheckMask") + f.name + "[" + std::to_string(r.masks.size()) + "]", r.masks, 4);
    out.line(std::string("// ") + f.file + " of the same run: its size, checksum and positions with their answers.");
    out.line(std::string("const BitbaseFileRecord BitbaseFileRecord") + f.name + " = {");
    // Byte size and checksum come first as unsigned literals, then one {{squares}, answer} row per
    // sample.
    out.line("    " + std::to_string(r.bytes.size()) + "u, " + std::to_string(file_checksum(r.bytes)) + "u,");
    out.line("    {");
    for (const Sample& s : r.samples) {
      std::string row = "        {{";
      for (int m = 0; m < 5; ++m) row += (m ? ", " : "") + std::to_string(s.squares[m]);
      out.line(row + "}, " + std::to_string(s.answer) + "},");
    }
    out.line("    }};");
  }
  out.line("");
  out.line("}  // namespace zeltomax");
  const std::string path = sourceDir + "/bitbase_file_tables.cpp";
  // The source is saved only after both images are built, so a throw earlier leaves it unwritten
  // even if a .qbb file was already written.
  if (!out.save(path)) throw std::runtime_error("cannot write " + path);
  std::fprintf(stderr, "wrote %s\n", path.c_str());
  return 0;
}

}  // namespace bitbase_gen
