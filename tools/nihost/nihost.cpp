// nihost: a test host for native-interface engine libraries. It loads a library, asks
// `Engine` for the engine description, sends commands and prints every answer record.
// Commands come from the command line (one argument each) or, without any, one per line
// from standard input; `help` lists them.

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "answer_fields.h"
#include "engine_answers.h"
#include "uci_mode.h"
#include "wire_format.h"

namespace nihost {
namespace {

// The block passed both ways. Engine replaces `data` and `length` with its description, and the
// entry and the callback receive a message in it.
struct BytePair {
  const void* data;
  std::int32_t length;
};
using EngineFunction = std::int32_t (*)(BytePair*);
using EntryFunction = std::int32_t (*)(std::int32_t, BytePair*);

const char* const HELP = R"(commands:
  describe                    call Engine and print the engine description
  header W0 W1 W2 W3 W4 | header off
                              the request header that later Engine calls pass in
  open [HASH_KB] [hold] [tb=FOLDER]
                              command 1 (hold: the first int32 of the connection is 1;
                              tb: the first setting's text, the engine's tablebase folder)
  close                       command 2
  hash KB                     command 3
  search FEN [; KEY VALUE]... command 4; keys: depth N, time MS, mate N, selfmate N,
                              helpmate N, lines N, t0..t6 V, c0..c8 V (the first
                              clock), moves "e2e4 e7e5"
  option NAME=VALUE           command 11 for one option of the description
  stop | ponderhit | movenow | newgame | nop | cmd12 | cmd13
  value N                     command 9 with value N
  batch CMD | CMD | ...       several commands in one message
  send HEX                    a raw message
  decode HEX                  print a raw answer message as if the library had sent it
  wait CODE [MS]              wait for an answer record with that code (default 10000 ms)
  sleep MS
  unload                      close the library (dlclose) and report whether it is gone
  load                        load the library again after unload
  exit [CODE]                 end the process at once with CODE (default 0), the library
                              still loaded, as many hosts do
  quit                        unload the library and end
nihost LIBRARY uci: UCI on standard input and output, the library driven as a host)";

// Serialises `print` between the command thread and library threads that run host_callback.
std::mutex outputMutex;
// Answers become UCI lines instead of nihost's record text.
bool uciMode = false;
// What the callback counts and `wait` takes. A library thread may still answer while the
// process exits (`exit`), so this is never destroyed.
struct AnswerBook {
  std::mutex mutex;
  std::condition_variable changed;
  // Compared with `consumed` by wait_for, so an answer counts even if it came before its wait.
  std::map<std::int32_t, int> seen;      // answer code -> how many arrived
  std::map<std::int32_t, int> consumed;  // answer code -> how many a `wait` took
};
AnswerBook& answers() {
  static AnswerBook* const book = new AnswerBook;
  return *book;
}

// Flushes after each line so output appears at once, also through a pipe, in the order printed.
void print(const std::string& line) {
  std::lock_guard lock(outputMutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// --- answers -------------------------------------------------------------------------

// The fields of a line record after its number.
std::string line_fields(Reader& r) {
  // The moves sit in their own chunk: a count, then move words, bounded by the bytes left.
  std::ostringstream out;
  out << "moves";
  r.begin();
  const std::int32_t n = r.i32();
  for (std::int32_t i = 0; i < n && r.left() >= 4; ++i) out << ' ' << move_text(r.i32());
  r.end();
  out << line_tail(r);
  return out.str();
}

std::string read_line(Reader& r) {
  r.begin();
  const std::int32_t kind = r.i32();
  std::string text = "line " + std::to_string(kind);
  // Only kind 13 has its fields decoded; other kinds print their number and "moves".
  text += kind == 13 ? ' ' + line_fields(r) : std::string(" moves");
  r.end();
  return text;
}

void print_record(Reader& r) {
  // The chunk length from begin is printed for records no case decodes.
  const std::int64_t length = r.begin();
  const std::int32_t code = r.i32();
  std::ostringstream out;
  switch (code) {
    case 1: {
      const std::int32_t status = r.i32();
      const std::int32_t detail = r.i32();
      out << "status status=" << status << " detail=" << detail;
      if (r.left() >= 4) out << " text=\"" << r.str() << '"';
      break;
    }
    case 2:
    case 3:
    case 4:
    case 5:
    case 6: {
      // Indexed by code - 2, so the case labels and this array must stay in step: code 2 is
      // "opened".
      static const char* const names[] = {"opened", "closed", "hash size done", "search started", "search finished"};
      out << "coded " << code << " (" << names[code - 2] << ')';
      break;
    }
    case 7:
      out << "progress " << progress_fields(r);
      break;
    case 8: {
      const std::int32_t number = r.i32();
      const std::int32_t count = r.i32();
      out << "currentmove number=" << number << " count=" << count << " move=" << move_text(r.i32());
      break;
    }
    case 9:
      out << "statistics " << statistics_fields(r);
      break;
    case 13:
      out << "line 13 " << line_fields(r);
      break;
    case 14:
    case 15: {
      const std::int32_t n = r.i32();
      out << "lines " << code << " n=" << n;
      // Each line is a chunk of its own, read by read_line, and a summary follows the last one.
      for (std::int32_t i = 0; i < n && r.left() >= 4; ++i) out << "\n  " << read_line(r);
      out << "\n  summary " << read_progress(r) << ' ' << read_statistics(r);
      break;
    }
    default:
      if (!print_engine_answer(code, r, out)) out << "record " << code << " (" << length << " bytes)";
      break;
  }
  r.end();
  print(out.str());
  {
    std::lock_guard lock(answers().mutex);
    ++answers().seen[code];
  }
  answers().changed.notify_all();
}

// A message is a chunk holding a record count and that many records. Here, UCI mode hands each
// record to uci_record and skips the "answer" line. Null or empty blocks are ignored, and the
// answer to the library is always 0. `decode` also calls this, so decoded records feed `wait` too.
std::int32_t host_callback(std::int32_t, BytePair* block) {
  if (block == nullptr || block->data == nullptr || block->length <= 0) return 0;
  const auto* p = static_cast<const std::uint8_t*>(block->data);
  const Bytes bytes(p, p + block->length);
  Reader r(bytes);
  r.begin();
  const std::int32_t n = r.i32();
  if (!uciMode) print("answer " + std::to_string(n) + (n == 1 ? " record" : " records"));
  for (std::int32_t i = 0; i < n && r.left() >= 4; ++i) {
    if (uciMode)
      uci_record(r);
    else
      print_record(r);
  }
  r.end();
  return 0;
}

// --- the library ---------------------------------------------------------------------

struct OptionInfo {
  // Filled by describe according to `kind`; fields the kind does not carry stay at their defaults.
  std::int32_t kind = 0;
  std::string name;
  std::int32_t defaultValue = 0, value = 0, minimum = 0, maximum = 0;
  std::string defaultText, valueText;
  std::vector<std::string> choices;
};

struct Library {
  void* handle = nullptr;
  std::string path;
  std::string name, author;
  EngineFunction engine = nullptr;
  EntryFunction entry = nullptr;
  // Replaced by describe from the callback chunk's length.
  int addressWidth = 8;
  std::vector<OptionInfo> options;
};

// Kinds 1 and 5, 2 and 6, and 3, 7 and 8 share a layout and a type name.
const char* kind_name(std::int32_t kind) {
  switch (kind) {
    case 1: case 5: return "check";
    case 2: case 6: return "spin";
    case 4: return "combo";
    case 3: case 7: case 8: return "string";
    default: return "unknown";
  }
}

// The block that `Engine` receives: empty, or a request header {4, w0 .. w4} (`header`).
Bytes requestHeader;

// Reads the description in a fixed order: author before name, then credits, country, six u64 words
// and six i32 values. The callback chunk, the options chunk and a records chunk follow. The
// options list is replaced, and the result is true only when the entry address is non-zero.
bool describe(Library& lib, bool show) {
  // Engine is given the request header, or a null block when none is set, and answers in the same
  // BytePair.
  BytePair reply{requestHeader.empty() ? nullptr : requestHeader.data(), static_cast<std::int32_t>(requestHeader.size())};
  if (lib.engine(&reply) != 0 || reply.data == nullptr || reply.length <= 0) {
    print("describe: no description");
    return false;
  }
  const auto* p = static_cast<const std::uint8_t*>(reply.data);
  const Bytes bytes(p, p + reply.length);
  Reader r(bytes);
  r.begin();
  std::ostringstream out;
  lib.author = r.str();
  lib.name = r.str();
  out << "author: " << lib.author << '\n';
  out << "name: " << lib.name << '\n';
  out << "credits: " << r.str() << '\n';
  out << "country: " << r.str() << '\n';
  for (int i = 0; i < 6; ++i) {
    char word[40];
    std::snprintf(word, sizeof word, "word%d: 0x%llx\n", i, static_cast<unsigned long long>(r.u64()));
    out << word;
  }
  out << "values:";
  for (int i = 0; i < 6; ++i) out << ' ' << r.i32();
  out << '\n';
  // The callback chunk tells the width of function addresses on the wire.
  const std::int64_t callbackLength = r.begin();
  // A chunk of 8 bytes holds a 4-byte address and the 4-byte context; any other length is taken as
  // an 8-byte address.
  lib.addressWidth = callbackLength == 8 ? 4 : 8;
  const std::uint64_t address = r.address(lib.addressWidth);
  const std::int32_t context = r.i32();
  r.end();
  // The library's entry, which `send` calls with every message.
  lib.entry = reinterpret_cast<EntryFunction>(static_cast<std::uintptr_t>(address));
  out << "callback: " << lib.addressWidth << "-byte address, context " << context << '\n';
  r.begin();
  const std::string listName = r.str();
  const std::int32_t count = r.i32();
  out << "options: \"" << listName << "\" " << count << '\n';
  lib.options.clear();
  // The loop is bounded by both the stated count and the bytes left, as with every list here.
  for (std::int32_t i = 0; i < count && r.left() >= 4; ++i) {
    r.begin();
    OptionInfo o;
    o.kind = r.i32();
    o.name = r.str();
    out << "option " << kind_name(o.kind) << ' ' << o.kind << " \"" << o.name << '"';
    // Each kind has its own layout, the same one option_command writes back. Unknown kinds read
    // nothing more before the chunk is closed.
    switch (o.kind) {
      case 1: case 5:
        o.defaultValue = r.u8();
        o.value = r.u8();
        out << " default " << o.defaultValue << " value " << o.value;
        break;
      case 2: case 6:
        o.defaultValue = r.i32();
        o.value = r.i32();
        o.minimum = r.i32();
        o.maximum = r.i32();
        out << " default " << o.defaultValue << " value " << o.value << " min " << o.minimum << " max " << o.maximum;
        break;
      case 3: case 7: case 8:
        o.defaultText = r.str();
        o.valueText = r.str();
        out << " default \"" << o.defaultText << "\" value \"" << o.valueText << '"';
        break;
      case 4: {
        o.defaultValue = r.i32();
        o.value = r.i32();
        const std::int32_t n = r.i32();
        out << " default " << o.defaultValue << " value " << o.value << " choices";
        for (std::int32_t c = 0; c < n && r.left() >= 4; ++c) {
          o.choices.push_back(r.str());
          out << " \"" << o.choices.back() << '"';
        }
        break;
      }
      default:
        break;
    }
    out << '\n';
    r.end();
    lib.options.push_back(o);
  }
  r.end();
  r.begin();
  out << "records: " << r.i32();
  r.end();
  if (show) print(out.str());
  return lib.entry != nullptr;
}

// Opens the library and reads its description; false (with a message) when it has no usable export.
bool load(Library& lib) {
  // RTLD_NOW resolves all symbols at once, so missing ones fail here rather than at a later call.
  lib.handle = dlopen(lib.path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib.handle == nullptr) {
    std::fprintf(stderr, "nihost: %s\n", dlerror());
    return false;
  }
  lib.engine = reinterpret_cast<EngineFunction>(dlsym(lib.handle, "Engine"));
  if (lib.engine == nullptr || !describe(lib, false)) {
    std::fprintf(stderr, "nihost: %s has no usable Engine export\n", lib.path.c_str());
    // The handle is cleared on failure, so `load` can be tried again and `run` sees the library as
    // unloaded.
    dlclose(lib.handle);
    lib.handle = nullptr;
    return false;
  }
  return true;
}

// --- commands ------------------------------------------------------------------------

// Fills a position record from FEN text; squares are file * 8 + rank.
bool position_record(const std::string& fen, Writer& w) {
  // Missing FEN fields default to white to move, no castling and no en-passant square. Squares
  // here are file * 8 + rank, so e4 is 35. Piece codes are the index in "kqnbrp" plus 1, plus 8
  // for black: a white king is 1 and a black pawn 14. A piece placed beyond the board's last file
  // or rank gives false.
  std::istringstream in(fen);
  std::string board, side = "w", castling = "-", ep = "-";
  in >> board >> side >> castling >> ep;
  std::uint8_t squares[64] = {};
  int rank = 7, file = 0;
  for (char c : board) {
    if (c == '/') {
      --rank;
      file = 0;
    } else if (c >= '1' && c <= '8') {
      file += c - '0';
    } else {
      static const std::string letters = "kqnbrp";
      const std::size_t type = letters.find(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
      if (type == std::string::npos || file > 7 || rank < 0) return false;
      squares[file * 8 + rank] = static_cast<std::uint8_t>(type + 1 + (std::islower(static_cast<unsigned char>(c)) ? 8 : 0));
      ++file;
    }
  }
  std::int32_t rights = 0;
  // Q, K, q and k set bits 1, 2, 4 and 8; other characters, such as '-', set none.
  for (char c : castling) rights |= c == 'Q' ? 1 : c == 'K' ? 2 : c == 'q' ? 4 : c == 'k' ? 8 : 0;
  const std::int32_t epSquare = ep.size() == 2 ? (ep[0] - 'a') * 8 + (ep[1] - '1') : 0;
  // The record: 1, side, castling bits, en-passant square, 64, then one byte per square.
  w.begin().i32(1).i32(side == "b" ? 1 : 0).i32(rights).i32(epSquare).i32(64);
  for (std::uint8_t s : squares) w.u8(s);
  w.end();
  return true;
}

// Texts under 4 characters give 0. The word is from | to << 8, and for a promotion the flag 0x40
// << 16 | piece << 24, with q n b r as 2 to 5, the codes move_text reads back. e7e8q gives from
// 38, to 39, piece 2.
std::int32_t parse_move(const std::string& text) {
  if (text.size() < 4) return 0;
  const int from = (text[0] - 'a') * 8 + (text[1] - '1');
  const int to = (text[2] - 'a') * 8 + (text[3] - '1');
  std::int32_t promotion = 0;
  if (text.size() > 4) {
    const std::size_t p = std::string("qnbr").find(text[4]);
    if (p != std::string::npos) promotion = static_cast<std::int32_t>(p) + 2;
  }
  return from | to << 8 | (promotion ? 0x40 : 0) << 16 | promotion << 24;
}

void side_clock(Writer& w, const std::int32_t (&values)[9]) {
  // A clock chunk: 3, then the nine values.
  w.begin().i32(3);
  for (std::int32_t v : values) w.i32(v);
  w.end();
}

// Keys follow the first semicolon, each with one value, except "moves", which takes the rest of
// the line. Depth, mate, selfmate and helpmate each set a bit in t[3] and share t[1], so the last
// one given wins. A mate in 3 stores 2 * 3 - 1 = 5 plies. "time 5000" stores 500 in clock[0] and 1
// in clock[2]. Raw t and c keys may overwrite any of these, and an unknown key gives false.
bool search_command(const std::string& arguments, Writer& w) {
  std::string fen = arguments, rest;
  const std::size_t semicolon = arguments.find(';');
  if (semicolon != std::string::npos) {
    fen = arguments.substr(0, semicolon);
    rest = arguments.substr(semicolon + 1);
  }
  std::int32_t t[7] = {};
  std::int32_t clock[9] = {};
  std::vector<std::int32_t> moves;
  std::istringstream in(rest);
  std::string key;
  while (in >> key) {
    if (key == "moves") {
      std::string m;
      while (in >> m) moves.push_back(parse_move(m));
      break;
    }
    std::int32_t v = 0;
    in >> v;
    if (key == "depth") { t[3] |= 0x02; t[1] = v; }
    else if (key == "time") { t[3] |= 0x01; clock[0] = v / 10; clock[2] = 1; }
    else if (key == "mate") { t[3] |= 0x10; t[1] = 2 * v - 1; }
    else if (key == "selfmate") { t[3] |= 0x20; t[1] = 2 * v - 1; }
    else if (key == "helpmate") { t[3] |= 0x40; t[1] = 2 * v - 1; }
    else if (key == "lines") t[0] = v;
    else if (key.size() == 2 && key[0] == 't' && key[1] >= '0' && key[1] <= '6') t[key[1] - '0'] = v;
    else if (key.size() == 2 && key[0] == 'c' && key[1] >= '0' && key[1] <= '8') clock[key[1] - '0'] = v;
    else return false;
  }
  // Command 4 holds a position chunk {1, 0, 0, position record, moves}, a limits chunk {2, our
  // clock, an empty clock, t0..t6, 0} and a final chunk {4, 0, 0, {0}}.
  w.begin().i32(4);
  w.begin().i32(1).i32(0).i32(0);
  // On false, chunks stay open; both callers then discard the message.
  if (!position_record(fen, w)) return false;
  w.begin().i32(static_cast<std::int32_t>(moves.size()));
  for (std::int32_t m : moves) w.i32(m);
  w.end().end();
  w.begin().i32(2);
  const std::int32_t none[9] = {};
  side_clock(w, clock);
  side_clock(w, none);
  for (std::int32_t v : t) w.i32(v);
  w.u64(0).end();
  w.begin().i32(4).i32(0).i32(0).begin().i32(0).end().end();
  w.end();
  return true;
}

// Resends the option's whole description from describe, changing only its value. The chunk {"", 1,
// option} follows the layout of the options list. Check kinds accept "1" or "true". Spin and combo
// values go through atoi, so a combo is set by its index, and other kinds send the text. An
// unknown name gives false.
bool option_command(const Library& lib, const std::string& assignment, Writer& w) {
  const std::size_t eq = assignment.find('=');
  if (eq == std::string::npos) return false;
  const std::string name = assignment.substr(0, eq), text = assignment.substr(eq + 1);
  for (const OptionInfo& o : lib.options) {
    if (o.name != name) continue;
    const std::int32_t v = std::atoi(text.c_str());
    w.begin().i32(11).begin().str("").i32(1).begin().i32(o.kind).str(o.name);
    switch (o.kind) {
      case 1: case 5: w.u8(static_cast<std::uint8_t>(o.defaultValue)).u8(text == "1" || text == "true" ? 1 : 0); break;
      case 2: case 6: w.i32(o.defaultValue).i32(v).i32(o.minimum).i32(o.maximum); break;
      case 4:
        w.i32(o.defaultValue).i32(v).i32(static_cast<std::int32_t>(o.choices.size()));
        for (const std::string& c : o.choices) w.str(c);
        break;
      default: w.str(o.defaultText).str(text); break;
    }
    w.end().end().end();
    return true;
  }
  return false;
}

// One command's chunk into `w`; false for an unknown or malformed command.
bool command_chunk(const Library& lib, const std::string& line, Writer& w) {
  // `rest` loses its leading spaces so numbers and FEN text parse from its start.
  std::istringstream in(line);
  std::string word;
  in >> word;
  std::string rest;
  std::getline(in, rest);
  const std::size_t first = rest.find_first_not_of(' ');
  rest = first == std::string::npos ? std::string() : rest.substr(first);
  // Commands whose chunk is their number alone.
  static const std::map<std::string, std::int32_t> bare = {
      {"close", 2}, {"nop", 5}, {"stop", 6}, {"ponderhit", 7}, {"movenow", 8}, {"newgame", 10}, {"cmd12", 12}, {"cmd13", 13}};
  if (auto it = bare.find(word); it != bare.end()) {
    w.begin().i32(it->second).end();
    return true;
  }
  if (word == "open") {
    // The hash size must come first. Then "tb=FOLDER" sets the folder, and any other word is kept
    // as `hold`, which sets the flag only if it is exactly "hold".
    std::istringstream args(rest);
    std::uint64_t hash = 0;
    std::string hold, folder;
    args >> hash;
    for (std::string word; args >> word;) {
      if (word.rfind("tb=", 0) == 0)
        folder = word.substr(3);
      else
        hold = word;
    }
    w.begin().i32(1);
    // The connection chunk: 1, the hold flag, 0, 0, 16 zero bytes, the host's name, an empty
    // string, and then two callback chunks. The first carries host_callback so the library can
    // answer. The second carries a zero address.
    w.begin().i32(1).i32(hold == "hold" ? 1 : 0).i32(0).i32(0);
    for (int i = 0; i < 16; ++i) w.u8(0);
    w.str("nihost").str("");
    w.begin().address(reinterpret_cast<std::uintptr_t>(&host_callback), lib.addressWidth).i32(0).end();
    w.begin().address(0, lib.addressWidth).i32(0).end();
    w.end();
    // The settings follow: 2 with the hash size, then three 3-settings, the first carrying the
    // tablebase folder.
    w.begin().i32(2).i32(0).u64(hash).str("").str("").end();
    w.begin().i32(3).i32(0).u64(0).str(folder).str("").end();
    for (int i = 0; i < 2; ++i) w.begin().i32(3).i32(0).u64(0).str("").str("").end();
    w.end();
    return true;
  }
  if (word == "hash") {
    // Setting 2 inside command 3. A value that is not a number gives a hash size of 0.
    w.begin().i32(3).begin().i32(2).i32(0).u64(std::strtoull(rest.c_str(), nullptr, 10)).str("").str("").end().end();
    return true;
  }
  if (word == "value") {
    w.begin().i32(9).i32(std::atoi(rest.c_str())).end();
    return true;
  }
  if (word == "search") return search_command(rest, w);
  if (word == "option") return option_command(lib, rest, w);
  return false;
}

bool send(const Library& lib, const Bytes& message) {
  // Only an address as wide as this host's pointers is called.
  if (static_cast<std::size_t>(lib.addressWidth) < sizeof(void*)) {
    // A 4-byte entry address in a 64-bit process is no address this host can call.
    print("error: the library's entry address is narrower than this host's addresses");
    return false;
  }
  BytePair pair{message.data(), static_cast<std::int32_t>(message.size())};
  // The entry's result is not looked at; answers come through host_callback.
  lib.entry(0, &pair);
  return true;
}

bool wait_for(std::int32_t code, int milliseconds) {
  AnswerBook& book = answers();
  std::unique_lock lock(book.mutex);
  // Each wait takes one answer of its code, also one that arrived before the wait began.
  const bool arrived = book.changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                             [&] { return book.seen[code] > book.consumed[code]; });
  if (arrived) ++book.consumed[code];
  return arrived;
}

// Characters that are not hex digits are skipped, so spaces are allowed, and an odd last digit is
// dropped: "0a 1" gives one byte, 0x0a.
Bytes parse_hex(const std::string& text) {
  Bytes out;
  int high = -1;
  for (char c : text) {
    const int v = std::isxdigit(static_cast<unsigned char>(c)) ? std::stoi(std::string(1, c), nullptr, 16) : -1;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

// Runs one command line; false ends nihost.
bool run(Library& lib, const std::string& line) {
  std::istringstream in(line);
  std::string word;
  in >> word;
  // Empty lines and lines starting with '#' are skipped.
  if (word.empty() || word[0] == '#') return true;
  if (word == "quit") return false;
  if (word == "help") {
    print(HELP);
    return true;
  }
  if (word == "exit") {
    int code = 0;
    in >> code;
    std::fflush(stdout);
    // Ends without closing the library.
    std::exit(code);
  }
  // `load` and everything above it work without a library; later commands need it loaded.
  if (word == "load") {
    if (lib.handle != nullptr) {
      print("error: the library is loaded");
    } else {
      print(load(lib) ? "loaded " + lib.path : "error: cannot load " + lib.path);
    }
    return true;
  }
  if (lib.handle == nullptr) {
    print("error: the library is unloaded");
    return true;
  }
  if (word == "describe") {
    describe(lib, true);
    return true;
  }
  if (word == "wait") {
    std::int32_t code = 0;
    int ms = 10000;
    in >> code >> ms;
    print(wait_for(code, ms) ? "got " + std::to_string(code) : "timeout waiting for " + std::to_string(code));
    return true;
  }
  if (word == "sleep") {
    int ms = 0;
    in >> ms;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return true;
  }
  if (word == "unload") {
    dlclose(lib.handle);
    lib.handle = nullptr;
    // RTLD_NOLOAD gives a handle only while the library is still mapped, and that handle counts as
    // a reference, so it is closed again.
    void* again = dlopen(lib.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    print(again ? "unloaded: still mapped" : "unloaded");
    if (again) dlclose(again);
    return true;
  }
  // "off" clears the header; otherwise the first word is W0, and each missing or unreadable value
  // after it is 0. "header 7" gives {4, 7, 0, 0, 0, 0}.
  if (word == "header") {
    std::string first;
    in >> first;
    requestHeader.clear();
    if (first != "off") {
      Writer header;
      header.begin().i32(4).i32(std::atoi(first.c_str()));
      for (std::int32_t i = 0, v = 0; i < 4; ++i, v = 0) header.i32(in >> v ? v : 0);
      requestHeader = header.end().data();
    }
    print("header " + std::string(requestHeader.empty() ? "off" : "set"));
    return true;
  }
  if (word == "decode") {
    std::string rest;
    std::getline(in, rest);
    const Bytes bytes = parse_hex(rest);
    // The bytes go through host_callback as if the library had sent them.
    BytePair pair{bytes.data(), static_cast<std::int32_t>(bytes.size())};
    host_callback(0, &pair);
    return true;
  }
  Writer message;
  if (word == "send") {
    std::string rest;
    std::getline(in, rest);
    // Raw bytes are sent without the count and chunk framing.
    if (send(lib, parse_hex(rest))) print("sent raw");
    return true;
  }
  std::vector<std::string> commands;
  if (word == "batch") {
    std::string rest;
    std::getline(in, rest);
    std::size_t start = 0;
    // Each piece between bars becomes its own command chunk; "batch stop | close" gives two. An
    // empty piece cannot be read, so it fails the batch.
    for (std::size_t bar; (bar = rest.find('|', start)) != std::string::npos; start = bar + 1)
      commands.push_back(rest.substr(start, bar - start));
    commands.push_back(rest.substr(start));
  } else {
    commands.push_back(line);
  }
  // A message is the number of commands, then one chunk each.
  message.begin().i32(static_cast<std::int32_t>(commands.size()));
  for (const std::string& command : commands) {
    if (!command_chunk(lib, command, message)) {
      print("error: cannot read command: " + command);
      // One unreadable command drops the whole message, and nothing is sent.
      return true;
    }
  }
  message.end();
  if (send(lib, message.data())) print("sent " + word);
  return true;
}

}  // namespace
}  // namespace nihost

int main(int argc, char** argv) {
  using namespace nihost;
  if (argc < 2 || std::string(argv[1]) == "--help") {
    std::printf("usage: nihost LIBRARY [COMMAND]...\n%s\n", HELP);
    // No library gives exit code 2; "--help" gives 0.
    return argc < 2 ? 2 : 0;
  }
  Library lib;
  lib.path = argv[1];
  if (!load(lib)) return 1;
  // UCI mode needs exactly the library and "uci". Each UCI command line becomes a one-command
  // message.
  if (argc == 3 && std::string(argv[2]) == "uci") {
    uciMode = true;
    UciLink link;
    link.engineName = lib.name;
    link.author = lib.author;
    for (const OptionInfo& o : lib.options)
      link.options.push_back({o.kind, o.name, o.defaultValue, o.minimum, o.maximum, o.defaultText, o.choices});
    link.command = [&lib](const std::string& line) {
      Writer message;
      message.begin().i32(1);
      if (!command_chunk(lib, line, message)) return false;
      message.end();
      return send(lib, message.data());
    };
    const int code = run_uci(link, std::cin);
    // The close's answer may still be on its way: the library is left to the process's end.
    std::fflush(stdout);
    // _Exit skips stdio's final flush, hence the explicit flush above.
    std::_Exit(code);
  }
  print("loaded " + lib.path);
  if (argc > 2) {
    // Arguments run in order until a `quit`.
    for (int i = 2; i < argc; ++i)
      if (!run(lib, argv[i])) break;
  } else {
    std::string line;
    while (std::getline(std::cin, line))
      if (!run(lib, line)) break;
  }
  // Unloading waits for the library's threads; answers may still arrive until then.
  if (lib.handle != nullptr) dlclose(lib.handle);
  return 0;
}
