// The effect, map chip write, system and download commands from common events that the project's
// game-data writer made (tests/fixtures/interpreter/effect_commands), against a download server
// on 127.0.0.1. effect_commands_fixture_test.py also runs the program with its own server and
// compares the downloaded file with cmp, and has it restart itself once.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/data/game_basic_data.h"
#include "engine/data/map_data.h"
#include "engine/interpreter/system_command.h"
#include "engine/interpreter/system_variables.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "engine/shell/download_job.h"
#include "engine/shell/game_ini_settings.h"
#include "engine/shell/system_command_services.h"
#include "tests/engine/interpreter/harness/interpreter_harness.h"
#include "tests/support/loopback_http_server.h"

namespace {

using namespace InterpreterHarness;
using TestSupport::ReadFileBytes;

enum FixtureEvent : int32_t { kEffects = 0, kWindow = 1, kRestart = 2 };

void NoWait(DownloadWaitPoint, int32_t) {}

std::string& ServerPort() {
  static std::string port;
  return port;
}
// The recording converter of the harness, with the test server's port put in for "\port".
std::string ConvertWithPort(const std::string& text, int32_t commonEventId, int32_t mapId, int32_t mapEventId,
                            int32_t mode) {
  return RecordingConverter(ReplaceAll(text, "\\port", ServerPort()), commonEventId, mapId, mapEventId, mode);
}

class EffectCommandsFixtureTest : public InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    previousDataFolder_ =
        LoadFixtureCommonEvents(InterpreterFixtureRoot() + "effect_commands", folder_.path());
    DataFolderPath = GameFolder + "Data/";
    SetTextCodeConverter(&ConvertWithPort);
    previousServices_ = GetSystemVariableServices();
    InstallDownloadServices();
    previousWait_ = SetDownloadWaitFunction(&NoWait);
    GameBasicDataRecord.basicNumbers[kBasicNumberDataVersion] = 230;
    GameBasicDataRecord.utf8Flag = 1;
  }
  void TearDown() override {
    GameDownloadJob.CancelDownload();
    SetDownloadWaitFunction(previousWait_);
    SetSystemVariableServices(previousServices_);
    DataFolder = previousDataFolder_;
    ClearPictures(false);
    InterpreterTest::TearDown();
  }

  // Runs a fixture common event with the job polled each frame until it ends.
  void RunFixtureEvent(int32_t index) {
    list_ = CommonEventList[static_cast<size_t>(index)].commands;
    interpreter_ = CommandInterpreter();
    StartOn(interpreter_, list_, -1, index);
    for (int32_t frame = 0; frame < 4000 && interpreter_.commands; ++frame) {
      BeginFrame();
      RunInterpreterFrame(interpreter_);
      GameDownloadJob.PollDownload();
      if (interpreter_.commands) Sleep(2);
    }
    ASSERT_FALSE(interpreter_.commands) << "the event did not end";
  }

  std::vector<unsigned char> GameFile(const std::string& name) const {
    return ReadFileBytes(folder_.File(Utf8ToWide(name)));
  }

  ScratchGameFolder folder_{L"effect_commands"};
  std::string previousDataFolder_;
  SystemVariableServices previousServices_;
  DownloadWaitFunction previousWait_ = nullptr;
};

TEST_F(EffectCommandsFixtureTest, CommonEventsLeaveEachEffect) {
  const std::vector<unsigned char> served = TestSupport::RandomBytes(200000, 17);
  TestSupport::TestServer server([&served](const TestSupport::SeenRequest& request) {
    if (request.path == "/served.bin")
      return TestSupport::Answer{TestSupport::Response(200, std::string(served.begin(), served.end()))};
    return TestSupport::Answer{TestSupport::Response(404, "")};
  });
  // effect_commands_fixture_test.py serves the file itself and compares it with cmp.
  const char* outside = std::getenv("GAME_EFFECTS_PORT");
  ServerPort() = outside != nullptr ? outside : std::to_string(server.port());

  ASSERT_TRUE(LoadMapFile(GameCurrentMap.mapData, "MapData/Start.mps"));
  MapData expected;
  ASSERT_TRUE(LoadMapFile(expected, "MapData/Expected.mps"));
  GameCurrentMap.mapId = 1;
  GameCurrentMap.tileAttributes.assign(64, 0);
  for (int32_t number : {1, 2, 3}) {
    PictureRecord& record = GamePictureList.records.InsertDefault(GamePictureList.records.size());
    record.number = number;
  }

  RunFixtureEvent(kEffects);
  EXPECT_TRUE(Errors().empty());

  // The picture flash reached pictures 1 and 2, given as 2 .. 1, and not 3.
  EXPECT_EQ(GamePictureList.Find(1)->effects.flash[1], 30);
  EXPECT_EQ(GamePictureList.Find(2)->effects.flash[1], 30);
  EXPECT_EQ(GamePictureList.Find(3)->effects.flash[1], 0);
  // The player flashes red.
  EXPECT_EQ(GamePlayer.blinkColour, static_cast<uint32_t>(200 * 65536 + 100 * 256 + 100));
  EXPECT_EQ(GamePlayer.blinkPeriod, 20);
  // The screen zooms to 200 % about (160, 120) over 10 frames.
  EXPECT_EQ(GameCurrentMap.zoom.targetPercent, 200);
  EXPECT_EQ(GameCurrentMap.zoom.targetCentreX, 160);
  EXPECT_EQ(GameCurrentMap.zoom.framesLeft, 10);
  // The layers equal the ones the writer stored with the shapes its reference gives.
  ASSERT_EQ(expected.layers.size(), 3u);
  for (size_t layer = 0; layer < 3; ++layer) {
    EXPECT_TRUE(GameCurrentMap.mapData.layers[layer] == expected.layers[layer]) << "layer " << layer + 1;
  }
  // The copy and the download.
  EXPECT_EQ(GameFile("b.txt"), GameFile("a.txt"));
  if (outside == nullptr) {
    EXPECT_EQ(GameFile("Net/served.bin"), served);
  } else {
    const char* out = std::getenv("GAME_EFFECTS_OUT");
    ASSERT_NE(out, nullptr);
    std::filesystem::copy_file(folder_.File(L"Net\\served.bin"),
                               std::filesystem::path(Utf8ToWide(out)) / "served.bin");
  }
}

// Run by effect_commands_fixture_test.py: the first run writes run1.txt from the fixture's event
// and restarts the program with the same command line; the second run finds run1.txt and writes
// run2.txt.
TEST_F(EffectCommandsFixtureTest, RestartRunsTheProgramOnceMore) {
  const char* markerFolder = std::getenv("GAME_RESTART_FOLDER");
  if (markerFolder == nullptr) {
    GTEST_SKIP() << "run by effect_commands_fixture_test.py";
  }
  const std::filesystem::path markers(Utf8ToWide(markerFolder));
  if (std::filesystem::exists(markers / "run1.txt")) {
    std::FILE* second = _wfopen((markers / "run2.txt").c_str(), L"wb");
    ASSERT_NE(second, nullptr);
    std::fputs("second run", second);
    std::fclose(second);
    return;
  }
  std::filesystem::current_path(markers);
  GameFolder = WideToUtf8(markers.wstring()) + std::string("/");
  InstallSystemCommandServices();
  SystemCommandServices services = GetSystemCommandServices();
  // Game.ini goes to the marker folder, not beside the test program.
  services.writeGameIni = [](int32_t start, int32_t frameSkip) {
    WriteGameIniFile(Utf8ToWide(GameFolder + "Game.ini"), start, frameSkip);
  };
  SetSystemCommandServices(services);
  CommandLineText = "--gtest_filter=EffectCommandsFixtureTest.RestartRunsTheProgramOnceMore";
  RunFixtureEvent(kRestart);
  FAIL() << "the restart returned";
}

}  // namespace
