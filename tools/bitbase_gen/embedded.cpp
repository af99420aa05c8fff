/*
 * Solves five endgames with the retrograde solver and turns them into a generated C++ source file.
 * Three of them become compressed images: stored_units marks, per 32-position unit, where the
 * table disagrees with a cheap pre-check guess and which positions can occur at all.
 * encode_checked then fills the rest, encodes the units and verifies the round trip. KPK and the
 * blocked-pawn table become interned eight-byte rows instead. run_embedded fixes the order: each
 * stored_units call refills the one shared report that the following encode_checked reads.
 */
#include "embedded.h"

#include <array>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "board.h"
#include "image_encoder.h"
#include "numbering.h"
#include "parallel.h"
#include "prechecks.h"
#include "retrograde.h"
#include "source_writer.h"

namespace bitbase_gen {
namespace {

// White to move and the position can occur: men apart, pawns off the back ranks, the
// black king not attacked.
bool can_occur(const Material& material, const int* sq) {
  // Rejects two men on one square and pawns on the first or last rank, while building the
  // occupancy used for the sliding attacks below.
  const int n = material.count();
  Bits occ = 0;
  for (int m = 0; m < n; ++m) {
    if (occ & bit(sq[m])) return false;
    occ |= bit(sq[m]);
    if (material.men()[m].type == PAWN && (rank_of(sq[m]) == 0 || rank_of(sq[m]) == 7)) return false;
  }
  // White is to move, so a white man attacking the black king at sq[1] rules the position out; the
  // white king's own attack set also rejects adjacent kings.
  for (int m = 0; m < n; ++m) {
    const Man& man = material.men()[m];
    if (man.colour == WHITE && attacks(man.type, WHITE, sq[m], sq[1], occ)) return false;
  }
  return true;
}

struct ImageReport {
  std::uint64_t legal = 0, won = 0, stored = 0;
  std::vector<std::uint32_t> care;  // per unit: the bits of positions that can occur
};

// The stored bits of an image: the table's verdict XOR the guess, 0 where no position is.
template <class Guess>
std::vector<std::uint32_t> stored_units(ImageKind kind, const Table& table, int threads, Guess guess, ImageReport& report) {
  const ImageShape shape = image_shape(kind);
  std::vector<std::uint32_t> units(shape.units), care(shape.units);
  // Each chunk counts in locals and adds to the atomics once; care[u] and units[u] are written
  // only by the chunk that owns u, so they need no lock.
  std::atomic<std::uint64_t> legal{0}, won{0}, stored{0};
  parallel_for(shape.units, threads, [&](std::size_t first, std::size_t last) {
    std::uint64_t l = 0, w = 0, s = 0;
    for (std::size_t u = first; u < last; ++u) {
      std::uint32_t mask = 0;
      for (int b = 0; b < 32; ++b) {
        int sq[5];
        unit_position(kind, u, b, sq);
        if (!can_occur(table.material(), sq)) continue;
        care[u] |= std::uint32_t{1} << b;
        const bool truth = table.won(WHITE, table.index(sq));
        ++l;
        w += truth;
        // A set bit is an exception: decoding XORs it with the guess to get the verdict. Positions
        // that cannot occur leave both their care and mask bits zero.
        if (truth != guess(sq, u)) mask |= std::uint32_t{1} << b;
      }
      s += static_cast<std::uint64_t>(__builtin_popcount(mask));
      units[u] = mask;
    }
    legal += l, won += w, stored += s;
  }, 4096);
  report = {legal, won, stored, std::move(care)};
  return units;
}

EncodedImage encode_checked(const char* name, std::vector<std::uint32_t> units, ImageKind kind,
                            const ImageReport& report, int threads) {
  const ImageShape shape = image_shape(kind);
  // Positions outside care may take any bit, so fill_dont_cares may set them to help the encoder;
  // the round-trip check then compares against the filled units, not the originals.
  fill_dont_cares(units, report.care, threads);
  EncodedImage image = encode_image(units, shape.blocks, shape.fiveMan);
  // A mismatch throws, so no image is written that fails to decode to its units.
  if (!decodes_to(image, units, shape.blocks, shape.fiveMan))
    throw std::runtime_error(std::string(name) + ": the image does not decode to its units");
  std::fprintf(stderr, "  %s image: %llu positions, %llu won, %llu stored exceptions, %u masks, %zu bytes\n", name,
               static_cast<unsigned long long>(report.legal), static_cast<unsigned long long>(report.won),
               static_cast<unsigned long long>(report.stored), image.dictionary, image.bytes.size());
  return image;
}

// Per king pair, the knight squares on which the guess "won" beats the fixed rule.
std::vector<std::uint64_t> choose_krkn_masks(const Table& table, int threads) {
  const KingPairs& pairs = king_pairs();
  std::vector<std::uint64_t> masks(pairs.pawnlessPairs.size());
  parallel_for(masks.size(), threads, [&](std::size_t first, std::size_t last) {
    for (std::size_t k = first; k < last; ++k)
      for (int knight = 0; knight < 64; ++knight) {
        // Over every rook square that can occur, ruleMisses counts where the fixed rule is wrong
        // and wonMisses where guessing won is wrong (the lost positions); e.g. 3 lost against 4
        // rule errors sets the bit, and a tie keeps the rule.
        int ruleMisses = 0, wonMisses = 0;
        for (int rook = 0; rook < 64; ++rook) {
          const int sq[4] = {pairs.pawnlessPairs[k].first, pairs.pawnlessPairs[k].second, rook, knight};
          if (!can_occur(table.material(), sq)) continue;
          const bool truth = table.won(WHITE, table.index(sq));
          ruleMisses += truth != precheck_krkn_rule(sq);
          wonMisses += !truth;
        }
        if (wonMisses < ruleMisses) masks[k] |= std::uint64_t{1} << knight;
      }
  }, 8);
  return masks;
}

struct KingPawnTables {
  std::vector<std::uint16_t> kpk, blocked;
  std::vector<std::uint8_t> rows;  // 8 bytes a row
};

// Rows of eight bytes, one per rank of the king that selects the row's bits, shared by the
// two index tables: KPK by (pawn, defending king), blocked pawns by (pawn, own king).
KingPawnTables king_pawn_tables(const Table& kpk, const Table& blocked) {
  KingPawnTables t;
  // Identical rows are stored once; the empty row is interned first so that index 0 stands for it.
  std::map<std::array<std::uint8_t, 8>, std::uint16_t> rowOf;
  auto intern = [&](const std::array<std::uint8_t, 8>& row) {
    // The new index is the map size before insertion, so indices run 0, 1, 2 in the order rows are
    // appended, and index i starts at byte 8 * i of t.rows.
    const auto [found, added] = rowOf.emplace(row, static_cast<std::uint16_t>(rowOf.size()));
    if (added) t.rows.insert(t.rows.end(), row.begin(), row.end());
    return found->second;
  };
  intern({});
  // Pawns on ranks 2-7 and files a-d: 24 squares times 64 king squares gives the 1536 entries of
  // each index table.
  for (int rank = 1; rank <= 6; ++rank)
    for (int file = 0; file < 4; ++file) {
      const int pawn = rank * 8 + file;
      for (int king = 0; king < 64; ++king) {
        std::array<std::uint8_t, 8> kpkRow{}, blockedRow{};
        for (int other = 0; other < 64; ++other) {
          const int kpkSquares[3] = {other, king, pawn};  // white king, black king, white pawn
          // Byte rank_of(other), bit file_of(other): a white king on e2 (square 12) sets bit 4 of
          // byte 1.
          if (kpk.won(WHITE, kpk.index(kpkSquares))) kpkRow[rank_of(other)] |= static_cast<std::uint8_t>(1 << file_of(other));
          // The blocking black pawn stands directly in front on pawn + 8, so a pawn on the seventh
          // rank has no blocked row and keeps the empty one.
          if (rank <= 5) {
            const int blockedSquares[4] = {king, other, pawn, pawn + 8};
            if (blocked.won(WHITE, blocked.index(blockedSquares)))
              blockedRow[rank_of(other)] |= static_cast<std::uint8_t>(1 << file_of(other));
          }
        }
        t.kpk.push_back(intern(kpkRow));
        t.blocked.push_back(intern(blockedRow));
      }
    }
  return t;
}

// Emits the image bytes as an aligned array, and a BitbaseImage that names them together with the
// block and unit counts, the code set and the pre-check of the same name.
void write_image(SourceWriter& out, const char* name, const EncodedImage& image, ImageKind kind, const char* codes) {
  const ImageShape shape = image_shape(kind);
  out.array("alignas(4) const std::uint8_t BitbaseData" + std::string(name) + "[" + std::to_string(image.bytes.size()) + "]",
            image.bytes, 24);
  out.line("const BitbaseImage Bitbase" + std::string(name) + " = {BitbaseData" + name + ", sizeof BitbaseData" + name +
           ", " + std::to_string(shape.blocks) + ", " + std::to_string(shape.units) + ", BitbaseCodes::" + codes +
           ", BitbasePreCheck" + name + ", 0};");
  out.line("");
}

}  // namespace

void write_index_tables(SourceWriter& out) {
  const KingPairs& p = king_pairs();
  // The king-pair tables are copied flat, row by row, so out.table can break them into rows of 64
  // again.
  std::vector<std::int16_t> pawn(&p.pawn[0][0], &p.pawn[0][0] + 32 * 64);
  std::vector<std::int16_t> pawnless(&p.pawnless[0][0], &p.pawnless[0][0] + 10 * 64);
  out.line("// Pair number of the kings (stronger king on files a-d at 4 * rank + file, weaker king),");
  out.line("// -1 for kings on the same or adjacent squares.");
  out.table("const std::int16_t KingPairIndexPawn[32][64]", pawn, 64);
  out.line("// The same with the stronger king in the triangle a1-d1-d4 (slot by TriangleIndex); on the");
  out.line("// diagonal the weaker king stands on or below it.");
  out.table("const std::int16_t KingPairIndexPawnless[10][64]", pawnless, 64);
  out.array("const std::int8_t TriangleIndex[64]", std::vector<std::int8_t>(p.triangle, p.triangle + 64), 16);
  out.line("// 1 ranks 5-8, 2 files e-h, 16 above the a1-h8 diagonal, 32 on it.");
  out.array("const std::uint8_t SymmetryFlags[64]", std::vector<std::uint8_t>(p.symmetry, p.symmetry + 64), 16);
}

int run_embedded(const std::string& sourceDir, int threads, const std::string& command) {
  Solver solver(threads);
  std::fprintf(stderr, "solving (win for white, either side to move):\n");
  const Table& kpk = solver.solve(Material("KPvK"));
  const Table& blocked = solver.solve(Material("KPvKP"), true);
  const Table& krkp = solver.solve(Material("KRvKP"));
  const Table& kqkp = solver.solve(Material("KQvKP"));
  const Table& krkn = solver.solve(Material("KRvKN"));

  std::fprintf(stderr, "encoding:\n");
  // One report is shared: each stored_units call overwrites it, so its encode_checked must come
  // before the next stored_units.
  ImageReport report;
  const auto krkpUnits = stored_units(ImageKind::KRKP, krkp, threads,
                                      [](const int* sq, std::size_t) { return precheck_krkp(sq); }, report);
  const EncodedImage krkpImage = encode_checked("KRKP", krkpUnits, ImageKind::KRKP, report, threads);
  const auto kqkpUnits = stored_units(ImageKind::KQKP, kqkp, threads,
                                      [](const int* sq, std::size_t) { return precheck_kqkp(sq); }, report);
  const EncodedImage kqkpImage = encode_checked("KQKP", kqkpUnits, ImageKind::KQKP, report, threads);
  const std::vector<std::uint64_t> krknMasks = choose_krkn_masks(krkn, threads);
  const auto krknUnits = stored_units(ImageKind::KRKN, krkn, threads, [&](const int* sq, std::size_t u) {
    // The unit's group picks the king pair's knight mask; a set bit guesses won, otherwise the
    // fixed rule decides.
    return ((krknMasks[u / units_per_group(ImageKind::KRKN)] >> sq[3]) & 1) || precheck_krkn_rule(sq);
  }, report);
  const EncodedImage krknImage = encode_checked("KRKN", krknUnits, ImageKind::KRKN, report, threads);
  const KingPawnTables kingPawn = king_pawn_tables(kpk, blocked);
  std::fprintf(stderr, "  king and pawn rows: %zu\n", kingPawn.rows.size() / 8);

  SourceWriter out(command);
  out.line("#include <cstdint>");
  out.line("");
  out.line("#include \"nativeengine/bitbase.h\"");
  out.line("#include \"nativeengine/bitbase_tables.h\"");
  out.line("");
  out.line("namespace zeltomax {");
  out.line("");
  write_index_tables(out);
  out.line("");
  out.line("// Per king pair of the KRKN image, the knight squares on which the pre-check guesses won.");
  out.array("const std::uint64_t PreCheckMaskKRKN[" + std::to_string(krknMasks.size()) + "]", krknMasks, 4);
  out.line("");
  out.array("const std::uint16_t KpkBlock[1536]", kingPawn.kpk, 32);
  out.array("const std::uint16_t BlockedPawnsBlock[1536]", kingPawn.blocked, 32);
  out.table("const std::uint8_t KingPawnRows[" + std::to_string(kingPawn.rows.size() / 8) + "][8]", kingPawn.rows, 8);
  out.line("");
  write_image(out, "KRKP", krkpImage, ImageKind::KRKP, "FourMan");
  write_image(out, "KQKP", kqkpImage, ImageKind::KQKP, "FourMan");
  write_image(out, "KRKN", krknImage, ImageKind::KRKN, "FourMan");
  out.line("}  // namespace zeltomax");
  const std::string path = sourceDir + "/bitbase_data.cpp";
  // Returns 1 when the source file cannot be saved, and 0 after it is written.
  if (!out.save(path)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  std::fprintf(stderr, "wrote %s\n", path.c_str());
  return 0;
}

}  // namespace bitbase_gen
