// Loading of the two five-man bitbase files.

#include <cstdio>
#include <memory>
#include <string>

#include "nativeengine/bitbase.h"
#include "nativeengine/bitbase_tables.h"

namespace zeltomax {

BitbaseImage BitbaseKRPKR = {nullptr, 0, 5418, 11096064, BitbaseCodes::FiveMan, BitbasePreCheckKRPKR, 1};
BitbaseImage BitbaseKQPKQ = {nullptr, 0, 5418, 11096064, BitbaseCodes::FiveMan, BitbasePreCheckKQPKQ, 1};

namespace {

// Written by SetBitbaseFolder and read by LoadBitbases, both on the start-up thread.
std::string BitbaseFolder;

// Larger than any file the generator writes by far; a bigger file is not ours.
constexpr long MAX_FILE_BYTES = 64L << 20;

std::unique_ptr<std::uint8_t[]> ReadWholeFile(const std::string& path, std::uint32_t& size) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return nullptr;
  std::unique_ptr<std::uint8_t[]> bytes;
  long length = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
  if (length > 0 && length <= MAX_FILE_BYTES && std::fseek(file, 0, SEEK_SET) == 0) {
    bytes.reset(new std::uint8_t[static_cast<std::size_t>(length)]);
    if (std::fread(bytes.get(), 1, static_cast<std::size_t>(length), file) != static_cast<std::size_t>(length))
      bytes.reset();
  }
  std::fclose(file);
  size = bytes ? static_cast<std::uint32_t>(length) : 0;
  return bytes;
}

std::uint32_t Checksum(const std::uint8_t* data, std::uint32_t size) {
  std::uint32_t h = 2166136261u;
  for (std::uint32_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

// A file is taken only when it is sound and is the one written with the masks compiled in:
// same size and checksum, and its recorded positions answer as recorded.
bool Acceptable(const BitbaseImage& candidate, const BitbaseFileRecord& record) {
  if (candidate.size != record.size ||
      !BitbaseImageSound(candidate.data, candidate.size, candidate.blocks, candidate.units, candidate.codes) ||
      Checksum(candidate.data, candidate.size) != record.checksum)
    return false;
  for (const auto& sample : record.samples) {
    std::uint32_t squares[5];
    for (int i = 0; i < 5; ++i) squares[i] = sample.squares[i];
    if (static_cast<std::uint32_t>(ProbeBitbase5(squares, candidate)) != sample.answer) return false;
  }
  return true;
}

void LoadFile(BitbaseImage& image, const char* name, const BitbaseFileRecord& record) {
  if (image.data) return;
  std::string path = BitbaseFolder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += "zeltobases/";
  path += name;
  std::uint32_t size = 0;
  std::unique_ptr<std::uint8_t[]> bytes = ReadWholeFile(path, size);
  BitbaseImage candidate = image;
  candidate.data = bytes.get();
  candidate.size = size;
  if (!bytes || !Acceptable(candidate, record)) {
    image.missing = 1;
    return;
  }
  image.data = bytes.release();
  image.size = size;
  image.missing = 0;
}

void FreeFile(BitbaseImage& image) {
  delete[] image.data;
  image.data = nullptr;
  image.size = 0;
  image.missing = 1;
}

}  // namespace

void SetBitbaseFolder(std::string folder) { BitbaseFolder = std::move(folder); }

void LoadBitbases() {
  LoadFile(BitbaseKRPKR, "45.qbb", BitbaseFileRecordKRPKR);
  LoadFile(BitbaseKQPKQ, "5a.qbb", BitbaseFileRecordKQPKQ);
}

void FreeBitbases() {
  FreeFile(BitbaseKRPKR);
  FreeFile(BitbaseKQPKQ);
}

}  // namespace zeltomax
