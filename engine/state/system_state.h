#pragma once

// The engine's saved system state: the main interpreter, the play time, the music to play, the
// screen tone and flash, the panorama and fog, the sound and font settings, the key
// configuration, the map-setting image lists, the screen filter and the two screen snapshots.
// The system variables are its integer fields by number. A GameSnapshot owns a second one.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/interpreter/command_interpreter.h"
#include "engine/state/snapshot_kind.h"

// System variable numbers 0 .. 143 can be read.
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
  std::array<int16_t, 3> target{};   // at the end of the running fade
  std::array<int16_t, 3> start{};    // when the running fade began
  int16_t remainingFrames = -1;      // -1: no fade
  int16_t totalFrames = -1;
};

struct ScreenFlash {
  std::array<int16_t, 3> colour{};  // red, green, blue
  int16_t remainingFrames = -1;
  int16_t totalFrames = -1;
};

// One of the two hue/saturation/brightness and blur sets of the screen filter. A timer counts
// down from its length; while it runs the value moves from the start towards the target.
struct ScreenFilterSet {
  std::array<int32_t, 3> targetColour{};  // hue, saturation, brightness
  int32_t targetBlur = 0;
  int32_t colourTimer = 0;
  int32_t blurTimer = 0;
  std::array<int32_t, 3> startColour{};
  int32_t startBlur = 0;
  int32_t colourLength = 0;
  int32_t blurLength = 0;
};

// The places of the three values of a resume record (bgmValues, bgsValues).
inline constexpr size_t kResumeVolume = 0;
inline constexpr size_t kResumeTempo = 1;
inline constexpr size_t kResumeItem3 = 2;

struct SystemState;

// A system variable's stored value, seen as an int32 whatever the width of its field.
class SystemVariableRef {
 public:
  SystemVariableRef(void* field, int32_t width) : field_(field), width_(width) {}
  operator int32_t() const;
  SystemVariableRef& operator=(int32_t value);
  SystemVariableRef& operator=(const SystemVariableRef& other) { return *this = static_cast<int32_t>(other); }

 private:
  void* field_;
  int32_t width_;  // 1, 2 or 4 bytes
};

// The system variables by number, each reaching its named field through the one number-to-field
// table (system_state.cpp). Numbers without a field of their own use a spare slot, unsaved.
class SystemVariables {
 public:
  explicit SystemVariables(SystemState* owner) : owner_(owner) {}
  SystemVariables(const SystemVariables&) = delete;
  SystemVariables& operator=(const SystemVariables&) = delete;
  SystemVariableRef operator[](size_t number) const;

 private:
  SystemState* owner_;
};

class SaveCursor;

// Every field of the system state. The system variables each field answers for are given in
// brackets; the table in system_state.cpp is the one place that ties numbers to fields.
//
// Not in the save block: spareVariables, the numbers without a field (see the table).
struct SystemStateFields {
  // The frame-time factor 1.0, 0.5 or 0.25 of the frame-skip setting.
  double frameTimeFactor = 1.0;
  // The interpreter of events that stop the game's flow (reserved common events, started map
  // events, start-kind-1 common events).
  CommandInterpreter mainInterpreter;

  uint8_t systemByte1 = 0;
  uint8_t systemByte2 = 0;
  int32_t playTime = 0;     // seconds played [29]
  int32_t faceGraphicNumber = 0;  // [0]
  int32_t secondFraction = 0;  // milliseconds of the running second [30]
  // The System Database BGM and BGS entries that play (-1 none), kept by the sound player; the
  // save writes -3 for an entry registered from a file name (the resume record below), and a
  // load plays them again. -100 while the scene takes them to play.
  int32_t bgmToPlay = -1;
  int32_t bgsToPlay = -1;
  int32_t measuredFrameRate = 0;  // [31]
  int32_t drawRate = 0;           // [32]
  int32_t systemValue2 = 0;
  // Message window x, y [1, 2]; choice window x, y, decide, move and cancel sounds [3, 4, 17-19].
  std::array<int32_t, 7> windowSettings{-1, -1, -1, -1, -1, -1, -1};
  int32_t initialChoice = 0;  // initial choice position [7]

  ScreenTone screenTone;
  ScreenFlash screenFlash;

  // 1 in a save snapshot that holds its file (written or read) [24]; not saved.
  int32_t snapshotFilled = 0;
  // The frame-skip setting [33]: the clamped FrameSkip of Game.ini, stepped by F5, or the value
  // a command wrote, kept unclamped. FrameSkipLevel() is the level in force.
  int32_t frameSkipSetting = 0;
  int32_t baseFontSize = 22;  // [8]
  int32_t panoramaNumber = -1, panoramaSpeedX = 0, panoramaSpeedY = 0;  // [66-68]
  int32_t fogNumber = -1, fogSpeedX = 0, fogSpeedY = 0;                 // [61-63]
  int32_t fogBlendKind = 0, fogOpacity = 255;                           // [64, 65]
  int16_t playerShadowNumber = 0;                      // the shadow graphic of the player [36]
  int32_t keyRepeatDelay = 16, keyRepeatInterval = 5;  // [15, 16]
  int32_t lastSaveSlot = -1;                           // [25]
  uint8_t autonomousMoveDuringEvents = 0;              // 1: autonomous movement goes on while an event runs
  std::array<int16_t, 2> pauseCursorPosition{};        // pause cursor x, y [5, 6]
  uint8_t mapDrawingOn = 1;
  int16_t followerDistance = 2;                 // steps between followers [37]
  int32_t interpreterValue = 0;                 // [49]
  std::array<int16_t, 2> textInputPosition{};   // [40, 41]
  std::array<int32_t, 2> messageValues{120, 1000000};  // message wait, picture text speed [10, 11]
  int32_t textShadow = 1;                              // text shadow [21]
  // The choice window's skin: 0 none, 1 it fades in [14].
  uint8_t choiceWindowSkin = 1;
  int32_t scrollLocked = 0;      // 1: the scroll stays when the player moves or shifts
  int32_t rubyFontSize = 0;      // ruby font size [23]
  int32_t choiceCursorMode = 0;  // choice cursor display mode [22]
  int32_t transitionRuleNumber = -1, transitionTime = 20;
  uint8_t transitionFlag = 0;
  std::vector<std::string> storedPartyGraphics;  // the party's graphics, stored by a party command
  std::array<int32_t, 5> followerShadowNumbers{-1, -1, -1, -1, -1};  // shadows of followers 1-5 [87-91]
  int32_t choiceValue2 = 0;  // [27]
  // The panorama's and the fog's parallax divisors.
  int32_t panoramaParallax = 0;
  int32_t fogParallax = 0;
  std::array<int32_t, 2> interpreterValues{};  // [51, 26]
  // Decide, cancel and sub: keyboard key codes (100 .. 355) and pad button bits (0x10 ..).
  std::array<int32_t, 3> keyboardKeyCodes{144, 145, 146};  // [52-54]
  std::array<int32_t, 3> padButtonBits{16, 32, 64};
  int32_t frameCounter = 0;  // [28]
  // Texts added before and after every message (system strings 26, 27).
  std::string messagePrefixText;
  std::string messageSuffixText;
  // BGM, BGS and SE volume settings in percent [100-102].
  std::array<int32_t, 3> soundVolumes{100, 100, 100};
  // The resume record of the BGM and the BGS, kept by the sound player as it starts, changes and
  // stops them, which a load starts them again from: the file name [system strings 33, 34],
  // then the volume, the tempo and the item-3 value [95, 96; 97, 98] (kResumeVolume ...).
  std::string bgmFileName;
  std::string bgsFileName;
  std::array<int32_t, 3> bgmValues{};
  std::array<int32_t, 3> bgsValues{};
  // System strings 30, 31.
  std::string panoramaFileName;
  std::string fogFileName;
  std::array<std::string, 3> systemStrings345;  // system strings 3, 4, 5
  uint8_t cursorShown = 1;  // [74]
  uint8_t followersFollowPlayer = 1;  // the followers follow the player
  int32_t spriteOffsetY = 0;
  int32_t textInputFont = 1;  // [42]
  int32_t forcedRouteOverride = 0;  // forced route override [50]
  int32_t messageSpeed = 10;        // message speed [9]
  // 0 draws tiles, kMapSettingImageMode one image per tile entry.
  int32_t mapSettingMode = 0;
  // The map-setting image lists, one entry per index: file name, drawing offsets, size (width x
  // 10,000 + height, filled when the images load), frame count and frames per frame.
  std::vector<std::string> mapSettingFileNames;
  std::vector<int32_t> mapSettingOffsetsX;
  std::vector<int32_t> mapSettingOffsetsY;
  std::vector<int32_t> mapSettingSizes;
  std::vector<int32_t> mapSettingFrameCounts;
  std::vector<int32_t> mapSettingFrameIntervals;
  std::array<int32_t, 2> pictureValues{0, 5};  // sharp scaling of the next picture [122], then unnamed
  // 1: the map is drawn with bilinear sampling at float coordinates.
  int32_t smoothMapDrawing = 0;
  int32_t mapTilesNotSaved = 0;  // map tiles not saved [127]
  // Diagonal speed percentages x, y [129, 130]; the camera offset of the scroll that follows
  // the player, in pixels.
  std::array<int32_t, 2> diagonalSpeeds{100, 100};
  std::array<int32_t, 2> cameraOffset{};
  uint8_t padHatInUse = 1, padStickInUse = 1;  // [134, 135]
  // 1 or more: character positions on looping maps count from the visible range's first row.
  int32_t zoomedDrawing = 0;
  // The screen-size render target of the filter, owned by this state (see the copies below).
  int32_t filterScreen = -1;
  int32_t filterOn = 0;
  std::array<int32_t, 2> filterKinds{};
  std::array<ScreenFilterSet, 2> filterSets{};
  // Screen snapshots: index 0 the map screen (kind 1), index 1 the whole screen (kind 2).
  std::array<int32_t, 2> snapshotImages{-1, -1};
  std::array<int32_t, 2> snapshotGraphs{-1, -1};
  std::array<int32_t, 2> snapshotRequests{};
  std::array<int32_t, 2> capturedThisFrame{};
  // Mask use while the tile layers draw: -1 or 0 off, 1 on, anything else leaves it.
  int32_t tileMaskSetting = 0;
  std::array<int32_t, 2> choiceMargins{14, 14};  // choice window margins [131, 132]
  // The face of the system's own texts, and per font slot 0-4 the face the game asked for and
  // its state: 1 the installed face is set, -1 the face asked for is missing, 0 no request.
  std::string systemFontName;
  std::array<std::string, 5> requestedFaceNames;
  std::string fontFaceInUse;
  std::array<int32_t, 5> faceStates{};
  int32_t languageOverride = -1;

  // Plain system variables without a field above; not saved.
  std::array<int32_t, kSystemVariableCount> spareVariables{};
};

struct SystemState : SystemStateFields {
  SystemVariables variables{this};

  SystemState();
  // Copies leave the screen snapshots and the filter screen with their owner: a copy starts
  // without them, an assignment keeps the target's own, and they go with their owner.
  SystemState(const SystemState& other);
  SystemState& operator=(const SystemState& other);
  ~SystemState();

  // The defaults that depend on the screen, the settings and the game data.
  void ResetSystemState();
  // The frame-skip level in force, 0 .. 2: the setting clamped.
  int32_t FrameSkipLevel() const;
  // Stores the frame-skip setting as given and the frame-time factor of its level.
  void SetFrameSkip(int32_t setting);
  // The save block at the cursor; the reader returns false (readError set) when it ends early.
  // Read into the running game, the block also shows or hides the mouse cursor and makes the
  // filter screen of a filter that is on; read into a save snapshot, it touches neither.
  void SaveSystemState(SaveCursor& cursor) const;
  enum class LoadInto { RunningGame, Snapshot };
  bool LoadSystemState(SaveCursor& cursor, LoadInto target);

  // Screen effects (screen_effects.cpp). Tone stage 0 darkens the scene drawn after it (the
  // brightness set is stored to brightnessOut when given), stage 1 brightens over it; reset sets
  // plain brightness only.
  void ApplyScreenTone(int32_t stage, bool reset, std::array<int32_t, 3>* brightnessOut = nullptr) const;
  // The flash box over the whole screen at alpha remaining x 255 / total (the drawing pass).
  void DrawScreenFlash() const;
  // Once a frame: the tone fade, the flash countdown, the filter timers, the captured flags.
  void UpdateScreenEffects();
  // Makes the filter screen unless this state holds one that still exists.
  void CreateFilterScreen();
  // Stage 0 before the scene (the draw target). Stage 1 applies filter set 1 to the map the
  // scene drew on the filter screen, stage 2 set 2 to the finished frame; each then draws the
  // filter screen on the back screen.
  void ApplyScreenFilter(int32_t stage);
  // Where the scene draws instead of the back screen: the filter screen while the filter is on
  // (its stages then bring it to the back screen), else -1.
  int32_t AlternativeDrawTarget() const;
  // Kind 1 the map screen, 2 the whole screen, 99 remakes both graphs; 1 when it made a new
  // graph. Handles that a deletion of everything took count as absent.
  int32_t CaptureScreenSnapshot(int32_t kind);
};

// The frame-skip setting given at start-up; ResetSystemState clamps it to 0 .. 2.
extern int32_t FrameSkip;

inline constexpr int32_t kMapSettingImageMode = 1;

// The live system state.
extern SystemState GameSystemState;
