// Bitbases in both widths: the code streams on hand-built images, the soundness checks,
// loading of damaged and foreign files, symmetry of the probes, the KPK counts and two
// textbook rook endings.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "nativeengine/bitbase.h"

namespace zeltomax {
namespace {

// ---------------------------------------------------------------------------------------
// Hand-built images

// Codes for n units whose masks are all zero.
std::vector<std::uint8_t> zeros(std::uint32_t n) {
  std::vector<std::uint8_t> codes;
  for (; n > 0; n -= std::min<std::uint32_t>(n, 32)) codes.push_back(static_cast<std::uint8_t>(std::min<std::uint32_t>(n, 32) - 1));
  return codes;
}

std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Header, block offsets, dictionary, then the blocks' codes one after the other.
std::vector<std::uint8_t> build_image(const std::vector<std::uint32_t>& dictionary,
                                      const std::vector<std::vector<std::uint8_t>>& blocks) {
  std::vector<std::uint8_t> stream;
  std::vector<std::uint32_t> offsets;
  for (const auto& b : blocks) {
    offsets.push_back(static_cast<std::uint32_t>(stream.size()));
    stream.insert(stream.end(), b.begin(), b.end());
  }
  std::vector<std::uint8_t> bytes;
  put32(bytes, static_cast<std::uint32_t>(stream.size()));
  put32(bytes, 0);
  put32(bytes, 0);
  put32(bytes, static_cast<std::uint32_t>(dictionary.size()));
  for (const std::uint32_t o : offsets) put32(bytes, o);
  for (const std::uint32_t m : dictionary) put32(bytes, m);
  return bytes + stream;
}

BitbaseImage image_of(const std::vector<std::uint8_t>& bytes, std::uint32_t blocks, std::uint32_t units,
                      BitbaseCodes codes, BitbasePreCheck preCheck = nullptr) {
  return {bytes.data(), static_cast<std::uint32_t>(bytes.size()), blocks, units, codes, preCheck, 0};
}

// Two blocks: unit 2047 (the first block's last) is entry 0, unit 2048 (the second block's
// first) entry 1, then four zero units.
std::vector<std::uint8_t> boundary_image() {
  return build_image({0x80000001u, 0x00000002u}, {zeros(2047) + std::vector<std::uint8_t>{32}, {33, 3}});
}

TEST(BitbaseCodeStream, BlockBoundaryDecodesFromEachBlocksOffset) {
  const auto bytes = boundary_image();
  const BitbaseImage image = image_of(bytes, 2, 2053, BitbaseCodes::FourMan);
  ASSERT_TRUE(BitbaseImageSound(bytes.data(), image.size, 2, 2053, BitbaseCodes::FourMan));
  const struct {
    std::uint32_t unit, bit;
    int stored;
  } cases[] = {{0, 0, 0},    {2046, 0, 0}, {2046, 31, 0}, {2047, 0, 1}, {2047, 31, 1}, {2047, 1, 0},
               {2048, 1, 1}, {2048, 0, 0}, {2049, 1, 0},  {2052, 1, 0}};
  for (const auto& c : cases) EXPECT_EQ(BitbaseStoredBit(image, c.unit, c.bit), c.stored) << c.unit << "/" << c.bit;
  EXPECT_EQ(BitbaseStoredBit(image, 2053, 0), -1);  // beyond the last unit
}

TEST(BitbaseCodeStream, FiveManLiteralAndThreeByteCodesConsumeTheirBytes) {
  // Entry 300 is reached only by the three-byte code; entry 1 by a one-byte code.
  std::vector<std::uint32_t> dictionary(301, 0);
  dictionary[1] = 0x00000010u;
  dictionary[300] = 0x40000000u;
  // Unit 0: literal 0x01020304 (bytes on the wire 04 03 02 01); unit 1: entry 300 (255, 44, 1);
  // unit 2: entry 1; units 3..2047 zero.
  const std::vector<std::uint8_t> block = std::vector<std::uint8_t>{32, 0x04, 0x03, 0x02, 0x01, 255, 44, 1, 33} + zeros(2045);
  const auto bytes = build_image(dictionary, {block});
  const BitbaseImage image = image_of(bytes, 1, 2048, BitbaseCodes::FiveMan);
  ASSERT_TRUE(BitbaseImageSound(bytes.data(), image.size, 1, 2048, BitbaseCodes::FiveMan));
  for (std::uint32_t b = 0; b < 32; ++b) {
    EXPECT_EQ(BitbaseStoredBit(image, 0, b), static_cast<int>((0x01020304u >> b) & 1)) << b;
    EXPECT_EQ(BitbaseStoredBit(image, 1, b), b == 30 ? 1 : 0) << b;
    EXPECT_EQ(BitbaseStoredBit(image, 2, b), b == 4 ? 1 : 0) << b;
    EXPECT_EQ(BitbaseStoredBit(image, 3, b), 0) << b;
  }
  // Read with the four-man codes, 32 is entry 0, the literal's bytes are zero runs (of 5, 4,
  // 3 and 2 units) and the 255 that follows, at unit 15, breaks the stream.
  const BitbaseImage fourMan = image_of(bytes, 1, 2048, BitbaseCodes::FourMan);
  EXPECT_EQ(BitbaseStoredBit(fourMan, 0, 0), 0);
  EXPECT_EQ(BitbaseStoredBit(fourMan, 14, 0), 0);
  EXPECT_EQ(BitbaseStoredBit(fourMan, 15, 0), -1);
  EXPECT_FALSE(BitbaseImageSound(bytes.data(), image.size, 1, 2048, BitbaseCodes::FourMan));
}

// One damage a file may carry, applied to the sound boundary image.
struct Damage {
  const char* name;
  void (*apply)(std::vector<std::uint8_t>&);
};

void set32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

const Damage DAMAGES[] = {
    {"cut by one byte", [](auto& b) { b.pop_back(); }},
    {"cut into the offsets", [](auto& b) { b.resize(18); }},
    {"stream length wrong", [](auto& b) { set32(b, 0, 5); }},
    {"dictionary larger than the file", [](auto& b) { set32(b, 12, 0x40000000u); }},
    {"first offset not 0", [](auto& b) { set32(b, 16, 1); }},
    {"offsets not rising", [](auto& b) { set32(b, 20, 0); }},
    {"offset past the stream", [](auto& b) { set32(b, 20, 0x7fffffffu); }},
    {"zero run past the block's end", [](auto& b) { b[b.size() - 1] = 31; }},
    {"dictionary code past the dictionary", [](auto& b) { b[b.size() - 2] = 40; }},
    {"two-byte code cut at the block's end", [](auto& b) { b[b.size() - 1] = 224; }},
    {"255 in the four-man codes", [](auto& b) { b[b.size() - 2] = 255; }},
};

TEST(BitbaseCodeStream, DamagedImagesAreNotSound) {
  for (const Damage& d : DAMAGES) {
    auto bytes = boundary_image();
    d.apply(bytes);
    EXPECT_FALSE(BitbaseImageSound(bytes.data(), static_cast<std::uint32_t>(bytes.size()), 2, 2053,
                                   BitbaseCodes::FourMan))
        << d.name;
    // Probing the damaged image anyway never reads outside it (the sanitizers watch) and
    // answers either the stored bit or -1.
    const BitbaseImage image = image_of(bytes, 2, 2053, BitbaseCodes::FourMan);
    for (std::uint32_t unit : {0u, 2047u, 2048u, 2052u}) {
      const int stored = BitbaseStoredBit(image, unit, 0);
      EXPECT_TRUE(stored >= -1 && stored <= 1) << d.name;
    }
  }
}

TEST(BitbaseCodeStream, BuiltInImagesAreSound) {
  for (const BitbaseImage* image : {&BitbaseKRKP, &BitbaseKQKP, &BitbaseKRKN})
    EXPECT_TRUE(BitbaseImageSound(image->data, image->size, image->blocks, image->units, image->codes));
}

// ---------------------------------------------------------------------------------------
// Probes

// The two files of the build tree, loaded on first use.
bool build_tree_files() {
  SetBitbaseFolder(ZELTO_LIBRARY_DIR);
  LoadBitbases();
  return BitbaseKRPKR.data && BitbaseKQPKQ.data;
}

constexpr std::uint32_t sq(const char* name) {
  return static_cast<std::uint32_t>(name[1] - '1') * 8 + static_cast<std::uint32_t>(name[0] - 'a');
}

// An image of the probe's shape whose stored bits are all 1: every probe that reads it
// answers the opposite of its pre-check.
std::vector<std::uint8_t> all_ones(const BitbaseImage& shape) {
  // Entry 1 (code 33) is a one-byte code in both code sets.
  std::vector<std::vector<std::uint8_t>> blocks;
  for (std::uint32_t b = 0; b < shape.blocks; ++b)
    blocks.emplace_back(std::min<std::uint32_t>(2048, shape.units - 2048 * b), std::uint8_t{33});
  return build_image({0, 0xffffffffu}, blocks);
}

struct KingsCase {
  const char* name;
  const BitbaseImage* shape;
  int (*probe)(std::uint32_t*, const BitbaseImage&);
  std::vector<std::uint32_t> apart;     // kings apart, pre-check guesses won
  std::vector<std::uint32_t> adjacent;  // the same with the kings side by side
};

TEST(BitbaseProbe, AdjacentKingsAnswerWonWithoutReadingTheStream) {
  const KingsCase cases[] = {
      // The pawn has four steps to go: guessed won.
      {"KRKP", &BitbaseKRKP, ProbeBitbase4, {sq("a1"), sq("h8"), sq("d4"), sq("e6")}, {sq("a1"), sq("b2"), sq("d4"), sq("e6")}},
      // The pawn is not on its seventh rank: guessed won.
      {"KQKP", &BitbaseKQKP, ProbeBitbase4, {sq("g3"), sq("c8"), sq("d4"), sq("e5")}, {sq("g3"), sq("h4"), sq("d4"), sq("e5")}},
      // The rook attacks the knight, which is away from its king.
      {"KRKN", &BitbaseKRKN, BitbaseProbe4Pawnless, {sq("a1"), sq("h8"), sq("d1"), sq("d6")}, {sq("a1"), sq("a2"), sq("d1"), sq("d6")}},
      // The stronger king attacks the weaker rook.
      {"KRPKR", &BitbaseKRPKR, ProbeBitbase5, {sq("d4"), sq("h8"), sq("h1"), sq("a2"), sq("d5")},
       {sq("f6"), sq("g7"), sq("h1"), sq("a2"), sq("f5")}},
  };
  for (const KingsCase& c : cases) {
    const auto bytes = all_ones(*c.shape);
    const BitbaseImage image = image_of(bytes, c.shape->blocks, c.shape->units, c.shape->codes, c.shape->preCheck);
    auto apart = c.apart, adjacent = c.adjacent;
    EXPECT_EQ(c.probe(apart.data(), image), 0) << c.name;
    EXPECT_EQ(c.probe(adjacent.data(), image), 1) << c.name;
  }
}

// Whether a rook on `from` reaches `to` along a rank or file past `blockers` (the test's own
// reading).
bool rook_reaches(std::uint32_t from, std::uint32_t to, std::initializer_list<std::uint32_t> blockers) {
  const int ff = static_cast<int>(from & 7), fr = static_cast<int>(from >> 3);
  const int tf = static_cast<int>(to & 7), tr = static_cast<int>(to >> 3);
  if (from == to || (ff != tf && fr != tr)) return false;
  for (const std::uint32_t b : blockers) {
    const int bf = static_cast<int>(b & 7), br = static_cast<int>(b >> 3);
    if (ff == tf && bf == ff && br > std::min(fr, tr) && br < std::max(fr, tr)) return false;
    if (fr == tr && br == fr && bf > std::min(ff, tf) && bf < std::max(ff, tf)) return false;
  }
  return true;
}

int king_gap(std::uint32_t a, std::uint32_t b) {
  return std::max(std::abs(static_cast<int>(a & 7) - static_cast<int>(b & 7)),
                  std::abs(static_cast<int>(a >> 3) - static_cast<int>(b >> 3)));
}

std::uint32_t transform(std::uint32_t s, int t) {
  if (t & 1) s ^= 56;
  if (t & 2) s ^= 7;
  if (t & 4) s = ((s & 7) << 3) | (s >> 3);
  return s;
}

TEST(BitbaseProbe, KrknGivesOneAnswerInAllEightSymmetries) {
  std::mt19937 rng(7);
  int tested = 0, won = 0;
  while (tested < 3000) {
    std::uint32_t s[4];
    for (auto& x : s) x = rng() % 64;
    if (s[0] == s[1] || s[0] == s[2] || s[0] == s[3] || s[1] == s[2] || s[1] == s[3] || s[2] == s[3]) continue;
    if (king_gap(s[0], s[1]) < 2 || rook_reaches(s[2], s[1], {s[0], s[3]})) continue;
    int answers[8];
    for (int t = 0; t < 8; ++t) {
      std::uint32_t copy[4] = {transform(s[0], t), transform(s[1], t), transform(s[2], t), transform(s[3], t)};
      answers[t] = BitbaseProbe4Pawnless(copy, BitbaseKRKN);
    }
    for (int t = 1; t < 8; ++t) ASSERT_EQ(answers[t], answers[0]) << "symmetry " << t << " of " << s[0] << " " << s[1] << " " << s[2] << " " << s[3];
    ++tested;
    won += answers[0];
  }
  // A real mix of wins and draws.
  EXPECT_GT(won, 300);
  EXPECT_LT(won, 2700);
}

TEST(BitbaseProbe, PawnEndingsMirrorAcrossTheBoardsMiddle) {
  ASSERT_TRUE(build_tree_files());
  std::mt19937 rng(11);
  const struct {
    const BitbaseImage* image;
    int men;
    int (*probe)(std::uint32_t*, const BitbaseImage&);
  } cases[] = {{&BitbaseKRKP, 4, ProbeBitbase4}, {&BitbaseKQKP, 4, ProbeBitbase4},
               {&BitbaseKRPKR, 5, ProbeBitbase5}, {&BitbaseKQPKQ, 5, ProbeBitbase5}};
  for (const auto& c : cases)
    for (int n = 0; n < 2000; ++n) {
      std::uint32_t s[5], m[5];
      for (int i = 0; i < c.men; ++i) s[i] = rng() % 64, m[i] = s[i] ^ 7;
      const std::uint32_t left = static_cast<std::uint32_t>(c.probe(s, *c.image));
      ASSERT_EQ(static_cast<std::uint32_t>(c.probe(m, *c.image)), left);
    }
}

// ---------------------------------------------------------------------------------------
// King and pawn

// White pawn on files a-d, white to move, black king not attacked (the test's own reading).
TEST(KingAndPawn, KpkCountsWithEitherSideToMove) {
  int legal = 0, won = 0, legalDefending = 0, wonDefending = 0;
  for (std::uint32_t pawn = 8; pawn < 56; ++pawn) {
    if ((pawn & 7) >= 4) continue;
    for (std::uint32_t white = 0; white < 64; ++white)
      for (std::uint32_t black = 0; black < 64; ++black) {
        if (white == pawn || black == pawn || king_gap(white, black) < 2) continue;
        const bool pawnChecks = (black == pawn + 7 && (pawn & 7) > 0) || (black == pawn + 9 && (pawn & 7) < 7);
        if (!pawnChecks) {
          ++legal;
          won += KpkWon(pawn, white, black);
        }
        // Black to move: won when black has a move and every move leads to a won position.
        ++legalDefending;
        int moves = 0, wins = 0;
        for (int df = -1; df <= 1; ++df)
          for (int dr = -1; dr <= 1; ++dr) {
            const int f = static_cast<int>(black & 7) + df, r = static_cast<int>(black >> 3) + dr;
            if ((df == 0 && dr == 0) || f < 0 || f > 7 || r < 0 || r > 7) continue;
            const std::uint32_t to = static_cast<std::uint32_t>(r * 8 + f);
            const bool pawnGuards = (to == pawn + 7 && (pawn & 7) > 0) || (to == pawn + 9 && (pawn & 7) < 7);
            if (king_gap(to, white) < 2 || pawnGuards) continue;
            ++moves;
            wins += KpkWon(pawn, white, to);
          }
        wonDefending += moves > 0 && wins == moves;
      }
  }
  EXPECT_EQ(legal, 81664);
  EXPECT_EQ(won, 62480);
  EXPECT_EQ(legalDefending, 84012);
  EXPECT_EQ(wonDefending, 48802);
}

TEST(KingAndPawn, DefendingKingOnThePawnsSquareReadsNotWon) {
  for (std::uint32_t pawn = 8; pawn < 56; ++pawn)
    for (std::uint32_t white = 0; white < 64; ++white) ASSERT_EQ(KpkWon(pawn, white, pawn), 0) << pawn << " " << white;
}

TEST(KingAndPawn, TextbookPositions) {
  const struct {
    const char* name;
    std::uint32_t pawn, attacker, defender;
    int won;
  } kpk[] = {
      {"king in front on the sixth with the opposition", sq("e5"), sq("e6"), sq("e8"), 1},
      {"defender in front, opposition", sq("e4"), sq("e3"), sq("e5"), 0},
      {"rook pawn with the defender in the corner", sq("a5"), sq("b6"), sq("a8"), 0},
      {"pawn outruns the king (square rule)", sq("h5"), sq("a1"), sq("a5"), 1},
      {"king catches the pawn", sq("h5"), sq("a1"), sq("f5"), 0},
  };
  for (const auto& c : kpk) EXPECT_EQ(KpkWon(c.pawn, c.attacker, c.defender), c.won) << c.name;
  // Blocked pawns: the side to move wins when its king wins the enemy pawn and keeps its own.
  const struct {
    const char* name;
    std::uint32_t pawn, own, other;
    int won;
  } blocked[] = {
      {"king beside the enemy pawn, defender far", sq("d4"), sq("c5"), sq("h8"), 1},
      {"kings far from both pawns", sq("d4"), sq("h1"), sq("a8"), 0},
  };
  for (const auto& c : blocked) EXPECT_EQ(BlockedPawnsWon(c.pawn, c.own, c.other), c.won) << c.name;
}

// ---------------------------------------------------------------------------------------
// Files

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zeltobases-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
    std::filesystem::create_directories(path_ + "/zeltobases");
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  void write(const char* name, const std::vector<char>& bytes) const {
    std::ofstream(path_ + "/zeltobases/" + name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::string path_;
};

std::vector<char> built_file(const char* name) {
  std::ifstream in(std::string(ZELTO_LIBRARY_DIR) + "/zeltobases/" + name, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Loads from `folder` after dropping what was loaded before.
void reload(const std::string& folder) {
  FreeBitbases();
  SetBitbaseFolder(folder);
  LoadBitbases();
}

class BitbaseFiles : public ::testing::Test {
 protected:
  // Leave the files of the build tree loaded for the other tests.
  void TearDown() override { reload(ZELTO_LIBRARY_DIR); }
};

TEST_F(BitbaseFiles, BuildTreeFilesLoad) {
  reload(ZELTO_LIBRARY_DIR);
  EXPECT_TRUE(BitbaseKRPKR.data && !BitbaseKRPKR.missing);
  EXPECT_TRUE(BitbaseKQPKQ.data && !BitbaseKQPKQ.missing);
  // A second call keeps what is loaded.
  const std::uint8_t* before = BitbaseKRPKR.data;
  LoadBitbases();
  EXPECT_EQ(BitbaseKRPKR.data, before);
}

TEST_F(BitbaseFiles, DamagedOrForeignFilesCountAsMissing) {
  const std::vector<char> krpkr = built_file("45.qbb"), kqpkq = built_file("5a.qbb");
  ASSERT_GT(krpkr.size(), 100000u);
  std::mt19937 rng(3);
  std::vector<char> garbage(krpkr.size());
  for (char& c : garbage) c = static_cast<char>(rng());
  // A sound image with one mask bit changed: what a file of another run looks like.
  std::vector<char> flipped = krpkr;
  flipped[16 + 4 * 5418 + 4 * 10] ^= 1;

  const struct {
    const char* name;
    std::vector<char> krpkr, kqpkq;
    bool writeKrpkr, writeKqpkq;
  } cases[] = {
      {"absent", {}, {}, false, false},
      {"empty", {}, {}, true, true},
      {"cut in half", {krpkr.begin(), krpkr.begin() + static_cast<long>(krpkr.size() / 2)},
       {kqpkq.begin(), kqpkq.end() - 1}, true, true},
      {"random bytes", garbage, std::vector<char>(garbage.begin(), garbage.begin() + 4000), true, true},
      {"each other's file", kqpkq, krpkr, true, true},
      {"one bit changed", flipped, kqpkq, true, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.writeKrpkr) dir.write("45.qbb", c.krpkr);
    if (c.writeKqpkq) dir.write("5a.qbb", c.kqpkq);
    reload(dir.path());
    EXPECT_EQ(BitbaseKRPKR.missing, 1) << c.name;
    EXPECT_EQ(BitbaseKRPKR.data, nullptr) << c.name;
    EXPECT_EQ(BitbaseKQPKQ.missing, 1) << c.name;
    EXPECT_EQ(BitbaseKQPKQ.data, nullptr) << c.name;
    // A probe of an absent image claims nothing.
    std::uint32_t s[5] = {sq("e1"), sq("e8"), sq("a1"), sq("e2"), sq("h8")};
    EXPECT_EQ(ProbeBitbase5(s, BitbaseKRPKR), 1) << c.name;
  }
}

TEST(BitbaseFileProbe, RookEndingTextbookPositions) {
  ASSERT_TRUE(build_tree_files());
  // Lucena: pawn on the seventh, its king in front, the defending king cut off by a file:
  // the rook builds a bridge and the pawn queens.
  std::uint32_t lucena[5] = {sq("d8"), sq("f7"), sq("e1"), sq("d7"), sq("c2")};
  EXPECT_EQ(ProbeBitbase5(lucena, BitbaseKRPKR), 1);
  // Philidor: the defending king on the pawn's queening square, its rook on its third rank.
  std::uint32_t philidor[5] = {sq("d5"), sq("e8"), sq("a7"), sq("e5"), sq("b6")};
  EXPECT_EQ(ProbeBitbase5(philidor, BitbaseKRPKR), 0);
}

}  // namespace
}  // namespace zeltomax

