// The service thread's passes over a search in progress, with the search's records filled by
// hand: the line it reports (moves replayed on its own records, the score of the first move
// with a best move, the main hash's continuation), what it leaves unsent, records that hold
// moves the position does not allow, a search that begins or ends while a pass is under way,
// and a pass that fails.
#include "nativeengine/service_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "engineapi/answer_records.h"
#include "engineapi/archive.h"
#include "engineapi/message_channel.h"
#include "nativeengine/engine_commands.h"
#include "nativeengine/engine_records.h"
#include "nativeengine/engine_setup.h"
#include "nativeengine/engine_state.h"
#include "nativeengine/hash_tables.h"
#include "nativeengine/make_move.h"
#include "nativeengine/move_generation.h"
#include "nativeengine/move_ordering.h"
#include "nativeengine/request_setup.h"
#include "nativeengine/search_driver.h"
#include "nativeengine/search_output.h"
#include "nativeengine/ply_stack.h"
#include "nativeengine/search_request_queue.h"
#include "platform/thread.h"
#include "platform/tick_count.h"
#include "position_setup.h"
#include "watchdog.h"

namespace zeltomax {
namespace {

using namespace engineapi;

// Every message the channel hands over, as the service line it holds (kind 25 only).
std::mutex sentMutex;
std::vector<std::vector<std::uint8_t>> sent;

std::int32_t Capture(std::int32_t, BytePair* block) {
  const auto* p = static_cast<const std::uint8_t*>(block->data);
  std::lock_guard lock(sentMutex);
  sent.emplace_back(p, p + block->length);
  return 0;
}

std::vector<ServiceLineRecord> TakeLines() {
  std::lock_guard lock(sentMutex);
  std::vector<ServiceLineRecord> lines;
  for (const auto& message : sent) {
    Archive archive;
    archive.LoadBytes(message.data(), static_cast<std::int32_t>(message.size()));
    archive.BeginChunk();
    EXPECT_EQ(archive.ReadInt32(), 1) << "one record per message";
    ServiceLineRecord line;
    EXPECT_TRUE(line.Read(archive)) << "a kind-25 record";
    lines.push_back(line);
  }
  sent.clear();
  return lines;
}

// The code of each message's record, in the order sent.
std::vector<std::int32_t> TakeCodes() {
  std::lock_guard lock(sentMutex);
  std::vector<std::int32_t> codes;
  for (const auto& message : sent) {
    Archive archive;
    archive.LoadBytes(message.data(), static_cast<std::int32_t>(message.size()));
    archive.BeginChunk();
    EXPECT_EQ(archive.ReadInt32(), 1) << "one record per message";
    archive.BeginChunk();
    codes.push_back(archive.ReadInt32());
  }
  sent.clear();
  return codes;
}

std::size_t SentCount() {
  std::lock_guard lock(sentMutex);
  return sent.size();
}

std::string Text(const InterfaceMove& m) {
  if (m == InterfaceMove{}) return "0000";
  return {static_cast<char>('a' + m.from / 8), static_cast<char>('1' + m.from % 8), static_cast<char>('a' + m.to / 8),
          static_cast<char>('1' + m.to % 8)};
}

std::vector<std::string> Moves(const ServiceLineRecord& line) {
  std::vector<std::string> out;
  for (const auto& pair : line.annotated.pairs) out.push_back(Text(pair.move) + (pair.value ? "*" : ""));
  return out;
}

int Square(const char* name) { return (name[0] - 'a') * 8 + (name[1] - '1'); }

// The move as the record that led to it holds it.
EngineMove Full(const PlyRecord* record, const char* text) {
  const EngineMove move = TestPseudoLegal(record, MakeEngineMove(Square(text), Square(text + 2)));
  EXPECT_NE(move, 0u) << text;
  return move;
}

class ServiceLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TakeEngine();
    ComputeHashSizes(0);
    ASSERT_TRUE(InitEngineTables());
    std::string error;
    ASSERT_TRUE(zeltomax_tool::SetRootFromFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", &error)) << error;
    root_ = MainSearchContext.root;
    for (int ply = 0; ply < 64; ++ply) root_[ply].bestMove = 0;
    ResetServiceRecords();
    LibraryChannel().InstallCallback({reinterpret_cast<std::uintptr_t>(&Capture), 0});
    SearchRequest request;
    request.time.values[4] = REQUEST_SERVICE_LINE;
    EnqueueSearchRequest(request);
    SearchRequests().TakeNext();
    SearchStatus.store(STATUS_SEARCHING);
    AbortSearch.store(0);
    ProgressFlags.store(PROGRESS_FIRST_ROOT_MOVE);
    SearchStartTick.store(platform::tick_count() - 2000);
    IterationDepth.store(5);
    SearchServiceLength.store(0);
    SearchServiceDepth.store(0);
    TakeLines();
  }
  void TearDown() override {
    SearchRequests().FinishRunning();
    SearchStatus.store(0);
    AbortSearch.store(1);
    ProgressFlags.store(0);
    LibraryChannel().InstallCallback({});
    FreeEngineTables();
    ReleaseEngine();
  }

  // Plays e2e4 e7e5 on the search's own records, with g1f3 as the best move found at ply 2.
  void SearchLine(std::int32_t best) {
    ASSERT_NE(MakeAndTest(root_, Full(root_, "e2e4")), ILLEGAL_POSITION);
    ASSERT_NE(MakeAndTest(root_ + 1, Full(root_ + 1, "e7e5")), ILLEGAL_POSITION);
    root_[2].bestMove = Full(root_ + 2, "g1f3");
    root_[2].best = best;
    root_[2].alpha = -100;
    root_[2].beta = 100;
  }

  PlyRecord* root_ = nullptr;
  ServiceState state_;
};

TEST_F(ServiceLineTest, TheLineToTheFirstBestMoveWithItsScoreAndTheHashContinuation) {
  SearchLine(50);
  // The main hash continues the line after g1f3 with b8c6.
  ASSERT_NE(MakeAndTest(root_ + 2, root_[2].bestMove), ILLEGAL_POSITION);
  root_[3].bestMove = Full(root_ + 3, "b8c6");
  root_[3].depth = 8;
  StoreLowerWithMove(root_ + 3, 0);
  root_[3].move = 0;  // the search is not that deep: the walk must stop at the best move

  RunServicePass(state_);
  std::vector<ServiceLineRecord> lines = TakeLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Moves(lines[0]), (std::vector<std::string>{"e2e4", "e7e5", "g1f3*", "b8c6"}));
  ASSERT_EQ(lines[0].annotated.items.size(), 1u);
  const ScoreRecord expected = ToOutputScore(50);
  EXPECT_EQ(lines[0].annotated.items[0].values[0], expected.value);
  EXPECT_EQ(lines[0].annotated.items[0].values[1], expected.kind);
  EXPECT_EQ(lines[0].statistics.values[0], TotalNodeCount()) << "the search's node count";
  EXPECT_EQ(SearchServiceLength.load(), 3) << "the line before the hash's continuation";
  EXPECT_EQ(SearchServiceDepth.load(), 5);

  RunServicePass(state_);
  EXPECT_TRUE(TakeLines().empty()) << "the same line again is not sent";
  root_[2].best = -80;
  RunServicePass(state_);
  lines = TakeLines();
  ASSERT_EQ(lines.size(), 1u) << "a new score is";
  EXPECT_EQ(lines[0].annotated.items[0].values[0], ToOutputScore(-80).value);
  // A closed window carries no score.
  root_[2].alpha = 99;
  IterationDepth.store(6);
  RunServicePass(state_);
  lines = TakeLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].annotated.items.empty());
}

TEST_F(ServiceLineTest, NothingBeforeTheQuietTimeOrWithoutTheRequestFlag) {
  SearchLine(10);
  SearchStartTick.store(platform::tick_count());
  RunServicePass(state_);
  EXPECT_TRUE(TakeLines().empty()) << "within 1500 ms of the start";
  SearchStartTick.store(platform::tick_count() - 2000);
  AbortSearch.store(1);
  RunServicePass(state_);
  EXPECT_TRUE(TakeLines().empty()) << "while AbortSearch is set";
  AbortSearch.store(0);
  SearchStatus.fetch_or(STATUS_STOPPED);
  RunServicePass(state_);
  EXPECT_TRUE(TakeLines().empty()) << "after the search stopped";
  SearchStatus.store(STATUS_SEARCHING);
  SearchRequests().FinishRunning();
  SearchRequests().Enqueue(SearchRequest{});
  SearchRequests().TakeNext();
  RunServicePass(state_);
  EXPECT_TRUE(TakeLines().empty()) << "the request did not ask for the line";
}

TEST_F(ServiceLineTest, OutsideTheFirstRootMoveTheMovePathIsReported) {
  ProgressFlags.store(PROGRESS_FIRST_ROOT_MOVE | PROGRESS_FAIL_HIGH);
  std::fill(std::begin(MainSearchContext.movePath), std::end(MainSearchContext.movePath), 0xffffffffu);
  RunServicePass(state_);
  EXPECT_TRUE(TakeLines().empty()) << "nothing searched yet";
  MainSearchContext.movePath[0] = Full(root_, "d2d4");
  MainSearchContext.movePath[1] = 0;  // a null move
  MainSearchContext.movePath[2] = MOVE_PATH_END;
  RunServicePass(state_);
  const std::vector<ServiceLineRecord> lines = TakeLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Moves(lines[0]), (std::vector<std::string>{"d2d4", "0000"}));
}

// The line's score is halved when the root move goes back to a position of the game, judged
// on the position the thread replayed: the search rewrites its record at ply 1 with every root
// move it takes up, and here the thread finds it half written (counter and key of another move).
TEST_F(ServiceLineTest, TheRepetitionRuleReadsTheReplayedPositionNotTheLiveRecord) {
  SearchPosition request;
  std::string error;
  ASSERT_TRUE(zeltomax_tool::ReadFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", request.position, &error));
  for (const char* m : {"g1f3", "g8f6", "f3g1", "f6g8"})
    request.moves.values.push_back(InterfaceMove{static_cast<std::uint8_t>(Square(m)),
                                                 static_cast<std::uint8_t>(Square(m + 2)), 0, 0}
                                       .ToWord());
  SetupRequestPosition(request);
  ASSERT_EQ(root_, MainSearchContext.root);
  ASSERT_EQ(root_->reversible, 4);
  // g1f3 again: the position after the game's first move.
  ASSERT_NE(MakeAndTest(root_, Full(root_, "g1f3")), ILLEGAL_POSITION);
  root_[1].bestMove = Full(root_ + 1, "g8f6");
  root_[1].best = -100;
  root_[1].alpha = -200;
  root_[1].beta = 200;
  RootMoveIndex.store(0);
  RootMoveBonus[0] = 0;
  root_[1].reversible = 0;
  root_[1].key ^= 0xffffffff00000000u;

  RunServicePass(state_);
  const std::vector<ServiceLineRecord> lines = TakeLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Moves(lines[0]), (std::vector<std::string>{"g1f3", "g8f6*"}));
  ASSERT_EQ(lines[0].annotated.items.size(), 1u);
  EXPECT_EQ(lines[0].annotated.items[0].values[0], ToOutputScore(100 >> 1).value) << "the repetition halves the score";
}

// A host that answers the history statistics with a new game, when the search ended meanwhile:
// the engine is free, so the new game clears the tables at once, inside the callback on the
// service thread. Nothing that thread holds while it calls the host may stand in the way.
std::int32_t NewGameOnHistory(std::int32_t context, BytePair* block) {
  Capture(context, block);
  Archive archive;
  archive.LoadBytes(block->data, block->length);
  archive.BeginChunk();
  archive.ReadInt32();  // one record
  archive.BeginChunk();
  if (archive.ReadInt32() == HistoryStatisticsRecord::TAG) {
    ReleaseEngine();  // the search has ended
    CmdNewGame(nullptr, nullptr);
  }
  return 0;
}

TEST_F(ServiceLineTest, AHostThatAnswersTheHistoryWithANewGameDoesNotHang) {
  SearchRequests().FinishRunning();
  SearchRequest request;
  request.time.values[4] = REQUEST_HISTORY;
  EnqueueSearchRequest(request);
  SearchRequests().TakeNext();
  IterationDepth.store(9);
  ClearHistory();
  HistoryTable[WHITE_KNIGHT][Square("g1") | Square("f3") << 6] = 5;
  state_.rememberedStart = SearchStartTick.load();
  state_.passCount = 2;  // this pass is the one that sends them
  platform::interlocked_exchange(EngineReady, 1);
  TablesClean = 0;
  NewGameDone = 1;
  QuietOrderTable[WHITE_KING][63] = 7;
  LibraryChannel().InstallCallback({reinterpret_cast<std::uintptr_t>(&NewGameOnHistory), 0});
  {
    zelto::test::Watchdog watchdog("a service pass whose history statistics the host answers with a new game",
                            std::chrono::seconds(10));
    RunServicePass(state_);
  }
  EXPECT_EQ(QuietOrderTable[WHITE_KING][63], 2048u) << "the new game cleared the tables at once";
  std::lock_guard lock(sentMutex);
  EXPECT_EQ(sent.size(), 1u) << "the history statistics were sent";
  sent.clear();
  platform::interlocked_exchange(EngineReady, 0);
  TakeEngine();  // the fixture gives it back
}

// Words the position does not allow, as a search that moved on leaves them: the replay refuses
// them, and whatever line is sent starts with a legal move of the start position.
TEST_F(ServiceLineTest, StaleRecordsAreRefusedNotPlayed) {
  const std::set<std::string> legal = {"a2a3", "a2a4", "b2b3", "b2b4", "c2c3", "c2c4", "d2d3", "d2d4", "e2e3", "e2e4",
                                       "f2f3", "f2f4", "g2g3", "g2g4", "h2h3", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"};
  std::mt19937 random(42);
  for (int round = 0; round < 200; ++round) {
    for (int ply = 1; ply <= SERVICE_WALK_PLIES; ++ply) {
      root_[ply].move = static_cast<EngineMove>(random());
      root_[ply].bestMove = random() % 4 == 0 ? static_cast<EngineMove>(random()) : 0;
      root_[ply].best = static_cast<std::int32_t>(random() % 2000) - 1000;
      root_[ply].alpha = -5000;
      root_[ply].beta = 5000;
    }
    if (round % 2 == 0) root_[1].move = Full(root_, "c2c4");
    IterationDepth.store(round + 10);
    RunServicePass(state_);
    for (const ServiceLineRecord& line : TakeLines()) {
      ASSERT_FALSE(line.annotated.pairs.empty());
      EXPECT_TRUE(legal.count(Text(line.annotated.pairs[0].move))) << Text(line.annotated.pairs[0].move);
    }
  }
}

// ---- A search that begins or ends while a pass is under way, and a pass that fails

// The search thread's side: what it does runs on a thread of its own, and the pass waits until
// that is done or the thread stands still at `holdsAt` (about to take ServiceLock, or waiting
// for the pass), whichever the code makes it do.
std::thread searchThread;
std::atomic<bool> searchDone{false};
std::atomic<bool> searchHeld{false};
std::atomic<ServiceStep> holdsAt{ServiceStep::SEARCH_LOCKS};

void SearchThreadDoes(void (*work)(), ServiceStep holds) {
  searchDone = false;
  searchHeld = false;
  holdsAt = holds;
  searchThread = std::thread([work] {
    work();
    searchDone = true;
  });
  while (!searchDone.load() && !searchHeld.load()) std::this_thread::yield();
}

// Marks the search thread held at its step; true when `step` is one of the search thread's.
bool SearchStep(ServiceStep step) {
  if (step != ServiceStep::SEARCH_LOCKS && step != ServiceStep::SEARCH_WAITS) return false;
  if (step == holdsAt.load()) searchHeld = true;
  return true;
}

struct StepHookScope {
  explicit StepHookScope(void (*hook)(ServiceStep)) { SetServiceStepHook(hook); }
  ~StepHookScope() {
    SetServiceStepHook(nullptr);
    if (searchThread.joinable()) searchThread.join();
  }
};

// While the pass checks, under ServiceLock, the search it first looked at: that search has
// ended (its end leaves AbortSearch set) and the next request, which asks for no line, has been
// taken; now its thread begins it.
void NextSearchBeginsAsThePassChecks(ServiceStep step) {
  if (SearchStep(step) || step != ServiceStep::PASS_CHECKS) return;
  AbortSearch.store(1);
  SearchRequests().FinishRunning();
  EnqueueSearchRequest(SearchRequest{});
  SearchRequests().TakeNext();
  SearchThreadDoes(BeginServicePasses, ServiceStep::SEARCH_LOCKS);
}

// A pass walks only the search it first looked at: the next search begins only once the pass
// has let go of ServiceLock, so the pass never walks it for a line it did not ask for.
TEST_F(ServiceLineTest, ASearchThatBeginsWhileAPassChecksIsNotWalkedByIt) {
  SearchLine(50);
  zelto::test::Watchdog watchdog("a pass while the next search begins", std::chrono::seconds(20));
  {
    StepHookScope hook(NextSearchBeginsAsThePassChecks);
    RunServicePass(state_);
  }
  EXPECT_TRUE(searchDone.load());
  EXPECT_EQ(AbortSearch.load(), 0) << "the next search began";
  EXPECT_TRUE(TakeCodes().empty()) << "a line about the next search, which did not ask for one";
}

// As the pass is about to send, the search ends: its thread sends its 6 once the pass is through.
void SearchEndsAsThePassSends(ServiceStep step) {
  if (SearchStep(step) || step != ServiceStep::PASS_SENDS) return;
  SearchThreadDoes(
      [] {
        EndServicePasses();
        SendCoded(ANSWER_SEARCH_FINISHED);
      },
      ServiceStep::SEARCH_WAITS);
}

// Nothing a pass sends about a search comes after the search's 6: the search's end waits for a
// pass that has let go of ServiceLock and not yet sent.
TEST_F(ServiceLineTest, ASearchsSixWaitsForThePassUnderWay) {
  SearchLine(50);
  zelto::test::Watchdog watchdog("a pass while its search ends", std::chrono::seconds(20));
  {
    StepHookScope hook(SearchEndsAsThePassSends);
    RunServicePass(state_);
  }
  EXPECT_TRUE(searchDone.load());
  EXPECT_EQ(TakeCodes(), (std::vector<std::int32_t>{ServiceLineRecord::KIND, ANSWER_SEARCH_FINISHED}));
}

// The first pass that gets as far as its check fails as when the memory for its line runs out.
std::atomic<int> passesChecked{0};
void FirstPassFails(ServiceStep step) {
  if (step == ServiceStep::PASS_CHECKS && passesChecked.fetch_add(1) == 0) throw std::bad_alloc();
}

// A pass that fails costs that pass's report only: the thread goes on, and the next pass sends
// the line.
TEST_F(ServiceLineTest, APassThatFailsLeavesTheThreadRunning) {
  SearchLine(50);
  passesChecked = 0;
  zelto::test::Watchdog watchdog("the service thread after a failed pass", std::chrono::seconds(30));
  bool running = false;
  {
    StepHookScope hook(FirstPassFails);
    ASSERT_TRUE(StartServiceThread());
    while (passesChecked.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ServiceEvent().Set();  // the next pass now, not after the thread's wait
    while (SentCount() == 0 && ServiceRunning.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    running = ServiceRunning.load() != 0;
    StopServiceThread();
    platform::join_started_threads();
  }
  EXPECT_TRUE(running) << "the failed pass ended the service thread";
  const std::vector<ServiceLineRecord> lines = TakeLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Moves(lines[0]), (std::vector<std::string>{"e2e4", "e7e5", "g1f3*"}));
}

}  // namespace
}  // namespace zeltomax
