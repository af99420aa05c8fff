// tbprobe [DIR]   Syzygy probes over the positions of DIR/expected.tsv (default: the
//                 shared tables): the first probe of each table, which maps the file and
//                 builds its decoders, then WDL probes per second with every table warm.
//
// The files themselves are usually in the page cache already; the first-probe line
// measures our set-up, not the disk.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chess/bitboard.h"
#include "chess/history.h"
#include "chess/position.h"
#include "chess/zobrist.h"
#include "syzygy/tbprobe.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : std::string(ZELTO_SHARED_DIR) + "/syzygy";
  std::vector<std::string> fens;
  std::ifstream in(dir + "/expected.tsv");
  for (std::string line; std::getline(in, line);) fens.push_back(line.substr(0, line.find('\t')));
  if (fens.empty()) {
    std::printf("tbprobe  no positions in %s/expected.tsv\n", dir.c_str());
    return 1;
  }
  zelto::init_bitboards();
  zelto::init_zobrist();
  zelto::tb_init(dir);

  zelto::Position pos;
  zelto::HistoryTables history;

  // First probe of each table: the table's own lookup only, no capture search.
  int tables = 0;
  double total = 0, slowest = 0;
  std::string slowestName;
  for (const std::string& fen : fens) {
    pos.setFen(fen);
    const zelto::TBHashEntry* slot = zelto::tb_find(pos.state->materialKey);
    if (!slot || slot->entry->ready.load() != zelto::TB_UNLOADED) continue;
    int success = 1;
    const Clock::time_point start = Clock::now();
    zelto::tb_probe_wdl_table(pos, &success);
    const double s = seconds_since(start);
    ++tables;
    total += s;
    if (s > slowest) slowest = s, slowestName = zelto::tb_material_string(pos, pos.state->materialKey != slot->entry->key);
  }
  std::printf("tbprobe  first-probe  %d tables  %.2f ms  %.0f us/table  slowest %.0f us (%s)\n", tables, total * 1e3,
              tables ? total * 1e6 / tables : 0.0, slowest * 1e6, slowestName.c_str());

  // Warm probes: the whole list many times over; setting the positions is timed apart
  // and taken off.
  constexpr int PASSES = 200;
  int sink = 0;
  Clock::time_point start = Clock::now();
  for (int pass = 0; pass < PASSES; ++pass)
    for (const std::string& fen : fens) {
      pos.setFen(fen);
      sink += pos.sideToMove;
    }
  const double setup = seconds_since(start);

  const auto measure = [&](const char* what, auto probe) {
    const Clock::time_point begin = Clock::now();
    for (int pass = 0; pass < PASSES; ++pass)
      for (const std::string& fen : fens) {
        pos.setFen(fen);
        int success = 0;
        sink += probe(&success) + success;
      }
    const double s = seconds_since(begin) - setup;
    const double probes = static_cast<double>(PASSES) * static_cast<double>(fens.size());
    std::printf("tbprobe  %-9s  %zu positions x %d  %.0f ms  %.2f Mprobes/s  %.0f ns/probe\n", what, fens.size(),
                PASSES, s * 1e3, s > 0 ? probes / s / 1e6 : 0.0, s > 0 ? s * 1e9 / probes : 0.0);
  };
  measure("wdl-table", [&](int* success) {
    *success = 1;
    return zelto::tb_probe_wdl_table(pos, success);
  });
  measure("probe_wdl", [&](int* success) { return zelto::probe_wdl(pos, history, success); });
  return sink == 42 ? 1 : 0;  // keeps the work observable
}
