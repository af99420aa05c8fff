#pragma once
// The front end's calls into the built-in tablebase reader: registration at start-up with the
// host's tablebase folder and the engine's settings file, release at shutdown, closing the
// table files at a new game.

#include <cstdint>

#include "engineapi/ref_string.h"

namespace zeltomax {

// The largest number of men of the tables found (5, 4, 3; 0 for none): from the folders of
// the settings file's "Path", else `folder` followed by "Tablebase".
std::int32_t InitBuiltinTablebases(const engineapi::RefString& folder);
void ReleaseBuiltinTablebases();
void CloseTableFiles();
// Puts the built-in probe behind the search's probe call.
void InstallBuiltinProbe();

}  // namespace zeltomax
