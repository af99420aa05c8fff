#pragma once
// File paths as this system reads them: the separator that joins path parts, the absolute
// form of a path, and what a path names.

#include <string>

namespace platform {

// Inserted between two path parts that have no separator between them.
inline constexpr char PATH_SEPARATOR = '/';

// The absolute form of `path`, worked out from the text alone: a relative path goes behind
// the working directory and "/"; then runs of "/" fold into one, "." parts go and a ".."
// part takes the part before it (at the root it stays the root). A trailing "/" stays.
// Nothing is looked up. Empty when `path` is empty or the working directory is unknown.
std::string full_path_name(const std::string& path);

enum class PathTarget { NOTHING, FILE, DIRECTORY };

// What `path` names, with the name matched exactly; anything that is not a directory counts
// as a file.
PathTarget look_up_path(const std::string& path);

}  // namespace platform
