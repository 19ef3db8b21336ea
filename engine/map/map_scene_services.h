#pragma once

// What the map scene's frame asks of the layers above and beside it: the windows, the shell's
// download poll, debug information and picture refresh, the screen effects, sounds and pictures,
// and the few front-end calls the frame makes itself. Every member has a default: the real call
// where it exists, otherwise nothing (as if the feature were absent), so engine/map includes no
// more of the shell. The shell and tests install their own; tests record the frame's order.

#include <array>
#include <cstdint>
#include <string>

class CommandInterpreter;
class ScrollingImageLayer;
class TileMap;
class CharacterSprite;

struct MapSceneServices {
  // Windows.
  void (*loadMessageCursor)() = nullptr;
  void (*loadChoiceWindowGraphics)() = nullptr;
  void (*releaseChoiceWindowGraphics)() = nullptr;
  void (*closeChoiceWindow)() = nullptr;
  void (*closeMessageWindow)() = nullptr;
  void (*updateChoiceWindow)() = nullptr;
  void (*updateMessageWindow)() = nullptr;
  void (*drawMessageWindow)() = nullptr;
  void (*drawChoiceWindow)() = nullptr;
  // Shell.
  void (*pollDownload)() = nullptr;
  void (*drawDebugInfo)() = nullptr;
  void (*refreshDebugWindow)() = nullptr;
  void (*refreshPictureImage)(const std::string& name) = nullptr;
  void (*clipMouseCursor)(int32_t lock) = nullptr;
  int32_t (*windowIsActive)() = nullptr;
  // The alternative draw target while one is in use, else -1.
  int32_t (*alternativeDrawTarget)() = nullptr;
  // Screen effects.
  void (*applyScreenTone)(int32_t stage, bool reset, std::array<int32_t, 3>* brightnessOut) = nullptr;
  void (*applyScreenFilter)(int32_t stage) = nullptr;
  int32_t (*captureScreenSnapshot)(int32_t kind) = nullptr;
  void (*updateScreenEffects)() = nullptr;
  void (*drawScreenTransition)() = nullptr;
  // Pictures and sounds.
  void (*updateAllPictures)() = nullptr;
  void (*drawAllPictures)(int32_t layer) = nullptr;
  void (*updateSoundFades)() = nullptr;
  void (*playSound)(int32_t kind, int32_t index, int32_t fade, int32_t startMs, int32_t seId) = nullptr;
  void (*loadSoundFile)(int32_t kind, int32_t slot, const std::string& name) = nullptr;
  void (*releaseSoundHandles)(bool all) = nullptr;
  // The map, the player, the layers and the interpreters.
  void (*updateMap)() = nullptr;
  void (*updatePlayer)(int32_t allowInput, int32_t doUpdate) = nullptr;
  void (*updateLayer)(ScrollingImageLayer& layer) = nullptr;
  void (*runInterpreterFrame)(CommandInterpreter& interpreter) = nullptr;
  // Drawing.
  void (*drawTileLayers)(TileMap& tiles, int8_t pass, int32_t mapRow) = nullptr;
  void (*drawSprite)(CharacterSprite& sprite) = nullptr;
  void (*drawLayer)(ScrollingImageLayer& layer) = nullptr;
  void (*setDrawTarget)(int32_t target) = nullptr;
  // Clears the draw target to the background colour; clearAll clears the whole screen.
  void (*clearScreen)() = nullptr;
  void (*clearAll)() = nullptr;
  void (*flipScreen)() = nullptr;
  void (*setBlendMode)(int32_t mode, int32_t param) = nullptr;
  void (*setBrightness)(int32_t red, int32_t green, int32_t blue) = nullptr;
  void (*setSampleFilter)(int32_t mode) = nullptr;
  void (*drawGraph)(int32_t x, int32_t y, int32_t graph, int32_t transparent) = nullptr;
  void (*drawBox)(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, int32_t fill) = nullptr;
  void (*drawTextInput)(const CommandInterpreter& interpreter) = nullptr;
  // The key-input field: its seventeen colour settings (-1 leaves one), the default font type,
  // and the field itself.
  void (*setKeyInputColours)(const std::array<int64_t, 17>& colours) = nullptr;
  void (*setDefaultFontType)(int32_t fontType) = nullptr;
  void (*drawKeyInput)(int32_t x, int32_t y, int32_t handle) = nullptr;
};

// The table in use, every member set.
const MapSceneServices& SceneServices();
// Installs services (null members: the defaults); returns the previous table.
MapSceneServices SetMapSceneServices(const MapSceneServices& services);
