/*
 * Clears an EngineDescription and writes it as one chunk: four strings, six uint64 words, six
 * int32 values, the command callback and the options. After these comes a nested chunk with the
 * record count, then each record in a chunk of its own, led by its kind.
 */
#include "engineapi/engine_description.h"

namespace engineapi {

void ResetDescription(EngineDescription& description) {
  description.author = RefString();
  description.engineName = RefString();
  description.credits = RefString();
  description.country = RefString();
  for (std::uint64_t& word : description.words) word = 0;
  for (std::int32_t& value : description.values) value = 0;
  description.callback = CallbackRecord{};
  description.options.Clear();
  description.records.clear();
}

void WriteDescription(Archive& archive, const EngineDescription& description) {
  WriteChunkGuard chunk(archive);
  archive.WriteString(description.author);
  archive.WriteString(description.engineName);
  archive.WriteString(description.credits);
  archive.WriteString(description.country);
  for (std::uint64_t word : description.words) archive.WriteUInt64(word);
  for (std::int32_t value : description.values) archive.WriteInt32(value);
  description.callback.Write(archive);
  description.options.Write(archive);
  // The count includes null entries, which get no chunk. This guard is declared last and so is
  // destroyed first, closing the records chunk inside the description chunk.
  WriteChunkGuard records(archive);
  archive.WriteInt32(static_cast<std::int32_t>(description.records.size()));
  for (const auto& record : description.records) {
    if (!record) continue;
    WriteChunkGuard entry(archive);
    archive.WriteInt32(record->Kind());
    record->WriteBody(archive);
  }
}

}  // namespace engineapi
