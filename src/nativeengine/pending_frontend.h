#pragma once
// The external tablebase library's entry points that the front end calls; the bodies here
// stand in until that library's loader is built: the library is never found.

#include <cstdint>

namespace zeltomax {

// The largest number of men of the external library's tables, 0 when it is not found.
std::int32_t LoadTablebaseLibrary();
void UnloadTablebaseLibrary();
bool TablebaseLibraryInUse();
// The external library's "TBNewGame".
void TablebaseLibraryNewGame();

}  // namespace zeltomax
