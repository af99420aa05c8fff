#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// A descriptor open for reading on `path` when it is a regular file with contents, else -1;
// *bytes gets the size. A directory opens for reading too, an empty file holds nothing, and
// opening a FIFO waits for a writer (a device may act on being opened): only a regular file is
// opened, and without waiting, should something else have taken its name in between.
int open_contents(const char* path, std::size_t* bytes) {
  struct stat info;
  auto has_contents = [&info] { return S_ISREG(info.st_mode) && info.st_size > 0; };
  if (::stat(path, &info) != 0 || !has_contents()) return -1;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  if (::fstat(fd, &info) != 0 || !has_contents()) {
    ::close(fd);
    return -1;
  }
  *bytes = static_cast<std::size_t>(info.st_size);
  return fd;
}

}  // namespace

bool file_opens(const char* path) {
  std::size_t bytes = 0;
  const int fd = open_contents(path, &bytes);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

MappedFile::Status MappedFile::map(const char* path) {
  unmap();
  std::size_t bytes = 0;
  const int fd = open_contents(path, &bytes);
  if (fd < 0) return NOT_FOUND;
  void* view = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
  error_ = view == MAP_FAILED ? errno : 0;
  ::close(fd);  // the view keeps the file alive
  if (view == MAP_FAILED) return VIEW_FAILED;
  data_ = static_cast<const std::uint8_t*>(view);
  size_ = bytes;
  return MAPPED;
}

void MappedFile::unmap() {
  if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace platform
