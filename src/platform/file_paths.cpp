/*
 * Turns a path into its absolute form by text alone. A relative path is put behind the working
 * directory, and its parts are then folded on a stack. look_up_path asks stat what a path names.
 */
#include "platform/file_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {

std::string full_path_name(const std::string& path) {
  if (path.empty()) return {};
  std::string text = path;
  if (text.front() != '/') {
    std::string directory(256, '\0');
    // getcwd fails with ERANGE while the buffer is too short, so the buffer doubles until it fits;
    // any other error gives up with an empty result.
    while (getcwd(directory.data(), directory.size()) == nullptr) {
      if (errno != ERANGE) return {};
      directory.resize(directory.size() * 2);
    }
    directory.resize(directory.find('\0'));
    text = directory + "/" + text;
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The `<=` lets a text ending in '/' produce one last empty part. For example, "/a/../b/" leaves
  // the parts {b} and, because of that trailing '/', comes out as "/b/".
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string absolute;
  for (const std::string& part : parts) absolute += "/" + part;
  // When no parts are left, as with "/..", the result is still the root "/".
  if (absolute.empty() || text.back() == '/') absolute += '/';
  return absolute;
}

PathTarget look_up_path(const std::string& path) {
  struct stat status {};
  if (path.empty()) return PathTarget::NOTHING;
  // A 32-bit build's stat cannot describe a file of 2 GB or more, but the file is there.
  if (stat(path.c_str(), &status) != 0) return errno == EOVERFLOW ? PathTarget::FILE : PathTarget::NOTHING;
  return S_ISDIR(status.st_mode) ? PathTarget::DIRECTORY : PathTarget::FILE;
}

}  // namespace platform
