#include "problemsolver/solver_options.h"

#include <memory>

#include "engineapi/option_list.h"
#include "platform/module_object.h"
#include "problemsolver/solver_control.h"

namespace kestrin {

namespace {

// This library carries no string table of translated names, so the built-in names stand.
struct OptionNames {
  engineapi::RefString heuristic{"Heuristic search"};
  engineapi::RefString kingSquares{"King squares"};
  engineapi::RefString threatDepth{"Mate threat depth"};
  engineapi::RefString threatWithCheck{"Threat with check"};
};

constinit platform::ModuleObject<OptionNames> names;
OptionNames& Names() { return names.get(); }

constexpr std::int32_t DEFAULT_KING_SQUARES = 2;
constexpr std::int32_t DEFAULT_THREAT_DEPTH = 2;
constexpr std::int32_t MIN_KING_SQUARES = 2, MAX_KING_SQUARES = 8;
constexpr std::int32_t MIN_THREAT_DEPTH = 2, MAX_THREAT_DEPTH = 9;

// Spin values come from the host unchecked. Above its maximum a threat depth would let the
// search's depth arithmetic overflow; below their minimums the values keep their meaning
// (a threat depth of 0 switches the threat search off, fewer king squares limit more).
std::int32_t AtMost(std::int32_t v, std::int32_t high) { return v > high ? high : v; }

}  // namespace

const engineapi::RefString& HeuristicSearchName() { return Names().heuristic; }
const engineapi::RefString& KingSquaresName() { return Names().kingSquares; }
const engineapi::RefString& ThreatDepthName() { return Names().threatDepth; }
const engineapi::RefString& ThreatWithCheckName() { return Names().threatWithCheck; }

void DeclareSolverOptions() {
  using namespace engineapi;
  EngineOptions& live = LiveOptions();
  live.name = "Kestrin 2.21";
  live.Add(std::make_unique<CheckOption>(HeuristicSearchName(), false));
  live.Add(std::make_unique<SpinOption>(KingSquaresName(), DEFAULT_KING_SQUARES, MIN_KING_SQUARES, MAX_KING_SQUARES));
  live.Add(std::make_unique<SpinOption>(ThreatDepthName(), DEFAULT_THREAT_DEPTH, MIN_THREAT_DEPTH, MAX_THREAT_DEPTH));
  live.Add(std::make_unique<CheckOption>(ThreatWithCheckName(), false));
}

void ReadSolverOptions() {
  using namespace engineapi;
  EngineOptions& live = LiveOptions();
  SectionLock::Scope scope(live.lock);
  if (!live.OptionsApplied()) {
    // Until the host sends values the defaults apply, whatever the host shows.
    UseHeuristic = 0;
    KingSquaresLimit = DEFAULT_KING_SQUARES;
    ThreatDepth = DEFAULT_THREAT_DEPTH;
    ThreatWithCheck = 0;
    return;
  }
  bool flag = false;
  std::int32_t value = 0;
  if (live.GetBool(HeuristicSearchName(), flag)) UseHeuristic = flag;
  if (live.GetInt(KingSquaresName(), value)) KingSquaresLimit = AtMost(value, MAX_KING_SQUARES);
  if (live.GetInt(ThreatDepthName(), value)) ThreatDepth = AtMost(value, MAX_THREAT_DEPTH);
  if (live.GetBool(ThreatWithCheckName(), flag)) ThreatWithCheck = flag;
}

}  // namespace kestrin
