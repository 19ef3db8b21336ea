#pragma once

// The engine's unsaved per-run state: the run mode of the main loop, the flags and counters that
// windows, interpreters, the map and the sound player share within a run, the visible-range cache
// of the tile map, the last error text, the mouse lock, and the screen transition with its two
// work screens. The fields events read and write sit in EventRuntimeState, its base, which the
// interpreter reaches as GameEventRuntimeState.
//
// The work screens and rule graphs belong to the graphics device, not to a copy: assigning a
// fresh object over the live one (the title restart) keeps the live work screens unless the
// fresh one brings its own, and deletes rule graphs the fresh one does not hold, so no handle is
// ever lost.

#include <array>
#include <cstdint>
#include <string>

#include "engine/state/event_runtime_state.h"

inline constexpr int32_t kVisibleRangeUnset = -99999;
// The OS version record's size, its own first field.
inline constexpr int32_t kOsVersionRecordSize = 148;

struct RuntimeStateFields : EventRuntimeState {
  int32_t RunMode = 0;  // 1 run, 0 back to the title, -1 quit
  // The message and choice window state and the event start state; their meaning belongs to the
  // windows and the interpreters.
  std::array<int32_t, 6> windowValues{-1, 99, 0, 0, 0, -1};
  std::array<int32_t, 4> windowValues2{-1, 99, 0, 0};
  int32_t interpreterValue = -1;
  // A message or choice window is busy: the player takes no input.
  bool windowBusy = false;
  std::array<uint8_t, 4> commandFlags{};  // the fifth, the transfer-pending flag, is transferPending
  std::array<uint8_t, 2> commandFlags2{};
  std::array<int32_t, 7> commandValues{};  // the first three are transferMapId, transferX, transferY
  std::array<uint8_t, 2> windowFlags{};

  // The transition prepared by SetTransitionRule: its rule image path ("" for a plain fade), the
  // no-rule flag (1: plain fade), its length and the rule graph (0 none).
  std::string transitionRulePath;
  uint8_t noRuleFlag = 1;
  // Frames left of the running transition; the frame step lowers it, not below -10.
  int32_t transitionCountdown = 20;
  int32_t transitionTime = 20;
  int32_t preparedRuleGraph = 0;
  // When the running transition has run out: capture the screen again and start over; while a
  // transition runs it also blocks the player's input.
  bool transitionRestartRequest = false;
  // Set while a title restart or a loaded save is pending; the error box is silent then.
  bool sceneReloadRequest = false;
  int32_t windowValue3 = 0;
  std::array<uint8_t, 2> windowFlags3{};
  // Title-bar info: 1 frame-rate line, 0 plain title, -10 plain title once then 0.
  int32_t infoMode = 0;
  std::array<uint8_t, 2> choiceFlags{};
  // Milliseconds the frame loop waits in addition.
  int32_t extraWait = 0;
  // Set by tile and tileset commands; the next frame reloads the tile map's images.
  bool tileImagesChanged = false;
  // The update-time history, the draw time and further figures of the debug overlay.
  std::array<int32_t, 20> timingValues{};
  // The Windows version record, its first 32-bit field holding its size.
  std::array<uint8_t, kOsVersionRecordSize> osVersion{};
  std::array<std::string, 3> texts678;  // text 8 is read as a system string
  int32_t reloadValue = 0;
  int32_t soundValue = -1;
  uint8_t soundFlag = 0;
  std::array<int32_t, 2> systemValues{};
  // Per sound kind (BGM, BGS, SE): the game's own entries, the rows of the System Database type
  // less the ten kept for run-time registrations, and the next registration slot (0-9).
  std::array<int32_t, 3> SoundEntryCount{};
  std::array<int32_t, 3> RegistrationSlot{};
  // The volume in effect for the latest run-time sound registration; the map's BGM takes it.
  int32_t lastRegisteredVolume = 100;
  // Set while the MIDI BGM is paused because its target volume is 0.
  uint8_t midiPaused = 0;
  int32_t textLayoutValue = 0;
  int32_t textLayoutValue2 = 0;
  // 1: keep the mouse inside the window; the confinement needs cursorLockAllowed 1 as well.
  int32_t mouseLock = 1;
  int32_t cursorLockAllowed = 0;
  // -1 while a download waits for the server, then its status code.
  int32_t lastHttpStatus = 0;
  // Set when a save without layers was loaded: the next frame re-reads them from the map file.
  bool layersReread = false;
  std::string lastErrorText;
  // Set when a tile changed in the map-setting image mode: the skip table is built again.
  bool skipTableDirty = true;
  int32_t locationValue = 0;
  // The tile map that drew last, for the interpreter's tile-drawing query; null before.
  class TileMap* currentTileMap = nullptr;
  int32_t frameLoopValue = 0;
  // First tile row of the visible range, computed by the tile map while it draws.
  int32_t visibleFirstRow = 0;
  // The rest of the tile map's visible range; a first column of kVisibleRangeUnset makes the next
  // tile drawing compute the range again.
  int32_t visibleFirstColumn = kVisibleRangeUnset;
  int32_t visibleColumnCount = kVisibleRangeUnset;
  int32_t visibleRowCount = kVisibleRangeUnset;
  int32_t visibleColumnOffset = kVisibleRangeUnset;
  int32_t visibleRowOffset = kVisibleRangeUnset;
  int32_t playTimeSecondStart = 0;
  // The running transition: plain fade (not 0), rule blend (0), or ended (-1); its rule graph,
  // frames left (one frame step below the countdown) and length.
  int32_t runningPlainFade = -1;
  int32_t runningRuleGraph = -1;
  int32_t runningRemaining = -1;
  int32_t runningLength = -1;
  int32_t clearScreenRequest = 0;
};

struct RuntimeState : RuntimeStateFields {
  RuntimeState();
  RuntimeState(const RuntimeState& other) = default;
  RuntimeState& operator=(const RuntimeState& other);

  // Deletes the two work screens and makes them again as blank screen-size graphs.
  void CreateWorkScreens();
  // lock -1 keeps the stored lock, else it becomes lock clamped to 0..1; then confines the cursor
  // to the client area in window mode, or releases it.
  void ClipMouseCursor(int32_t lock);
  // Prepares the next transition: n 0 or more the rule image of System Database type 11 entry n,
  // -2 the stored rule image again (after a device reset), else a plain fade.
  void SetTransitionRule(int32_t n, int32_t time, int32_t flag);
  // The transition commands: hold the screen (capture it into work screen 1), then start.
  void HoldScreenForTransition();
  void StartTransition();
  // Draws the running transition over the frame.
  void DrawScreenTransition();
};

extern RuntimeState GameRuntimeState;
