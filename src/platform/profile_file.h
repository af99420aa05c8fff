#pragma once
// Settings files of the "[section]" and "key = value" kind, read one value at a time.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The value of `key` in `[section]` of the settings file at `path`, blanks trimmed from both
// ends, then one pair of double or single quotes enclosing it taken off; section and key
// names compare without regard to case and the first match wins. `fallback` when the file
// cannot be read or holds no such section or key. Lines starting with ';' or '#' are
// comments. The answer is cut to what a buffer of `bufferChars` characters holds beside its
// terminator.
std::string read_profile_string(const std::string& path, std::string_view section, std::string_view key,
                                 std::string_view fallback, std::size_t bufferChars);

}  // namespace platform
