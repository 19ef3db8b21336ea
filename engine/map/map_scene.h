#pragma once

// The map screen: the one object that owns everything drawn for it (the sprites of the player, its
// followers and the map's events, the tile map, the panorama and fog, the draw order) and the
// frame that advances the map, the player, the events, the interpreters, the windows, pictures,
// sounds and screen effects in a fixed order and then draws every layer in a fixed order. What it
// needs of the shell and the windows comes through the scene services.

#include <cstdint>
#include <vector>

#include "engine/map/character_sprite.h"
#include "engine/map/draw_order.h"
#include "engine/map/scrolling_image_layer.h"
#include "engine/map/tile_map.h"

class CommandInterpreter;

// The frame loop's pacing record: it sets drawThisFrame before each frame and flips the screen
// when drewThisFrame comes back set. A new scene has drawn nothing and has nothing to draw yet, so
// the first pass of skip mode starts its lateness afresh and does not wait out the frame budget.
struct ScenePacing {
  bool drawThisFrame = false;
  float accumulatedStep = 0.0F;
  int64_t updateMicroseconds = 0;
  int64_t drawMicroseconds = 0;
  bool drewThisFrame = false;
};

// System database types and items the frame reads.
inline constexpr int32_t kTextInputColourType = 12;
inline constexpr int32_t kFrameCounterWrap = 10000000;

class MapScene {
 public:
  CharacterSprite playerSprite;
  std::vector<CharacterSprite> followerSprites;
  TileMap tileMap;
  PanoramaLayer panorama;
  FogLayer fog;
  std::vector<CharacterSprite> eventSprites;
  DrawOrder drawOrder;
  ScenePacing pacing;

  MapScene();
  ~MapScene();
  MapScene(const MapScene&) = delete;
  MapScene& operator=(const MapScene&) = delete;

  void ResetMapScene();
  void LoadSceneWindowGraphics();
  void UpdateAndDrawFrame();
  void TransferPlayer();
  void DrawMapScene();
  // Draws the key-input field of the interpreter's innermost child, when it has one.
  static void DrawTextInputOverlay(const CommandInterpreter& interpreter);

 private:
  void ReloadScene();
  void ReregisterSound(int32_t kind);
  // False when the frame must end (a loaded save, a scene restart or quitting).
  bool RunInterpreters();
  void UpdateInVersionOrder();
  void AfterInterpreters();
  void DrawFrame();
  void DrawTextInputOverlays();
  // One sprite per event of the current map, noting which events they point at.
  void RebuildEventSprites();
  // The sprite of a walk code, or null.
  CharacterSprite* SpriteOfCode(int32_t code);
  // The characters the sprites point at are still the ones of this frame.
  bool CharactersUnchanged() const;
  const void* eventsSeen_ = nullptr;
  size_t eventCountSeen_ = 0;
  int32_t mapIdSeen_ = -1;
};
