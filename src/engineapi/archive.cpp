/*
 * Holds a growable block whose first four bytes store, little-endian, how many payload bytes are
 * used. An Archive writes and reads little-endian fields at a cursor counted from the block's
 * start, so payload begins at 4. A write that cannot get room sets an error that stays until
 * cleared. A read never passes the used length or the end of the innermost chunk, and a short read
 * comes back zeroed. Chunks are length-prefixed: OpenChunk writes a placeholder that CloseChunk
 * patches, while BeginChunk and EndChunk read the prefix, bound reads to it and skip what a reader
 * left.
 */
#include "engineapi/archive.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engineapi/profile.h"
#include "engineapi/ref_string.h"

namespace engineapi {

namespace {

// Byte order is fixed little-endian, whatever the host's order.
void store_le32(std::uint8_t* at, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::int32_t load_le32(const std::uint8_t* at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(at[i]) << (8 * i);
  return static_cast<std::int32_t>(v);
}

// Sizes taken as unsigned, so that a negative one is refused as well.
bool too_large(std::int32_t n) { return static_cast<std::uint32_t>(n) > static_cast<std::uint32_t>(MAX_PAYLOAD_BYTES); }

}  // namespace

void SharedBlock::Grow(std::int64_t payload) {
  // Requests over the limit are cut to it, and a block already at the limit stays as it is.
  if (payload > MAX_PAYLOAD_BYTES) {
    if (capacity == MAX_PAYLOAD_BYTES + 4) return;
    payload = MAX_PAYLOAD_BYTES;
  }
  std::int64_t size = payload + 4;
  if (data == nullptr) {
    // A first block gets at least 200 and at most 0x100000 bytes, so it can be smaller than asked
    // for; Write checks capacity again afterwards. Example: Grow(10) asks for 14 bytes and gets
    // 200.
    size = std::min<std::int64_t>(std::max<std::int64_t>(size, 200), 0x100000);
    auto* fresh = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size)));
    if (fresh == nullptr) return;
    store_le32(fresh, 0);
    // Allocation and header setup happen outside the lock; only publishing the pointer and
    // capacity is guarded.
    SpinLockGuard guard(lock);
    data = fresh;
    capacity = static_cast<std::int32_t>(size);
    return;
  }
  if (size <= capacity) return;
  auto* fresh = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size)));
  // On failure the old block and capacity stay, and Write sees this as too little room.
  if (fresh == nullptr) return;
  SpinLockGuard guard(lock);
  // The copy includes the length header, so the used length carries over.
  std::memcpy(fresh, data, static_cast<std::size_t>(capacity));
  std::free(data);
  data = fresh;
  capacity = static_cast<std::int32_t>(size);
}

void SharedBlock::Release() {
  SpinLockGuard guard(lock);
  std::free(data);
  data = nullptr;
  capacity = 0;
}

std::int32_t SharedBlock::UsedLength() const { return data ? load_le32(data) : 0; }

void SharedBlock::SetUsedLength(std::int32_t used) {
  if (data) store_le32(data, used);
}

Archive::Archive(std::int32_t capacity) {
  block_.data = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(capacity)));
  if (block_.data != nullptr) {
    block_.capacity = capacity;
    block_.SetUsedLength(0);
  }
}

Archive::~Archive() { block_.Release(); }

void Archive::Reset() {
  SpinLockGuard guard(lock_);
  block_.SetUsedLength(0);
  // Position 4 is the first payload byte, just past the length header.
  position_ = 4;
  depth_ = 0;
  error_ = false;
}

void Archive::LoadBytes(const void* bytes, std::int32_t length) {
  Reset();
  Write(bytes, length);
  // Write moved the cursor past the loaded bytes; it is set back so reading starts at the first of
  // them. If the copy failed, the used length stays 0 and the archive reads as empty.
  position_ = 4;
  depth_ = 0;
  error_ = false;
}

const std::uint8_t* Archive::Payload() const { return block_.data ? block_.data + 4 : nullptr; }

std::int32_t Archive::UsedLength() const { return block_.UsedLength(); }

std::int32_t Archive::Remaining() const {
  // The cursor counts the header and the used length does not, hence the +4. Example: used length
  // 20 and position 12 leave 12 bytes; inside a chunk ending at 16, only 4.
  std::int64_t r = std::max<std::int64_t>(std::int64_t{block_.UsedLength()} + 4 - position_, 0);
  if (depth_ > 0) {
    const int level = depth_ - 1;
    if (!chunkReadable_[level]) return 0;
    // The level's end is already cut to every enclosing end when it was entered.
    r = std::min<std::int64_t>(r, chunkEnd_[level] - position_);
  }
  return static_cast<std::int32_t>(std::max<std::int64_t>(r, 0));
}

std::int32_t BoundedCount(std::int32_t count, std::int32_t bytes, std::int32_t elementBytes) {
  if (count <= 0 || bytes <= 0) return 0;
  // This rounds up, so a trailing partial element still counts and its reads come back zero.
  // Example: count 1000 with 20 bytes of 8-byte elements gives 3.
  const std::int64_t present = (std::int64_t{bytes} + elementBytes - 1) / elementBytes;
  return static_cast<std::int32_t>(std::min<std::int64_t>(count, present));
}

std::int32_t BoundedCount(const Archive& archive, std::int32_t count, std::int32_t elementBytes) {
  return BoundedCount(count, archive.Remaining(), elementBytes);
}

void Archive::Write(const void* source, std::int32_t n) {
  if (error_ || too_large(n)) return;
  SpinLockGuard guard(lock_);
  const std::int64_t need = std::int64_t{position_} + n - 4;
  // The block grows to 1.5 times need, rounded up to 16: a need of 100 asks for 160 payload bytes.
  if (need > std::int64_t{block_.capacity} - 4) block_.Grow(((need * 3) / 2 + 15) & ~std::int64_t{15});
  if (block_.data == nullptr || need > std::int64_t{block_.capacity} - 4) {
    // The error stays set, making every later write a no-op until Reset, LoadBytes or CloseChunk
    // clears it.
    error_ = true;
    return;
  }
  // A null source only reserves room; the cursor does not move.
  if (source == nullptr) return;
  // The block lock is taken only after Grow, which takes the same lock itself.
  SpinLockGuard blockGuard(block_.lock);
  std::memcpy(block_.data + position_, source, static_cast<std::size_t>(n));
  position_ += n;
  // The used length only rises, so rewriting earlier bytes, as CloseChunk does with a prefix, does
  // not shorten it.
  if (block_.UsedLength() < position_ - 4) block_.SetUsedLength(position_ - 4);
}

std::int32_t Archive::Read(void* destination, std::int32_t n) {
  if (too_large(n)) return 0;
  SpinLockGuard guard(lock_);
  SpinLockGuard blockGuard(block_.lock);
  const std::int32_t r = Remaining();
  if (r <= 0) return 0;
  if (r >= n) {
    std::memcpy(destination, block_.data + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
  }
  // It is all or nothing: with fewer than n bytes left, the destination is zeroed, the cursor
  // moves to the end of what was readable and 0 is returned. With none left the destination is
  // untouched, which is why ReadValue zeroes its result itself.
  std::memset(destination, 0, static_cast<std::size_t>(n));
  position_ += r;
  return 0;
}

std::int32_t Archive::ReadBytes(void* destination, std::int32_t n) {
  // Unlike Read, this returns a partial count and takes no locks; ReadString calls it while
  // holding them.
  const std::int32_t count = std::min(std::max(n, 0), Remaining());
  if (count > 0) std::memcpy(destination, block_.data + position_, static_cast<std::size_t>(count));
  position_ += count;
  return count;
}

std::int32_t Archive::ReadInt32() {
  std::uint8_t bytes[4];
  return ReadBytes(bytes, 4) == 4 ? load_le32(bytes) : 0;
}

bool Archive::ReadString(RefString& string, std::int32_t maximum) {
  SpinLockGuard guard(lock_);
  SpinLockGuard blockGuard(block_.lock);
  const std::int32_t n = ReadInt32();
  // A negative or too long length leaves the string as it was, with the cursor past the length
  // word.
  if (n < 0 || n > maximum) return false;
  if (n == 0) {
    string = RefString();
    return true;
  }
  // A length beyond the bytes present would allocate for nothing: the text is cut short.
  if (n > Remaining()) {
    Skip(Remaining());
    string = RefString();
    return false;
  }
  char* text = string.NewBuffer(n);
  ReadBytes(text, n);
  if constexpr (profile::DETECT_UTF8) string.SetUtf8Flag(RefString::HasUtf8Sequence(text));
  return true;
}

void Archive::WriteString(const RefString& string, std::int32_t maximum) {
  const RefString share(string);  // a shared representation is never changed in place
  // Text beyond maximum is cut off, and the written length is the cut one, so the count matches
  // the bytes that follow.
  const std::int32_t n = std::min(share.Length(), maximum);
  WriteInt32(n);
  Write(share.Data(), n);
}

void Archive::WriteInt32(std::int32_t value) {
  std::uint8_t bytes[4];
  store_le32(bytes, value);
  Write(bytes, 4);
}

void Archive::WriteUInt64(std::uint64_t value) {
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  Write(bytes, 8);
}

void Archive::WriteUInt8(std::uint8_t value) { Write(&value, 1); }

bool Archive::ReadValue(std::int32_t& value) {
  std::uint8_t bytes[4];
  const bool complete = Read(bytes, 4) == 4;
  value = complete ? load_le32(bytes) : 0;
  return complete;
}

bool Archive::ReadValue(std::uint64_t& value) {
  std::uint8_t bytes[8];
  const bool complete = Read(bytes, 8) == 8;
  value = 0;
  if (complete)
    for (int i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  return complete;
}

bool Archive::ReadValue(std::uint8_t& value) {
  std::uint8_t byte = 0;
  const bool complete = Read(&byte, 1) == 1;
  value = complete ? byte : 0;
  return complete;
}

bool Archive::OpenChunk() {
  // This is the writing side; the placeholder length word is patched by CloseChunk once the body's
  // size is known.
  if (depth_ > MAX_CHUNK_DEPTH - 1) return false;
  chunkReadable_[depth_] = true;
  chunkEntered_[depth_] = true;
  chunkStart_[depth_] = position_;
  chunkLength_[depth_] = 0;
  chunkEnd_[depth_] = std::int64_t{position_} + 4;
  ++depth_;
  WriteInt32(0);
  return true;
}

bool Archive::CloseChunk() {
  if (depth_ < 1) return false;
  --depth_;
  const std::int32_t start = chunkStart_[depth_];
  if (error_) {
    // What the failed chunk did write would be read as the fields that follow it.
    position_ = std::min(position_, start + 4);
    if (block_.UsedLength() > position_ - 4) block_.SetUsedLength(std::max(position_ - 4, 0));
  } else {
    const std::int32_t end = position_;
    position_ = start;
    // Example: start 10 and a 12-byte body put the end at 26 and the length at 12.
    WriteInt32(end - start - 4);
    position_ = end;
  }
  chunkStart_[depth_] = 0;
  // Clearing the error lets the enclosing writes go on, so a failed chunk stays in the stream as
  // an empty one.
  error_ = false;
  return true;
}

bool Archive::BeginChunk() {
  if (depth_ >= MAX_CHUNK_DEPTH) return false;
  const int level = depth_;
  // Without 4 bytes for the prefix the level is unreadable, and Remaining gives 0 inside it.
  chunkReadable_[level] = Remaining() >= 4;
  chunkStart_[level] = position_;
  std::int32_t length = 0;
  ReadValue(length);
  // What the enclosing chunks still hold: a chunk that claims more is refused, and even
  // then its reader gets no byte that lies behind its parent.
  const std::int64_t room = std::int64_t{Remaining()} + 4;
  const std::int64_t end = std::int64_t{chunkStart_[level]} + 4 + length;
  chunkLength_[level] = length;
  chunkEnd_[level] = level > 0 ? std::min(end, chunkEnd_[level - 1]) : end;
  chunkEntered_[level] = length >= 0 && length <= room;
  // The level is pushed even when refused, so every BeginChunk needs its EndChunk.
  ++depth_;
  return chunkEntered_[level];
}

std::int32_t Archive::EndChunk() {
  // A refused chunk's reader leaves its level open: it ends here with its parent, so that
  // the levels of the readers that did enter theirs stay paired.
  while (depth_ > 0 && !chunkEntered_[depth_ - 1]) chunkStart_[--depth_] = 0;
  if (depth_ < 1) return 0;
  --depth_;
  std::int32_t skipped = 0;
  if (chunkLength_[depth_] >= 0) {
    // Example: a 12-byte chunk whose reader consumed 8 skips the last 4; a negative length skips
    // nothing.
    const std::int32_t consumed = chunkReadable_[depth_] ? position_ - chunkStart_[depth_] - 4 : 0;
    skipped = chunkLength_[depth_] - consumed;
    // depth_ is already lowered, so the skip is bounded by the parent's remaining bytes.
    Skip(skipped);
  }
  chunkStart_[depth_] = 0;
  return skipped;
}

void Archive::Skip(std::int32_t count) {
  if (count == 0) return;
  count = std::min(count, Remaining());
  // The cursor never moves back into the length header.
  position_ = std::max(position_ + count, 4);
}

}  // namespace engineapi
