// Malformed host input never crashes a reader, never allocates beyond the bytes given and
// never hangs: well-formed records cut short at every length and mutated at random (a
// fixed seed) go through every reader; the sanitizer builds check the memory use.
#include <gtest/gtest.h>

#include "malformed_corpus.h"
#include "record_readers.h"

namespace engineapi {
namespace {

void ReadAll(const test::Bytes& bytes) { test::ReadEveryRecord(bytes.data(), bytes.size()); }

TEST(MalformedInput, TruncatedRecordsAndMessages) { test::ForEachCut(test::CorpusSeeds(), ReadAll); }

TEST(MalformedInput, MutatedRecordsAndMessages) { test::ForEachMutation(test::CorpusSeeds(), 400, ReadAll); }

TEST(MalformedInput, NestingDeeperThanEightLevels) {
  for (const test::Bytes& bytes : test::HostileNesting()) ReadAll(bytes);
}

}  // namespace
}  // namespace engineapi
