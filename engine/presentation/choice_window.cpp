/*
 * Runs the choice window as a small state machine that is updated and drawn separately. Update
 * keeps the animations going, waits for the message state and the opening delay, and then either
 * opens a window for pending choice text or passes input to Answer. Open calls LayOut, which
 * measures the lines and may already end the choice; Answer ends it through Close. Close hands the
 * result to the waiting interpreter and clears the pending text, without which the next update
 * would open the window again. The free functions at the end forward to one shared window.
 */
#include "engine/presentation/choice_window.h"

#include <algorithm>
#include <cstdlib>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/database.h"
#include "engine/data/game_basic_data.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/presentation/graphic_cache.h"
#include "engine/presentation/message_window.h"
#include "engine/presentation/window_calls.h"
#include "engine/state/engine_globals.h"
#include "engine/state/error_report.h"
#include "engine/state/input_state.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "media/graphics/graph_handle.h"

namespace {

constexpr int32_t kWindowImageType = 10;
constexpr int32_t kUpdatesPerCursorFrame = 5;
constexpr int32_t kBlinkPeriod = 140;
// Game data from this version places the window by its margins.
constexpr int32_t kMarginVersion = 230;
// Results of the special answers: the left key, the right key, a forced close.
constexpr int32_t kLeftResult = 98;
constexpr int32_t kRightResult = 99;
constexpr int32_t kForcedResult = 100;
constexpr int32_t kFlagLeftKey = 1;
constexpr int32_t kFlagRightKey = 2;
constexpr int32_t kFlagForcedResult = 4;
constexpr int32_t kDirectionUp = 8;
constexpr int32_t kDirectionDown = 2;
constexpr int32_t kOpenDelay = 4;

int32_t PixelScale() { return ScreenScale > 1 ? ScreenScale : 1; }

// Data without this number counts as version 0 and so gets the layout from before version 230.
int32_t DataVersion() {
  const std::vector<int16_t>& numbers = GameBasicDataRecord.basicNumbers;
  return numbers.size() > static_cast<size_t>(kBasicNumberDataVersion) ? numbers[kBasicNumberDataVersion] : 0;
}

int32_t TileSizeByte() { return GameBasicDataRecord.ByteOrZero(kBasicByteTileSize); }

// Settings of the system state: choice x, y; the decide, cursor and cancel sounds.
int32_t ChoiceX() { return GameSystemState.windowSettings[2]; }
int32_t ChoiceY() { return GameSystemState.windowSettings[3]; }
int32_t DecideSound() { return GameSystemState.windowSettings[4]; }
int32_t CursorSound() { return GameSystemState.windowSettings[5]; }
int32_t CancelSound() { return GameSystemState.windowSettings[6]; }
int32_t MarginX() { return GameSystemState.choiceMargins[0]; }
int32_t MarginY() { return GameSystemState.choiceMargins[1]; }

// Offsets of the skin and the cursor before data version 230, by tile size.
struct OldOffsets {
  int32_t skinRight, skinBottom, cursorLeft, cursorRight;
};

OldOffsets OldOffsetsFor(int32_t k, int32_t version) {
  switch (k) {
    case 3:
      return {16, 12, -13, 21};
    case 2:
      return {13, version == 228 || version == 229 ? 8 : 2, -8, 13};
    case 1:
      return {3, 2, -8, 3};
    default:
      return {-8, -10, -3, -9};
  }
}

int32_t TileClass() { return TileSize == 48 ? 3 : TileSize == 40 ? 2 : TileSize == 32 ? 1 : 0; }

}  // namespace

ChoiceWindow& GameChoiceWindow() {
  static ChoiceWindow window;
  return window;
}

ChoiceWindow::ChoiceWindow() { renderer.listMode = true; }

ChoiceWindow::~ChoiceWindow() {
  for (const std::vector<int32_t>* parts : {&skinParts, &cursorParts})
    for (int32_t graph : *parts)
      if (graph != -1) DiVod::GraphHandle_Delete(graph);
}

void ChoiceWindow::ReleaseChoiceWindowGraphics() {
  for (std::vector<int32_t>* parts : {&skinParts, &cursorParts}) {
    for (int32_t graph : *parts)
      if (graph != -1) WindowDraws().deleteGraph(graph);
    parts->clear();
  }
  cursorGraph = -1;
  skinPresent = cursorPresent = false;
}

void ChoiceWindow::LoadChoiceWindowGraphics() {
  ReleaseChoiceWindowGraphics();
  skinPartWidth = skinPartHeight = cursorPartWidth = cursorPartHeight = 0;
  // As the message window's cursor: a missing type or a number cell is reported, and its file
  // "<<ERROR>>" as not found; the choices are drawn without what is missing.
  const std::string skin = SystemDatabase.ReadDatabaseString(kWindowImageType, 1, 0);
  const std::string cursor = SystemDatabase.ReadDatabaseString(kWindowImageType, 2, 0);
  // At least 1, because the divisions serve as a divisor here and in the frame count of Update.
  cursorDivisions = std::max(SystemDatabase.ReadDatabaseInt(kWindowImageType, 2, 1), 1);

  skinPartWidth = skinPartHeight = 0;
  skinPresent = LoadDividedGraphic(3, 3, &skinParts, false, skin) != -1;
  if (skinPresent && !skinParts.empty()) {
    int32_t width = 0, height = 0;
    DiVod::GraphHandle_GetSize(skinParts[0], &width, &height);
    skinPartWidth = width / 3;
    skinPartHeight = height / 3;
  }

  cursorPartWidth = cursorPartHeight = 0;
  cursorGraph = LoadDividedGraphic(3, 3 * cursorDivisions, &cursorParts, false, cursor);
  cursorPresent = cursorGraph != -1;
  if (!cursorPresent) return;
  int32_t width = 0, height = 0;
  DiVod::GraphHandle_GetSize(cursorGraph, &width, &height);
  cursorPartWidth = width / 3;
  cursorPartHeight = height / (3 * cursorDivisions);
  // The division rounds down, so an image 24 pixels high with 9 divisions gives 24 / 27 = 0. The
  // cursor stays loaded after the report.
  if (cursorPartHeight == 0) {
    ShowErrorBox(
        GetMessageText(L"システムデータベース タイプ10「ウィンドウ画像」、データ2の"),
        GetMessageText(L"選択肢カーソル指定の「縦分割数」が[画像サイズ/3]を超えています！"),
        GetMessageText(L"「縦分割数」を減らしてください。一部環境でゲームが強制終了する可能性があります。"));
  }
}

// A line past the laid out ones has height 0, so the cursor search treats it like an empty line;
// choiceCount may exceed the number of lines.
int32_t ChoiceWindow::LineHeight(int32_t line) const {
  const std::vector<int32_t>& heights = renderer.lineHeights;
  return line >= 0 && static_cast<size_t>(line) < heights.size() ? heights[static_cast<size_t>(line)] : 0;
}

int32_t ChoiceWindow::LineTop(int32_t line) const {
  const std::vector<int32_t>& tops = renderer.lineTops;
  return line >= 0 && static_cast<size_t>(line) < tops.size() ? tops[static_cast<size_t>(line)] : 0;
}

void ChoiceWindow::LayOut() {
  RuntimeState& runtime = GameRuntimeState;
  const int32_t n = runtime.choiceCount;
  // The initial choice is used once and reset. The upper bound is applied first, so with n = 0 the
  // -1 it gives is raised to 0.
  selected = GameSystemState.initialChoice;
  GameSystemState.initialChoice = 0;
  if (selected >= n) selected = n - 1;
  if (selected < 0) selected = 0;
  // Replaces the delay that Open has just set, which is why Open sets its own before calling
  // LayOut.
  if (runtime.messageWithChoices) openDelay = GameSystemState.messageValues[0];
  if (!runtime.choiceText.empty()) {
    renderer.laidOutSource.clear();
    renderer.source = runtime.choiceText;
  }
  const bool showAll = renderer.showAll;
  // Measuring has to cover the whole text, not just the glyphs typed so far; the old setting is
  // restored so that typing can still run.
  renderer.showAll = true;
  DrawLaidOutText(renderer, false, 0, 1, 1);
  renderer.showAll = showAll;
  // No line holds a glyph, or no choice to move among: the choice ends at once as cancelled.
  if (renderer.lineTops.empty() || n < 1) {
    // Close stores selected + 2, so a cancel number of -1 gives branch 1. The result must be in
    // selected before the call.
    selected = runtime.choiceCancelNumber;
    Close();
    runtime.choiceCursorPosition = selected;
    return;
  }
  // Starts at the chosen line itself and wraps: with n = 3 and selected = 2 it tries 2, 0 and 1.
  // If all are empty, selected stays.
  for (int32_t step = 0; step < n; ++step) {
    const int32_t line = (selected + step) % n;
    if (LineHeight(line) != 0) {
      selected = line;
      break;
    }
  }
  contentWidth = 0;
  for (int32_t width : renderer.lineWidths) contentWidth = std::max(contentWidth, width);
  const int32_t last = static_cast<int32_t>(renderer.lineTops.size()) - 1;
  contentHeight = LineTop(last) + LineHeight(last);
  if (DataVersion() < kMarginVersion) {
    contentWidth += 26;
    contentHeight += 26;
  }
}

void ChoiceWindow::Open() {
  RuntimeState& runtime = GameRuntimeState;
  // Set before LayOut, because LayOut may call Close, which clears showing and windowBusy; setting
  // them afterwards would leave an ended choice open.
  showing = true;
  runtime.windowBusy = true;
  openDelay = kOpenDelay;
  LayOut();
  if (!showing) return;  // closed at once
  const int32_t skinSetting = GameSystemState.choiceWindowSkin;
  // With 0 the skin stays hidden and the cursor shows at once; with 1 the skin fades in and the
  // cursor waits for full alpha. Other values keep the fade mode of the previous choice.
  if (skinSetting == 0) {
    fadeMode = 0;
    alpha = 0;
  } else if (skinSetting == 1) {
    fadeMode = 1;
  }
  const int32_t s = PixelScale();
  // A set x is the centre of the window, a set y its top edge; -1 selects a default centre for
  // both. With 32 pixel tiles and a content width of 100 the default left is 320 - 50 = 270.
  windowX = (ChoiceX() == -1 ? 10 * TileSize : ChoiceX()) - contentWidth / 2;
  windowY = ChoiceY() == -1 ? 170 / s - contentHeight / 2 : ChoiceY();
  if (DataVersion() >= kMarginVersion) {
    renderer.originX = static_cast<float>(windowX * s);
    renderer.originY = static_cast<float>((MarginY() + windowY) * s);
  } else {
    const int32_t t = TileSize * 4 / 10;
    renderer.originX = static_cast<float>((t + 2 + windowX) * s);
    renderer.originY = static_cast<float>((t + 2 + windowY) * s);
  }
  visible = true;
}

// Works in game pixels with all four borders excluded. An empty line has equal top and bottom, so
// no y lies between them and the mouse can't select it.
bool ChoiceWindow::MouseOnLine(int32_t line) const {
  const int32_t t = TileSize * 4 / 10;
  const int32_t e = TileSizeByte() == 16 ? -9 : 14;
  const int32_t left = windowX - 3 + t;
  const int32_t right = windowX + contentWidth + e - t;
  const int32_t top = windowY + LineTop(line) + t + 1;
  const int32_t bottom = windowY + LineTop(line) + LineHeight(line) + t + 1;
  const int32_t x = GameInputState.mouseX;
  const int32_t y = GameInputState.mouseY;
  return left < x && x < right && top < y && y < bottom;
}

void ChoiceWindow::MoveCursor(int32_t step) {
  const int32_t n = GameRuntimeState.choiceCount;
  // Adding n before the second remainder keeps the index positive when moving up: from 0 with n =
  // 3, -1 becomes 2. n must be at least 1, which Answer checks.
  selected = ((selected + step) % n + n) % n;
  // Bounded by n so that the search ends even if no line has a height.
  for (int32_t tries = 0; tries < n && LineHeight(selected) == 0; ++tries)
    selected = ((selected + step) % n + n) % n;
  WindowDraws().playSystemSe(CursorSound());
}

// Every answer of one update: the first close decides the result, later ones only sound.
void ChoiceWindow::Answer() {
  RuntimeState& runtime = GameRuntimeState;
  const InputState& input = GameInputState;
  const WindowCalls& calls = WindowDraws();
  const int32_t n = runtime.choiceCount;
  const int32_t flags = runtime.choiceOptions;
  // A forced close ignores all input of this update; without its flag the current selection is the
  // result.
  if (runtime.choiceCloseWhenShown) {
    if ((flags & kFlagForcedResult) != 0) selected = kForcedResult;
    Close();
    return;
  }
  if (n >= 1 && input.dir4Repeat == kDirectionUp) MoveCursor(-1);
  if (n >= 1 && input.dir4Repeat == kDirectionDown) MoveCursor(1);
  if (input.buttonPressed[kButtonDecide] != 0) {
    Close();
    calls.playSystemSe(DecideSound());
  }
  const int32_t cancel = runtime.choiceCancelNumber;
  if (cancel != -1 && input.buttonPressed[kButtonCancel] != 0) {
    selected = cancel;
    Close();
    calls.playSystemSe(CancelSound());
  }
  if ((flags & kFlagLeftKey) != 0 && input.dirPressed[kDirLeft] != 0) {
    selected = kLeftResult;
    Close();
    calls.playSystemSe(CancelSound());
  }
  if ((flags & kFlagRightKey) != 0 && input.dirPressed[kDirRight] != 0) {
    selected = kRightResult;
    Close();
    calls.playSystemSe(CancelSound());
  }
  // The pointed line is taken before the click is tested, so a click answers with the line under
  // the pointer, or with the current selection when it is on none. A resting pointer thus also
  // overrides the direction keys.
  if (GameSystemState.variables[kSysMouseForMessages] == 1) {
    for (int32_t line = 0; line < n; ++line) {
      if (MouseOnLine(line)) {
        selected = line;
        break;
      }
    }
    if (input.mousePressed[kMouseLeft] != 0) {
      Close();
      calls.playSystemSe(DecideSound());
    }
    if (cancel != -1 && input.mousePressed[kMouseRight] != 0) {
      selected = cancel;
      Close();
      calls.playSystemSe(CancelSound());
    }
  }
  runtime.choiceCursorPosition = selected;
}

void ChoiceWindow::Update() {
  RuntimeState& runtime = GameRuntimeState;
  blinkPhase = (blinkPhase + 3) % kBlinkPeriod;
  blinkAlpha = std::abs(blinkPhase - 70) + 185;
  // Each frame lasts five updates: with 2 divisions the counter runs 0 to 9 and shows frame 1 from
  // 5 on.
  cursorFrame = (cursorFrame + 1) % (kUpdatesPerCursorFrame * cursorDivisions);
  // An attached choice runs only while its message is fully typed, a lone one only while none is.
  if (static_cast<int32_t>(runtime.messageWithChoices) != runtime.windowTypingState) {
    runtime.choiceCursorPosition = -1;
    return;
  }
  if (openDelay > 0) {
    --openDelay;
    return;
  }
  TypeRendererStep(renderer);
  // A fading skin goes 64, 128, 192, 255, so it is full after four updates.
  alpha = visible && fadeMode == 1 ? std::min(alpha + 64, 255) : std::max(alpha - 60, 0);
  if (showing) {
    if (!RendererFullyTyped(renderer)) return;
    Answer();
    return;
  }
  // Empty text means no choice is pending, so only a leftover visible window is put away.
  if (runtime.choiceText.empty()) {
    if (visible) {
      visible = false;
      runtime.windowBusy = false;
    }
    runtime.choiceCursorPosition = -1;
    return;
  }
  Open();
}

// Parts are numbered 1 to 9 row by row from index first. Corners keep the size pw x ph, edges
// stretch along one axis and the centre along both; from 0 to 100 with pw = 16 the middle column
// runs from 16 to 84.
void ChoiceWindow::DrawNineParts(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t pw,
                                 int32_t ph, const std::vector<int32_t>& parts, size_t first) const {
  if (parts.size() < first + 9) return;
  const int32_t s = PixelScale();
  const auto part = [&](int32_t number) { return parts[first + static_cast<size_t>(number) - 1]; };
  struct Piece {
    int32_t number, x1, y1, x2, y2;
  };
  const Piece pieces[] = {
      {1, left, top, left + pw, top + ph},
      {3, right - pw, top, right, top + ph},
      {2, left + pw, top, right - pw, top + ph},
      {4, left, top + ph, left + pw, bottom - ph},
      {6, right - pw, top + ph, right, bottom - ph},
      {5, left + pw, top + ph, right - pw, bottom - ph},
      {7, left, bottom - ph, left + pw, bottom},
      {9, right - pw, bottom - ph, right, bottom},
      {8, left + pw, bottom - ph, right - pw, bottom},
  };
  for (const Piece& p : pieces)
    WindowDraws().graphStretched(p.x1 * s, p.y1 * s, p.x2 * s, p.y2 * s, part(p.number), 1);
}

void ChoiceWindow::DrawSkin() {
  WindowDraws().setBlendMode(alpha < 255 ? 1 : 0, alpha < 255 ? alpha : 255);
  const int32_t k = TileClass();
  const int32_t version = DataVersion();
  if (version >= kMarginVersion) {
    DrawNineParts(windowX - MarginX(), windowY, windowX + MarginX() + contentWidth,
                  windowY + 2 * MarginY() + contentHeight, skinPartWidth, skinPartHeight, skinParts, 1);
    return;
  }
  const OldOffsets offsets = OldOffsetsFor(k, version);
  DrawNineParts(windowX - (k == 0 ? 1 : 0), windowY, windowX + contentWidth + offsets.skinRight,
                windowY + contentHeight + offsets.skinBottom, skinPartWidth, skinPartHeight, skinParts, 1);
}

void ChoiceWindow::DrawCursor() {
  WindowDraws().setBlendMode(GameSystemState.choiceCursorMode + 1, blinkAlpha);
  // The last frame at most, also when the graphics were reloaded with fewer frames.
  const int32_t frame = std::min(cursorFrame / kUpdatesPerCursorFrame, cursorDivisions - 1);
  // Index 0 is the whole image and each frame takes nine parts, so frame 2 starts at 19.
  const size_t first = 1 + 9 * static_cast<size_t>(frame);
  const int32_t top = LineTop(selected);
  const int32_t height = LineHeight(selected);
  const int32_t s = PixelScale();
  const int32_t version = DataVersion();
  if (version >= kMarginVersion) {
    // Divided by the scale because DrawNineParts multiplies by it again: at scale 2, 4 and 3
    // become 2 and 1, or 4 and 2 on screen.
    const int32_t p = std::min(MarginX(), 4) / s;
    const int32_t q = 3 / s;
    DrawNineParts(windowX - p, windowY + MarginY() + top - q, windowX + p + contentWidth,
                  windowY + MarginY() + top + height + q, cursorPartWidth, cursorPartHeight, cursorParts,
                  first);
    return;
  }
  const int32_t k = TileClass();
  const OldOffsets offsets = OldOffsetsFor(k, version);
  const int32_t t4 = TileSize * 4 / 10;
  const int32_t t2 = TileSize * 2 / 10;
  DrawNineParts(windowX + t2 + t4 + offsets.cursorLeft, windowY + top + t4 + (k == 0 ? 1 : 0),
                windowX + contentWidth - t4 + offsets.cursorRight, windowY + top + height + t4 + 3,
                cursorPartWidth, cursorPartHeight, cursorParts, first);
}

void ChoiceWindow::Draw() {
  if (!visible) return;
  if (alpha != 0 && skinPresent) DrawSkin();
  if ((fadeMode == 0 || alpha == 255) && selected >= 0 && cursorPresent) DrawCursor();
  // DrawCursor leaves its blinking blend mode set, which would make the text blink as well.
  WindowDraws().setBlendMode(0, 255);
  if (openDelay < 1) DrawLaidOutText(renderer, true, 0, 1, 1);
}

// selected is left as it is, since callers copy it to choiceCursorPosition afterwards.
void ChoiceWindow::Close() {
  renderer.source.clear();
  showing = false;
  visible = false;
  RuntimeState& runtime = GameRuntimeState;
  CommandInterpreter* waiter = runtime.choiceWaiter;
  // Choice 0 is stored as 2 and the left key as 100. Clearing the indent and the waiter below
  // makes a second Close in the same update skip this block, so the first result stands. An indent
  // outside the table still releases the waiter.
  if (runtime.waitingIndent != -1 && waiter != nullptr) {
    if (runtime.waitingIndent >= 0 && runtime.waitingIndent < kBranchStateCount)
      waiter->branchStates[static_cast<size_t>(runtime.waitingIndent)] = selected + 2;
    waiter->waitMessage = 0;
  }
  alpha = 0;
  runtime.choiceText.clear();
  runtime.waitingIndent = -1;
  runtime.choiceWaiter = nullptr;
  runtime.windowBusy = false;
  runtime.choiceCloseWhenShown = false;
  runtime.messageCloseWhenShown = false;
  runtime.closeAttachedMessage = runtime.messageWithChoices;
}

void LoadChoiceWindowGraphics() { GameChoiceWindow().LoadChoiceWindowGraphics(); }
void ReleaseChoiceWindowGraphics() { GameChoiceWindow().ReleaseChoiceWindowGraphics(); }
void UpdateChoiceWindow() { GameChoiceWindow().Update(); }
void DrawChoiceWindow() { GameChoiceWindow().Draw(); }
void CloseChoiceWindow() { GameChoiceWindow().Close(); }
void LayOutChoiceWindow() { GameChoiceWindow().LayOut(); }
