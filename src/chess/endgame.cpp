#include "chess/endgame.h"

#include <cstring>

#include "chess/kpk_bitbase.h"
#include "chess/material.h"
#include "chess/position.h"

namespace zelto {

const EndgameStat EndgameStats[ENDGAME_STAT_COUNT] = {
#include "chess/endgame_stats.inc"
};

EndgameMapType EndgameMap;

namespace {

enum StatColumn { WIN_STRONG = 0, DRAW_STRONG = 1, DRAW_OTHER = 4 };

// Fewer draws means the material converts more often; no draws at all gives 76, more than neutral.
std::int32_t scale_from_draws(float drawPercent) {
  const float undrawn = 100.0f - drawPercent;
  return static_cast<std::int32_t>(undrawn * undrawn * 0.0076f);
}

struct NamedClass {
  const char* signature;
  int endgameClass;
};

// Pawn endgames with a rule of their own, tried in this order.
constexpr NamedClass NAMED_CLASSES[] = {
    {"KPK", EG_KPK},         {"KRKP", EG_KRKP},       {"KRPKR", EG_KRPKR},      {"KQKP", EG_KQKP},
    {"KPPK", EG_KPPK},       {"KPPPK", EG_KPPK},      {"KPPKP", EG_KPPKP},      {"KPPPKP", EG_KPPKP},
    {"KBKP", EG_LONE_MINOR}, {"KNKP", EG_LONE_MINOR}, {"KPPKB", EG_LONE_MINOR}, {"KPPKN", EG_LONE_MINOR},
    {"KPKP", EG_KPKP},       {"KNPK", EG_KNPK},       {"KNPKB", EG_KNPKB},      {"KBPKB", EG_KBPKB},
    {"KBPKN", EG_KBPKN},
};

int class_of(const EndgameStat& stat) {
  const float* p = stat.percentages;
  const std::string_view sig = stat.signature;
  if (sig.find('P') == std::string_view::npos) {
    if (p[WIN_STRONG] > 90.0f) return EG_KXK;
    // Widened so that a float 99.9 counts as drawn in 99.9 %.
    if (static_cast<double>(p[DRAW_STRONG]) >= 99.9) return EG_DEAD_DRAW;
    return EG_GENERIC;
  }
  for (const NamedClass& named : NAMED_CLASSES)
    if (sig == named.signature) return named.endgameClass;
  if (p[DRAW_OTHER] > 65.0f && p[WIN_STRONG] < 45.0f) return EG_GENERIC;
  if (sig == "KBPK" || sig == "KBPPK" || sig == "KBPKP") return EG_WRONG_BISHOP;
  return EG_NONE;
}

struct SpecialPair {
  const char* strong;
  const char* weak;
  int endgameClass;
};

// Materials outside the statistics (or beyond six men) that still need a rule; first match wins.
constexpr SpecialPair SPECIAL_PAIRS[] = {
    {"KRBP", "KRB", EG_KRBP_KRB},     {"KQ", "KRPPP", EG_QUEEN_FORTRESS}, {"KQ", "KRPP", EG_QUEEN_FORTRESS},
    {"KQ", "KRP", EG_QUEEN_FORTRESS}, {"KRPP", "KR", EG_KRPP_KR},         {"KRP", "KBN", EG_KRP_KBN},
    {"KRPP", "KRP", EG_KRPP_KRP},     {"KBPP", "KB", EG_KBPP_KB},         {"KRR", "KRB", EG_KRR_KRB},
    {"KRR", "KRN", EG_KRR_KRN},       {"KRRB", "KRR", EG_KRRB_KRR},       {"KRRN", "KRR", EG_KRRN_KRR},
};

// Capacity of one side's text: the king and at most six more men (seven men in total).
constexpr int SIDE_TEXT_CAPACITY = 8;

int side_text(const Position& pos, int colour, char* text) {
  constexpr int ORDER[5] = {QUEEN, ROOK, BISHOP, KNIGHT, PAWN};
  constexpr char LETTER[7] = {' ', 'P', 'N', 'B', 'R', 'Q', 'K'};
  int length = 0;
  text[length++] = 'K';
  for (int type : ORDER)
    for (int n = popcount(pos.pieces(colour, type)); n > 0 && length < SIDE_TEXT_CAPACITY; --n)
      text[length++] = LETTER[type];
  return length;
}

}  // namespace

void init_endgames() {
  for (const EndgameStat& stat : EndgameStats) {
    const EndgameInfo info{scale_from_draws(stat.percentages[DRAW_STRONG]),
                           scale_from_draws(stat.percentages[DRAW_OTHER]), class_of(stat)};
    EndgameMap.insert_or_assign(std::string(stat.signature), info);
  }
  kpk_generate();
}

bool match_special_signature(std::string_view white, std::string_view black, std::string_view a, std::string_view b,
                             int endgameClass, MaterialEntry& entry) {
  int strong;
  if (white == a && black == b)
    strong = WHITE;
  else if (black == a && white == b)
    strong = BLACK;
  else
    return false;
  entry.endgameClass = endgameClass;
  entry.strongSide = strong;
  return true;
}

void classify_material(const Position& pos, MaterialEntry& entry) {
  entry.endgameClass = EG_NONE;
  const int men[2] = {popcount(pos.byColour[WHITE]), popcount(pos.byColour[BLACK])};
  const int total = men[WHITE] + men[BLACK];
  if (total > 7) return;

  entry.scaleStrongToMove = 64;
  entry.scaleWeakToMove = 64;
  entry.strongSide = STRONG_SIDE_NONE;

  char text[2][SIDE_TEXT_CAPACITY];
  const int length[2] = {side_text(pos, WHITE, text[WHITE]), side_text(pos, BLACK, text[BLACK])};
  const std::string_view white(text[WHITE], length[WHITE]), black(text[BLACK], length[BLACK]);
  for (const SpecialPair& pair : SPECIAL_PAIRS)
    if (match_special_signature(white, black, pair.strong, pair.weak, pair.endgameClass, entry)) return;

  const int egMaterial = eg_value(entry.score);
  if (total > 6 || (total == 6 && egMaterial == 0)) return;

  const int strong =
      men[WHITE] != men[BLACK] ? (men[WHITE] > men[BLACK] ? WHITE : BLACK) : (egMaterial < 0 ? BLACK : WHITE);
  const int weak = strong ^ 1;
  // Six men are looked up as five: the weak side's least valuable man is left out.
  const int weakLength = length[weak] - (total == 6 ? 1 : 0);
  char key[2 * SIDE_TEXT_CAPACITY];
  std::memcpy(key, text[strong], static_cast<std::size_t>(length[strong]));
  std::memcpy(key + length[strong], text[weak], static_cast<std::size_t>(weakLength));
  const auto it = EndgameMap.find(std::string_view(key, static_cast<std::size_t>(length[strong] + weakLength)));
  if (it == EndgameMap.end()) return;

  entry.scaleStrongToMove = it->second.scaleStrongToMove;
  entry.scaleWeakToMove = it->second.scaleWeakToMove;
  entry.endgameClass = it->second.endgameClass;
  entry.strongSide = strong;
  // A sixth man may upset what the five-man statistics call won or dead drawn.
  if (total == 6 && (entry.endgameClass == EG_DEAD_DRAW || entry.endgameClass == EG_KXK))
    entry.endgameClass = EG_GENERIC;
}

}  // namespace zelto
