#pragma once
// Zeltomax's four options, declared into the live option list under names from the library's
// string table, the values the host sends for them, the engine parameters they feed at each
// search start, and the path of the settings file.

#include <cstddef>
#include <cstdint>

#include "engineapi/message_record.h"
#include "engineapi/ref_string.h"
#include "nativeengine/search_state.h"
#include "platform/string_resources.h"

namespace zeltomax {

// String ids of the options (the resource ids of their names).
inline constexpr std::int32_t ID_DRAW_VALUE = 2;
inline constexpr std::int32_t ID_MAX_TABLEBASES = 6;
inline constexpr std::int32_t ID_USE_TABLEBASES = 7;
inline constexpr std::int32_t ID_USE_NULLMOVE = 8;

// Engine parameters, written by ApplyOptionValues on the search thread and by the start-up
// thread (both holding SearchBusy), read by the search.
extern std::int32_t DrawValueSetting;  // search units, -512 .. 512
// ProbePieceLimit, fed from "Max tablebases" and "Use tablebases": search_state.h.
extern std::int32_t NullMoveSetting;   // 3 on, 0 off

// Called by every `Engine` call; declares the options the first time (once per load).
void DeclareOptions();
// The option's name from the module's string table; empty when the module has no such string.
engineapi::RefString LoadOptionName(platform::ModuleHandle module, std::int32_t id);
// The name option `id` was declared under; empty before DeclareOptions.
engineapi::RefString OptionName(std::int32_t id);

// Command 11 (host's thread): the live options take the received values; a command that
// names one of them sets OptionsChanged, and only ApplyOptionValues clears it.
void CmdOptionValues(void* userData, engineapi::MessageRecord* payload);
bool OptionsChanged();
// At every search start (search thread): the parameters from the live values, when changed.
void ApplyOptionValues();

// Host hundredths of a pawn to search units, halves away from zero, held to -512 .. 512.
std::int32_t DrawValueToSearchUnits(std::int32_t hundredths);

// Paths fit a buffer of this many bytes with their terminator.
inline constexpr std::size_t SETTINGS_PATH_BYTES = 520;
// The user's local application data folder; false when there is none or it does not fit.
bool GetLocalAppDataFolder(char (&buffer)[SETTINGS_PATH_BYTES]);
// <folder>/Kelvarode/Ormidane.ini; false (buffer empty) when there is no folder or the path
// does not fit: the caller then falls back to "Ormidane.ini" in the working directory.
bool GetSettingsFilePath(char (&buffer)[SETTINGS_PATH_BYTES]);

}  // namespace zeltomax
