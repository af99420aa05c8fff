#pragma once
// The two five-man bitbase files (KRPKR as 45.qbb, KQPKQ as 5a.qbb), their verdicts read
// from the Syzygy tables through the UCI engine's prober.

#include <cstdint>
#include <string>
#include <vector>

namespace bitbase_gen {

// Writes dataDir/45.qbb, dataDir/5a.qbb and sourceDir/bitbase_file_tables.cpp; 0 on success.
int run_files(const std::string& syzygyPath, const std::string& dataDir, const std::string& sourceDir, int threads,
              const std::string& command);

// FNV-1a over the bytes: the files' identity, compiled into the library beside their masks.
std::uint32_t file_checksum(const std::vector<std::uint8_t>& bytes);

}  // namespace bitbase_gen
