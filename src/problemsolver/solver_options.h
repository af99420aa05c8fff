#pragma once
// The solver's four options, declared into the library's live option list, and read by
// each search when it starts.

#include "engineapi/ref_string.h"

namespace kestrin {

// Run once while the live option list is built: "Heuristic search", "King squares",
// "Mate threat depth", "Threat with check", in this order.
void DeclareSolverOptions();

// The names the options were declared under; the search looks the values up by them.
const engineapi::RefString& HeuristicSearchName();
const engineapi::RefString& KingSquaresName();
const engineapi::RefString& ThreatDepthName();
const engineapi::RefString& ThreatWithCheckName();

// Sets UseHeuristic, KingSquaresLimit, ThreatDepth and ThreatWithCheck from the live
// options when a command 11 has applied values, else to the defaults.
void ReadSolverOptions();

}  // namespace kestrin
