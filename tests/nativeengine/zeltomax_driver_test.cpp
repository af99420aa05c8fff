// Zeltomax's searches as a host sees them, in-process through `CommandEntry`: the answers of a
// fixed-depth search, roots without moves, the shared direct mates, stop during an infinite
// search, a short clock, move-now passes, several lines, the service line while a real search
// runs (also under TSan), and a mate read from a table that nalimov_gen wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "answer_code_host.h"
#include "engineapi/answer_records.h"
#include "engineapi/archive.h"
#include "engineapi/engine_library.h"
#include "engineapi/request_handler.h"
#include "bitbase_oracle.h"
#include "chess/history.h"
#include "chess/move_text.h"
#include "chess/position.h"
#include "nativeengine/bitbase.h"
#include "nativeengine/engine_commands.h"
#include "syzygy/tbprobe.h"
#include "nativeengine/engine_records.h"
#include "nativeengine/engine_state.h"
#include "nativeengine/host_callback.h"
#include "nativetablebases/probe_function.h"
#include "nativetablebases/tb_probe.h"
#include "platform/thread.h"
#include "position_setup.h"
#include "process_harness.h"
#include "shared_problems.h"

namespace zeltomax {
namespace {

using namespace engineapi;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::int32_t STATS = 9, LINE = 13, LINES = 14, SERVICE = 25, DEPTH = 7, CURRENT = 8;
const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

// One answer record as the host decoded it.
struct Answer {
  std::int32_t code = 0;
  std::vector<std::string> moves;  // a line's moves as text
  std::int32_t scoreValue = 0, scoreKind = 0, depth = 0, lineCount = 0;
  Clock::time_point at;
};

std::string MoveText(const InterfaceMove& m) {
  std::string text = {static_cast<char>('a' + m.from / 8), static_cast<char>('1' + m.from % 8),
                      static_cast<char>('a' + m.to / 8), static_cast<char>('1' + m.to % 8)};
  if (m.promotion >= 2 && m.promotion <= 5) text += "qnbr"[m.promotion - 2];
  return text;
}

void TakeLine(const LineRecord& line, Answer& answer) {
  for (std::int32_t word : line.moves.values) answer.moves.push_back(MoveText(InterfaceMove::FromWord(word)));
  answer.scoreValue = line.score.value;
  answer.scoreKind = line.score.kind & 0xffff;
  answer.depth = line.progress.depth;
}

class Host {
 public:
  static Host& Instance() {
    static Host* const host = new Host;
    return *host;
  }
  static std::int32_t Callback(std::int32_t, BytePair* block) {
    Archive archive;
    archive.LoadBytes(block->data, block->length);
    Host& self = Instance();
    std::vector<Answer> decoded;
    if (archive.BeginChunk()) {
      const std::int32_t n = archive.ReadInt32();
      for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t start = archive.Position();
        archive.BeginChunk();
        Answer answer;
        answer.code = archive.ReadInt32();
        answer.at = Clock::now();
        archive.SetPosition(start);
        switch (answer.code) {
          case LINE: {
            LineRecord line;
            line.Read(archive);
            TakeLine(line, answer);
            break;
          }
          case LINES: {
            MultiLineMessage lines;
            lines.Read(archive);
            answer.lineCount = lines.Count();
            if (lines.Count() > 0) TakeLine(lines.Line(0), answer);
            break;
          }
          case DEPTH: {
            ProgressMessage progress;
            progress.Read(archive);
            answer.depth = progress.depth;
            break;
          }
          default:
            archive.BeginChunk();
            archive.EndChunk();
            break;
        }
        decoded.push_back(answer);
      }
    }
    {
      std::lock_guard lock(self.mutex_);
      self.answers_.insert(self.answers_.end(), decoded.begin(), decoded.end());
    }
    self.changed_.notify_all();
    return 0;
  }
  // The answers after the last one taken up to the first of `code`; empty on time-out.
  std::vector<Answer> Until(std::int32_t code, std::chrono::milliseconds timeout = 30s) {
    std::unique_lock lock(mutex_);
    std::vector<Answer> seen;
    changed_.wait_for(lock, timeout, [&] {
      for (std::size_t i = read_; i < answers_.size(); ++i) {
        if (answers_[i].code != code) continue;
        seen.assign(answers_.begin() + static_cast<std::ptrdiff_t>(read_), answers_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        read_ = i + 1;
        return true;
      }
      return false;
    });
    return seen;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Answer> answers_;
  std::size_t read_ = 0;
};

using Command = engineapi::test::CodeCommand;

void Send(const MessageRecord& command) { engineapi::test::SendCommands({&command}); }
void Send(std::int32_t code) { Send(Command(code)); }

std::vector<std::int32_t> Codes(const std::vector<Answer>& answers) {
  std::vector<std::int32_t> codes;
  for (const Answer& a : answers) codes.push_back(a.code);
  return codes;
}

// The last answer of `code`, or null.
const Answer* Last(const std::vector<Answer>& answers, std::int32_t code) {
  for (auto it = answers.rbegin(); it != answers.rend(); ++it)
    if (it->code == code) return &*it;
  return nullptr;
}

SearchRequest Request(const std::string& fen, std::int32_t t3, std::int32_t t1 = 0) {
  SearchRequest request;
  std::string error;
  EXPECT_TRUE(zeltomax_tool::ReadFen(fen, request.position.position, &error)) << fen << error;
  request.time.values[3] = t3;
  request.time.values[1] = t1;
  return request;
}

// The thread sanitizer's run keeps to the cases where threads meet; the long single-threaded
// searches run in the other trees.
#if defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_TSAN() GTEST_SKIP() << "single-threaded search: run in the other trees"
#else
#define SKIP_UNDER_TSAN() (void)0
#endif

class ZeltomaxDriverTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    DllMainHandler(ZeltomaxLibrary(), PROCESS_ATTACH);
    BytePair reply{nullptr, 0};
    DescribeEngine(ZeltomaxLibrary(), &reply);
  }
  void TearDown() override {
    Send(CMD_STOP);
    Host::Instance().Until(ANSWER_SEARCH_FINISHED, 200ms);
    for (int i = 0; i < 100 && platform::read_word(EngineReady) != 0; ++i) {
      Send(CMD_CLOSE);
      Host::Instance().Until(ANSWER_CLOSED, 200ms);
    }
    platform::join_started_threads();
  }
  static void Open(const std::string& tablebaseFolder = "") {
    GuiSettings open;
    open.connection.callback = {RegisterHostCallback(&Host::Callback), 7};
    open.hash.kilobytes = 8192;
    if (!tablebaseFolder.empty()) open.settings[0].text1 = RefString(tablebaseFolder.c_str());
    Send(open);
    ASSERT_FALSE(Host::Instance().Until(ANSWER_OPENED).empty());
  }
  static std::vector<Answer> SearchOnce(const SearchRequest& request) {
    Send(request);
    return Host::Instance().Until(ANSWER_SEARCH_FINISHED);
  }
};

TEST_F(ZeltomaxDriverTest, FixedDepthAndRootsWithoutMoves) {
  Open();
  const auto start = Clock::now();
  const std::vector<Answer> answers = SearchOnce(Request(START, 0x02, 5));
  const auto elapsed = Clock::now() - start;
  // The line waits for depth 7 and is sent once, at the end; no depth message before 200 ms.
  if (elapsed < 180ms) {
    EXPECT_EQ(Codes(answers), (std::vector<std::int32_t>{ANSWER_SEARCH_STARTED, STATS, LINE, ANSWER_SEARCH_FINISHED}));
  }
  const Answer* line = Last(answers, LINE);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->depth, 5);
  EXPECT_FALSE(line->moves.empty());
  EXPECT_EQ(line->scoreKind, 1);
  for (const char* fen : {"k7/1Q6/1K6/8/8/8/8/8 b - -", "k7/8/1QK5/8/8/8/8/8 b - -"})  // mated, stalemated
    EXPECT_EQ(Codes(SearchOnce(Request(fen, 0x02, 5))),
              (std::vector<std::int32_t>{ANSWER_SEARCH_STARTED, ANSWER_SEARCH_FINISHED}))
        << fen;
  EXPECT_EQ(Codes(SearchOnce(Request("rnbqkbnP/pppppppp/8/8/8/8/PPPPPPP1/RNBQKBNR w KQq -", 0x02, 5))),
            (std::vector<std::int32_t>{ANSWER_SEARCH_STARTED, ANSWER_SEARCH_FINISHED}))
      << "no position: a pawn on the last rank";
}

using Problem = zelto::test::DirectMate;

TEST_F(ZeltomaxDriverTest, DirectMatesReportMateInNWithAKey) {
  SKIP_UNDER_TSAN();
  Open();
  const std::vector<Problem> problems = zelto::test::shared_direct_mates(2);
  ASSERT_EQ(problems.size(), 14u);
  int exact = 0;
  for (const Problem& p : problems) {
    // Without a time limit the mate rule ends the search: at depth 7 after two iterations
    // with a mate, at depth 9 at the latest, which can be before the shortest mate shows.
    const std::vector<Answer> answers = SearchOnce(Request(p.fen, 0x02, 13));
    const Answer* line = Last(answers, LINE);
    ASSERT_NE(line, nullptr) << p.fen;
    ASSERT_FALSE(line->moves.empty());
    EXPECT_EQ(line->scoreKind, 2) << p.fen;
    EXPECT_GE(line->scoreValue, p.moves) << p.fen << ": no mate is shorter than the published one";
    if (line->scoreValue != p.moves) continue;
    ++exact;
    EXPECT_NE(std::find(p.keys.begin(), p.keys.end(), line->moves[0]), p.keys.end()) << p.fen << " " << line->moves[0];
  }
  // All but two at their length; those two come out a move longer.
  EXPECT_GE(exact, 12);
}

TEST_F(ZeltomaxDriverTest, StopEndsAnInfiniteSearchAndAShortClockItsBudget) {
  Open();
  Send(Request(START, 0x04));
  std::this_thread::sleep_for(300ms);
  const auto stopped = Clock::now();
  Send(CMD_STOP);
  const std::vector<Answer> answers = Host::Instance().Until(ANSWER_SEARCH_FINISHED);
  ASSERT_GE(answers.size(), 4u);
  // Loaded machines and sanitizers: a generous bound for "at once".
  EXPECT_LT(answers.back().at - stopped, 1s);
  const std::vector<std::int32_t> codes = Codes(answers);
  EXPECT_EQ(std::vector<std::int32_t>(codes.end() - 3, codes.end()),
            (std::vector<std::int32_t>{STATS, LINE, ANSWER_SEARCH_FINISHED}));

  // One second of sudden death: a target of 43 ms and at most 129 ms.
  SearchRequest clock = Request(START, 0x01);
  clock.time.clocks[0].values[0] = 100;
  clock.time.clocks[0].values[2] = 32767;
  const auto start = Clock::now();
  const std::vector<Answer> timed = SearchOnce(clock);
  EXPECT_LT(Clock::now() - start, 1s);
  ASSERT_NE(Last(timed, LINE), nullptr);
}

TEST_F(ZeltomaxDriverTest, MoveNowReportsTheBestMoveAndSearchesTheOthers) {
  Open();
  // Three legal moves: Ka2, Kb1, Kb2.
  Send(Request("7k/8/8/8/8/8/6p1/K7 w - -", 0x04));
  std::this_thread::sleep_for(200ms);
  Send(CMD_MOVE_NOW);
  const std::vector<Answer> first = Host::Instance().Until(CURRENT);
  std::this_thread::sleep_for(200ms);
  Send(CMD_MOVE_NOW);
  const std::vector<Answer> second = Host::Instance().Until(CURRENT);
  std::this_thread::sleep_for(100ms);
  Send(CMD_STOP);
  const std::vector<Answer> third = Host::Instance().Until(ANSWER_SEARCH_FINISHED);
  const Answer* a = Last(first, LINE);
  const Answer* b = Last(second, LINE);
  const Answer* c = Last(third, LINE);
  ASSERT_TRUE(a && b && c);
  const std::vector<std::string> legal = {"a1a2", "a1b1", "a1b2"};
  for (const Answer* line : {a, b, c})
    EXPECT_NE(std::find(legal.begin(), legal.end(), line->moves.at(0)), legal.end()) << line->moves.at(0);
  EXPECT_NE(a->moves[0], b->moves[0]) << "the second pass leaves out the move reported";
  // Every move was reported: the third pass searches them all again.
  EXPECT_EQ(third.back().code, ANSWER_SEARCH_FINISHED);
}

TEST_F(ZeltomaxDriverTest, PonderingGoesOnPastItsBudgetUntilThePonderHit) {
  Open();
  // One second of sudden death: the budget is 43 ms, but a pondering search keeps on.
  SearchRequest request = Request(START, 0x01);
  request.time.clocks[0].values[0] = 100;
  request.time.clocks[0].values[2] = 32767;
  request.time.values[2] = 1;
  Send(request);
  EXPECT_TRUE(Host::Instance().Until(ANSWER_SEARCH_FINISHED, 400ms).empty()) << "ended while pondering";
  const auto hit = Clock::now();
  Send(CMD_PONDER_HIT);
  const std::vector<Answer> answers = Host::Instance().Until(ANSWER_SEARCH_FINISHED);
  ASSERT_FALSE(answers.empty());
  EXPECT_LT(answers.back().at - hit, 1s) << "the time was up: the ponder hit ends the search at once";
  EXPECT_NE(Last(answers, LINE), nullptr);
}

TEST_F(ZeltomaxDriverTest, ExcludedRootMoves) {
  Open();
  const auto excluding = [](std::vector<const char*> moves) {
    SearchRequest request = Request("7k/8/8/8/8/8/6p1/K7 w - -", 0x02, 6);
    request.excluded.value0 = 1;
    for (const char* m : moves) {
      InterfaceMove move;
      move.from = static_cast<std::uint8_t>((m[0] - 'a') * 8 + (m[1] - '1'));
      move.to = static_cast<std::uint8_t>((m[2] - 'a') * 8 + (m[3] - '1'));
      request.excluded.moves.values.push_back(move.ToWord());
    }
    const std::vector<Answer> answers = SearchOnce(request);
    const Answer* line = Last(answers, LINE);
    return line && !line->moves.empty() ? line->moves[0] : std::string();
  };
  EXPECT_EQ(excluding({"a1a2", "a1b1"}), "a1b2");
  EXPECT_EQ(excluding({"a1a2", "a1b2"}), "a1b1");
  const std::string all = excluding({"a1a2", "a1b1", "a1b2"});
  EXPECT_TRUE(all == "a1a2" || all == "a1b1" || all == "a1b2") << "a list that leaves no move is ignored: " << all;
}

TEST_F(ZeltomaxDriverTest, ThreeLinesAtDepthTen) {
  Open();
  SearchRequest request = Request(START, 0x02, 10);
  request.time.values[0] = 3;
  const std::vector<Answer> answers = SearchOnce(request);
  const Answer* lines = Last(answers, LINES);
  ASSERT_NE(lines, nullptr);
  EXPECT_EQ(lines->lineCount, 3);
  EXPECT_EQ(Last(answers, LINE), nullptr) << "a multi-line search reports its lines together";
  std::size_t full = 0;
  for (const Answer& a : answers) full += a.code == LINES && a.lineCount == 3 ? 1 : 0;
  EXPECT_GE(full, 2u) << "per line from depth 9, and at the end";
}

TEST_F(ZeltomaxDriverTest, ServiceLineWhileARealSearchRuns) {
  Open();
  SearchRequest request = Request("r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 9", 0x04);
  request.time.values[4] = 0x20 | 0x400;  // the service line and the history statistics
  Send(request);
  const std::vector<Answer> upToService = Host::Instance().Until(SERVICE, 8s);
  Send(CMD_STOP);
  const std::vector<Answer> rest = Host::Instance().Until(ANSWER_SEARCH_FINISHED);
  ASSERT_FALSE(upToService.empty()) << "no service line within 8 s";
  EXPECT_EQ(rest.back().code, ANSWER_SEARCH_FINISHED);
}

// The bitbase path: KRP v KR searched through the host answers differently with the bitbase
// than without it (the probe answers inside the search), and the move played keeps the win by
// the real Syzygy tables.
TEST_F(ZeltomaxDriverTest, KrpKrTakesTheBitbasePathAndPlaysAWinningMove) {
  SKIP_UNDER_TSAN();
  Open();
  bitbase_test::load_oracle();  // Syzygy, and the bitbases from the build tree
  // Lucena: white king b8, pawn b7, rook c1; black king d8, rook a2; white to move wins.
  const std::string fen = "1K1k4/1P6/8/8/8/8/r7/2R5 w - -";
  const auto search = [&] {
    Send(CMD_NEW_GAME);
    const std::vector<Answer> answers = SearchOnce(Request(fen, 0x02, 10));
    const Answer* line = Last(answers, LINE);
    EXPECT_NE(line, nullptr);
    return line ? *line : Answer{};
  };
  const Answer with = search();
  FreeBitbases();
  const Answer without = search();
  LoadBitbases();
  EXPECT_TRUE(with.scoreValue != without.scoreValue || with.moves != without.moves)
      << "the same answer without the bitbase: its probe never answered";
  ASSERT_FALSE(with.moves.empty());
  zelto::Position position;
  ASSERT_TRUE(position.setFen(fen));
  position.updateCheckInfo();
  const zelto::Move move = zelto::parse_legal_move(position, with.moves[0]);
  ASSERT_NE(move, zelto::MOVE_NONE) << with.moves[0];
  position.doMove(move, position.givesCheck(move));
  int success = 0;
  const int wdl = zelto::probe_wdl(position, zelto::empty_history(), &success);
  ASSERT_NE(success, 0);
  EXPECT_LT(wdl, 0) << with.moves[0] << " lets the win go";
  EXPECT_GT(with.scoreValue, 0);
}

TEST_F(ZeltomaxDriverTest, MateInNFromATableNalimovGenWrote) {
  SKIP_UNDER_TSAN();
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/zeltomax-kqk-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path folder = pattern;
  // The engine reads the tables of the host's folder from its Tablebase folder.
  const std::string command =
      std::string(NALIMOV_GEN_PATH) + " kqk --out " + (folder / "Tablebase").string() + " > /dev/null";
  fs::create_directories(folder / "Tablebase");
  ASSERT_EQ(std::system(command.c_str()), 0);
  Open(folder.string() + "/");
  // The table's own distance through the engine's probe: KQ v K, white to move.
  nativetablebases::TbMaterialCounts counts{};
  counts.count[4] = 1;  // a white queen
  // White king a1, queen b1; the black king in the middle, where the table answers.
  int searched = 0;
  for (int blackKing : {36, 35, 44, 27, 43, 45, 28, 37}) {
    nativetablebases::TbSquareList white{}, black{};
    white.square[0] = 0;
    white.square[20] = 1;
    black.square[0] = blackKing;
    std::int32_t distance = 0;
    if (nativetablebases::ProbeFunction(&counts, &white, &black, 0, 0, &distance) == 0 || distance <= 1) continue;
    std::string fen = "8/8/8/8/8/8/8/KQ6 w - -";
    const int rank = blackKing / 8, file = blackKing % 8;
    std::string row = (file > 0 ? std::to_string(file) : "") + "k" + (file < 7 ? std::to_string(7 - file) : "");
    fen = "";
    for (int r = 7; r >= 0; --r) fen += (r == rank ? row : (r == 0 ? std::string("KQ6") : std::string("8"))) + (r ? "/" : "");
    fen += " w - -";
    const std::vector<Answer> answers = SearchOnce(Request(fen, 0x02, 20));
    const Answer* line = Last(answers, LINE);
    ASSERT_NE(line, nullptr) << fen;
    EXPECT_EQ(line->scoreKind, 2) << fen;
    EXPECT_EQ(line->scoreValue, distance) << fen;
    if (++searched == 2) break;
  }
  EXPECT_EQ(searched, 2) << "the table answers for the kings in the middle";
  fs::remove_all(folder);
}

}  // namespace
}  // namespace zeltomax
