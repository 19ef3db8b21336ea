#include "engine/shell/error_box.h"

#include <algorithm>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/text_conversion.h"
#include "engine/map/map_scene_services.h"
#include "engine/presentation/engine_fonts.h"
#include "engine/shell/input_poll.h"
#include "engine/state/engine_globals.h"
#include "engine/state/frame_timing.h"
#include "engine/state/input_state.h"
#include "engine/state/system_state.h"
#include "media/font/font_handle.h"
#include "media/font/font_text.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/screen_flip.h"
#include "media/image/color_value.h"
#include "media/system/system_core.h"

namespace {

uint32_t hotKeyRequest = 0;
// The frame's hot keys are acting on the presses of the frame's poll.
bool hotKeysActing = false;

// The band and its rows, in game pixels.
constexpr int kBandTop = 192;
constexpr int kBandBottom = 288;
constexpr int kBandAlpha = 240;
constexpr int kTextX = 10;
constexpr int kLine1Y = 200;
constexpr int kLine2Y = 234;
constexpr int kLine3Y = 260;
constexpr int kSecondRowOffset = 10;
// Polls of a held decide key or mouse button that close the box.
constexpr int kHoldPolls = 10;
constexpr int kPollWaitMs = 16;

uint32_t White() { return DiVod::Color_PackScreen(255, 255, 255); }

// A line at y, or in two rows (y and y + 10) when it is as wide as the screen or wider.
void DrawLine(const std::string& line, int y) {
  if (DiVod::Font_GetTextWidthDefault(line.c_str(), -1, 0) < ScreenWidth) {
    DiVod::Font_DrawTextDefault(kTextX, y, line.c_str(), White(), 0);
    return;
  }
  const size_t cut = ErrorBoxLineCut(line);
  DiVod::Font_DrawTextDefault(kTextX, y, line.substr(0, cut).c_str(), White(), 0);
  DiVod::Font_DrawTextDefault(kTextX, y + kSecondRowOffset, line.c_str() + cut, White(), 0);
}

void DrawBand(const std::string& line1, const std::string& line2, const std::string& line3) {
  DiVod::Font_SetDefaultFaceW(Utf8ToWide(GetMessageText("Meiryo")), FontHandleCache::kUtf8CharSet);
  DiVod::Font_SetDefaultSize(11);
  DiVod::Font_SetDefaultType(2);
  DiVod::Font_SetDefaultThickness(5);
  const int scale = std::max(ScreenScale, 1);
  DiVod::DrawState_SetBlendMode(1, kBandAlpha);
  DiVod::Draw2D_Box(0, kBandTop, ScreenWidth / scale * scale, kBandBottom, DiVod::Color_PackScreen(0, 50, 0),
                    1);
  DiVod::DrawState_SetBlendMode(0, 255);
  DiVod::DrawState_SetBrightness(255, 255, 255);
  DrawLine(line1, kLine1Y);
  DrawLine(line2, kLine2Y);
  DiVod::Font_DrawTextDefault(kTextX, kLine3Y, line3.c_str(), White(), 0);
  DiVod::DrawScreen_Flip();
}

// Messages twice; true when the second pass reports the end.
bool WindowEnded() {
  FrameProcessMessages();
  return FrameProcessMessages() != 0;
}

// F11 and F12 pressed at the poll before the box, which the box's own first poll sees only as
// held: left for the frame's hot keys unless they are the ones acting on them now.
uint32_t PressesBeforeTheBox() {
  if (hotKeysActing) return 0;
  const InputState& in = GameInputState;
  return (in.fnKeys[kF11Pressed] != 0 ? kErrorBoxF11Request : 0u) |
         (in.fnKeys[kF12Pressed] != 0 ? kErrorBoxF12Request : 0u);
}

// Polls until the player dismisses the box; false when the window closed meanwhile. F11 or F12
// held ends it; a press of either, in the box or just before it, is left for the frame loop.
bool WaitForDismissal(uint32_t pressedBefore) {
  const InputState& in = GameInputState;
  int held = 0;
  for (;;) {
    PollInput();
    if (in.fnKeys[kF11Held] != 0 || in.fnKeys[kF12Held] != 0) {
      if (in.fnKeys[kF11Held] != 0 && (in.fnKeys[kF11Pressed] != 0 || (pressedBefore & kErrorBoxF11Request) != 0))
        hotKeyRequest |= kErrorBoxF11Request;
      if (in.fnKeys[kF12Held] != 0 && (in.fnKeys[kF12Pressed] != 0 || (pressedBefore & kErrorBoxF12Request) != 0))
        hotKeyRequest |= kErrorBoxF12Request;
      return true;
    }
    if (in.buttonPressed[kButtonDecide] != 0 || in.mousePressed[kMouseLeft] != 0) return true;
    if (in.buttonHeld[kButtonDecide] != 0 || in.mouseHeld[kMouseLeft] != 0) {
      if (++held > kHoldPolls) return true;
    } else {
      held = 0;
    }
    FrameWaitMs(kPollWaitMs);
    if (WindowEnded()) return false;
  }
}

}  // namespace

void DrawErrorBox(const std::string& line1, const std::string& line2, const std::string& line3) {
  if (DiVod::System_State().started == 0) return;
  const uint32_t pressedBefore = PressesBeforeTheBox();
  DrawBand(line1, line2, line3);
  SceneServices().refreshDebugWindow();
  if (WindowEnded() || !WaitForDismissal(pressedBefore)) {
    RequestQuitFromErrorBox();
    return;
  }
  DiVod::Font_SetDefaultSize(GameSystemState.baseFontSize);
}

size_t ErrorBoxLineCut(const std::string& line) {
  const size_t middle = line.size() / 2;
  const auto isContinuation = [&](size_t i) {
    return i < line.size() && (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80;
  };
  size_t before = middle;
  while (before > 0 && isContinuation(before)) --before;
  size_t after = middle;
  while (after < line.size() && isContinuation(after)) ++after;
  return middle - before <= after - middle ? before : after;
}

uint32_t TakeErrorBoxHotKeyRequest() {
  const uint32_t request = hotKeyRequest;
  hotKeyRequest = 0;
  return request;
}

ErrorBoxUnderHotKeys::ErrorBoxUnderHotKeys() : outer_(hotKeysActing) { hotKeysActing = true; }

ErrorBoxUnderHotKeys::~ErrorBoxUnderHotKeys() { hotKeysActing = outer_; }
