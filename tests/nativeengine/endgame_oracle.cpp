/*
 * Checks the engine's endgame handlers against exact win/draw/loss tables. Each position is built
 * twice as an engine record, once as given and once with colours flipped, and passed straight to
 * the handler for its material phase. The outcome is then compared with the table's verdict and
 * with its own mirror. SurveyAll walks every placement of the men and SurveySample a seeded random
 * share of them. Both run one Worker per thread, tallying by rule, and merge the results into one
 * Survey under a lock. StartOnce must run before any record is built or the oracle asked;
 * RunThreads and TableValue see to that.
 */
#include "endgame_oracle.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "bitbase_oracle.h"
#include "chess/position.h"
#include "nativeengine/bitbase.h"
#include "nativeengine/endgame_handlers.h"
#include "nativeengine/engine_setup.h"
#include "nativeengine/hash_tables.h"
#include "nativeengine/root_setup.h"

namespace endgame_test {

namespace {

using zeltomax::PlyRecord;

// The core's tables once, then the tables and bitbase files of the oracle.
void StartOnce() {
  // call_once lets the worker threads and TableValue all call this; one runs the set-up and the
  // others wait for it to finish.
  static std::once_flag once;
  std::call_once(once, [] {
    zeltomax::ComputeHashSizes(0);
    zeltomax::InitEngineTables();
    bitbase_test::load_oracle();
  });
}

// The record after `record[-1]`: the men on their squares (rank by rank), `side` to move, colours
// flipped (ranks mirrored, colours and side exchanged) when asked. The previous record holds other
// pieces, so a draw halves the depth of 10; no castling, no en passant.
void SetUp(PlyRecord* record, const Material& material, const std::uint32_t* squares, int side, bool flip) {
  PlyRecord& r = *record;
  std::memset(r.board, 0, sizeof r.board);
  for (int m = 0; m < material.men; ++m) {
    const zelto::Piece piece = material.pieces[m];
    int square = static_cast<int>(zeltomax::BitbaseSquare(squares[m]));
    // The engine code puts the piece type above a low colour bit: type 4 with colour bit 1 gives
    // (4 << 1) | 1 = 9.
    int code = ((piece & 7) << 1) | (piece >> 3);
    if (flip) {
      // The flip works on the engine square that BitbaseSquare returns and toggles the colour bit,
      // so the mirrored record holds the same men for the other side.
      square ^= 7;
      code ^= 1;
    }
    r.board[square] = static_cast<zeltomax::PieceCode>(code);
  }
  // Flipping also exchanges the side to move.
  r.side = static_cast<std::uint8_t>(side ^ (flip ? 1 : 0));
  r.flags = 0;
  // Apply depends on this 10: a draw halves it to 5 and a dead draw sets it to 0.
  r.depth = 10;
  r.reversible = 0;
  r.volatility = 0;
  // Built from the board filled above, so every man must be placed first.
  zeltomax::BuildRootBitboards(&r);
  zeltomax::FindKings(&r);
  r.signature = zeltomax::ComputeMaterialSignature(&r);
  // Flipping bit 60 makes the previous signature differ, so the handler acts as if the material
  // had just changed. records[0] and flipped[0] serve as record[-1].
  record[-1].signature = r.signature ^ (std::uint64_t{1} << 60);
}

Effect Apply(PlyRecord* record) {
  zeltomax::EvalScratch scratch;
  // Scales 0 and caps ±256 are the neutral values Apply reports when the handler leaves them
  // alone.
  scratch.recordScale = {{0, 0}, {256, -256}};
  scratch.endgameRule = nullptr;
  const std::uint64_t signature = record->signature;
  const int phase = zeltomax::SignaturePhase(signature);
  Effect effect{Outcome::Unchanged, nullptr, 0, scratch.recordScale};
  // Phases above the table have no handler; the result is Unchanged with value 0.
  if (phase > zeltomax::ENDGAME_HANDLER_MAX_PHASE) return effect;
  const std::int32_t answer = zeltomax::EndgameHandlerTable[phase](
      record, 0, zeltomax::SignaturePieceCounts(signature), static_cast<std::uint8_t>(signature >> 24), &scratch);
  effect.rule = scratch.endgameRule;
  effect.scale = scratch.recordScale;
  if (answer != zeltomax::EVAL_FINAL) {
    effect.value = answer;
    // A non-final answer without a rule name counts as Unchanged, whatever its value.
    effect.outcome = effect.rule ? Outcome::Adjusted : Outcome::Unchanged;
    return effect;
  }
  effect.value = scratch.finalValue;
  // Order matters. Reversible 100 marks "not won" before any value check. A zero value is a dead
  // draw only when depth was cut to 0 and a draw when 10 was halved to 5. A zero with depth still
  // 10 is Final, as for "KP v K: drawn".
  if (record->reversible == 100) effect.outcome = Outcome::BitbaseNotWon;
  else if (effect.value == 0 && record->depth == 0) effect.outcome = Outcome::DeadDraw;
  else if (effect.value == 0 && record->depth == 5) effect.outcome = Outcome::Draw;
  else effect.outcome = Outcome::Final;
  return effect;
}

// The two rows whose colours are given different values.
bool AsymmetricRow(const char* rule) {
  // These rules give the two colours different values, so Mirrored compares only their outcome and
  // rule.
  return rule && (std::strncmp(rule, "KNN v KN", 8) == 0 || std::strncmp(rule, "KR v KB", 7) == 0);
}

bool SameRule(const char* a, const char* b) { return a == b || (a && b && std::strcmp(a, b) == 0); }

// A mirror has the same outcome and rule, a negated value, swapped scales, and caps that are
// swapped and negated. For example, white scale 56 with cap 640 must come back as black scale 56
// with cap -640.
bool Mirrored(const Effect& a, const Effect& b) {
  if (a.outcome != b.outcome || !SameRule(a.rule, b.rule)) return false;
  if (AsymmetricRow(a.rule)) return true;
  return a.value == -b.value && a.scale.scale[0] == b.scale.scale[1] && a.scale.scale[1] == b.scale.scale[0] &&
         a.scale.cap[0] == -b.scale.cap[1] && a.scale.cap[1] == -b.scale.cap[0];
}

bool StartsWith(const char* text, const char* prefix) {
  return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}
bool EndsWith(const char* text, const char* suffix) {
  if (!text) return false;
  const std::size_t n = std::strlen(text), m = std::strlen(suffix);
  return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

// Whether the rules that claim to be exact agree with the tables (wdl of the side to move).
bool VerdictHolds(const Effect& e, int wdl, int side) {
  // wdl is from the side to move; white turns it into white's view.
  const int white = side == zelto::WHITE ? wdl : -wdl;
  // The sign of the value names the pawn's side, which must hold a table win (2).
  if (StartsWith(e.rule, "KP v K: won")) return (e.value > 0 ? white : -white) == 2;
  if (StartsWith(e.rule, "KP v K: drawn")) return wdl == 0;
  // Bitbase rules are judged from the side to move's wdl.
  if (EndsWith(e.rule, "bitbase won")) return wdl > 0;
  if (EndsWith(e.rule, "bitbase not won")) return wdl <= 0;
  if (StartsWith(e.rule, "KP v KP blocked: won by the side to move")) return wdl > 0;
  if (StartsWith(e.rule, "KP v KP blocked: won by the side not to move")) return wdl < 0;
  if (StartsWith(e.rule, "KP v KP blocked: draw")) return wdl == 0;
  // Rules that do not claim exactness, and a null rule, always pass.
  return true;
}

// The oracle's squares keep the file in the low three bits and the rank above them, so 12 is e2.
std::string Describe(const Material& material, const std::uint32_t* squares, int side) {
  std::string text = material.name;
  text += ':';
  for (int m = 0; m < material.men; ++m) {
    text += ' ';
    text += static_cast<char>('a' + (squares[m] & 7));
    text += static_cast<char>('1' + (squares[m] >> 3));
  }
  text += side == zelto::WHITE ? " w" : " b";
  return text;
}

// The survey's worker: positions come from `next`, which fills the squares and the side and
// returns false when done.
struct Worker {
  explicit Worker(const Material& m) : material(m) {}
  const Material& material;
  zelto::Position pos;
  // The handlers only see records[1] and flipped[1]; slot 0 holds the previous signature that
  // SetUp writes through record[-1].
  alignas(64) PlyRecord records[2];
  PlyRecord flipped[2];
  Survey survey;

  void Visit(const std::uint32_t* squares, int side) {
    // Positions the oracle answers with NO_POSITION are not counted at all; -3 is counted but not
    // judged.
    const int wdl = bitbase_test::oracle_wdl(pos, material.pieces, squares, material.men, side);
    if (wdl == bitbase_test::NO_POSITION) return;
    ++survey.positions;
    if (wdl == -3) {
      ++survey.noTable;
      return;
    }
    SetUp(&records[1], material, squares, side, false);
    SetUp(&flipped[1], material, squares, side, true);
    const Effect effect = Apply(&records[1]);
    const Effect mirror = Apply(&flipped[1]);
    const int white = side == zelto::WHITE ? wdl : -wdl;
    if (effect.outcome != Outcome::Unchanged) {
      RuleTally& tally = survey.rules[effect.rule ? effect.rule : "?"];
      tally.outcome = effect.outcome;
      // Buckets follow white's wdl: only ±2 count as wins, and ±1 falls into the middle, draw
      // column.
      ++tally.byVerdict[white < -1 ? 0 : white > 1 ? 2 : 1];
    }
    // The post-increment test keeps only the first example of each kind per worker.
    if (effect.outcome == Outcome::DeadDraw && (wdl == 2 || wdl == -2) && survey.falseDeadDraws++ == 0)
      survey.firstFalseDeadDraw = Describe(material, squares, side);
    if (!VerdictHolds(effect, wdl, side) && survey.wrongVerdicts++ == 0)
      survey.firstWrongVerdict = Describe(material, squares, side) + " (" + effect.rule + ")";
    if (!Mirrored(effect, mirror) && survey.asymmetric++ == 0)
      survey.firstAsymmetric = Describe(material, squares, side);
  }
};

void Merge(Survey& into, const Survey& from) {
  for (const auto& [rule, tally] : from.rules) {
    RuleTally& t = into.rules[rule];
    t.outcome = tally.outcome;
    for (int v = 0; v < 3; ++v) t.byVerdict[v] += tally.byVerdict[v];
  }
  into.positions += from.positions;
  into.noTable += from.noTable;
  // An example is taken only while into has none. Which worker supplies it depends on the order in
  // which the threads finish.
  const auto take = [](std::uint64_t& count, std::string& first, std::uint64_t n, const std::string& example) {
    if (!count && n) first = example;
    count += n;
  };
  take(into.falseDeadDraws, into.firstFalseDeadDraw, from.falseDeadDraws, from.firstFalseDeadDraw);
  take(into.wrongVerdicts, into.firstWrongVerdict, from.wrongVerdicts, from.firstWrongVerdict);
  take(into.asymmetric, into.firstAsymmetric, from.asymmetric, from.firstAsymmetric);
}

template <class Work>
Survey RunThreads(unsigned threads, const Material& material, Work work) {
  StartOnce();
  std::mutex merge;
  Survey total;
  std::vector<std::thread> pool;
  // Each thread owns a Worker on the heap and merges it under the mutex once its work is done.
  // total is read only after every join.
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      auto worker = std::make_unique<Worker>(material);
      work(*worker, t);
      std::lock_guard lock(merge);
      Merge(total, worker->survey);
    });
  for (auto& th : pool) th.join();
  return total;
}

}  // namespace

Material MakeMaterial(const char* name) {
  Material material{name, 0, {}};
  int colour = zelto::WHITE;
  material.pieces[material.men++] = zelto::make_piece(zelto::WHITE, zelto::KING);
  material.pieces[material.men++] = zelto::make_piece(zelto::BLACK, zelto::KING);
  // The white king's letter at name[0] is skipped. 'v' switches to black and skips the black
  // king's letter. P, N, B, R and Q become types 1 to 5, other characters are ignored, and at most
  // six men are kept. For example, "KRPvKR" gives WK, BK, WR, WP, BR.
  for (const char* c = name + 1; *c; ++c) {
    if (*c == 'v') {
      colour = zelto::BLACK;
      ++c;  // the black king
      continue;
    }
    const char* letters = "PNBRQ";
    const char* found = std::strchr(letters, *c);
    if (found && material.men < 6) material.pieces[material.men++] = zelto::make_piece(colour, 1 + static_cast<int>(found - letters));
  }
  return material;
}

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Unchanged: return "unchanged";
    case Outcome::Adjusted: return "adjusted";
    case Outcome::Final: return "final";
    case Outcome::DeadDraw: return "dead draw";
    case Outcome::Draw: return "draw";
    case Outcome::BitbaseNotWon: return "not won";
  }
  return "?";
}

Survey SurveyAll(const Material& material, bool (*only)(const std::uint32_t* squares)) {
  // Between 1 and 8 threads; a hardware_concurrency of 0 still gives 1.
  const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  return RunThreads(threads, material, [&](Worker& w, unsigned t) {
    std::uint32_t squares[6];
    // rest = 64^(men-1), one 6-bit field of code per later man; four men give 2^18 = 262144
    // placements per first square. Thread t takes the first squares t, t+threads, and so on.
    const std::uint64_t rest = std::uint64_t{1} << (6 * (material.men - 1));
    for (std::uint32_t first = t; first < 64; first += threads)
      for (std::uint64_t code = 0; code < rest; ++code) {
        squares[0] = first;
        for (int m = 1; m < material.men; ++m) squares[m] = static_cast<std::uint32_t>(code >> (6 * (m - 1))) & 63;
        // The filter runs before either side is visited.
        if (only && !only(squares)) continue;
        w.Visit(squares, zelto::WHITE);
        w.Visit(squares, zelto::BLACK);
      }
  });
}

Survey SurveySample(const Material& material, int count, std::uint64_t seed) {
  // Four fixed streams, one per thread, so that the sample does not depend on the machine.
  constexpr unsigned STREAMS = 4;
  return RunThreads(STREAMS, material, [&](Worker& w, unsigned t) {
    std::mt19937_64 rng(seed + t);
    std::uint32_t squares[6];
    // The quotas add up to count: count 10 gives 2, 2, 3, 3. Draws the oracle rejects as
    // NO_POSITION do not count toward a quota.
    const std::uint64_t quota = (static_cast<std::uint64_t>(count) + t) / STREAMS;
    while (w.survey.positions < quota) {
      for (int m = 0; m < material.men; ++m) squares[m] = static_cast<std::uint32_t>(rng() & 63);
      w.Visit(squares, static_cast<int>(rng() & 1));
    }
  });
}

std::string FenOf(const Material& material, const std::uint32_t* squares, int side, bool flip) {
  char board[64] = {};
  for (int m = 0; m < material.men; ++m) {
    const zelto::Piece piece = material.pieces[m];
    const int colour = (piece >> 3) ^ (flip ? 1 : 0);
    // piece & 7 indexes the letter table, and black letters are shifted to lower case.
    const char letter = " PNBRQK"[piece & 7];
    // ^56 mirrors the ranks (a1, 0, becomes a8, 56). Colours and side are exchanged as well,
    // matching SetUp's flip.
    const int square = static_cast<int>(flip ? squares[m] ^ 56 : squares[m]);
    board[square] = colour == zelto::WHITE ? letter : static_cast<char>(letter + ('a' - 'A'));
  }
  std::string fen;
  for (int rank = 7; rank >= 0; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      const char c = board[rank * 8 + file];
      if (!c) {
        ++empty;
        continue;
      }
      // A run of empty squares becomes one digit, written before the next man or at the end of the
      // rank.
      if (empty) fen += static_cast<char>('0' + empty);
      empty = 0;
      fen += c;
    }
    if (empty) fen += static_cast<char>('0' + empty);
    if (rank) fen += '/';
  }
  fen += (side ^ (flip ? 1 : 0)) == zelto::WHITE ? " w - -" : " b - -";
  return fen;
}

int TableValue(const Material& material, const std::uint32_t* squares, int side) {
  StartOnce();
  zelto::Position pos;
  return bitbase_test::oracle_wdl(pos, material.pieces, squares, material.men, side);
}

std::string Describe(const Survey& survey) {
  std::string text;
  char line[256];
  for (const auto& [rule, tally] : survey.rules) {
    // The columns are the rule, its outcome and its total, then black wins, draws and white wins
    // from byVerdict.
    std::snprintf(line, sizeof line, "  %-48s %-9s %10llu  black wins %9llu  draws %10llu  white wins %10llu\n",
                  rule.c_str(), OutcomeName(tally.outcome), static_cast<unsigned long long>(tally.positions()),
                  static_cast<unsigned long long>(tally.byVerdict[0]),
                  static_cast<unsigned long long>(tally.byVerdict[1]),
                  static_cast<unsigned long long>(tally.byVerdict[2]));
    text += line;
  }
  return text;
}

}  // namespace endgame_test
