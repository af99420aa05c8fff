/*
 * Bridges a UCI front end to a library that takes text commands and answers with binary records.
 * `run_uci` reads UCI lines on the input thread and sends commands through `UciLink::command`.
 * `uci_record` runs on the library's threads, turning records into "info" and "bestmove" lines.
 * Both sides share one `UciState` under its mutex. The record side sets `opened` and lowers
 * `running`, then notifies `changed`, and the command side waits on it with timeouts. `hold` keeps
 * a finished search's bestmove back until "stop" or "ponderhit".
 */
#include "uci_mode.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <stop_token>
#include <thread>

#include "answer_fields.h"

namespace nihost {
namespace {

using Clock = std::chrono::steady_clock;

const char* const START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
constexpr std::int64_t DEFAULT_HASH_MB = 64;
constexpr std::int32_t NO_MOVES_TO_GO = 32767;

// What the answer side and the command side share; one lock.
struct UciState {
  std::mutex mutex;
  std::condition_variable changed;
  bool opened = false;
  int running = 0;                // searches sent whose 6 has not come
  bool hold = false;              // go ponder / go infinite: bestmove waits for ponderhit or stop
  bool finishedWhileHeld = false;
  std::vector<std::string> best;  // the moves of the last line reported
};
UciState& state() {
  // Library threads may still answer while the process exits: never destroyed.
  static UciState* const s = new UciState;
  return *s;
}

void emit(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Caller holds the state's lock.
void emit_bestmove(UciState& s) {
  // With no line reported, the bestmove is "0000", so a search that ends early or fails to send
  // still answers.
  std::string text = "bestmove " + (s.best.empty() ? std::string("0000") : s.best[0]);
  if (s.best.size() > 1) text += " ponder " + s.best[1];
  s.best.clear();
  s.finishedWhileHeld = false;
  emit(text);
}

std::string score_text(std::int32_t value, std::int32_t kind) {
  // Only the low 16 bits of `kind` choose the form. For kind 3, value 1500 gives "cp 26500" and
  // -1500 gives "cp -26500".
  switch (kind & 0xffff) {
    case 2: return "mate " + std::to_string(value);
    // Scores ranked just below mates (26000 .. 28000 from either side).
    case 3: return "cp " + std::to_string(value > 0 ? 28000 - value : -28000 - value);
    default: return "cp " + std::to_string(value);
  }
}

struct Progress {
  std::int32_t depth = 0, seldepth = 0;
};
struct Statistics {
  std::uint64_t nodes = 0, nps = 0, tbhits = 0;
};

// A chunk tagged other than 7 leaves depth and seldepth at 0, and `end` skips whatever the chunk
// holds in either case. The middle field is read only to step past it.
Progress read_progress_chunk(Reader& r) {
  Progress p;
  r.begin();
  if (r.i32() == 7) {
    p.depth = r.i32();
    r.i32();
    p.seldepth = r.i32();
  }
  r.end();
  return p;
}

Statistics read_statistics_chunk(Reader& r) {
  Statistics s;
  r.begin();
  if (r.i32() == 9) {
    s.nodes = r.u64();
    s.nps = r.u64();
    s.tbhits = r.u64();
  }
  r.end();
  return s;
}

// A line record's body after its kind: its moves, and the info line that reports it.
std::string read_line_body(Reader& r, std::vector<std::string>& moves, int multipv) {
  r.begin();
  const std::int32_t n = r.i32();
  // The loop also stops when fewer than 4 bytes remain, so a count larger than the chunk holds
  // reads no further.
  for (std::int32_t i = 0; i < n && r.left() >= 4; ++i) moves.push_back(move_text(r.i32()));
  r.end();
  r.begin();
  // Time is taken only from a chunk tagged 11, otherwise 0.
  const std::uint64_t ms = r.i32() == 11 ? r.u64() : 0;
  r.end();
  r.begin();
  std::string score;
  if (r.i32() == 10) {
    const std::int32_t value = r.i32();
    score = score_text(value, r.i32());
  }
  r.end();
  const Progress p = read_progress_chunk(r);
  const Statistics s = read_statistics_chunk(r);
  std::ostringstream out;
  out << "info depth " << p.depth << " seldepth " << p.seldepth;
  if (multipv > 0) out << " multipv " << multipv;
  if (!score.empty()) out << " score " << score;
  out << " time " << ms << " nodes " << s.nodes << " nps " << s.nps << " tbhits " << s.tbhits << " pv";
  for (const std::string& m : moves) out << ' ' << m;
  return out.str();
}

// A line record's chunk (its kind read inside): the info text and its moves.
std::string read_line_info(Reader& r, std::vector<std::string>& moves, int multipv) {
  r.begin();
  std::string text;
  if (r.i32() == 13) text = read_line_body(r, moves, multipv);
  r.end();
  return text;
}

// Kept across the loop so a "setoption name Hash" sent before the first "open" sizes that open.
std::int64_t hashMegabytes = DEFAULT_HASH_MB;

}  // namespace

// The record code is read before locking, and the whole switch runs under the lock. Lines from
// different library threads therefore come out one at a time, and state changes land together with
// their lines.
void uci_record(Reader& r) {
  UciState& s = state();
  r.begin();
  const std::int32_t code = r.i32();
  std::unique_lock lock(s.mutex);
  switch (code) {
    case 1: {
      const std::int32_t status = r.i32();
      const std::int32_t detail = r.i32();
      emit("info string status " + std::to_string(status) + " detail " + std::to_string(detail));
      break;
    }
    case 2:
      s.opened = true;
      break;
    case 3:
      s.opened = false;
      break;
    case 6:
      // Never drops below zero, even when a finish record arrives for a search that was never
      // counted.
      if (s.running > 0) --s.running;
      if (s.hold)
        s.finishedWhileHeld = true;
      else
        emit_bestmove(s);
      break;
    case 7: {
      const std::int32_t depth = r.i32();
      r.i32();
      const std::int32_t seldepth = r.i32();
      if (depth > 0)
        emit("info depth " + std::to_string(depth) + (seldepth > 0 ? " seldepth " + std::to_string(seldepth) : ""));
      break;
    }
    case 8: {
      const std::int32_t number = r.i32();
      r.i32();
      const std::string move = move_text(r.i32());
      if (number > 0) emit("info currmove " + move + " currmovenumber " + std::to_string(number));
      break;
    }
    case 9: {
      const std::uint64_t nodes = r.u64(), nps = r.u64(), tbhits = r.u64();
      if (nodes > 0)
        emit("info nodes " + std::to_string(nodes) + " nps " + std::to_string(nps) + " tbhits " +
             std::to_string(tbhits));
      break;
    }
    case 13: {
      // The body of a line record follows its number directly: read it as a line chunk would.
      std::vector<std::string> moves;
      const std::string info = read_line_body(r, moves, 0);
      // A line with no moves prints nothing and keeps the previous best line.
      if (moves.empty()) break;
      emit(info);
      s.best = moves;
      break;
    }
    case 14: {
      const std::int32_t n = r.i32();
      for (std::int32_t i = 0; i < n && r.left() >= 4; ++i) {
        std::vector<std::string> moves;
        // Lines are numbered from 1 as multipv. Only the first sets the moves used for bestmove
        // and ponder.
        const std::string info = read_line_info(r, moves, i + 1);
        if (!info.empty()) emit(info);
        if (i == 0 && !moves.empty()) s.best = moves;
      }
      break;
    }
    default:
      break;  // root-move scores, history statistics and the service line have no UCI form
  }
  // Skips whatever part of the record the chosen case did not read, including every field of an
  // unhandled code.
  r.end();
  lock.unlock();
  // Notified after unlocking so the waits in `run_uci` can recheck `opened` and `running` at once.
  s.changed.notify_all();
}

int run_uci(const UciLink& link, std::istream& in) {
  UciState& s = state();
  std::string fen = START_FEN;
  std::vector<std::string> moves;
  std::jthread timer;  // ends a "go movetime" search

  const auto ensure_open = [&] {
    {
      std::lock_guard lock(s.mutex);
      if (s.opened) return;
    }
    // The size is sent as megabytes times 1024, so the default 64 becomes 65536.
    link.command("open " + std::to_string(hashMegabytes * 1024));
    std::unique_lock lock(s.mutex);
    // Returns after 60 seconds even if no open record came.
    s.changed.wait_for(lock, std::chrono::seconds(60), [&] { return s.opened; });
  };
  const auto wait_idle = [&] {
    std::unique_lock lock(s.mutex);
    s.changed.wait_for(lock, std::chrono::seconds(30), [&] { return s.running == 0; });
  };
  const auto stop = [&] {
    // The timer is joined first so it cannot send its own "stop" after this point.
    if (timer.joinable()) {
      timer.request_stop();
      timer.join();
    }
    bool running;
    {
      std::lock_guard lock(s.mutex);
      running = s.running > 0;
    }
    // Sent without the lock: answers of the library's threads take it.
    if (running) link.command("stop");
    std::lock_guard lock(s.mutex);
    // If the search is still running, clearing `hold` lets its finish record print bestmove
    // directly. If it already finished, the held bestmove goes out here.
    if (s.hold) {
      s.hold = false;
      if (s.finishedWhileHeld) emit_bestmove(s);
    }
  };

  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "uci") {
      emit("id name " + link.engineName);
      emit("id author " + link.author);
      emit("option name Hash type spin default " + std::to_string(DEFAULT_HASH_MB) + " min 4 max 4096");
      for (const UciOption& o : link.options) {
        switch (o.kind) {
          // Kinds not listed, such as the combo kind 4, are not announced.
          case 1: case 5:
            emit("option name " + o.name + " type check default " + (o.defaultValue ? "true" : "false"));
            break;
          case 2: case 6:
            emit("option name " + o.name + " type spin default " + std::to_string(o.defaultValue) + " min " +
                 std::to_string(o.minimum) + " max " + std::to_string(o.maximum));
            break;
          case 3: case 7: case 8:
            emit("option name " + o.name + " type string default " + (o.defaultText.empty() ? "<empty>" : o.defaultText));
            break;
          default:
            break;
        }
      }
      emit("uciok");
    } else if (word == "isready") {
      ensure_open();
      emit("readyok");
    } else if (word == "setoption") {
      // setoption name NAME... value VALUE...
      std::string token, name, value;
      std::string* into = nullptr;
      // Name and value may span several words. "setoption name Move Overhead value 30" gives name
      // "Move Overhead" and value "30".
      while (words >> token) {
        if (token == "name") into = &name;
        else if (token == "value") into = &value;
        else if (into) *into += (into->empty() ? "" : " ") + token;
      }
      if (name == "Hash") {
        // A non-numeric value reads as 0, so it becomes the minimum, 4.
        hashMegabytes = std::max<std::int64_t>(4, std::atoll(value.c_str()));
        bool opened;
        {
          std::lock_guard lock(s.mutex);
          opened = s.opened;
        }
        // Before the first open the size is only stored. Afterwards it is sent once no search is
        // running.
        if (opened) {
          wait_idle();
          link.command("hash " + std::to_string(hashMegabytes * 1024));
        }
      } else {
        ensure_open();
        // Check options go out as 1 or 0.
        if (value == "true") value = "1";
        if (value == "false") value = "0";
        link.command("option " + name + "=" + value);
      }
    } else if (word == "ucinewgame") {
      ensure_open();
      link.command("newgame");
    } else if (word == "position") {
      std::string token;
      words >> token;
      // A first word other than "startpos" or "fen" keeps the previous FEN but still clears the
      // moves.
      moves.clear();
      if (token == "startpos") {
        fen = START_FEN;
        // Reads the word after "startpos", which is "moves" when moves follow.
        words >> token;
      } else if (token == "fen") {
        fen.clear();
        while (words >> token && token != "moves") fen += (fen.empty() ? "" : " ") + token;
      }
      if (token == "moves")
        while (words >> token) moves.push_back(token);
    } else if (word == "go") {
      ensure_open();
      stop();
      wait_idle();
      const bool blackToMove = fen.find(" b ") != std::string::npos;
      // The FEN's side flips once per odd move count. Startpos (white) with 3 moves gives black.
      const bool black = blackToMove != (moves.size() % 2 == 1);
      std::int64_t time[2] = {-1, -1}, inc[2] = {0, 0}, movesToGo = NO_MOVES_TO_GO, movetime = -1, depth = -1;
      bool infinite = false, ponder = false;
      std::string token;
      while (words >> token) {
        std::int64_t v = 0;
        if (token == "infinite") infinite = true;
        else if (token == "ponder") ponder = true;
        else if (token == "wtime" && words >> v) time[0] = v;
        else if (token == "btime" && words >> v) time[1] = v;
        else if (token == "winc" && words >> v) inc[0] = v;
        else if (token == "binc" && words >> v) inc[1] = v;
        else if (token == "movestogo" && words >> v) movesToGo = v;
        else if (token == "movetime" && words >> v) movetime = v;
        else if (token == "depth" && words >> v) depth = v;
      }
      const int side = black ? 1 : 0;
      std::ostringstream search;
      search << "search " << fen << " ;";
      // Depth takes precedence over every other limit. Otherwise infinite, movetime, or a missing
      // clock for the side to move run unlimited.
      if (depth > 0) {
        search << " t3 " << 0x02 << " t1 " << depth;
      } else if (infinite || movetime >= 0 || time[side] < 0) {
        search << " t3 " << 0x04;  // no limit; movetime is ended by this host's stop
      } else {
        // The engine's clock counts hundredths of a second.
        search << " t3 1 c0 " << time[side] / 10 << " c1 " << inc[side] / 10 << " c2 " << movesToGo;
        if (ponder) search << " t2 1";
      }
      if (!moves.empty()) {
        search << " moves";
        for (const std::string& m : moves) search << ' ' << m;
      }
      {
        // The search is counted before sending so that a finish record arriving quickly finds it
        // counted.
        std::lock_guard lock(s.mutex);
        s.best.clear();
        s.finishedWhileHeld = false;
        s.hold = infinite || ponder;
        ++s.running;
      }
      // If the command cannot be sent, the count and hold are undone and "bestmove 0000" answers
      // the "go".
      if (!link.command(search.str())) {
        std::lock_guard lock(s.mutex);
        --s.running;
        s.hold = false;
        emit_bestmove(s);
        continue;
      }
      // A depth search ignores movetime, so no timer starts.
      if (movetime >= 0 && depth <= 0) {
        timer = std::jthread([&link, movetime](std::stop_token token) {
          std::mutex m;
          std::unique_lock lock(m);
          std::condition_variable_any cv;
          // The predicate is always false, so this returns only on timeout or stop request. "stop"
          // is sent only when the time ran out.
          if (!cv.wait_for(lock, token, std::chrono::milliseconds(movetime), [] { return false; }) &&
              !token.stop_requested()) {
            link.command("stop");
          }
        });
      }
    } else if (word == "stop") {
      stop();
    } else if (word == "ponderhit") {
      bool running;
      {
        std::lock_guard lock(s.mutex);
        running = s.running > 0;
      }
      // The library hears "ponderhit" only while a search is counted. The held bestmove, if any,
      // goes out regardless.
      if (running) link.command("ponderhit");
      std::lock_guard lock(s.mutex);
      s.hold = false;
      if (s.finishedWhileHeld) emit_bestmove(s);
    } else if (word == "quit") {
      break;
    }
  }
  // At "quit" or end of input, the search is ended and drained before closing.
  stop();
  wait_idle();
  bool opened;
  {
    std::lock_guard lock(s.mutex);
    opened = s.opened;
  }
  // "close" is sent only to an opened library, with up to 10 seconds to wait for its close record.
  if (opened && link.command("close")) {
    std::unique_lock lock(s.mutex);
    s.changed.wait_for(lock, std::chrono::seconds(10), [&] { return !s.opened; });
  }
  return 0;
}

}  // namespace nihost
