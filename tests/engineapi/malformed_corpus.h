#pragma once
// The malformed-input corpus: well-formed records and host messages as seeds, every cut of
// them and random mutations with hostile values (a fixed seed). Run against the framework's
// readers and against each library's command entry.

#include <cstddef>
#include <functional>
#include <vector>

#include "wire.h"

namespace engineapi::test {

// Records of every command with a payload, a line message and a status, then the same
// payloads as host messages of one and of two commands.
std::vector<Bytes> CorpusSeeds();

// `use` gets each seed cut at every length (the whole seed included).
void ForEachCut(const std::vector<Bytes>& seeds, const std::function<void(const Bytes&)>& use);
// `use` gets `rounds` mutations of each seed: 1 to 4 bytes or words overwritten.
void ForEachMutation(const std::vector<Bytes>& seeds, int rounds, const std::function<void(const Bytes&)>& use);
// Chunks nested deeper than readers go, and a run of length words of -1.
std::vector<Bytes> HostileNesting();

}  // namespace engineapi::test
