#pragma once
// The library's string table (resource ids 1 to 8) in its eight languages.

namespace zeltomax {

// Makes the table the module's string resources; run once when the library is loaded.
void RegisterEngineStrings();

}  // namespace zeltomax
