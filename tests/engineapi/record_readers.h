#pragma once
// Runs every reader of the framework over the same bytes: the records one by one, and a
// request handler (with no handlers bound) over the bytes as a host message. Shared by
// the malformed-input test and the libFuzzer target.

#include <cstddef>
#include <cstdint>

namespace engineapi::test {

void ReadEveryRecord(const std::uint8_t* data, std::size_t size);

}  // namespace engineapi::test
