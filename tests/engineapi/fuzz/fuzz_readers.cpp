// libFuzzer target over every reader of the native interface (built with clang only).
#include <cstddef>
#include <cstdint>

#include "../record_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  engineapi::test::ReadEveryRecord(data, size);
  return 0;
}
