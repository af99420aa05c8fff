// The external tablebase library's loader over fake libraries of this tree's width, named
// exactly as the loader looks for them: which file is taken, what makes it unusable, the
// wait for it to get ready and its bound, and the release that puts the built-in probe back.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fake_tb_library.h"
#include "nativetablebases/probe_function.h"
#include "nativetablebases/tb_library.h"
#include "nativetablebases/tb_probe.h"

namespace nativetablebases {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string FIRST = FAKE_TB_DIR "/first";      // Osprine.dll
const std::string SECOND = FAKE_TB_DIR "/second";    // OsprineNet.dll only
const std::string NO_EXIT = FAKE_TB_DIR "/no_exit";  // Osprine.dll without "TBExit"

// The test's own hold on one fake: its counters and answers outlive the loader's loads.
struct Fake {
  explicit Fake(const std::string& file) : handle(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    EXPECT_NE(handle, nullptr) << file << ": " << dlerror();
    if (handle == nullptr) return;
    setUp = reinterpret_cast<fake_tb::SetUpFunction>(dlsym(handle, fake_tb::SET_UP));
    calls = reinterpret_cast<fake_tb::CallsFunction>(dlsym(handle, fake_tb::CALLS));
    lastProbe = reinterpret_cast<fake_tb::LastProbeFunction>(dlsym(handle, fake_tb::LAST_PROBE));
    probeList = reinterpret_cast<TbProbeFunction>(dlsym(handle, "TBProbeList"));
  }
  void* handle;
  fake_tb::SetUpFunction setUp = nullptr;
  fake_tb::CallsFunction calls = nullptr;
  fake_tb::LastProbeFunction lastProbe = nullptr;
  TbProbeFunction probeList = nullptr;
};

Fake& First() {
  static Fake fake(FIRST + "/Osprine.dll");
  return fake;
}
Fake& Second() {
  static Fake fake(SECOND + "/OsprineNet.dll");
  return fake;
}
Fake& NoExit() {
  static Fake fake(NO_EXIT + "/Osprine.dll");
  return fake;
}

bool Loaded(const fs::path& file) {
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

class TbLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(First().setUp, nullptr);
    ASSERT_NE(Second().setUp, nullptr);
    ASSERT_NE(NoExit().setUp, nullptr);
    for (Fake* fake : {&First(), &Second(), &NoExit()}) fake->setUp(0, 5, 0);
    ProbeFunction = &ProbeNothing;
  }
  void TearDown() override { UnloadTablebaseLibrary(); }

  static void ExpectBuiltIn() {
    EXPECT_FALSE(TablebaseLibraryInUse());
    EXPECT_EQ(ProbeFunction, &ProbeBuiltinTablebase);
    std::int32_t men = -1;
    EXPECT_FALSE(TablebaseLibraryMaxPiece(men));
    EXPECT_EQ(men, -1);
  }
};

// Bound, started, installed; its men read again on request; new game and unload reach it once.
TEST_F(TbLibraryTest, LoadsOsprineAndReleasesItWithOneExit) {
  Fake& fake = First();
  fake.setUp(0, 5, 7);
  EXPECT_EQ(LoadTablebaseLibrary(FIRST), 5);
  EXPECT_TRUE(TablebaseLibraryInUse());
  EXPECT_EQ(ProbeFunction, fake.probeList);
  EXPECT_EQ(fake.calls(fake_tb::INIT), 1);
  EXPECT_EQ(fake.calls(fake_tb::IS_READY), 1);
  EXPECT_EQ(fake.calls(fake_tb::EXIT), 0);

  TbMaterialCounts counts{};
  counts.count[3] = 1;  // a white rook
  TbSquareList white{}, black{};
  std::int32_t result = 0;
  EXPECT_EQ(ProbeFunction(&counts, &white, &black, 1, 0, &result), 1);
  EXPECT_EQ(result, 7);

  fake.setUp(0, 6, 0);  // the library found more tables meanwhile
  std::int32_t men = 0;
  EXPECT_TRUE(TablebaseLibraryMaxPiece(men));
  EXPECT_EQ(men, 6);
  TablebaseLibraryNewGame();
  EXPECT_EQ(fake.calls(fake_tb::NEW_GAME), 1);

  UnloadTablebaseLibrary();
  EXPECT_EQ(fake.calls(fake_tb::EXIT), 1);
  ExpectBuiltIn();
  UnloadTablebaseLibrary();
  TablebaseLibraryNewGame();
  EXPECT_EQ(fake.calls(fake_tb::EXIT), 1) << "exit once";
  EXPECT_EQ(fake.calls(fake_tb::NEW_GAME), 1) << "no new game once released";
}

TEST_F(TbLibraryTest, LoadsOsprineNetWhenOsprineIsAbsent) {
  EXPECT_EQ(LoadTablebaseLibrary(SECOND + "/"), 5);  // a trailing separator joins as well
  EXPECT_TRUE(TablebaseLibraryInUse());
  EXPECT_EQ(ProbeFunction, Second().probeList);
  EXPECT_EQ(Second().calls(fake_tb::INIT), 1);
  EXPECT_EQ(First().calls(fake_tb::INIT), 0);
}

// Copies that only the loader holds: the first name wins, and unloading really lets it go.
TEST_F(TbLibraryTest, PrefersOsprineAndFreesIt) {
  char pattern[] = "/tmp/zelto-tblib-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path folder = pattern;
  fs::copy_file(FIRST + "/Osprine.dll", folder / "Osprine.dll");
  fs::copy_file(SECOND + "/OsprineNet.dll", folder / "OsprineNet.dll");
  EXPECT_EQ(LoadTablebaseLibrary(folder.string()), 5);
  EXPECT_TRUE(Loaded(folder / "Osprine.dll"));
  EXPECT_FALSE(Loaded(folder / "OsprineNet.dll"));
  UnloadTablebaseLibrary();
  EXPECT_FALSE(Loaded(folder / "Osprine.dll")) << "released";
  // Names match exactly: a lower-case copy is not the library.
  fs::remove(folder / "Osprine.dll");
  fs::remove(folder / "OsprineNet.dll");
  fs::copy_file(FIRST + "/Osprine.dll", folder / "osprine.dll");
  EXPECT_EQ(LoadTablebaseLibrary(folder.string()), 0);
  ExpectBuiltIn();
  fs::remove_all(folder);
}

TEST_F(TbLibraryTest, WithoutExitTheLibraryIsNeitherStartedNorUsed) {
  EXPECT_EQ(LoadTablebaseLibrary(NO_EXIT), 0);
  ExpectBuiltIn();
  EXPECT_EQ(NoExit().calls(fake_tb::INIT), 0);
  EXPECT_EQ(NoExit().calls(fake_tb::IS_READY), 0);
  EXPECT_EQ(NoExit().calls(fake_tb::MAX_PIECE), 0);
}

// Nothing to load: no folder, a folder without the library, a file that is no library.
TEST_F(TbLibraryTest, FallsBackToTheBuiltInReaderWhenNothingLoads) {
  char pattern[] = "/tmp/zelto-tblib-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path folder = pattern;
  fs::create_directories(folder / "junk");
  std::ofstream(folder / "junk" / "OsprineNet.dll") << "not a shared object";
  for (const std::string& where : {std::string(), (folder / "missing").string(), folder.string(),
                                   (folder / "junk").string()}) {
    SCOPED_TRACE(where);
    ProbeFunction = &ProbeNothing;
    EXPECT_EQ(LoadTablebaseLibrary(where), 0);
    ExpectBuiltIn();
  }
  fs::remove_all(folder);
}

// Two answers of "not ready" cost two waits of the poll interval, then the library is used.
TEST_F(TbLibraryTest, WaitsWhileTheLibraryIsNotReady) {
  First().setUp(2, 4, 0);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(LoadTablebaseLibrary(FIRST), 4);
  const auto waited = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  EXPECT_TRUE(TablebaseLibraryInUse());
  EXPECT_EQ(First().calls(fake_tb::IS_READY), 3);
  EXPECT_GE(waited.count(), 2 * TB_LIBRARY_READY_POLL_MS);
}

// A library that never gets ready is stopped and given up at the bound (here a short one).
TEST_F(TbLibraryTest, GivesUpALibraryThatNeverGetsReady) {
  constexpr std::uint32_t limit = 200;
  First().setUp(-1, 5, 0);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(LoadTablebaseLibrary(FIRST, limit), 0);
  const auto waited = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  ExpectBuiltIn();
  EXPECT_EQ(First().calls(fake_tb::INIT), 1);
  EXPECT_EQ(First().calls(fake_tb::EXIT), 1) << "started, so stopped";
  EXPECT_GE(waited.count(), limit);
  EXPECT_LT(waited.count(), limit + 1000);
  // Asked again after a wait before it is given up; a busy machine's long sleeps may leave room
  // for no third look within the bound.
  EXPECT_GE(First().calls(fake_tb::IS_READY), 2);
  EXPECT_LE(First().calls(fake_tb::IS_READY), static_cast<int>(limit / TB_LIBRARY_READY_POLL_MS) + 2);
}

}  // namespace
}  // namespace nativetablebases
