#pragma once
// The front end's calls into the tablebases: the external library from the host's folder when
// it is there, else the built-in reader, registered at start-up with the host's tablebase
// folder and the engine's settings file; release at shutdown; the new game's call.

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

// The external library's largest number of men, 0 when it is not used (the built-in probe is
// then installed): from `folder`, the host connection's folder.
std::int32_t LoadTablebaseLibrary(const engineapi::RefString& folder);
void UnloadTablebaseLibrary();
bool TablebaseLibraryInUse();
// The external library's "TBNewGame".
void TablebaseLibraryNewGame();
// MaxTablebasePieces := the library's "TBMaxPiece" while it is in use; at each search start.
void UpdateMaxTablebasePieces();

}  // namespace zeltomax
