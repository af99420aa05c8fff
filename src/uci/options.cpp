#include "uci/options.h"

#include <unistd.h>

#include <algorithm>
#include <thread>

#include "platform/console.h"
#include "search/logging.h"
#include "search/search_options.h"
#include "search/searcher.h"
#include "search/trans_table.h"
#include "syzygy/tbprobe.h"
#include "uci/engine_name.h"
#include "uci/search_worker.h"
#include "uci/uci_loop.h"

namespace zelto {

int optThreads = 1;
int optHash = 32;
bool optPonder = false;
int optContempt = 0;
int optMultiPV = 1;
std::string optSyzygyPath;
bool optLogging = false;

int logical_processors() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

namespace {

// A value that is not a number reads as 0; digits after a number are ignored.
long long read_number(const std::string& value) {
  std::istringstream in(value);
  long long n = 0;
  if (!(in >> n)) return 0;
  return n;
}

int clamped(const std::string& value, int low, int high) {
  return static_cast<int>(std::clamp<long long>(read_number(value), low, high));
}

bool read_check(const std::string& value) { return value == "1" || value == "true" || value == "TRUE"; }

// The log is named after the process, so engines run side by side keep their own logs.
void set_logging(bool on) {
  if (on == optLogging) return;
  optLogging = on;
  if (on)
    platform::log_open("vospel" + std::to_string(static_cast<int>(getpid())) + ".log");
  else
    platform::log_close();
}

constexpr int HASH_MIN = 2;

// A size that cannot be had keeps the table the engine has, and "Hash" keeps its size. Should
// that table be gone too (freed to make room, it could not be had again), the smallest size
// serves, or failing that one bucket; "Hash" then shows the smallest size, and asking for it
// again tries again.
void set_hash(int mb) {
  stop_search();
  if (transTable->resize(mb)) {
    optHash = mb;
    return;
  }
  platform::write_lines("info string " + tt_allocation_failure(mb) + "\n");
  if (transTable->entryCount() == tt_entry_count(optHash)) return;
  std::string lost = "info string the old table of " + std::to_string(optHash) + "mb could not be had again";
  const bool smallerToTry = tt_entry_count(optHash) != tt_entry_count(HASH_MIN);
  optHash = HASH_MIN;
  if (smallerToTry && transTable->resize(HASH_MIN)) {
    platform::write_lines(lost + ": Hash is " + std::to_string(HASH_MIN) + "mb now\n");
    return;
  }
  if (smallerToTry) lost += ", nor one of " + std::to_string(HASH_MIN) + "mb";
  platform::write_lines(lost + ": the table is one bucket until a Hash size can be had\n");
}

}  // namespace

void onUci(std::istringstream&) {
  std::ostringstream out;
  out << "id name " << engineName(true) << "\n"
      << "option name Threads type spin default " << optThreads << " min 1 max " << logical_processors() << "\n"
      << "option name Hash type spin default " << optHash << " min 2 max 262144\n"
      << "option name Ponder type check default " << (optPonder ? 1 : 0) << "\n"
      << "option name Contempt type spin default " << optContempt << " min -100 max 100\n"
      << "option name MultiPV type spin default " << optMultiPV << " min 1 max 16\n";
  if constexpr (LOGGING_BUILD) out << "option name Logging type check default " << (optLogging ? 1 : 0) << "\n";
  out
      << "option name SyzygyPath type string default " << optSyzygyPath << "\n"
      << "option name SyzygyProbeDepth type spin default " << optSyzygyProbeDepth << " min 1 max 100\n"
      << "option name SyzygyProbeLimit type spin default " << optSyzygyProbeLimit << " min 0 max 6\n"
      << "uciok\n";
  platform::write_lines(out.str());
}

void onSetOption(std::istringstream& stream) {
  std::string word, name, value;
  stream >> word;  // "name"
  while (stream >> word && word != "value") name += (name.empty() ? "" : " ") + word;
  stream >> value;  // one word: a path with blanks is cut at the first blank

  // What a search reads while it runs (its table, threads, contempt, the tables it
  // probes and how) is changed only after that search has ended; "Ponder" and
  // "MultiPV" are copied when a "go" arrives.
  if (name == "Hash" || name == "hash") {
    const int mb = clamped(value, HASH_MIN, 262144);
    // A table that lost its size to a failed re-allocation takes even the same value again.
    if (mb != optHash || transTable->entryCount() != tt_entry_count(optHash)) set_hash(mb);
  } else if (name == "Ponder" || name == "ponder") {
    optPonder = read_check(value);
  } else if (name == "Threads" || name == "threads") {
    const int wanted = clamped(value, 1, logical_processors());
    stop_search();
    mainSearcher->setThreads(wanted);
    // Threads the system would not start are not counted: "uci" shows those that search.
    optThreads = mainSearcher->helperCount + 1;
    if (optThreads < wanted)
      platform::write_lines("info string Threads is " + std::to_string(optThreads) + ", not " + std::to_string(wanted) +
                            ": no more search threads could be started\n");
  } else if (name == "Contempt" || name == "contempt") {
    const int contempt = clamped(value, -100, 100);
    stop_search();
    optContempt = contempt;
    mainSearcher->contempt = optContempt;
  } else if (name == "MultiPV" || name == "multipv") {
    optMultiPV = clamped(value, 1, 16);
  } else if (name == "SyzygyPath" || name == "tbpath") {
    stop_search();
    tb_init(value);
  } else if (name == "SyzygyProbeDepth") {
    const int depth = clamped(value, 1, 100);
    stop_search();
    optSyzygyProbeDepth = depth;
  } else if (name == "SyzygyProbeLimit") {
    const int limit = clamped(value, 0, 6);
    stop_search();
    optSyzygyProbeLimit = limit;
  } else if (LOGGING_BUILD && (name == "Logging" || name == "logging")) {
    set_logging(read_check(value));
  } else if (name.empty() || name[0] == '#') {
    // comments and empty names are ignored
  } else {
    platform::write_lines("no such option " + name + "\n");
  }
}

}  // namespace zelto
