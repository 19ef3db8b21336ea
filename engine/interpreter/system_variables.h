#pragma once

// System variables (VariableCallId 9,000,000 + n) and system strings (9,900,000 + n): the engine's
// own state as events see it. The reads and writes are members of VariableStore; this header
// holds the key-configuration functions they use and the seam through which they reach the
// window, the input, the sound, the download and the clock, which tests replace.

#include <cstdint>
#include <ctime>
#include <string>

struct SystemState;

// System variables 0 .. 143 can be read, 0 .. 138 written.
inline constexpr int32_t kLastReadableSystemVariable = 143;
inline constexpr int32_t kLastWritableSystemVariable = 138;
// Keyboard key codes are 100 + key index.
inline constexpr int32_t kFirstKeyboardKeyCode = 100;
inline constexpr int32_t kLastKeyboardKeyCode = 355;
// Pad button codes 301 .. 315 stand for the button bits 0x10 .. 0x40000.
inline constexpr int32_t kFirstPadButtonCode = 301;
inline constexpr int32_t kPadButtonCodeCount = 15;
inline constexpr int32_t kFirstPadButtonBit = 0x10;

// which: 0 decide, 1 cancel, 2 sub. Keyboard: the stored key code. Pad: the stored button bit as a
// pad code (301 .. 315), 0 for any other value. state null = the live SystemState.
int32_t GetKeyConfigCode(int32_t which, bool keyboard, const SystemState* state);
// The key's name (keyboard) or "ボタンn" from the catalogue (pad), from the live SystemState.
std::string GetKeyConfigName(int32_t which, bool keyboard);

// What the system variables need from the rest of the program. Every member may be null; a null
// member reads as its neutral value (stated beside it) and acts as nothing.
struct SystemVariableServices {
  // The clock: seconds since 1970 (null: the system clock).
  int64_t (*secondsNow)() = nullptr;
  // Window: active (null: 1), scale (null: 1.0), setting the scale, the cursor, the screen mode
  // (0 window, 1 virtual full screen, 2 full screen), and the mode in force (null: 0).
  int32_t (*windowIsActive)() = nullptr;
  double (*windowGetScale)() = nullptr;
  void (*windowSetScale)(double scale) = nullptr;
  void (*windowSetCursorVisible)(bool visible) = nullptr;
  void (*changeScreenMode)(int32_t mode) = nullptr;
  int32_t (*screenMode)() = nullptr;
  // Drawing without hardware (null: hardware).
  int32_t (*graphicsUsesHardware)() = nullptr;
  // The screen scale (null: 1); the game's screen size is the draw screen's (ScreenWidth,
  // ScreenHeight) divided by it.
  int32_t (*screenScale)() = nullptr;
  // Mouse: moves the pointer to a position in the game's pixels.
  void (*setMousePosition)(int32_t x, int32_t y) = nullptr;
  // Keys: the name of a key index (keyboard code - 100); assigning a key (keyboard) or pad
  // button code to action 0 decide, 1 cancel or 2 sub of a system state; the pressed key or pad button code
  // (remember, new only, the remembered key, the asked code). Null: no name, no change, 0.
  std::string (*keyCodeName)(int32_t keyIndex) = nullptr;
  void (*setKeyConfig)(int32_t code, int32_t action, bool keyboard, SystemState* state) = nullptr;
  int32_t (*pressedKeyCode)(bool remember, bool newOnly, int32_t* last, int32_t asked) = nullptr;
  int32_t (*pressedPadCode)(bool remember, bool newOnly, int32_t* last, int32_t asked) = nullptr;
  // Download: cancel the running one; its progress figures 43 .. 48 (null: 0).
  void (*cancelDownload)() = nullptr;
  int32_t (*downloadFigure)(int32_t number) = nullptr;
  // Starting one for the download command: false when one is already under way (null: nothing
  // starts, true). A non-null waitRequest asks for a wait and receives its number, which the
  // interpreter keeps in waitDownload; downloadWaitPending tells whether that number still waits
  // (null: it waits).
  bool (*startDownload)(const std::string& url, const std::string& outputPath, bool noFile,
                        int32_t resultVariable, int32_t* waitRequest, bool usePost,
                        const std::string& content, bool convertText) = nullptr;
  bool (*downloadWaitPending)(int32_t waitRequest) = nullptr;
  // Sound: channel 0 BGM, 1 BGS. Volume target in percent, tempo in percent, the current volume.
  void (*setChannelTargetVolume)(int32_t channel, int32_t percent) = nullptr;
  void (*setChannelTempo)(int32_t channel, int32_t percent) = nullptr;
  void (*setChannelCurrentVolume)(int32_t channel, int32_t percent) = nullptr;
  // Fonts are built again (font weight changed).
  void (*resetFontHandleCache)() = nullptr;
  // Map: the scroll position in quarter pixels (axis 0 X, 1 Y; null: 0) and setting it, whether
  // the map loops on an axis (null: no). The map's size is the current map's.
  int32_t (*mapScrollQuarterPixels)(int32_t axis) = nullptr;
  void (*setMapScrollQuarterPixels)(int32_t axis, int32_t quarterPixels) = nullptr;
  bool (*mapLoops)(int32_t axis) = nullptr;
  // Characters: graphic name of party member (0 the player, 1..5 followers) and setting it.
  std::string (*partyGraphic)(int32_t member) = nullptr;
  void (*setPartyGraphic)(int32_t member, const std::string& name) = nullptr;
  // The proxy settings of Game.ini (0 address, 1 port) and storing them.
  std::string (*proxySetting)(int32_t which) = nullptr;
  void (*setProxySetting)(int32_t which, const std::string& value) = nullptr;
};

// Installs the services and returns the previous ones.
SystemVariableServices SetSystemVariableServices(const SystemVariableServices& services);
const SystemVariableServices& GetSystemVariableServices();

// The scroll position of system variables 104 and 105 as read: the quarter-pixel position in
// pixels, brought into the map's size in pixels on a looping axis (a map of no size leaves it).
int32_t ScrollPixelsForRead(int32_t quarterPixels, int32_t mapPixels, bool loops);
// The scroll position a write sets, in pixels: axis 0 X, 1 Y, on a map of the given size in tiles.
// A map smaller than the screen keeps the lower bound.
int32_t ClampScrollPixels(int32_t axis, int32_t pixels, int32_t mapTiles, int32_t tileSize, bool loops);

// A character graphic name as an event gives it: every embedded run 01 02 01 becomes "/", then
// "//" becomes "/" until none is left.
std::string CleanCharacterGraphicName(std::string name);
