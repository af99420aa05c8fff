#pragma once
// Writes the generated C++ sources: a fixed preamble, then arrays of numbers.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace bitbase_gen {

class SourceWriter {
 public:
  // `command` is the command line that regenerates the file.
  explicit SourceWriter(const std::string& command);

  void line(const std::string& text) { out_ << text << '\n'; }

  // "const T name[N] = {...};" with `perLine` numbers a line; 64-bit values in hex.
  template <class T>
  void array(const std::string& declaration, const std::vector<T>& values, int perLine) {
    out_ << declaration << " = {";
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i % static_cast<std::size_t>(perLine) == 0) out_ << "\n   ";
      out_ << ' ' << number(values[i]) << ',';
    }
    out_ << "\n};\n";
  }

  // "const T name[R][C] = {{...}, ...};" one row of `columns` numbers a line.
  template <class T>
  void table(const std::string& declaration, const std::vector<T>& values, std::size_t columns) {
    out_ << declaration << " = {\n";
    for (std::size_t i = 0; i < values.size(); i += columns) {
      out_ << "    {";
      for (std::size_t j = i; j < i + columns && j < values.size(); ++j) out_ << (j > i ? ", " : "") << number(values[j]);
      out_ << "},\n";
    }
    out_ << "};\n";
  }

  // Writes the file; false when it cannot be written.
  bool save(const std::string& path) const;

 private:
  static std::string number(std::uint64_t v);
  static std::string number(std::uint32_t v) { return std::to_string(v); }
  static std::string number(std::uint16_t v) { return std::to_string(v); }
  static std::string number(std::uint8_t v) { return std::to_string(v); }
  static std::string number(std::int16_t v) { return std::to_string(v); }
  static std::string number(std::int8_t v) { return std::to_string(v); }
  static std::string number(int v) { return std::to_string(v); }

  std::ostringstream out_;
};

}  // namespace bitbase_gen
