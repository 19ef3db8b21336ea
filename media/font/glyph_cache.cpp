/*
 * Sets up a font's glyph cache, finds glyphs in it and renders the ones that are absent.
 * Font_SetupCache turns the font's measures into a cell size and builds a texture cache or,
 * failing that, a memory cache. A string passes through Font_PrepareString, which collects its
 * missing glyphs, and Font_CacheGlyphs, which has them rendered into slots and uploads the result
 * once; Font_FindGlyph then answers per character and renders on a miss. The rasteriser calls back
 * into Font_ForgetSlot and Font_EnterSlot, which keep the slots, the direct index and the extra
 * list in agreement. The batch arrays are shared by all fonts.
 */
#include "media/font/glyph_cache.h"

#include <algorithm>
#include <cstring>

#include "media/base/char_code.h"
#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/font/font_data.h"
#include "media/font/font_gdi.h"
#include "media/font/glyph_rasterizer.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_format.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_hardware.h"
#include "media/graphics/graphics_system.h"
#include "media/image/base_image.h"

namespace DiVod {

namespace {

// Where the glyphs of a font come from: a glyph pass around the glyphs rendered in it.
struct GlyphCalls {
  // A negative result ends Font_CacheGlyphs before any glyph is rendered.
  int (*begin)(FontHandleData* font);
  // A negative result skips this one glyph; the slot is then offered to the next code of the
  // batch.
  int (*render)(FontHandleData* font, FontGlyphSlot* slot, uint32_t code, uint32_t selector, int batch);
  // Called after the upload; a negative result makes Font_CacheGlyphs return null although the
  // rendered glyphs stay cached.
  int (*end)(FontHandleData* font);
};
int NoGlyphPass(FontHandleData*) { return 0; }
constexpr GlyphCalls kFontDataCalls = {NoGlyphPass, Font_RenderFontDataGlyph, NoGlyphPass};

// The batch of one string; a batch never holds more than the slots of a font.
uint32_t batchCodes[kFontSlotCount];
// Runs parallel to batchCodes. Both are overwritten by the next string, so a batch has to be
// rendered before another one is collected.
uint32_t batchSelectors[kFontSlotCount];

bool IsSelector(uint32_t code) { return code >= kFontSelectorFirst && code <= kFontSelectorLast; }
// The direct index is keyed by the code alone, so a code with a selector has to go to the extra
// list or it would hide the plain glyph.
bool UsesDirectIndex(uint32_t code, uint32_t selector) { return code <= 0xFFFF && selector == 0; }

// For values that are not negative: 21 rounded to a multiple of 8 is (21 + 7) / 8 * 8 = 24.
int RoundUp(int value, int multiple) { return (value + multiple - 1) / multiple * multiple; }

// Both keys must match, since the same code may be listed with several selectors.
FontGlyphSlot* FindInExtraList(FontHandleData* font, uint32_t code, uint32_t selector) {
  for (int i = 0; i < font->extraCount; ++i) {
    FontGlyphSlot* slot = font->extraSlots[i];
    if (slot->code == code && slot->selector == selector) return slot;
  }
  return nullptr;
}

// Image glyphs lie in an array of their own, outside the slots, so the round robin does not
// overwrite them.
FontGlyphSlot* FindImageGlyph(FontHandleData* font, uint32_t code, uint32_t selector) {
  for (int i = 0; i < font->imageGlyphCount; ++i) {
    FontGlyphSlot* slot = &font->imageGlyphs[i];
    if (slot->code == code && slot->selector == selector) return slot;
  }
  return nullptr;
}

// Closes the gap in order, which keeps the oldest entry at the front for Font_EnterSlot to evict.
// The slot's inUse flag is left to the caller.
void RemoveExtraEntry(FontHandleData* font, int index) {
  for (int i = index; i + 1 < font->extraCount; ++i) font->extraSlots[i] = font->extraSlots[i + 1];
  --font->extraCount;
}

// Grows the pending upload rectangle, whose right and bottom are exclusive. It covers the body
// half only; Font_FlushCacheTexture widens it for edge fonts.
void AddDirtyCell(FontHandleData* font, const FontGlyphSlot* slot) {
  const int cell = font->maxWidth;
  const int left = slot->column * cell, top = slot->row * cell;
  int* rect = font->dirtyRect;
  if (!font->dirty) {
    rect[0] = left;
    rect[1] = top;
    rect[2] = left + cell;
    rect[3] = top + cell;
    font->dirty = 1;
    return;
  }
  rect[0] = std::min(rect[0], left);
  rect[1] = std::min(rect[1], top);
  rect[2] = std::max(rect[2], left + cell);
  rect[3] = std::max(rect[3], top + cell);
}

// Whether the device that runs draws through hardware; during the library start the graphics
// system already knows it, before the start is over.
bool DrawsWithHardware() {
  const GraphicsSystemState& g = g_GraphicsSystem;
  return g.initialised ? g.hardwareInUse != 0 : GraphicsCaps_UsesHardware() != 0;
}

// SetupTextureCache's answer when the pixel copy of the cache cannot be had: the font fails,
// where a texture that cannot be made only sends it to the memory cache.
constexpr int kNoCacheImage = -2;

// Returns 0, kNoCacheImage, or the negative result of the texture creation. What was made before a
// failure is left for the caller to free.
int SetupTextureCache(const FontCreateParams* params, FontHandleData* font, int loaderThread) {
  const int type = static_cast<int>(font->fontType);
  int width = 0, height = 0;
  const int cells = Font_TextureCacheSize(font->maxWidth, FontType_HasEdge(type) ? 1 : 0,
                                          GraphicsCaps_GetMaxTextureSize(), g_GraphicsSystem.screenWidth,
                                          g_GraphicsSystem.screenHeight, params->cacheCharCount, &width,
                                          &height);
  font->slotCapacity = cells;
  font->cacheWidth = width;
  font->cacheHeight = height;
  // Slots run down the columns, so the rows per column are what Font_ResetGlyphCache needs to
  // place them.
  font->cacheRows = height / font->maxWidth;
  const ColorData* format =
      ColorData_ForTextureFormat(FontType_IsAntialiased(type) ? 1 : 0, FontType_IsAntialiased(type) ? 0 : 1,
                                 font->textureBits == 32 ? 1 : 0, 0);
  // Edge fonts keep the body in the left half and the edge in the right half, hence the double
  // width.
  if (format == nullptr ||
      BaseImage_AllocFormat(FontType_HasEdge(type) ? 2 * width : width, height, format, &font->cacheImage) < 0) {
    Log_AddUtf16(u"文字キャッシュ基本イメージ用のメモリの確保に失敗しました\n");
    return kNoCacheImage;
  }
  // White at alpha 0 everywhere.
  const BASEIMAGE& image = font->cacheImage;
  const uint32_t clear = format->redMask | format->greenMask | format->blueMask;
  for (int y = 0; y < image.height; ++y) {
    uint8_t* row = image.pixels + static_cast<ptrdiff_t>(y) * image.pitch;
    for (int x = 0; x < image.width; ++x) std::memcpy(row + x * format->bytesPerPixel, &clear, format->bytesPerPixel);
  }
  font->cacheGraph = -1;
  font->cacheEdgeGraph = -1;
  // Font_CreateCacheTexture does nothing while this is 0, so it has to be set for the first build.
  font->cacheLost = 1;
  return Font_CreateCacheTexture(font, loaderThread);
}

// The lost flag is unbound before the graph is deleted, because the binding holds an address
// inside the font record. The edge graph is derived from the cache graph and goes first.
void ReleaseCacheGraphs(FontHandleData* font) {
  const int graph = font->cacheGraph, edgeGraph = font->cacheEdgeGraph;
  font->cacheGraph = font->cacheEdgeGraph = -1;
  if (graph >= 0 && GraphHandle_IsValid(graph)) GraphHandle_BindLostFlag(graph, nullptr);
  if (edgeGraph >= 0 && GraphHandle_IsValid(edgeGraph)) GraphHandle_Delete(edgeGraph);
  if (graph >= 0 && GraphHandle_IsValid(graph)) GraphHandle_Delete(graph);
}

int SetupMemoryCache(const FontCreateParams* params, FontHandleData* font) {
  const int cell = font->maxWidth;
  // Plain text needs one bit per pixel; the other types store body and edge values in a byte.
  font->memoryBitsPerPixel = font->fontType == DX_FONTTYPE_NORMAL ? 1 : 8;
  int capacity = params->cacheCharCount;
  // Without a wanted count the cache gets about 327680 pixels: a cell of 32 gives 327680 / 1024 =
  // 320 slots, while a cell of 160 would give 12 and is raised to 20.
  if (capacity <= 0) capacity = std::max(20, 327680 / (cell * cell));
  capacity = std::min(capacity, kFontSlotCount);
  font->slotCapacity = capacity;
  // The memory cache is a single column of cells, so a slot's row alone locates its pixels.
  font->cacheWidth = cell;
  font->cacheHeight = capacity * cell;
  font->cacheRows = capacity;
  // Rows are rounded up to whole bytes: a cell of 26 at one bit takes (26 + 7) / 8 = 4 bytes.
  font->memoryRowBytes = (font->memoryBitsPerPixel * cell + 7) / 8;
  font->memoryCache =
      static_cast<uint8_t*>(DV_ALLOC_ZERO(static_cast<size_t>(font->memoryRowBytes) * font->cacheHeight));
  if (font->memoryCache == nullptr) {
    Log_AddUtf16(u"フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
    return -1;
  }
  return 0;
}

}  // namespace

FontPlatformCalls g_FontPlatform = {FontWin_CreateFont_PF, FontWin_BeginGlyphs_PF, FontWin_RenderGlyph_PF,
                                    FontWin_EndGlyphs_PF};

// Returns 0 when no units are left as well as for a terminator, so a caller can end on 0 in both
// cases. The byte count is never 0, which keeps a loop moving.
uint32_t Font_ReadUtf16Char(const wchar_t* text, int charCode, int unitsLeft, int* bytes) {
  auto unit = [&](int i) -> uint32_t {
    const uint16_t value = static_cast<uint16_t>(text[i]);
    return charCode == kCharCodeUtf16Be ? static_cast<uint16_t>((value >> 8) | (value << 8)) : value;
  };
  *bytes = 2;
  if (unitsLeft <= 0) return 0;
  const uint32_t first = unit(0);
  if (first < 0xD800 || first > 0xDBFF || unitsLeft < 2) return first;
  const uint32_t second = unit(1);
  if (second < 0xDC00 || second > 0xDFFF) return first;
  *bytes = 4;
  // Each half gives ten bits: D83D DE00 gives 0x3D << 10 | 0x200 = 0xF600, and adding 0x10000
  // makes U+1F600.
  return 0x10000 + (((first & 0x3FF) << 10) | (second & 0x3FF));
}

// Expects maxWidth, height, edgeSize and fontType to hold the bare font's values and replaces the
// first two with cell values, so a second call on the same record would grow them again.
int Font_SetupCache(const FontCreateParams* params, FontHandleData* font, int loaderThread) {
  const int type = static_cast<int>(font->fontType);
  int width = font->maxWidth, height = font->height;
  if (FontType_HasEdge(type)) {
    // The edge reaches out on both sides of the glyph. A font of 17 x 21 with edge 2 becomes 21 x
    // 25, is rounded to 24 x 26 and gets cells of 26.
    width += 2 * font->edgeSize;
    height += 2 * font->edgeSize;
  }
  width = RoundUp(width, 8);
  height = RoundUp(height, 2);
  // The font keeps the cell's even height: the layout places lines and vertical columns by it.
  font->height = static_cast<uint16_t>(height);
  // From here on maxWidth is the side of the square cell, and the rest of the cache code reads it
  // as such.
  font->maxWidth = static_cast<uint16_t>(std::max(width, height));
  font->textureBits = FontType_IsAntialiased(type) ? 32 : 16;
  font->useTexture = DrawsWithHardware() && params->memoryImageOnly == 0 ? 1 : 0;
  const int texture = font->useTexture ? SetupTextureCache(params, font, loaderThread) : 0;
  // Without the pixel copy the setup ends here; other texture failures go on to the memory cache.
  if (texture == kNoCacheImage) return -1;
  if (texture < 0) {
    Log_AddUtf16(u"テクスチャ文字キャッシュの作成に失敗しました\n");
    // The half-built texture cache is dropped before the fallback; SetupMemoryCache then
    // overwrites the capacity and the cache sizes.
    ReleaseCacheGraphs(font);
    if (font->cacheImage.pixels != nullptr) BaseImage_Free(&font->cacheImage);
    font->useTexture = 0;
  }
  if (!font->useTexture && SetupMemoryCache(params, font) < 0) return -1;

  const int cell = font->maxWidth;
  // The grid of levels and, for edge types, the edge levels around it.
  font->workBufferSize = 2 * (cell + 4) * (cell + 4);
  // The rasteriser limits a glyph with its edge to the cell, so the grid and the edge levels each
  // need at most a cell's square and fit together.
  font->workBuffer = static_cast<uint8_t*>(DV_ALLOC(static_cast<size_t>(font->workBufferSize)));
  if (font->workBuffer == nullptr) {
    Log_AddUtf16(u"フォントの作業用バッファの作成に失敗しました\n");
    return -1;
  }
  if (FontWin_SetupCacheDib_PF(params, font, loaderThread) < 0) return -1;
  // Comes last because the slot positions depend on the capacity and the row count of whichever
  // cache was built.
  Font_ResetGlyphCache(font);
  return 0;
}

int Font_TextureCacheSize(int cell, int edge, int maxTextureSize, int screenWidth, int screenHeight,
                          int wanted, int* width, int* height) {
  const int heightLimit = std::min(maxTextureSize > 0 ? maxTextureSize : 8192, 8192);
  // The returned width is that of one half, and an edge texture is twice as wide.
  const int widthLimit = edge ? heightLimit / 2 : heightLimit;
  int w = 8, h = 8;
  int cells = 0;
  for (;;) {
    // Partial cells at the right and bottom are not counted: 256 x 256 with a cell of 26 gives 9 *
    // 9 = 81.
    cells = cell > 0 ? (w / cell) * (h / cell) : 0;
    if (cells >= kFontSlotCount) {
      cells = kFontSlotCount;
      break;
    }
    // For a 640 x 480 screen the area to cover is 261120 pixels, so growth goes on past 512 x 256
    // and stops at 512 x 512, unless the slot limit is reached first.
    const bool more = wanted > 0 ? cells < wanted
                                 : static_cast<int64_t>(w) * h < static_cast<int64_t>(screenWidth) * screenHeight * 85 / 100 ||
                                       cells < 10;
    if (!more) break;
    // The width doubles first and the height catches up: 8 x 8, 16 x 8, 16 x 16, 32 x 16. Once the
    // width is at its limit only the height grows.
    if (w < widthLimit) {
      if (h < heightLimit && h < w) {
        h *= 2;
      } else {
        w *= 2;
      }
    } else if (h < heightLimit) {
      h *= 2;
    } else {
      // Both sides are at their limit, so the count may stay below the wanted one, down to 0 when
      // a cell is larger than the texture.
      break;
    }
  }
  *width = w;
  *height = h;
  return cells;
}

void Font_ReleaseCache(FontHandleData* font) {
  ReleaseCacheGraphs(font);
  Mem_Free(font->memoryCache);
  font->memoryCache = nullptr;
  Mem_Free(font->workBuffer);
  font->workBuffer = nullptr;
  if (font->cacheImage.pixels != nullptr) BaseImage_Free(&font->cacheImage);
}

int Font_CreateCacheTexture(FontHandleData* font, int loaderThread) {
  if (!font->cacheLost) return 0;
  // Cleared ahead of the work and set again on failure, so that a later call tries once more.
  font->cacheLost = 0;
  const bool antialiased = FontType_IsAntialiased(static_cast<int>(font->fontType));
  const bool edge = FontType_HasEdge(static_cast<int>(font->fontType));
  GraphCreateParams params;
  GraphCreateParams_InitTexture(&params, antialiased ? font->textureBits : 16, antialiased ? 1 : 0,
                                antialiased ? 0 : 1);
  // The cache is the font's own: made as a texture whatever the caller chose, and kept by a
  // delete-all of the graphs.
  GraphicsSystemState& g = g_GraphicsSystem;
  // These two settings are global, so they are saved here and put back right after the creation,
  // before any failure can return.
  const int softwareOnly = g.softwareOnly;
  const int included = GraphCreateSetting_GetIncludeInDeleteAll();
  g.softwareOnly = 0;
  GraphCreateSetting_SetIncludeInDeleteAll(0);
  params.keptByDeleteAll = 1;
  const int width = font->cacheWidth, height = font->cacheHeight;
  const int graph = GraphBuild_Blank(&params, edge ? 2 * width : width, height, 1, 0, 0, 0, loaderThread);
  g.softwareOnly = softwareOnly;
  GraphCreateSetting_SetIncludeInDeleteAll(included);
  const GraphHandleData* record = graph >= 0 ? GraphHandle_GetRecord(graph, 0) : nullptr;
  // A graph that did not become a texture is no use as a cache and is deleted again.
  if (record == nullptr || !GraphOrig_IsTexture(record->orig)) {
    if (graph >= 0) GraphHandle_Delete(graph);
    font->cacheLost = 1;
    return -1;
  }
  font->cacheGraph = graph;
  font->cacheEdgeGraph = -1;
  if (edge) {
    // A view of the right half of the same texture, so one upload serves both body and edge.
    font->cacheEdgeGraph = GraphHandle_DeriveRectF(0, width, static_cast<float>(width), 0, 0.0f, width,
                                                   static_cast<float>(width), height,
                                                   static_cast<float>(height), graph, loaderThread);
  }
  GraphHandle_BindLostFlag(graph, &font->cacheLost);
  int textureWidth = 0, textureHeight = 0;
  // The real texture may differ in size from the one asked for; the asked size stands in when it
  // cannot be read.
  if (GraphHandle_GetTextureSize(graph, &textureWidth, &textureHeight) < 0 || textureWidth <= 0 ||
      textureHeight <= 0) {
    textureWidth = edge ? 2 * width : width;
    textureHeight = height;
  }
  font->textureWidth = static_cast<float>(textureWidth);
  font->textureHeight = static_cast<float>(textureHeight);
  font->textureWidthReciprocal = 1.0f / font->textureWidth;
  font->textureHeightReciprocal = 1.0f / font->textureHeight;
  // The new texture is blank, so pending uploads are void and the slots have to be forgotten along
  // with them.
  font->dirty = 0;
  Font_ResetGlyphCache(font);
  return 0;
}

void Font_ResetGlyphCache(FontHandleData* font) {
  std::memset(font->directIndex, 0, sizeof(font->directIndex));
  std::memset(font->slots, 0, sizeof(font->slots));
  font->extraCount = 0;
  // At least one row, because the row count divides the slot number even when the texture is lower
  // than a cell.
  const int rows = std::max(1, font->cacheRows);
  for (int i = 0; i < font->slotCapacity; ++i) {
    font->slots[i].slotIndex = i;
    // With 9 rows, slot 20 lies in column 2, row 2. In the memory cache the rows equal the
    // capacity, so the column is 0.
    font->slots[i].column = i / rows;
    font->slots[i].row = i % rows;
  }
  font->nextSlot = 0;
}

// Removes the slot from whichever lookup holds it, so that its old code can no longer be found. It
// must run before the slot is reused; a slot not in use has no entry to remove.
void Font_ForgetSlot(FontHandleData* font, FontGlyphSlot* slot) {
  if (!slot->inUse) return;
  if (slot->indexEntry != nullptr) {
    slot->indexEntry->present = 0;
    slot->indexEntry->slot = nullptr;
    slot->indexEntry = nullptr;
  } else {
    for (int i = 0; i < font->extraCount; ++i) {
      if (font->extraSlots[i] == slot) {
        RemoveExtraEntry(font, i);
        break;
      }
    }
  }
  slot->inUse = 0;
}

// Makes a slot findable by its code and selector, which must be set already.
void Font_EnterSlot(FontHandleData* font, FontGlyphSlot* slot, int batch) {
  if (UsesDirectIndex(slot->code, slot->selector)) {
    FontDirectIndexEntry* entry = &font->directIndex[slot->code];
    entry->present = 1;
    entry->slot = slot;
    slot->indexEntry = entry;
  } else {
    slot->indexEntry = nullptr;
    // A full list gives up its oldest entry other than this slot. The evicted slot is marked
    // unused but keeps its place in the round robin.
    if (font->extraCount >= kFontExtraListSize) {
      for (int i = 0; i < font->extraCount; ++i) {
        if (font->extraSlots[i] != slot) {
          font->extraSlots[i]->inUse = 0;
          RemoveExtraEntry(font, i);
          break;
        }
      }
    }
    font->extraSlots[font->extraCount++] = slot;
  }
  slot->inUse = 1;
  // Without batch the cell is not marked, so this call schedules no upload.
  if (batch && font->useTexture) AddDirtyCell(font, slot);
}

// Points the slot into the font's pair array without copying, so that array has to outlive the
// slot's use. Pairs with the same first code must be adjacent: firsts 65, 65, 86 give slot 65 a
// run of 2, but a later stray 65 would be missed.
void Font_LinkKerning(const FontHandleData* font, FontGlyphSlot* slot) {
  slot->kerning = nullptr;
  slot->kerningCount = 0;
  if (font->kerningPairCount == 0 || font->kerningPairs == nullptr) return;
  const KerningPair* pairs = font->kerningPairs;
  const uint32_t count = font->kerningPairCount;
  for (uint32_t i = 0; i < count; ++i) {
    if (pairs[i].first != slot->code) continue;
    slot->kerning = &pairs[i];
    uint32_t run = 0;
    while (i + run < count && pairs[i + run].first == slot->code) ++run;
    slot->kerningCount = run;
    return;
  }
}

int Font_PrepareString(FontHandleData* font, const wchar_t* text, int length, uint32_t* codes,
                       uint32_t* selectors, int* count) {
  *count = 0;
  if (text == nullptr) return 0;
  if (length < 0) {
    length = 0;
    while (text[length] != 0) ++length;
  }
  const int charCode = Base_GetWideCharCode();
  int characters = 0;
  int batchCount = 0;
  int position = 0;
  while (position < length) {
    int bytes = 0;
    const uint32_t code = Font_ReadUtf16Char(text + position, charCode, length - position, &bytes);
    // A zero unit ends the string even when the given length is longer.
    if (code == 0) break;
    position += bytes / 2;
    uint32_t selector = 0;
    if (position < length) {
      const uint32_t next = Font_ReadUtf16Char(text + position, charCode, length - position, &bytes);
      // One selector is joined to the character before it; a second in a row, or one at the start,
      // counts as a character of its own.
      if (IsSelector(next)) {
        selector = next;
        position += bytes / 2;
      }
    }
    codes[characters] = code;
    selectors[characters] = selector;
    ++characters;

    if (font->imageGlyphCount > 0 && FindImageGlyph(font, code, selector) != nullptr) continue;
    // More glyphs than slots would overwrite each other within the batch. The rest are still
    // listed in codes and are rendered by Font_FindGlyph when their turn comes.
    if (batchCount >= font->slotCapacity) continue;
    if (UsesDirectIndex(code, selector)) {
      FontDirectIndexEntry& entry = font->directIndex[code];
      if (entry.present) continue;  // cached, or already in the batch
      // A temporary mark with no slot behind it, which keeps repeats out of the batch: "ABA"
      // yields three codes but queues two glyphs.
      entry.present = 1;
    } else {
      if (FindInExtraList(font, code, selector) != nullptr) continue;
      bool queued = false;
      for (int i = 0; i < batchCount && !queued; ++i)
        queued = batchCodes[i] == code && batchSelectors[i] == selector;
      if (queued) continue;
    }
    batchCodes[batchCount] = code;
    batchSelectors[batchCount] = selector;
    ++batchCount;
  }
  // The marks are taken back before rendering, so a glyph that fails to render is not left looking
  // cached.
  for (int i = 0; i < batchCount; ++i) {
    if (UsesDirectIndex(batchCodes[i], batchSelectors[i])) font->directIndex[batchCodes[i]].present = 0;
  }
  if (batchCount > 0) Font_CacheGlyphs(batchCount, batchCodes, batchSelectors, font, 1);
  *count = characters;
  return 0;
}

// Returns null when the glyph cannot be rendered. The slot behind the result may be refilled by a
// later miss, so it should be used before many more glyphs are requested.
FontGlyphSlot* Font_FindGlyph(FontHandleData* font, uint32_t code, uint32_t selector, int searchImageGlyphs) {
  if (searchImageGlyphs && font->imageGlyphCount > 0) {
    if (FontGlyphSlot* image = FindImageGlyph(font, code, selector)) return image;
  }
  if (UsesDirectIndex(code, selector)) {
    const FontDirectIndexEntry& entry = font->directIndex[code];
    if (entry.present && entry.slot != nullptr) return entry.slot;
  } else if (FontGlyphSlot* slot = FindInExtraList(font, code, selector)) {
    return slot;
  }
  return Font_CacheGlyphs(1, &code, &selector, font, 1);
}

// Returns the last glyph rendered, which for a count of 1 is the requested one, or null when none
// was. Codes are not checked against the cache, so callers pass missing ones.
FontGlyphSlot* Font_CacheGlyphs(int count, const uint32_t* codes, const uint32_t* selectors,
                                FontHandleData* font, int batch) {
  if (font->slotCapacity <= 0) return nullptr;
  // A texture cache is written for a device: without one there is nowhere to put the glyphs.
  if (font->useTexture && !Graphics_Hardware_IsDeviceCreated_PF()) return nullptr;
  // Font data images carry their own bitmaps; GDI is not asked.
  const GlyphCalls source = font->fromFontData ? kFontDataCalls
                                               : GlyphCalls{g_FontPlatform.beginGlyphs, g_FontPlatform.renderGlyph,
                                                            g_FontPlatform.endGlyphs};
  if (source.begin(font) < 0) return nullptr;
  FontGlyphSlot* last = nullptr;
  for (int i = 0; i < count; ++i) {
    FontGlyphSlot* slot = &font->slots[font->nextSlot];
    if (source.render(font, slot, codes[i], selectors[i], batch) < 0) continue;
    last = slot;
    // The cursor moves on after a success and wraps at the capacity, which makes the
    // longest-standing slot the next to be replaced.
    if (++font->nextSlot >= font->slotCapacity) font->nextSlot = 0;
  }
  Font_FlushCacheTexture(font);
  if (source.end(font) < 0) return nullptr;
  return last;
}

void Font_FlushCacheTexture(FontHandleData* font) {
  if (!font->dirty) return;
  // Cleared even when nothing can be uploaded: rebuilding a lost texture forgets the slots, so
  // their glyphs are rendered anew.
  font->dirty = 0;
  if (!font->useTexture || font->cacheGraph < 0 || font->cacheLost) return;
  // One upload of the union of the cells written; for edge fonts the union reaches over both halves.
  IntRect rect = {font->dirtyRect[0], font->dirtyRect[1], font->dirtyRect[2], font->dirtyRect[3]};
  // With a cacheWidth of 512, a dirty span from 0 to 26 becomes 0 to 538, which takes in the same
  // cell in the edge half.
  if (FontType_HasEdge(static_cast<int>(font->fontType))) rect.right += font->cacheWidth;
  rect.right = std::min(rect.right, font->cacheImage.width);
  rect.bottom = std::min(rect.bottom, font->cacheImage.height);
  GraphImage_TransferBaseImage(&rect, rect.left, rect.top, font->cacheGraph, &font->cacheImage, nullptr, 0, 0, 0,
                               0);
}

}  // namespace DiVod
