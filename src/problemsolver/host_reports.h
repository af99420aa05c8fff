#pragma once
// The searches' reports as answers to the host: depth as a `ProgressMessage`, the root move
// being searched as a `CurrentMoveMessage`, and every solution so far as a `LineMessage`.
// Used by the search thread only.

#include <cstdint>

namespace kestrin {

// The millisecond tick when the running search started; solution lines carry the time since.
extern std::uint64_t SearchStartTick;

// Empties the reporting objects: the progress and current-move records, the current line
// and the message of lines.
void ResetHostReports();

// Points the searches' reports at the host's channel.
void InstallHostReports();

}  // namespace kestrin
