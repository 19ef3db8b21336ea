/*
 * Shows a tester what the engine is doing, through a status line in the window title, an overlay
 * on top of the game frame, and two modal listings of pictures and variables. DrawDebugInfo is the
 * per-frame entry: it counts frames into a rate, lets a window-scale notice take the title first,
 * then updates the title and the overlay. What it last showed is held in info, so that a title can
 * be left alone or forced anew. The listings run their own loop of drawing, flipping and polling
 * until a key or a closed window ends them.
 */
#include "engine/shell/debug_screens.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/database.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/game_basic_data.h"
#include "engine/data/text_conversion.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/current_map.h"
#include "engine/presentation/graphic_cache.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_properties.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/sound_manager.h"
#include "engine/shell/frame_loop.h"
#include "engine/shell/input_poll.h"
#include "engine/state/engine_globals.h"
#include "engine/state/frame_timing.h"
#include "engine/state/input_replay.h"
#include "engine/state/input_state.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "media/font/font_handle.h"
#include "media/font/font_text.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/screen_flip.h"
#include "media/image/color_value.h"
#include "media/system/window.h"

int64_t LastDrawMicroseconds = 0;

namespace {

constexpr int32_t kBasicTextTitleAddition = 8;
// The countdown shows 3, 2 and 1 and lets go once less than a second is left, so the notice holds
// the title for about 2.5 seconds.
constexpr int32_t kNoticeMs = 3500;
constexpr int32_t kSecondMs = 1000;
constexpr int32_t kPollMs = 16;
constexpr int32_t kOverlayLine = 12;
constexpr int32_t kColumnWidth = 320;
constexpr int32_t kVariableRow = 10;
constexpr int32_t kBottomMargin = 28;
constexpr int32_t kNumberedVariableLists = 10;

// The shown values start at -1 so that the first comparison differs and a title gets set.
// commandCounts is a ring that commandSlot walks through.
struct DebugInfoState {
  bool started = false;
  int32_t drawnCount = 0;
  int32_t secondStart = 0;
  int32_t drawRate = 0;
  int32_t shownMode = -1;
  int32_t shownDrawRate = -1;
  int32_t shownInternalRate = -1;
  int32_t shownSkip = -1;
  std::array<int32_t, 5> commandCounts{};
  int32_t commandSlot = 0;
  double lastScale = 1.0;
  int32_t noticeDeadline = 0;
  int32_t noticeSeconds = 0;
};

DebugInfoState info;
// Kept between openings, so the list comes back at the page last viewed. ShowPictureList clamps
// it, since there may be fewer pictures by then.
int32_t pictureListPage = 0;
// Listing pixels cut off on the left; ShowVariableList raises it by one listing width for each
// continuation to the right.
int32_t variableListOffset = 0;

uint32_t Colour(int32_t red, int32_t green, int32_t blue) {
  return DiVod::Color_PackScreen(red, green, blue);
}
uint32_t White() { return Colour(255, 255, 255); }
uint32_t HeaderColour() { return Colour(255, 255, 111); }

void DrawLine(int32_t x, int32_t y, uint32_t colour, const std::string& text) {
  // The text is passed as an argument and not as the format, so a percent sign in a name or a
  // variable's value is drawn as it stands.
  DiVod::Font_DrawFormattedText(x, y, colour, "%s", text.c_str());
}

// The catalogue's text of a key with a format; the 64-bit conversions the keys use are given to
// the formatter in its own spelling.
std::string Key(const wchar_t* key) {
  std::string text = GetMessageText(key);
  // The search resumes at the replaced place; "%lld" does not contain the pattern, so the loop
  // ends once the last "%I64d" is gone.
  for (size_t at = text.find("%I64d"); at != std::string::npos; at = text.find("%I64d", at))
    text.replace(at, 5, "%lld");
  return text;
}

// DrawLine and the width measuring in ShowVariableList both use these library-wide defaults, so
// this has to run before either of them.
void SetDebugFont() {
  DiVod::Font_SetDefaultFace(GetMessageText(L"Meiryo"), -1);
  DiVod::Font_SetDefaultSize(11);
  DiVod::Font_SetDefaultType(2);
  DiVod::Font_SetDefaultThickness(5);
}

// A modal screen's font: the debug font while it is shown, the base size again however it ends,
// a closed window included.
struct ScreenFont {
  ScreenFont() { SetDebugFont(); }
  ~ScreenFont() { DiVod::Font_SetDefaultSize(GameSystemState.baseFontSize); }
  ScreenFont(const ScreenFont&) = delete;
  ScreenFont& operator=(const ScreenFont&) = delete;
};

void DarkenScreen(int32_t alpha) {
  // The blend mode is library state that stays until it is changed. It goes back to 0 after the
  // box, or the text drawn next would be blended too.
  DiVod::DrawState_SetBlendMode(1, alpha);
  DiVod::Draw2D_Box(0, 0, ScreenWidth, ScreenHeight, Colour(0, 0, 0), 1);
  DiVod::DrawState_SetBlendMode(0, 0);
}

double WindowScale() { return DiVod::Window_GetScale(nullptr, nullptr); }

const std::string& BasicText(int32_t index) {
  static const std::string empty;
  const std::vector<std::string>& texts = GameBasicDataRecord.basicTexts;
  // A negative index turns into a huge size_t and fails the same test as one past the end. The
  // empty string is static so that the returned reference outlives the call.
  return static_cast<size_t>(index) < texts.size() ? texts[static_cast<size_t>(index)] : empty;
}

const char* OnOff(int32_t flag) { return flag != 0 ? "ON" : "OFF"; }

void SetPlainTitle() {
  const RuntimeState& runtime = GameRuntimeState;
  const std::string& title = BasicText(kBasicTextTitle);
  const std::string& addition = BasicText(kBasicTextTitleAddition);
  std::string text;
  if (runtime.cursorLockAllowed == 1) {
    text = FormatText(Key(L"%s%s 　　　　 F4:画面変更 / F8:情報変更 / F9:カーソルロック[%s]").c_str(),
                      title.c_str(), addition.c_str(), OnOff(runtime.mouseLock));
  } else {
    text =
        FormatText(Key(L"%s%s 　　　　 F4:画面変更 / F8:情報変更").c_str(), title.c_str(), addition.c_str());
  }
  DiVod::Window_SetTitle(text.c_str());
}

// The largest command count of the last five frames, the current one entered first.
int32_t LargestCommandCount() {
  info.commandCounts[static_cast<size_t>(info.commandSlot)] = FrameCommandCount;
  info.commandSlot = (info.commandSlot + 1) % static_cast<int32_t>(info.commandCounts.size());
  // Lifting one entry to 0 is enough to keep the maximum of the ring from being negative.
  if (info.commandCounts[0] < 0) info.commandCounts[0] = 0;
  return *std::max_element(info.commandCounts.begin(), info.commandCounts.end());
}

// The frame being drawn and the four before it.
int64_t LargestUpdateMicroseconds() {
  return std::max<int64_t>(0, *std::max_element(UpdateTimeHistory.begin(), UpdateTimeHistory.end()));
}

void SetTestPlayTitle() {
  // Entered before the early return below, so that frames whose title is skipped still land in the
  // ring.
  const int32_t commands = LargestCommandCount();
  // The title is set when the frame count is a multiple of five, the length of the ring, so a
  // one-frame peak between two titles still shows.
  if (info.drawnCount % 5 != 0) return;
  static const char* const kSkipLabels[] = {"NoSkip", "Skipx2", "Skipx3"};
  // The level indexes three labels here and three in SetRateTitle, so it must stay within 0 to 2,
  // and a new level needs a label in both.
  const int32_t skip = GameSystemState.FrameSkipLevel();
  const std::string bar = UpdateDurationText(LargestUpdateMicroseconds());
  // The decimals are cut, not rounded: 16789 microseconds show as 16.7 ms and 1234 commands as
  // 1.2k. Arguments are matched by position, so the catalogue's text for this key must keep the
  // conversions in the same order.
  const std::string text = FormatText(
      Key(L"FPS[描画%d=%I64d.%I64dms<%s>/内部%d]ﾏｳｽX%d Y%d/ｽﾌﾟﾗｲﾄ%d枚 [(%d.%dk)Ev処理]=%s").c_str(),
      info.drawRate, static_cast<long long>(LastDrawMicroseconds / 1000),
      static_cast<long long>(LastDrawMicroseconds % 1000 / 100), kSkipLabels[skip], CountFrames(false),
      // The poll has already brought the mouse to the game's pixels.
      GameInputState.mouseX, GameInputState.mouseY, DiVod::GraphHandle_GetCount(), commands / 1000,
      commands % 1000 / 100, bar.c_str());
  DiVod::Window_SetTitle(text.c_str());
}

void SetRateTitle() {
  const int32_t internalRate = CountFrames(false);
  const int32_t skip = GameSystemState.FrameSkipLevel();
  // Skips the title when it would read the same. ScaleNotice sets shownMode to -1 to defeat this
  // test, because its notice has overwritten the title while the rates may be unchanged.
  if (info.shownMode == 1 && info.shownDrawRate == info.drawRate && info.shownInternalRate == internalRate &&
      info.shownSkip == skip)
    return;
  info.shownDrawRate = info.drawRate;
  info.shownInternalRate = internalRate;
  info.shownSkip = skip;
  static const wchar_t* const kLabels[] = {L"高スペック用/なめらか", L"中スペック用/ノーマル",
                                           L"低スペック用/ガクガク"};
  const char* label = GetMessageText(kLabels[skip]);
  std::string text;
  if (GameRuntimeState.cursorLockAllowed == 1) {
    text =
        FormatText(Key(L"[描画FPS%d/内部FPS%d] [%s(F5で変更)]　 F8:情報変更 / F9:カーソルロック[%s]").c_str(),
                   info.drawRate, internalRate, label, OnOff(GameRuntimeState.mouseLock));
  } else {
    text = FormatText(Key(L"[描画FPS%d/内部FPS%d] [%s(F5で変更)]　 F8:情報変更").c_str(), info.drawRate,
                      internalRate, label);
  }
  DiVod::Window_SetTitle(text.c_str());
}

void UpdateTitle() {
  int32_t& mode = GameRuntimeState.infoMode;
  // Mode -10 asks for the plain title even when it is already showing, for example after its text
  // has changed; the title is set once and the mode becomes 0.
  if ((mode == 0 && info.shownMode != 0) || mode == -10) {
    SetPlainTitle();
    mode = 0;
  } else if (mode == 1) {
    if (TestPlayFlag != 0) {
      SetTestPlayTitle();
    } else {
      SetRateTitle();
    }
  }
}

// True while the notice of a changed window scale shows one second or more: the rest of the
// frame's information then waits.
bool ScaleNotice(int32_t now) {
  const double scale = WindowScale();
  if (scale != info.lastScale) {
    info.lastScale = scale;
    info.noticeDeadline = now + kNoticeMs;
  }
  const int32_t left = info.noticeDeadline - now;
  // A window back at its natural size needs no notice: a return to 1.0 takes the other branch at
  // once, although the change has just moved the deadline.
  if (left > 0 && scale != 1.0) {
    // A change of info mode cancels the notice. The deadline moves to now, and -1 in noticeSeconds
    // makes the next call take the other branch, which has the title set afresh.
    if (GameRuntimeState.infoMode != info.shownMode) {
      info.noticeDeadline = now;
      info.noticeSeconds = -1;
      return false;
    }
    const int32_t seconds = left / kSecondMs;
    // The title is touched when the whole number of seconds changes, not on each frame.
    if (seconds != info.noticeSeconds) {
      info.noticeSeconds = seconds;
      DiVod::Window_SetTitle(
          FormatText(GetMessageText(
                         L"画面が停止した場合は「F4:"
                         L"元サイズ」か「F11：全画面化」を押してプレイを続けてください。[消去まで %d 秒]"),
                     seconds)
              .c_str());
    }
    if (seconds >= 1) return true;
    // The last second belongs to the normal title again. With -1 here, UpdateTitle finds a
    // different mode and writes over the notice in this same frame.
    info.shownMode = -1;
  } else if (info.noticeSeconds != 0) {
    info.noticeSeconds = 0;
    info.shownMode = -1;
  }
  return false;
}

void DrawReplayClock() {
  if (ReplayPlaying == 0) return;
  // The divisors assume 60 frames a second, so 216000 frames are an hour: 225000 frames show as
  // 01:02:30.
  const int32_t frames = GameInputReplay.playedFrames;
  DiVod::Font_DrawFormattedText(530, 460, Colour(235, 235, 255), "%.2i:%.2i:%.2i", frames / 216000,
                                frames % 216000 / 3600, frames % 3600 / 60);
}

int32_t LoadedSoundCount() {
  size_t count = 0;
  for (const auto& table : GameSoundManager.entryTables) count += table.size();
  return static_cast<int32_t>(count);
}

// The running parallel common events; returns the y of the section's last line.
int32_t DrawParallelCommons(int32_t y) {
  DrawLine(0, y, Colour(255, 120, 120), GetMessageText(L"[実行中並列コモン]"));
  int32_t x = 120;
  for (const CommonEventRunner& runner : GameCurrentMap.commonEventRunners) {
    // A runner without an interpreter is not running and takes up no place in the row.
    if (runner.interpreter.empty()) continue;
    DrawLine(x, y, White(), FormatText("%d(%d),", runner.commonEventIndex, runner.interpreter.front().line));
    x += 60;
    // Entries are 60 pixels apart and wrap when the next would start in the last 50 pixels. At a
    // width of 320 the first row holds x = 120, 180 and 240, since 300 lies beyond 270; later rows
    // start at 0.
    if (x > ScreenWidth - 50) {
      x = 0;
      y += kOverlayLine;
    }
  }
  return y;
}

std::string LinkText(const CommandInterpreter& link) {
  const bool nested = !link.children.empty();
  const std::string mapEvent = link.mapEventId != -1 ? std::to_string(link.mapEventId) : std::string();
  const std::string common = link.commonEventId != -1 ? std::to_string(link.commonEventId) : std::string();
  // An id of -1 drops its part of the text. A link that has called another is shown one line below
  // its counter, 12 as 11, while the innermost link shows its line as it stands.
  std::string text = FormatText(GetMessageText(L"<%s%s%s%s %d行>"), link.mapEventId != -1 ? "Ev" : "",
                                mapEvent.c_str(), link.commonEventId != -1 ? GetMessageText(L" ｺﾓﾝ") : "",
                                common.c_str(), nested ? link.line - 1 : link.line);
  if (nested) text += " -> ";
  return text;
}

// The main interpreter's chain of calls; returns the y of its last line.
int32_t DrawEventChain(int32_t y) {
  DrawLine(0, y, Colour(255, 120, 120), GetMessageText(L"[実行中イベント]"));
  const CommandInterpreter* link = &GameSystemState.mainInterpreter;
  // Without a command list no event is running, and the heading stands alone.
  if (!link->commands) return y;
  int32_t x = 120;
  std::string line;
  int32_t links = 0;
  // Follows the first child from link to link, so the text reads from the outermost caller to the
  // command now running.
  for (; link != nullptr; link = link->children.empty() ? nullptr : &link->children.front()) {
    line += LinkText(*link);
    // Four links fill a row. The first row starts beside the heading at x = 120, the following
    // ones at x = 10.
    if (++links % 4 == 0) {
      DrawLine(x, y, White(), line);
      line.clear();
      x = 10;
      y += kOverlayLine;
    }
  }
  if (!line.empty()) DrawLine(x, y, White(), line);
  return y;
}

int32_t DrawHeldFiles(int32_t y) {
  DrawLine(0, y, Colour(255, 120, 120), GetMessageText(L"[読込ピクチャ]"));
  for (const std::string& name : GamePictureImageCache.names) DrawLine(0, y += kOverlayLine, White(), name);
  DrawLine(0, y += kOverlayLine, Colour(255, 120, 120), GetMessageText(L"[読込サウンド]"));
  // Sound table 0 belongs to System Database type 1, table 1 to type 2 and so on; an entry's key
  // is the row whose name is drawn.
  for (size_t kind = 0; kind < GameSoundManager.entryTables.size(); ++kind) {
    for (const auto& entry : GameSoundManager.entryTables[kind])
      DrawLine(0, y += kOverlayLine, White(),
               SystemDatabase.GetDatabaseDataName(static_cast<int32_t>(kind) + 1, entry.first, 0));
  }
  for (const auto* files : {&MusicFileMap, &SeFileMap}) {
    for (const auto& entry : *files) DrawLine(0, y += kOverlayLine, White(), entry.first);
  }
  return y;
}

void DrawDebugOverlay() {
  // Brightness is library state that the game frame may have left lowered; at 255 the overlay's
  // colours come out as given.
  DiVod::DrawState_SetBrightness(255, 255, 255);
  DarkenScreen(180);
  SetDebugFont();
  DrawLine(
      0, 0, White(),
      FormatText(GetMessageText(L"[デバッグデータ]　　[ピクチャ %d(画像数%d)] ｽﾌﾟﾗｲﾄ数 %d / [音声数 %d]"),
                 static_cast<int32_t>(GamePictureList.records.size()),
                 static_cast<int32_t>(GamePictureImageCache.names.size()), DiVod::GraphHandle_GetCount(),
                 LoadedSoundCount()));
  // Each section hands its last y to the next, so a long list pushes the following ones down
  // instead of being drawn over.
  int32_t y = DrawParallelCommons(22);
  y = DrawEventChain(y + 15);
  DrawHeldFiles(y + 22);
  DrawLine(320, 62, Colour(255, 120, 120), GetMessageText(L"[読込スプライト]"));
  int32_t spriteY = 76;
  for (const auto& entry : GameGraphicCache.indexMap) {
    DrawLine(320, spriteY, White(), entry.first);
    spriteY += kOverlayLine;
  }
  // File names may have run past y = 300 by now. Darkening the lower part again lets the picture
  // numbers drawn next stand out against them.
  DiVod::DrawState_SetBlendMode(1, 120);
  DiVod::Draw2D_Box(0, 300, ScreenWidth, ScreenHeight, Colour(0, 0, 0), 1);
  DiVod::DrawState_SetBlendMode(0, 0);
  int32_t index = 0;
  for (const PictureRecord& record : GamePictureList.records) {
    // Ten numbers to a row: index 23 lands at x = 3 * 60 = 180 and y = 322 + 2 * 12 = 346.
    DrawLine(index % 10 * 60, 322 + index / 10 * kOverlayLine, White(), FormatText("%d,", record.number));
    ++index;
  }
}

// The modal screens' wait between polls; false when the window closed (RunMode becomes -1).
bool PollScreen() {
  FrameWaitMs(kPollMs);
  if (FrameProcessMessages() != 0) {
    GameRuntimeState.RunMode = -1;
    return false;
  }
  PollInput();
  return true;
}

}  // namespace

std::string UpdateDurationText(int64_t microseconds) {
  const int64_t whole = std::max<int64_t>(microseconds, 0) / 1000;
  std::string text = FormatText("%lld.%lldms", static_cast<long long>(whole),
                                static_cast<long long>(std::max<int64_t>(microseconds, 0) % 1000 / 100));
  int32_t signs = 0;
  // One sign at most per whole millisecond: bars for the first ten, then squares at 12, 15, 18, 21
  // and 24, then stars from 30 in steps of five. 16 ms gives ten bars and two squares. The 21st
  // sign falls on i = 55, so the bar stops growing at 56 ms, which also bounds the title's length.
  for (int64_t i = 0; i < whole && signs < 21; ++i) {
    const char* sign = nullptr;
    if (i < 10) {
      sign = "|";
    } else if (i == 12 || i == 15 || i == 18 || i == 21 || i == 24) {
      sign = GetMessageText(L"■");
    } else if (i > 25 && i % 5 == 0) {
      sign = GetMessageText(L"★");
    }
    if (sign == nullptr) continue;
    text += sign;
    ++signs;
  }
  return text;
}

void DrawDebugInfo() {
  const int32_t now = FrameClockMilliseconds();
  // The first call opens the first second. Counting from a clock value of 0 instead could end that
  // second at once, with a rate of 1.
  if (!info.started) {
    info.started = true;
    info.secondStart = now;
  }
  ++info.drawnCount;
  if (ScaleNotice(now)) {
    // The second cannot end while the notice holds the rest of the call: its frames would all
    // land in the first rate measured after it, several seconds' worth. The count starts again
    // when the notice lets go.
    info.drawnCount = 0;
    info.secondStart = now;
    return;
  }
  // The second ends on the first frame at or past 1000 ms, and the plain count is taken as the
  // rate without dividing by the time passed.
  if (ElapsedMilliseconds(now, info.secondStart) >= kSecondMs) {
    info.drawRate = info.drawnCount;
    info.drawnCount = 0;
    info.secondStart = now;
  }
  DrawReplayClock();
  UpdateTitle();
  if (TestPlayFlag != 0 && GameInputState.fnKeys[kF8Held] != 0) DrawDebugOverlay();
  // Has to come after UpdateTitle, which compares against the mode of the frame before and may
  // itself turn -10 into 0.
  info.shownMode = GameRuntimeState.infoMode;
  GameSystemState.drawRate = info.drawRate;
}

void ResetDebugScreens() {
  info = DebugInfoState();
  pictureListPage = 0;
  variableListOffset = 0;
}

// ---- The picture list ----

PictureListLayout PictureListPages(int32_t screenHeight, int32_t tileSize, int32_t screenScale,
                                   int32_t count) {
  PictureListLayout layout;
  layout.lineHeight = tileSize == 16 && screenScale == 1 ? 9 : 10;
  // An entry takes three lines of text and a blank one; two line heights at the top and the bottom
  // margin are set aside. At height 480 with 10-pixel lines that is (480 - 20 - 28) / 40 = 10
  // entries.
  layout.entriesPerPage =
      std::max(1, (screenHeight - 2 * layout.lineHeight - kBottomMargin) / (4 * layout.lineHeight));
  // 25 pictures at 10 a page give 24 / 10 = 2, the third page. An empty list still has page 0.
  layout.lastPage = std::max(0, (count - 1) / layout.entriesPerPage);
  return layout;
}

int32_t& PictureListPage() { return pictureListPage; }

namespace {

const char* AnchorName(int32_t anchor) {
  static const wchar_t* const kNames[] = {L"左上", L"中心", L"左下", L"右上", L"右下", L"中央上", L"中央下"};
  return anchor >= 0 && anchor < 7 ? GetMessageText(kNames[anchor]) : "";
}

double Interpolated(double start, double target, const PictureRecord& r) {
  // A picture that is not moving is at its target; the test also keeps the division below from
  // meeting a zero total.
  if (r.remainingFrames <= 0 || r.totalFrames <= 0) return target;
  // remainingFrames counts down, so the start's share shrinks to nothing: from 0 to 100 with 5 of
  // 20 frames left gives 100 - 100 * 5 / 20 = 75.
  return target + (start - target) * r.remainingFrames / r.totalFrames;
}

std::string PictureSource(const PictureRecord& r, const char** kind) {
  if (r.isText != 0) {
    // A string picture keeps its text in its renderer; its own source field stays empty.
    *kind = GetMessageText(L"文字列:");
    std::string text = StripTextCodes(r.renderer.source);
    if (text.size() > 150) text.resize(150);
    return text;
  }
  // A window-skin show is the one sized picture; shapes are named by their keyword as files are.
  *kind = r.isSized != 0 ? GetMessageText(L"ウィンドウ:") : GetMessageText(L"ファイル:");
  return r.source;
}

std::string LocationOf(const std::array<int32_t, 4>& at) {
  // The four values are map, map event, common event and line. A negative id means that kind is
  // not involved, and a common event takes precedence when both ids are set.
  if (at[1] < 0 && at[2] < 0) return "-";
  if (at[2] >= 0) return FormatText("Map%d CEv%d Line%d", at[0], at[2], at[3]);
  return FormatText("Map%d Ev%d Line%d", at[0], at[1], at[3]);
}

// The screen in miniature beside the entry, the picture's place in red.
void DrawPictureSketch(const PictureRecord& r, int32_t y) {
  const int32_t height = 32;
  // The width follows the screen's proportions: 640 by 480 gives a sketch 40 wide and 32 high, so
  // a picture edge at x = 320 is drawn 20 pixels in.
  const int32_t width = ScreenWidth * 30 / std::max(ScreenHeight, 1);
  const int32_t left = ScreenWidth > 800 ? 630 : 500;
  DiVod::Draw2D_Box(left, y, left + width, y + height, Colour(155, 155, 155), 0);
  const double sx = static_cast<double>(width) / std::max(ScreenWidth, 1);
  const double sy = static_cast<double>(height) / std::max(ScreenHeight, 1);
  const uint32_t red = Colour(255, 0, 0);
  // A freely transformed picture need not be an upright rectangle, so its four corners are marked
  // with dots and no frame is drawn.
  if (r.freeTransform != 0) {
    for (size_t i = 0; i < 4; ++i) {
      const int32_t x = left + static_cast<int32_t>(r.drawnCornerX[i] * sx);
      const int32_t cy = y + static_cast<int32_t>(r.drawnCornerY[i] * sy);
      DiVod::Draw2D_Box(x - 1, cy - 1, x + 1, cy + 1, red, 1);
    }
    return;
  }
  DiVod::Draw2D_Box(left + static_cast<int32_t>(r.drawnLeft * sx), y + static_cast<int32_t>(r.drawnTop * sy),
                    left + static_cast<int32_t>(r.drawnRight * sx),
                    y + static_cast<int32_t>(r.drawnBottom * sy), red, 0);
}

void DrawPictureEntry(PictureRecord& r, int32_t y, int32_t lh) {
  const char* kind = "";
  const std::string source = PictureSource(r, &kind);
  std::string first;
  if (r.freeTransform != 0) {
    const auto cx = [&](size_t i) { return static_cast<int32_t>(r.drawnCornerX[i]); };
    const auto cy = [&](size_t i) { return static_cast<int32_t>(r.drawnCornerY[i]); };
    first =
        FormatText(GetMessageText(L"■ID: %d / 左上[%d,%d] 右上[%d,%d] 左下[%d,%d] 右下[%d,%d] / %s%s"),
                   r.number, cx(0), cy(0), cx(1), cy(1), cx(2), cy(2), cx(3), cy(3), kind, source.c_str());
  } else {
    // Position is worked out for the current moment of a move, whereas the zoom and opacity on the
    // second line are printed as the record stores them.
    first = FormatText(GetMessageText(L"■ID: %d / X:%d Y:%d [%s] サイズ=X:%d Y:%d / %s%s"), r.number,
                       static_cast<int32_t>(Interpolated(r.startX, r.targetX, r)),
                       static_cast<int32_t>(Interpolated(r.startY, r.targetY, r)), AnchorName(r.anchor),
                       r.cellWidth, r.cellHeight, kind, source.c_str());
  }
  DrawLine(0, y, White(), first);
  // The delay comes from the entry at the front of the queue; with nothing queued it reads 0.
  DrawLine(0, y + lh, White(),
           FormatText(GetMessageText(
                          L"　不透明度:%d / 角度:%d / 拡大率 横%d％ 縦%d％ /動作フレーム:残%d(ディレイ:%d)"),
                      r.opacity, r.angle, static_cast<int32_t>(r.zoomX), static_cast<int32_t>(r.zoomY),
                      r.remainingFrames, r.pendingArgs.empty() ? 0 : r.pendingArgs.front()[kQueueDelaySlot]));
  DrawLine(0, y + 2 * lh, White(),
           FormatText(GetMessageText(L"　最後に[表示]したEv 【%s】 /  最後に[移動]したEv 【%s】"),
                      LocationOf(r.shownAt).c_str(), LocationOf(r.movedAt).c_str()));
  DrawPictureSketch(r, y);
}

void DrawPicturePage(const std::vector<PictureRecord*>& listed, const PictureListLayout& layout,
                     int32_t page) {
  DiVod::DrawState_SetBrightness(255, 255, 255);
  DarkenScreen(190);
  const int32_t lh = layout.lineHeight;
  DrawLine(
      0, 0, HeaderColour(),
      GetMessageText(L"■ピクチャ詳細一覧 (上下キー・ホイールでページ切り替え / キャンセル･Ctrlで抜ける）"));
  const int32_t count = static_cast<int32_t>(listed.size());
  const int32_t first = page * layout.entriesPerPage;
  const int32_t end = std::min(count, first + layout.entriesPerPage);
  int32_t y = 2 * lh;
  for (int32_t i = first; i < end; ++i, y += 4 * lh) DrawPictureEntry(*listed[static_cast<size_t>(i)], y, lh);
  // end is the number of the last entry shown, so the first of three pages over 25 pictures reads
  // 10 / 25.
  DrawLine(0, y, White(), FormatText(GetMessageText(L"■■■■  %d / %d ■■■■"), end, count));
  // The scroll bar: the track down the right edge, the shown share of the pages filled.
  const int32_t pages = layout.lastPage + 1;
  // At height 480 with 10-pixel lines the track is 460 long, and page 1 of 3 fills it from 153 to
  // 306. Multiplying before dividing makes neighbouring pages meet without a gap.
  const int32_t track = ScreenHeight - 2 * lh;
  DiVod::Draw2D_Box(ScreenWidth - 8, 2 * lh, ScreenWidth - 2, 2 * lh + track, Colour(155, 155, 155), 0);
  DiVod::Draw2D_Box(ScreenWidth - 7, 2 * lh + track * page / pages, ScreenWidth - 3,
                    2 * lh + track * (page + 1) / pages, Colour(155, 155, 155), 1);
  DiVod::DrawScreen_Flip();
}

std::vector<PictureRecord*> ListedPictures() {
  const InputState& input = GameInputState;
  // Sampled once, when the list opens: with Shift or the middle button held then, the list keeps
  // only the pictures whose property 8 reads 1.
  const bool underCursor = input.shiftHeld != 0 || input.mouseHeld[kMouseMiddle] != 0;
  // These pointers lead into GamePictureList.records and hold only while its elements stay where
  // they are.
  std::vector<PictureRecord*> listed;
  for (PictureRecord& record : GamePictureList.records)
    if (!underCursor || GetPictureProperty(record, 8) == 1) listed.push_back(&record);
  return listed;
}

}  // namespace

void ShowPictureList() {
  if (TestPlayFlag == 0) return;
  const std::vector<PictureRecord*> listed = ListedPictures();
  const PictureListLayout layout =
      PictureListPages(ScreenHeight, TileSize, ScreenScale, static_cast<int32_t>(listed.size()));
  pictureListPage = std::clamp(pictureListPage, 0, layout.lastPage);
  const ScreenFont font;
  // A reference and not a copy, so that the loop sees what PollScreen has just refreshed.
  const InputState& input = GameInputState;
  while (true) {
    DrawPicturePage(listed, layout, pictureListPage);
    // The hold counts start again on each page, so a key kept down must last beyond
    // kPictureListHoldPolls once more before it turns another page.
    int32_t forwardHold = 0;
    int32_t backHold = 0;
    int32_t closeHold = 0;
    int32_t turn = 0;
    while (turn == 0) {
      if (!PollScreen()) return;
      const bool last = pictureListPage == layout.lastPage;
      const bool first = pictureListPage == 0;
      // Tested before the paging keys, so leaving wins when both are pressed in one poll. The page
      // is kept for the next opening.
      if (input.ctrlPressed != 0 || input.buttonPressed[kButtonCancel] != 0 ||
          input.mouseHeld[kMouseRight] != 0) {
        return;
      }
      // Holding decide feeds two counters: it leafs forward through the pages and, on the last
      // page, closes the list.
      const bool decideHeld = input.buttonHeld[kButtonDecide] != 0 || input.mouseHeld[kMouseLeft] != 0;
      forwardHold = decideHeld || input.dirHeld[kDirDown] != 0 ? forwardHold + 1 : 0;
      backHold = input.dirHeld[kDirUp] != 0 ? backHold + 1 : 0;
      closeHold = decideHeld ? closeHold + 1 : 0;
      const bool decide = input.buttonPressed[kButtonDecide] != 0 || input.mousePressed[kMouseLeft] != 0;
      // There is nothing to turn to after the last page, so decide leaves the list, and the next
      // opening starts from page 0.
      if (last) {
        if (decide || closeHold > kPictureListHoldPolls) {
          pictureListPage = 0;
          return;
        }
      } else if (decide || input.dirPressed[kDirDown] != 0 || input.wheel < 0 ||
                 forwardHold > kPictureListHoldPolls) {
        turn = 1;
      }
      if (turn == 0 && !first &&
          (input.dirPressed[kDirUp] != 0 || input.wheel > 0 || backHold > kPictureListHoldPolls))
        turn = -1;
    }
    // Stays in range without a clamp, since turn is 1 only when this is not the last page and -1
    // only when it is not the first.
    pictureListPage += turn;
  }
}

// ---- The variable list ----

VariableListLayout VariableListColumns(int32_t screenWidth, int32_t screenHeight) {
  VariableListLayout layout;
  // The 20 extra pixels let a last column count although it is slightly cut off: a width of 940
  // gives 960 / 320 = 3 columns, 800 gives 2.
  layout.columnsPerScreen = std::max(1, (screenWidth + 20) / kColumnWidth);
  const int32_t bottom = screenHeight - kBottomMargin;
  // Rows start at y = 10 (under the header) in the first column, at y = 0 in the others, and
  // run while they start above the bottom.
  layout.firstColumnRows = std::max(0, (bottom - kVariableRow + kVariableRow - 1) / kVariableRow);
  // At height 480 the bottom is 452: the first column has rows from 10 to 450, 45 of them, and the
  // others from 0 to 450, 46. The drawing loop in ShowVariableList comes to the same counts by
  // testing y, so the two must change together.
  layout.columnRows = std::max(1, (bottom + kVariableRow - 1) / kVariableRow);
  return layout;
}

int32_t& VariableListOffset() { return variableListOffset; }

namespace {

struct VariableLine {
  bool header = false;
  std::string text;
};

std::string RowName(int32_t type, int32_t row) { return SystemDatabase.GetDatabaseDataName(type, row, 0); }

int32_t TypeRows(int32_t type) {
  // A type without a table counts as empty, which leaves a section with its heading alone.
  return SystemDatabase.HasTable(type)
             ? static_cast<int32_t>(SystemDatabase.tables[static_cast<size_t>(type)].rows.size())
             : 0;
}

std::string First32(std::string text) {
  if (text.size() > 32) text.resize(32);
  return text;
}

// total takes in the variables but not the headings, just as ShowVariableList counts what it has
// listed, so the progress bar ends full.
std::vector<VariableLine> VariableLines(int32_t* total) {
  std::vector<VariableLine> lines;
  VariableStore& store = GameVariableStore;
  *total = 0;
  lines.push_back({true, GetMessageText(L"■通常変数-----")});
  for (int32_t n = 0; n < kNumberedVariableLists; ++n) {
    // List n is database type 14 + n, and its variables are numbered from 2000000 + 100000 * n:
    // V3-07 is read as 2300007.
    const int32_t rows = TypeRows(14 + n);
    *total += rows;
    for (int32_t i = 0; i < rows; ++i)
      lines.push_back(
          {false, FormatText(GetMessageText(L"■V%d-%.2i:%5d(%s)"), n, i,
                             store.ReadIntVariable(2000000 + 100000 * n + i), RowName(14 + n, i).c_str())});
  }
  // base is the number of a section's variable 0, so entry i is read at base + i. text picks the
  // string or the integer reader and must agree with the format, %s for the one and %5d for the
  // other.
  struct Section {
    const wchar_t* header;
    int32_t type;
    int32_t base;
    bool text;
    const wchar_t* format;
  };
  static const Section kSections[] = {
      {L"■文字列変数---", 4, 3000000, true, L"●S%.2i:%s(%s)"},
      {L"■ｼｽﾃﾑ変数-----", 6, 9000000, false, L"★Sys%.2i:%5d(%s)"},
      {L"■ｼｽﾃﾑ文字列(読み取り専用)---", 5, 9900000, true, L"※SysS%.2i:%s(%s)"},
  };
  for (const Section& section : kSections) {
    lines.push_back({true, GetMessageText(section.header)});
    const int32_t rows = TypeRows(section.type);
    *total += rows;
    for (int32_t i = 0; i < rows; ++i) {
      const std::string name = RowName(section.type, i);
      const char* format = GetMessageText(section.format);
      lines.push_back(
          {false,
           section.text
               ? FormatText(format, i, First32(store.ReadStringVariable(section.base + i)).c_str(), name.c_str())
               : FormatText(format, i, store.ReadIntVariable(section.base + i), name.c_str())});
    }
  }
  return lines;
}

// Waits for a decide press or a left click, or either held for more than 30 polls; false when
// the window closed.
bool WaitForDecide() {
  const InputState& input = GameInputState;
  int32_t hold = 0;
  while (true) {
    if (!PollScreen()) return false;
    if (input.buttonPressed[kButtonDecide] != 0 || input.mousePressed[kMouseLeft] != 0) return true;
    // Letting go starts the count again, and so does each call. With 16 ms waits, passing 30 polls
    // takes about half a second per screen when the button stays down.
    hold = input.buttonHeld[kButtonDecide] != 0 || input.mouseHeld[kMouseLeft] != 0 ? hold + 1 : 0;
    if (hold > kVariableListHoldPolls) return true;
  }
}

void DrawProgress(int32_t listed, int32_t total) {
  const int32_t y1 = ScreenHeight - 20;
  const int32_t y2 = ScreenHeight - 8;
  DiVod::Draw2D_Box(5, y1, ScreenWidth - 5, y2, Colour(225, 225, 255), 0);
  // At width 640 the frame is 630 wide inside, and 50 of 200 fill 630 * 50 / 200 = 157 pixels.
  // With no variables at all the bar is drawn full, which also avoids dividing by zero.
  const int32_t share = total > 0 ? (ScreenWidth - 10) * std::min(listed, total) / total : ScreenWidth - 10;
  DiVod::Draw2D_Box(5, y1, 5 + share, y2, Colour(125, 125, 255), 1);
}

void FreshScreen() {
  DiVod::DrawState_SetBrightness(255, 255, 255);
  // The opaque box is what wipes the previous screen; darkening alone would let its text show
  // through.
  DiVod::Draw2D_Box(0, 0, ScreenWidth, ScreenHeight, Colour(0, 0, 0), 1);
  DarkenScreen(190);
}

}  // namespace

// The list runs in columns of 320 pixels; a screen holds as many whole columns as fit and the
// reader pages through the screens. A line longer than its column runs on to the right. The list
// continues to the right while the right end of the listing (the farthest right edge of any line
// drawn, in listing pixels) lies beyond the offset plus the listing width: the offset then grows
// by the listing width and the list is drawn again from the start, each line shifted left by the
// offset, so that the cut-off ends come into view.
void ShowVariableList(bool resetOffset) {
  if (TestPlayFlag == 0) return;
  if (resetOffset) variableListOffset = 0;
  const ScreenFont font;
  const VariableListLayout layout = VariableListColumns(ScreenWidth, ScreenHeight);
  const int32_t listingWidth = layout.columnsPerScreen * kColumnWidth;
  int32_t total = 0;
  // Values are read here, once per showing, so paging does not refresh them; a continuation to the
  // right reads them anew.
  const std::vector<VariableLine> lines = VariableLines(&total);
  const CommandInterpreter& main = GameSystemState.mainInterpreter;
  const int32_t offset = variableListOffset;
  // The first screen dims the frame the game just drew; the screens after it, and a showing
  // continued to the right, start black (the last screen is still on the back screen).
  if (resetOffset) {
    DiVod::DrawState_SetBrightness(255, 255, 255);
    DarkenScreen(190);
  } else {
    FreshScreen();
  }
  DrawLine(-offset, 0, White(),
           FormatText(GetMessageText(L"Ev%d CommonEv%d %d行"), main.mapEventId, main.commonEventId, main.line));
  int32_t column = 0;
  int32_t y = kVariableRow;
  int32_t rightEnd = 0;
  int32_t listed = 0;
  const int32_t bottom = ScreenHeight - kBottomMargin;
  for (const VariableLine& line : lines) {
    // Tested before a line is drawn and not after, so a list that exactly fills the screen does
    // not add an empty one.
    if (y >= bottom) {
      ++column;
      y = 0;
      if (column >= layout.columnsPerScreen) {
        DrawProgress(listed, total);
        DiVod::DrawScreen_Flip();
        // A closed window ends the listing here without touching the offset.
        if (!WaitForDecide()) return;
        FreshScreen();
        column = 0;
      }
    }
    const int32_t x = column * kColumnWidth;
    const int32_t width =
        DiVod::Font_GetTextWidthDefault(line.text.c_str(), static_cast<int>(line.text.size()), 0);
    // Kept in listing pixels, without the offset, so the result is the same however far right the
    // showing has moved.
    rightEnd = std::max(rightEnd, x + width);
    DrawLine(x - offset, y, line.header ? HeaderColour() : White(), line.text);
    if (!line.header) ++listed;
    y += kVariableRow;
  }
  DrawProgress(listed, total);
  DiVod::DrawScreen_Flip();
  if (!WaitForDecide()) return;
  // With a listing width of 640, a line from x = 320 that is 400 wide ends at 720: beyond 640, so
  // a second showing starts at offset 640. That one reaches to 1280, and the list ends there.
  if (rightEnd > offset + listingWidth) {
    variableListOffset = offset + listingWidth;
    ShowVariableList(false);
  }
}
