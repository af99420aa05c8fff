#pragma once
// Helpmates: the side to move at the root and the other side cooperate so that the root
// side is mated; every line of the shortest length is reported.

namespace kestrin {

void HelpmateRoot();
// Searches `depth` more plies; sets *found when it reported a line.
int HelpNode(int depth, int* found);

// King moves from a square to the nearest edge square and to the nearest corner. Each king
// move changes file and rank by one at most, so these are lower bounds whatever stands in
// the way.
struct KingDistanceTable {
  int edge[64];
  int corner[64];
  constexpr KingDistanceTable() : edge(), corner() {
    for (int s = 0; s < 64; ++s) {
      const int f = s >> 3, r = s & 7;
      const int file = f < 7 - f ? f : 7 - f, rank = r < 7 - r ? r : 7 - r;
      edge[s] = file < rank ? file : rank;
      corner[s] = file > rank ? file : rank;
    }
  }
};
inline constexpr KingDistanceTable KING_DISTANCE;
inline constexpr const int (&EdgeDistance)[64] = KING_DISTANCE.edge;
inline constexpr const int (&CornerDistance)[64] = KING_DISTANCE.corner;

}  // namespace kestrin
