#pragma once
// The byte stream of the native interface: little-endian fields in a growable block,
// grouped into nested length-prefixed chunks. A reader never reads past the innermost
// chunk, reads missing trailing fields as 0 and skips trailing fields it does not know,
// so records of older and newer layouts still work together.

#include <cstdint>

#include "engineapi/spin_lock.h"

namespace engineapi {

class RefString;

// Largest payload a block may hold, and the largest single write or read.
inline constexpr std::int32_t MAX_PAYLOAD_BYTES = 0xff00000;
inline constexpr int MAX_CHUNK_DEPTH = 8;
inline constexpr std::int32_t INITIAL_BLOCK_BYTES = 192;

// The buffer under an `Archive`: the first 4 bytes of `data` hold the used length
// (payload bytes written so far) and the payload follows. Archives are never copied,
// so a block always has exactly one holder and needs no share count.
struct SharedBlock {
  std::uint8_t* data = nullptr;
  std::int32_t capacity = 0;  // bytes of data, the used-length word included
  SpinLock lock;              // guards data and capacity

  // Makes room for `payload` bytes (at most MAX_PAYLOAD_BYTES); on a failed allocation
  // the block stays as it was and the caller finds it still too small.
  void Grow(std::int64_t payload);
  void Release();
  std::int32_t UsedLength() const;
  void SetUsedLength(std::int32_t used);
};

class Archive {
 public:
  explicit Archive(std::int32_t capacity = INITIAL_BLOCK_BYTES);
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // Empties the stream for the next message: used length 0, position 4, no open chunk.
  void Reset();
  // Reset, then the given bytes as the payload, positioned at their start for reading.
  void LoadBytes(const void* bytes, std::int32_t length);

  // Appends n bytes at the position (a null source only makes room). Dropped while the
  // error byte is set; a write that does not fit sets it.
  void Write(const void* source, std::int32_t n);
  // All n bytes, or 0: with fewer left in the chunk the destination is zero-filled and
  // the rest of the chunk is consumed.
  std::int32_t Read(void* destination, std::int32_t n);
  // Lock-free readers for callers that already hold the locks.
  std::int32_t ReadBytes(void* destination, std::int32_t n);
  std::int32_t ReadInt32();

  // A string of at most `maximum` bytes; false (string unchanged) when it is longer,
  // false (string emptied) when the chunk ends inside it.
  bool ReadString(RefString& string, std::int32_t maximum);
  void WriteString(const RefString& string, std::int32_t maximum = 0x7fffffff);

  // Fields, little-endian. A read gives true and the value when all its bytes came,
  // otherwise false and 0.
  void WriteInt32(std::int32_t value);
  void WriteUInt64(std::uint64_t value);
  void WriteUInt8(std::uint8_t value);
  bool ReadValue(std::int32_t& value);
  bool ReadValue(std::uint64_t& value);
  bool ReadValue(std::uint8_t& value);

  // Writing: opens a chunk (false when 8 are open: the record is then written bare).
  bool OpenChunk();
  // Writing: fills in the innermost chunk's length; a chunk whose writing failed is
  // rolled back to an empty chunk. Clears the error byte.
  bool CloseChunk();
  // Reading: enters a chunk; false when 8 are open, or when its length is negative or more
  // than its parent holds (by over 4 bytes). A refused chunk still opens a level that its
  // reader reads through, but that level ends at its parent's end at the latest, and it is
  // closed by its parent's EndChunk: its reader does not close it.
  bool BeginChunk();
  // Reading: closes the refused chunks inside the innermost entered one, then leaves that
  // one, skipping what was not read; returns that count.
  std::int32_t EndChunk();
  void Skip(std::int32_t count);
  // Bytes that may still be read in the innermost chunk; never past any enclosing chunk's end.
  std::int32_t Remaining() const;

  std::int32_t Position() const { return position_; }
  void SetPosition(std::int32_t position) { position_ = position; }
  int Depth() const { return depth_; }
  bool HasError() const { return error_; }
  // The payload as it crosses the interface: its first byte (null without a block) and length.
  const std::uint8_t* Payload() const;
  std::int32_t UsedLength() const;
  std::int32_t Capacity() const { return block_.capacity; }

 private:
  SharedBlock block_;
  SpinLock lock_;
  std::int32_t position_ = 4;
  int depth_ = 0;
  bool error_ = false;
  std::int32_t chunkStart_[MAX_CHUNK_DEPTH] = {};
  std::int32_t chunkLength_[MAX_CHUNK_DEPTH] = {};
  // Where reading inside the level stops: the chunk's own end or its parent's, the earlier.
  std::int64_t chunkEnd_[MAX_CHUNK_DEPTH] = {};
  bool chunkReadable_[MAX_CHUNK_DEPTH] = {};
  bool chunkEntered_[MAX_CHUNK_DEPTH] = {};  // false: refused, closed with its parent
};

// Closes a chunk that a record reader entered, also when an exception passes.
class ReadChunkGuard {
 public:
  ReadChunkGuard(Archive& archive, bool opened) : archive_(archive), opened_(opened) {}
  ~ReadChunkGuard() {
    if (opened_) archive_.EndChunk();
  }
  ReadChunkGuard(const ReadChunkGuard&) = delete;
  ReadChunkGuard& operator=(const ReadChunkGuard&) = delete;
  bool Opened() const { return opened_; }

 private:
  Archive& archive_;
  bool opened_;
};

// Closes a chunk that a record writer opened, also when an exception passes.
class WriteChunkGuard {
 public:
  explicit WriteChunkGuard(Archive& archive) : archive_(archive), opened_(archive.OpenChunk()) {}
  ~WriteChunkGuard() {
    if (opened_) archive_.CloseChunk();
  }
  WriteChunkGuard(const WriteChunkGuard&) = delete;
  WriteChunkGuard& operator=(const WriteChunkGuard&) = delete;

 private:
  Archive& archive_;
  bool opened_;
};

// Reads a tagged record: enters its chunk and reads the tag; `fields` runs when the tag is
// `tag`, `defaults` otherwise. Returns whether the tag matched.
template <class Fields, class Defaults>
bool ReadTagged(Archive& archive, std::int32_t tag, Fields&& fields, Defaults&& defaults) {
  ReadChunkGuard chunk(archive, archive.BeginChunk());
  std::int32_t found = 0;
  if (archive.ReadValue(found) && found == tag) {
    fields();
    return true;
  }
  defaults();
  return false;
}

// Writes a tagged record: its chunk, the tag, then `fields`.
template <class Fields>
void WriteTagged(Archive& archive, std::int32_t tag, Fields&& fields) {
  WriteChunkGuard chunk(archive);
  archive.WriteInt32(tag);
  fields();
}

// A count read from the wire, cut to what `bytes` can hold when each element takes at least
// `elementBytes`: a hostile count allocates and loops no more than the bytes present allow.
// A partly present last element still counts (it reads as 0).
std::int32_t BoundedCount(std::int32_t count, std::int32_t bytes, std::int32_t elementBytes);
// The same with the bytes that the innermost chunk can still give.
std::int32_t BoundedCount(const Archive& archive, std::int32_t count, std::int32_t elementBytes);

}  // namespace engineapi
