/*
 * Tablebase library entry points that report no library: 0 men, never in use.
 */
#include "nativeengine/pending_frontend.h"

namespace zeltomax {

std::int32_t LoadTablebaseLibrary() { return 0; }
void UnloadTablebaseLibrary() {}
bool TablebaseLibraryInUse() { return false; }
void TablebaseLibraryNewGame() {}

}  // namespace zeltomax
