/*
 * Draws the visible part of a map's three tile layers, either from a base image and autotiles or,
 * in image mode, from one animated image per tile value. DrawTileLayers is the entry for both
 * modes and is called once per pass. A cell's layers are drawn upwards until one has a pass flag
 * above the current pass; a cell memory keeps the last layer reached, and a later pass goes on
 * from there. Pass 0 therefore has to come first in a frame: it clears that memory and applies the
 * shake to the origin. The visible range is shared through GameRuntimeState.
 */
#include "engine/map/tile_map.h"

#include <algorithm>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/engine_utilities.h"
#include "engine/map/current_map.h"
#include "engine/map/map_arithmetic.h"
#include "engine/presentation/graphic_cache.h"
#include "engine/presentation/screen_mask.h"
#include "engine/state/engine_globals.h"
#include "engine/state/error_report.h"
#include "engine/state/game_end.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/mask_screen.h"

namespace {

constexpr int32_t kMinimumCellTable = 200;
constexpr int32_t kLayerCount = 3;
constexpr int32_t kFramesPerAnimationStep = 20;
// Number n uses image n - 2, because number 1 has no image in tile mode. Numbers 2 to 32 thus map
// to indices 0 to 30.
constexpr int32_t kLastAutotileNumber = 32;
constexpr int32_t kBlankAutotileNumber = 1;
constexpr int32_t kLoadBySize = 1;
constexpr int32_t kLoadByCount = 0;

// The graph list of a cache entry, or null.
const std::vector<int32_t>* EntryGraphs(int32_t entry) {
  if (entry < 0 || entry >= static_cast<int32_t>(GameGraphicCache.graphLists.size())) return nullptr;
  return &GameGraphicCache.graphLists[static_cast<size_t>(entry)];
}

// Loads a file into the graphic cache and gives its entry, or -1.
int32_t LoadCacheEntry(int32_t a, int32_t b, int32_t mode, const std::string& name) {
  if (!GameGraphicCache.LoadGraphic(a, b, mode, name)) return -1;
  const auto found = GameGraphicCache.indexMap.find(name);
  return found == GameGraphicCache.indexMap.end() ? -1 : found->second;
}

void WholeImageSize(int32_t entry, int32_t& width, int32_t& height) {
  // Zeroed first, so an image that did not load reports 0 x 0 and fails the callers' size checks.
  width = 0;
  height = 0;
  const std::vector<int32_t>* graphs = EntryGraphs(entry);
  if (graphs != nullptr && !graphs->empty()) DiVod::GraphHandle_GetSize((*graphs)[0], &width, &height);
}

const std::string& SizeAdvice() {
  static const std::string text =
      GetMessageText(L"「タイルセット設定」で適切なタイル用ファイルを選択してください");
  return text;
}

// The visible rows (or columns) of a logical screen length in tile mode.
int32_t TileRangeCount(int32_t length, int32_t chip) {
  // Length 650 with chip 32 gives 20 + 1 + 1 = 22. Length 320 with chip 16 gives 21, but 21 tiles
  // end only 16 pixels past the length, less than the 32 asked for, so it becomes 22.
  int32_t count = length / chip + (length % chip > 0 ? 1 : 0) + 1;
  if (length - count * chip + 32 > 0) ++count;
  return count;
}

}  // namespace

TileMap::TileMap(CurrentMap* drawnMap) : map(drawnMap != nullptr ? drawnMap : &GameCurrentMap) {
  autotileEntries.fill(-1);
  passFlags.resize(map->tileAttributes.size());
  // Room for every screen cell of the widest range either mode computes, at least 200 x 200.
  const int32_t chip = std::max(1, TileSize);
  const int32_t scale = std::max(1, ScreenScale);
  // A logical width of 3840 with chip 16 needs 240 + 8 = 248 columns; smaller screens stay at 200.
  // Both cell memories and the skip table share these dimensions and one slot formula.
  cellColumns = std::max(kMinimumCellTable, ScreenWidth / scale / chip + 8);
  cellRows = std::max(kMinimumCellTable, ScreenHeight / scale / chip + 8);
  const size_t cells = static_cast<size_t>(cellRows) * static_cast<size_t>(cellColumns);
  tileCellMemory.assign(cells, -1);
  imageCellMemory.assign(cells, -1);
  skipTable.assign(cells, 0);
  ReloadTileMap();
}

void TileMap::ReloadTileMap() {
  LoadTileImages();
  const std::vector<int32_t>& attributes = map->tileAttributes;
  passFlags.resize(attributes.size());
  for (size_t i = 0; i < attributes.size(); ++i) {
    const uint32_t word = static_cast<uint32_t>(attributes[i]);
    // Bit 0x10 wins over bit 0x100: 0x110 gives 2, 0x100 gives 1, and neither gives 0. The result
    // is the lowest pass in which the tile may be drawn.
    passFlags[i] = (word & 0x10) != 0 ? 2 : static_cast<uint8_t>((word >> 8) & 1);
  }
}

void TileMap::LoadTileImages() {
  if (GameSystemState.mapSettingMode == 0) {
    LoadTileModeImages();
  } else if (GameSystemState.mapSettingMode == kMapSettingImageMode) {
    LoadMapSettingImages();
  }
}

void TileMap::LoadTileModeImages() {
  const int32_t chip = TileSize;
  baseImageName = map->baseImageName;
  for (int32_t i = 0; i < kAutotileImageCount; ++i) autotileImageNames[i] = map->autotileImageNames[i];
  if (!baseImageName.empty()) {
    baseImageEntry = LoadCacheEntry(chip, chip, kLoadBySize, baseImageName);
    int32_t width = 0, height = 0;
    WholeImageSize(baseImageEntry, width, height);
    // A wrong width is only reported; the pieces cut from the image are used all the same.
    if (width != 8 * chip) {
      ShowErrorBox(
          FormatText(
              GetMessageText(L"基本タイルセットの横サイズが%dピクセルになっていません！ => 横%dピクセル"),
              8 * chip, width),
          GetMessageText(L"このままでは強制終了の可能性があります。"), SizeAdvice());
    }
  }
  for (int32_t i = 0; i < kAutotileImageCount; ++i) {
    const std::string& name = autotileImageNames[i];
    if (name.empty()) {
      autotilePresent[i] = 0;
      continue;
    }
    autotilePresent[i] = 1;
    autotileEntries[i] = LoadCacheEntry(chip / 2, chip / 2, kLoadBySize, name);
    int32_t width = 0, height = 0;
    WholeImageSize(autotileEntries[i], width, height);
    // The animation frames lie side by side, one chip wide each: 96 pixels with chip 32 make 3
    // frames. The five chips of height hold the five patterns that digits 0 to 4 select.
    autotileFrameCounts[i] = chip > 0 ? width / chip : 0;
    if (width < chip || height < 5 * chip) {
      ShowErrorBox(
          FormatText(
              GetMessageText(
                  L"オートタイル「%s」が既定値より小さいサイズです！ => 横%d x 縦%dピクセル(既定 %d x %d)"),
              name.c_str(), width, height, chip, 5 * chip),
          GetMessageText(L"このままでは強制終了の可能性があります。"), SizeAdvice());
    }
  }
}

void TileMap::LoadMapSettingImages() {
  SystemState& state = GameSystemState;
  const size_t entries = state.mapSettingFileNames.size();
  imageHandles.resize(entries, 0);
  // Dropping the old frames matters: an entry that does not load this time keeps an empty frame
  // list, and DrawImageCell skips it for that reason.
  imageFrames.clear();
  imageFrames.resize(entries);
  state.mapSettingSizes.assign(entries, 0);
  for (size_t e = 0; e < entries; ++e) {
    const std::string& name = state.mapSettingFileNames[e];
    if (name.empty()) continue;
    const int32_t frames =
        e < state.mapSettingFrameCounts.size() ? std::max(1, state.mapSettingFrameCounts[e]) : 1;
    const std::vector<int32_t>* graphs = EntryGraphs(LoadCacheEntry(1, frames, kLoadByCount, name));
    if (graphs == nullptr || graphs->empty()) continue;
    imageHandles[e] = (*graphs)[0];
    // In a divided image, element 0 is the whole picture and the frames follow it. An undivided
    // image has just that one element, which then serves as its single frame.
    imageFrames[e].assign(graphs->begin() + (graphs->size() > 1 ? 1 : 0), graphs->end());
    int32_t width = 0, height = 0;
    DiVod::GraphHandle_GetSize(imageFrames[e][0], &width, &height);
    // Width and height packed into one number: 32 x 48 becomes 320048.
    state.mapSettingSizes[e] = width * 10000 + height;
  }
}

int32_t TileMap::PassFlagOf(int64_t attributeEntry) const {
  // Entries outside the attribute table give -1, and the draw methods skip such tiles.
  if (attributeEntry < 0 || attributeEntry >= static_cast<int64_t>(passFlags.size())) return -1;
  return passFlags[static_cast<size_t>(attributeEntry)];
}

bool TileMap::HasCells() const {
  const auto& layers = map->mapData.layers;
  const int32_t width = map->GetMapWidth(), height = map->GetMapHeight();
  // The draw methods index layer, column and row without further checks, so they return early
  // unless this holds. The width test also guarantees that layer[0] exists below.
  if (width <= 0 || height <= 0 || layers.size() < kLayerCount) return false;
  for (const auto& layer : layers) {
    if (layer.size() != static_cast<size_t>(width) || layer[0].size() != static_cast<size_t>(height))
      return false;
  }
  return true;
}

// At least 1, since DrawTileLayers divides by it.
int32_t TileMap::MapPixelHeight() const { return std::max(1, TileSize * std::max(1, map->GetMapHeight())); }

int32_t* TileMap::CellSlot(std::vector<int32_t>& memory, int32_t row, int32_t column) {
  if (row < 0 || row >= cellRows || column < 0 || column >= cellColumns) return nullptr;
  return &memory[static_cast<size_t>(row) * static_cast<size_t>(cellColumns) + static_cast<size_t>(column)];
}

int32_t TileMap::AutotileQuarterElement(int32_t quarter, int32_t q, int32_t frame, int32_t frameCount) {
  // The top-left pattern takes all the thousands: a low part of five digits (which a chip write
  // may leave) points beyond the image, and that quarter is not drawn.
  const int32_t digits[4] = {q / 1000, q % 1000 / 100, q % 100 / 10, q % 10};
  // Bit 0 of quarter means right, bit 1 means bottom. With q 1234, quarter 3, frame 1 of 3: d is
  // 4, the half-chip row is 9, and the element is 2 * (1 + 27) + 1 + 1 = 58. The added 1 steps
  // over the whole image at element 0.
  const int32_t d = digits[quarter & 3];
  const int32_t patternRow = (quarter & 2) != 0 ? 2 * d + 1 : 2 * d;
  return 2 * (frame + patternRow * frameCount) + 1 + (quarter & 1);
}

double TileMap::Zoomed(double scaled, int32_t axis) const {
  // The centre is the point that does not move. With centre 160 at scale 2 it lies at 320; at 150
  // percent a position of 400 goes to 400 + 80 * 50 / 100 = 440.
  const double centre = static_cast<double>(axis == 0 ? map->zoom.centreX : map->zoom.centreY) * ScreenScale;
  return scaled + (scaled - centre) * (map->zoom.percent - 100) / 100.0;
}

void TileMap::DrawPiece(int32_t graph, int32_t x, int32_t y, int32_t width, int32_t height) const {
  const int32_t scale = ScreenScale;
  const int32_t zoom = map->zoom.percent;
  if (scale == 1 && zoom == 100) {
    DiVod::Draw2D_Graph(x, y, graph, 1);
    return;
  }
  // Both corners go through the same formula instead of scaling the width, so the right edge of
  // one tile equals the left edge of the next.
  const double x1 = Zoomed(static_cast<double>(x) * scale, 0), y1 = Zoomed(static_cast<double>(y) * scale, 1);
  const double x2 = Zoomed(static_cast<double>(x + width) * scale, 0);
  const double y2 = Zoomed(static_cast<double>(y + height) * scale, 1);
  if (GameSystemState.smoothMapDrawing == 1) {
    DiVod::Draw2D_GraphStretchedF(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                                  static_cast<float>(y2), graph, 1);
  } else {
    DiVod::Draw2D_GraphStretched(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2),
                                 static_cast<int>(y2), graph, 1);
  }
}

void TileMap::ComputeTileRange() {
  RuntimeState& runtime = GameRuntimeState;
  // The range is kept until someone sets the first column back to kVisibleRangeUnset. Both modes
  // store into the same fields, so a change of mode, screen size or zoom shows up here only after
  // that reset.
  if (runtime.visibleFirstColumn != kVisibleRangeUnset) return;
  const int32_t chip = TileSize;
  const int32_t scale = std::max(1, ScreenScale);
  runtime.visibleFirstColumn = -1;
  runtime.visibleFirstRow = -1;
  runtime.visibleColumnCount = TileRangeCount(ScreenWidth / scale, chip);
  runtime.visibleRowCount = TileRangeCount(ScreenHeight / scale, chip);
  runtime.visibleColumnOffset = 1;
  runtime.visibleRowOffset = 2;
}

void TileMap::DrawTileLayers(int8_t pass, int32_t mapRow) {
  SystemState& state = GameSystemState;
  if (GameScreenMask.maskOn != 0) {
    if (state.tileMaskSetting == -1 || state.tileMaskSetting == 0) {
      DiVod::MaskScreen_SetUse(0);
    } else if (state.tileMaskSetting == 1) {
      DiVod::MaskScreen_SetUse(1);
    }
  }
  if (state.mapSettingMode == kMapSettingImageMode) {
    DrawMapImageLayers(pass, mapRow);
    return;
  }
  // A changed base image is noticed at drawing time by comparing names, before the piece count
  // below is taken.
  if (map->baseImageName != baseImageName) ReloadTileMap();
  if (map->zoom.percent <= 0 || !HasCells()) return;
  GameRuntimeState.currentTileMap = this;
  const std::vector<int32_t>* baseGraphs = EntryGraphs(baseImageEntry);
  const int32_t pieces = baseGraphs != nullptr ? static_cast<int32_t>(baseGraphs->size()) - 1 : 0;
  const int32_t chip = TileSize;
  const int32_t pixelHeight = MapPixelHeight();
  // Pass 0 alone subtracts the shake; the later passes reuse the shifted origin, which keeps their
  // tiles aligned with those already drawn. A second pass 0 on the same origin would shift it
  // twice.
  if (pass == 0) {
    originY = static_cast<int32_t>(WrapInto(originY, pixelHeight));
    originX -= map->shakeOffset[0];
    originY -= map->shakeOffset[1];
    std::fill(tileCellMemory.begin(), tileCellMemory.end(), -1);
  } else {
    originY %= pixelHeight;
  }
  animationStep = map->frameCounter / kFramesPerAnimationStep;
  DiVod::DrawState_SetBlendMode(0, 255);
  state.zoomedDrawing = 0;
  ComputeTileRange();
  const RuntimeState& range = GameRuntimeState;
  int32_t firstRow = range.visibleFirstRow;
  int32_t lastRow = range.visibleRowCount - 1;
  if (pass == 1) {
    // Pass 1 draws a single map row, converted to a screen row: map row 15 with originY 320 and
    // chip 32 is row 5.
    firstRow = mapRow - originY / chip;
    if (firstRow > range.visibleRowCount) return;
    lastRow = firstRow;
  }
  const int32_t mapWidth = map->GetMapWidth(), mapHeight = map->GetMapHeight();
  for (int32_t r = firstRow; r <= lastRow; ++r) {
    const int32_t tileRow = originY / chip + r;
    if (!map->loopY && (tileRow < 0 || tileRow >= mapHeight)) continue;
    // A row without a slot in the cell memory cannot be tracked between passes, so drawing stops.
    if (r + range.visibleRowOffset < 0 || r + range.visibleRowOffset >= cellRows) return;
    for (int32_t c = range.visibleFirstColumn; c < range.visibleColumnCount; ++c) {
      const int32_t tileColumn = originX / chip + c;
      if (!map->loopX && (tileColumn < 0 || tileColumn >= mapWidth)) continue;
      DrawTileCell(pass, r, c, pieces);
    }
  }
}

void TileMap::DrawTileCell(int8_t pass, int32_t r, int32_t c, int32_t pieces) {
  const RuntimeState& range = GameRuntimeState;
  int32_t* memory = CellSlot(tileCellMemory, r + range.visibleRowOffset, c + range.visibleColumnOffset);
  if (memory == nullptr) return;
  const int32_t chip = TileSize, half = chip / 2;
  const int32_t mx = static_cast<int32_t>(WrapInto(int64_t{originX / chip} + c, map->GetMapWidth()));
  const int32_t my = static_cast<int32_t>(WrapInto(int64_t{originY / chip} + r, map->GetMapHeight()));
  // With originX 70 and chip 32, column 0 shows map column 2 and starts at -6, partly left of the
  // screen.
  const int32_t x = c * chip - originX % chip;
  const int32_t y = r * chip - originY % chip;
  const auto& layers = map->mapData.layers;
  // Starts above the layer last reached. With flags 0, 2, 0 on the three layers, pass 0 draws the
  // first and stops, pass 1 stops at once, and a pass of 2 draws the other two. Stopping, rather
  // than skipping the raised layer, keeps the third from being drawn beneath the second.
  for (int32_t layer = *memory + 1; layer < kLayerCount; ++layer) {
    if (layer >= static_cast<int32_t>(layers.size())) return;
    const int32_t v = layers[layer][mx][my];
    if (v < kAutotileValueBase) {
      if (v < 0) {
        ShowErrorBox(GetMessageText(L"【エラー】"),
                     GetMessageText(L"存在しないタイル番号でマップを表示しています、指定箇所を今使用中のチッ"
                                    L"プで上書きしてください"),
                     FormatText(GetMessageText(L"　=>　タイルID %d 　座標(レイヤー%d X:%d Y:%d)"), v,
                                layer + 1, originX / chip + c, originY / chip + r));
        // The game cannot be drawn: it ends through the orderly shutdown with code 1.
        EndGameAfterFailure();
      }
      // Also covers a base image that did not load: pieces is then 0 or less, so the cache lookup
      // below is reached only with a valid entry.
      if (v >= pieces) continue;
      const int32_t flag = PassFlagOf(int64_t{v} + kBaseChipAttributeOffset);
      if (flag < 0) continue;
      if (pass < flag) return;
      *memory = layer;
      DrawPiece(GameGraphicCache.graphLists[baseImageEntry][v + 1], x, y, chip, chip);
      continue;
    }
    const int32_t n = v / kAutotileValueBase;
    const int32_t flag = PassFlagOf(n - 1);
    if (flag < 0) continue;
    // Tested before the blank check, so even an autotile without an image holds back the layers
    // above it when its flag is higher than the pass.
    if (pass < flag) return;
    // The range tests must precede the array access: number 1 would index -1, and numbers above 32
    // run past the last image.
    if (n == kBlankAutotileNumber || n > kLastAutotileNumber || autotilePresent[n - 2] == 0) continue;
    *memory = layer;
    const std::vector<int32_t>* graphs = EntryGraphs(autotileEntries[n - 2]);
    if (graphs == nullptr) continue;
    const int32_t frameCount = std::max(1, autotileFrameCounts[n - 2]);
    const int32_t frame = animationStep % frameCount;
    const int32_t q = v % kAutotileValueBase;
    for (int32_t quarter = 0; quarter < 4; ++quarter) {
      const int32_t element = AutotileQuarterElement(quarter, q, frame, frameCount);
      if (element >= static_cast<int32_t>(graphs->size())) continue;
      DrawPiece((*graphs)[element], x + (quarter & 1) * half, y + (quarter >> 1) * half, half, half);
    }
  }
}

// Screen 640, chip 32, scale 1, centre 320: at 100 percent the columns run from -1 up to, but not
// including, 23. At 50 percent first is -10 - 2 = -12; last is 30 + 6 = 36, still short of the
// edge plus 32, so it grows by 3 to 39. The callers rule out a zoom of 0 or less, which would
// divide by zero here.
void TileMap::ComputeImageRange() {
  RuntimeState& runtime = GameRuntimeState;
  if (runtime.visibleFirstColumn != kVisibleRangeUnset) return;
  const int32_t zoom = map->zoom.percent;
  const int32_t z = std::min(zoom, 100);
  const int32_t k = 100 / z;
  const int32_t chip = TileSize;
  const int32_t scale = std::max(1, ScreenScale);
  struct Axis {
    int32_t first, count, offset;
  };
  const auto axis = [&](int32_t centre, int32_t scaledLength, int32_t minimumOffset, int32_t firstExtra) {
    const int32_t logical = scaledLength / scale;
    int32_t first = ((zoom - 100) * centre / chip) / zoom - k + firstExtra;
    int32_t last = ((logical - centre) * 100 / zoom + centre) / chip + 300 / z;
    if (scaledLength - chip * zoom * last / 100 + 32 > 0) last += 1 + k;
    // Limits the range to 149 cells around its middle, which fits the 200 slots that the cell
    // tables have at the least.
    if (last - first > 149) {
      const int32_t middle = (first + last) / 2;
      first = middle - 75;
      last = middle + 75;
    }
    return Axis{first, std::min(last, first + 149), std::max(minimumOffset, -first)};
  };
  const Axis columns = axis(map->zoom.centreX, ScreenWidth, 1, 0);
  // Ten extra rows are visited above the screen, because a tall image starts at its cell's top and
  // can reach down into view.
  const Axis rows = axis(map->zoom.centreY, ScreenHeight, 2, -10);
  runtime.visibleFirstColumn = columns.first;
  runtime.visibleColumnCount = columns.count;
  runtime.visibleColumnOffset = columns.offset;
  runtime.visibleFirstRow = rows.first;
  runtime.visibleRowCount = rows.count;
  runtime.visibleRowOffset = rows.offset;
}

void TileMap::BuildSkipTable() {
  RuntimeState& runtime = GameRuntimeState;
  const int32_t chip = TileSize;
  const int32_t tx = originX / chip + runtime.visibleFirstColumn;
  const int32_t ty = originY / chip + runtime.visibleFirstRow;
  // The table depends on the top-left tile and the map's cells. Moving within a tile keeps it; a
  // change of cells is noticed only through skipTableDirty.
  if (tx == skipTableX && ty == skipTableY && !runtime.skipTableDirty) return;
  runtime.skipTableDirty = false;
  skipTableX = tx;
  skipTableY = ty;
  std::fill(skipTable.begin(), skipTable.end(), 0);
  const auto& layers = map->mapData.layers;
  const int32_t width = map->GetMapWidth(), height = map->GetMapHeight();
  const auto drawn = [&](int32_t mx, int32_t my) {
    for (const auto& layer : layers) {
      const int32_t v = layer[mx][my];
      // Values of autotile number 1 count as empty, so a cell is skipped when its layers hold
      // nothing else.
      if (v < kAutotileValueBase || v >= 2 * kAutotileValueBase) return true;
    }
    return false;
  };
  for (int32_t r = runtime.visibleFirstRow; r < runtime.visibleRowCount; ++r) {
    const int32_t my = originY / chip + r;
    if (my < 0 || my >= height) continue;
    // From the right: each column links to the next drawn column after it (the span when none).
    int32_t next = runtime.visibleColumnCount;
    // With columns 0 to 5 and tiles at 2 and 5, the slots become 2, 2, 5, 5, 5, 6. The slot is
    // written before next moves on, so a drawn column links past itself rather than to itself.
    for (int32_t c = runtime.visibleColumnCount - 1; c >= runtime.visibleFirstColumn; --c) {
      int32_t* slot = CellSlot(skipTable, r + runtime.visibleRowOffset, c + runtime.visibleColumnOffset);
      const int32_t mx = originX / chip + c;
      if (slot != nullptr) *slot = next;
      if (mx >= 0 && mx < width && drawn(mx, my)) next = c;
    }
  }
}

int32_t TileMap::NextImageColumn(int32_t screenRow, int32_t column) const {
  const RuntimeState& range = GameRuntimeState;
  const int32_t row = screenRow + range.visibleRowOffset, col = column + range.visibleColumnOffset;
  if (row < 0 || row >= cellRows || col < 0 || col >= cellColumns) return column + 1;
  const int32_t next = skipTable[static_cast<size_t>(row) * cellColumns + col];
  // Advances by at least one. Rows outside the map keep 0 in the table and are thus walked column
  // by column instead of looping forever.
  return std::max(column + 1, next);
}

void TileMap::DrawMapImageLayers(int8_t pass, int32_t mapRow) {
  if (map->zoom.percent <= 0 || !HasCells()) return;
  GameRuntimeState.currentTileMap = this;
  if (pass == 0) {
    originX -= map->shakeOffset[0];
    originY -= map->shakeOffset[1];
    std::fill(imageCellMemory.begin(), imageCellMemory.end(), -1);
  }
  animationStep = map->frameCounter / kFramesPerAnimationStep;
  DiVod::DrawState_SetBlendMode(0, 255);
  ComputeImageRange();
  // Needs the range computed just above. Later passes walk the table that pass 0 left.
  if (pass == 0) BuildSkipTable();
  const RuntimeState& range = GameRuntimeState;
  const int32_t chip = TileSize;
  int32_t firstRow = range.visibleFirstRow;
  int32_t lastRow = range.visibleRowCount - 1;
  if (pass == 1) {
    firstRow = mapRow - originY / chip;
    if (firstRow > range.visibleRowCount) return;
    lastRow = firstRow;
  }
  const int32_t mapWidth = map->GetMapWidth(), mapHeight = map->GetMapHeight();
  for (int32_t r = firstRow; r <= lastRow; ++r) {
    const int32_t tileRow = originY / chip + r;
    if (!map->loopY && (tileRow < 0 || tileRow >= mapHeight)) continue;
    if (r + range.visibleRowOffset < 0 || r + range.visibleRowOffset >= cellRows) return;
    for (int32_t c = range.visibleFirstColumn; c < range.visibleColumnCount; c = NextImageColumn(r, c)) {
      const int32_t tileColumn = originX / chip + c;
      if (!map->loopX && (tileColumn < 0 || tileColumn >= mapWidth)) continue;
      DrawImageCell(pass, r, c);
    }
  }
}

void TileMap::DrawImageCell(int8_t pass, int32_t r, int32_t c) {
  const RuntimeState& range = GameRuntimeState;
  int32_t* memory = CellSlot(imageCellMemory, r + range.visibleRowOffset, c + range.visibleColumnOffset);
  if (memory == nullptr) return;
  const SystemState& state = GameSystemState;
  const int32_t chip = TileSize;
  const int32_t mx = static_cast<int32_t>(WrapInto(int64_t{originX / chip} + c, map->GetMapWidth()));
  const int32_t my = static_cast<int32_t>(WrapInto(int64_t{originY / chip} + r, map->GetMapHeight()));
  const int32_t x = c * chip - originX % chip;
  const int32_t y = r * chip - originY % chip;
  const auto& layers = map->mapData.layers;
  const auto listValue = [](const std::vector<int32_t>& list, int64_t e, int32_t fallback) {
    return e < static_cast<int64_t>(list.size()) ? list[static_cast<size_t>(e)] : fallback;
  };
  for (int32_t layer = *memory + 1; layer < kLayerCount && layer < static_cast<int32_t>(layers.size());
       ++layer) {
    const int32_t v = layers[layer][mx][my];
    if (v == kAutotileValueBase || v == kAutotileValueBase + 4444) continue;
    const bool chipValue = v < kAutotileValueBase;
    // Autotile number n uses entry n and base chips start at entry 33, so chip 5 uses entry 38.
    const int64_t e = chipValue ? int64_t{v} + 33 : v / kAutotileValueBase;
    if (e < 0 || e >= static_cast<int64_t>(imageHandles.size()) || imageHandles[e] == 0 ||
        imageFrames[e].empty())
      continue;
    const int32_t flag =
        PassFlagOf(chipValue ? int64_t{v} + kBaseChipAttributeOffset : v / kAutotileValueBase - 1);
    if (flag < 0) continue;
    if (pass < flag) return;
    *memory = layer;
    const int32_t interval = std::max(1, listValue(state.mapSettingFrameIntervals, e, 1));
    const int32_t frames = std::max(1, listValue(state.mapSettingFrameCounts, e, 1));
    // Counter 130 with interval 20 and 4 frames gives 6 % 4 = frame 2.
    const size_t frame = static_cast<size_t>((map->frameCounter / interval) % frames);
    // The configured count can exceed the frames loaded; the layer then shows nothing for that
    // step but still counts as done.
    if (frame >= imageFrames[e].size()) continue;
    const int32_t graph = imageFrames[e][frame];
    const int32_t offsetX = listValue(state.mapSettingOffsetsX, e, 0);
    const int32_t offsetY = listValue(state.mapSettingOffsetsY, e, 0);
    DrawImageFrame(graph, x + offsetX, y + offsetY, offsetX, offsetY);
  }
}

void TileMap::DrawImageFrame(int32_t graph, int32_t x, int32_t y, int32_t offsetX, int32_t offsetY) const {
  const int32_t scale = ScreenScale, zoom = map->zoom.percent;
  if (scale == 1 && zoom == 100) {
    DiVod::Draw2D_Graph(x, y, graph, 1);
    return;
  }
  const int32_t cellX = x - offsetX, cellY = y - offsetY;
  int32_t width = 0, height = 0;
  DiVod::GraphHandle_GetSize(graph, &width, &height);
  // The offset is added after scaling, so it is in screen pixels: cell 32 with offset -8 at scale
  // 2 gives 56, not 48. The zoom then moves the sum, offset included.
  const auto corner = [&](int32_t cell, int32_t offset, int32_t axis) {
    return static_cast<float>(Zoomed(static_cast<double>(cell) * scale + offset, axis));
  };
  DiVod::Draw2D_GraphStretchedF(corner(cellX, offsetX, 0), corner(cellY, offsetY, 1),
                                corner(cellX + width, offsetX, 0), corner(cellY + height, offsetY, 1), graph,
                                1);
}

int32_t TileMap::QueryTileDrawInfo(int32_t kind, int32_t autotileNumber, int32_t halfX, int32_t halfY,
                                   int32_t layer, bool quarterFlag) const {
  const auto& layers = map->mapData.layers;
  int32_t v = 0;
  if (layer >= 0 && layer < static_cast<int32_t>(layers.size()) && map->GetMapWidth() > 0 &&
      map->GetMapHeight() > 0) {
    // Coordinates are in half tiles: halfX 7 is the right half of column 3. A layer out of range
    // or a map without size leaves the value at 0.
    const int32_t mx = static_cast<int32_t>(WrapInto(halfX / 2, map->GetMapWidth()));
    const int32_t my = static_cast<int32_t>(WrapInto(halfY / 2, map->GetMapHeight()));
    v = layers[layer][mx][my];
  }
  const int32_t n = v / kAutotileValueBase;
  const int32_t index = n - 2;
  const int32_t frameCount = index >= 0 && index < kAutotileImageCount ? autotileFrameCounts[index] : 0;
  // Keeps the modulo valid for tiles without an animation, while kinds 2 and 4 still report the
  // plain 0.
  const int32_t counted = std::max(1, frameCount);
  const int32_t quarter = (halfX & 1) + 2 * (halfY & 1);
  const int32_t q = v % 10000;
  switch (kind) {
    case 0: {
      // Adds 1 to each of the four pattern digits at once: 1234 becomes 2345.
      if (!quarterFlag) return q + 1111;
      const int32_t digits[4] = {q / 1000, q / 100 % 10, q / 10 % 10, q % 10};
      return digits[quarter] + 1;
    }
    case 1:
      return animationStep % counted + 1;
    case 2:
      return frameCount;
    case 3:
      if (!quarterFlag) return -1;
      return AutotileQuarterElement(quarter, v % kAutotileValueBase, animationStep % counted, counted);
    case 4:
      // The length of one full animation cycle in frame counts: 3 frames take 60.
      return frameCount * kFramesPerAnimationStep;
    case 5:
      return autotileNumber;
    default:
      return kind;
  }
}
