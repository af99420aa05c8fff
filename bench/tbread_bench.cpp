// tbread_bench [PROBES]   Zeltomax's built-in tablebase reader over tables made by
//                         nalimov_gen in a scratch folder (kqk and krk solved, kqkr from
//                         fingerprints), once plain and once compressed:
//   cold  every block of kqkr read once into a fresh cache (a file read, and for the
//         compressed form a decode, per probe);
//   warm  random legal positions of the three classes through ProbeBuiltinTablebase with every
//         block cached, on one thread and on four.
// Compare the warm line with bench/tbprobe's Syzygy WDL probes.

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "class_positions.h"
#include "emd_writer.h"
#include "nativetablebases/tb_cache.h"
#include "nativetablebases/tb_probe.h"
#include "nativetablebases/tb_registry.h"
#include "solver.h"
#include "table_writer.h"

namespace {

using namespace nativetablebases;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Args {
  TbMaterialCounts counts{};
  TbSquareList white{}, black{};
  std::uint32_t sideToMove = 0;
};

// The probe's arguments of a generator position (`side` 0: the first-named side to move).
Args ArgsOf(const std::string& name, const nalimov::ClassPosition& pos, int side) {
  static constexpr int GROUP[5] = {4, 8, 12, 16, 20};  // p n b r q
  const nalimov::ClassMen men = nalimov::SplitClassName(name);
  Args a;
  const int first = pos.swap ? 1 : 0;
  for (int owner = 0; owner < 2; ++owner) {
    const int colour = owner == 0 ? first : 1 - first;
    TbSquareList& list = colour == 0 ? a.white : a.black;
    list.square[0] = static_cast<std::uint32_t>(pos.king[owner]);
    for (std::size_t i = 0; i < men.side[owner].size(); ++i) {
      const char c = men.side[owner][i];
      const int kind = c == 'p' ? 0 : c == 'n' ? 1 : c == 'b' ? 2 : c == 'r' ? 3 : 4;
      list.square[GROUP[kind] + a.counts.count[colour * 5 + kind]++] = static_cast<std::uint32_t>(pos.men[owner][i]);
    }
  }
  a.sideToMove = static_cast<std::uint32_t>(side == 0 ? first : 1 - first);
  return a;
}

void Line(const char* form, const char* what, std::size_t probes, double seconds, const char* extra = "") {
  std::printf("tbread  %-10s  %-14s  %8zu probes  %7.1f ms  %8.3f Mprobes/s  %7.0f ns/probe%s\n", form, what, probes,
              seconds * 1e3, seconds > 0 ? static_cast<double>(probes) / seconds / 1e6 : 0.0,
              probes ? seconds * 1e9 / static_cast<double>(probes) : 0.0, extra);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t probeCount = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000000;
  char pattern[] = "/tmp/tbread-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string root = pattern, plain = root + "/plain", compressed = root + "/emd";
  std::filesystem::create_directories(plain);
  std::filesystem::create_directories(compressed);

  const Clock::time_point made = Clock::now();
  nalimov::Solver solver;
  solver.threads = 4;
  std::size_t plainBytes = 0, compressedBytes = 0;
  for (const char* name : {"kqk", "krk", "kqkr"})
    for (int side = 0; side < 2; ++side) {
      const nalimov::TableBytes t = std::string(name) == "kqkr" ? nalimov::FingerprintTable(name, side, 4)
                                                                : nalimov::SolvedTable(name, side, solver, 4);
      nalimov::WriteTableFile(plain + "/" + nalimov::TableFileName(name, side), t.bytes);
      compressedBytes += nalimov::WriteEmdFile(compressed + "/" + nalimov::EmdFileName(name, side), t.bytes).bytes;
      plainBytes += t.bytes.size();
    }
  std::printf("tbread  tables      kqk krk kqkr  %zu bytes plain  %zu bytes compressed  made in %.1f s\n", plainBytes,
              compressedBytes, SecondsSince(made));

  std::vector<Args> positions;
  std::mt19937_64 rng(1);
  for (int i = 0; i < 60000; ++i) {
    const char* name = i % 3 == 0 ? "kqk" : i % 3 == 1 ? "krk" : "kqkr";
    const int side = (i / 3) & 1;
    positions.push_back(ArgsOf(name, nalimov::RandomPosition(name, side, (i / 6) & 1, false, rng), side));
  }

  int sink = 0;
  for (const std::string& form : {std::string("plain"), std::string("compressed")}) {
    const std::string folder = form == "plain" ? plain : compressed;
    // Cold: a fresh 1 MB cache, every block of kqkr's two files read once.
    InitBuiltinTablebases(TbSettings{1024 * 1024, folder});
    std::size_t loads = 0;
    double cold = 0;
    for (std::uint32_t side = 0; side < 2; ++side) {
      const std::uint64_t blocks = (TbDescriptorTable[19].positions[side] + TB_BLOCK_BYTES - 1) / TB_BLOCK_BYTES;
      const Clock::time_point start = Clock::now();
      for (std::uint64_t b = 0; b < blocks; ++b) sink += ReadTableValue(19, side, b * TB_BLOCK_BYTES);
      cold += SecondsSince(start);
      loads += blocks;
      CloseTableFiles();
    }
    ReleaseBuiltinTablebases();
    Line(form.c_str(), "cold", loads, cold, "  (one block loaded per probe)");

    // Warm: a cache holding every block, one pass first to fill it.
    InitBuiltinTablebases(TbSettings{16 * 1024 * 1024, folder});
    std::int32_t result = 0;
    for (const Args& a : positions) sink += ProbeBuiltinTablebase(&a.counts, &a.white, &a.black, a.sideToMove, 0, &result);
    Clock::time_point start = Clock::now();
    for (std::size_t i = 0; i < probeCount; ++i) {
      const Args& a = positions[i % positions.size()];
      sink += ProbeBuiltinTablebase(&a.counts, &a.white, &a.black, a.sideToMove, 0, &result) + result;
    }
    Line(form.c_str(), "warm", probeCount, SecondsSince(start));

    constexpr int THREADS = 4;
    std::atomic<int> shared{0};
    std::vector<std::thread> threads;
    start = Clock::now();
    for (int t = 0; t < THREADS; ++t)
      threads.emplace_back([&, t] {
        int local = 0;
        std::int32_t r = 0;
        for (std::size_t i = static_cast<std::size_t>(t); i < probeCount; i += THREADS) {
          const Args& a = positions[(i * 7919) % positions.size()];
          local += ProbeBuiltinTablebase(&a.counts, &a.white, &a.black, a.sideToMove, 0, &r) + r;
        }
        shared += local;
      });
    for (std::thread& t : threads) t.join();
    Line(form.c_str(), "warm 4 threads", probeCount, SecondsSince(start), "  (all threads' probes)");
    sink += shared.load();
    ReleaseBuiltinTablebases();
  }
  std::filesystem::remove_all(root);
  return sink == 42 ? 1 : 0;  // keeps the work observable
}
