// bitbase_gen: builds the bitbase data of the native chess engine.
//
//   bitbase_gen embedded SOURCE_DIR
//       solves KPK, KP v KP (blocked pawns), KRKP, KQKP and KRKN with their sub-endings and
//       writes SOURCE_DIR/bitbase_data.cpp (index tables, king-and-pawn rows, images).
//   bitbase_gen files SYZYGY_PATH DATA_DIR SOURCE_DIR
//       reads KRPvKR and KQPvKQ from the Syzygy tables on SYZYGY_PATH (directories separated
//       by ';'), writes DATA_DIR/45.qbb and DATA_DIR/5a.qbb and their pre-check masks and
//       load-time records to SOURCE_DIR/bitbase_file_tables.cpp.
//
// Both use every core (--threads N to choose) and report their progress on stderr.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "embedded.h"
#include "syzygy_files.h"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  int threads = static_cast<int>(std::thread::hardware_concurrency());
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--threads" && i + 1 < argc)
      threads = std::atoi(argv[++i]);
    else
      args.push_back(a);
  }
  if (threads < 1) threads = 1;
  std::string command = "bitbase_gen";
  for (const auto& a : args) command += a.find_first_of("; ") == std::string::npos ? " " + a : " \"" + a + "\"";
  try {
    if (args.size() == 2 && args[0] == "embedded") return bitbase_gen::run_embedded(args[1], threads, command);
    if (args.size() == 4 && args[0] == "files")
      return bitbase_gen::run_files(args[1], args[2], args[3], threads, command);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bitbase_gen: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr,
               "usage: bitbase_gen [--threads N] embedded SOURCE_DIR\n"
               "       bitbase_gen [--threads N] files SYZYGY_PATH DATA_DIR SOURCE_DIR\n");
  return 2;
}
