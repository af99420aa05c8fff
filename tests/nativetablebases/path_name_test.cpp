/*
 * Tests PathName by parsing texts into drive, directory, name and extension, then checking each
 * part, the kind and the rebuilt full text. Further tests change the name, join two paths, and
 * fold a path into absolute form from its text and the working directory. They also query the file
 * system through PathStatusTest, which makes one scratch folder per suite holding a file and a
 * subfolder, so status and existence checks meet real entries; the folder is removed when the
 * suite ends. The last test follows a fallback: join a folder with one library name, and if that
 * is missing, swap the name and keep the extension.
 */
#include "nativetablebases/path_name.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file_paths.h"

namespace nativetablebases {
namespace {

// The platform's separator as a one-character string. Combine inserts it when neither side has a
// separator at the join, so expected texts built with it hold on each platform.
const std::string SEP(1, platform::PATH_SEPARATOR);

TEST(PathName, ParseSplitsTheParts) {
  // fullText is what FullText rebuilds, and it can differ from text: a ';' cuts the text short,
  // and a trailing dot with no extension is dropped ("x." gives "x").
  struct Case {
    const char* text;
    const char* drive;
    const char* directory;
    const char* name;
    const char* extension;
    std::uint32_t kind;
    const char* fullText;
  };
  // A drive ends at the first ':'; a text opening with two separators takes as drive everything
  // before its fourth separator. The kind is rooted only when a drive exists and the directory
  // starts with a separator, or the drive is a network one: "C:\" is rooted while "C:file",
  // "\dir\x.dll" and "/home/a:b/f" are relative.
  const Case cases[] = {
      {R"(C:\folder\file.ext)", "C:", R"(\folder\)", "file", "ext", PATH_ROOTED, R"(C:\folder\file.ext)"},
      {"C:file", "C:", "", "file", "", PATH_RELATIVE, "C:file"},
      {R"(\\server\share\dir\x.dll)", R"(\\server\share)", R"(\dir\)", "x", "dll", PATH_ROOTED,
       R"(\\server\share\dir\x.dll)"},
      {"a.b;c.d", "", "", "a", "b", PATH_RELATIVE, "a.b"},  // the ';' ends the text
      {"..", "", "", "..", "", PATH_RELATIVE, ".."},
      {"x.", "", "", "x", "", PATH_RELATIVE, "x"},
      {"C:..", "C:", "", "..", "", PATH_RELATIVE, "C:.."},
      {"a/../b.c", "", "a/../", "b", "c", PATH_RELATIVE, "a/../b.c"},
      {"a.b/c", "", "a.b/", "c", "", PATH_RELATIVE, "a.b/c"},  // a dot before the last separator is no extension
      {"x.tar.gz", "", "", "x.tar", "gz", PATH_RELATIVE, "x.tar.gz"},
      {".profile", "", "", "", "profile", PATH_RELATIVE, ".profile"},
      // Without a drive a leading separator does not make the path rooted.
      {"/usr/lib/osprine.dll", "", "/usr/lib/", "osprine", "dll", PATH_RELATIVE, "/usr/lib/osprine.dll"},
      {R"(\dir\x.dll)", "", R"(\dir\)", "x", "dll", PATH_RELATIVE, R"(\dir\x.dll)"},
      {"engines/", "", "engines/", "", "", PATH_RELATIVE, "engines/"},
      {"/", "", "/", "", "", PATH_RELATIVE, "/"},
      {R"(C:\)", "C:", R"(\)", "", "", PATH_ROOTED, R"(C:\)"},
      {"/home/a:b/f", "/home/a:", "b/", "f", "", PATH_RELATIVE, "/home/a:b/f"},  // the first ':' ends the drive
      {"//server/share/x.dll", "//server/share", "/", "x", "dll", PATH_ROOTED, "//server/share/x.dll"},
      // A network path short of its fourth separator is drive to its end.
      {R"(\\server\share)", R"(\\server\share)", "", "", "", PATH_ROOTED, R"(\\server\share)"},
      {R"(\\server)", R"(\\server)", "", "", "", PATH_ROOTED, R"(\\server)"},
      {R"(\\)", R"(\\)", "", "", "", PATH_ROOTED, R"(\\)"},
  };
  // Each expectation carries the case's text, so a failing row names itself.
  for (const Case& c : cases) {
    const PathName path(c.text);
    EXPECT_TRUE(path.Valid()) << c.text;
    EXPECT_EQ(path.Drive(), c.drive) << c.text;
    EXPECT_EQ(path.Directory(), c.directory) << c.text;
    EXPECT_EQ(path.Name(), c.name) << c.text;
    EXPECT_EQ(path.Extension(), c.extension) << c.text;
    EXPECT_EQ(path.Kind(), c.kind) << c.text;
    EXPECT_EQ(path.FullText(), c.fullText) << c.text;
  }
  // An empty text, or one that ';' cuts to nothing, does not parse: Valid is false, the kind is
  // PATH_UNPARSED and FullText is empty.
  for (const char* text : {"", ";", ";a.b"}) {
    const PathName path(text);
    EXPECT_FALSE(path.Valid()) << text;
    EXPECT_EQ(path.Kind(), PATH_UNPARSED) << text;
    EXPECT_EQ(path.FullText(), "") << text;
  }
}

// SetName replaces only the name part, so ".dll" survives. Parse then replaces every part, the
// directory included. The copy is taken before a failing parse, which shows that a copy does not
// share its parts with the original.
TEST(PathName, SetNameKeepsTheExtensionAndAParseReplacesEverything) {
  PathName path("/opt/host/engines/Osprine.dll");
  path.SetName("OsprineNet");
  EXPECT_EQ(path.FileName(), "OsprineNet.dll");
  EXPECT_EQ(path.FullText(), "/opt/host/engines/OsprineNet.dll");
  path.Parse("C:file");
  EXPECT_EQ(path.Directory(), "");
  EXPECT_EQ(path.FileName(), "file");
  const PathName copy = path;
  path.Parse("");
  EXPECT_FALSE(path.Valid());
  EXPECT_EQ(copy.FullText(), "C:file") << "a copy keeps its own parts";
}

TEST(PathName, CombineJoinsWithExactlyOneSeparator) {
  struct Case {
    const char* first;
    const char* second;
    std::string joined;
  };
  // The join never doubles a separator, and an empty side yields the other side unchanged. A
  // second path with a drive replaces the first, unless it is relative on the same drive. For
  // example, "C:\dir" + "C:x.dll" gives "C:\dir" + SEP + "x.dll", while "D:x.dll" stands alone.
  const Case cases[] = {
      {R"(C:\dir\)", R"(\x.dll)", R"(C:\dir\x.dll)"},
      {R"(C:\dir)", "x.dll", R"(C:\dir)" + SEP + "x.dll"},
      {R"(C:\dir\)", "x.dll", R"(C:\dir\x.dll)"},
      {R"(C:\dir)", R"(\x.dll)", R"(C:\dir\x.dll)"},
      {"/opt/engines", "osprine.dll", "/opt/engines" + SEP + "osprine.dll"},
      {"/opt/engines/", "/osprine.dll", "/opt/engines/osprine.dll"},
      {"", "osprine.dll", "osprine.dll"},
      {"/opt/engines/", "", "/opt/engines/"},
      {"a", "b/c.d", "a" + SEP + "b/c.d"},
      // A second path with a drive of its own: it stands alone unless it is relative to the
      // first one's drive.
      {R"(C:\dir)", R"(D:\x.dll)", R"(D:\x.dll)"},
      {R"(C:\dir)", "D:x.dll", "D:x.dll"},
      {R"(C:\dir)", "C:x.dll", R"(C:\dir)" + SEP + "x.dll"},
      {R"(C:\dir\)", R"(C:\x.dll)", R"(C:\x.dll)"},
      {"/opt", R"(\\server\share\x.dll)", R"(\\server\share\x.dll)"},
      {"/opt", R"(\\server)", R"(\\server)"},
  };
  for (const Case& c : cases) {
    const PathName joined = PathName(c.first).Combine(PathName(c.second));
    EXPECT_EQ(joined.FullText(), c.joined) << c.first << " + " << c.second;
  }
}

TEST(PathName, MakeAbsoluteWorksFromTheTextAlone) {
  // Relative cases expect this directory followed by "/", since MakeAbsolute puts the working
  // directory in front of them.
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    std::string text;
    std::string absolute;
  };
  // Repeated separators and "." vanish, and ".." drops the component before it, working on the
  // text only. "/.." stays "/", and a trailing separator is kept.
  const Case cases[] = {
      {"/usr/lib/x.dll", "/usr/lib/x.dll"},
      {"/usr//lib/./x.dll", "/usr/lib/x.dll"},
      {"/usr/lib/../x.dll", "/usr/x.dll"},
      {"/no/such/dir/../x.dll", "/no/such/x.dll"},  // nothing is looked up
      {"/..", "/"},
      {"/a/b/..", "/a"},
      {"/a/b/", "/a/b/"},
      {"/", "/"},
      {"x.dll", cwd + "/x.dll"},
      {"./a/../b/", cwd + "/b/"},
  };
  for (const Case& c : cases) {
    PathName path(c.text);
    ASSERT_TRUE(path.MakeAbsolute()) << c.text;
    EXPECT_EQ(path.FullText(), c.absolute) << c.text;
  }
  // The absolute form must leave room for a terminator in 512 characters.
  const std::string longest = "/" + std::string(FULL_PATH_CAPACITY - 2, 'a');
  PathName fits(longest);
  EXPECT_TRUE(fits.MakeAbsolute());
  EXPECT_EQ(fits.FullText(), longest);
  // The limit holds for the result: a long text that folds short is fine, a relative one
  // that the working directory makes too long is not.
  PathName folds("/" + std::string(600, 'a') + "/../x.dll");
  EXPECT_TRUE(folds.MakeAbsolute());
  EXPECT_EQ(folds.FullText(), "/x.dll");
  // longest plus one letter is one character over. A relative text of capacity - 1 letters gains
  // the working directory and a "/" in front, so it is over as well. On failure FullText keeps the
  // text it had.
  for (const std::string& text : {longest + "b", std::string(FULL_PATH_CAPACITY - 1, 'a')}) {
    PathName tooLong(text);
    EXPECT_FALSE(tooLong.MakeAbsolute()) << text.size();
    EXPECT_EQ(tooLong.FullText(), text) << "unchanged";
  }
  PathName empty("");
  EXPECT_FALSE(empty.MakeAbsolute());
}

class PathStatusTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's in place, so pattern names the new folder afterwards. The file's
  // contents do not matter because only its status is asked for.
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/path_name_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    std::ofstream(folder_ + "/osprine.dll") << "not a library";
    ASSERT_EQ(mkdir((folder_ + "/sub").c_str(), 0700), 0);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(folder_); }

  // Returns the filled status, and stores QueryStatus's boolean result through answer when one is
  // given.
  static PathStatus Status(const std::string& text, bool* answer = nullptr) {
    PathStatus status;
    const bool result = PathName(text).QueryStatus(status);
    if (answer) *answer = result;
    return status;
  }

  // Static and shared by every test of the suite, set once in SetUpTestSuite.
  static std::string folder_;
};
std::string PathStatusTest::folder_;

TEST_F(PathStatusTest, FilesDirectoriesRootsAndWildcards) {
  struct Case {
    std::string text;
    bool answer;
    std::uint32_t error;
    std::uint32_t attributes;
    bool exists;
  };
  // Wildcard texts answer true with PATH_HAS_WILDCARDS, yet Exists is false for them. A missing
  // entry reports PATH_NOT_FOUND with PATH_IS_FILE, and names compare case-sensitively. Drive and
  // share roots count as directories from their text alone. A text with no valid absolute form
  // gives PATH_INVALID and attributes 0.
  const Case cases[] = {
      {"/", true, PATH_OK, PATH_IS_DIRECTORY, true},
      {folder_ + "/osprine.dll", true, PATH_OK, PATH_IS_FILE, true},
      {folder_ + "/sub", true, PATH_OK, PATH_IS_DIRECTORY, true},
      {folder_ + "/sub//", true, PATH_OK, PATH_IS_DIRECTORY, true},
      {folder_ + "/sub/../osprine.dll", true, PATH_OK, PATH_IS_FILE, true},
      {folder_ + "/missing.dll", false, PATH_NOT_FOUND, PATH_IS_FILE, false},
      {folder_ + "/Osprine.dll", false, PATH_NOT_FOUND, PATH_IS_FILE, false},  // names match exactly
      {folder_ + "/missing/", false, PATH_NOT_FOUND, PATH_IS_FILE, false},
      {folder_ + "/*.dll", true, PATH_OK, PATH_HAS_WILDCARDS, false},
      {folder_ + "/osprine.dl?", true, PATH_OK, PATH_HAS_WILDCARDS, false},
      {"..", true, PATH_OK, PATH_IS_DIRECTORY, true},
      {R"(C:\)", true, PATH_OK, PATH_IS_DIRECTORY, true},            // a drive root
      {R"(\\server\share\)", true, PATH_OK, PATH_IS_DIRECTORY, true},  // a share's root
      {"", false, PATH_INVALID, 0, false},
      {"/" + std::string(600, 'a'), false, PATH_INVALID, 0, false},  // no absolute form
  };
  for (const Case& c : cases) {
    // Starts at the opposite of the expected answer, so the check fails unless Status writes it.
    bool answer = !c.answer;
    const PathStatus status = Status(c.text, &answer);
    EXPECT_EQ(answer, c.answer) << c.text;
    EXPECT_EQ(status.error, c.error) << c.text;
    EXPECT_EQ(status.attributes, c.attributes) << c.text;
    // Exists is asked of a fresh PathName, apart from the QueryStatus call above.
    EXPECT_EQ(PathName(c.text).Exists(), c.exists) << c.text;
  }
}

// What the loader does: the library's name in the host's folder, else the other name.
TEST_F(PathStatusTest, TheLoadersFallBackFindsTheSecondName) {
  // Only osprine.dll was created in the folder, so this name is missing. SetName then keeps ".dll"
  // and finds the existing file.
  PathName path = PathName(folder_).Combine(PathName("osprinenet.dll"));
  EXPECT_FALSE(path.Exists());
  path.SetName("osprine");
  EXPECT_TRUE(path.Exists());
  EXPECT_EQ(path.FullText(), folder_ + "/osprine.dll");
}

}  // namespace
}  // namespace nativetablebases
