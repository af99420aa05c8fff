#pragma once
// Read-only memory-mapped files: a whole file as one view, unmapped by its owner.

#include <cstddef>
#include <cstdint>

namespace platform {

// True when `path` is a regular file with contents that opens for reading (it is closed
// again at once); a directory, an empty file, a FIFO or a device is no file to read, and
// nothing waits on one.
bool file_opens(const char* path);

class MappedFile {
 public:
  enum Status {
    MAPPED,
    NOT_FOUND,    // no regular file with contents opens for reading there
    VIEW_FAILED,  // the view itself failed; error() holds the system's error number
  };

  MappedFile() = default;
  ~MappedFile() { unmap(); }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps the whole file read-only; any earlier view is unmapped first.
  Status map(const char* path);
  void unmap();

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  int error() const { return error_; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  int error_ = 0;
};

}  // namespace platform
