#pragma once
// Settings files of the "[section]" and "key = value" kind, read one value at a time.

#include <string>
#include <string_view>

namespace platform {

// The value of `key` in `[section]` of the settings file at `path`, blanks trimmed from both
// ends; section and key names compare without regard to case and the first match wins.
// `fallback` when the file cannot be read or holds no such section or key. Lines starting
// with ';' or '#' are comments.
std::string read_profile_string(const std::string& path, std::string_view section, std::string_view key,
                                 std::string_view fallback);

}  // namespace platform
