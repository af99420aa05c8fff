// tbprobe DIR "FEN"   the built-in tablebases' answer for the position, with the tables of
//                     folder DIR: "tb mate N" (the side to move mates in N moves),
//                     "tb mated N", "tb draw", or "tb none" when no table answers.

#include <cstdio>
#include <string>

#include "nativetablebases/tb_probe.h"
#include "nativetablebases/tb_registry.h"
#include "position_setup.h"
#include "verbs.h"

namespace zeltomax_tool {

namespace {

using namespace nativetablebases;

// Interface piece types (code & 7) to the first entry of their group in a TbSquareList, and
// to their place in a side's five counts; -1 for the king.
constexpr int GROUP_ENTRY[8] = {-1, TB_KING_ENTRY, TB_QUEEN_ENTRY, TB_KNIGHT_ENTRY, TB_BISHOP_ENTRY, TB_ROOK_ENTRY,
                                TB_PAWN_ENTRY, -1};
constexpr int COUNT_INDEX[8] = {-1, -1, 4, 1, 2, 3, 0, -1};
constexpr int GROUP_SIZE = 4;

// The probe's arguments from a host position record (file-major squares there, rank-major in
// the lists); false when a side owns more men of one kind than a list holds.
bool ProbeArguments(const engineapi::PositionRecord& record, TbMaterialCounts& counts, TbSquareList (&lists)[2],
                    std::uint32_t& ep) {
  counts = {};
  lists[0] = lists[1] = {};
  for (int s = 0; s < 64; ++s) {
    const int code = record.board[s] & 15;
    const int type = code & 7, colour = code >> 3;
    if (code == 0 || GROUP_ENTRY[type] < 0) continue;
    const int square = (s & 7) * 8 + (s >> 3);
    if (COUNT_INDEX[type] < 0) {
      lists[colour].square[TB_KING_ENTRY] = static_cast<std::uint32_t>(square);
      continue;
    }
    std::uint32_t& n = counts.count[colour * 5 + COUNT_INDEX[type]];
    if (n == GROUP_SIZE) return false;
    lists[colour].square[GROUP_ENTRY[type] + n++] = static_cast<std::uint32_t>(square);
  }
  const int e = record.enPassant;
  ep = e > 0 && e < 64 ? static_cast<std::uint32_t>((e & 7) * 8 + (e >> 3)) : 0;
  return true;
}

}  // namespace

int RunTbProbeVerb(int argc, char** argv) {
  if (argc != 2) return -1;
  engineapi::PositionRecord record;
  std::string error;
  if (!ReadFen(argv[1], record, &error)) {
    std::fprintf(stderr, "zeltomax_tool: %s\n", error.c_str());
    return 1;
  }
  TbMaterialCounts counts;
  TbSquareList lists[2];
  std::uint32_t ep = 0;
  const bool fits = ProbeArguments(record, counts, lists, ep);
  InitBuiltinTablebases(TbSettings{TB_DEFAULT_CACHE_KB * 1024, argv[0]});
  std::int32_t result = 0;
  const bool found = fits && ProbeBuiltinTablebase(&counts, &lists[0], &lists[1],
                                                   static_cast<std::uint32_t>(record.sideToMove), ep, &result) != 0;
  ReleaseBuiltinTablebases();
  if (!found)
    std::printf("tb none\n");
  else if (result == 0)
    std::printf("tb draw\n");
  else if (result > 0)
    std::printf("tb mate %d\n", result);
  else
    std::printf("tb mated %d\n", -result);
  return 0;
}

}  // namespace zeltomax_tool
