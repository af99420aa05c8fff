/*
 * Each option kind writes its fields in a fixed order and reads them back in that same order
 * through an Archive. The reading side starts from an empty object that CreateOption built from a
 * wire kind code. Check values go out as one byte each, while spin and combo numbers go out as
 * int32. Every text read is limited to MAX_OPTION_TEXT.
 */
#include "engineapi/engine_option.h"

namespace engineapi {

CheckOption::CheckOption(const RefString& optionName, bool defaultOn, OptionKind kind)
    : defaultValue(defaultOn ? 1 : 0), value(defaultOn ? 1 : 0), kind_(kind) {
  name = optionName;
}

bool CheckOption::Read(Archive& archive) {
  // Read takes the fields in Write's order: name, default, then current value.
  archive.ReadString(name, MAX_OPTION_TEXT);
  archive.ReadValue(defaultValue);
  archive.ReadValue(value);
  return true;
}

void CheckOption::Write(Archive& archive) const {
  archive.WriteString(name);
  archive.WriteUInt8(defaultValue);
  archive.WriteUInt8(value);
}

SpinOption::SpinOption(const RefString& optionName, std::int32_t defaultSetting, std::int32_t low,
                       std::int32_t high, OptionKind kind)
    : defaultValue(defaultSetting), value(defaultSetting), minimum(low), maximum(high), kind_(kind) {
  name = optionName;
}

bool SpinOption::Read(Archive& archive) {
  archive.ReadString(name, MAX_OPTION_TEXT);
  archive.ReadValue(defaultValue);
  archive.ReadValue(value);
  archive.ReadValue(minimum);
  archive.ReadValue(maximum);
  return true;
}

void SpinOption::Write(Archive& archive) const {
  archive.WriteString(name);
  archive.WriteInt32(defaultValue);
  archive.WriteInt32(value);
  archive.WriteInt32(minimum);
  archive.WriteInt32(maximum);
}

bool StringOption::Read(Archive& archive) {
  archive.ReadString(name, MAX_OPTION_TEXT);
  // Only the default and value texts decide whether the reader goes on.
  if (!archive.ReadString(defaultValue, MAX_OPTION_TEXT)) return false;
  return archive.ReadString(value, MAX_OPTION_TEXT);
}

void StringOption::Write(Archive& archive) const {
  archive.WriteString(name);
  archive.WriteString(defaultValue);
  archive.WriteString(value);
}

RefString ComboOption::GetText() const {
  // The unsigned cast sends a negative index past the end as well. With 3 choices, a value of 3 or
  // of -1 gives an empty text.
  if (static_cast<std::uint32_t>(value) >= choices.size()) return {};
  return choices[static_cast<std::size_t>(value)];
}

bool ComboOption::Read(Archive& archive) {
  archive.ReadString(name, MAX_OPTION_TEXT);
  archive.ReadValue(defaultValue);
  archive.ReadValue(value);
  std::int32_t count = 0;
  archive.ReadValue(count);
  // A count beyond the bytes present ends with them: a hostile count cannot spin.
  for (std::int32_t i = 0; i < count && archive.Remaining() > 0; ++i) {
    RefString choice;
    if (!archive.ReadString(choice, MAX_OPTION_TEXT)) return false;
    choices.push_back(choice);
  }
  return true;
}

void ComboOption::Write(Archive& archive) const {
  archive.WriteString(name);
  archive.WriteInt32(defaultValue);
  archive.WriteInt32(value);
  // The count goes before the choices, matching the loop that Read runs on it.
  archive.WriteInt32(static_cast<std::int32_t>(choices.size()));
  for (const RefString& choice : choices) archive.WriteString(choice);
}

std::unique_ptr<EngineOption> CreateOption(OptionKind kind) {
  // Paired codes share one class, and the object keeps the exact code it was given, so a check
  // made from 5 reports Kind() 5.
  switch (kind) {
    case 1:
    case 5:
      return std::make_unique<CheckOption>(kind);
    case 2:
    case 6:
      return std::make_unique<SpinOption>(kind);
    case 3:
    case 7:
    case 8:
      return std::make_unique<StringOption>(kind);
    case 4:
      return std::make_unique<ComboOption>(kind);
    default:
      // Codes 0, negative numbers and anything above 8 give null, which callers must check.
      return nullptr;
  }
}

}  // namespace engineapi
