#pragma once
// The settings an engine offers its host: one polymorphic object per option with a name,
// a kind code and a value of its kind's layout, each writing and reading itself.

#include <cstdint>
#include <memory>

#include "engineapi/archive.h"
#include "engineapi/ref_string.h"

namespace engineapi {

// Kind codes on the wire: 1 and 5 check, 2 and 6 spin, 4 combo, 3, 7 and 8 string.
using OptionKind = std::int32_t;

// Option names and texts longer than this are refused by readers.
inline constexpr std::int32_t MAX_OPTION_TEXT = 255;

class EngineOption {
 public:
  virtual ~EngineOption() = default;

  bool IsKind1() const { return Kind() == 1; }
  bool IsKind2() const { return Kind() == 2; }
  bool IsKind6() const { return Kind() == 6; }
  bool IsKind3() const { return Kind() == 3; }
  bool IsKind7() const { return Kind() == 7; }
  bool IsKind8() const { return Kind() == 8; }
  bool IsKind4() const { return Kind() == 4; }
  bool IsKind5() const { return Kind() == 5; }

  virtual bool GetBool() const { return false; }
  virtual std::int32_t GetInt() const { return 0; }
  virtual RefString GetText() const { return {}; }
  virtual bool GetDefaultBool() const { return false; }
  virtual std::int32_t GetDefaultInt() const { return 0; }
  virtual RefString GetDefaultText() const { return {}; }
  virtual void SetBool(bool) {}
  virtual void SetInt(std::int32_t) {}
  virtual void SetText(const RefString&) {}

  virtual OptionKind Kind() const = 0;
  virtual std::unique_ptr<EngineOption> Clone() const = 0;
  // Reads the option's fields; the result says whether the reader may go on.
  virtual bool Read(Archive& archive) = 0;
  virtual void Write(Archive& archive) const = 0;
  virtual void ResetToDefault() = 0;
  virtual bool IsDefault() const = 0;

  RefString GetName() const { return name; }

  RefString name;

 protected:
  EngineOption() = default;
  EngineOption(const EngineOption&) = default;
  EngineOption& operator=(const EngineOption&) = default;
};

// Kinds 1 and 5.
class CheckOption final : public EngineOption {
 public:
  explicit CheckOption(OptionKind kind = 1) : kind_(kind) {}
  CheckOption(const RefString& optionName, bool defaultValue, OptionKind kind = 1);

  bool GetBool() const override { return value != 0; }
  RefString GetText() const override { return RefString::FromInt(value); }
  bool GetDefaultBool() const override { return defaultValue != 0; }
  void SetBool(bool v) override { value = v ? 1 : 0; }
  OptionKind Kind() const override { return kind_; }
  std::unique_ptr<EngineOption> Clone() const override { return std::make_unique<CheckOption>(*this); }
  bool Read(Archive& archive) override;
  void Write(Archive& archive) const override;
  void ResetToDefault() override { value = defaultValue; }
  bool IsDefault() const override { return value == defaultValue; }

  std::uint8_t defaultValue = 0;
  std::uint8_t value = 0;

 private:
  OptionKind kind_;
};

// Kinds 2 and 6. The range travels to the host, which keeps values inside it.
class SpinOption final : public EngineOption {
 public:
  explicit SpinOption(OptionKind kind = 2) : kind_(kind) {}
  SpinOption(const RefString& optionName, std::int32_t defaultValue, std::int32_t minimum, std::int32_t maximum,
             OptionKind kind = 2);

  std::int32_t GetInt() const override { return value; }
  RefString GetText() const override { return RefString::FromInt(value); }
  std::int32_t GetDefaultInt() const override { return defaultValue; }
  void SetInt(std::int32_t v) override { value = v; }
  OptionKind Kind() const override { return kind_; }
  std::unique_ptr<EngineOption> Clone() const override { return std::make_unique<SpinOption>(*this); }
  bool Read(Archive& archive) override;
  void Write(Archive& archive) const override;
  void ResetToDefault() override { value = defaultValue; }
  bool IsDefault() const override { return value == defaultValue; }

  std::int32_t defaultValue = 0;
  std::int32_t value = 0;
  std::int32_t minimum = 0;
  std::int32_t maximum = 0;

 private:
  OptionKind kind_;
};

// Kinds 3, 7 and 8.
class StringOption final : public EngineOption {
 public:
  explicit StringOption(OptionKind kind = 3) : kind_(kind) {}

  RefString GetText() const override { return value; }
  RefString GetDefaultText() const override { return defaultValue; }
  void SetText(const RefString& v) override { value = v; }
  OptionKind Kind() const override { return kind_; }
  std::unique_ptr<EngineOption> Clone() const override { return std::make_unique<StringOption>(*this); }
  bool Read(Archive& archive) override;
  void Write(Archive& archive) const override;
  void ResetToDefault() override { value = defaultValue; }
  bool IsDefault() const override { return value == defaultValue; }

  RefString defaultValue;
  RefString value;

 private:
  OptionKind kind_;
};

// Kind 4: the value is an index into the choices.
class ComboOption final : public EngineOption {
 public:
  explicit ComboOption(OptionKind kind = 4) : kind_(kind) {}

  std::int32_t GetInt() const override { return value; }
  RefString GetText() const override;
  std::int32_t GetDefaultInt() const override { return defaultValue; }
  void SetInt(std::int32_t v) override { value = v; }
  OptionKind Kind() const override { return kind_; }
  std::unique_ptr<EngineOption> Clone() const override { return std::make_unique<ComboOption>(*this); }
  bool Read(Archive& archive) override;
  void Write(Archive& archive) const override;
  void ResetToDefault() override { value = defaultValue; }
  bool IsDefault() const override { return value == defaultValue; }

  std::int32_t defaultValue = 0;
  std::int32_t value = 0;
  StringVector choices;

 private:
  OptionKind kind_;
};

// A new empty option of kind 1 to 8 carrying that kind; null for any other kind.
std::unique_ptr<EngineOption> CreateOption(OptionKind kind);

}  // namespace engineapi
