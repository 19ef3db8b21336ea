/*
 * Serves an event's reads and writes of numbered system variables and strings. Each access first
 * checks that the store has a state, then the number leads to a slot of that state, to global
 * runtime data, or to a callback in a shared services table. A null callback gives a fixed default
 * on reading and leaves out its action on writing. Numbers without a case of their own are plain
 * slots, while several writes limit, convert or redirect the value first. Mouse, scroll and volume
 * correction writes take effect only in the live store.
 */
#include "engine/interpreter/system_variables.h"

#include <algorithm>
#include <cmath>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/engine_random.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/game_basic_data.h"
#include "engine/data/saturating_arithmetic.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/location_text.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/current_map.h"
#include "engine/map/game_player.h"
#include "engine/state/engine_globals.h"
#include "engine/state/error_report.h"
#include "engine/state/event_runtime_state.h"
#include "engine/state/frame_timing.h"
#include "engine/state/input_state.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"

namespace {

// Every use tests its member for null, so a new callback needs the same test and a sensible
// default.
SystemVariableServices services;

int32_t GameTileSize() { return GameBasicDataRecord.Byte(kBasicByteTileSize); }
int32_t GameDataVersion() { return GameBasicDataRecord.Number(kBasicNumberDataVersion); }

// The longest a frame-time read may report, in milliseconds.
constexpr int32_t kMaxFrameMilliseconds = 1999;
// Texts before and after messages exist from this data version on.
constexpr int32_t kFirstVersionWithMessageTexts = 230;

int32_t Clamp(int32_t value, int32_t low, int32_t high) { return std::min(std::max(value, low), high); }

// Axis 0 is horizontal and 1 vertical, the same numbering the scroll callbacks receive.
int32_t MapTiles(int32_t axis) { return axis == 0 ? GameCurrentMap.GetMapWidth() : GameCurrentMap.GetMapHeight(); }
bool MapLoops(int32_t axis) { return services.mapLoops != nullptr && services.mapLoops(axis); }

// Kept at 1 or more because callers divide by it. With a draw screen of 1280 by 960 and a scale of
// 2, the game's own screen is 640 by 480.
int32_t GameScreenScale() {
  const int32_t scale = services.screenScale != nullptr ? services.screenScale() : 1;
  return scale > 0 ? scale : 1;
}

// The game's screen in its own pixels: the draw screen the shell keeps is that size times the
// screen scale (the size in the game data may have been snapped to a standard one).
int32_t GameScreenWidth() { return ScreenWidth / GameScreenScale(); }
int32_t GameScreenHeight() { return ScreenHeight / GameScreenScale(); }

// Numbers that read -1 and ignore writes.
bool HasNoValue(int32_t number) {
  // Reads and writes both consult this list before their switch, so a case added there for one of
  // these numbers is not reached while the number stands here.
  switch (number) {
    case 34: case 38: case 58: case 86: case 92: case 93: case 94: case 99: case 103: case 106:
    case 107: case 109: case 124: case 126: case 128: case 133: case 136: case 139: case 140:
    case 141: case 142:
      return true;
    default:
      return false;
  }
}

// Numbers that events may read but not write.
bool IsReadOnly(int32_t number) {
  // Only WriteSystemVariable consults this list; a number listed here never reaches its switch.
  switch (number) {
    case 12: case 13: case 20: case 24: case 31: case 32: case 35: case 39: case 43: case 44:
    case 45: case 46: case 47: case 49: case 50: case 51: case 69: case 70: case 75: case 76:
    case 77: case 78: case 79: case 80: case 81: case 82: case 83: case 84: case 85: case 108:
    case 111: case 112: case 113: case 114: case 115: case 116: case 117: case 118: case 119:
    case 121: case 143:
      return true;
    default:
      return false;
  }
}

int64_t SecondsNow() { return services.secondsNow != nullptr ? services.secondsNow() : static_cast<int64_t>(std::time(nullptr)); }

// Year, month, day, hour, minute, second of now plus the offset; as UTC in time mode 1.
int32_t ReadDatePart(int32_t number) {
  // The offset is in seconds and is added before the split into parts, so it carries over: 3600
  // added to 23:30 UTC in time mode 1 gives hour 0 of the next day.
  const std::time_t when = static_cast<std::time_t>(SecondsNow() + GameEventRuntimeState.timeOffset);
  std::tm parts{};
  const std::tm* broken = GameEventRuntimeState.timeMode == 1 ? std::gmtime(&when) : std::localtime(&when);
  // Copied at once because the library reuses its buffer. If the conversion fails the parts stay
  // zero, which reads as year 1900, month 1, day 0.
  if (broken != nullptr) parts = *broken;
  switch (number) {
    // tm_year counts from 1900 and tm_mon from 0, so a tm_year of 100 reads 2000.
    case 77: return parts.tm_year + 1900;
    case 78: return parts.tm_mon + 1;
    case 79: return parts.tm_mday;
    case 80: return parts.tm_hour;
    case 81: return parts.tm_min;
    // Reached for 82 alone, since the caller passes only 77 to 82.
    default: return parts.tm_sec;
  }
}

// Looks at the real local time; neither the time offset nor the time mode plays a part. An unknown
// state, which tm_isdst gives as a negative number, reads 0.
int32_t ReadDaylightSaving() {
  const std::time_t when = static_cast<std::time_t>(SecondsNow());
  const std::tm* broken = std::localtime(&when);
  return broken != nullptr && broken->tm_isdst > 0 ? 1 : 0;
}

// Judged by the game's own pixels, so a 640 by 480 game drawn at scale 2 still reads 1.
int32_t ScreenSizeCode() {
  const int32_t width = GameScreenWidth();
  const int32_t height = GameScreenHeight();
  if (width == 320 && height == 240) return 0;
  if (width == 640 && height == 480) return 1;
  if (width == 800 && height == 600) return 2;
  return -1;
}

}  // namespace

// Replaces the whole table, so members left null in the new one are off even if they were set
// before. The returned copy lets a caller restore the old table.
SystemVariableServices SetSystemVariableServices(const SystemVariableServices& replacement) {
  SystemVariableServices previous = services;
  services = replacement;
  return previous;
}

const SystemVariableServices& GetSystemVariableServices() { return services; }

// which runs from 0 to 2 for decide, cancel and sub; other values give 0. A null state means the
// live one.
int32_t GetKeyConfigCode(int32_t which, bool keyboard, const SystemState* state) {
  if (which < 0 || which > 2) return 0;
  const SystemState& source = state != nullptr ? *state : GameSystemState;
  if (keyboard) return source.keyboardKeyCodes[static_cast<size_t>(which)];
  const int32_t bits = source.padButtonBits[static_cast<size_t>(which)];
  for (int32_t k = 0; k < kPadButtonCodeCount; ++k) {
    // The stored bits must be exactly one button: the first bit shifted by 2 gives the first code
    // plus 2, while no button or a combination falls through to 0.
    if (bits == (kFirstPadButtonBit << k)) return kFirstPadButtonCode + k;
  }
  return 0;
}

std::string GetKeyConfigName(int32_t which, bool keyboard) {
  if (which < 0 || which > 2) return std::string();
  if (keyboard) {
    const int32_t code = GameSystemState.keyboardKeyCodes[static_cast<size_t>(which)];
    // The callback counts keys from zero, so the base of the keyboard codes is taken off.
    return services.keyCodeName != nullptr ? services.keyCodeName(code - kFirstKeyboardKeyCode) : std::string();
  }
  const int32_t code = GetKeyConfigCode(which, false, nullptr);
  // Without this test a code of 0 would index before the start of the name table.
  if (code == 0) return std::string();
  static constexpr const wchar_t* kButtonNames[kPadButtonCodeCount] = {
      L"ボタン1", L"ボタン2", L"ボタン3", L"ボタン4", L"ボタン5", L"ボタン6", L"ボタン7", L"ボタン8",
      L"ボタン9", L"ボタン10", L"ボタン11", L"ボタン12", L"ボタン13", L"ボタン14", L"ボタン15"};
  return GetMessageText(kButtonNames[code - kFirstPadButtonCode]);
}

// The division drops the fraction toward zero. On a looping map of 640 pixels, -40 quarter pixels
// become -10 and then wrap to 630.
int32_t ScrollPixelsForRead(int32_t quarterPixels, int32_t mapPixels, bool loops) {
  const int32_t pixels = quarterPixels / 4;
  if (!loops || mapPixels <= 0) return pixels;
  // The remainder of a negative number is negative in C++, so the map size is added and the
  // remainder taken again.
  return ((pixels % mapPixels) + mapPixels) % mapPixels;
}

// Limits depend on the axis and on looping. With 32-pixel tiles, a map 30 tiles wide allows 0 to
// 320, or -319 to 640 when it loops; a map 20 tiles high allows 0 to 161, or -241 to 401. The
// bounds are worked out in 64 bits so large maps do not overflow.
int32_t ClampScrollPixels(int32_t axis, int32_t pixels, int32_t mapTiles, int32_t tileSize, bool loops) {
  const int64_t tiles = mapTiles;
  const int64_t tile = tileSize;
  int64_t low = 0;
  int64_t high = 0;
  if (axis == 0) {
    low = loops ? -10 * tile + 1 : 0;
    high = loops ? (tiles - 10) * tile : (tiles - 20) * tile;
  } else {
    low = loops ? -static_cast<int64_t>(7.5 * static_cast<double>(tile)) - 1 : 0;
    high = loops ? static_cast<int64_t>((static_cast<double>(tiles) - 7.5) * static_cast<double>(tile)) + 1
                 : (tiles - 15) * tile + 1;
  }
  // The lower bound is applied last and wins when the bounds cross: a map 15 tiles wide with
  // 32-pixel tiles has an upper bound of -160 and stays at 0.
  return static_cast<int32_t>(std::max(low, std::min<int64_t>(pixels, high)));
}

std::string CleanCharacterGraphicName(std::string name) {
  // Done before the slashes are collapsed, since a slash put in here may land beside another. The
  // collapse then repeats because one pass can leave a new pair.
  name = ReplaceAll(name, std::string("\x01\x02\x01", 3), "/");
  while (name.find("//") != std::string::npos) name = ReplaceAll(name, "//", "/");
  return name;
}

// A store without a state reads 0, while a number out of range or without a value reads -1.
int32_t VariableStore::ReadSystemVariable(int32_t number) {
  if (systemState == nullptr) return 0;
  if (number < 0 || number > kLastReadableSystemVariable || HasNoValue(number)) return -1;
  SystemState& state = *systemState;
  switch (number) {
    case kSysMessageShown:
      return GameEventRuntimeState.messageWindowShown ? 1 : 0;
    case kSysEventRunning: {
      // The live state's main interpreter is the one the frame runs.
      const CommandInterpreter& main = systemState == &GameSystemState ? MainInterpreter() : state.mainInterpreter;
      return main.commands ? 1 : 0;
    }
    case kSysChoiceCursor:
      return GameEventRuntimeState.choiceCursorPosition;
    case kSysFrameMilliseconds:
      // Against the whole second the frame counter keeps for the play time.
      return std::min(ElapsedMilliseconds(FrameClockMilliseconds(), GameRuntimeState.playTimeSecondStart),
                      kMaxFrameMilliseconds);
    case kSysPlayerBetweenCells:
      return GamePlayer.UpdateMovingFlag() ? 1 : 0;
    case kSysPlayerShadow:
      return state.playerShadowNumber;
    case kSysKeyboardInputState:
      return StringInputResult;
    case 43: case 44: case 45: case 46: case 47: case kSysDownloadState:
      return services.downloadFigure != nullptr ? services.downloadFigure(number) : 0;
    case kSysDecidePad: case kSysCancelPad: case kSysSubPad:
      // The subtraction needs the decide, cancel and sub numbers to stay consecutive and in that
      // order; the keyboard case below relies on the same.
      return GetKeyConfigCode(number - kSysDecidePad, false, &state);
    case kSysDecideKey: case kSysCancelKey: case kSysSubKey:
      return state.keyboardKeyCodes[static_cast<size_t>(number - kSysDecideKey)];
    case kSysMouseX:
      return GameInputState.mouseX;
    case kSysMouseY:
      return GameInputState.mouseY;
    case kSysTimeMode:
      return GameEventRuntimeState.timeMode;
    case 76:
      return ReadDaylightSaving();
    case 77: case 78: case 79: case 80: case 81: case 82:
      return ReadDatePart(number);
    case kSysTimeOffset:
      return GameEventRuntimeState.timeOffset;
    case 84:
      return ScreenSizeCode();
    case 85:
      // Reads 1 only when a callback exists and answers something other than 1.
      return services.graphicsUsesHardware != nullptr && services.graphicsUsesHardware() != 1 ? 1 : 0;
    case 87: case 88: case 89: case 90: case 91:
      return state.followerShadowNumbers[static_cast<size_t>(number - kSysFollowerShadowFirst)];
    case kSysScrollX: case kSysScrollY: {
      const int32_t axis = number - kSysScrollX;
      const int32_t quarterPixels = services.mapScrollQuarterPixels != nullptr ? services.mapScrollQuarterPixels(axis) : 0;
      // Multiplied in 64 bits and then saturated. A size of 0 or less arrives as 0, which turns
      // the wrapping off and avoids a division by zero.
      const int64_t mapPixels = static_cast<int64_t>(MapTiles(axis)) * GameTileSize();
      return ScrollPixelsForRead(quarterPixels, SaturateToInt32(std::max<int64_t>(mapPixels, 0)),
                                 MapLoops(axis));
    }
    case kSysFrameCommandCount:
      return FrameCommandCount;
    case kSysRandomSeed:
      return static_cast<int32_t>(EngineRandom(1));
    case 111:
      return services.windowIsActive != nullptr ? services.windowIsActive() : 1;
    case 112:
      return TestPlayFlag;
    case 113: case 114: case 143:
      return 0;
    case 115:
      return kPlayerVersion;
    case 116:
      return GameScreenWidth();
    case 117:
      return GameScreenHeight();
    case 118:
      return GameTileSize();
    case 119:
      return GameScreenScale();
    case kSysWindowScale: {
      const double scale = services.windowGetScale != nullptr ? services.windowGetScale() : 1.0;
      // The small addition makes up for binary rounding before the cut to a whole number: a scale
      // of 1.15 may come to just under 115 when multiplied, yet reads 115.
      return static_cast<int32_t>((scale + 0.001) * 100.0);
    }
    case kSysScreenMode:
      return services.screenMode != nullptr ? services.screenMode() : 0;
    default:
      // Only the range test at the top protects this index, so the array must reach
      // kLastReadableSystemVariable.
      return state.variables[static_cast<size_t>(number)];
  }
}

// Writes that cannot apply are dropped without a report.
void VariableStore::WriteSystemVariable(int32_t number, int32_t value) {
  if (systemState == nullptr) return;
  if (number < 0 || number > kLastWritableSystemVariable || HasNoValue(number) || IsReadOnly(number)) return;
  SystemState& state = *systemState;
  // Assigning to slot changes the stored variable. Cases that keep their value elsewhere return
  // without touching it.
  SystemVariableRef slot = state.variables[static_cast<size_t>(number)];
  const int32_t tileSize = GameTileSize();
  switch (number) {
    case kSysMessageWindowX:
      // For the window positions -1 asks for the standard place. With 32-pixel tiles the message
      // window goes to 16 and 304 and the choice window to x 320; its y is 170 divided by the
      // screen scale, so 85 at scale 2.
      slot = value == -1 ? tileSize / 2 : value;
      return;
    case kSysMessageWindowY:
      slot = value == -1 ? static_cast<int32_t>(9.5 * tileSize) : value;
      return;
    case kSysChoiceWindowX:
      slot = value == -1 ? 10 * tileSize : value;
      return;
    case kSysChoiceWindowY:
      slot = value == -1 ? 170 / GameScreenScale() : value;
      return;
    case kSysPauseCursorX: case kSysPauseCursorY: case kSysFollowerDistance: case kSysKeyboardInputX:
    case kSysKeyboardInputY:
      // The value is cut to 16 bits rather than limited, so 40000 is stored as -25536.
      slot = static_cast<int16_t>(value);
      return;
    case kSysPlayerShadow:
      state.playerShadowNumber = static_cast<int16_t>(value);
      return;
    case kSysChoiceWindowShown:
      // Only the low byte is kept, so 256 counts as 0.
      slot = static_cast<uint8_t>(value);
      return;
    case kSysKeyRepeatFirstWait: case kSysKeyRepeatNextWait:
      slot = std::max(value, 1);
      return;
    case kSysChoiceCursorMode: case kSysKeyboardInputAntialias:
      slot = Clamp(value, 0, 3);
      return;
    case kSysRubyFontSize:
      slot = std::max(value, 0);
      return;
    case 26: case 27:
      if (GameDataVersion() >= kFirstVersionWithMessageTexts) slot = value;
      return;
    case kSysFrameSkipLevel:
      state.SetFrameSkip(value);
      return;
    case kSysDownloadState:
      // -1 is the one value that acts here; others are ignored and nothing is stored.
      if (value == -1 && services.cancelDownload != nullptr) services.cancelDownload();
      return;
    case kSysDecideKey: case kSysCancelKey: case kSysSubKey:
      // Nothing is stored here: the callback receives the state along with the key's place from 0
      // to 2.
      if (services.setKeyConfig != nullptr) services.setKeyConfig(value, number - kSysDecideKey, true, &state);
      return;
    case kSysDecidePad: case kSysCancelPad: case kSysSubPad:
      if (services.setKeyConfig != nullptr) services.setKeyConfig(value, number - kSysDecidePad, false, &state);
      return;
    case kSysMouseX: case kSysMouseY:
      WriteMousePosition(number, value);
      return;
    case kSysMousePointerShown:
      slot = value != 0 ? 1 : 0;
      if (services.windowSetCursorVisible != nullptr) services.windowSetCursorVisible(slot != 0);
      return;
    case 87: case 88: case 89: case 90: case 91:
      state.followerShadowNumbers[static_cast<size_t>(number - kSysFollowerShadowFirst)] = value;
      return;
    case kSysBgmVolume: case kSysBgsVolume:
      WriteChannelVolume(number == kSysBgmVolume ? 0 : 1, value);
      return;
    case kSysBgmTempo: case kSysBgsTempo:
      slot = value;
      if (services.setChannelTempo != nullptr) services.setChannelTempo(number == kSysBgmTempo ? 0 : 1, value);
      return;
    case kSysBgmVolumeCorrection: case kSysBgsVolumeCorrection:
      WriteVolumeCorrection(number == kSysBgmVolumeCorrection ? 0 : 1, value);
      return;
    case kSysScrollX: case kSysScrollY: {
      const int32_t axis = number - kSysScrollX;
      // A store other than the live one must not move the map on screen.
      if (!IsLiveStore() || services.setMapScrollQuarterPixels == nullptr) return;
      const int32_t pixels = ClampScrollPixels(axis, value, MapTiles(axis), GameTileSize(), MapLoops(axis));
      // The callback takes quarter pixels, the unit ScrollPixelsForRead divides by 4 again.
      services.setMapScrollQuarterPixels(axis, SaturateToInt32(int64_t{pixels} * 4));
      return;
    }
    case kSysRandomSeed:
      // The cast keeps the bits, so negative seeds are accepted: -1 is passed as 4294967295.
      EngineRandom(2, static_cast<uint32_t>(value));
      return;
    case kSysResetHistory:
      slot = Clamp(value, 0, 2);
      return;
    case kSysSharpPictureScaling: case 123: case kSysMapTilesNotSaved: case kSysPadHatDirection:
    case kSysPadStickDirection:
      slot = Clamp(value, 0, 1);
      return;
    case kSysFontWeight: {
      const int32_t weight = Clamp(value, 1, 10);
      // The written value, not the clamped one, decides: 12 over a stored 10 rebuilds too.
      const bool rebuild = value != slot;
      // Stored after the comparison above, which needs the old weight, and before the reset, so a
      // callback that reads the variable finds the new one.
      slot = weight;
      if (rebuild && services.resetFontHandleCache != nullptr) services.resetFontHandleCache();
      return;
    }
    case kSysDiagonalSpeedX: case kSysDiagonalSpeedY:
      slot = Clamp(value, 0, 10000);
      return;
    case kSysChoiceMarginX: case kSysChoiceMarginY:
      slot = Clamp(value, -99999, 99999);
      return;
    case kSysWindowScale:
      // Events give the scale in percent, so 150 becomes 1.5.
      if (services.windowSetScale != nullptr) services.windowSetScale(value / 100.0);
      return;
    case kSysScreenMode:
      if (value >= 0 && value <= 2 && services.changeScreenMode != nullptr) services.changeScreenMode(value);
      return;
    default:
      slot = value;
      return;
  }
}

void VariableStore::WriteMousePosition(int32_t number, int32_t value) {
  // The pointer moves there and the poll's stored and previous positions both take the value,
  // so the next poll reports no movement. The mouse belongs to the running game alone.
  if (!IsLiveStore()) return;
  InputState& input = GameInputState;
  (number == kSysMouseX ? input.mouseX : input.mouseY) = value;
  (number == kSysMouseX ? input.prevMouseX : input.prevMouseY) = value;
  // The callback takes both coordinates, so the axis that was not written is sent with its current
  // value.
  if (services.setMousePosition != nullptr) services.setMousePosition(input.mouseX, input.mouseY);
}

// Channel 0 is BGM and 1 is BGS. The variable and the playing volume keep the value as written;
// only the figure sent out is corrected, so 80 with a correction of 50 sends 40. Keeping the raw
// value lets WriteVolumeCorrection work out the volume afresh.
void VariableStore::WriteChannelVolume(int32_t channel, int32_t value) {
  systemState->variables[static_cast<size_t>(channel == 0 ? kSysBgmVolume : kSysBgsVolume)] = value;
  (channel == 0 ? GameEventRuntimeState.bgmPlayingVolume : GameEventRuntimeState.bgsPlayingVolume) = value;
  // Adding the channel needs the BGS correction to be numbered right after the BGM one.
  const int32_t correction = systemState->variables[static_cast<size_t>(kSysBgmVolumeCorrection + channel)];
  if (services.setChannelTargetVolume != nullptr) {
    services.setChannelTargetVolume(channel, static_cast<int32_t>(static_cast<int64_t>(value) * correction / 100));
  }
}

// Applies a new percentage to the volume already playing: a volume of 80 with a correction of 150
// sends 120. Negative corrections count as 0, and the product is formed in 64 bits.
void VariableStore::WriteVolumeCorrection(int32_t channel, int32_t value) {
  if (!IsLiveStore()) return;
  const int32_t correction = std::max(value, 0);
  systemState->variables[static_cast<size_t>(kSysBgmVolumeCorrection + channel)] = correction;
  const int32_t playing = channel == 0 ? GameEventRuntimeState.bgmPlayingVolume : GameEventRuntimeState.bgsPlayingVolume;
  if (services.setChannelCurrentVolume != nullptr) {
    services.setChannelCurrentVolume(channel, static_cast<int32_t>(static_cast<int64_t>(correction) * playing / 100));
  }
}

std::string VariableStore::ReadSystemString(int32_t number) {
  if (systemState == nullptr) return std::string();
  SystemState& state = *systemState;
  switch (number) {
    case 1: case 2: case 3:
      // Strings 1 to 3 name the keys and 4 to 6 the pad buttons, each shifted down to the 0 to 2
      // that GetKeyConfigName takes.
      return GetKeyConfigName(number - 1, true);
    case 4: case 5: case 6:
      return GetKeyConfigName(number - 4, false);
    case 10: case 11: case 12: case 13: case 14: case 15:
      return services.partyGraphic != nullptr ? services.partyGraphic(number - 10) : std::string();
    case 20: case 21:
      return services.proxySetting != nullptr ? services.proxySetting(number - 20) : std::string();
    case 25:
      return GameEventRuntimeState.messageText;
    case 26:
      return state.messagePrefixText;
    case 27:
      return state.messageSuffixText;
    case 30:
      return state.panoramaFileName;
    case 31:
      return state.fogFileName;
    case 33:
      return state.bgmFileName;
    case 34:
      return state.bgsFileName;
    case 52:
      return DataFolder;
    case 54:
      return LastErrorBoxText();
    case 55:
      return CallTraceText(CurrentInterpreter, false);
    default:
      // The range test keeps the index between 0 and 9; numbers without a string read as empty.
      if (number >= 40 && number <= 49) return GameEventRuntimeState.choiceTexts[static_cast<size_t>(number - 40)];
      return std::string();
  }
}

// Returns an empty string on every path, whether or not the write took effect.
std::string VariableStore::WriteSystemString(int32_t number, const std::string& value) {
  if (systemState == nullptr) return std::string();
  SystemState& state = *systemState;
  switch (number) {
    case 10: case 11: case 12: case 13: case 14: case 15:
      if (services.setPartyGraphic != nullptr) services.setPartyGraphic(number - 10, CleanCharacterGraphicName(value));
      break;
    case 20: case 21:
      if (services.setProxySetting != nullptr) services.setProxySetting(number - 20, value);
      break;
    case 26:
      state.messagePrefixText = value;
      break;
    case 27:
      state.messageSuffixText = value;
      break;
    case 30:
      state.panoramaFileName = value;
      // Raised on every write, even when the name is the same as before; the fog case does
      // likewise.
      GameEventRuntimeState.panoramaChanged = true;
      break;
    case 31:
      state.fogFileName = value;
      GameEventRuntimeState.fogChanged = true;
      break;
    // Strings that can be read but have no case here, such as the message text or the choice
    // texts, ignore the write.
    default:
      break;
  }
  return std::string();
}
