#pragma once
// Lists of engine options: the form in which options travel (in the engine description
// and in command 11), and the library's one live list behind a critical section.

#include <cstdint>
#include <memory>
#include <vector>

#include "engineapi/engine_option.h"
#include "platform/critical_section.h"
#include "platform/interlocked.h"

namespace engineapi {

class OptionList {
 public:
  OptionList() = default;
  virtual ~OptionList();
  OptionList(const OptionList&) = delete;
  OptionList& operator=(const OptionList&) = delete;

  // Appends an option; the list owns it from then on. A null entry is kept and skipped
  // when the list is written.
  virtual void Add(std::unique_ptr<EngineOption> option);
  virtual void AddClone(const EngineOption& option);
  // Sets the first option whose name matches without regard to case from a text.
  virtual bool ApplyByName(const RefString& optionName, const RefString& text);
  // Sets the options that the received list names; true when at least one was found.
  virtual bool ApplyValues(const OptionList& received);
  bool ApplyOne(const EngineOption& received);

  void DeleteAll();
  void Clear();
  // This list becomes a copy of `source`: its name and a clone of every option.
  void Assign(const OptionList& source);

  void Write(Archive& archive) const;
  // Whether the whole list was read.
  bool Read(Archive& archive);

  // The value of the first kind-1 option of that name (case-sensitive).
  bool GetBool(const RefString& optionName, bool& out) const;
  // The value of the first option of kind 2, 4 or 6 of that name.
  bool GetInt(const RefString& optionName, std::int32_t& out) const;

  const std::vector<std::unique_ptr<EngineOption>>& Options() const { return options_; }

  RefString name;

 private:
  std::vector<std::unique_ptr<EngineOption>> options_;
};

// A critical section with a count of the threads inside it.
class SectionLock {
 public:
  void Enter() {
    section_.Enter();
    platform::interlocked_increment(busyCount_);
  }
  void Leave() {
    platform::interlocked_decrement(busyCount_);
    section_.Leave();
  }
  std::int32_t BusyCount() const { return platform::read_word(busyCount_); }

  class Scope {
   public:
    explicit Scope(SectionLock& lock) : lock_(lock) { lock_.Enter(); }
    ~Scope() { lock_.Leave(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    SectionLock& lock_;
  };

 private:
  platform::CriticalSection section_;
  platform::InterlockedWord busyCount_{0};
};

// The library's live options. Command 11 changes them under `lock`; the engine reads
// them under it as well.
class EngineOptions : public OptionList {
 public:
  ~EngineOptions() override;
  bool ApplyValues(const OptionList& received) override;
  bool OptionsApplied() const;
  void ClearOptionsApplied();

  mutable SectionLock lock;

 private:
  // The result of the last command 11; written and read under `lock`.
  bool optionsApplied_ = false;
};

// The one live option list of this library.
EngineOptions& LiveOptions();

}  // namespace engineapi
