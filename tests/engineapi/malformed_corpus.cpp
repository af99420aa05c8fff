/*
 * Builds the seeds for the malformed-input tests and feeds variants of them to a caller's
 * callback. CorpusSeeds serializes one of each command record with its payload fields filled in,
 * plus a line message and a status. It then wraps those payloads as host messages holding one or
 * two commands. ForEachCut hands over every prefix of each seed. ForEachMutation overwrites a few
 * bytes or words, using a random engine with a fixed seed built anew on each call, so every run
 * sees the same inputs. HostileNesting supplies chunks nested too deep and a run of all-ones
 * length words.
 */
#include "malformed_corpus.h"

#include <random>

#include "archive_support.h"
#include "engineapi/answer_records.h"
#include "engineapi/command_records.h"

namespace engineapi::test {

std::vector<Bytes> CorpusSeeds() {
  std::vector<Bytes> out;
  GuiSettings open;
  open.connection.text = "host";
  open.connection.callback = {0x1234, 1};
  open.settings[0].text1 = "/tb";
  SearchRequest search;
  search.position.position.flags = 1;
  search.position.moves.values = {0x0c1c, 0x3424};
  search.time.values[3] = 0x10;
  search.excluded.moves.values = {7};
  OptionValues values;
  values.options.Add(std::make_unique<CheckOption>("Heuristic search", true));
  values.options.Add(std::make_unique<SpinOption>("King squares", 2, 2, 8));
  auto combo = std::make_unique<ComboOption>();
  combo->choices = {"a", "bb"};
  values.options.Add(std::move(combo));
  auto text = std::make_unique<StringOption>(7);
  text->value = "v";
  values.options.Add(std::move(text));
  LineMessage lines;
  LineRecord line;
  line.moves.values = {1, 2, 3};
  lines.AddLine(line);
  StatusMessage status(0, 2);
  status.text = "x";
  for (const MessageRecord* record : std::initializer_list<const MessageRecord*>{&open, &search, &values, &lines, &status})
    out.push_back(written(*record));
  // The same payloads as host messages of one and of two commands.
  const std::size_t records = out.size();
  for (std::size_t i = 0; i < records; ++i) {
    // Each message is a chunk with a command count and the payloads. The second partner wraps
    // around, so with 5 records the last one pairs with out[0]. That gives 5 plus 10, 15 seeds in
    // all.
    out.push_back(Wire().begin().i32(1).raw(out[i]).end().bytes());
    out.push_back(Wire().begin().i32(2).raw(out[i]).raw(out[(i + 1) % records]).end().bytes());
  }
  return out;
}

void ForEachCut(const std::vector<Bytes>& seeds, const std::function<void(const Bytes&)>& use) {
  // Lengths run from 0 to the full size inclusive, so an n-byte seed yields n+1 inputs, the empty
  // one among them.
  for (const Bytes& seed : seeds)
    for (std::size_t length = 0; length <= seed.size(); ++length)
      use(Bytes(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(length)));
}

void ForEachMutation(const std::vector<Bytes>& seeds, int rounds, const std::function<void(const Bytes&)>& use) {
  std::mt19937 random(20240611);
  const std::int32_t hostile[] = {-1, 0, 3, 0x7fffffff, static_cast<std::int32_t>(0x80000000), 0xff00000, 0x10000};
  for (const Bytes& seed : seeds) {
    for (int round = 0; round < rounds; ++round) {
      Bytes bytes = seed;
      // One to four edits per mutation. An empty seed skips them all, which also keeps `%
      // bytes.size()` from dividing by zero.
      const int edits = 1 + static_cast<int>(random() % 4);
      for (int e = 0; e < edits && !bytes.empty(); ++e) {
        const std::size_t at = random() % bytes.size();
        if (random() % 2 == 0) {
          bytes[at] = static_cast<std::uint8_t>(random());
        } else {
          const auto v = static_cast<std::uint32_t>(hostile[random() % std::size(hostile)]);
          // The hostile word is written little-endian and clipped at the end of the buffer. At
          // size-2, only its two low bytes land.
          for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
      }
      use(bytes);
    }
  }
}

std::vector<Bytes> HostileNesting() {
  Wire deep;
  // Twenty nested chunks, each holding a count of 1 and the next chunk. The ends close them
  // innermost first.
  for (int i = 0; i < 20; ++i) deep.begin().i32(1);
  for (int i = 0; i < 20; ++i) deep.end();
  return {deep.bytes(), Bytes(400, 0xff)};  // the second: every length word -1
}

}  // namespace engineapi::test
