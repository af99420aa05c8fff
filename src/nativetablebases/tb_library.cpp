#include "nativetablebases/tb_library.h"

#include <atomic>

#include "nativetablebases/path_name.h"
#include "nativetablebases/probe_function.h"
#include "nativetablebases/tb_probe.h"
#include "platform/shared_library.h"
#include "platform/sleep.h"
#include "platform/tick_count.h"

namespace nativetablebases {

namespace {

extern "C" {
using TbIntFunction = std::int32_t (*)();
using TbVoidFunction = void (*)();
}

// The six entry points, bound in this order; the first one missing fails the load.
enum TbEntry { TB_MAX_PIECE, TB_IS_READY, TB_PROBE_LIST, TB_NEW_GAME, TB_INIT, TB_EXIT, TB_ENTRIES };
constexpr const char* TB_ENTRY_NAMES[TB_ENTRIES] = {"TBMaxPiece", "TBIsReady", "TBProbeList",
                                                    "TBNewGame",  "TBInit",    "TBExit"};

// Written by the start-up and unload threads while no search runs; read by the host's thread
// (new game) and the search thread (men at each search start).
std::atomic<platform::LibraryHandle> libraryHandle{nullptr};
std::atomic<platform::LibraryFunction> entries[TB_ENTRIES] = {};
std::atomic<bool> libraryInUse{false};

template <typename Function>
Function Entry(TbEntry entry) {
  return reinterpret_cast<Function>(entries[entry].load(std::memory_order_acquire));
}

// The failed load's and the unload's common end: stopped if started, released, built-in probe back.
void ReleaseLibrary() {
  libraryInUse.store(false, std::memory_order_release);
  if (const auto exit = Entry<TbVoidFunction>(TB_EXIT)) exit();
  for (auto& entry : entries) entry.store(nullptr, std::memory_order_release);
  platform::free_library(libraryHandle.exchange(nullptr, std::memory_order_acq_rel));
  ProbeFunction = &ProbeBuiltinTablebase;
}

// The library's full file name in `folder`, or empty when neither name is there.
std::string FindLibrary(const std::string& folder) {
  // Without a folder there is nowhere to look (the loader would otherwise search the
  // system's library path for a bare name).
  if (folder.empty()) return {};
  PathName path = PathName(folder).Combine(PathName(TB_LIBRARY_FILE));
  if (!path.Exists()) {
    path.SetName(TB_LIBRARY_FALLBACK_NAME);
    if (!path.Exists()) return {};
  }
  // The name opened is the name tested: absolute, so that it is never looked for elsewhere.
  if (!path.MakeAbsolute()) return {};
  return path.FullText();
}

// TBIsReady answered non-zero within the limit.
bool WaitUntilReady(std::uint32_t limitMs) {
  const auto isReady = Entry<TbIntFunction>(TB_IS_READY);
  const std::uint32_t start = platform::tick_count();
  while (isReady() == 0) {
    if (platform::tick_count() - start >= limitMs) return false;
    platform::sleep_ms(TB_LIBRARY_READY_POLL_MS);
  }
  return true;
}

}  // namespace

std::int32_t LoadTablebaseLibrary(const std::string& folder, std::uint32_t readyLimitMs) {
  if (libraryHandle.load(std::memory_order_acquire) != nullptr) ReleaseLibrary();
  const std::string file = FindLibrary(folder);
  if (file.empty()) {
    ReleaseLibrary();
    return 0;
  }
  const platform::LibraryHandle handle = platform::load_library(file.c_str());
  libraryHandle.store(handle, std::memory_order_release);
  if (handle == nullptr) {
    ReleaseLibrary();
    return 0;
  }
  for (int entry = 0; entry < TB_ENTRIES; ++entry) {
    const platform::LibraryFunction function = platform::library_function(handle, TB_ENTRY_NAMES[entry]);
    if (function == nullptr) {
      ReleaseLibrary();
      return 0;
    }
    entries[entry].store(function, std::memory_order_release);
  }
  Entry<TbVoidFunction>(TB_INIT)();
  if (!WaitUntilReady(readyLimitMs)) {
    ReleaseLibrary();
    return 0;
  }
  ProbeFunction = Entry<TbProbeFunction>(TB_PROBE_LIST);
  libraryInUse.store(true, std::memory_order_release);
  return Entry<TbIntFunction>(TB_MAX_PIECE)();
}

void UnloadTablebaseLibrary() { ReleaseLibrary(); }

bool TablebaseLibraryInUse() { return libraryInUse.load(std::memory_order_acquire); }

void TablebaseLibraryNewGame() {
  if (!TablebaseLibraryInUse()) return;
  if (const auto newGame = Entry<TbVoidFunction>(TB_NEW_GAME)) newGame();
}

bool TablebaseLibraryMaxPiece(std::int32_t& men) {
  if (!TablebaseLibraryInUse()) return false;
  const auto maxPiece = Entry<TbIntFunction>(TB_MAX_PIECE);
  if (maxPiece == nullptr) return false;
  men = maxPiece();
  return true;
}

}  // namespace nativetablebases
