// bitbase_bench [FOLDER]   Bitbase probes per second over random positions of each image
//                          (FOLDER holds zeltobases/; default: the build tree's lib folder),
//                          and the time LoadBitbases takes to read and check the two files.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "nativeengine/bitbase.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Probes 1,048,576 records of five squares each, drawn from a fixed seed so every run probes the
// same positions, and times the probe loop alone.
void measure(const char* name, int (*probe)(std::uint32_t*, const zeltomax::BitbaseImage&),
             const zeltomax::BitbaseImage& image) {
  // An image whose data is null is reported as not loaded and not probed.
  if (!image.data) {
    std::printf("bitbase  %-6s not loaded\n", name);
    return;
  }
  constexpr int COUNT = 1 << 20;
  std::mt19937 rng(1);
  std::vector<std::uint32_t> squares(static_cast<std::size_t>(COUNT) * 5);
  for (auto& s : squares) s = rng() % 64;
  // 8 + rng() % 48 gives 8 to 55, leaving out the first and last eight square numbers.
  for (int i = 0; i < COUNT; ++i) squares[static_cast<std::size_t>(i) * 5 + 3] = 8 + rng() % 48;  // a pawn's rank
  const auto start = Clock::now();
  int won = 0;
  // Record i begins at i*5: record 2 is squares[10] to squares[14]. The probe results are summed
  // and printed as the won count.
  for (int i = 0; i < COUNT; ++i) won += probe(&squares[static_cast<std::size_t>(i) * 5], image);
  const double s = seconds_since(start);
  std::printf("bitbase  %-6s %d probes  %.0f ms  %.2f Mprobes/s  (%d won)\n", name, COUNT, s * 1000, COUNT / s / 1e6, won);
}

}  // namespace

int main(int argc, char** argv) {
  const auto start = Clock::now();
  zeltomax::SetBitbaseFolder(argc > 1 ? argv[1] : ZELTO_LIBRARY_DIR);
  zeltomax::LoadBitbases();
  // The load time also covers SetBitbaseFolder; each of the two files is reported by its image's
  // missing flag.
  std::printf("bitbase  load   %.0f ms  45.qbb %s  5a.qbb %s\n", seconds_since(start) * 1000,
              zeltomax::BitbaseKRPKR.missing ? "missing" : "loaded", zeltomax::BitbaseKQPKQ.missing ? "missing" : "loaded");
  // Both pawn images use ProbeBitbase4; the pawnless one has its own probe.
  measure("KRKP", zeltomax::ProbeBitbase4, zeltomax::BitbaseKRKP);
  measure("KQKP", zeltomax::ProbeBitbase4, zeltomax::BitbaseKQKP);
  measure("KRKN", zeltomax::BitbaseProbe4Pawnless, zeltomax::BitbaseKRKN);
  measure("KRPKR", zeltomax::ProbeBitbase5, zeltomax::BitbaseKRPKR);
  measure("KQPKQ", zeltomax::ProbeBitbase5, zeltomax::BitbaseKQPKQ);
  zeltomax::FreeBitbases();
  return 0;
}
