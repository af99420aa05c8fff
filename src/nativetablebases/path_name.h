#pragma once
// A file path split into its parts: drive, directory, name and extension. The loader of the
// external tablebase library builds its file name in the host's folder with it and asks
// whether that file exists. Both '\' and '/' separate parts when a text is read; joining
// inserts the system's own separator.

#include <cstdint>
#include <string>

namespace nativetablebases {

// Kinds of a path.
inline constexpr std::uint32_t PATH_UNPARSED = 5;  // constructed, no text read yet or the text was empty
inline constexpr std::uint32_t PATH_ROOTED = 2;    // a network path, or a separator right after the drive
inline constexpr std::uint32_t PATH_RELATIVE = 3;  // anything else, "\dir" without a drive too

// The absolute form must fit a buffer of this many characters, its terminator included.
inline constexpr std::size_t FULL_PATH_CAPACITY = 512;

// Error codes and attribute bits of QueryStatus.
inline constexpr std::uint32_t PATH_OK = 0;
inline constexpr std::uint32_t PATH_NOT_FOUND = 3;
inline constexpr std::uint32_t PATH_INVALID = 14;
inline constexpr std::uint32_t PATH_IS_FILE = 1;
inline constexpr std::uint32_t PATH_IS_DIRECTORY = 2;
inline constexpr std::uint32_t PATH_HAS_WILDCARDS = 0x20;

struct PathStatus {
  std::uint32_t error = PATH_INVALID;
  std::uint32_t attributes = 0;
};

class PathName {
 public:
  PathName() = default;
  explicit PathName(const std::string& text) { Parse(text); }

  // Replaces every part from `text`; a ';' ends the text. An empty text leaves the path invalid.
  void Parse(const std::string& text);

  // drive + directory + name (+ '.' + extension when there is one).
  std::string FullText() const;
  // name (+ '.' + extension when there is one).
  const std::string& FileName() const { return fileName_; }
  void SetName(const std::string& name);

  // This path's full text and `second`'s joined with one separator between them.
  PathName Combine(const PathName& second) const;
  // The absolute form, worked out from the text; false (the path unchanged) when there is
  // none or it needs FULL_PATH_CAPACITY characters or more.
  bool MakeAbsolute();

  // What the path names: true with error PATH_OK for a file or directory found, for a root,
  // for ".." and for a file name with wildcards (which names nothing in particular).
  bool QueryStatus(PathStatus& status) const;
  // A file or a directory exists under this path.
  bool Exists() const;

  const std::string& Drive() const { return drive_; }
  const std::string& Directory() const { return directory_; }
  const std::string& Name() const { return name_; }
  const std::string& Extension() const { return extension_; }
  std::uint32_t Kind() const { return kind_; }
  bool Valid() const { return valid_; }

 private:
  void RebuildFileName();

  std::string drive_;      // "X:" with its colon, or "\\server\share" of a network path
  std::string directory_;  // after the drive, up to and including the last separator
  std::string name_;
  std::string extension_;  // after the extension dot, without it
  std::string fileName_;   // name_ and extension_ joined, kept in step with them
  std::uint32_t kind_ = PATH_UNPARSED;
  bool valid_ = false;
};

}  // namespace nativetablebases
