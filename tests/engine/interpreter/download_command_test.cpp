// The download command against an HTTP server the test runs on 127.0.0.1, through the shell's
// real download job.
#include "engine/interpreter/download_command.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/engine_utilities.h"
#include "engine/data/game_basic_data.h"
#include "engine/interpreter/system_variables.h"
#include "engine/shell/download_job.h"
#include "engine/state/system_state.h"
#include "tests/engine/interpreter/harness/interpreter_harness.h"
#include "tests/engine/map/map_test_support.h"
#include "tests/support/loopback_http_server.h"

namespace {

using namespace InterpreterHarness;
using TestSupport::Answer;
using TestSupport::ReadFileBytes;
using TestSupport::Response;
using TestSupport::SeenRequest;
using TestSupport::TestServer;

// The job's fixed pauses, skipped.
void NoWait(DownloadWaitPoint, int32_t) {}

// These two bits belong to the setting argument and the ones below to the options argument, so
// kWait and kUrlUtf8 can share the value 0x2.
constexpr int32_t kWait = 0x2;
constexpr int32_t kNoFile = 0x1;
constexpr int32_t kUrlUtf8 = 0x2, kEncodeQuery = 0x4, kPost = 0x10, kBodyUtf8 = 0x20, kEncodeBody = 0x40;

// Command 260: setting, status variable, options (left out when -1), URL, file and body.
EventCommand Download(int32_t setting, int32_t status, int32_t options, const std::string& url,
                      const std::string& file, const std::string& body = "") {
  // With options -1 the command has two numbers and two texts; otherwise it has three of each. The
  // body is therefore dropped when there are no options.
  std::vector<int32_t> args = {setting, status};
  if (options != -1) args.push_back(options);
  std::vector<std::string> texts = {url, file};
  if (options != -1) texts.push_back(body);
  return Command(260, args, 0, texts);
}

// Joins a local server, the shell's download job and a scratch game folder. The interpreter starts
// a transfer, polling the job brings it to its end, and the tests then look at variables, files
// and the requests the server has seen.
class DownloadCommandTest : public InterpreterTest {
 protected:
  DownloadCommandTest() : server_([this](const SeenRequest& r) { return Handle(r); }) {}

  void SetUp() override {
    // The base goes first, and the services and wait function found here are kept so that TearDown
    // can put them back for other tests.
    InterpreterTest::SetUp();
    previousServices_ = GetSystemVariableServices();
    InstallDownloadServices();
    previousWait_ = SetDownloadWaitFunction(&NoWait);
    GameBasicDataRecord.utf8Flag = 1;
    GameSystemState.playTime = 1000;
    fileBytes_ = TestSupport::RandomBytes(300000, 260);
    released_ = false;
  }
  void TearDown() override {
    // Comes first so that a handler still holding back /slow.txt returns at once and does not sit
    // out its bound.
    released_ = true;
    GameDownloadJob.CancelDownload();
    SetSystemVariableServices(previousServices_);
    SetDownloadWaitFunction(previousWait_);
    InterpreterTest::TearDown();
  }

  Answer Handle(const SeenRequest& request) {
    // Drops the query for the comparison only: "/echo.txt?q=1" is matched as "/echo.txt". Without
    // a question mark, find gives npos and the whole path stays.
    const std::string path = request.path.substr(0, request.path.find('?'));
    if (path == "/file.bin") return {Response(200, std::string(fileBytes_.begin(), fileBytes_.end()))};
    if (path == "/slow.txt") {
      // Answers only once the test lets it go (or after a generous bound).
      for (int round = 0; round < 2000 && !released_; ++round) Sleep(10);
      return {Response(200, "slow answer")};
    }
    if (path == "/echo.txt") return {Response(200, request.requestLine + "\n" + request.body)};
    return {Response(200, "served " + request.path)};
  }

  // Frames of the interpreter with the job polled after each, as the scene does.
  void Frames(CommandInterpreter& interpreter, int32_t frames) {
    // The poll follows the interpreter, so a transfer that ends in this poll is noticed by a
    // waiting interpreter in the next frame at the earliest.
    for (int32_t frame = 0; frame < frames; ++frame) {
      BeginFrame();
      RunInterpreterFrame(interpreter);
      GameDownloadJob.PollDownload();
    }
  }
  // Polls until the job is idle.
  static void PollUntilIdle() {
    // Sleeps only while the job is still busy and gives up after 4000 polls, so a stuck transfer
    // fails the test instead of hanging it.
    for (int32_t frame = 0; frame < 4000 && GameDownloadJob.busy; ++frame) {
      GameDownloadJob.PollDownload();
      if (GameDownloadJob.busy) Sleep(2);
    }
    // A fatal assertion leaves only this helper; the calling test goes on with its next line.
    ASSERT_FALSE(GameDownloadJob.busy) << "the download did not end";
  }
  std::string GameText(const std::string& name) const {
    const std::vector<unsigned char> bytes = ReadFileBytes(folder_.File(Utf8ToWide(name)));
    return std::string(bytes.begin(), bytes.end());
  }

  ScratchGameFolder folder_{L"download_command"};
  std::vector<unsigned char> fileBytes_;
  // Atomic because the server's handler reads it while the test sets it. It and fileBytes_ are
  // declared before server_, so they exist before the server can call Handle and are destroyed
  // after it.
  std::atomic<bool> released_{false};
  TestServer server_;
  SystemVariableServices previousServices_;
  DownloadWaitFunction previousWait_ = nullptr;
};

TEST_F(DownloadCommandTest, TheWaitBitHoldsTheInterpreterUntilTheFileIsThere) {
  // The target ends in a slash, so the file takes its name from the URL. The store behind the
  // download shows when the interpreter goes on.
  list_ = Program({Download(kWait, 0, -1, server_.Url("/file.bin"), "Net/"), Set(Normal(1), 1)});
  StartOn(interpreter_, list_);
  Frames(interpreter_, 1);
  EXPECT_NE(interpreter_.waitDownload, 0);
  for (int32_t frame = 0; frame < 4000 && Read(Normal(1)) == 0; ++frame) {
    BeginFrame();
    RunInterpreterFrame(interpreter_);
    // Checked before the poll: if the job is already idle here, the interpreter should have moved
    // on in this very frame.
    if (Read(Normal(1)) == 0) {
      EXPECT_TRUE(GameDownloadJob.busy) << "the interpreter waits only while the transfer runs";
    }
    GameDownloadJob.PollDownload();
    Sleep(2);
  }
  ASSERT_EQ(Read(Normal(1)), 1);
  EXPECT_EQ(interpreter_.waitDownload, 0);
  EXPECT_EQ(ReadFileBytes(folder_.File(L"Net\\file.bin")), fileBytes_);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(DownloadCommandTest, TheStatusLandsInTheAbsoluteVariableOfTheRunningCommonEvent) {
  SetCommonEvent(7, {});
  // Slot 5 of common event 7 is 15000000 + 7 * 100 + 5 = 15000705. With the no-file bit, the
  // answer text itself is read back from that variable.
  Run(Program({Download(kNoFile, kThisCommonSelfFirst + 5, -1, server_.Url("/plain.txt"), "")}), 1, 7);
  PollUntilIdle();
  EXPECT_EQ(ReadText(15000705), "served /plain.txt");
  EXPECT_EQ(ReadText(CommonSelfVariableId(0, 5)), "") << "not the self variable of another event";
}

TEST_F(DownloadCommandTest, AMapEventsOwnSelfFormsAreMadeAbsoluteWhenTheCommandRuns) {
  MapTest::SetMapSize(5, 5);
  // Event 6 has to exist on the map so that the interpreter can run as that event.
  LoadTestMap(1, {{6, "", {{0, {Comment()}}}}});
  // The status names this event's property form; made absolute, the store sees event 6's.
  list_ = Program({Download(kNoFile, kThisEventPropertyFirst + 9, -1, server_.Url("/plain.txt"), "")});
  interpreter_ = CommandInterpreter();
  StartOn(interpreter_, list_, 6, -1);
  RunFrames(interpreter_, 1);
  // Property 9 of event 6 lies at 6 * 10 + 9 = 69 behind the first property. It is read before any
  // poll, so it shows what the command itself stored.
  EXPECT_EQ(GameDownloadJob.resultVariable, kMapEventPropertyFirst + 6 * 10 + 9);
  PollUntilIdle();
}

TEST_F(DownloadCommandTest, AMapEventSelfFormWithoutAMapEventIsReportedAndKeepsNoStatus) {
  // Runs as common event 1 with no map event behind it, so the relative form has nothing to refer
  // to.
  Run(Program({Download(kNoFile, ThisMapSelf(3), -1, server_.Url("/plain.txt"), "")}), 1, 1);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].first.find(std::to_string(ThisMapSelf(3))), std::string::npos);
  EXPECT_EQ(GameDownloadJob.resultVariable, 0) << "the download still runs, writing no variable";
  PollUntilIdle();
  EXPECT_EQ(server_.Seen().size(), 1u);
}

TEST_F(DownloadCommandTest, ASecondCommandDuringTheTransferGetsTheBusyBoxWithTheRawUrl) {
  // The \self in the URL makes the difference visible: the box must show it unexpanded.
  const std::string raw = server_.Url("/other.txt?\\self");
  Run(Program({Download(0, 0, -1, server_.Url("/slow.txt"), "Net/"), Download(0, 0, -1, raw, "Net/")}), 1, 1);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].first, "前のインターネット接続が未終了です、以下のURLに接続できませんでした");
  EXPECT_EQ(Errors()[0].second, raw);
  EXPECT_EQ(Errors()[0].third, "");
  // Only now may the first transfer finish; until here the held answer guarantees that the second
  // command met a busy job.
  released_ = true;
  PollUntilIdle();
  EXPECT_EQ(GameText("Net/slow.txt"), "slow answer");
  EXPECT_EQ(server_.Seen().size(), 1u) << "the second download never started";
}

TEST_F(DownloadCommandTest, TheQueryIsPercentEncodedInTheChosenCode) {
  struct Case {
    const char* name;
    int32_t options;
    int32_t utf8Flag;
    std::string query;
  };
  // The same character gives %82%A0 in the code page and %E3%81%82 in UTF-8. The separators & and
  // = stay as they are, while the slash in the value becomes %2F; the slash of the path before the
  // question mark is left alone.
  const Case cases[] = {
      {"bit 2: a blank becomes +, the query in the game's code page", kEncodeQuery, 1, "q=%82%A0+b&c=%2Fd"},
      {"bit 2 with the URL kept in UTF-8", kEncodeQuery | kUrlUtf8, 1, "q=%E3%81%82+b&c=%2Fd"},
      {"the UTF-8 option needs a UTF-8 game", kEncodeQuery | kUrlUtf8, 0, "q=%82%A0+b&c=%2Fd"},
  };
  for (const Case& c : cases) {
    GameBasicDataRecord.utf8Flag = c.utf8Flag;
    Run(Program({Download(kNoFile, 0, c.options, server_.Url("/echo.txt?q=あ b&c=/d"), "")}));
    PollUntilIdle();
    ASSERT_FALSE(server_.Seen().empty());
    // The server keeps the requests of all cases, so the last one belongs to the case just polled
    // to its end.
    EXPECT_EQ(server_.Seen().back().requestLine, "GET /echo.txt?" + c.query + " HTTP/1.1") << c.name;
  }
}

TEST_F(DownloadCommandTest, PostBodiesInTheirEncodings) {
  struct Case {
    const char* name;
    int32_t options;
    std::string body;
  };
  // The first body is compared as raw bytes: 82 A0 is the code page form of the character, and the
  // blank stays a blank because only kEncodeBody turns it into a plus.
  const Case cases[] = {
      {"the game's code page", kPost, "a=\x82\xa0 b"},
      {"kept in UTF-8", kPost | kBodyUtf8, "a=あ b"},
      {"percent-encoded from the code page", kPost | kEncodeBody, "a=%82%A0+b"},
      {"percent-encoded from UTF-8", kPost | kBodyUtf8 | kEncodeBody, "a=%E3%81%82+b"},
  };
  for (const Case& c : cases) {
    Run(Program({Download(kNoFile, 0, c.options, server_.Url("/echo.txt"), "", "a=あ b")}));
    PollUntilIdle();
    ASSERT_FALSE(server_.Seen().empty());
    EXPECT_EQ(server_.Seen().back().requestLine.substr(0, 4), "POST") << c.name;
    EXPECT_EQ(server_.Seen().back().body, c.body) << c.name;
  }
  Run(Program({Download(kNoFile, 0, kBodyUtf8, server_.Url("/echo.txt"), "", "a=あ b")}));
  PollUntilIdle();
  EXPECT_EQ(server_.Seen().back().requestLine.substr(0, 3), "GET") << "without bit 4 no body is sent";
  EXPECT_EQ(server_.Seen().back().body, "");
}

TEST_F(DownloadCommandTest, CancelledAndRefusedCommandsStartNothing) {
  // The first target lies outside the game folder and still no error appears, so the status value
  // is decided on before the path is checked.
  Run(Program({Download(kWait, -4, -1, server_.Url("/a.txt"), "../out/"),
               Download(kWait, -1, -1, server_.Url("/a.txt"), "Net/")}));
  EXPECT_TRUE(Errors().empty()) << "status -4 and -1 do nothing at all";
  EXPECT_EQ(interpreter_.waitDownload, 0);

  // Three ways out of the game folder: the parent, a drive letter and a rooted path. Each must be
  // refused with the target as written in the second text.
  for (const std::string target : {"../out/", "C:/out/", "/root/"}) {
    Errors().clear();
    Run(Program({Download(kWait, 0, -1, server_.Url("/a.txt"), target)}));
    ASSERT_EQ(Errors().size(), 1u) << target;
    EXPECT_EQ(Errors()[0].first, "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)");
    EXPECT_EQ(Errors()[0].second, target);
    // The wait bit was set, but with no transfer to end the wait, a refused command must not leave
    // the interpreter waiting.
    EXPECT_EQ(interpreter_.waitDownload, 0);
  }
  EXPECT_FALSE(GameDownloadJob.busy);
  EXPECT_TRUE(server_.Seen().empty());
}

TEST_F(DownloadCommandTest, AnEventEndedByAMapChangeDuringTheTransferIsNotWrittenInto) {
  MapTest::SetMapSize(5, 5);
  constexpr int32_t kParallel = 2;
  LoadTestMap(
      1, {{3,
           "",
           {{kParallel,
             {Download(kWait, StringVar(5), -1, server_.Url("/slow.txt"), "Net/"), Set(Normal(2), 1)}}}}});
  // Runs the parallel event through the map update, so that its own interpreter starts the
  // download and then waits on it.
  for (int32_t frame = 0; frame < 3; ++frame) {
    BeginFrame();
    UpdateMap();
    GameDownloadJob.PollDownload();
  }
  ASSERT_TRUE(GameDownloadJob.busy);
  // The map changes while the event waits: its interpreter is gone with it.
  LoadTestMap(2, {{3, "", {{0, {Comment()}}}}});
  released_ = true;
  PollUntilIdle();
  // One more map update after the transfer gives a leftover interpreter the chance to run its
  // store. The new map has an event 3 as well, so the same number alone must not revive the old
  // wait.
  BeginFrame();
  UpdateMap();
  EXPECT_EQ(ReadText(StringVar(5)), "slow answer") << "the status is still set";
  EXPECT_EQ(GameText("Net/slow.txt"), "slow answer");
  EXPECT_EQ(Read(Normal(2)), 0) << "the ended event did not go on";
  EXPECT_TRUE(Errors().empty());
}

}  // namespace
