#include "nativetablebases/path_name.h"

#include "platform/file_paths.h"

namespace nativetablebases {

namespace {

constexpr std::size_t NONE = std::string::npos;

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

void PathName::Parse(const std::string& input) {
  drive_.clear();
  directory_.clear();
  name_.clear();
  extension_.clear();
  fileName_.clear();
  kind_ = PATH_UNPARSED;
  valid_ = false;

  const std::string text = input.substr(0, input.find(';'));
  std::size_t firstColon = NONE, lastSeparator = NONE, lastDot = NONE;
  std::size_t separators[4] = {NONE, NONE, NONE, NONE};
  int separatorCount = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (is_separator(c)) {
      lastSeparator = i;
      lastDot = NONE;
      if (separatorCount < 4) separators[separatorCount] = i;
      ++separatorCount;
    } else if (c == ':') {
      if (firstColon == NONE) firstColon = i;
    } else if (c == '.') {
      // The second dot of a leading ".." makes the pair a name without an extension.
      const bool leadingPair =
          i > 0 && text[i - 1] == '.' && (i == 1 || is_separator(text[i - 2]) || i - 2 == firstColon);
      lastDot = leadingPair ? NONE : i;
    }
  }
  if (text.empty()) return;
  valid_ = true;

  std::size_t rest = 0;  // where the directory starts
  if (separators[0] == 0 && separators[1] == 1) {
    // A network path without its fourth separator is drive to its end: \\server\share names
    // the root of the share, and nothing is read beyond the text.
    rest = separatorCount >= 4 ? separators[3] : text.size();
    kind_ = PATH_ROOTED;
  } else {
    rest = firstColon == NONE ? 0 : firstColon + 1;
    // Only a drive makes a leading separator a root: "\dir" hangs on the current drive.
    kind_ = firstColon != NONE && rest < text.size() && is_separator(text[rest]) ? PATH_ROOTED : PATH_RELATIVE;
  }
  drive_ = text.substr(0, rest);
  std::size_t component = rest;  // the final component, after the last separator
  if (lastSeparator != NONE && lastSeparator >= rest) {
    directory_ = text.substr(rest, lastSeparator + 1 - rest);
    component = lastSeparator + 1;
  }
  if (lastDot != NONE && lastDot >= component) {
    name_ = text.substr(component, lastDot - component);
    extension_ = text.substr(lastDot + 1);
  } else {
    name_ = text.substr(component);
  }
  RebuildFileName();
}

void PathName::RebuildFileName() { fileName_ = extension_.empty() ? name_ : name_ + '.' + extension_; }

std::string PathName::FullText() const { return drive_ + directory_ + fileName_; }

void PathName::SetName(const std::string& name) {
  name_ = name;
  RebuildFileName();
}

PathName PathName::Combine(const PathName& second) const {
  std::string tail = second.FullText();
  if (!second.drive_.empty()) {
    // A second path with a drive of its own stands alone, unless it is relative to this
    // path's drive ("C:x" after "C:\dir"): then it is joined without its drive.
    if (second.kind_ != PATH_RELATIVE || second.drive_ != drive_) return second;
    tail.erase(0, second.drive_.size());
  }
  std::string head = FullText();
  if (!head.empty() && !tail.empty()) {
    if (is_separator(head.back()) && is_separator(tail.front()))
      tail.erase(0, 1);
    else if (!is_separator(head.back()) && !is_separator(tail.front()))
      head += platform::PATH_SEPARATOR;
  }
  return PathName(head + tail);
}

bool PathName::MakeAbsolute() {
  const std::string absolute = platform::full_path_name(FullText());
  if (absolute.empty() || absolute.size() >= FULL_PATH_CAPACITY) return false;
  Parse(absolute);
  return true;
}

bool PathName::QueryStatus(PathStatus& status) const {
  status = PathStatus{};
  if (!valid_) return false;
  if (fileName_.find_first_of("?*;") != NONE) {
    status.attributes = PATH_HAS_WILDCARDS;
    status.error = PATH_OK;
    return true;
  }
  std::string target;
  if (!fileName_.empty()) {
    if (name_ == "..") {
      status.attributes = PATH_IS_DIRECTORY;
      status.error = PATH_OK;
      return true;
    }
    PathName absolute(*this);
    if (!absolute.MakeAbsolute()) return false;
    target = absolute.FullText();
  } else {
    // A path that ends with a separator names its folder; a drive alone is a root.
    target = drive_ + directory_;
    while (target.size() > drive_.size() && is_separator(target.back())) target.pop_back();
    if (target.size() <= drive_.size()) {
      status.attributes = PATH_IS_DIRECTORY;
      status.error = PATH_OK;
      return true;
    }
  }
  switch (platform::look_up_path(target)) {
    case platform::PathTarget::NOTHING:
      status.error = PATH_NOT_FOUND;
      status.attributes = PATH_IS_FILE;
      return false;
    case platform::PathTarget::FILE:
      status.attributes = PATH_IS_FILE;
      break;
    case platform::PathTarget::DIRECTORY:
      status.attributes = PATH_IS_DIRECTORY;
      break;
  }
  status.error = PATH_OK;
  return true;
}

bool PathName::Exists() const {
  PathStatus status;
  QueryStatus(status);
  return status.error == PATH_OK && (status.attributes & (PATH_IS_FILE | PATH_IS_DIRECTORY)) != 0;
}

}  // namespace nativetablebases
