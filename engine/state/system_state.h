#pragma once

// The engine's saved system state: the values behind the system variables, the key
// configuration, the party's shadows and graphics, the texts around messages, the panorama and
// fog, the playing music, the screen tone and flash. A GameSnapshot owns a second one.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/interpreter/command_interpreter.h"

// System variable numbers 0 .. 143 can be read; each has one slot here (a slot of a number
// without a value stays unused). The widths of the 16- and 8-bit values are kept by the writer.
inline constexpr int32_t kSystemVariableCount = 144;

// Numbers of the system variables that other code reads by name.
enum SystemVariable : int32_t {
  kSysFaceGraphic = 0,
  kSysMessageWindowX = 1,
  kSysMessageWindowY = 2,
  kSysChoiceWindowX = 3,
  kSysChoiceWindowY = 4,
  kSysPauseCursorX = 5,
  kSysPauseCursorY = 6,
  kSysInitialChoice = 7,
  kSysBaseFontSize = 8,
  kSysMessageSpeed = 9,
  kSysMessageWait = 10,
  kSysPictureTextSpeed = 11,
  kSysMessageShown = 12,
  kSysEventRunning = 13,
  kSysChoiceWindowShown = 14,
  kSysKeyRepeatFirstWait = 15,
  kSysKeyRepeatNextWait = 16,
  kSysChoiceDecideSound = 17,
  kSysChoiceMoveSound = 18,
  kSysChoiceCancelSound = 19,
  kSysChoiceCursor = 20,
  kSysTextShadow = 21,
  kSysChoiceCursorMode = 22,
  kSysRubyFontSize = 23,
  kSysSaveLoadResult = 24,
  kSysSaveNumber = 25,
  kSysElapsedFrames = 28,
  kSysPlaySeconds = 29,
  kSysFrameMilliseconds = 30,
  kSysInternalFps = 31,
  kSysDrawnFps = 32,
  kSysFrameSkipLevel = 33,
  kSysPlayerBetweenCells = 35,
  kSysPlayerShadow = 36,
  kSysFollowerDistance = 37,
  kSysKeyboardInputState = 39,
  kSysKeyboardInputX = 40,
  kSysKeyboardInputY = 41,
  kSysKeyboardInputAntialias = 42,
  kSysDownloadBytesDone = 43,
  kSysDownloadBytesExpected = 44,
  kSysDownloadSpeed = 45,
  kSysDownloadSecondsConnected = 46,
  kSysDownloadSecondsLeft = 47,
  kSysDownloadState = 48,
  kSysForcedRouteOverride = 50,
  kSysDecideKey = 52,
  kSysCancelKey = 53,
  kSysSubKey = 54,
  kSysDecidePad = 55,
  kSysCancelPad = 56,
  kSysSubPad = 57,
  kSysDecideKeyRepeat = 59,
  kSysCancelKeyRepeat = 60,
  kSysFogNumber = 61,
  kSysFogSpeedX = 62,
  kSysFogSpeedY = 63,
  kSysFogDrawType = 64,
  kSysFogOpacity = 65,
  kSysPanoramaNumber = 66,
  kSysPanoramaSpeedX = 67,
  kSysPanoramaSpeedY = 68,
  kSysMouseX = 71,
  kSysMouseY = 72,
  kSysMouseForMessages = 73,
  kSysMousePointerShown = 74,
  kSysTimeMode = 75,
  kSysTimeOffset = 83,
  kSysFollowerShadowFirst = 87,
  kSysFollowerShadowLast = 91,
  kSysBgmVolume = 95,
  kSysBgmTempo = 96,
  kSysBgsVolume = 97,
  kSysBgsTempo = 98,
  kSysBgmVolumeCorrection = 100,
  kSysBgsVolumeCorrection = 101,
  kSysSeVolumeCorrection = 102,
  kSysScrollX = 104,
  kSysScrollY = 105,
  kSysFrameCommandCount = 108,
  kSysRandomSeed = 110,
  kSysResetHistory = 120,
  kSysSharpPictureScaling = 122,
  kSysFontWeight = 125,
  kSysMapTilesNotSaved = 127,
  kSysDiagonalSpeedX = 129,
  kSysDiagonalSpeedY = 130,
  kSysChoiceMarginX = 131,
  kSysChoiceMarginY = 132,
  kSysPadHatDirection = 134,
  kSysPadStickDirection = 135,
  kSysWindowScale = 137,
  kSysScreenMode = 138,
};

// Which of the three configurable keys.
inline constexpr int32_t kKeyDecide = 0;
inline constexpr int32_t kKeyCancel = 1;
inline constexpr int32_t kKeySub = 2;

struct ScreenTone {
  std::array<int16_t, 3> current{};  // red, green, blue levels -255 .. 255
  std::array<int16_t, 3> start{};
  std::array<int16_t, 3> target{};
  int32_t totalFrames = 0;
  int32_t remainingFrames = 0;
};

struct ScreenFlash {
  std::array<int16_t, 3> colour{};  // red, green, blue 0 .. 510
  int32_t totalFrames = 0;
  int32_t remainingFrames = 0;
};

// What a restored save starts a looping sound kind (BGM or BGS) again from.
struct SoundResumeRecord {
  std::string fileName;
  int32_t volume = 100;
  int32_t tempo = 100;
  int32_t item3 = 0;
};

struct SystemState {
  // The interpreter of events that stop the game's flow (reserved common events, started map
  // events, start-kind-1 common events).
  CommandInterpreter mainInterpreter;

  // The stored value of every plain system variable, by number. Read-only and computed numbers
  // leave their slot unused (30 keeps what was written, which its read ignores).
  std::array<int32_t, kSystemVariableCount> variables{};

  // The player's shadow number (system variable 36) and the five followers' (87 .. 91; -1 = as
  // the player).
  int16_t playerShadowNumber = 0;
  std::array<int32_t, 5> followerShadowNumbers{-1, -1, -1, -1, -1};
  int16_t partyShadowSetting = 0;
  // Graphic names of the six party members.
  std::array<std::string, 6> PartyGraphicsStore;
  int32_t FollowerSyncFlag = 0;
  // The followers follow the player.
  uint8_t playerFlag = 1;
  // The camera offset of the scroll that follows the player, pixels (character values 3 and 4).
  std::array<int32_t, 2> cameraOffset{};
  int32_t ScrollLock = 0;

  // Decide, cancel and sub: keyboard key codes (100 .. 355) and pad button bits (0x10 ..).
  std::array<int32_t, 3> keyboardKeyCodes{};
  std::array<int32_t, 3> padButtonBits{};

  // Texts added before and after every message (system strings 26, 27).
  std::string messagePrefixText;
  std::string messageSuffixText;
  // System strings 30, 31.
  std::string panoramaFileName;
  std::string fogFileName;
  // System strings 33, 34.
  std::string bgmFileName;
  std::string bgsFileName;

  // System variable 33 clamped to 0 .. 2, and the frame-time factor 1.0, 0.5 or 0.25 it gives.
  int32_t frameSkipLevel = 0;
  double frameTimeFactor = 1.0;

  ScreenTone screenTone;
  ScreenFlash screenFlash;

  // 0 draws tiles, kMapSettingImageMode one image per tile entry.
  int32_t mapSettingMode = 0;
  // System database BGM and BGS entries to play; -3 the file names above, -100 nothing pending.
  int32_t bgmToPlay = -1;
  int32_t bgsToPlay = -1;
  // Three play values each; the first is the volume the map's sound gave.
  std::array<int32_t, 3> bgmValues{};
  std::array<int32_t, 3> bgsValues{};
  // BGM, BGS and SE volume settings in percent.
  std::array<int32_t, 3> soundVolumes{100, 100, 100};
  // The panorama's parallax divisor (its number and speeds are system variables 66 to 68).
  int32_t panoramaParallax = 0;
  // The fog's parallax divisor (its number, speeds, blend kind and opacity are variables 61 to 65).
  int32_t fogParallax = 0;
  // The map-setting image lists, one entry per index: file name, drawing offsets, size (width x
  // 10,000 + height, filled when the images load), frame count and frames per frame.
  std::vector<std::string> mapSettingFileNames;
  std::vector<int32_t> mapSettingOffsetsX;
  std::vector<int32_t> mapSettingOffsetsY;
  std::vector<int32_t> mapSettingSizes;
  std::vector<int32_t> mapSettingFrameCounts;
  std::vector<int32_t> mapSettingFrameIntervals;
  // 1: the map is drawn with bilinear sampling at float coordinates.
  int32_t smoothMapDrawing = 0;
  // Mask use while the tile layers draw: -1 or 0 off, 1 on, anything else leaves it.
  int32_t tileMaskSetting = 0;
  // 1 or more: character positions on looping maps count from the visible range's first row.
  int32_t zoomedDrawing = 0;

  // The BGM and BGS entries playing (-1 none) and their resume records.
  int32_t currentBgmEntry = -1;
  int32_t currentBgsEntry = -1;
  SoundResumeRecord bgmResume;
  SoundResumeRecord bgsResume;

  // The face of the system's own texts, and per font slot 0-4 the face the game asked for and
  // its state: 1 the installed face is set, -1 the face asked for is missing, 0 no request.
  std::string systemFontName;
  std::array<std::string, 5> requestedFaceNames;
  std::array<int32_t, 5> faceStates{};
};

inline constexpr int32_t kMapSettingImageMode = 1;

// The live system state.
extern SystemState GameSystemState;
