#pragma once
// Endgame knowledge of up to seven men: win/draw statistics per material signature,
// the scale factors and endgame classes derived from them, and the material
// classification that puts them into a MaterialEntry. Built once by init_endgames()
// at start-up; read without locks afterwards.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace zelto {

class Position;
struct MaterialEntry;

// What the evaluation does with a material: 1..21 scaling rules, 22 generic scaling by
// the statistics' factors, 23..26 special evaluators.
enum EndgameClass : int {
  EG_NONE = 0,
  EG_KPPK = 1,
  EG_KPPKP = 2,
  EG_KPKP = 3,
  EG_WRONG_BISHOP = 4,
  EG_LONE_MINOR = 5,
  EG_KQKP = 6,
  EG_KNPK = 7,
  EG_KNPKB = 8,
  EG_KRPKR = 9,
  EG_KRP_KBN = 10,
  EG_KRBP_KRB = 11,
  EG_QUEEN_FORTRESS = 12,
  EG_KRPP_KR = 13,
  EG_KRPP_KRP = 14,
  EG_KBPKB = 15,
  EG_KBPP_KB = 16,
  EG_KBPKN = 17,
  EG_KRR_KRB = 18,
  EG_KRR_KRN = 19,
  EG_KRRB_KRR = 20,
  EG_KRRN_KRR = 21,
  EG_GENERIC = 22,
  EG_KPK = 23,
  EG_KRKP = 24,
  EG_DEAD_DRAW = 25,
  EG_KXK = 26,
};

struct EndgameStat {
  const char* signature;  // strong side first: "K" then Q, R, B, N, P by count, e.g. "KRPKR"
  // Win, draw, loss with the strong side to move (its view), then with the other side
  // to move (the view of that side).
  float percentages[6];
};

constexpr int ENDGAME_STAT_COUNT = 146;
extern const EndgameStat EndgameStats[ENDGAME_STAT_COUNT];

struct EndgameInfo {
  std::int32_t scaleStrongToMove;
  std::int32_t scaleWeakToMove;
  std::int32_t endgameClass;
};

// Signature → info; filled by init_endgames, never changed afterwards.
using EndgameMapType = std::map<std::string, EndgameInfo, std::less<>>;
extern EndgameMapType EndgameMap;

// Builds the EndgameMap from EndgameStats, then the KPK bitbase.
void init_endgames();

// Writes the endgame class and, for up to seven men, the scale factors and the strong
// side into `entry`, whose material score must already be computed.
void classify_material(const Position& pos, MaterialEntry& entry);

// True when the two sides' texts are the pair (a, b) in either orientation; then the
// class and the strong side (the side whose text is a) go into `entry`.
bool match_special_signature(std::string_view white, std::string_view black, std::string_view a, std::string_view b,
                             int endgameClass, MaterialEntry& entry);

}  // namespace zelto
