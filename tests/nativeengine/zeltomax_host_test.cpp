// Zeltomax as a host sees it: nihost loads the 32-bit library, reads its description and
// drives every command through `CommandEntry`; the engine's own records, written here, are
// decoded by nihost's independent reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "engineapi/archive.h"
#include "nativeengine/engine_records.h"
#include "process_harness.h"

namespace zeltomax {
namespace {

using namespace std::chrono_literals;
using zelto::test::ProcessHarness;

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

class ZeltomaxHostTest : public ::testing::Test {
 protected:
  void Start(const char* language = nullptr) {
    if (language)
      setenv("LANG", language, 1);
    else
      unsetenv("LANG");
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    host_ = std::make_unique<ProcessHarness>(NIHOST_PATH, std::vector<std::string>{ZELTOMAX_PATH});
    ASSERT_TRUE(host_->waitFor("loaded .*")) << "nihost did not load Zeltomax";
  }
  void TearDown() override {
    if (!host_) return;
    host_->send("quit");
    EXPECT_EQ(host_->waitExit(20s), 0);
  }
  bool Expect(const std::string& command, const std::string& pattern) {
    host_->send(command);
    return host_->waitFor(pattern).has_value();
  }
  // The answer lines that follow `command` up to the first line matching `last`.
  std::vector<std::string> Answers(const std::string& command, const std::string& last) {
    host_->send(command);
    std::vector<std::string> lines;
    for (const std::string& line : host_->readUntil(last))
      if (line.rfind("answer ", 0) != 0 && line.rfind("sent ", 0) != 0) lines.push_back(line);
    return lines;
  }

  std::unique_ptr<ProcessHarness> host_;
};

TEST_F(ZeltomaxHostTest, DescriptionWithTheOptionsInTheUsersLanguage) {
  Start("C");
  host_->send("describe");
  const std::vector<std::string> lines = host_->readUntil("records: .*");
  const std::vector<std::string> expected = {
      "name: Zelto 13 SE",
      "credits: native-interface chess engine",
      "country: NED",
      "word0: 0x0",
      "word1: 0x0",
      "word2: 0x3dd5b",
      "word3: 0x1",
      "word4: 0x0",
      "word5: 0x0",
      "values: 1 0 2750 102 103 104",
      "callback: 4-byte address, context 0",
      "options: \"\" 4",
      "option spin 2 \"Draw value\" default 0 value 0 min -200 max 200",
      "option spin 2 \"Max tablebases\" default 6 value 6 min 3 max 6",
      "option check 1 \"Use tablebases\" default 1 value 1",
      "option check 1 \"Use nullmove\" default 1 value 1",
      "records: 0",
  };
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(expected.size()), lines.end()), expected);
}

TEST_F(ZeltomaxHostTest, GermanOptionNames) {
  Start("de_DE.UTF-8");
  host_->send("describe");
  const std::vector<std::string> lines = host_->readUntil("records: .*");
  const std::vector<std::string> expected = {
      "option spin 2 \"Remiswert\" default 0 value 0 min -200 max 200",
      "option spin 2 \"Max Endspieltabellen\" default 6 value 6 min 3 max 6",
      "option check 1 \"Endspieltabellen verwenden\" default 1 value 1",
      "option check 1 \"Nullzug verwenden\" default 1 value 1",
  };
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 5, lines.end() - 1), expected);
}

TEST_F(ZeltomaxHostTest, EveryCommandAndItsAnswers) {
  Start();
  // Before open nothing reaches the host (no callback yet): open, then the rest.
  EXPECT_EQ(Answers("open 8192", R"(coded 2 \(opened\))"), std::vector<std::string>{"coded 2 (opened)"});
  const std::vector<std::string> second = Answers("open", R"(coded 2 \(opened\))");
  ASSERT_EQ(second.size(), 2u);
  EXPECT_TRUE(std::regex_match(second[0], std::regex("status (status=)?8 (detail=)?0"))) << second[0];
  host_->send("describe");
  const std::vector<std::string> description = host_->readUntil("records: .*");
  EXPECT_NE(std::find(description.begin(), description.end(), "word0: 0x1"), description.end()) << "EngineReady";
  EXPECT_EQ(Answers("hash 16384", R"(coded 4 .*)"), std::vector<std::string>{"coded 4 (hash size done)"});
  const std::vector<std::string> search = Answers(std::string("search ") + START + " ; depth 3", R"(coded 6 .*)");
  ASSERT_EQ(search.size(), 4u);
  EXPECT_EQ(search[0], "coded 5 (search started)");
  EXPECT_EQ(search[1].rfind("statistics nodes=", 0), 0u) << search[1];
  EXPECT_EQ(search[2].rfind("line 13 moves ", 0), 0u) << search[2];
  EXPECT_EQ(search[3], "coded 6 (search finished)");
  for (const char* quiet : {"stop", "ponderhit", "movenow", "newgame", "option Draw value=25", "nop", "value 3"}) {
    host_->send(quiet);
    EXPECT_TRUE(host_->waitFor(std::string("sent .*")).has_value()) << quiet;
    EXPECT_TRUE(host_->silentFor(150ms)) << quiet << " is answered by nothing";
  }
  EXPECT_EQ(Answers("batch search " + std::string(START) + " ; time 1000 | stop", R"(coded 6 .*)"),
            (std::vector<std::string>{"coded 5 (search started)", "coded 6 (search finished)"}))
      << "a search stopped before its thread took it";
  EXPECT_EQ(Answers("close", R"(coded 3 .*)"), std::vector<std::string>{"coded 3 (closed)"});
  EXPECT_EQ(Answers(std::string("search ") + START + " ; depth 3", R"(coded 6 .*)"),
            (std::vector<std::string>{"coded 5 (search started)", "coded 6 (search finished)"}))
      << "after close: no tables, no search";
  EXPECT_EQ(Answers("open", R"(coded 2 .*)"), std::vector<std::string>{"coded 2 (opened)"});
  host_->send("unload");
  const std::vector<std::string> unload = host_->readUntil("unloaded.*");
  ASSERT_FALSE(unload.empty());
  EXPECT_EQ(unload.back(), "unloaded") << "an open engine still unloads";
}

TEST_F(ZeltomaxHostTest, RequestHeadersInTheEngineCall) {
  Start();
  EXPECT_TRUE(Expect("header 0 1 1 1 0", "header set"));
  EXPECT_TRUE(Expect("describe", "name: Zelto 13 SE"));
  EXPECT_TRUE(Expect("header 7 -1 2147483647", "header set"));
  EXPECT_TRUE(Expect("describe", "records: 0"));
  EXPECT_TRUE(Expect("header off", "header off"));
  EXPECT_TRUE(Expect("describe", "records: 0"));
}

std::string Hex(const engineapi::Archive& archive) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::int32_t i = 0; i < archive.UsedLength(); ++i) {
    const std::uint8_t b = archive.Payload()[i];
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string Message(const engineapi::MessageRecord& record) {
  engineapi::Archive archive;
  archive.OpenChunk();
  archive.WriteInt32(1);
  record.Write(archive);
  archive.CloseChunk();
  return "decode " + Hex(archive);
}

TEST_F(ZeltomaxHostTest, NihostDecodesTheEnginesRecords) {
  Start();
  engineapi::StatisticsRecord statistics;
  FillStatisticsRecord(statistics, 1234567, 1000, 3);
  EXPECT_TRUE(Expect(Message(statistics), "statistics nodes=1234567 nps=1234567 tbhits=3 fourth=0"));

  EngineLineRecord best;
  best.moves.values = {ToInterfaceMove(MakeEngineMove(33, 35, KIND_DOUBLE_PUSH)).ToWord(),
                       ToInterfaceMove(MakeEngineMove(6, 7, KIND_PROMOTE_KNIGHT)).ToWord()};
  best.time.milliseconds = 1500;
  best.score = MakeScoreRecord(-27000);
  best.progress.depth = 9;
  best.progress.third = 14;
  FillStatisticsRecord(best.statistics, 100, 10, 0);
  EXPECT_TRUE(Expect(Message(best),
                     "line 13 moves e2e4 a7a8n time ms=1500 score value=-1000 kind=3 third=0 progress depth=9 "
                     "second=0 seldepth=14 statistics nodes=100 nps=10000 tbhits=0 fourth=0"));

  ServiceLineRecord service;
  service.AddMove(MakeEngineMove(33, 35));
  service.AddMove(MakeEngineMove(52, 50));
  service.AttachScore(MakeScoreRecord(29000));
  EXPECT_TRUE(Expect(Message(service),
                     R"(line 25 moves e2e4 g5g3/2 items=1 \(value=-1000 kind=3 third=0\) time ms=0 score value=0 kind=0 third=0 )"
                     R"(progress depth=0 second=0 seldepth=0 statistics nodes=0 nps=0 tbhits=0 fourth=0)"));

  HistoryStatisticsRecord history;
  history.values[HistoryStatisticsRecord::Index(2, 48, 42)] = 700;  // white knight g1f3
  history.values[HistoryStatisticsRecord::Index(2, 8, 18)] = 300;   // white knight b1c3
  history.values[HistoryStatisticsRecord::Index(11, 52, 50)] = 65535;  // black pawn g5g3
  EXPECT_TRUE(Expect(Message(history), "history planes=12 nonzero=3 sum=66535 N:g1f3=700 p:g5g3=65535"))
      << "the largest share of each plane";
}

}  // namespace
}  // namespace zeltomax
