/*
 * Turns the function-key and screenshot flags of GameInputState into actions: window size and mode
 * changes, frame skipping, debug tools, data reload, title reset and screenshots. HandleHotKeys
 * tests the keys in turn and hands the longer actions to helpers, unless a replacement handler is
 * set, which then runs alone. Calls that reach the window system, the clock or other screens go
 * through the platform table. GameIni.WindowModeFlag and MainWindowMaximized together describe the
 * screen mode; F4, F11 and ChangeScreenMode all depend on them, so a change to one path must keep
 * the pair meaningful for the others.
 */
#include "engine/shell/hot_keys.h"

#include <algorithm>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/game_basic_data.h"
#include "engine/presentation/engine_fonts.h"
#include "engine/presentation/graphic_cache.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "engine/shell/debug_screens.h"
#include "engine/shell/debug_window.h"
#include "engine/shell/download_job.h"
#include "engine/shell/edited_data_reload.h"
#include "engine/shell/hot_keys_platform.h"
#include "engine/shell/picture_image_maintenance.h"
#include "engine/state/engine_globals.h"
#include "engine/state/game_ini_settings.h"
#include "engine/state/input_state.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "media/font/font_handle.h"
#include "media/font/font_text.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/screen_save.h"
#include "media/image/color_value.h"
#include "media/system/window.h"

int32_t WinKeyRestorePending = 0;

namespace {

constexpr int32_t kBackScreen = -2;
constexpr int32_t kWindowIcon = 100;
// Style mode 7 the ordinary window frame, 2 no caption and no border.
constexpr int32_t kStyleNormal = 7;
constexpr int32_t kStyleBorderless = 2;
constexpr int32_t kNoticeAlpha = 180;
constexpr int32_t kScreenshotPngLevel = 6;

void SystemSendCommand(uint32_t command) { SendSystemCommand(DiVod::Window_GetMainHandle(), command); }
bool SystemWindowIsActive() { return DiVod::Window_IsActive() != 0; }
void SystemLocalTime(DiVod::DateRecord* time) { DiVod::System_GetLocalDateTime(time); }
void SystemWaitAnyKey() { DiVod::System_WaitAnyKey(); }
void SystemOpenDebugWindow() { OpenDebugWindow(ProgramModule()); }
void SystemCancelDownload() { GameDownloadJob.CancelDownload(); }

// Fills each null entry with its default, so the helpers can call through platform without testing
// a pointer. A member added to HotKeyPlatform needs its own line here, or a table that leaves it
// null would fail at the first call.
HotKeyPlatform Complete(HotKeyPlatform p) {
  if (!p.fullScreenArea) p.fullScreenArea = FullScreenWorkArea;
  if (!p.sendSystemCommand) p.sendSystemCommand = SystemSendCommand;
  if (!p.windowIsActive) p.windowIsActive = SystemWindowIsActive;
  if (!p.snapshotKeyDown) p.snapshotKeyDown = PrintScreenKeyDown;
  if (!p.localTime) p.localTime = SystemLocalTime;
  if (!p.waitAnyKey) p.waitAnyKey = SystemWaitAnyKey;
  if (!p.openDebugWindow) p.openDebugWindow = SystemOpenDebugWindow;
  if (!p.showPictureList) p.showPictureList = ShowPictureList;
  if (!p.showVariableList) p.showVariableList = ShowVariableList;
  if (!p.reloadEditedData) p.reloadEditedData = ReloadEditedData;
  if (!p.cancelDownload) p.cancelDownload = SystemCancelDownload;
  return p;
}

// The table as it was handed in, nulls included. SetHotKeyPlatform returns this one and not the
// completed copy, so passing it back brings the defaults in again.
HotKeyPlatform installed;
// The completed table that the helpers call; it starts with the defaults, so the keys work before
// any table is installed.
HotKeyPlatform platform = Complete(HotKeyPlatform());
HotKeyHandler replacement = nullptr;

// Switches count from 1: switch 4 reads byte 22 + 4 - 1 = 25.
bool Switch(int32_t n) { return GameBasicDataRecord.ByteOrZero(kBasicByteFirstHotKeySwitch + n - 1) != 0; }
// PollInput sets a pressed flag only in the poll where the key goes down, so a key held over many
// frames acts once.
bool Pressed(FunctionKeyFlag key) { return GameInputState.fnKeys[static_cast<size_t>(key)] != 0; }

void SetScale(double scale) { DiVod::Window_SetScale(scale, -1.0); }
void ShowCursorAsSet() { DiVod::Window_SetCursorVisible(GameSystemState.cursorShown); }

// A window above the top edge of the screen comes down to it.
void TopFix() {
  int x = 0;
  int y = 0;
  DiVod::Window_GetPosition(&x, &y);
  if (y < 0) DiVod::Window_SetPosition(x, 0);
}

// The frame is set twice around a scale just off the wanted one, so the window takes the new
// client size even when the scale itself did not change.
void ResizeWindow(double scale) {
  DiVod::Window_SetStyleMode(kStyleNormal);
  SetScale(scale + 0.001);
  DiVod::Window_SetStyleMode(kStyleNormal);
  SetScale(scale);
}

// Walks through the whole-number scales that fit and then maximises. With a 640x480 screen, a work
// area of 1920x1017 and scale 1, 640 * 2.01 = 1286.4 and 480 * 2.01 = 964.8 both fit, so the scale
// becomes 2. At the next press 640 * 3.01 = 1926.4 is too wide and the window is maximised; once
// MainWindowMaximized reads 1, another press returns to scale 1.
void WindowSizeStep() {
  if (GameIni.WindowModeFlag != 1) {
    SetScale(1.0);
    TopFix();
    GameRuntimeState.ClipMouseCursor(-1);
    return;
  }
  // The slack of 0.01 keeps a scale that reads a little low, such as 1.995, from being cut to 1. A
  // scale of 2.5 counts as 2, so the next step is 3.
  const int32_t k = static_cast<int32_t>(DiVod::Window_GetScale(nullptr, nullptr) + 0.01);
  int32_t areaWidth = 0;
  int32_t areaHeight = 0;
  platform.fullScreenArea(&areaWidth, &areaHeight);
  bool resized = true;
  if (MainWindowMaximized == 1) {
    platform.sendSystemCommand(kSystemCommandRestore);
    ResizeWindow(1.0);
  } else if (ScreenWidth * (k + 1.01) <= areaWidth && ScreenHeight * (k + 1.01) <= areaHeight) {
    platform.sendSystemCommand(kSystemCommandRestore);
    ResizeWindow(k + 1.0);
  } else {
    // The frame comes off before the maximise, so the window is maximised as a frameless one.
    DiVod::Window_SetStyleMode(kStyleBorderless);
    platform.sendSystemCommand(kSystemCommandMaximize);
    resized = false;
  }
  // The maximised window is left where the system put it; only a resized one is checked against
  // the top edge.
  if (resized) {
    DiVod::Window_SetIconId(kWindowIcon);
    TopFix();
  }
  ShowCursorAsSet();
  GameRuntimeState.ClipMouseCursor(-1);
}

void FrameSkipStep() {
  // Cycles 0, 1, 2, 0. The remainder of a negative stored setting can be negative, and the clamp
  // turns that into 0.
  const int32_t setting = std::clamp((GameSystemState.frameSkipSetting + 1) % 3, 0, 2);
  GameSystemState.SetFrameSkip(setting);
  FrameSkip = setting;
}

// Toggles between the normal and the frameless maximised window. From real full screen
// (WindowModeFlag 0) it leaves that mode first and ends in the normal window at scale 1, not in
// the maximised one.
void FullScreenSwitch() {
  if (GameIni.WindowModeFlag > 0) {
    if (MainWindowMaximized != 1) {
      DiVod::Window_SetStyleMode(kStyleBorderless);
      platform.sendSystemCommand(kSystemCommandMaximize);
      GameIni.WindowModeFlag = 1;
      return;
    }
    platform.sendSystemCommand(kSystemCommandRestore);
  } else {
    ChangeWindowModeForEngine(1);
    // After the mode change the back screen is selected before the graphics are restored;
    // ChangeScreenMode keeps the same order.
    DiVod::DrawScreen_SetTarget(kBackScreen);
    RestoreGraphicsAfterReset();
    ShowCursorAsSet();
  }
  ResizeWindow(1.0);
  DiVod::Window_SetIconId(kWindowIcon);
  GameIni.WindowModeFlag = 1;
}

// The whole screen in black, the sizes taken through the game's own pixels.
void BlackOutScreen() {
  // The max guards the divisions against a scale of 0. Dividing and multiplying again rounds down
  // to whole game pixels: 641 at scale 2 gives 640.
  const int32_t scale = std::max(ScreenScale, 1);
  DiVod::Draw2D_Box(0, 0, ScreenWidth / scale * scale, ScreenHeight / scale * scale,
                    DiVod::Color_PackScreen(0, 0, 0), 1);
}

void ReloadWithNotice() {
  // The box is blended at 180, so what is already drawn shows through it; the text then goes on at
  // full strength.
  DiVod::DrawState_SetBlendMode(1, kNoticeAlpha);
  DiVod::Font_SetDefaultSize(10);
  BlackOutScreen();
  DiVod::DrawState_SetBlendMode(1, 255);
  static const wchar_t* const kLines[] = {
      L"【注意】テストプレイ時はShiftを押しながらF11で全画面化になります（【非テストプレイ時】ならF11だけで全"
      L"画面化です！）",
      L"・マップファイル",
      L"・タイルセット設定",
      L"・ユーザデータベース・システムデータベース",
      L"・コモンイベント",
      L"以上のファイルを最新版に更新しています。",
      L"※可変データベースは更新されませんのでご注意下さい。"};
  // One row for each entry of kLines. The loop indexes both with i, so a line added there needs a
  // row here.
  static const int32_t kRows[] = {150, 168, 186, 204, 222, 249, 294};
  const uint32_t colour = DiVod::Color_PackScreen(200, 200, 255);
  for (size_t i = 0; i < std::size(kLines); ++i)
    DiVod::Font_DrawTextDefault(50, kRows[i], GetMessageText(kLines[i]), colour, 0);
  // Flipped before the reload, which runs inside this call, so the notice is on the screen while
  // the user waits.
  DiVod::DrawScreen_Flip();
  platform.reloadEditedData();
  // These are only requests: the scene is not rebuilt in this call.
  GameRuntimeState.sceneReloadRequest = true;
  GameRuntimeState.clearScreenRequest = 1;
  DiVod::Font_SetDefaultSize(GameSystemState.baseFontSize);
}

// The black frame is shown first, so the old scene is off the screen while its graphics, fonts and
// pictures are dropped. The icons are loaded after the reset of the cache that loads them.
void ResetToTitle() {
  TitleReturnReason = 1;
  BlackOutScreen();
  DiVod::DrawScreen_Flip();
  platform.cancelDownload();
  GameGraphicCache.ClearGraphicCache();
  GameFontHandleCache.ResetFontHandleCache();
  ClearPictures(true);
  GameFontHandleCache.LoadIcons();
  GameRuntimeState.RunMode = 0;
  GameRuntimeState.sceneReloadRequest = true;
}

void WindowsKeyRestore() {
  // The check comes before the flag is set below, so a Windows key press takes effect in a later
  // call at the earliest. The flag then waits, over as many frames as needed, until the window is
  // active and in full screen.
  if (WinKeyRestorePending == 1 && platform.windowIsActive() && GameIni.WindowModeFlag == 0) {
    SetScale(1.0);
    RestoreGraphicsAfterReset();
    ShowCursorAsSet();
    WinKeyRestorePending = 0;
  }
  if (GameInputState.winKeyPressed != 0) WinKeyRestorePending = 1;
}

// Positions are worked out in game pixels and multiplied by the scale. With h = 240 and s = 2 the
// band runs from 192 to 288, and the text rows are 114 * 2 = 228 and 126 * 2 = 252. With 16-pixel
// tiles the offset of -20 moves them up to 208 and 232.
void DrawScreenshotBand(const std::string& fileName) {
  const int32_t s = std::max(ScreenScale, 1);
  const int32_t w = ScreenWidth / s;
  const int32_t h = ScreenHeight / s;
  // A font of its own, deleted at the end, leaves the default font size alone.
  const int32_t font = DiVod::CreateFontToHandle(nullptr, 12, -1, -1, -1, -1, 0, -1);
  DiVod::DrawState_SetBlendMode(1, kNoticeAlpha);
  DiVod::Draw2D_Box(0, static_cast<int32_t>(h * 0.4 * s), w * s, static_cast<int32_t>(h * 0.6 * s),
                    DiVod::Color_PackScreen(0, 90, 0), 1);
  DiVod::DrawState_SetBlendMode(0, 0);
  const int32_t offset = TileSize == 16 && (ScreenScale == 1 || ScreenScale == 2) ? -10 * s : 0;
  const std::string lines[2] = {GetMessageText(L"スクリーンショットを撮影しました"), fileName};
  const int32_t rows[2] = {offset + static_cast<int32_t>(h / 2.1) * s,
                           offset + static_cast<int32_t>(h / 1.9) * s};
  const uint32_t white = DiVod::Color_PackScreen(255, 255, 255);
  for (int32_t i = 0; i < 2; ++i) {
    const std::string& line = lines[i];
    const int32_t width = DiVod::Font_GetTextWidth(line.c_str(), static_cast<int>(line.size()), font, 0);
    DiVod::Font_DrawText(w / 2 * s - width / 2, rows[i], line.c_str(), white, font, 0, 0);
  }
  DiVod::AnyHandle_Delete(font);
}

// The screen is copied and saved before the band is drawn, so the file does not show the band. The
// call then blocks in waitAnyKey with the notice displayed, which holds up the frame loop until a
// key comes.
void TakeScreenshot() {
  DiVod::Window_SetTitle(GetMessageText(L"スクリーンショット撮影中です、しばらくお待ち下さい"));
  DiVod::DateRecord now{};
  platform.localTime(&now);
  const std::string fileName = ScreenshotFileName(now);
  DiVod::DrawScreen_SetTarget(kBackScreen);
  const int32_t graph = DiVod::GraphHandle_CreateRenderTarget(ScreenWidth, ScreenHeight, 0);
  DiVod::DrawScreen_CopyRectToGraph(0, 0, ScreenWidth, ScreenHeight, graph);
  DiVod::DrawScreen_SaveGraphPng(graph, 0, 0, ScreenWidth, ScreenHeight, fileName.c_str(),
                                 kScreenshotPngLevel);
  DiVod::GraphHandle_Delete(graph);
  DrawScreenshotBand(fileName);
  DiVod::DrawScreen_Flip();
  platform.waitAnyKey();
  GameRuntimeState.infoMode = -10;
}

bool ScreenshotWanted() {
  if (!platform.windowIsActive() || GameIni.ScreenShotFlag == 0 || !Switch(6)) return false;
  if (GameInputState.screenshotKeyHeld != 0) return true;
  // A second way in, for a PrintScreen that the poll did not report; it still obeys the key's
  // enable switch.
  return platform.snapshotKeyDown() && GameInputState.keyEnabled[kPrintScreenKey] != 0;
}

}  // namespace

std::string ScreenshotFileName(const DiVod::DateRecord& time) {
  return FormatText("ScreenShot_%d_%02d%02d_%02d_%02d_%02d.png", time.year, time.month, time.day, time.hour,
                    time.minute, time.second);
}

// The keys do not exclude each other: several can act in one call, and in test play one F9 press
// can both toggle the cursor lock and open the variable list. The screenshot comes last, so its
// wait for a key does not delay the other actions.
void HandleHotKeys(bool) {
  if (replacement != nullptr) {
    replacement();
    return;
  }
  const bool testPlay = TestPlayFlag != 0;
  RuntimeState& runtime = GameRuntimeState;
  if (Pressed(kF2Pressed) && GameIni.SelectedText_to_ClipBoard_F2 == 1) FindShownTextPicture();
  if (Pressed(kF3Pressed) && testPlay) {
    if (DebugWindowOpen != 0) {
      CloseDebugWindow();
    } else {
      platform.openDebugWindow();
    }
  }
  if (Pressed(kF4Pressed) && Switch(1)) WindowSizeStep();
  if (Pressed(kF5Pressed) && Switch(2)) FrameSkipStep();
  if (Pressed(kF8Pressed) && Switch(3)) runtime.infoMode = (runtime.infoMode + 1) % 2;
  if (Pressed(kF7Pressed) && testPlay) platform.showPictureList();
  if (Pressed(kF9Pressed) && runtime.cursorLockAllowed == 1) {
    runtime.ClipMouseCursor(1 - runtime.mouseLock);
    runtime.infoMode = -10;
  }
  if (Pressed(kF9Pressed) && testPlay) platform.showVariableList(true);
  // At most one of the three branches runs. Outside test play F11 needs switch 4; in test play
  // that switch is ignored and Shift alone decides between the screen mode and the reload.
  if (Pressed(kF11Pressed)) {
    const bool shift = GameInputState.shiftHeld != 0;
    if (!testPlay && Switch(4)) FullScreenSwitch();
    if (testPlay && shift) FullScreenSwitch();
    if (testPlay && !shift) ReloadWithNotice();
  }
  if (Pressed(kF12Pressed) && GameIni.F12_Reset != 0 && Switch(5)) ResetToTitle();
  WindowsKeyRestore();
  if (ScreenshotWanted()) TakeScreenshot();
}

int32_t CurrentScreenMode() {
  // Tested first, so a maximised state left over from the window does not hide full screen.
  if (GameIni.WindowModeFlag == 0) return 2;
  return MainWindowMaximized == 1 ? 1 : 0;
}

void ChangeScreenMode(int32_t mode) {
  if (mode < 0 || mode > 2) return;
  // Read before the flag is overwritten below, because it later decides on the reload and the
  // scale.
  const bool fromFullScreen = GameIni.WindowModeFlag == 0;
  if (mode == 2) {
    GameIni.WindowModeFlag = 0;
    ChangeWindowModeForEngine(0);
    DiVod::DrawScreen_SetTarget(kBackScreen);
    RestoreGraphicsAfterReset();
    ShowCursorAsSet();
    return;
  }
  // Modes 0 and 1 store the same flag; only the maximised state tells them apart when
  // CurrentScreenMode reads them back.
  GameIni.WindowModeFlag = 1;
  // A rebuild from a library left in full screen is reloaded as one from the engine's own.
  const bool reload = ChangeWindowModeForEngine(1) || fromFullScreen;
  DiVod::DrawScreen_SetTarget(kBackScreen);
  if (mode == 1) {
    DiVod::Window_SetStyleMode(kStyleBorderless);
    platform.sendSystemCommand(kSystemCommandMaximize);
    ShowCursorAsSet();
    if (reload) RestoreGraphicsAfterReset();
    return;
  }
  // The maximised state is read before the restore clears it.
  const bool wasMaximized = MainWindowMaximized == 1;
  const double current = DiVod::Window_GetScale(nullptr, nullptr);
  platform.sendSystemCommand(kSystemCommandRestore);
  ShowCursorAsSet();
  if (reload) RestoreGraphicsAfterReset();
  // A normal window keeps its scale, so 2.0 stays 2.0. Coming from full screen or from the
  // maximised window, or with a scale of nearly 0, it starts again at 1.0.
  ResizeWindow(current <= 0.01 || fromFullScreen || wasMaximized ? 1.0 : current);
}

HotKeyPlatform SetHotKeyPlatform(const HotKeyPlatform& replacementPlatform) {
  const HotKeyPlatform previous = installed;
  installed = replacementPlatform;
  platform = Complete(replacementPlatform);
  return previous;
}

HotKeyHandler SetHotKeyHandler(HotKeyHandler handler) {
  const HotKeyHandler previous = replacement;
  replacement = handler;
  return previous;
}
