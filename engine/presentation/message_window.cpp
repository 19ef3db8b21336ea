#include "engine/presentation/message_window.h"

#include <algorithm>
#include <cmath>

#include "engine/data/database.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/presentation/graphic_cache.h"
#include "engine/presentation/window_calls.h"
#include "engine/state/engine_globals.h"
#include "engine/state/game_ini_settings.h"
#include "engine/state/input_state.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "media/graphics/graph_handle.h"

namespace {

// System Database type 10: the window images; data 0 the wait cursor (file, frames).
constexpr int32_t kWindowImageType = 10;
constexpr double kMostTyped = 50000000;
// The wait cursor changes its frame every this many updates.
constexpr int32_t kUpdatesPerCursorFrame = 5;

int32_t PixelScale() { return ScreenScale > 1 ? ScreenScale : 1; }

}  // namespace

bool MessageAnswered() {
  const InputState& input = GameInputState;
  return input.buttonPressed[kButtonDecide] != 0 || input.buttonPressed[kButtonCancel] != 0 ||
         (GameSystemState.variables[kSysMouseForMessages] == 1 && input.mousePressed[kMouseLeft] != 0);
}

void TypeRendererStep(TextRenderer& renderer) {
  renderer.typedBefore = renderer.typed;
  if (!renderer.keyWaitPending && renderer.pauseFrames < 1)
    renderer.typed = std::min(renderer.typed + FrameStep * renderer.speed / 30, kMostTyped);
  if (renderer.pauseFrames >= 1) renderer.pauseFrames -= FrameStep;
}

bool RendererFullyTyped(const TextRenderer& renderer) {
  return std::floor(renderer.typed) + renderer.skippedBytes >= static_cast<double>(renderer.text.size());
}

MessageWindow& GameMessageWindow() {
  static MessageWindow window;
  return window;
}

MessageWindow::~MessageWindow() {
  if (cursorGraph != -1) DiVod::GraphHandle_Delete(cursorGraph);
}

void MessageWindow::LoadMessageCursor() {
  if (cursorGraph != -1) WindowDraws().deleteGraph(cursorGraph);
  cursorGraph = -1;
  showing = allTyped = opened = false;
  openDelay = 0;
  cursorPresent = false;
  cursorWidth = cursorHeight = 0;
  cursorFrame = 0;
  renderer.coloursDirty = true;
  // A database without the window images reports the missing type at each read; a number cell or
  // a missing type reads "<<ERROR>>", whose file is then reported as not found. Messages go on
  // without a cursor.
  const std::string name = SystemDatabase.ReadDatabaseString(kWindowImageType, 0, 0);
  cursorFrames = std::max(SystemDatabase.ReadDatabaseInt(kWindowImageType, 0, 1), 1);
  cursorGraph = LoadDividedGraphic(1, 1, nullptr, false, name);
  cursorPresent = cursorGraph != -1;
  if (cursorPresent) DiVod::GraphHandle_GetSize(cursorGraph, &cursorWidth, &cursorHeight);
}

void MessageWindow::Place() {
  const int32_t s = PixelScale();
  const int32_t x = GameSystemState.windowSettings[0];
  const int32_t y = GameSystemState.windowSettings[1];
  renderer.originX = static_cast<float>(x == -1 ? (ScreenWidth / 2) / 20 : x * s);
  renderer.originY = static_cast<float>(y == -1 ? static_cast<int32_t>(ScreenHeight * 9.5 / 15.0) : y * s);
}

void MessageWindow::Update() {
  RuntimeState& runtime = GameRuntimeState;
  runtime.windowTypingState = 0;
  runtime.messageWindowShown = showing;
  cursorFrame = (cursorFrame + 1) % (kUpdatesPerCursorFrame * cursorFrames);
  if (openDelay > 0) {
    if (--openDelay == 0) {
      Place();
      opened = true;
    }
    return;
  }
  TypeRendererStep(renderer);

  if (!showing) {
    if (runtime.messageText.empty()) {
      if (opened) {
        opened = false;
        runtime.windowBusy = false;
      }
      return;
    }
    showing = true;
    // Events run before this update in a frame and read the flag as it is left here: it goes up
    // as the window opens and down as it closes, so a message on the screen never reads as gone
    // and the command after it never finds it still shown.
    runtime.messageWindowShown = true;
    runtime.windowBusy = true;
    renderer.speed = GameSystemState.messageSpeed;
    renderer.laidOutSource.clear();
    renderer.source = runtime.messageText;
    openDelay = GameSystemState.messageValues[0];
    DrawLaidOutText(renderer, false, 0, 1, 1);
    Place();
    opened = true;
    return;
  }

  const bool choiceAttached = runtime.messageWithChoices;
  if (!choiceAttached && runtime.messageCloseWhenShown) {
    Close();
    return;
  }
  if (renderer.keyWaitPending) {
    allTyped = true;
    if (MessageAnswered()) renderer.keyWaitPending = false;
    return;
  }
  if (!RendererFullyTyped(renderer)) return;
  runtime.windowTypingState = 1;
  allTyped = true;
  if (!choiceAttached) {
    if (MessageAnswered()) Close();
    if (renderer.endWithoutKey) Close();
    return;
  }
  allTyped = false;  // no wait cursor while the choice is up
  if (runtime.closeAttachedMessage) Close();
}

void MessageWindow::DrawCursor() {
  const WindowCalls& calls = WindowDraws();
  calls.setBlendMode(GameIni.SoftModeFlag != 0 ? 1 : 0, GameIni.SoftModeFlag != 0 ? 254 : 255);
  const int32_t s = PixelScale();
  const int32_t frameHeight = cursorHeight / cursorFrames;
  // A cursor image lower than its frame count has no frame to show.
  if (frameHeight < 1) return;
  const int32_t sourceY = (cursorFrame / kUpdatesPerCursorFrame) * frameHeight;
  const int32_t cx = GameSystemState.pauseCursorPosition[0];
  const int32_t halfWidth = cursorWidth / 2;
  const int32_t y = GameSystemState.windowSettings[1];
  int32_t top = 0;
  if (y == -1) {
    top = static_cast<int32_t>(ScreenHeight * 14.2 / 15.0);
  } else {
    top = std::max(std::min(static_cast<int32_t>(ScreenHeight * 14.5 / 15.0),
                            GameSystemState.pauseCursorPosition[1] + y),
                   0);
  }
  if (s == 1) {
    calls.graphRect(cx - halfWidth, top, 0, sourceY, cursorWidth, frameHeight, cursorGraph, 1);
    return;
  }
  const int32_t part = calls.deriveRect(0, sourceY, cursorWidth, frameHeight, cursorGraph);
  // The default place's top is in screen pixels already; its bottom is the top and the frame,
  // scaled, so the cursor keeps its height whatever the tile size. A set place scales the whole
  // image's height before it shares it among the frames.
  const int32_t screenTop = y == -1 ? top : top * s;
  const int32_t scaledFrameHeight = y == -1 ? frameHeight * s : cursorHeight * s / cursorFrames;
  calls.graphStretched((cx - halfWidth) * s, screenTop, (cx + cursorWidth - halfWidth) * s,
                       screenTop + scaledFrameHeight, part, 1);
  calls.deleteGraph(part);
}

void MessageWindow::Draw() {
  if (cursorPresent && allTyped && cursorGraph != -1) DrawCursor();
  if (openDelay < 1) {
    WindowDraws().setBlendMode(0, 255);
    DrawLaidOutText(renderer, true, 0, 1, 1);
  }
}

void MessageWindow::Close() {
  allTyped = false;
  renderer.source.clear();
  showing = false;
  RuntimeState& runtime = GameRuntimeState;
  if (runtime.messageWaiter != nullptr) runtime.messageWaiter->waitMessage = 0;
  runtime.messageCloseWhenShown = false;
  runtime.messageText.clear();
  runtime.messageWaiter = nullptr;
  runtime.messageWindowShown = false;  // down with the window (see Update)
  runtime.windowBusy = false;
  runtime.messageWithChoices = false;
  runtime.closeAttachedMessage = false;
}

void LoadMessageCursor() { GameMessageWindow().LoadMessageCursor(); }
void UpdateMessageWindow() { GameMessageWindow().Update(); }
void DrawMessageWindow() { GameMessageWindow().Draw(); }
void CloseMessageWindow() { GameMessageWindow().Close(); }
