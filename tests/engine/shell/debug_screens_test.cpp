#include "engine/shell/debug_screens.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/database.h"
#include "engine/data/game_basic_data.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/presentation/picture_record.h"
#include "engine/shell/input_poll.h"
#include "engine/state/engine_globals.h"
#include "engine/state/frame_timing.h"
#include "engine/state/input_state.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "media/base/char_code.h"
#include "media/font/font_handle.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/screen_mode.h"
#include "media/image/color_value.h"
#include "media/soft/soft_image.h"
#include "media/system/system_core.h"
#include "media/system/window.h"
#include "tests/engine/shell/frame_loop_support.h"
#include "tests/support/library_session.h"
#include "tests/support/shared_library_start.h"

namespace {

using namespace FrameLoopSupport;

constexpr int kKeyCtrl = 29;
constexpr int kKeyUp = 200;
constexpr int kKeyDown = 208;

// The bar's two signs are the catalogue's, in the message language.
TEST(UpdateDurationText, MillisecondsWithOneDecimalAndABarOfAtMost21SignsInEitherLanguage) {
  struct Language {
    int32_t language;
    std::string square;
    std::string star;
  };
  const Language languages[] = {{0, "■", "★"}, {1, "@", "*"}};
  struct Case {
    const char* name;
    int64_t microseconds;
    const char* text;
    int squares;
    int stars;
  };
  const Case cases[] = {
      {"nothing", 0, "0.0ms", 0, 0},
      {"negative counts as 0", -5000, "0.0ms", 0, 0},
      {"3.4 ms: three bars", 3400, "3.4ms|||", 0, 0},
      {"9.99 ms: nine bars", 9990, "9.9ms|||||||||", 0, 0},
      {"13 ms: the first square at 12", 13000, "13.0ms||||||||||", 1, 0},
      {"40 ms: stars for 30 and 35", 40000, "40.0ms||||||||||", 5, 2},
      {"56 ms: 21 signs, the last for 55", 56000, "56.0ms||||||||||", 5, 6},
      {"a second: still 21 signs", 1000000, "1000.0ms||||||||||", 5, 6},
  };
  const int32_t previous = GetMessageLanguage();
  for (const Language& l : languages) {
    SetMessageLanguage(l.language);
    for (const Case& c : cases) {
      std::string text = c.text;
      for (int i = 0; i < c.squares; ++i) text += l.square;
      for (int i = 0; i < c.stars; ++i) text += l.star;
      EXPECT_EQ(UpdateDurationText(c.microseconds), text) << c.name << ", language " << l.language;
    }
  }
  SetMessageLanguage(previous);
}

TEST(PictureListPages, LineHeightEntriesPerPageAndTheLastPage) {
  struct Case {
    const char* name;
    int32_t height, tileSize, scale, count;
    PictureListLayout layout;
  };
  const Case cases[] = {
      {"640 x 480, nothing listed", 480, 32, 1, 0, {10, 10, 0}},
      {"one full page", 480, 32, 1, 10, {10, 10, 0}},
      {"one more starts page 2", 480, 32, 1, 11, {10, 10, 1}},
      {"25 pictures", 480, 32, 1, 25, {10, 10, 2}},
      {"16-pixel tiles at scale 1: rows of 9", 480, 16, 1, 25, {9, 12, 2}},
      {"16-pixel tiles at scale 2: rows of 10", 480, 16, 2, 25, {10, 10, 2}},
      {"800 x 600", 600, 32, 1, 100, {10, 13, 7}},
      {"a screen too low for one entry still shows one", 60, 32, 1, 3, {10, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PictureListLayout got = PictureListPages(c.height, c.tileSize, c.scale, c.count);
    EXPECT_EQ(got.lineHeight, c.layout.lineHeight);
    EXPECT_EQ(got.entriesPerPage, c.layout.entriesPerPage);
    EXPECT_EQ(got.lastPage, c.layout.lastPage);
  }
}

TEST(VariableListColumns, WholeColumnsOf320PixelsAndRowsAboveTheBottomMargin) {
  struct Case {
    int32_t width, height;
    VariableListLayout layout;
  };
  const Case cases[] = {
      {640, 480, {2, 45, 46}},  // rows start above 452
      {300, 240, {1, 21, 22}},  // narrower than a column: still one
      {940, 480, {3, 45, 46}},  // 960 / 320
      {939, 480, {2, 45, 46}}, {800, 600, {2, 57, 58}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const VariableListLayout got = VariableListColumns(c.width, c.height);
    EXPECT_EQ(got.columnsPerScreen, c.layout.columnsPerScreen);
    EXPECT_EQ(got.firstColumnRows, c.layout.firstColumnRows);
    EXPECT_EQ(got.columnRows, c.layout.columnRows);
  }
}

std::string WindowTitle() {
  HWND window = static_cast<HWND>(DiVod::Window_GetMainHandle());
  wchar_t text[1024] = {};
  GetWindowTextW(window, text, 1024);
  char utf8[4096] = {};
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
  return utf8;
}

// The views on a running library (software renderer, 640 x 480), with the simulated clock and
// keyboard of the frame-loop tests. The cases of a suite share one start.
class DebugScreensTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { TestSupport::EndSharedLibrary(); }
  void SetUp() override {
    // The player's titles are UTF-8 texts of the catalogue, here in Japanese.
    DiVod::SetNarrowCharCode(DiVod::kCharCodeUtf8);
    SetMessageLanguage(0);
    ASSERT_TRUE(TestSupport::UseSharedLibraryOn(TestSupport::kSoftware, 640, 480, "debug_screens_test"));
    Clock() = SimulatedClock();
    Clock().now = 50000000;
    previousClock_ = SetFrameClockSource(SimulatedSource());
    previousInput_ = SetInputSource(KeyboardSource());
    Keys() = Keyboard();
    ResetInputState();
    ResetInputPollMemory();
    ResetDebugScreens();
    ScreenWidth = 640;
    ScreenHeight = 480;
    ScreenScale = 1;
    TileSize = 32;
    TestPlayFlag = 0;
    GameBasicDataRecord = GameBasicData();
    GameRuntimeState = RuntimeState();
    GameRuntimeState.RunMode = 1;
    GameSystemState = SystemState();
    GamePictureList = PictureList();
    UpdateTimeHistory.fill(0);
    FrameCommandCount = 0;
  }

  void TearDown() override {
    SetFrameClockSource(previousClock_);
    SetInputSource(previousInput_);
    GameRuntimeState.RunMode = 0;
    GamePictureList = PictureList();
    TestSupport::LeaveSharedLibrary();
  }

  // One drawn frame after stepMicroseconds; true when the title was written.
  static bool DrawnFrame(int64_t stepMicroseconds = 16667) {
    Clock().now += stepMicroseconds;
    DiVod::Window_SetTitle("-");
    DrawDebugInfo();
    return WindowTitle() != "-";
  }

  static void ShowPictures(int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      PictureRecord& record = GamePictureList.records.InsertDefault(static_cast<size_t>(i));
      record.number = i + 1;
    }
  }

 private:
  FrameClockSource previousClock_;
  InputSource previousInput_;
};

TEST_F(DebugScreensTest, InTestPlayTheTitleIsRewrittenEveryFifthDrawnFrame) {
  TestPlayFlag = 1;
  GameRuntimeState.infoMode = 1;
  std::vector<int> written;
  for (int frame = 1; frame <= 60; ++frame)
    if (DrawnFrame()) written.push_back(frame);
  EXPECT_EQ(written, (std::vector<int>{5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60}));
  EXPECT_EQ(GameRuntimeState.infoMode, 1);
}

TEST_F(DebugScreensTest, TheTestPlayTitleShowsTheLargestUpdateOfTheLastFrames) {
  TestPlayFlag = 1;
  GameRuntimeState.infoMode = 1;
  struct Case {
    int64_t microseconds;
    const char* tail;
  };
  const Case cases[] = {
      {3400, "=3.4ms|||"},
      {40000, "=40.0ms||||||||||■■■■■★★"},
      {56000, "=56.0ms||||||||||■■■■■★★★★★★"},
  };
  for (const Case& c : cases) {
    // The frame being drawn counts as well as the four before it, wherever the largest lies.
    for (size_t slot = 0; slot < UpdateTimeHistory.size(); ++slot) {
      UpdateTimeHistory = {1000, 2000, 0, 1500, 500};
      UpdateTimeHistory[slot] = c.microseconds;
      // The title is written every fifth drawn frame of the second under way.
      bool written = false;
      for (int frame = 0; frame < 5 && !written; ++frame) written = DrawnFrame();
      ASSERT_TRUE(written);
      const std::string title = WindowTitle();
      ASSERT_GE(title.size(), std::string(c.tail).size());
      EXPECT_EQ(title.substr(title.size() - std::string(c.tail).size()), c.tail) << title << " slot " << slot;
    }
  }
}

TEST_F(DebugScreensTest, OutsideTestPlayTheTitleChangesOnlyWithTheValuesShown) {
  GameRuntimeState.infoMode = 1;
  EXPECT_TRUE(DrawnFrame());  // the first frame shows the line
  int writes = 0;
  for (int frame = 0; frame < 50; ++frame) writes += DrawnFrame() ? 1 : 0;
  EXPECT_EQ(writes, 0);
  GameSystemState.frameSkipSetting = 1;
  EXPECT_TRUE(DrawnFrame());
  EXPECT_NE(WindowTitle().find("中スペック用/ノーマル"), std::string::npos) << WindowTitle();
  EXPECT_FALSE(DrawnFrame());
  // The drawn-frame rate of the second that ends changes the line once.
  writes = 0;
  for (int frame = 0; frame < 20; ++frame) writes += DrawnFrame() ? 1 : 0;
  EXPECT_EQ(writes, 1);
  EXPECT_GT(GameSystemState.drawRate, 0);
  // The plain title once, then nothing.
  GameRuntimeState.infoMode = -10;
  EXPECT_TRUE(DrawnFrame());
  EXPECT_EQ(GameRuntimeState.infoMode, 0);
  EXPECT_FALSE(DrawnFrame());
}

// The seconds the scale notice shows, frame by frame, -1 where the usual title is written and
// 0 where nothing is.
// A case that resizes the window takes over a start whose window no case changed, and ends it.
class DebugScreensWindowTest : public DebugScreensTest {
 protected:
  void TearDown() override {
    DebugScreensTest::TearDown();
    TestSupport::EndSharedLibrary();
  }
};

TEST_F(DebugScreensWindowTest, TheScaleNoticeCountsThreeTwoOneAfterTheWindowGrows) {
  GameRuntimeState.infoMode = 1;
  DrawnFrame();
  DiVod::Window_SetScale(2.0, -1.0);
  const std::string notice = "[消去まで ";
  auto shown = [&](int64_t step) {
    if (!DrawnFrame(step)) return 0;
    const std::string title = WindowTitle();
    const size_t at = title.find(notice);
    return at == std::string::npos ? -1 : title[at + notice.size()] - '0' + 10;
  };
  // 3 at once and for half a second, 2 and 1 for a second each; at 2.5 s the usual title.
  EXPECT_EQ(shown(1000), 13);
  EXPECT_EQ(shown(400000), 0);
  EXPECT_EQ(shown(200000), 12);
  EXPECT_EQ(shown(900000), 0);
  EXPECT_EQ(shown(100000), 11);
  EXPECT_EQ(shown(1000000), -1);
  // The frames drawn while the notice held the rest of the call are no second's: the first rate
  // after it is the one frame of the second that has just ended.
  EXPECT_EQ(GameSystemState.drawRate, 1);
  // No notice after the 3.5 seconds: the usual title stays (the rate is still one frame).
  EXPECT_EQ(shown(1100000), 0) << "no notice after the 3.5 seconds";
  EXPECT_EQ(WindowTitle().find(notice), std::string::npos);
  EXPECT_EQ(shown(16667), 0);
  // F8 during the countdown ends it at once.
  DiVod::Window_SetScale(3.0, -1.0);
  EXPECT_EQ(shown(1000), 13);
  GameRuntimeState.infoMode = 0;
  EXPECT_EQ(shown(1000), -1);
  EXPECT_EQ(shown(1000), -1) << "the end of the notice shows the title again";
  EXPECT_EQ(shown(1000), 0);
  // Back at scale 1: no countdown.
  GameRuntimeState.infoMode = 1;
  DiVod::Window_SetScale(1.0, -1.0);
  EXPECT_EQ(shown(1000), -1);
}

// The back screen's pixels, 0x00RRGGBB.
std::vector<uint32_t> BackScreen() {
  const DiVod::HandleId soft = DiVod::SoftImage_NewXRGB8(640, 480);
  DiVod::SoftImage_CaptureScreen(0, 0, 640, 480, soft);
  const DiVod::BASEIMAGE* image = DiVod::SoftImage_GetImage(soft);
  std::vector<uint32_t> pixels(640 * 480);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const uint8_t* p = image->pixels + y * image->pitch + x * 4;
      pixels[static_cast<size_t>(y * 640 + x)] = (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    }
  DiVod::SoftImage_Free(soft);
  return pixels;
}

TEST_F(DebugScreensTest, OverlayListsTwentyFivePictureNumbersInRowsOfTenTenAndFive) {
  TestPlayFlag = 1;
  GameRuntimeState.infoMode = 0;
  ShowPictures(25);
  DiVod::DrawScreen_SetTarget(-2);
  DiVod::Draw2D_Box(0, 0, 640, 480, DiVod::Color_PackScreen(0, 0, 0), 1);
  GameInputState.fnKeys[kF8Held] = 1;
  Clock().now += 16667;
  DrawDebugInfo();
  GameInputState.fnKeys[kF8Held] = 0;
  const std::vector<uint32_t> pixels = BackScreen();
  // Bright text in the cell of a number: 60 pixels wide, one 12-pixel line.
  auto written = [&](int column, int row) {
    for (int y = 322 + 12 * row; y < 334 + 12 * row; ++y)
      for (int x = 60 * column; x < 60 * column + 55; ++x) {
        const uint32_t p = pixels[static_cast<size_t>(y * 640 + x)];
        if (((p >> 16) & 0xFF) > 128 && ((p >> 8) & 0xFF) > 128 && (p & 0xFF) > 128) return true;
      }
    return false;
  };
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 10; ++column) {
      const bool expected = row < 2 || (row == 2 && column < 5);
      EXPECT_EQ(written(column, row), expected) << "row " << row << " column " << column;
    }
}

struct PictureListCase {
  const char* name;
  int32_t pictures;
  int32_t pageBefore;
  bool shift;
  int downFromPoll;  // 0 never
  int leaveKey;
  int leaveAtPoll;
  int32_t pageAfter;
};

class PictureListTest : public DebugScreensTest {};

TEST_F(PictureListTest, PagesTurnOnPressesAndLongHoldsAndTheLeavingKeyDecidesThePageKept) {
  TestPlayFlag = 1;
  ShowPictures(25);  // pages 0, 1 and 2
  const PictureListCase cases[] = {
      {"Ctrl keeps the page", 25, 2, false, 0, kKeyCtrl, 3, 2},
      {"a press turns at once, holding turns after 12 more polls", 25, 0, false, 1, kKeyCtrl, 13, 1},
      {"... and again after another 12", 25, 0, false, 1, kKeyCtrl, 15, 2},
      {"down on the last page changes nothing", 25, 2, false, 1, kKeyCtrl, 20, 2},
      {"decide on the last page leaves for page 0", 25, 2, false, 0, kKeyReturn, 4, 0},
      {"up goes back", 25, 2, false, 0, kKeyUp, 3, 1},
      {"Shift with nothing under the cursor lists none", 25, 2, true, 0, kKeyCtrl, 3, 0},
  };
  for (const PictureListCase& c : cases) {
    SCOPED_TRACE(c.name);
    Keys() = Keyboard();
    ResetInputState();
    ResetInputPollMemory();
    GameInputState.shiftHeld = c.shift ? 1 : 0;
    GameInputState.mouseX = -500;
    GameInputState.mouseY = -500;
    PictureListPage() = c.pageBefore;
    static PictureListCase current;
    current = c;
    Keys().onPoll = [](int poll) {
      Keys().keys[kKeyDown] = current.downFromPoll != 0 && poll >= current.downFromPoll ? 1 : 0;
      const bool leave = poll >= current.leaveAtPoll;
      Keys().keys[static_cast<size_t>(current.leaveKey)] = leave ? 1 : 0;
      // Up goes back a page and Ctrl then leaves.
      if (current.leaveKey == kKeyUp && poll >= current.leaveAtPoll + 2) Keys().keys[kKeyCtrl] = 1;
      if (poll > 200) Keys().keys[kKeyCtrl] = 1;
    };
    ShowPictureList();
    EXPECT_EQ(PictureListPage(), c.pageAfter);
    EXPECT_LT(Keys().polls, 200);
    EXPECT_EQ(GameRuntimeState.RunMode, 1);
  }
}

TEST_F(PictureListTest, OutsideTestPlayNothingOpensAndAClosedWindowEndsTheGame) {
  ShowPictures(3);
  ShowPictureList();
  EXPECT_EQ(Keys().polls, 0);
  TestPlayFlag = 1;
  Keys().onPoll = [](int poll) {
    if (poll == 2) Clock().endFromPump = Clock().pumpCalls + 1;
  };
  ShowPictureList();
  EXPECT_EQ(Keys().polls, 2);
  EXPECT_EQ(GameRuntimeState.RunMode, -1);
}

// Each screen sets the debug font's size 11 and, however it ends, the default font size is the
// base size again: left by its key as much as by a window closed during its wait.
TEST_F(DebugScreensTest, BothScreensLeaveTheBaseFontSizeAlsoWhenTheWindowCloses) {
  TestPlayFlag = 1;
  ShowPictures(3);
  struct Case {
    const char* name;
    void (*show)();
    bool closeWindow;
  };
  const Case cases[] = {
      {"picture list left by Ctrl", [] { ShowPictureList(); }, false},
      {"picture list, window closed", [] { ShowPictureList(); }, true},
      {"variable list left by decide", [] { ShowVariableList(true); }, false},
      {"variable list, window closed", [] { ShowVariableList(true); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Keys() = Keyboard();
    ResetInputState();
    ResetInputPollMemory();
    GameRuntimeState.RunMode = 1;
    Clock().endFromPump = 0;
    DiVod::Font_SetDefaultSize(GameSystemState.baseFontSize);
    static bool closeWindow;
    static int32_t sizeShown;
    closeWindow = c.closeWindow;
    sizeShown = 0;
    Keys().onPoll = [](int poll) {
      sizeShown = DiVod::Font_State().defaults.size;
      if (closeWindow && poll == 2) Clock().endFromPump = Clock().pumpCalls + 1;
      Keys().keys[kKeyCtrl] = !closeWindow && poll >= 2 ? 1 : 0;
      Keys().keys[kKeyReturn] = !closeWindow && poll >= 2 ? 1 : 0;
    };
    c.show();
    Keys().onPoll = nullptr;
    EXPECT_EQ(sizeShown, 11);
    EXPECT_EQ(GameRuntimeState.RunMode, c.closeWindow ? -1 : 1);
    EXPECT_EQ(DiVod::Font_State().defaults.size, GameSystemState.baseFontSize);
  }
  Clock().endFromPump = 0;
  GameRuntimeState.RunMode = 1;
}

TEST_F(DebugScreensTest, VariableListWaitsForADecidePressOrAHoldOfMoreThan30Polls) {
  TestPlayFlag = 1;
  struct Case {
    const char* name;
    int downAtPoll;  // Return held from this poll on
    int polls;
  };
  const Case cases[] = {
      {"pressed at the fifth poll", 5, 5},
      {"held from before the screen: the 31st held poll", 0, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Keys() = Keyboard();
    ResetInputState();
    ResetInputPollMemory();
    if (c.downAtPoll == 0) {
      Keys().keys[kKeyReturn] = 1;
      PollInput();
      Keys().polls = 0;
    }
    static int downAt;
    downAt = c.downAtPoll;
    Keys().onPoll = [](int poll) {
      if (downAt != 0) Keys().keys[kKeyReturn] = poll >= downAt ? 1 : 0;
    };
    VariableListOffset() = 500;
    ShowVariableList(true);
    EXPECT_EQ(Keys().polls, c.polls);
    EXPECT_EQ(VariableListOffset(), 0);
    EXPECT_EQ(Clock().waits.back(), 16);
  }
}

// A line longer than the screen: the list is shown again shifted left by the listing width
// until its right end is in view, each showing awaiting its own decide. The first showing dims
// the frame the game drew; a continued one starts black, not over the showing before it.
TEST_F(DebugScreensTest, VariableListContinuesToTheRightWhileALineRunsPastTheScreen) {
  TestPlayFlag = 1;
  SystemDatabase = Database();
  SystemDatabase.tables.resize(5);
  SystemDatabase.types.resize(5);
  SystemDatabase.types[4].dataNames = {std::string(150, 'W')};
  Keys().keys[kKeyReturn] = 1;
  PollInput();
  Keys().polls = 0;
  // The game's frame: white. The bottom-right corner lies right of the progress bar and below
  // every row, so no showing writes there.
  DiVod::DrawScreen_SetTarget(-2);
  DiVod::Draw2D_Box(0, 0, 640, 480, DiVod::Color_PackScreen(255, 255, 255), 1);
  static std::vector<uint32_t> corners;
  corners.clear();
  // The first poll of each showing's wait, after its flip: polls 1, 32, 63, ...
  Keys().onPoll = [](int poll) {
    if (poll % 31 == 1) corners.push_back(BackScreen()[static_cast<size_t>(477 * 640 + 638)]);
  };
  ShowVariableList(true);
  Keys().onPoll = nullptr;
  const int32_t offset = VariableListOffset();
  EXPECT_GE(offset, 640);
  EXPECT_EQ(offset % 640, 0);
  EXPECT_EQ(Keys().polls, 31 * (offset / 640 + 1));
  ASSERT_EQ(corners.size(), static_cast<size_t>(offset / 640 + 1));
  // White under black at alpha 190: 255 x 65 / 255 in each channel.
  for (const int shift : {16, 8, 0}) {
    EXPECT_NEAR(static_cast<int>((corners[0] >> shift) & 0xFF), 65, 2) << "the first showing dims the game's frame";
  }
  for (size_t showing = 1; showing < corners.size(); ++showing) {
    EXPECT_EQ(corners[showing], 0u) << "continued showing " << showing << " starts black";
  }
  // Opened again from F9 it starts at the left.
  Keys().polls = 0;
  SystemDatabase = Database();
  ShowVariableList(true);
  EXPECT_EQ(VariableListOffset(), 0);
  EXPECT_EQ(Keys().polls, 31);
}

}  // namespace
