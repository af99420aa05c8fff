#pragma once
// Syzygy tablebases: the set of tables found in the "SyzygyPath" directories.

#include <string>

namespace zelto {

// Largest number of men of any registered table; 0 when none are registered.
extern int TBLargest;

// Registers the tables found in the ';'-separated directories of `path`.
void tb_init(const std::string& path);

}  // namespace zelto
