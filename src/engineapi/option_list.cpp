/*
 * Keeps an owned, ordered list of engine options and moves values into it. Received option lists
 * are matched by kind and exact name, and single text values by name without regard to case. The
 * list is written to and read from an archive as one chunk holding the name, a count and one chunk
 * per option. EngineOptions takes its SectionLock around its destructor and the value-applying
 * call, and records whether the last applied list matched anything.
 */
#include "engineapi/option_list.h"

#include <algorithm>
#include <limits>

#include "platform/module_object.h"

namespace engineapi {

OptionList::~OptionList() { DeleteAll(); }

void OptionList::Add(std::unique_ptr<EngineOption> option) { options_.push_back(std::move(option)); }

void OptionList::AddClone(const EngineOption& option) { options_.push_back(option.Clone()); }

void OptionList::DeleteAll() { options_.clear(); }

// Clear also resets the name, which DeleteAll leaves alone.
void OptionList::Clear() {
  name = RefString();
  DeleteAll();
}

// Clones are appended after any options already here, and null entries in the source are not
// copied.
void OptionList::Assign(const OptionList& source) {
  name = source.name;
  for (const auto& option : source.options_)
    if (option) AddClone(*option);
}

// Only the first option matching both the kind and the exact, case-sensitive name takes the value.
// The kind picks the accessor: 1 and 5 as a bool, 3, 7 and 8 as text, and any other kind as an
// int.
bool OptionList::ApplyOne(const EngineOption& received) {
  for (const auto& option : options_) {
    if (!option || option->Kind() != received.Kind() || !(option->name == received.name)) continue;
    switch (received.Kind()) {
      case 1:
      case 5:
        option->SetBool(received.GetBool());
        break;
      case 3:
      case 7:
      case 8:
        option->SetText(received.GetText());
        break;
      default:
        option->SetInt(received.GetInt());
        break;
    }
    return true;
  }
  return false;
}

// Each received option is applied on its own, so one that matches nothing does not stop the rest.
bool OptionList::ApplyValues(const OptionList& received) {
  bool found = false;
  for (const auto& option : received.options_)
    if (option && ApplyOne(*option)) found = true;
  return found;
}

namespace {

// The text's leading decimal integer with an optional sign, 0 when there is none;
// values beyond 32 bits are held at the nearest limit.
std::int32_t leading_integer(const std::string& text) {
  // No leading blanks are skipped. For example, "-12px" gives -12 and "x5" gives 0; the magnitude
  // stops at 2^32, so "99999999999" cannot overflow and ends as INT32_MAX.
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    magnitude = std::min<std::int64_t>(magnitude * 10 + (text[i] - '0'), std::int64_t{1} << 32);
  const std::int64_t value = negative ? -magnitude : magnitude;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                           std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// For kinds 1 and 5 only the first character counts: "true" or "T" sets true, while "yes" or an
// empty text sets false.
bool OptionList::ApplyByName(const RefString& optionName, const RefString& text) {
  const RefString wanted = optionName.Lowered();
  for (const auto& option : options_) {
    if (!option || !(option->name.Lowered() == wanted)) continue;
    const std::string value = text.Text();
    switch (option->Kind()) {
      case 1:
      case 5:
        option->SetBool(!value.empty() && (value[0] == 't' || value[0] == 'T'));
        break;
      case 3:
      case 7:
      case 8:
        option->SetText(text);
        break;
      default:
        option->SetInt(leading_integer(value));
        break;
    }
    return true;
  }
  return false;
}

// Each option sits in its own chunk with its kind first, which is the form Read expects.
void OptionList::Write(Archive& archive) const {
  WriteChunkGuard chunk(archive);
  archive.WriteString(name);
  archive.WriteInt32(static_cast<std::int32_t>(options_.size()));
  for (const auto& option : options_) {
    if (!option) continue;
    WriteChunkGuard entry(archive);
    archive.WriteInt32(option->Kind());
    option->Write(archive);
  }
}

bool OptionList::Read(Archive& archive) {
  // Clear comes first, so a failed read leaves only the options read before the failure.
  Clear();
  ReadChunkGuard chunk(archive, archive.BeginChunk());
  bool result = archive.ReadString(name, MAX_OPTION_TEXT);
  std::int32_t count = 0;
  archive.ReadValue(count);
  // A count beyond the bytes present ends with them: a hostile count cannot spin.
  for (std::int32_t i = 0; i < count && result && archive.Remaining() > 0; ++i) {
    ReadChunkGuard entry(archive, archive.BeginChunk());
    std::int32_t kind = 0;
    archive.ReadValue(kind);
    std::unique_ptr<EngineOption> option = CreateOption(kind);
    // An entry whose kind CreateOption does not produce is skipped, and the loop moves on.
    if (!option) continue;
    // A failed option read is dropped and ends the loop through result.
    result = option->Read(archive);
    if (result) Add(std::move(option));
  }
  return result;
}

// Names are compared exactly here, unlike in ApplyByName.
bool OptionList::GetBool(const RefString& optionName, bool& out) const {
  for (const auto& option : options_) {
    if (option && option->IsKind1() && option->name == optionName) {
      out = option->GetBool();
      return true;
    }
  }
  return false;
}

bool OptionList::GetInt(const RefString& optionName, std::int32_t& out) const {
  for (const auto& option : options_) {
    if (option && (option->IsKind2() || option->IsKind4() || option->IsKind6()) && option->name == optionName) {
      out = option->GetInt();
      return true;
    }
  }
  return false;
}

EngineOptions::~EngineOptions() {
  // The options are deleted under the lock, so a thread already inside finishes before they go.
  SectionLock::Scope scope(lock);
  optionsApplied_ = false;
  DeleteAll();
}

bool EngineOptions::ApplyValues(const OptionList& received) {
  SectionLock::Scope scope(lock);
  // Each call overwrites the flag, so a received list that matches nothing clears an earlier
  // success.
  optionsApplied_ = OptionList::ApplyValues(received);
  return optionsApplied_;
}

bool EngineOptions::OptionsApplied() const {
  SectionLock::Scope scope(lock);
  return optionsApplied_;
}

void EngineOptions::ClearOptionsApplied() {
  SectionLock::Scope scope(lock);
  optionsApplied_ = false;
}

namespace {
constinit platform::ModuleObject<EngineOptions> liveOptions;
}  // namespace

// The live list object is local to this file, so callers reach it only through this accessor.
EngineOptions& LiveOptions() { return liveOptions.get(); }

}  // namespace engineapi
