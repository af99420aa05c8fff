/*
 * Declares the engine's four options once into the live option list, each named from the library
 * module's string table or a built-in fallback, stores the values the host sends, and turns them
 * into engine parameters at search start. CmdOptionValues, on the host's thread, only records
 * values and sets a shared changed flag; ApplyOptionValues, on the search thread, reads the live
 * values and clears that flag. Both take the live options' lock, which also guards the name map.
 * Values are looked up by the names DeclareOptions recorded, so nothing applies before it has run.
 * The settings file path is built under the local application data folder.
 */
#include "nativeengine/engine_options.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "platform/module_object.h"
#include "engineapi/command_records.h"
#include "engineapi/engine_library.h"
#include "engineapi/option_list.h"
#include "nativeengine/engine_state.h"
#include "nativeengine/time_allocation.h"
#include "platform/known_folders.h"

namespace zeltomax {

using namespace engineapi;

std::int32_t DrawValueSetting = 0;
std::int32_t NullMoveSetting = 3;

namespace {

struct DeclaredOption {
  std::int32_t id;
  const char* fallbackName;  // when the library's module is not found
  const char* englishName;   // when the module is found but its table lacks the id
};
// Only ID_DRAW_VALUE and ID_MAX_TABLEBASES become spin options; every other entry becomes a check
// option that starts on.
constexpr DeclaredOption DECLARED[] = {
    {ID_DRAW_VALUE, "Contempt value", "Draw value"},
    {ID_MAX_TABLEBASES, "Max tablebases", "Max tablebases"},
    {ID_USE_TABLEBASES, "Use tablebases", "Use tablebases"},
    {ID_USE_NULLMOVE, "Use nullmove", "Use nullmove"},
};

constexpr std::int32_t MAX_DRAW_SETTING = 512;
constexpr std::int32_t NULL_MOVE_ON = 3;

// Both guarded by the live options' lock.
struct OptionState {
  std::map<std::int32_t, RefString> names;  // string id -> the name declared
  bool changed = false;                     // OptionsChanged
};
constinit platform::ModuleObject<OptionState> optionState;
OptionState& State() { return optionState.get(); }

// The probe limit that the tables found allow: men besides the kings.
std::int32_t TablebaseLimit() { return MaxTablebasePieces >= 3 && MaxTablebasePieces <= 6 ? MaxTablebasePieces - 2 : 0; }

}  // namespace

RefString LoadOptionName(platform::ModuleHandle module, std::int32_t id) {
  // The whole buffer is zeroed: a look-up that finds nothing leaves no stale bytes behind.
  char buffer[260] = {};
  // A returned count of zero or less means no such string, and the empty name then selects the
  // English fallback.
  if (platform::load_string(module, static_cast<std::uint32_t>(id), buffer, 254) <= 0) return RefString();
  return RefString(buffer);
}

RefString OptionName(std::int32_t id) {
  EngineOptions& live = LiveOptions();
  SectionLock::Scope scope(live.lock);
  const auto it = State().names.find(id);
  return it == State().names.end() ? RefString() : it->second;
}

void DeclareOptions() {
  EngineOptions& live = LiveOptions();
  SectionLock::Scope scope(live.lock);
  OptionState& state = State();
  // A filled name map means the options were already added; without this check every call would
  // add them again.
  if (!state.names.empty()) return;
  const platform::ModuleHandle module = platform::module_handle(LibraryPath());
  for (const DeclaredOption& declared : DECLARED) {
    RefString name = module != nullptr ? LoadOptionName(module, declared.id) : RefString(declared.fallbackName);
    if (name.Empty()) name = declared.englishName;
    switch (declared.id) {
      case ID_DRAW_VALUE:
        live.Add(std::make_unique<SpinOption>(name, 0, -200, 200));
        break;
      case ID_MAX_TABLEBASES:
        live.Add(std::make_unique<SpinOption>(name, 6, 3, 6));
        break;
      default:
        live.Add(std::make_unique<CheckOption>(name, true));
        break;
    }
    state.names.emplace(declared.id, name);
  }
  // These parameters match the declared defaults, and the probe limit follows the tables found:
  // MaxTablebasePieces 5 gives 3.
  DrawScore = 0;
  DrawValueSetting = 0;
  ProbePieceLimit = TablebaseLimit();
  NullMoveSetting = NULL_MOVE_ON;
}

void CmdOptionValues(void*, MessageRecord* payload) {
  if (payload == nullptr) return;
  EngineOptions& live = LiveOptions();
  SectionLock::Scope scope(live.lock);
  // OR: a later command that names none of our options must not undo an earlier one that
  // the next search has not applied yet.
  if (live.ApplyValues(static_cast<const OptionValues&>(*payload).options)) State().changed = true;
}

bool OptionsChanged() {
  EngineOptions& live = LiveOptions();
  SectionLock::Scope scope(live.lock);
  return State().changed;
}

std::int32_t DrawValueToSearchUnits(std::int32_t v) {
  const std::int64_t wide = v;
  // The rounding half is added with the value's sign before division truncates toward zero: 45
  // gives (10080+50)/100 = 101, and -45 gives -101.
  const std::int64_t units = (wide * 224 + (wide >= 0 ? 50 : -50)) / 100;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(units, -MAX_DRAW_SETTING, MAX_DRAW_SETTING));
}

void ApplyOptionValues() {
  EngineOptions& live = LiveOptions();
  SectionLock::Scope scope(live.lock);
  OptionState& state = State();
  if (!state.changed) return;
  auto named = [&](std::int32_t id) {
    const auto it = state.names.find(id);
    return it == state.names.end() ? nullptr : &it->second;
  };
  if (const RefString* name = named(ID_DRAW_VALUE)) {
    std::int32_t v = 0;
    // A value the list cannot give is read as 0.
    if (!live.GetInt(*name, v)) v = 0;
    DrawValueSetting = DrawValueToSearchUnits(v);
  }
  // The limit is first reset to what the tables allow, so a missing "Max tablebases" value leaves
  // that limit in place.
  ProbePieceLimit = TablebaseLimit();
  std::int32_t m = 0;
  if (const RefString* name = named(ID_MAX_TABLEBASES); name && live.GetInt(*name, m)) {
    // With m = 5 and MaxTablebasePieces 6 the limit is min(3, 4) = 3; with m = 6 and
    // MaxTablebasePieces 5 it is min(4, 3) = 3; an m below 3 or fewer than 3 table pieces gives 0.
    ProbePieceLimit = m >= 3 && MaxTablebasePieces >= 3 ? std::min(std::max(m - 2, 0), MaxTablebasePieces - 2) : 0;
  }
  bool on = true;
  // "Use tablebases" off overrides whatever limit was set above; a value that cannot be read
  // leaves the limit unchanged.
  if (const RefString* name = named(ID_USE_TABLEBASES); name && live.GetBool(*name, on) && !on) ProbePieceLimit = 0;
  if (const RefString* name = named(ID_USE_NULLMOVE)) {
    on = true;
    // If the value cannot be read, `on` stays true and null move stays on.
    live.GetBool(*name, on);
    NullMoveSetting = on ? NULL_MOVE_ON : 0;
  }
  state.changed = false;
}

namespace {

bool CopyPath(const std::string& path, char (&buffer)[SETTINGS_PATH_BYTES]) {
  buffer[0] = '\0';
  // The check uses `>=` because the terminator needs a byte: 519 characters fit, 520 do not.
  if (path.empty() || path.size() >= SETTINGS_PATH_BYTES) return false;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

bool GetLocalAppDataFolder(char (&buffer)[SETTINGS_PATH_BYTES]) {
  std::string folder;
  if (!platform::local_app_data_folder(folder)) {
    buffer[0] = '\0';
    return false;
  }
  return CopyPath(folder, buffer);
}

bool GetSettingsFilePath(char (&buffer)[SETTINGS_PATH_BYTES]) {
  char folder[SETTINGS_PATH_BYTES];
  buffer[0] = '\0';
  // The empty-folder test comes before strlen(folder) - 1, so the last-character read never
  // indexes before the buffer.
  if (!GetLocalAppDataFolder(folder) || folder[0] == '\0') return false;
  RefString path(folder);
  const char last = folder[std::strlen(folder) - 1];
  // A separator is added only when the folder does not already end in one.
  if (last != '/' && last != '\\') path.AppendChar('/');
  path.AppendText("Kelvarode/Ormidane.ini");
  // A path cut to fit would name another file.
  return CopyPath(path.Text(), buffer);
}

}  // namespace zeltomax
