/*
 * Draws a map character as a shadow, a body picture and overlay pictures, all taken from the
 * graphic cache by slot number. Draw first lets RefreshGraphics reload what has changed, then
 * picks the cell, works out opacity and blend mode, has Place zoom and cull the position, and
 * finally draws shadow, body and overlays in that order. Positions stay in unscaled map pixels
 * until OnScreen multiplies them by the screen scale. The drawing goes through the table behind
 * Calls(), and blend mode and brightness are shared draw state that stays set for whatever is
 * drawn next.
 */
#include "engine/map/character_sprite.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/database.h"
#include "engine/data/game_basic_data.h"
#include "engine/data/saturating_arithmetic.h"
#include "engine/interpreter/location_text.h"
#include "engine/map/current_map.h"
#include "engine/map/game_character.h"
#include "engine/presentation/graphic_cache.h"
#include "engine/presentation/screen_mask.h"
#include "engine/state/engine_globals.h"
#include "engine/state/error_report.h"
#include "engine/state/game_ini_settings.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/mask_screen.h"

int32_t CharacterShadowSetting() { return GameBasicDataRecord.Byte(kBasicByteCharacterShadows); }

namespace {

constexpr int32_t kShadowDatabaseType = 9;
constexpr int32_t kNoShadow = 255;
constexpr int32_t kBushBit = 0x040;
constexpr int32_t kBlendNone = 0;
constexpr int32_t kBlendAlpha = 1;
constexpr int32_t kBlendAdd = 2;
constexpr int32_t kBlendSub = 3;
constexpr int32_t kBlendFourthKind = 11;
constexpr int32_t kAboveAllDepth = 999;

// The pictures' screen mask is on: the library's own flag is whatever the last picture left.
int32_t MaskInUse() { return GameScreenMask.maskOn; }
int32_t SetMaskUse(int32_t flag) { return DiVod::MaskScreen_SetUse(flag); }
int32_t Graph(int32_t x, int32_t y, int32_t graph, int32_t transparent) {
  return DiVod::Draw2D_Graph(x, y, graph, transparent);
}
int32_t Stretched(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t graph, int32_t transparent) {
  return DiVod::Draw2D_GraphStretched(x1, y1, x2, y2, graph, transparent);
}
int32_t GraphRect(int32_t x, int32_t y, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                  int32_t graph, int32_t transparent) {
  return DiVod::Draw2D_GraphRect(x, y, sourceX, sourceY, width, height, graph, transparent, 0, 0);
}

// Fills each null member, so the drawing code can call through the table without checking.
SpriteDrawCalls WithDefaults(SpriteDrawCalls c) {
  if (c.setBlendMode == nullptr) c.setBlendMode = DiVod::DrawState_SetBlendMode;
  if (c.setBrightness == nullptr) c.setBrightness = DiVod::DrawState_SetBrightness;
  if (c.setMaskUse == nullptr) c.setMaskUse = SetMaskUse;
  if (c.maskInUse == nullptr) c.maskInUse = MaskInUse;
  if (c.graph == nullptr) c.graph = Graph;
  if (c.stretched == nullptr) c.stretched = Stretched;
  if (c.graphRect == nullptr) c.graphRect = GraphRect;
  if (c.deriveRect == nullptr) c.deriveRect = DiVod::GraphHandle_DeriveRect;
  if (c.deleteGraph == nullptr) c.deleteGraph = DiVod::GraphHandle_Delete;
  return c;
}

// Built on first use and handed out by reference, so SetSpriteDrawCalls can replace the table in
// place.
SpriteDrawCalls& Calls() {
  static SpriteDrawCalls calls = WithDefaults({});
  return calls;
}

int32_t Tile() { return std::max(1, TileSize); }
// At least 1, because Place divides the screen size by it.
int32_t Scale() { return std::max(1, ScreenScale); }

// A length under the map's zoom. Saves and event commands may hold any zoom percent and any
// position, so lengths and places are worked out in 64 bits and saturated where they are drawn.
int64_t Zoomed(int64_t length) { return length * GameCurrentMap.zoom.percent / 100; }
int32_t OnScreen(int64_t value) { return SaturateToInt32(value * Scale()); }

int32_t PatternsPerDirection() { return GameBasicDataRecord.ByteOrZero(kBasicByteAnimationPatterns); }

// Null for slot -1 or an outside slot. The pointer leads into the cache itself, so Draw fetches it
// only after RefreshGraphics has done its loading.
const std::vector<int32_t>* SlotGraphs(int32_t slot) {
  if (slot < 0 || slot >= static_cast<int32_t>(GameGraphicCache.graphLists.size())) return nullptr;
  return &GameGraphicCache.graphLists[static_cast<size_t>(slot)];
}

int32_t SlotColumns(int32_t slot) {
  if (slot < 0 || slot >= static_cast<int32_t>(GameGraphicCache.columnCounts.size())) return 1;
  // Never below 1, since DrawCellRows divides by the column count.
  return std::max(1, GameGraphicCache.columnCounts[static_cast<size_t>(slot)]);
}

// Caches the file cut into columns x rows (mode 0) or cells of a x b pixels (mode 1) and gives
// its slot, or -1.
int32_t LoadSlot(int32_t a, int32_t b, int32_t mode, const std::string& name) {
  if (name.empty() || !GameGraphicCache.LoadGraphic(a, b, mode, name)) return -1;
  const auto found = GameGraphicCache.indexMap.find(name);
  return found == GameGraphicCache.indexMap.end() ? -1 : found->second;
}

void WholeSize(int32_t slot, int32_t& width, int32_t& height) {
  width = height = 0;
  const auto* graphs = SlotGraphs(slot);
  // Entry 0 of a slot is the whole picture and the cut cells follow it, which is why cells count
  // from 1. An unusable slot leaves both sizes at 0.
  if (graphs != nullptr && !graphs->empty()) DiVod::GraphHandle_GetSize((*graphs)[0], &width, &height);
}

// A channel of a packed colour, 100 neutral.
int32_t Channel(uint32_t packed, int32_t shift) { return static_cast<int32_t>((packed >> shift) & 0xFF) - 100; }

int32_t Clamp255(int32_t value) { return std::clamp(value, 0, 255); }

}  // namespace

SpriteDrawCalls SetSpriteDrawCalls(const SpriteDrawCalls& calls) {
  // The table returned already has its defaults filled in, so passing it back later restores the
  // same calls.
  const SpriteDrawCalls previous = Calls();
  Calls() = WithDefaults(calls);
  return previous;
}

void SetBrightnessFromTone() {
  const auto& tone = GameSystemState.screenTone.current;
  if (tone[0] > 0 && tone[1] > 0 && tone[2] > 0) return;
  int32_t values[3];
  // A tone of -55 gives 200; 0 or 40 gives 255, because brightness can only darken.
  for (size_t i = 0; i < 3; ++i) values[i] = tone[i] <= 0 ? 255 + tone[i] : 255;
  Calls().setBrightness(values[0], values[1], values[2]);
}

SpriteCells SelectSpriteCells(const Game_Character& character, int32_t chipLayout, int32_t cellsPerRow,
                              int32_t shadowCellsPerRow, int32_t patternsPerDirection) {
  const int32_t direction = character.direction;
  const int32_t pattern = character.pattern;
  const int32_t columns = cellsPerRow;
  const int32_t shadowColumns = shadowCellsPerRow;
  // Any one of these four selects the moving cells in layouts 1 and 2. Layout 0 has no separate
  // standing cells and ignores it.
  const bool moving = character.moving || character.movingPrev || character.movingPrev2 || character.animMode == 1;
  SpriteCells cells;
  const bool diagonal = direction == 1 || direction == 3 || direction == 7 || direction == 9;
  if (diagonal && character.eightDirChip) {
    // Maps the diagonals 1, 3, 7 and 9 to rows 0, 1, 2 and 3.
    const int32_t row = (direction + (direction < 5 ? -1 : -3)) / 2;
    // Diagonal facings use the right half of each row. On a plain sheet 6 cells across, direction
    // 7 with pattern 1 gives row 2, first = 12 + 3 = 15 and cell 17.
    const int32_t first = row * columns + columns / 2;
    cells.shadowCell = row * shadowColumns + shadowColumns / 2 + pattern + 1;
    // In layout 1 each facing begins with its standing cell, so pattern 0 while moving is the
    // second cell. In layout 2 the moving cells follow the standing ones, a quarter of the row
    // further on: 3 cells on a sheet 12 across.
    if (chipLayout == 1)
      cells.cell = first + (moving ? pattern + 2 : 1);
    else if (chipLayout == 2)
      cells.cell = first + (moving ? columns / 4 : 0) + pattern + 1;
    else
      cells.cell = first + pattern + 1;
    return cells;
  }
  // A diagonal facing on a four-direction sheet keeps the row its division gives, kept on the
  // sheet.
  const int32_t row = std::clamp((direction - 2) / 2, 0, 3);
  const int32_t first = row * columns;
  cells.shadowCell = row * shadowColumns + pattern + 1;
  if (chipLayout == 1) {
    cells.cell = first + (moving ? pattern + 2 : 1);
  } else if (chipLayout == 2) {
    // Both choices skip one facing's standing cells. With 3 patterns an eight-direction row has 12
    // cells and a four-direction row 6, and the offset is 3 either way.
    const int32_t movingOffset = character.eightDirChip ? patternsPerDirection : columns / 2;
    cells.cell = first + (moving ? movingOffset : 0) + pattern + 1;
  } else {
    cells.cell = first + pattern + 1;
  }
  return cells;
}

bool IsCharacterInBush(const Game_Character& character) {
  const CurrentMap& map = GameCurrentMap;
  if (map.mapId == -1 || map.tileAttributes.empty()) return false;
  const int32_t last = static_cast<int32_t>(map.tileAttributes.size()) - 1;
  const auto isBush = [&](int32_t column, int32_t layer) {
    const int32_t index = map.TileAttributeIndex(column, SaturateToInt32(int64_t{character.y} + 1), layer);
    // An empty or outside cell is no bush.
    if (index < 0) return false;
    // An index past the end of the table reads its last entry.
    return (map.tileAttributes[static_cast<size_t>(std::min(index, last))] & kBushBit) != 0;
  };
  // Goes from the top layer down and stops at the first one where both columns are bush. A bush
  // bit on one layer at the left and on another at the right does not count.
  for (int32_t layer = 2; layer >= 0; --layer) {
    if (isBush(character.x, layer) && isBush(SaturateToInt32(int64_t{character.x} + 1), layer))
      return character.jumpCount == 0 && character.height < 1;
  }
  return false;
}

// Drawing here also loads the graphics and makes the character point to this sprite.
CharacterSprite::CharacterSprite(Game_Character* drawn) : character(drawn) { Draw(); }

void CharacterSprite::RefreshBaseImage() {
  Game_Character& c = *character;
  const int32_t patterns = PatternsPerDirection();
  // Both are noted before loading, because RefreshGraphics compares them with the character to
  // detect the next change.
  tileId = c.tileGraphic;
  fileName = c.graphicName;
  if (tileId >= 0) {
    // A tile character is cut from the tile set's base image. If that fails, loadFailed stays
    // false and Draw simply finds no graphs to show.
    imageSlot = LoadSlot(Tile(), Tile(), 1, GameCurrentMap.baseImageName);
    chipLayout = 0;
    // Tile 0 is cell 1, as entry 0 holds the whole image.
    cell = SaturateToInt32(int64_t{tileId} + 1);
    chipWidth = chipHeight = height = Tile();
    halfWidth = Tile() / 2;
    cellsPerRow = 8;
    return;
  }
  chipLayout = 0;
  cellsPerRow = 2 * patterns;
  if (fileName.empty()) {
    imageSlot = shadowSlot = -1;
    return;
  }
  chipLayout = c.chipLayout;
  // With 3 patterns, eight-direction sheets of layouts 0, 1 and 2 are 6, 8 and 12 cells across;
  // the halving below makes them 3, 4 and 6 for four directions.
  if (chipLayout == 1) cellsPerRow = 2 * patterns + 2;
  if (chipLayout == 2) cellsPerRow = 4 * patterns;
  if (!c.eightDirChip) cellsPerRow /= 2;
  // Game data may give 0 or 1 patterns: at least one cell across.
  cellsPerRow = std::max(1, cellsPerRow);
  // Layout -1 is a single picture: cut 1 by 1, its only cell is cell 1.
  if (chipLayout == -1) {
    cellsPerRow = 1;
    imageSlot = LoadSlot(1, 1, 0, fileName);
  } else {
    imageSlot = LoadSlot(cellsPerRow, 4, 0, fileName);
  }
  if (imageSlot < 0) {
    // Nothing in this class clears the flag again, so a sprite whose sheet failed once stays
    // undrawn.
    loadFailed = true;
    return;
  }
  int32_t width = 0;
  int32_t imageHeight = 0;
  WholeSize(imageSlot, width, imageHeight);
  if (chipLayout == -1) {
    chipWidth = width;
    chipHeight = imageHeight;
  } else {
    // A sheet of 96 x 128 pixels with 3 cells across gives cells of 32 x 32 and a half width of
    // 16.
    chipWidth = width / cellsPerRow;
    chipHeight = imageHeight / 4;
  }
  halfWidth = chipWidth / 2;
  height = chipHeight;
}

void CharacterSprite::RefreshShadow(bool baseReloaded) {
  Game_Character& c = *character;
  const int32_t number = c.extraBytes.empty() ? 0 : c.extraBytes[0];
  // The number last applied is kept on the character, not here. A new sprite for the same
  // character therefore relies on baseReloaded to load its shadow.
  const bool changed = number != c.appliedExtraGraphic && !c.graphicName.empty();
  if (!baseReloaded && !changed) return;
  // Recorded before the early returns, so a number without a usable shadow is not looked up again
  // on each draw.
  c.appliedExtraGraphic = static_cast<int16_t>(number);
  shadowCellsPerRow = 2 * PatternsPerDirection();
  if (!c.eightDirChip) shadowCellsPerRow /= 2;
  shadowCellsPerRow = std::max(1, shadowCellsPerRow);
  shadowSlot = -1;
  if (number == kNoShadow || CharacterShadowSetting() != 1) return;
  const std::string name = SystemDatabase.ReadDatabaseString(kShadowDatabaseType, number, 0);
  if (name.empty()) return;
  // A shadow that fails to load stays away; the cache has reported it.
  shadowSlot = LoadSlot(shadowCellsPerRow, 4, 0, name);
  int32_t width = 0;
  int32_t imageHeight = 0;
  // A slot of -1 gives sizes of 0, and the shadow measures become 0 with them.
  WholeSize(shadowSlot, width, imageHeight);
  shadowHalfWidth = (width / shadowCellsPerRow) / 2;
  shadowHeight = imageHeight / 4;
}

// Returns false only when a sheet cannot be loaded, which stops the whole sprite. An empty name, a
// single picture that fails to load and a picture of the wrong size leave this overlay's slot at
// -1 and let the rest go on.
bool CharacterSprite::LoadOverlay(size_t index) {
  Game_Character& c = *character;
  const std::string name = c.overlayChips[index];
  overlayNames[index] = name;
  overlaySlots[index] = -1;
  if (name.empty()) return true;
  const bool whole = chipLayout < 0;
  const int32_t slot = whole ? LoadSlot(1, 1, 0, name) : LoadSlot(cellsPerRow, 4, 0, name);
  if (slot < 0) {
    if (whole) return true;
    loadFailed = true;
    return false;
  }
  int32_t width = 0;
  int32_t imageHeight = 0;
  WholeSize(slot, width, imageHeight);
  const int32_t columns = whole ? 1 : cellsPerRow;
  const int32_t rows = whole ? 1 : 4;
  overlayHalfWidths[index] = (width / columns) / 2;
  overlayHeights[index] = overlayCellHeights[index] = imageHeight / rows;
  overlayWidths[index] = width / columns;
  // A single image is compared with the base image itself, a sheet with its four rows of chips.
  const int32_t expectedWidth = whole ? chipWidth : cellsPerRow * chipWidth;
  const int32_t expectedHeight = whole ? chipHeight : 4 * chipHeight;
  if (width != expectedWidth || imageHeight != expectedHeight) {
    char line[512];
    std::snprintf(line, sizeof line,
                  GetMessageText("重ねキャラチップのサイズがベースと異なります！ > 横%d 縦%d (ベース %d x %d)"), width,
                  imageHeight, expectedWidth, expectedHeight);
    ShowErrorBox(line, name, ProcessLocationText());
    // Clearing the name on the character keeps the next full reload from raising the same error.
    if (index < c.overlayChips.size()) c.overlayChips[index].clear();
    overlaySlots[index] = -1;
    return true;
  }
  overlaySlots[index] = slot;
  return true;
}

void CharacterSprite::RefreshOverlays(bool reloadAll) {
  Game_Character& c = *character;
  // Changed overlay names take effect only once the character raises graphicReload.
  if (c.graphicReload == 0) return;
  const size_t count = c.overlayChips.size();
  const bool all = reloadAll || count != overlayNames.size();
  if (count != overlayNames.size()) {
    // These vectors run in parallel and must be resized together: the drawing code goes by the
    // length of overlaySlots and indexes the others with it.
    overlaySlots.resize(count, -1);
    overlayNames.resize(count);
    overlayHalfWidths.resize(count, 0);
    overlayHeights.resize(count, 0);
    overlayWidths.resize(count, 0);
    overlayCellHeights.resize(count, 0);
  }
  for (size_t i = 0; i < count && i < c.overlayChips.size(); ++i) {
    if (!all && overlayNames[i] == c.overlayChips[i]) continue;
    // Leaving early keeps graphicReload set, as the overlays are not all in place.
    if (!LoadOverlay(i)) return;
  }
  // Should the character's list have become shorter during loading, the slots beyond its end are
  // switched off.
  for (size_t i = c.overlayChips.size(); i < overlaySlots.size(); ++i) overlaySlots[i] = -1;
  c.graphicReload = 0;
}

void CharacterSprite::RefreshGraphics() {
  if (character == nullptr) return;
  Game_Character& c = *character;
  // The flag is only read here, so it stays up for other sprites to see.
  const bool reloadRequested = GameRuntimeState.characterGraphicsChanged;
  const bool layoutChanged = c.chipLayout != chipLayout;
  const bool reload = reloadRequested || layoutChanged || c.tileGraphic != tileId || c.graphicName != fileName;
  if (reload) {
    RefreshBaseImage();
    if (loadFailed) return;
  }
  c.chipWidth = chipWidth;
  c.chipHeight = chipHeight;
  // Shadow and overlays come after the base image: LoadOverlay uses the chipLayout, cellsPerRow
  // and chip size that RefreshBaseImage sets.
  RefreshShadow(reload && tileId < 0 && !fileName.empty());
  RefreshOverlays(reloadRequested || layoutChanged);
}

bool CharacterSprite::Place(Placement& where) const {
  const MapZoomState& zoom = GameCurrentMap.zoom;
  // Moves a position away from the zoom centre or towards it: 100 with the centre at 160 and 200
  // percent gives 100 - 60 = 40. The product is taken in 128 bits so that extreme positions and
  // percents cannot overflow it.
  const auto zoomed = [&](int64_t position, int64_t centre) {
    return position + static_cast<int64_t>(static_cast<__int128>(position - centre) *
                                           (int64_t{zoom.percent} - 100) / 100);
  };
  const int64_t x = zoomed(screenX, zoom.centreX);
  const int64_t y = zoomed(screenY, zoom.centreY);
  const int64_t orderY = zoomed(drawOrderY, zoom.centreY);
  const int64_t width = Zoomed(chipWidth);
  const int64_t tall = Zoomed(chipHeight);
  // Brought back to unscaled pixels, the unit of the positions it is compared with.
  const int64_t screenWidth = ScreenWidth / Scale();
  const int64_t screenHeight = ScreenHeight / Scale();
  const int64_t tile = Tile();
  // x is the middle of the sprite, yet the full width is allowed on each side, plus one tile. With
  // width and tile both 32, x = -64 is kept and -65 is dropped.
  if (x + width < -tile || x - width > screenWidth + tile) return false;
  // At the top the line the shadow stands on decides, with four tiles to spare; at the bottom it
  // is the top edge of the body.
  if (orderY < -4 * tile || y - tall > screenHeight + tile) return false;
  where.x = SaturateToInt32(x);
  where.y = SaturateToInt32(y + GameSystemState.spriteOffsetY);
  where.orderY = SaturateToInt32(orderY + GameSystemState.spriteOffsetY);
  return true;
}

void CharacterSprite::DrawShadow(const Placement& where) const {
  if (shadowSlot == -1 || CharacterShadowSetting() != 1) return;
  const auto* graphs = SlotGraphs(shadowSlot);
  // A usable slot holds the whole picture and at least one cell.
  if (graphs == nullptr || graphs->size() < 2) return;
  const int64_t half = Zoomed(shadowHalfWidth);
  const int64_t tall = Zoomed(shadowHeight);
  // Starts at 1, since entry 0 would draw the entire shadow sheet.
  const int32_t index = std::clamp(shadowCell, 1, static_cast<int32_t>(graphs->size()) - 1);
  const int64_t raised = std::max(0, character->height);
  // The shadow shrinks as the character rises, up to a limit. With half = 16 and raised = 40, kx
  // is min(12, 10) = 10 and ky is min(8, 5) = 5, so a shadow of 32 x 32 is drawn 12 x 22.
  const int64_t kx = std::min(4 * half / 5, raised / 4);
  const int64_t ky = std::min(half / 2, raised / 8);
  Calls().stretched(OnScreen(where.x - half + kx), OnScreen(where.orderY - tall + ky),
                    OnScreen(where.x + half - kx), OnScreen(where.orderY - ky),
                    (*graphs)[static_cast<size_t>(index)], 1);
}

void CharacterSprite::DrawCellRows(int32_t slot, int32_t cellWidth, int32_t cellHeight, int32_t half, int32_t top,
                                   int32_t rows, const Placement& where) const {
  const auto* graphs = SlotGraphs(slot);
  if (graphs == nullptr || graphs->empty() || rows <= 0) return;
  const int32_t columns = SlotColumns(slot);
  // Turns the cell number into a place on the whole picture: cell 8 with 6 columns and 32 x 32
  // cells starts at (32, 32).
  const int32_t sourceX = ((cell - 1) % columns) * cellWidth;
  const int32_t sourceY = ((cell - 1) / columns) * cellHeight + top;
  // Rows of the cell below the strip, counted up from the base line.
  const int32_t below = cellHeight - top - rows;
  // Without zoom or scale the rows are copied straight from the sheet, and no temporary graph is
  // needed.
  if (Scale() == 1 && GameCurrentMap.zoom.percent == 100) {
    Calls().graphRect(SaturateToInt32(int64_t{where.x} - half),
                      SaturateToInt32(int64_t{where.y} - below - rows), sourceX, sourceY, cellWidth, rows,
                      (*graphs)[0], 1);
    return;
  }
  // The stretched call takes a whole graph, so the rows are cut out as one of their own. It must
  // be deleted after drawing, or each draw would leave a handle behind.
  const int32_t strip = Calls().deriveRect(sourceX, sourceY, cellWidth, rows, (*graphs)[0]);
  if (strip < 0) return;
  const int64_t zoomedHalf = Zoomed(half);
  // Measured up from the base line. The upper strip's bottom and the lower strip's top both come
  // out as where.y less the same zoomed length, so rounding leaves no gap or overlap between them.
  const int64_t y2 = where.y - Zoomed(below);
  const int64_t y1 = y2 - Zoomed(rows);
  Calls().stretched(OnScreen(where.x - zoomedHalf), OnScreen(y1), OnScreen(where.x + zoomedHalf),
                    OnScreen(y2), strip, 1);
  Calls().deleteGraph(strip);
}

void CharacterSprite::DrawWhole(const Placement& where) const {
  const auto drawOne = [&](int32_t slot, int32_t half, int32_t tall) {
    const auto* graphs = SlotGraphs(slot);
    // Overlays share the base's cell number; one with too few cells is skipped.
    if (graphs == nullptr || cell < 0 || cell >= static_cast<int32_t>(graphs->size())) return;
    const int32_t graph = (*graphs)[static_cast<size_t>(cell)];
    if (Scale() == 1 && GameCurrentMap.zoom.percent == 100) {
      Calls().graph(SaturateToInt32(int64_t{where.x} - half), SaturateToInt32(int64_t{where.y} - tall), graph,
                    1);
      return;
    }
    const int64_t zoomedHalf = Zoomed(half);
    const int64_t zoomedTall = Zoomed(tall);
    Calls().stretched(OnScreen(where.x - zoomedHalf), OnScreen(where.y - zoomedTall),
                      OnScreen(where.x + zoomedHalf), OnScreen(where.y), graph, 1);
  };
  // The body goes first and the overlays follow in list order, so later ones cover earlier ones.
  drawOne(imageSlot, halfWidth, height);
  for (size_t i = 0; i < overlaySlots.size(); ++i)
    if (overlaySlots[i] >= 0) drawOne(overlaySlots[i], overlayHalfWidths[i], overlayHeights[i]);
}

void CharacterSprite::DrawBushStrips(const Placement& where, int32_t lowerMode, int32_t lowerParam,
                                     int32_t upperMode, int32_t upperParam) const {
  const auto strip = [&](int32_t slot, int32_t width, int32_t cellHeight, int32_t half, bool lower) {
    // The lower strip is half a tile high, or the whole cell if that is shorter. The upper strip
    // then has 0 rows and DrawCellRows skips it.
    const int32_t lowerRows = std::min(Tile() / 2, cellHeight);
    if (lower)
      DrawCellRows(slot, width, cellHeight, half, cellHeight - lowerRows, lowerRows, where);
    else
      DrawCellRows(slot, width, cellHeight, half, 0, cellHeight - lowerRows, where);
  };
  // The lower halves of body and overlays are all drawn before the upper halves, so the blend mode
  // is set at most once for each half.
  for (const bool lower : {true, false}) {
    const int32_t mode = lower ? lowerMode : upperMode;
    if (mode >= 0) Calls().setBlendMode(mode, lower ? lowerParam : upperParam);
    strip(imageSlot, chipWidth, chipHeight, halfWidth, lower);
    for (size_t i = 0; i < overlaySlots.size(); ++i)
      if (overlaySlots[i] >= 0) strip(overlaySlots[i], overlayWidths[i], overlayCellHeights[i], overlayHalfWidths[i], lower);
  }
}

void CharacterSprite::Draw() {
  if (character == nullptr) return;
  RefreshGraphics();
  if (loadFailed) return;
  Game_Character& c = *character;
  // Set again on each draw that gets this far, so the character points to the sprite that drew it
  // last.
  c.sprite = this;
  if (Calls().maskInUse() != 0) Calls().setMaskUse(c.maskFlag ? 1 : 0);

  const auto* graphs = SlotGraphs(imageSlot);
  if (tileId == -1 && chipLayout >= 0) {
    const SpriteCells cells = SelectSpriteCells(c, chipLayout, cellsPerRow, shadowCellsPerRow, PatternsPerDirection());
    cell = cells.cell;
    shadowCell = cells.shadowCell;
  } else if (tileId == -1) {
    cell = 1;
  }
  // An override replaces the body's cell on chip sheets only and must lie on the sheet. The shadow
  // keeps the cell for the real facing.
  if (tileId == -1 && chipLayout >= 0 && graphs != nullptr && c.patternOverride >= 1 &&
      c.patternOverride < static_cast<int32_t>(graphs->size()))
    cell = c.patternOverride;

  const CurrentMap& map = GameCurrentMap;
  // The shake is added before Place, so the zoom enlarges or reduces it too.
  screenX = c.GetCharacterScreenX(true) + map.shakeOffset[kAxisX];
  screenY = c.GetCharacterScreenY(true) + map.shakeOffset[kAxisY];
  drawOrderY = c.GetCharacterDrawOrderY() + map.shakeOffset[kAxisY];
  depth = c.aboveAll ? kAboveAllDepth : 0;

  const int32_t timedOffset = ValueInForce(c.fadeTarget, c.fadeStart, c.fadeRemaining, c.fadeTotal);
  // The fade is added to the character's own opacity: 200 with an offset of -80 gives 120, and
  // with +100 it stops at 255. A nonzero SoftModeFlag lowers the ceiling before the fade is added.
  opacity = Clamp255(SaturateToInt32(
      int64_t{std::min(255 - GameIni.SoftModeFlag, static_cast<int32_t>(c.opacity))} + timedOffset));
  blendKind = c.blendMode;
  // By now position, depth and opacity are up to date, even though nothing is drawn.
  if (opacity == 0) return;

  const bool bush = IsCharacterInBush(c);
  // In a bush the lower strip gets a third of the opacity, 85 for 255.
  const int32_t alpha = opacity / (bush ? 3 : 1);
  int32_t bodyMode = -1;  // an unknown kind leaves the mode as it is
  int32_t bodyParam = alpha;
  switch (blendKind) {
    case 0:
      bodyMode = kBlendAlpha;
      // A fully opaque character outside a bush needs no blending.
      if (opacity == 255 && !bush) {
        bodyMode = kBlendNone;
        bodyParam = 255;
      }
      break;
    case 1: bodyMode = kBlendAdd; break;
    case 2: bodyMode = kBlendSub; break;
    case 3: bodyMode = kBlendFourthKind; break;
    default: break;
  }
  // Set before DrawShadow, which sets no mode itself: the shadow takes the body's mode and
  // strength.
  if (bodyMode >= 0) Calls().setBlendMode(bodyMode, bodyParam);
  if (graphs == nullptr || cell < 0 || cell >= static_cast<int32_t>(graphs->size())) return;

  Placement where;
  if (!Place(where)) return;
  DrawShadow(where);

  const bool flash = c.flashRemaining > 0 || c.blinkPeriod > 0;
  const std::array<int32_t, 3> flashValues = flash ? FlashValues() : std::array<int32_t, 3>{};
  // The flash takes two passes. With add = 255 the first can only darken; with add = 0 the second
  // adds light. A value of 51 gives 255, then 51; a value of -51 gives 204, then 0.
  const auto flashBrightness = [&](int32_t add) {
    const auto lit = [add](int32_t value) { return Clamp255(SaturateToInt32(int64_t{value} + add)); };
    Calls().setBrightness(lit(flashValues[0]), lit(flashValues[1]), lit(flashValues[2]));
  };
  if (!bush) {
    if (flash) flashBrightness(255);
    DrawWhole(where);
    if (flash) {
      Calls().setBlendMode(kBlendAdd, 255);
      flashBrightness(0);
      DrawWhole(where);
    }
  } else {
    // The strips keep the caller's brightness: only their added pass carries the flash.
    DrawBushStrips(where, bodyMode, bodyParam, blendKind + 1, opacity);
    if (flash) {
      flashBrightness(0);
      DrawBushStrips(where, kBlendAdd, 255, kBlendAdd, opacity);
    }
  }
  if (flash) SetBrightnessFromTone();
}

std::array<int32_t, 3> CharacterSprite::FlashValues() const {
  const Game_Character& c = *character;
  // A restored character may hold any phase and period: the weights are taken in 64 bits.
  const int64_t k1 = int64_t{c.flashRemaining} * 1000 / std::max(1, c.flashTotal);
  const int64_t period = std::max(1, c.blinkPeriod);
  int64_t k2 = k1;
  // Mode 0 falls from 1000 at phase 0 to 0 at the period and climbs back to 1000 at twice the
  // period. Mode 1 only falls. In other modes the blink colour fades along with the flash.
  if (c.blinkMode == 0) k2 = std::llabs(int64_t{c.blinkPhase} - c.blinkPeriod) * 1000 / period;
  if (c.blinkMode == 1) k2 = (int64_t{c.blinkPeriod} - c.blinkPhase) * 1000 / period;
  const int32_t shifts[3] = {16, 8, 0};
  std::array<int32_t, 3> values{};
  for (size_t i = 0; i < 3; ++i) {
    // 2.55 turns a channel of 100 into 255. A channel byte of 200 at weight 500 gives 50, and so
    // 127.5.
    const double part1 = static_cast<double>(k1 * Channel(c.flashColour, shifts[i]) / 1000) * 2.55;
    const double value = static_cast<double>(k2 * Channel(c.blinkColour, shifts[i]) / 1000) * 2.55 + part1;
    values[i] = SaturateDoubleToInt32(value);
  }
  return values;
}
