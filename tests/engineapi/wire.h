#pragma once
// Builds expected wire bytes by hand, independently of the framework's Archive:
// little-endian fields and length-prefixed chunks whose lengths are filled in on close.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engineapi::test {

using Bytes = std::vector<std::uint8_t>;

// The appending members stay out of line: inlined into long builder chains, GCC 12's
// -O3 string-overflow analysis of vector growth reports writes that cannot happen.
class Wire {
 public:
  Wire& i32(std::int32_t v) { return le(static_cast<std::uint32_t>(v), 4); }
  Wire& u64(std::uint64_t v) { return le(v, 8); }
  Wire& u8(std::uint8_t v) { return le(v, 1); }
  // A function address as the profile writes it: 8 bytes, or 4 in the chess engine's.
  Wire& address(std::uint64_t v, int bytes) { return le(v, bytes); }
  [[gnu::noinline]] Wire& str(std::string_view s) {
    i32(static_cast<std::int32_t>(s.size()));
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
  }
  [[gnu::noinline]] Wire& raw(const Bytes& b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  // Opens a chunk: a length word to be filled in by end().
  Wire& begin() {
    open_.push_back(bytes_.size());
    return i32(0);
  }
  // Closes the innermost chunk; `extra` is added to the true length (to declare a wrong one).
  Wire& end(std::int32_t extra = 0) {
    const std::size_t at = open_.back();
    open_.pop_back();
    const auto length = static_cast<std::uint32_t>(bytes_.size() - at - 4 + static_cast<std::size_t>(extra));
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<std::uint8_t>(length >> (8 * i));
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  [[gnu::noinline]] Wire& le(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  Bytes bytes_;
  std::vector<std::size_t> open_;
};

inline Bytes hex(std::string_view text) {
  Bytes out;
  int nibble = -1;
  for (char c : text) {
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(nibble * 16 + v));
      nibble = -1;
    }
  }
  return out;
}

}  // namespace engineapi::test
