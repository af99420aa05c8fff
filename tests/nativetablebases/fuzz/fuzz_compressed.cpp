// libFuzzer target over the compressed-table reader (built with clang only): the input is a
// whole file; its header is read and, when accepted, every block is read and decoded. The
// harness puts the right checksum behind a header that fits the input, so that mutations
// reach the fields and codes beyond it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "nativetablebases/tb_compressed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  if (size >= 84) {
    const std::uint32_t length = std::uint32_t{bytes[64]} << 24 | bytes[65] << 16 | bytes[66] << 8 | bytes[67];
    if (length >= 84 && length <= size) {
      const std::uint32_t sum = nativetablebases::TableChecksum(bytes.data(), length - 4);
      for (int k = 0; k < 4; ++k) bytes[length - 4 + k] = static_cast<std::uint8_t>(sum >> (24 - 8 * k));
    }
  }
  std::FILE* stream = std::tmpfile();
  if (stream == nullptr) return 0;
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
  nativetablebases::TbCompressedFile* file = nullptr;
  if (nativetablebases::OpenCompressedTable(&file, stream) == 0) {
    nativetablebases::TbDecodeBuffer* buffer = nativetablebases::NewDecodeBuffer();
    std::vector<std::uint8_t> area(nativetablebases::TB_BLOCK_CAPACITY);
    for (std::uint32_t block = 0; buffer != nullptr && block < file->blockCount && block < 64; ++block) {
      nativetablebases::PrepareDecodeBuffer(buffer, area.data());
      if (nativetablebases::ReadCompressedBlock(file, stream, block, buffer) == 0)
        nativetablebases::DecodeTableBlock(file, buffer);
    }
    nativetablebases::FreeDecodeBuffer(buffer);
    nativetablebases::FreeCompressedTable(file);
  }
  std::fclose(stream);
  return 0;
}
