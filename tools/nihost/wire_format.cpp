/*
 * Serializes and parses little-endian fields and length-prefixed chunks. `Writer` appends bytes
 * and back-patches each chunk's length when the chunk ends. `Reader` keeps a stack of chunk ends
 * that bounds every read, so a short or malformed chunk yields zeros instead of reading past it.
 */
#include "wire_format.h"

#include <algorithm>

namespace nihost {

Writer& Writer::i32(std::int32_t v) { return address(static_cast<std::uint32_t>(v), 4); }
Writer& Writer::u64(std::uint64_t v) { return address(v, 8); }
Writer& Writer::u8(std::uint8_t v) { return address(v, 1); }

Writer& Writer::address(std::uint64_t v, int width) {
  // Least significant byte first: `i32(0x01020304)` writes 04 03 02 01.
  for (int i = 0; i < width; ++i) data_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}

Writer& Writer::str(const std::string& s) {
  i32(static_cast<std::int32_t>(s.size()));
  data_.insert(data_.end(), s.begin(), s.end());
  return *this;
}

Writer& Writer::bytes(const Bytes& b) {
  data_.insert(data_.end(), b.begin(), b.end());
  return *this;
}

Writer& Writer::begin() {
  // The chunk's start is stacked and a zero length word is reserved, to be overwritten by `end`.
  open_.push_back(data_.size());
  return i32(0);
}

Writer& Writer::end() {
  const std::size_t at = open_.back();
  open_.pop_back();
  // The length excludes the word itself. A chunk opened at offset 0 holding one i32 ends at size
  // 8, giving length 4.
  const auto length = static_cast<std::uint32_t>(data_.size() - at - 4);
  for (int i = 0; i < 4; ++i) data_[at + i] = static_cast<std::uint8_t>(length >> (8 * i));
  return *this;
}

std::size_t Reader::left() const { return at_ < ends_.back() ? ends_.back() - at_ : 0; }

bool Reader::take(std::size_t n, std::uint64_t& out) {
  out = 0;
  if (left() < n) {
    // A short read consumes the rest of the chunk, so later reads in it also return 0.
    at_ += left();
    return false;
  }
  for (std::size_t i = 0; i < n; ++i) out |= static_cast<std::uint64_t>(data_[at_ + i]) << (8 * i);
  at_ += n;
  return true;
}

std::int32_t Reader::i32() {
  std::uint64_t v;
  take(4, v);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

std::uint64_t Reader::u64() {
  std::uint64_t v;
  take(8, v);
  return v;
}

std::uint8_t Reader::u8() {
  std::uint64_t v;
  take(1, v);
  return static_cast<std::uint8_t>(v);
}

std::uint64_t Reader::address(int width) {
  std::uint64_t v;
  take(static_cast<std::size_t>(width), v);
  return v;
}

std::string Reader::str() {
  const std::int32_t n = i32();
  if (n <= 0) return {};
  // A declared length beyond the chunk is clipped to the bytes left.
  const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(n), left());
  std::string s(data_.begin() + static_cast<std::ptrdiff_t>(at_), data_.begin() + static_cast<std::ptrdiff_t>(at_ + count));
  at_ += count;
  return s;
}

std::int64_t Reader::begin() {
  if (left() < 4) {
    ends_.push_back(at_);  // an empty chunk: nothing inside can be read
    return -1;
  }
  const std::int32_t length = i32();
  // A negative length makes the chunk empty. A length past the enclosing chunk is cut at that
  // chunk's end.
  const std::size_t end = length < 0 ? at_ : std::min(ends_.back(), at_ + static_cast<std::size_t>(length));
  ends_.push_back(end);
  return length;
}

void Reader::end() {
  // Jumps over unread bytes of the chunk, never moving back.
  at_ = std::max(at_, ends_.back());
  ends_.pop_back();
}

}  // namespace nihost
