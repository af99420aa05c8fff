/*
 * Thin forwarding calls into the nativetablebases module. They cover the built-in reader's start,
 * release and file closing, the installation of its probe, and the external library's load,
 * unload, in-use test, new-game call and largest-table count.
 */
#include "nativeengine/engine_tablebases.h"

#include "nativeengine/engine_options.h"
#include "nativeengine/engine_state.h"
#include "nativetablebases/probe_function.h"
#include "nativetablebases/tb_library.h"
#include "nativetablebases/tb_probe.h"
#include "nativetablebases/tb_registry.h"

namespace zeltomax {

std::int32_t InitBuiltinTablebases(const engineapi::RefString& folder) {
  // GetSettingsFilePath fills this buffer and reports whether it found a path; on false the buffer
  // goes unused.
  char settingsFile[SETTINGS_PATH_BYTES];
  // Without the user's folder the settings file is looked for in the working directory.
  nativetablebases::SetTablebaseSettingsFile(GetSettingsFilePath(settingsFile) ? settingsFile : "");
  return nativetablebases::InitBuiltinTablebases(folder.Text());
}

void ReleaseBuiltinTablebases() { nativetablebases::ReleaseBuiltinTablebases(); }

void CloseTableFiles() { nativetablebases::CloseTableFiles(); }

// Overwrites the shared probe pointer, so every later probe goes to the built-in reader.
void InstallBuiltinProbe() { nativetablebases::ProbeFunction = &nativetablebases::ProbeBuiltinTablebase; }

std::int32_t LoadTablebaseLibrary(const engineapi::RefString& folder) {
  return nativetablebases::LoadTablebaseLibrary(folder.Text());
}

void UnloadTablebaseLibrary() { nativetablebases::UnloadTablebaseLibrary(); }

bool TablebaseLibraryInUse() { return nativetablebases::TablebaseLibraryInUse(); }

void TablebaseLibraryNewGame() { nativetablebases::TablebaseLibraryNewGame(); }

// Hands the shared MaxTablebasePieces to the library call; its ownership rule, held by SearchBusy,
// applies here too.
void UpdateMaxTablebasePieces() { nativetablebases::TablebaseLibraryMaxPiece(MaxTablebasePieces); }

}  // namespace zeltomax
