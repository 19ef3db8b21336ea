/*
 * Checks how one input poll turns keyboard, pad and mouse readings into the engine's input record:
 * directions, buttons, repeats, pointer position and replay. The tests set up fake devices, call
 * PollInput and read GameInputState, so each call stands for one frame. Much of the result depends
 * on earlier polls, which is why many tables here are sequences whose rows build on each other,
 * and why a full reset exists for rows that must not. The last two cases cover recording and
 * playback, including polls made from inside the error box.
 */
#include "engine/shell/input_poll.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "engine/state/error_report.h"
#include "engine/state/input_replay.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "engine/state/engine_globals.h"
#include "engine/state/input_state.h"
#include "tests/support/error_report_recorder.h"

namespace {

// Key indices used below.
constexpr int kZ = 44, kX = 45, kUp = 200, kDown = 208, kLeft = 203, kRight = 205, kF5 = 63, kLeftWindows = 219;
// What a hat reports at rest. It cannot be 0, because angles are in hundredths of a degree and 0
// is straight up.
constexpr uint32_t kCentred = 0xFFFFFFFF;

// The devices as the test sets them; PollInput reads them through the input-source seam.
struct FakeDevices {
  bool active = true;
  int padBits = 0;
  DiVod::JoypadDirectInputState pad{};
  std::array<uint8_t, 256> keys{};
  int mouseX = 0;
  int mouseY = 0;
  int mouseButtons = 0;
  int wheel = 0;
  int cursorVisible = 1;
};

// The input source's hooks capture nothing, so tests and hooks meet in this one static object. A
// change to it takes effect at the next PollInput.
FakeDevices& Devices() {
  static FakeDevices devices;
  return devices;
}

// Builds an input source that reads only the fake devices. The XInput call fails and no pad is
// reported as XInput, so pad input comes from the DirectInput state the tests fill in.
InputSource FakeSource() {
  InputSource source;
  source.windowIsActive = [] { return Devices().active ? 1 : 0; };
  source.setPadDeadZone = [](int, double) { return 0; };
  source.getPadBits = [](int) { return Devices().padBits; };
  source.getPadDirectInputState = [](int, DiVod::JoypadDirectInputState* state) {
    *state = Devices().pad;
    return 0;
  };
  source.getPadXInputState = [](int, DiVod::JoypadXInputState*) { return -1; };
  source.isXInputPad = [](int) { return 0; };
  source.getKeyStateAll = [](uint8_t* keys) {
    for (size_t i = 0; i < 256; ++i) keys[i] = Devices().keys[i];
    return 0;
  };
  source.getMousePosition = [](int* x, int* y) {
    *x = Devices().mouseX;
    *y = Devices().mouseY;
    return 0;
  };
  source.getMouseButtons = [] { return Devices().mouseButtons; };
  source.getMouseWheel = [](int) { return Devices().wheel; };
  source.isCursorVisible = [] { return Devices().cursorVisible; };
  // Writes the field that isCursorVisible reads, so a poll that hides the pointer finds it hidden
  // the next time.
  source.setCursorVisible = [](int flag) {
    Devices().cursorVisible = flag;
    return 0;
  };
  return source;
}

std::vector<std::string>& ErrorReports() { return TestSupport::ErrorReportRecorder::Reports(); }

class InputPollTest : public ::testing::Test {
 protected:
  // Keeps the previous source for TearDown, since the input source is shared by the whole program.
  void SetUp() override {
    previous_ = SetInputSource(FakeSource());
    Fresh();
  }

  // Devices at rest, a fresh input record and recording, the default key settings.
  static void Fresh() {
    Devices() = FakeDevices();
    // A zeroed pad would have each hat pointing up, so the hats are centred by hand.
    for (uint32_t& pov : Devices().pad.pov) pov = kCentred;
    ResetInputPollMemory();
    GameInputState = InputState();
    ResetInputState();
    GameSystemState = SystemState();
    // The repeat test is built on these two waits: 16 polls until the first repeat, then 5 between
    // repeats.
    GameSystemState.variables[kSysKeyRepeatFirstWait] = 16;
    GameSystemState.variables[kSysKeyRepeatNextWait] = 5;
    GameSystemState.variables[kSysPadHatDirection] = 1;
    GameSystemState.variables[kSysPadStickDirection] = 1;
    GameSystemState.variables[kSysMousePointerShown] = 1;
    GameSystemState.keyboardKeyCodes = {144, 145, 146};
    GameSystemState.padButtonBits = {0x10, 0x20, 0x40};
    ScreenWidth = 640;
    ScreenHeight = 480;
    ScreenScale = 1;
    FrameStep = 1;
    ReplayPlaying = ReplayStopRequested = 0;
    GameInputReplay = InputReplay();
    ErrorReports().clear();
  }
  void TearDown() override {
    SetInputSource(previous_);
    ReplayPlaying = ReplayStopRequested = 0;
  }

  // Replaces the whole keyboard, so keys missing from the list are released. An empty list
  // releases everything.
  static void Hold(std::initializer_list<int> keys) {
    Devices().keys = {};
    for (int key : keys) Devices().keys[static_cast<size_t>(key)] = 1;
  }

  InputSource previous_;
  TestSupport::ErrorReportRecorder reports_;
};

TEST_F(InputPollTest, DirectionsFollowTheLatestPress) {
  struct Step {
    const char* what;
    std::initializer_list<int> keys;
    int32_t dir4, dir8, horzDir, vertDir;
  };
  // Directions are numbered like a number pad: 8 up, 2 down, 4 left, 6 right, with the diagonals
  // between them. The rows are one running sequence. Up and right together give dir8 9, while dir4
  // must choose one and takes 6; once right is released, up is still held and dir4 falls back to
  // 8.
  const Step steps[] = {
      {"left", {kLeft}, 4, 4, 4, 0},
      {"then right as well", {kLeft, kRight}, 6, 6, 6, 0},
      {"both still held", {kLeft, kRight}, 6, 6, 6, 0},
      {"right released", {kLeft}, 4, 4, 4, 0},
      {"all released", {}, 0, 0, 0, 0},
      {"up and right in one poll", {kUp, kRight}, 6, 9, 6, 8},
      {"right released", {kUp}, 8, 8, 0, 8},
      {"down pressed under up", {kUp, kDown}, 2, 2, 0, 2},
      {"down released gives up back", {kUp}, 8, 8, 0, 8},
      {"up, left: diagonal", {kUp, kLeft}, 4, 7, 4, 8},
  };
  for (const Step& s : steps) {
    Hold(s.keys);
    PollInput();
    const InputState& in = GameInputState;
    EXPECT_EQ(in.dir4, s.dir4) << s.what;
    EXPECT_EQ(in.dir8, s.dir8) << s.what;
    EXPECT_EQ(in.horzDir, s.horzDir) << s.what;
    EXPECT_EQ(in.vertDir, s.vertDir) << s.what;
  }
}

TEST_F(InputPollTest, HatDiagonalsResolveAwayFromTheLastCardinal) {
  struct Case {
    uint32_t cardinal, diagonal;
    int32_t resolved;
  };
  // Each diagonal resolves to its vertical neighbour unless that was the last cardinal, and then
  // to the horizontal one. For 4500, up-right, the hat gives 9000 after 0, but 0 after 9000, 18000
  // or 27000.
  const Case cases[] = {
      {0, 4500, 9000},      {9000, 4500, 0},      {18000, 4500, 0},     {27000, 4500, 0},
      {0, 13500, 18000},    {9000, 13500, 18000}, {18000, 13500, 9000}, {27000, 13500, 18000},
      {0, 22500, 18000},    {9000, 22500, 18000}, {18000, 22500, 27000}, {27000, 22500, 18000},
      {0, 31500, 27000},    {9000, 31500, 0},     {18000, 31500, 0},    {27000, 31500, 0},
  };
  for (const Case& c : cases) {
    Devices().pad.pov[0] = c.cardinal;
    PollInput();
    EXPECT_EQ(GameInputState.hatResolved, static_cast<int32_t>(c.cardinal));
    Devices().pad.pov[0] = c.diagonal;
    PollInput();
    EXPECT_EQ(GameInputState.hatResolved, c.resolved) << c.cardinal << " then " << c.diagonal;
    // A diagonal does not replace the remembered cardinal, so holding it for more polls keeps
    // giving the same answer.
    EXPECT_EQ(GameInputState.hatLastCardinal, static_cast<int32_t>(c.cardinal));
  }
  // A diagonal holds both neighbours.
  Devices().pad.pov[0] = 4500;
  PollInput();
  // The resolved value names one cardinal, but the eight-way direction still sees up and right,
  // which is 9.
  EXPECT_EQ(GameInputState.dir8, 9);
}

TEST_F(InputPollTest, StickHoldsFromFiftyOn) {
  const struct {
    int32_t x, y, dir8;
  } cases[] = {{0, -50, 8}, {0, -49, 0}, {0, 50, 2}, {0, 49, 0}, {-50, 0, 4}, {50, 0, 6}, {-50, 50, 1}};
  for (const auto& c : cases) {
    Devices().pad.x = c.x;
    Devices().pad.y = c.y;
    PollInput();
    EXPECT_EQ(GameInputState.dir8, c.dir8) << c.x << "," << c.y;
    // Lets go between rows, so that each direction starts from rest and not from the one before.
    Devices().pad.x = Devices().pad.y = 0;
    PollInput();
  }
  // With the stick switch off the stick gives no direction.
  GameSystemState.variables[kSysPadStickDirection] = 0;
  // Far beyond the limit, so only the switch can explain the missing direction.
  Devices().pad.y = -1000;
  PollInput();
  EXPECT_EQ(GameInputState.dir8, 0);
}

// Polls with decide (Z) and right held from the first poll on; the polls on which they repeat.
std::vector<int> RepeatPolls(int polls, bool direction) {
  std::vector<int> found;
  for (int poll = 1; poll <= polls; ++poll) {
    PollInput();
    const InputState& in = GameInputState;
    // The press itself must not count as a repeat, so for directions the poll has to be one
    // without a new press.
    const bool repeated = direction ? (in.dir4Repeat == 6 && in.dir4Pressed == 0) : in.decideRepeat != 0;
    if (repeated) found.push_back(poll);
  }
  return found;
}

TEST_F(InputPollTest, KeyRepeatDividesByTheFrameStep) {
  const struct {
    int32_t frameStep;
    bool direction;
    std::vector<int> polls;
  } cases[] = {
      {1, false, {16, 21, 26, 31}},  // 60 fps: the 16th held poll, then every 5th
      {2, false, {8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30}},  // 30 fps: 8, then every 2nd
      {1, true, {17, 22, 27}},       // a direction: the 17th poll of the same dir8
      {0, false, {16, 21, 26, 31}},  // a broken frame step counts as 1
  };
  for (const auto& c : cases) {
    // Held keys are counted over polls, so each row needs a full reset to count from 1 again.
    Fresh();
    FrameStep = c.frameStep;
    Hold({kZ, kRight});
    EXPECT_EQ(RepeatPolls(31, c.direction), c.polls) << "frame step " << c.frameStep;
  }
}

TEST_F(InputPollTest, SimulationLastsOnePoll) {
  // Simulated input is written into the record before the poll, which merges it with the devices
  // and then clears it. The devices are at rest here, so whatever shows up comes from the
  // simulation.
  GameInputState.simKeys[kZ] = 1;
  GameInputState.simKeys[28] = 1;
  GameInputState.simDir[kDirLeft] = 1;
  GameInputState.simMouseX = 100;
  PollInput();
  EXPECT_EQ(GameInputState.keys[kZ], 1);
  EXPECT_EQ(GameInputState.buttonHeld[kButtonDecide], 1);
  EXPECT_EQ(GameInputState.enterSimulated, 1);
  EXPECT_EQ(GameInputState.dir4, 4);
  EXPECT_EQ(GameInputState.mouseX, 100);
  EXPECT_EQ(GameInputState.simKeys[kZ], 0);
  // Back to the marker for no simulation. Zero could not serve, being a valid position.
  EXPECT_EQ(GameInputState.simMouseX, kNoSimulatedMouse);
  PollInput();
  EXPECT_EQ(GameInputState.keys[kZ], 0);
  EXPECT_EQ(GameInputState.buttonHeld[kButtonDecide], 0);
  EXPECT_EQ(GameInputState.enterSimulated, 0);
  EXPECT_EQ(GameInputState.dir4, 0);
  // A switched-off key reads as released; a switched-off group ignores its keys.
  GameInputState.keyEnabled[kZ] = 0;
  Hold({kZ, kX});
  PollInput();
  EXPECT_EQ(GameInputState.keys[kZ], 0);
  EXPECT_EQ(GameInputState.buttonHeld[kButtonDecide], 0);
  EXPECT_EQ(GameInputState.buttonHeld[kButtonCancel], 1);
  GameInputState.buttonEnabled[kButtonCancel] = 0;
  PollInput();
  EXPECT_EQ(GameInputState.buttonHeld[kButtonCancel], 0);
}

TEST_F(InputPollTest, MouseClicksCountInsideTheScreenAndDragsMayLeaveIt) {
  struct Step {
    const char* what;
    int x, y, buttons;
    uint8_t held, pressed;
  };
  // One running sequence: a press counts only if it starts on the screen, whose far edge (640,
  // 480) is included, but once begun it stays held outside until the release.
  const Step steps[] = {
      {"press outside", 700, 10, 1, 0, 0},
      {"release", 700, 10, 0, 0, 0},
      {"press on the edge", 640, 480, 1, 1, 1},
      {"drag outside", -20, 900, 1, 1, 0},
      {"release outside", -20, 900, 0, 0, 0},
  };
  for (const Step& s : steps) {
    Devices().mouseX = s.x;
    Devices().mouseY = s.y;
    Devices().mouseButtons = s.buttons;
    PollInput();
    EXPECT_EQ(GameInputState.mouseHeld[kMouseLeft], s.held) << s.what;
    EXPECT_EQ(GameInputState.mousePressed[kMouseLeft], s.pressed) << s.what;
  }
  // Clamped to the screen, then scaled to game pixels.
  EXPECT_EQ(GameInputState.mouseX, 0);
  EXPECT_EQ(GameInputState.mouseY, 480);
  ScreenScale = 2;
  Devices().mouseX = 301;
  Devices().mouseY = 101;
  PollInput();
  // Halved as whole numbers: 301 / 2 = 150 and 101 / 2 = 50. The raw position keeps the unscaled
  // 301.
  EXPECT_EQ(GameInputState.mouseX, 150);
  EXPECT_EQ(GameInputState.mouseY, 50);
  EXPECT_EQ(GameInputState.rawMouseX, 301);
}

TEST_F(InputPollTest, AScaledMouseKeepsItsPlaceWhenThePointerIsNotRead) {
  // A 320 x 240 game at screen scale 2: the pointer at (301, 101) of the draw screen.
  ScreenWidth = 640;
  ScreenHeight = 480;
  ScreenScale = 2;
  Devices().mouseX = 301;
  Devices().mouseY = 101;
  PollInput();
  ASSERT_EQ(GameInputState.mouseX, 150);
  ASSERT_EQ(GameInputState.mouseY, 50);
  struct Case {
    const char* what;
    bool active;
    uint8_t mouseEnabled;
  };
  const Case cases[] = {{"mouse input off", true, 0}, {"window inactive", false, 1}};
  for (const Case& c : cases) {
    Devices().active = c.active;
    GameInputState.mouseEnabled = c.mouseEnabled;
    // The pointer moves, but nothing reads it: five polls keep the position, without movement.
    Devices().mouseX = 11;
    Devices().mouseY = 7;
    // Several polls are needed to catch a kept position being scaled again: 150 would become 75,
    // then 37.
    for (int poll = 0; poll < 5; ++poll) {
      PollInput();
      EXPECT_EQ(GameInputState.mouseX, 150) << c.what << ", poll " << poll;
      EXPECT_EQ(GameInputState.mouseY, 50) << c.what << ", poll " << poll;
      EXPECT_EQ(GameInputState.mouseDX, 0) << c.what;
      EXPECT_EQ(GameInputState.mouseDY, 0) << c.what;
    }
    // Reads the pointer once more at its old place, so that the next row also starts from (150,
    // 50).
    Devices().active = true;
    GameInputState.mouseEnabled = 1;
    Devices().mouseX = 301;
    Devices().mouseY = 101;
    PollInput();
  }
  // A simulated X alone moves X; Y keeps its place.
  GameInputState.mouseEnabled = 0;
  // The simulated position is in draw-screen pixels and is scaled like a real one, 40 / 2 = 20. Y
  // was not simulated, so its 50 must not be halved.
  GameInputState.simMouseX = 40;
  PollInput();
  EXPECT_EQ(GameInputState.mouseX, 20);
  EXPECT_EQ(GameInputState.mouseY, 50);
}

TEST_F(InputPollTest, AnInactiveWindowReadsNoKeysButTheWindowsKey) {
  Hold({kZ, kF5, kLeftWindows, 29});
  PollInput();
  EXPECT_EQ(GameInputState.fnKeys[kF5Held], 1);
  EXPECT_EQ(GameInputState.fnKeys[kF5Pressed], 1);
  EXPECT_EQ(GameInputState.ctrlHeld, 1);
  // The keys stay down on the device, so the zeros that follow come from the window being inactive
  // and not from a release.
  Devices().active = false;
  PollInput();
  const InputState& in = GameInputState;
  for (size_t i = 0; i < in.keys.size(); ++i) EXPECT_EQ(in.keys[i], 0) << i;
  for (size_t i = 0; i < in.fnKeys.size(); ++i) EXPECT_EQ(in.fnKeys[i], 0) << i;
  EXPECT_EQ(in.ctrlHeld, 0);
  EXPECT_EQ(in.buttonHeld[kButtonDecide], 0);
  // The raw copy still shows what the device reported, even though the filtered keys are all 0.
  EXPECT_EQ(in.rawKeys[kZ], 1);
  EXPECT_EQ(in.winKeyHeld, 1);
  // The window is still inactive, so the release of the Windows key is noticed there as well as
  // its press.
  Hold({});
  PollInput();
  EXPECT_EQ(GameInputState.winKeyHeld, 0);
}

TEST_F(InputPollTest, AHatStuckOffCentreCountsOnlyOnceSeenCentred) {
  // Starts with the hat marked unusable. The reading of 9000 is ignored until one centred poll
  // marks it usable, and the same angle then gives right, 6.
  GameInputState.hatUsable = 0;
  Devices().pad.pov[0] = 9000;
  PollInput();
  EXPECT_EQ(GameInputState.dir8, 0);
  EXPECT_EQ(GameInputState.hatUsable, 0);
  Devices().pad.pov[0] = kCentred;
  PollInput();
  EXPECT_EQ(GameInputState.hatUsable, 1);
  Devices().pad.pov[0] = 9000;
  PollInput();
  EXPECT_EQ(GameInputState.dir8, 6);
}

TEST_F(InputPollTest, RecordedPollsPlayBackIdentically) {
  // A fixed seed makes each run use the same sequence.
  std::mt19937 random(49);
  const int keys[] = {kUp, kDown, kLeft, kRight, kZ, kX, 146};
  std::vector<std::array<uint8_t, 8>> seen;
  for (int poll = 0; poll < 1000; ++poll) {
    Devices().keys = {};
    // Runs of equal polls as well as changes every poll.
    const unsigned pattern = random() % 4 == 0 ? random() : (seen.empty() ? 0u : random() % 2);
    for (size_t k = 0; k < 7; ++k) Devices().keys[static_cast<size_t>(keys[k])] = (pattern >> k) & 1;
    PollInput();
    std::array<uint8_t, 8> frame{};
    for (size_t i = 0; i < 4; ++i) frame[i] = GameInputState.dirHeld[i];
    for (size_t i = 0; i < 4; ++i) frame[4 + i] = GameInputState.buttonHeld[i];
    seen.push_back(frame);
  }
  // The last run of equal polls is still open, and without this it would be missing from the copy
  // below.
  GameInputReplay.FlushReplayRun();
  const InputReplay recording = GameInputReplay;
  ReplayPlaying = 1;
  GameInputReplay = recording;
  // With the keyboard at rest, whatever the playback shows must come from the recording.
  Devices().keys = {};
  for (size_t poll = 0; poll < seen.size(); ++poll) {
    PollInput();
    std::array<uint8_t, 8> frame{};
    for (size_t i = 0; i < 4; ++i) frame[i] = GameInputState.dirHeld[i];
    for (size_t i = 0; i < 4; ++i) frame[4 + i] = GameInputState.buttonHeld[i];
    ASSERT_EQ(frame, seen[poll]) << "poll " << poll;
  }
  // Playback ends exactly with the recorded polls. The end is reported only when a poll finds
  // nothing left.
  EXPECT_TRUE(ErrorReports().empty());
  EXPECT_EQ(ReplayStopRequested, 0);
}

TEST_F(InputPollTest, TheEndOfAReplayIsReportedOnceWhileTheBoxPollsInput) {
  // The error box waits for the player by polling input; that poll must not play on.
  SetErrorBoxPresenter([](const std::string& line1, const std::string&, const std::string&) {
    ErrorReports().push_back(line1);
    Hold({kZ});
    for (int i = 0; i < 3; ++i) PollInput();
  });
  // A recording written by hand that lasts two polls. Up is held on the second, and the third
  // finds the end.
  GameInputReplay.codes = {kReplaySeedEntry, 2};
  GameInputReplay.values = {1, 0x11};
  ReplayPlaying = 1;
  PollInput();
  PollInput();
  EXPECT_EQ(GameInputState.dirHeld[kDirUp], 1);
  EXPECT_TRUE(ErrorReports().empty());
  PollInput();
  // Exactly one report, although the box polled three more times while it was open.
  ASSERT_EQ(ErrorReports().size(), 1u);
  EXPECT_EQ(ReplayStopRequested, 1);
  // While the stop is pending the live keys count and nothing is recorded.
  const std::vector<uint8_t> codes = GameInputReplay.codes;
  Hold({kX});
  PollInput();
  EXPECT_EQ(GameInputState.buttonHeld[kButtonCancel], 1);
  EXPECT_EQ(GameInputReplay.codes, codes);
  EXPECT_EQ(GameInputReplay.runLength, 0);
  EXPECT_EQ(ErrorReports().size(), 1u);
}

}  // namespace
