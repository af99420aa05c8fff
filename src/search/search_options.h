#pragma once
// Options the search reads, set by the UCI layer between searches.

namespace zelto {

// The node search probes WDL tables only from this depth on when the position has as many
// men as the largest tables ("SyzygyProbeDepth", 1 to 100).
extern int optSyzygyProbeDepth;
// Positions with more men are never probed ("SyzygyProbeLimit", 0 to 6).
extern int optSyzygyProbeLimit;

}  // namespace zelto
