#pragma once
// nihost's own reader and writer of the native interface's wire format, kept apart from
// the engine framework so that a mistake in one is not hidden by the same one in the other:
// little-endian int32/u64/u8 fields, strings as int32 length and bytes, and chunks as an
// int32 body length and the body.

#include <cstdint>
#include <string>
#include <vector>

namespace nihost {

using Bytes = std::vector<std::uint8_t>;

class Writer {
 public:
  Writer& i32(std::int32_t v);
  Writer& u64(std::uint64_t v);
  Writer& u8(std::uint8_t v);
  Writer& address(std::uint64_t v, int width);
  Writer& str(const std::string& s);
  Writer& bytes(const Bytes& b);
  Writer& begin();
  Writer& end();
  const Bytes& data() const { return data_; }

 private:
  Bytes data_;
  std::vector<std::size_t> open_;
};

// Reads fields inside the innermost chunk; anything past its end reads as 0 or empty.
class Reader {
 public:
  explicit Reader(const Bytes& data) : data_(data), ends_{data.size()} {}
  std::int32_t i32();
  std::uint64_t u64();
  std::uint8_t u8();
  std::uint64_t address(int width);
  std::string str();
  // Enters a chunk; returns its declared body length (-1 when no length word is left).
  std::int64_t begin();
  void end();
  std::size_t left() const;

 private:
  bool take(std::size_t n, std::uint64_t& out);
  const Bytes& data_;
  std::size_t at_ = 0;
  std::vector<std::size_t> ends_;
};

}  // namespace nihost
