#pragma once

// The drawn form of one character (the player, a follower or a map event): its chip sheet, shadow
// and overlay chips through the graphic cache, the cell for its facing and animation pattern, and
// the drawing of shadow, body and overlays with the character's opacity, blend kind, colour
// flash and the half-transparent bush effect, moved and sized by the map zoom. A sprite only
// points at its character; the scene rebuilds its sprites whenever the characters are replaced.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class Game_Character;

// The front-end calls sprites draw with, replaceable so that tests can record them. Null members
// take the front end's own calls.
struct SpriteDrawCalls {
  int32_t (*setBlendMode)(int32_t mode, int32_t param) = nullptr;
  int32_t (*setBrightness)(int32_t red, int32_t green, int32_t blue) = nullptr;
  int32_t (*setMaskUse)(int32_t flag) = nullptr;
  // 1 while the screen mask is in use.
  int32_t (*maskInUse)() = nullptr;
  int32_t (*graph)(int32_t x, int32_t y, int32_t graph, int32_t transparent) = nullptr;
  int32_t (*stretched)(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t graph, int32_t transparent) = nullptr;
  int32_t (*graphRect)(int32_t x, int32_t y, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                       int32_t graph, int32_t transparent) = nullptr;
  int32_t (*deriveRect)(int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceGraph) = nullptr;
  int32_t (*deleteGraph)(int32_t graph) = nullptr;
};
// Installs calls (null members: the front end's); returns the previous table.
SpriteDrawCalls SetSpriteDrawCalls(const SpriteDrawCalls& calls);

// 1 when characters show the shadows of System database type 9: the basic game data's setting.
int32_t CharacterShadowSetting();

// Unless the screen tone's red, green and blue are all above 0, sets the draw brightness to
// 255 + each channel that is 0 or below and 255 for the others.
void SetBrightnessFromTone();

// The cells of a chip sheet for the character's facing and pattern: layout 0 plain, 1 with a
// standing cell, 2 with separate moving cells; cellsPerRow C, shadowCellsPerRow Cs and the
// animation patterns per direction. Cells count from 1.
struct SpriteCells {
  int32_t cell = 1;
  int32_t shadowCell = 1;
};
SpriteCells SelectSpriteCells(const Game_Character& character, int32_t chipLayout, int32_t cellsPerRow,
                              int32_t shadowCellsPerRow, int32_t patternsPerDirection);

// Whether the character stands in a bush of the current map: on the highest layer where both
// foot cells carry the bush bit, and only on the ground.
bool IsCharacterInBush(const Game_Character& character);

class CharacterSprite {
 public:
  int32_t imageSlot = -1;
  int32_t cell = 0;
  int32_t shadowCell = 0;
  int32_t shadowSlot = -1;
  Game_Character* character = nullptr;
  int32_t screenX = 0;
  int32_t screenY = 0;
  int32_t depth = 0;
  int32_t drawOrderY = 0;
  int32_t opacity = 0;
  int32_t blendKind = 0;
  int32_t tileId = -1;
  int32_t halfWidth = 0;
  int32_t height = 0;
  int32_t shadowHalfWidth = 0;
  int32_t shadowHeight = 0;
  std::string fileName;
  bool loadFailed = false;
  int32_t chipWidth = 0;
  int32_t chipHeight = 0;
  int32_t chipLayout = 0;
  int32_t cellsPerRow = 6;
  int32_t shadowCellsPerRow = 0;
  std::vector<int32_t> overlaySlots;
  std::vector<std::string> overlayNames;
  std::vector<int32_t> overlayHalfWidths;
  std::vector<int32_t> overlayHeights;
  std::vector<int32_t> overlayWidths;
  std::vector<int32_t> overlayCellHeights;

  CharacterSprite() = default;
  // Loads the character's graphics and draws it once onto the current target (null: nothing).
  explicit CharacterSprite(Game_Character* drawn);

  void RefreshGraphics();
  void Draw();

 private:
  // The screen geometry of one draw after zoom and culling; false when nothing shows.
  struct Placement {
    int32_t x = 0;
    int32_t y = 0;
    int32_t orderY = 0;
  };
  void RefreshBaseImage();
  void RefreshShadow(bool baseReloaded);
  // reloadAll: every overlay, else those whose name changed.
  void RefreshOverlays(bool reloadAll);
  bool LoadOverlay(size_t index);
  bool Place(Placement& where) const;
  void DrawShadow(const Placement& where) const;
  void DrawWhole(const Placement& where) const;
  void DrawBushStrips(const Placement& where, int32_t lowerMode, int32_t lowerParam, int32_t upperMode,
                      int32_t upperParam) const;
  // Draws rows [top, top + rows) of this sprite's cell of the slot, at their zoomed place.
  void DrawCellRows(int32_t slot, int32_t cellWidth, int32_t cellHeight, int32_t half, int32_t top, int32_t rows,
                    const Placement& where) const;
  // Brightness per channel of the colour flash and the blink, before the base of 255.
  std::array<int32_t, 3> FlashValues() const;
};
