#pragma once
// What a library tells a host about itself when `Engine` is called: names, capability
// words and values, the entry for commands, the options and further records.

#include <cstdint>
#include <memory>
#include <vector>

#include "engineapi/archive.h"
#include "engineapi/command_records.h"
#include "engineapi/option_list.h"
#include "engineapi/ref_string.h"

namespace engineapi {

// A record of the description's record list: its kind and a body that writes itself.
class DescriptionRecord {
 public:
  virtual ~DescriptionRecord() = default;
  virtual std::int32_t Kind() const = 0;
  virtual void WriteBody(Archive& archive) const = 0;
};

// Null entries are counted and not written.
using RecordList = std::vector<std::unique_ptr<DescriptionRecord>>;

struct EngineDescription {
  RefString author;
  RefString engineName;
  RefString credits;
  RefString country;
  std::uint64_t words[6] = {};
  std::int32_t values[6] = {};
  CallbackRecord callback;
  OptionList options;
  RecordList records;
};

void ResetDescription(EngineDescription& description);
// One chunk without a leading number.
void WriteDescription(Archive& archive, const EngineDescription& description);

}  // namespace engineapi
