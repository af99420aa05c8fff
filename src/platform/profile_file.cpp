/*
 * Reads one setting from a file of sections and keys. Lines are scanned top to bottom, and a flag
 * records whether the latest section header matched. The first matching key returns its value,
 * trimmed and unquoted. Every return goes through Fitted, so the fallback is cut to the buffer as
 * well.
 */
#include "platform/profile_file.h"

#include <cctype>
#include <fstream>

namespace platform {

namespace {

std::string_view Trim(std::string_view text) {
  // The blanks are listed here rather than taken from isspace, so trimming does not depend on the
  // locale.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A value written within a matching pair of double or single quotes keeps the blanks at its
// ends; the pair itself is not part of it.
std::string_view Unquote(std::string_view value) {
  // For example, "'a b'" becomes "a b". A lone quote character is shorter than 2 and stays as it
  // is.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// What a caller's buffer of `bufferChars` characters holds, its terminator included.
std::string Fitted(std::string_view value, std::size_t bufferChars) {
  // A buffer of 0 characters holds nothing. A buffer of 5 holds 4, so "hello" comes back as
  // "hell".
  return std::string(value.substr(0, bufferChars == 0 ? 0 : bufferChars - 1));
}

}  // namespace

std::string read_profile_string(const std::string& path, std::string_view section, std::string_view key,
                                 std::string_view fallback, std::size_t bufferChars) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fitted(fallback, bufferChars);
  const std::string_view wantedSection = Trim(section), wantedKey = Trim(key);
  bool inSection = false;
  for (std::string raw; std::getline(in, raw);) {
    // Trimming also removes the '\r' that CRLF line ends leave after getline.
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      // Only the text between '[' and the first ']' is compared. A header with no ']' matches no
      // section, so the keys after it are skipped until the next matching header.
      inSection = close != std::string_view::npos && SameName(Trim(line.substr(1, close - 1)), wantedSection);
      continue;
    }
    if (!inSection) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    // The key ends at the first '=', so a value may itself contain '='.
    if (SameName(Trim(line.substr(0, equals)), wantedKey))
      return Fitted(Unquote(Trim(line.substr(equals + 1))), bufferChars);
  }
  return Fitted(fallback, bufferChars);
}

}  // namespace platform
