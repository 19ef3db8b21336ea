// The message and choice windows driven update by update (no clock), with the text renderer's
// fake fonts (a character is size / 2 wide) and the windows' draw calls and sounds recorded.
#include "engine/presentation/message_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/presentation/choice_window.h"
#include "engine/presentation/window_calls.h"
#include "engine/state/input_state.h"
#include "tests/engine/presentation/text_renderer_support.h"

namespace {

using TextRendererTest::Converted;
using TextRendererTest::Game;

// One recorded call. The letters hold the arguments in the order of the call, and graph holds the
// handle where the call has one.
struct WindowCall {
  std::string kind;  // "blend", "rect", "stretched", "derive", "delete", "se"
  // For "rect" these are x, y, source x, source y, width and height; for "stretched" a and b are
  // the top left corner and c and d the bottom right one; "derive" has x, y, width and height;
  // "se" has its entry in a.
  int32_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, graph = 0;
};

// The log is a static inside a function, so the fakes, lambdas without captures, can reach it. It
// outlives each case and has to be cleared by whoever counts calls.
std::vector<WindowCall>& MessageWindowCalls() {
  static std::vector<WindowCall> calls;
  return calls;
}

// Returns copies in call order, so a result stays valid when the log is cleared for the next draw.
std::vector<WindowCall> CallsOf(const std::string& kind) {
  std::vector<WindowCall> found;
  for (const WindowCall& call : MessageWindowCalls())
    if (call.kind == kind) found.push_back(call);
  return found;
}

void InstallWindowFakes() {
  WindowCalls calls;
  calls.setBlendMode = [](int32_t mode, int32_t param) {
    MessageWindowCalls().push_back({"blend", mode, param});
    return 0;
  };
  calls.graphRect = [](int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t graph,
                       int32_t) {
    MessageWindowCalls().push_back({"rect", x, y, sx, sy, w, h, graph});
    return 0;
  };
  calls.graphStretched = [](int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t graph, int32_t) {
    MessageWindowCalls().push_back({"stretched", x1, y1, x2, y2, 0, 0, graph});
    return 0;
  };
  calls.deriveRect = [](int32_t x, int32_t y, int32_t w, int32_t h, int32_t graph) {
    MessageWindowCalls().push_back({"derive", x, y, w, h, 0, 0, graph});
    // A fixed handle: the drawing code can pass it on to the stretched draw and the delete without
    // a graph behind it.
    return 900;
  };
  calls.deleteGraph = [](int32_t graph) {
    MessageWindowCalls().push_back({"delete", 0, 0, 0, 0, 0, 0, graph});
    return 0;
  };
  calls.playSystemSe = [](int32_t entry) { MessageWindowCalls().push_back({"se", entry}); };
  SetWindowCalls(calls);
}

// Runs the two global windows on recorded calls. Their state and the runtime's outlive a case, so
// SetUp writes each value the cases rely on, and Reset brings the windows themselves back, also
// between the rows of a table.
class Windows : public TextRendererTest::Session {
 protected:
  void SetUp() override {
    TextRendererTest::Session::SetUp();
    InstallWindowFakes();
    MessageWindowCalls().clear();
    GameInputState = InputState();
    RuntimeState& runtime = GameRuntimeState;
    runtime.messageText.clear();
    runtime.choiceText.clear();
    // The waiter is a member of the fixture, which is made anew for each case; a pointer kept from
    // an earlier case would point to a destroyed interpreter.
    runtime.messageWaiter = nullptr;
    runtime.choiceWaiter = nullptr;
    runtime.messageWithChoices = false;
    runtime.messageCloseWhenShown = false;
    runtime.choiceCloseWhenShown = false;
    runtime.closeAttachedMessage = false;
    runtime.windowTypingState = 0;
    runtime.waitingIndent = -1;
    runtime.choiceCancelNumber = -1;
    runtime.choiceOptions = 0;
    GameSystemState.messageSpeed = 60;
    GameSystemState.messageValues[0] = 0;  // open delay
    // The -1 in entry 1 leaves the window at its default place; a case below sets it to 100. The
    // last entries differ so that sounds can be told apart: 11 is expected on a decision, 12 on a
    // cursor move.
    GameSystemState.windowSettings = {-1, -1, -1, -1, 11, 12, 13};
    GameSystemState.pauseCursorPosition = {320, 0};
    GameSystemState.initialChoice = 0;
    GameSystemState.choiceMargins = {14, 14};
    GameSystemState.choiceWindowSkin = 0;
    GameSystemState.choiceCursorMode = 0;
    GameSystemState.variables[kSysMouseForMessages] = 0;
    Reset();
  }
  void TearDown() override {
    // The windows close while the fakes are still installed, so calls made by the closing reach
    // the log.
    Reset();
    SetWindowCalls({});
    TextRendererTest::Session::TearDown();
  }

  // Closes both windows and then sets the fields that carry over from frame to frame. The frame
  // count and the divisions go back to 1, an image of a single frame.
  void Reset() {
    MessageWindow& m = GameMessageWindow();
    m.Close();
    m.opened = false;
    m.openDelay = 0;
    m.cursorFrame = 0;
    m.cursorFrames = 1;
    m.cursorPresent = false;
    m.cursorGraph = -1;
    ChoiceWindow& c = GameChoiceWindow();
    c.Close();
    c.openDelay = 0;
    c.cursorFrame = 0;
    c.cursorDivisions = 1;
    c.blinkPhase = 0;
    c.skinPresent = c.cursorPresent = false;
    c.skinParts.clear();
    c.cursorParts.clear();
  }

  // One frame in the scene's order: update the choice, then the message; draw the message, then
  // the choice.
  void Frame() {
    // The choice comes first, so it sees what the message set in the frame before, and the message
    // can answer a choice closed in this very frame.
    UpdateChoiceWindow();
    UpdateMessageWindow();
    DrawMessageWindow();
    DrawChoiceWindow();
    // A press or direction counts for one frame only; a test sets its input just before the Frame
    // that should see it.
    GameInputState = InputState();
  }

  // A lone choice opened and its open delay passed.
  void OpenChoice() {
    // The first frame opens the choice with a delay of 4, and the other five are enough to run it
    // out.
    for (int i = 0; i < 6; ++i) Frame();
  }

  // A wait cursor image of 32 x 96 in three frames.
  static void GiveCursor(MessageWindow& m) {
    m.cursorGraph = 77;
    m.cursorPresent = true;
    m.cursorWidth = 32;
    m.cursorHeight = 96;
    m.cursorFrames = 3;
  }

  // The window at scale 2 (game, kept by the caller, is the renderer's) with the wait cursor, its
  // text typed out and its open delay at its last frame.
  static MessageWindow& TypedScaleTwoWindow(Game& game) {
    game.scale = 2;
    TextRendererTest::SetGame(game);
    MessageWindow& m = GameMessageWindow();
    GiveCursor(m);
    // Set by hand, this lets a case call DrawMessageWindow directly, with no message shown and no
    // typing frames.
    m.allTyped = true;
    m.openDelay = 1;
    return m;
  }

  void Press(int32_t button) { GameInputState.buttonPressed[static_cast<size_t>(button)] = 1; }

  // Only hands over the text and the waiter; the window opens at the next Frame. The waiter's
  // waitMessage of 1 is what the closing window sets back to 0.
  void ShowMessage(const std::string& designerText) {
    GameRuntimeState.messageText = Converted(designerText);
    GameRuntimeState.messageWaiter = &waiter_;
    waiter_.waitMessage = 1;
  }

  // The count is passed apart from the texts, so a case can make the two disagree. The texts are
  // lines, each ended by a newline.
  void ShowChoices(const std::string& texts, int32_t count, int32_t cancel, int32_t options = 0) {
    RuntimeState& runtime = GameRuntimeState;
    runtime.choiceText = Converted(texts);
    runtime.choiceCount = count;
    runtime.choiceCancelNumber = cancel;
    runtime.choiceOptions = options;
    // The indent picks the entry of branchStates that receives the answer. A chosen line gives its
    // index + 2, so index 1 writes 3; leaving by left, right or a forced close gives 100, 101 or
    // 102.
    runtime.waitingIndent = 2;
    runtime.choiceWaiter = &waiter_;
    waiter_.waitMessage = 1;
    // The entry starts at 0, so a 0 found later means that no answer was given.
    waiter_.branchStates[2] = 0;
  }

  CommandInterpreter waiter_;
};

TEST_F(Windows, ATwentyByteTextAtSpeedSixtyIsTypedInTenUpdates) {
  ShowMessage("ABCDEFGHIJKLMNOPQRST");
  Frame();  // opens
  const MessageWindow& m = GameMessageWindow();
  ASSERT_TRUE(m.showing);
  EXPECT_EQ(m.renderer.originX, 16);
  EXPECT_EQ(m.renderer.originY, 304);
  int32_t updates = 0;
  // The limit of 50 keeps a window that does not finish its text from hanging the test.
  while (GameRuntimeState.windowTypingState == 0 && updates < 50) {
    Frame();
    ++updates;
  }
  // Twenty bytes in ten updates are two bytes an update at speed 60; other cases count their
  // frames by this.
  EXPECT_EQ(updates, 10);
  EXPECT_TRUE(m.allTyped);
  // A typed text alone does not let the interpreter go on; that takes the key press below.
  EXPECT_EQ(waiter_.waitMessage, 1);
  Press(kButtonDecide);
  Frame();
  EXPECT_FALSE(m.showing);
  EXPECT_EQ(waiter_.waitMessage, 0);
  EXPECT_EQ(GameRuntimeState.messageWaiter, nullptr);
}

TEST_F(Windows, OpenDelayZeroDrawsInTheOpeningFrame) {
  ShowMessage("AB");
  Frame();
  // Frame has drawn once already, so the log is emptied to judge this one draw alone.
  TextRendererTest::Log().clear();
  DrawMessageWindow();
  bool drewText = false;
  for (const TextRendererTest::Drawn& d : TextRendererTest::Log()) drewText = drewText || d.kind == "text";
  EXPECT_FALSE(drewText) << "nothing is typed yet";
  Frame();
  TextRendererTest::Log().clear();
  DrawMessageWindow();
  ASSERT_FALSE(TextRendererTest::Log().empty());
  EXPECT_EQ(TextRendererTest::Log()[0].x, 16);
  EXPECT_EQ(TextRendererTest::Log()[0].y, 304);

  Reset();
  GameSystemState.messageValues[0] = 3;
  ShowMessage("AB");
  Frame();
  EXPECT_EQ(GameMessageWindow().openDelay, 3);
  // The opening frame leaves the delay at 3 and each further frame takes one off, so the third
  // ends it.
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(GameMessageWindow().openDelay, 0);
  EXPECT_TRUE(GameMessageWindow().opened);
}

TEST_F(Windows, TheCursorCyclesItsFramesEveryFiveUpdates) {
  MessageWindow& m = GameMessageWindow();
  GiveCursor(m);
  ShowMessage("A");
  // The first frame opens the window and the second types the single character, after which the
  // wait cursor may show.
  Frame();
  Frame();
  ASSERT_TRUE(m.allTyped);
  std::vector<int32_t> rows;
  for (int i = 0; i < 15; ++i) {
    // Frame draws as well, so the log is cleared to leave just the one rect of the draw below.
    MessageWindowCalls().clear();
    DrawMessageWindow();
    const std::vector<WindowCall> rects = CallsOf("rect");
    ASSERT_EQ(rects.size(), 1u);
    // The cursor is centred on its position: half of its 32 pixels lie to the left of 320.
    EXPECT_EQ(rects[0].a, 320 - 16);
    // 480 * 14.2 / 15 is 454.4, cut to row 454.
    EXPECT_EQ(rects[0].b, static_cast<int32_t>(480 * 14.2 / 15.0));
    EXPECT_EQ(rects[0].e, 32);
    EXPECT_EQ(rects[0].f, 32);
    // The source row tells which frame is shown: 0, 32 or 64.
    rows.push_back(rects[0].d);
    Frame();
  }
  // The counter was at 2 after the two opening frames.
  const std::vector<int32_t> expected = {0, 0, 0, 32, 32, 32, 32, 32, 64, 64, 64, 64, 64, 0, 0};
  // A frame is the counter divided by 5: counts 2 to 4 give row 0, 5 to 9 row 32, 10 to 14 row 64,
  // and 15 starts again at row 0.
  EXPECT_EQ(rows, expected);
}

TEST_F(Windows, ACursorFrameCountOfZeroGivesOne) {
  VariableTestWorld::AddType(SystemDatabase, {2000, 1000}, 3);  // type 13
  // The new type lands at the end, so both its rows and its definition are copied over type 10,
  // from which LoadMessageCursor reads the name and, in field 1, the number of frames.
  SystemDatabase.tables[10] = SystemDatabase.tables[13];
  SystemDatabase.types[10] = SystemDatabase.types[13];
  *SystemDatabase.GetDatabaseIntAddress(10, 0, 1) = 0;
  MessageWindow& m = GameMessageWindow();
  m.LoadMessageCursor();
  // A stored 0 has to become 1, since the image's height is divided by this count.
  EXPECT_EQ(m.cursorFrames, 1);
  EXPECT_FALSE(m.cursorPresent) << "an empty name loads nothing";
  EXPECT_TRUE(VariableTestWorld::Errors().empty());
  *SystemDatabase.GetDatabaseIntAddress(10, 0, 1) = 4;
  m.LoadMessageCursor();
  EXPECT_EQ(m.cursorFrames, 4);
}

TEST_F(Windows, WindowImagesThatAreNumbersOrMissingAreReported) {
  // A number cell reads "<<ERROR>>" without a report, and that file is reported as not found; a
  // System Database without type 10 reports each read of it too. The windows go on without the
  // images: nothing is loaded.
  struct Case {
    const char* name;
    bool typePresent;
    size_t cursorReports;  // the message window's wait cursor
    size_t choiceReports;  // the choice window's skin and cursor
  };
  const Case cases[] = {
      // Not found: the cursor; the skin and the choice cursor.
      {"number cells", true, 1, 2},
      // The cursor's name and frame count, then its file; the skin's and cursor's names, the
      // cursor's divisions, then both files.
      {"no type 10", false, 3, 5},
  };
  // The reports in the game's own language, whose not-found line names the file.
  const int32_t previousLanguage = GetMessageLanguage();
  SetMessageLanguage(0);
  const std::string notFound = GetMessageText(L"ファイル読み込みエラー");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VariableTestWorld::ClearDatabase(SystemDatabase, kSystemDatabaseKind);
    // Adding 11 types gives numbers 0 to 10, adding 10 stops at 9, so type 10 exists only in the
    // first case.
    for (int32_t type = 0; type < (c.typePresent ? 11 : 10); ++type)
      VariableTestWorld::AddType(SystemDatabase, {1000, 1000}, 3);
    struct Window {
      const char* name;
      std::function<void()> load;
      size_t reports;
      std::function<bool()> loaded;
    };
    const Window windows[] = {
        {"wait cursor", [] { GameMessageWindow().LoadMessageCursor(); }, c.cursorReports,
         [] { return GameMessageWindow().cursorPresent || GameMessageWindow().cursorGraph != -1; }},
        {"choice skin and cursor", [] { GameChoiceWindow().LoadChoiceWindowGraphics(); }, c.choiceReports,
         [] { return GameChoiceWindow().skinPresent || GameChoiceWindow().cursorPresent; }},
    };
    for (const Window& w : windows) {
      SCOPED_TRACE(w.name);
      // Reports and the read error flag are cleared for each window, so that the counts belong to
      // its load alone.
      VariableTestWorld::Errors().clear();
      DatabaseReadError = 0;
      w.load();
      const std::vector<VariableTestWorld::RecordedError> errors = VariableTestWorld::Errors();
      // This has to stop the test on a wrong count: the loop below subtracts the number of file
      // reports from the size, which is unsigned.
      ASSERT_EQ(errors.size(), w.reports);
      EXPECT_EQ(DatabaseReadError, c.typePresent ? 0 : 1);
      // The file reports come last, one for each image, naming the file "<<ERROR>>".
      const size_t files = c.typePresent ? w.reports : (w.reports == 3 ? 1 : 2);
      // Without type 10 the choice window has 5 reports, of which the last 2 name files, so
      // indexes 3 and 4 are checked.
      for (size_t i = errors.size() - files; i < errors.size(); ++i) {
        EXPECT_EQ(errors[i].first, notFound);
        EXPECT_NE(errors[i].second.find("<<ERROR>>"), std::string::npos) << errors[i].second;
      }
      EXPECT_FALSE(w.loaded());
    }
  }
  // The language, the reports and the error flag are global and are put back for the cases that
  // follow.
  SetMessageLanguage(previousLanguage);
  VariableTestWorld::Errors().clear();
  DatabaseReadError = 0;
}

TEST_F(Windows, AtScaleTwoTheCursorKeepsItsHeight) {
  Game game;
  MessageWindow& m = TypedScaleTwoWindow(game);
  GameSystemState.pauseCursorPosition = {160, 0};
  DrawMessageWindow();
  const std::vector<WindowCall> stretched = CallsOf("stretched");
  ASSERT_EQ(stretched.size(), 1u);
  // At the default place the top is worked out from the 480 screen rows and is not multiplied by
  // the scale, while x and the cursor's size are.
  const int32_t top = static_cast<int32_t>(480 * 14.2 / 15.0);
  EXPECT_EQ(stretched[0].a, (160 - 16) * 2);
  EXPECT_EQ(stretched[0].b, top);
  EXPECT_EQ(stretched[0].c, (160 + 16) * 2);
  EXPECT_EQ(stretched[0].d, top + 32 * 2) << "the bottom follows the top";
  // Each scaled draw cuts the current frame out as a graph of its own and deletes it afterwards,
  // so the two calls have to come in pairs.
  EXPECT_EQ(CallsOf("derive").size(), 1u);
  EXPECT_EQ(CallsOf("delete").size(), 1u);

  MessageWindowCalls().clear();
  // 2 / 3 gives frames of 0 rows, for which nothing may be cut out or drawn.
  m.cursorHeight = 2;  // lower than its three frames
  DrawMessageWindow();
  EXPECT_TRUE(CallsOf("stretched").empty());
  EXPECT_TRUE(CallsOf("derive").empty());
}

// At a set place the image's height is scaled before it is shared among the frames: an image of
// 98 rows in three frames shows frames of 32 rows stretched to 196 / 3 = 65 screen rows.
TEST_F(Windows, AtScaleTwoASetPlaceScalesTheWholeHeightBeforeSharingIt) {
  Game game;
  MessageWindow& m = TypedScaleTwoWindow(game);
  // With a place set, the cursor's y counts from the window's top and the sum is scaled: (100 +
  // 20) * 2 = 240.
  GameSystemState.windowSettings[1] = 100;
  GameSystemState.pauseCursorPosition = {160, 20};
  struct Case {
    int32_t height;
    int32_t frameRows;
    int32_t screenRows;
  };
  // Only 98 tells the two orders apart: scaling a frame of 32 rows would give 64, not 65. For 97
  // both ways end at 64, as 194 / 3 is cut to 64.
  for (const Case& c : {Case{96, 32, 64}, Case{98, 32, 65}, Case{97, 32, 64}}) {
    SCOPED_TRACE(c.height);
    m.cursorHeight = c.height;
    MessageWindowCalls().clear();
    DrawMessageWindow();
    const std::vector<WindowCall> derived = CallsOf("derive");
    const std::vector<WindowCall> stretched = CallsOf("stretched");
    ASSERT_EQ(derived.size(), 1u);
    ASSERT_EQ(stretched.size(), 1u);
    EXPECT_EQ(derived[0].d, c.frameRows);
    EXPECT_EQ(stretched[0].b, (100 + 20) * 2);
    EXPECT_EQ(stretched[0].d, (100 + 20) * 2 + c.screenRows);
  }
}

TEST_F(Windows, AKeyWaitIsReleasedByEachAnswer) {
  struct Case {
    const char* name;
    int32_t button;  // -1: a left click
    int32_t mouseSetting;
    bool released;
  };
  const std::vector<Case> cases = {
      {"decide", kButtonDecide, 0, true},
      {"cancel", kButtonCancel, 0, true},
      {"left click with mouse operation", -1, 1, true},
      {"left click without", -1, 0, false},
      {"the sub button", kButtonSub, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    GameSystemState.variables[kSysMouseForMessages] = c.mouseSetting;
    ShowMessage("A\\!B");
    // Three frames open the window, type the A and reach the wait mark.
    Frame();
    Frame();
    Frame();
    MessageWindow& m = GameMessageWindow();
    ASSERT_TRUE(m.renderer.keyWaitPending);
    EXPECT_TRUE(m.allTyped) << "the cursor shows during the wait";
    if (c.button >= 0)
      Press(c.button);
    else
      GameInputState.mousePressed[kMouseLeft] = 1;
    Frame();
    EXPECT_EQ(!m.renderer.keyWaitPending, c.released);
    // The B after the mark is still to be typed, so an answer to the wait ends the wait but does
    // not close the window.
    EXPECT_TRUE(m.showing);
  }
}

TEST_F(Windows, EndWithoutKeyClosesAsSoonAsTyped) {
  ShowMessage("AB\\^");
  Frame();
  Frame();
  // The letters have been typed by now, but the end mark has not taken effect yet; the next two
  // frames close the window with no key pressed.
  EXPECT_TRUE(GameMessageWindow().showing);
  Frame();
  Frame();
  EXPECT_FALSE(GameMessageWindow().showing);
  EXPECT_EQ(waiter_.waitMessage, 0);
}

TEST_F(Windows, ACloseRequestClosesALoneMessage) {
  ShowMessage("ABCDEFGH");
  Frame();
  // At two bytes an update the eight letters are not typed yet, so the request does not wait for
  // the text.
  GameRuntimeState.messageCloseWhenShown = true;
  Frame();
  EXPECT_FALSE(GameMessageWindow().showing);
  // The request is used up by the closing and so cannot close the next message as well.
  EXPECT_FALSE(GameRuntimeState.messageCloseWhenShown);
}

TEST_F(Windows, AnAttachedChoiceOpensWhenTheMessageIsTypedAndBothCloseTogether) {
  ShowMessage("ABCD");
  GameRuntimeState.messageWithChoices = true;
  ShowChoices("one\ntwo\n", 2, -1);
  Frame();
  EXPECT_FALSE(GameChoiceWindow().showing);
  GameRuntimeState.messageCloseWhenShown = true;  // ignored while a choice is attached
  Frame();
  EXPECT_FALSE(GameChoiceWindow().showing);
  EXPECT_TRUE(GameMessageWindow().showing);
  Frame();  // typed: the choice's gate opens from the next frame
  EXPECT_EQ(GameRuntimeState.windowTypingState, 1);
  EXPECT_FALSE(GameMessageWindow().allTyped) << "no wait cursor under an attached choice";
  Frame();
  EXPECT_TRUE(GameChoiceWindow().showing);
  // Five more frames pass the choice's open delay before the first input is given.
  for (int i = 0; i < 5; ++i) Frame();
  GameInputState.dir4Repeat = 2;
  Frame();
  EXPECT_EQ(GameRuntimeState.choiceCursorPosition, 1);
  Press(kButtonDecide);
  Frame();
  EXPECT_FALSE(GameChoiceWindow().showing);
  EXPECT_FALSE(GameMessageWindow().showing) << "closed in the same frame";
  // The cursor was moved down to index 1, and 1 + 2 = 3.
  EXPECT_EQ(waiter_.branchStates[2], 3);
  EXPECT_EQ(waiter_.waitMessage, 0);
  EXPECT_EQ(CallsOf("se").back().a, 11) << "the decide sound";
}

TEST_F(Windows, TheCursorSkipsAnEmptyLineBothWays) {
  ShowChoices("A\n\nC\n", 3, -1);
  OpenChoice();
  ChoiceWindow& c = GameChoiceWindow();
  ASSERT_TRUE(c.showing);
  EXPECT_EQ(c.selected, 0);
  std::vector<int32_t> path;
  for (int32_t direction : {2, 2, 8, 8}) {
    GameInputState.dir4Repeat = direction;
    Frame();
    path.push_back(c.selected);
  }
  EXPECT_EQ(path, (std::vector<int32_t>{2, 0, 2, 0}));
  // One sound for each move, and none for the line skipped on the way.
  EXPECT_EQ(CallsOf("se").size(), 4u);
  EXPECT_EQ(CallsOf("se")[0].a, 12) << "the cursor sound";
}

TEST_F(Windows, AnInitialIndexBeyondTheChoicesOpensOnTheLast) {
  GameSystemState.initialChoice = 7;
  ShowChoices("A\nB\nC\n", 3, -1);
  Frame();
  EXPECT_EQ(GameChoiceWindow().selected, 2);
  // The initial index serves one choice only and is then set back, so the next one opens on its
  // first line.
  EXPECT_EQ(GameSystemState.initialChoice, 0);
  EXPECT_EQ(GameChoiceWindow().openDelay, 4);
}

TEST_F(Windows, TheBlinkIsATriangleWave) {
  ChoiceWindow& c = GameChoiceWindow();
  std::vector<int32_t> alphas;
  for (int i = 0; i < 3; ++i) {
    c.Update();
    alphas.push_back(c.blinkAlpha);
  }
  // The phase grows by 3 an update, and the alpha is 255 less the phase on the way down: 3, 6 and
  // 9 give 252, 249 and 246.
  EXPECT_EQ(alphas, (std::vector<int32_t>{252, 249, 246}));
  // Near the end the wave climbs back: 138 is 2 short of 140 and gives 255 - 2 = 253. The next
  // step, 141, wraps to 1 and gives 254.
  c.blinkPhase = 135;
  c.Update();
  EXPECT_EQ(c.blinkPhase, 138);
  EXPECT_EQ(c.blinkAlpha, 253);
  c.Update();
  EXPECT_EQ(c.blinkPhase, 1);
  EXPECT_EQ(c.blinkAlpha, 254);
}

TEST_F(Windows, AnswersWriteTheirBranchValues) {
  // One way of answering an open choice. The options are bits that allow leaving by left (1), by
  // right (2) and by a forced close (4); a branch of 0 means the choice stays open.
  struct Case {
    const char* name;
    int32_t cancel, options;
    void (*act)();
    int32_t branch;
  };
  const std::vector<Case> cases = {
      {"cancel with index 1", 1, 0, [] { GameInputState.buttonPressed[kButtonCancel] = 1; }, 3},
      {"cancel without a cancel index does nothing", -1, 0,
       [] { GameInputState.buttonPressed[kButtonCancel] = 1; }, 0},
      {"left with flag 1", -1, 1, [] { GameInputState.dirPressed[kDirLeft] = 1; }, 100},
      {"right with flag 2", -1, 2, [] { GameInputState.dirPressed[kDirRight] = 1; }, 101},
      {"left without flag 1 does nothing", -1, 2, [] { GameInputState.dirPressed[kDirLeft] = 1; }, 0},
      {"forced close with flag 4", -1, 4, [] { GameRuntimeState.choiceCloseWhenShown = true; }, 102},
      {"forced close without flag 4 takes the cursor", -1, 0,
       [] { GameRuntimeState.choiceCloseWhenShown = true; }, 3},
      {"decide takes the cursor", -1, 0, [] { GameInputState.buttonPressed[kButtonDecide] = 1; }, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    // The choice opens on its second line, so an answer taken from the cursor writes 1 + 2 = 3.
    GameSystemState.initialChoice = 1;
    ShowChoices("A\nB\nC\n", 3, c.cancel, c.options);
    OpenChoice();
    ASSERT_TRUE(GameChoiceWindow().showing);
    // The input is given only once the choice is open, because each Frame wipes it.
    c.act();
    Frame();
    EXPECT_EQ(waiter_.branchStates[2], c.branch);
    EXPECT_EQ(GameChoiceWindow().showing, c.branch == 0);
  }
}

TEST_F(Windows, AChoiceWithoutLinesOrChoicesClosesAtOnceWithTheCancelIndex) {
  for (int32_t count : {0, 3}) {
    SCOPED_TRACE(count);
    Reset();
    // The first round has lines but a count of 0, the second a count of 3 with nothing but empty
    // lines; either way there is no line to stand on.
    ShowChoices(count == 0 ? "A\nB\n" : "\n\n\n", count, 1);
    Frame();
    EXPECT_FALSE(GameChoiceWindow().showing);
    EXPECT_FALSE(GameChoiceWindow().visible);
    // The cancel index 1 is answered as if it had been chosen, with no key pressed: 1 + 2 = 3.
    EXPECT_EQ(waiter_.branchStates[2], 3);
    EXPECT_EQ(GameRuntimeState.choiceCursorPosition, 1);
  }
}

TEST_F(Windows, MouseBoxesHaveStrictEdges) {
  GameSystemState.variables[kSysMouseForMessages] = 1;
  ShowChoices("AB\nCD\nEF\n", 3, -1);
  OpenChoice();
  ChoiceWindow& c = GameChoiceWindow();
  ASSERT_TRUE(c.showing);
  // Lines of 20 text units with the choice gap 4: tops 0, 24, 48; t = 12 on 32-pixel tiles.
  const int32_t t = 12;
  const int32_t left = c.windowX - 3 + t;
  const int32_t right = c.windowX + c.contentWidth + 14 - t;
  const int32_t top1 = c.windowY + 24 + t + 1;
  const int32_t bottom1 = top1 + 20;
  struct Case {
    int32_t x, y, selected;
  };
  const std::vector<Case> cases = {
      {left + 1, top1 + 1, 1}, {left, top1 + 1, 0}, {right - 1, bottom1 - 1, 1},
      {right, top1 + 1, 0},    {left + 1, top1, 0}, {left + 1, bottom1, 0},
  };
  for (const Case& m : cases) {
    SCOPED_TRACE(testing::Message() << m.x << "," << m.y);
    c.selected = 0;
    GameInputState.mouseX = m.x;
    GameInputState.mouseY = m.y;
    UpdateChoiceWindow();
    EXPECT_EQ(c.selected, m.selected);
  }
}

TEST_F(Windows, ACursorFrameBeyondAReloadedImageDrawsItsLastFrame) {
  ChoiceWindow& c = GameChoiceWindow();
  c.cursorPresent = true;
  c.cursorDivisions = 1;
  // The vector below holds the parts of one frame, so frame 2 taken as it is would ask for parts
  // that do not exist.
  c.cursorFrame = 14;  // frame 2 of an image that had three
  c.cursorPartWidth = c.cursorPartHeight = 8;
  c.cursorParts.assign(10, 50);
  c.visible = true;
  c.selected = 0;
  c.renderer.lineTops = {0};
  c.renderer.lineHeights = {20};
  c.openDelay = 1;
  c.Draw();
  EXPECT_EQ(CallsOf("stretched").size(), 9u) << "the last frame is drawn";
}

// The skin and the cursor rectangles of the nine-part draw, by data version and tile size.
TEST_F(Windows, NinePartRectanglesByVersionAndTileSize) {
  struct Case {
    const char* name;
    int32_t version, tile;
    // Left, top, right and bottom. For version 230 the skin spreads the content by the margins:
    // 100 - 14 = 86, 100 + 200 + 14 = 314, and 50 + 80 + 2 * 14 = 158 at the bottom.
    int32_t skin[4], cursor[4];
  };
  // windowX 100, windowY 50, content 200 x 80, line 1 at top 30 and 20 high, margins 14.
  const std::vector<Case> cases = {
      {"230", 230, 32, {86, 50, 314, 158}, {96, 91, 304, 117}},
      {"229 on 32", 229, 32, {100, 50, 303, 132}, {110, 92, 291, 115}},
      {"229 on 48", 229, 48, {100, 50, 316, 142}, {115, 99, 302, 122}},
      {"228 on 40", 228, 40, {100, 50, 313, 138}, {116, 96, 297, 119}},
      {"227 on 40", 227, 40, {100, 50, 313, 132}, {116, 96, 297, 119}},
      {"229 on 16", 229, 16, {99, 50, 292, 120}, {106, 87, 285, 109}},
  };
  for (const Case& k : cases) {
    // Versions 228 and 227 on 40-pixel tiles differ only in the skin's bottom, 138 against 132,
    // which pins the step between them.
    SCOPED_TRACE(k.name);
    Game game;
    game.version = k.version;
    TextRendererTest::SetGame(game);
    TileSize = k.tile;
    ChoiceWindow& c = GameChoiceWindow();
    // The fields are set by hand with no update in between, so the draw works on exactly these
    // numbers.
    c.visible = true;
    c.skinPresent = c.cursorPresent = true;
    c.fadeMode = 0;
    c.alpha = 255;
    c.windowX = 100;
    c.windowY = 50;
    c.contentWidth = 200;
    c.contentHeight = 80;
    c.selected = 1;
    c.renderer.lineTops = {0, 30};
    c.renderer.lineHeights = {20, 20};
    c.skinPartWidth = c.skinPartHeight = 8;
    c.cursorPartWidth = c.cursorPartHeight = 4;
    c.skinParts.assign(10, 40);
    c.cursorParts.assign(10, 60);
    c.openDelay = 1;
    MessageWindowCalls().clear();
    c.Draw();
    const std::vector<WindowCall> parts = CallsOf("stretched");
    // Nine parts of the skin come first and nine of the cursor follow, so the cursor's first part
    // is call 9 and its eighth is call 16.
    ASSERT_EQ(parts.size(), 18u);
    // The first of the nine parts starts the rectangle at its top left; the ninth (the eighth
    // drawn) ends it.
    EXPECT_EQ(parts[0].a, k.skin[0]);
    EXPECT_EQ(parts[0].b, k.skin[1]);
    EXPECT_EQ(parts[7].c, k.skin[2]);
    EXPECT_EQ(parts[7].d, k.skin[3]);
    EXPECT_EQ(parts[9].a, k.cursor[0]);
    EXPECT_EQ(parts[9].b, k.cursor[1]);
    EXPECT_EQ(parts[16].c, k.cursor[2]);
    EXPECT_EQ(parts[16].d, k.cursor[3]);
  }
}

}  // namespace
