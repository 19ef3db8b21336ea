#pragma once

// The engine's unsaved runtime state. This is the least the shell provides until the state is
// built: the run mode and the scene-reload request, which decide whether the error box speaks.

#include <array>
#include <cstdint>

inline constexpr int32_t kVisibleRangeUnset = -99999;

struct RuntimeState {
  int32_t RunMode = 0;  // 1 run, 0 back to the title, -1 quit
  // Set while a title restart or a loaded save is pending; the error box is silent then.
  bool sceneReloadRequest = false;
  // Set by tile and tileset commands; the next frame reloads the tile map's images.
  bool tileImagesChanged = false;
  // Cleared at the start of each map update, advanced by the interpreters.
  int32_t perFrameCounter = 0;
  // Set when a save without layers was loaded: the next frame re-reads them from the map file.
  bool layersReread = false;
  // A message or choice window is busy: the player takes no input.
  bool windowBusy = false;
  // A transition restart is asked for; while a transition runs it also blocks the player's input.
  bool transitionRestartRequest = false;
  // First tile row of the visible range, computed by the tile map while it draws.
  int32_t visibleFirstRow = 0;
  // The rest of the tile map's visible range; a first column of kVisibleRangeUnset makes the next
  // tile drawing compute the range again.
  int32_t visibleFirstColumn = kVisibleRangeUnset;
  int32_t visibleColumnCount = kVisibleRangeUnset;
  int32_t visibleRowCount = kVisibleRangeUnset;
  int32_t visibleColumnOffset = kVisibleRangeUnset;
  int32_t visibleRowOffset = kVisibleRangeUnset;
  // Set when a tile changed in the map-setting image mode: the skip table is built again.
  bool skipTableDirty = true;
  // The tile map that drew last, for the interpreter's tile-drawing query; null before.
  class TileMap* currentTileMap = nullptr;
  // Per sound kind (BGM, BGS, SE): the game's own entries, the rows of the System Database type
  // less the ten kept for run-time registrations, and the next registration slot (0-9).
  std::array<int32_t, 3> SoundEntryCount{};
  std::array<int32_t, 3> RegistrationSlot{};
  // The volume in effect for the latest run-time sound registration; the map's BGM takes it.
  int32_t lastRegisteredVolume = 100;
  // Set while the MIDI BGM is paused because its target volume is 0.
  uint8_t midiPaused = 0;
};

extern RuntimeState GameRuntimeState;
