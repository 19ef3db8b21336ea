#pragma once

// The three tile layers of the current map as the scene draws them every frame: the tileset's
// base chips and its autotiles (each cell composed of four quarter pieces, animated every 20 map
// frames), or in the map-setting image mode one freely sized, animated image per tile entry. A
// frame is drawn in three passes so that character sprites can go between them; the cell
// memories remember per screen cell the highest layer drawn so far, so every layer of a cell is
// drawn once per frame and in layer order. All tables are sized when the tile map is built:
// drawing a frame allocates nothing.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CurrentMap;

inline constexpr int32_t kAutotileImageCount = 31;
// Tile values: below this a base chip; from it on an autotile number times this plus a pattern.
inline constexpr int32_t kAutotileValueBase = 100000;
// Attribute entries 0 to 31 belong to autotile numbers 1 to 32, entry 32 + v to base chip v.
inline constexpr int32_t kBaseChipAttributeOffset = 32;

class TileMap {
 public:
  // The map drawn; GameCurrentMap unless a test gives another.
  CurrentMap* map = nullptr;
  std::string baseImageName;
  std::array<std::string, kAutotileImageCount> autotileImageNames;
  // Graphic cache entries (-1 none).
  int32_t baseImageEntry = -1;
  std::array<int32_t, kAutotileImageCount> autotileEntries{};
  // Whole image width / chip; below 1 counts as 1 when drawing.
  std::array<int32_t, kAutotileImageCount> autotileFrameCounts{};
  // Per attribute entry: the first pass that may draw it (0, 1 or 2).
  std::vector<uint8_t> passFlags;
  std::array<uint8_t, kAutotileImageCount> autotilePresent{};
  int32_t animationStep = 0;
  // Screen rows x columns of the cell memories and the skip table (at least 200 x 200).
  int32_t cellRows = 0;
  int32_t cellColumns = 0;
  std::vector<int32_t> tileCellMemory;
  std::vector<int32_t> imageCellMemory;
  std::vector<int32_t> skipTable;
  // Map-setting image mode: per entry the whole image (0 none) and its frames, top to bottom.
  std::vector<int32_t> imageHandles;
  std::vector<std::vector<int32_t>> imageFrames;
  // The map pixel drawn at the screen's top-left corner.
  int32_t originX = 0;
  int32_t originY = 0;
  // The map's top-left visible cell when the skip table was built.
  int32_t skipTableX = -1;
  int32_t skipTableY = -1;

  explicit TileMap(CurrentMap* drawnMap = nullptr);

  // Loads the images and rebuilds the pass flags from the map's attribute list.
  void ReloadTileMap();
  // Loads the images of the system state's map-setting mode (0 tiles, 1 map-setting images).
  void LoadTileImages();
  // pass 0, 1 or 2; mapRow is the one map row pass 1 draws.
  void DrawTileLayers(int8_t pass, int32_t mapRow);
  void DrawMapImageLayers(int8_t pass, int32_t mapRow);
  // The interpreter's tile-drawing query; the position in half tiles.
  int32_t QueryTileDrawInfo(int32_t kind, int32_t autotileNumber, int32_t halfX, int32_t halfY, int32_t layer,
                            bool quarterFlag) const;

  // The column after `column` (relative to the visible range's first column) on screen row
  // `screenRow` from which the skip table says a map-setting image may be drawn.
  int32_t NextImageColumn(int32_t screenRow, int32_t column) const;
  // Element number, in the autotile's cache entry, of quarter 0-3 (top-left, top-right,
  // bottom-left, bottom-right) of pattern value q at frame f of F frames.
  static int32_t AutotileQuarterElement(int32_t quarter, int32_t q, int32_t frame, int32_t frameCount);

 private:
  void LoadTileModeImages();
  void LoadMapSettingImages();
  void ComputeTileRange();
  void ComputeImageRange();
  void BuildSkipTable();
  // Draws the layers of one screen cell; false when the drawing of the frame must stop.
  void DrawTileCell(int8_t pass, int32_t row, int32_t column, int32_t pieces);
  void DrawImageCell(int8_t pass, int32_t row, int32_t column);
  // A screen coordinate (already scaled) moved away from the zoom centre; axis 0 x, 1 y.
  double Zoomed(double scaled, int32_t axis) const;
  void DrawPiece(int32_t graph, int32_t x, int32_t y, int32_t width, int32_t height) const;
  // A map-setting frame at (x, y), its offsets included; zoomed and scaled, the offsets are
  // added after the scale.
  void DrawImageFrame(int32_t graph, int32_t x, int32_t y, int32_t offsetX, int32_t offsetY) const;
  int32_t* CellSlot(std::vector<int32_t>& memory, int32_t row, int32_t column);
  // -1 when the entry has no pass flag.
  int32_t PassFlagOf(int64_t attributeEntry) const;
  int32_t MapPixelHeight() const;
  // Whether the map has its three layers at the size its header gives (nothing is drawn else).
  bool HasCells() const;
};
