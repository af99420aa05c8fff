/*
 * Holds the search's probe pointer, which starts at ProbeNothing so a probe made before any
 * installation finds nothing.
 */
#include "nativetablebases/probe_function.h"

namespace nativetablebases {

std::int32_t ProbeNothing(const TbMaterialCounts*, const TbSquareList*, const TbSquareList*, std::uint32_t,
                          std::uint32_t, std::int32_t*) {
  return 0;
}

constinit TbProbeFunction ProbeFunction = &ProbeNothing;

}  // namespace nativetablebases
