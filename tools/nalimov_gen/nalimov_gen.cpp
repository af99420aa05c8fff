// nalimov_gen: writes Nalimov-format tables for tests.
//   nalimov_gen CLASS... --out DIR [--fingerprint] [--emd] [--check] [--threads N]
// Solves each class by retrograde analysis (at most four men, not pawns on both sides)
// and writes CLASS.nbw and CLASS.nbb (a symmetric class only .nbw). --fingerprint fills
// the slots with bytes derived from the positions instead of solving, for classes too
// large to solve; --emd writes compressed files (CLASS.nbw.emd, CLASS.nbb.emd) in place of
// the plain ones; --check runs the local consistency check over the written plain files.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "consistency.h"
#include "emd_writer.h"
#include "solver.h"
#include "table_writer.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: nalimov_gen CLASS... --out DIR [--fingerprint] [--emd] [--check] [--threads N]\n");
  return 2;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> classes;
  std::string out;
  bool fingerprint = false, check = false, emd = false;
  int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--out" && i + 1 < argc)
      out = argv[++i];
    else if (arg == "--fingerprint")
      fingerprint = true;
    else if (arg == "--check")
      check = true;
    else if (arg == "--emd")
      emd = true;
    else if (arg == "--threads" && i + 1 < argc)
      threads = std::max(1, std::atoi(argv[++i]));
    else if (!arg.empty() && arg[0] != '-')
      classes.push_back(arg);
    else
      return Usage();
  }
  if (classes.empty() || out.empty() || (emd && check)) return Usage();
  try {
    nalimov::Solver solver;
    solver.threads = threads;
    for (const std::string& name : classes) {
      for (int side = 0; side < (nalimov::SymmetricClass(name) ? 1 : 2); ++side) {
        const auto start = std::chrono::steady_clock::now();
        const nalimov::TableBytes t =
            fingerprint ? nalimov::FingerprintTable(name, side, threads) : nalimov::SolvedTable(name, side, solver, threads);
        if (emd) {
          const std::string path = out + "/" + nalimov::EmdFileName(name, side);
          const nalimov::EmdSummary s = nalimov::WriteEmdFile(path, t.bytes);
          std::printf("%s  %zu bytes of %zu  %zu blocks (%zu raw)  %llu values  %.1f s\n", path.c_str(), s.bytes,
                      t.bytes.size(), s.blocks, s.rawBlocks, static_cast<unsigned long long>(t.positions), Seconds(start));
          continue;
        }
        const std::string path = out + "/" + nalimov::TableFileName(name, side);
        nalimov::WriteTableFile(path, t.bytes);
        std::printf("%s  %zu bytes  %llu values  %.1f s\n", path.c_str(), t.bytes.size(),
                    static_cast<unsigned long long>(t.positions), Seconds(start));
      }
    }
    if (check) {
      bool passed = true;
      for (const std::string& name : classes) {
        const auto start = std::chrono::steady_clock::now();
        const nalimov::CheckReport r = nalimov::CheckClass(name, out, threads);
        std::printf("check %s  %llu positions  %llu faults  %.1f s\n", name.c_str(),
                    static_cast<unsigned long long>(r.positions), static_cast<unsigned long long>(r.faults), Seconds(start));
        for (const std::string& e : r.examples) std::printf("  %s\n", e.c_str());
        passed = passed && r.Passed();
      }
      if (!passed) return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nalimov_gen: %s\n", e.what());
    return 1;
  }
  return 0;
}
