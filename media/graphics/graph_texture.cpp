#include "media/graphics/graph_texture.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_hardware.h"
#include "media/graphics/graphics_system.h"
#include "media/image/color_value.h"
#include "media/soft/standard_color_data.h"

namespace DiVod {

namespace {

// A device that names no maximum still cuts at the largest size the 16-bit lists can hold.
constexpr int kUnknownMaxTextureSize = 16384;

int RoundUpTo4(int value) { return (value + 3) & ~3; }

struct SizeList {
  uint16_t* sizes;
  int count;
  bool overflow;
  void Append(int size) {
    if (count >= kTextureSizeListMax) {
      overflow = true;
      return;
    }
    sizes[count++] = static_cast<uint16_t>(size);
  }
};

// Lists the sizes that cut one side; -1 when the side needs more than the list holds.
int SplitSizes(int size, int e, int minimum, int maximum, SizeList* list) {
  for (;;) {
    list->Append(e);
    size -= e;
    if (size <= 0 || list->overflow) break;
    if (size > e * 3 / 4 && e < maximum) {
      list->sizes[list->count - 1] = static_cast<uint16_t>(e * 2);
      break;
    }
    while (size < e && e > minimum) e /= 2;
  }
  return list->overflow ? -1 : 0;
}

// The part of one axis of a graph rectangle that a texture piece holds.
struct AxisPart {
  int dest, source, size;
  float destF, sourceF, sizeF;
};

AxisPart IntegerAxis(int piecePos, int used, int use, int length) {
  AxisPart part;
  if (use < piecePos) {
    part.dest = piecePos - use;
    part.source = 0;
    part.size = std::min(used, use + length - piecePos);
  } else {
    part.dest = 0;
    part.source = use - piecePos;
    part.size = std::min(length, piecePos + used - use);
  }
  part.destF = static_cast<float>(part.dest);
  part.sourceF = static_cast<float>(part.source);
  part.sizeF = static_cast<float>(part.size);
  return part;
}

AxisPart FloatAxis(int piecePos, int used, float use, float length) {
  AxisPart part;
  const float position = static_cast<float>(piecePos);
  if (use < position) {
    part.destF = position - use;
    part.sourceF = 0.0f;
    part.sizeF = std::min(static_cast<float>(used), use + length - position);
  } else {
    part.destF = 0.0f;
    part.sourceF = use - position;
    part.sizeF = std::min(length, position + static_cast<float>(used) - use);
  }
  part.dest = static_cast<int>(part.destF);
  part.source = static_cast<int>(part.sourceF);
  const float reach = part.sourceF + part.sizeF - static_cast<float>(part.source);
  part.size = static_cast<int>(reach);
  // A covered fraction of a texel counts as a whole texel, within the piece.
  if (reach - static_cast<float>(part.size) > 0.01f) {
    part.size += 1;
    if (part.source + part.size > used) part.size = used - part.source;
  }
  return part;
}

bool Overlaps(int piecePos, int used, int use, int length) {
  return (piecePos >= use && piecePos < use + length) || (use >= piecePos && use < piecePos + used);
}

bool OverlapsF(int piecePos, int used, float use, float length) {
  const float position = static_cast<float>(piecePos);
  return (position >= use && position < use + length) ||
         (use >= position && use < position + static_cast<float>(used));
}

// The overlap of a rectangle with an area, as texture and image rectangles.
int ClipRect(const IntRect& area, int textureX, int textureY, const int* imageOffset, int width, int height,
             int x, int y, IntRect* textureRect, IntRect* imageRect, int alignTo4) {
  IntRect overlap = {x, y, x + width, y + height};
  Rect_ClipToRect(&overlap, &area);
  if (overlap.right <= overlap.left || overlap.bottom <= overlap.top) return -1;
  const int offsetX = imageOffset != nullptr ? imageOffset[0] : 0;
  const int offsetY = imageOffset != nullptr ? imageOffset[1] : 0;
  IntRect texture = {overlap.left - area.left + textureX, overlap.top - area.top + textureY,
                     overlap.right - area.left + textureX, overlap.bottom - area.top + textureY};
  IntRect image = {overlap.left - x + offsetX, overlap.top - y + offsetY, overlap.right - x + offsetX,
                   overlap.bottom - y + offsetY};
  if (alignTo4) {
    for (IntRect* r : {&texture, &image}) {
      r->left = RoundUpTo4(r->left);
      r->top = RoundUpTo4(r->top);
      r->right = RoundUpTo4(r->right);
      r->bottom = RoundUpTo4(r->bottom);
    }
  }
  if (textureRect != nullptr) *textureRect = texture;
  if (imageRect != nullptr) *imageRect = image;
  return 0;
}

// Splits every non-square piece into squares of its shorter side; the added ones go to the end.
int MakeSquare(GraphTexturePiece* pieces, int count) {
  const int original = count;
  for (int i = 0; i < original; ++i) {
    GraphTexturePiece& piece = pieces[i];
    const int a = piece.textureWidth, b = piece.textureHeight;
    if (a == b || a <= 0 || b <= 0) continue;
    const int side = std::min(a, b);
    const int extra = std::max(a, b) / side - 1;
    if (count + extra > kGraphTexturePieceMax) return -1;
    piece.textureWidth = piece.textureHeight = side;
    for (int k = 1; k <= extra; ++k) {
      GraphTexturePiece& added = pieces[count++];
      added = piece;
      if (a < b) {
        added.y = piece.y + side * k;
      } else {
        added.x = piece.x + side * k;
      }
    }
  }
  return count;
}

}  // namespace

int Texture_ListSizes(int size, uint16_t* sizes, int singleTexture, int forcePowerOfTwo, int callerMax,
                      int blockFlag) {
  const int minimum = blockFlag ? 4 : 1;
  int maximum = callerMax > 0 ? callerMax : GraphicsCaps_GetMaxTextureSize();
  if (maximum <= 0) maximum = kUnknownMaxTextureSize;
  const bool freeSizes = !GraphicsCaps_RequiresPowerOfTwo() || GraphicsCaps_AllowsNonPowerOfTwoConditional();
  if (!forcePowerOfTwo && freeSizes && size <= maximum) {
    sizes[0] = static_cast<uint16_t>(blockFlag ? RoundUpTo4(size) : size);
    return 1;
  }
  if (size <= minimum) {
    sizes[0] = static_cast<uint16_t>(minimum);
    return 1;
  }
  int e = maximum;
  while (e > minimum && e > size) e /= 2;
  const bool shortcutAllowed = singleTexture || (callerMax <= 0 && size <= g_GraphicsSystem.screenWidth);
  if (e * 2 <= maximum && shortcutAllowed) {
    sizes[0] = static_cast<uint16_t>(e < size ? e * 2 : e);
    return 1;
  }
  SizeList list = {sizes, 0, false};
  if (SplitSizes(size, e, minimum, maximum, &list) < 0) return -1;
  if (list.count >= 2 && sizes[list.count - 1] == sizes[list.count - 2] &&
      sizes[list.count - 1] * 2 <= maximum) {
    sizes[list.count - 2] = static_cast<uint16_t>(sizes[list.count - 1] * 2);
    list.count -= 1;
  }
  return list.count;
}

int Texture_CalcMipLevelSize(int width, int height, int level, int* outWidth, int* outHeight) {
  for (int i = 0; i < level; ++i) {
    width /= 2;
    height /= 2;
  }
  if (outWidth != nullptr) *outWidth = width > 0 ? width : 1;
  if (outHeight != nullptr) *outHeight = height > 0 ? height : 1;
  return 0;
}

int GraphTexture_CutPieces(const GraphCreateParams* params, int width, int height, int blockCompressed,
                           GraphTexturePiece* pieces) {
  int count;
  if (params->unsplitFlag) {
    std::memset(&pieces[0], 0, sizeof(pieces[0]));
    pieces[0].textureWidth = width;
    pieces[0].textureHeight = height;
    count = 1;
  } else {
    uint16_t widths[kTextureSizeListMax], heights[kTextureSizeListMax];
    const int columns = Texture_ListSizes(width, widths, 1, 0, params->maxTextureSize, blockCompressed);
    const int rows = Texture_ListSizes(height, heights, 1, 0, params->maxTextureSize, blockCompressed);
    if (columns <= 0 || rows <= 0 || columns * rows > kGraphTexturePieceMax) return -1;
    count = columns * rows;
    if (params->drawableFlag && count > 1) return -1;
    int y = 0;
    for (int row = 0; row < rows; ++row) {
      int x = 0;
      for (int column = 0; column < columns; ++column) {
        GraphTexturePiece& piece = pieces[row * columns + column];
        std::memset(&piece, 0, sizeof(piece));
        piece.x = x;
        piece.y = y;
        piece.textureWidth = widths[column];
        piece.textureHeight = heights[row];
        x += widths[column];
      }
      y += heights[row];
    }
  }
  if (GraphicsCaps_RequiresSquare()) {
    count = MakeSquare(pieces, count);
    if (count < 0) return -1;
  }
  for (int i = 0; i < count; ++i) {
    GraphTexturePiece& piece = pieces[i];
    piece.usedWidth = std::max(0, std::min(piece.textureWidth, width - piece.x));
    piece.usedHeight = std::max(0, std::min(piece.textureHeight, height - piece.y));
  }
  return count;
}

void GraphDrawPiece_Fill(GraphDrawPiece* out, GraphTexturePiece* piece, int floatMode, int useX, int useY,
                         int width, int height, float useXF, float useYF, float widthF, float heightF) {
  const AxisPart px = floatMode ? FloatAxis(piece->x, piece->usedWidth, useXF, widthF)
                                : IntegerAxis(piece->x, piece->usedWidth, useX, width);
  const AxisPart py = floatMode ? FloatAxis(piece->y, piece->usedHeight, useYF, heightF)
                                : IntegerAxis(piece->y, piece->usedHeight, useY, height);
  out->destX = px.dest;
  out->destY = py.dest;
  out->destXF = px.destF;
  out->destYF = py.destF;
  out->sourceX = px.source;
  out->sourceY = py.source;
  out->sourceXF = px.sourceF;
  out->sourceYF = py.sourceF;
  out->width = px.size;
  out->height = py.size;
  out->widthF = px.sizeF;
  out->heightF = py.sizeF;
  out->piece = piece;
  const float textureWidth = static_cast<float>(piece->textureWidth > 0 ? piece->textureWidth : 1);
  const float textureHeight = static_cast<float>(piece->textureHeight > 0 ? piece->textureHeight : 1);
  const float graphWidth = floatMode ? widthF : static_cast<float>(width);
  const float graphHeight = floatMode ? heightF : static_cast<float>(height);
  for (int corner = 0; corner < 4; ++corner) {
    const bool right = (corner & 1) != 0;
    const bool bottom = (corner & 2) != 0;
    GraphVertex& v = out->vertices[corner];
    v.x = out->destXF + (right ? out->widthF : 0.0f);
    v.y = out->destYF + (bottom ? out->heightF : 0.0f);
    v.u = (out->sourceXF + (right ? out->widthF : 0.0f)) / textureWidth;
    v.v = (out->sourceYF + (bottom ? out->heightF : 0.0f)) / textureHeight;
    const float line = graphWidth != 0.0f ? graphHeight - v.x * graphHeight / graphWidth : graphHeight;
    out->sideFlags[corner] = v.y <= line ? 1 : 0;
  }
}

int GraphTexture_ClipToOrigPiece(const GraphDrawPiece* piece, const int* imageOffset, int width, int height,
                                 int x, int y, IntRect* textureRect, IntRect* imageRect, int alignTo4) {
  const IntRect area = {piece->destX, piece->destY, piece->destX + piece->width,
                        piece->destY + piece->height};
  return ClipRect(area, piece->sourceX, piece->sourceY, imageOffset, width, height, x, y, textureRect,
                  imageRect, alignTo4);
}

int GraphTexture_ClipToDrawPiece(const GraphTexturePiece* piece, const int* imageOffset, int width,
                                 int height, int x, int y, IntRect* textureRect, IntRect* imageRect,
                                 int alignTo4) {
  const IntRect area = {piece->x, piece->y, piece->x + piece->usedWidth, piece->y + piece->usedHeight};
  return ClipRect(area, 0, 0, imageOffset, width, height, x, y, textureRect, imageRect, alignTo4);
}

namespace {

// The memory graph's shared MEMIMG: a blend image is one 8-bit channel, anything else 16 or 32 bits.
int SetupMemImage(const GraphCreateParams* params, GraphOrigData* orig, int width, int height,
                  int alphaChannel, int palette) {
  const GraphFormatDesc& desc = orig->format;
  if (desc.blendImageFlag) {
    if (MemImg_Setup(&orig->memImage, width, height, 0, kSoftColorGray8, 0, 0, 0) < 0) {
      Log_AddUtf16(u"ブレンド画像用メモリイメージの作成に失敗しました\n");
      return -1;
    }
    return 0;
  }
  const int is32 = desc.colorBitDepth == 32 ? 1 : 0;
  orig->formatCode = is32 ? (alphaChannel ? GraphFormat_Memory32Alpha : GraphFormat_Memory32)
                          : (alphaChannel ? GraphFormat_Memory16Alpha : GraphFormat_Memory16);
  uint32_t transparent = 0xffff;
  if (!palette) {
    // The request's own transparent colour, so a later change of the setting never reaches it.
    const uint32_t color = params->transparentColor;
    transparent = ColorData_PackColor(
        MemImg_StandardColorData(is32, alphaChannel, 0), static_cast<int>((color >> 16) & 0xff),
        static_cast<int>((color >> 8) & 0xff), static_cast<int>(color & 0xff), 255);
  }
  if (MemImg_Setup(&orig->memImage, width, height, transparent, is32 ? kSoftColor32 : kSoftColor16, palette,
                   alphaChannel, 0) < 0) {
    Log_AddUtf16(u"メモリイメージの作成に失敗しました\n");
    return -1;
  }
  return 0;
}

int DepthBitsCode(int bits) { return bits == 24 ? 1 : bits == 32 ? 2 : 0; }

}  // namespace

int GraphHandle_SetupImage(const GraphCreateParams* params, int graph, int width, int height,
                           int /*textureFlag*/, int alphaChannel, int palette, int paletteBitCount,
                           int imageKind, int mipOverride, int loaderThread) {
  if (GraphHandle_GetRecord(graph, 1) == nullptr) return -1;
  GraphFormatDesc desc;
  GraphFormatDesc_Setup(&desc, params, width, height, alphaChannel, palette, paletteBitCount, imageKind,
                        mipOverride);
  const bool texture = desc.hardwareFlag != 0;
  const int blockCompressed = imageKind >= 1 && imageKind <= 7 ? 1 : 0;
  static thread_local GraphTexturePiece cut[kGraphTexturePieceMax];
  int pieceCount = 0;
  size_t backEndSize = 0;
  if (texture) {
    pieceCount = GraphTexture_CutPieces(params, width, height, blockCompressed, cut);
    if (pieceCount < 0) return -1;
    backEndSize = static_cast<size_t>(std::max(0, Graphics_Hardware_GetGraphTextureRecordSize_PF()));
    backEndSize = (backEndSize + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
  }
  const size_t piecesBytes = sizeof(GraphTexturePiece) * static_cast<size_t>(pieceCount);
  const size_t headBytes =
      (sizeof(GraphOrigData) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
  const size_t piecesEnd =
      (headBytes + piecesBytes + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
  auto block =
      static_cast<uint8_t*>(DV_ALLOC_ZERO(piecesEnd + backEndSize * static_cast<size_t>(pieceCount)));
  if (block == nullptr) {
    Log_AddUtf16(u"グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
    return -1;
  }
  GraphHandleData* record = GraphHandle_GetRecord(graph, 1);
  if (record->orig != nullptr) {
    // Set up again: the image it had goes first, as at deletion.
    GraphHandle_ReleaseImage(record);
  }
  auto orig = reinterpret_cast<GraphOrigData*>(block);
  record->orig = orig;
  orig->movieHandle = -1;
  orig->format = desc;
  orig->transparentColor = params->transparentColor;
  orig->unsplitFlag = params->unsplitFlag;
  orig->width = width;
  orig->height = height;
  orig->referenceCount = 1;
  record->moduleOwned = params->moduleOwned;
  record->keptByDeleteAll = params->keptByDeleteAll;
  record->usePosX = record->usePosY = 0;
  record->usePosXF = record->usePosYF = 0.0f;
  record->width = width;
  record->height = height;
  record->widthF = static_cast<float>(width);
  record->heightF = static_cast<float>(height);
  if (texture) {
    orig->formatCode = GraphFormat_CodeFromDesc(&desc);
    orig->mipLevelCount = desc.mipLevelCount;
    orig->pieceCount = pieceCount;
    orig->pieces = reinterpret_cast<GraphTexturePiece*>(block + headBytes);
    for (int i = 0; i < pieceCount; ++i) {
      orig->pieces[i] = cut[i];
      orig->pieces[i].backEnd =
          backEndSize > 0 ? block + piecesEnd + backEndSize * static_cast<size_t>(i) : nullptr;
    }
    if (desc.drawableFlag && params->depthBufferFlag) {
      orig->depthBufferFlag = 1;
      orig->depthBufferBitsCode = DepthBitsCode(params->depthBufferBitDepth);
    }
    if (Graphics_Hardware_CreateGraphTextures_PF(orig, loaderThread) < 0) return -1;
  } else if (SetupMemImage(params, orig, width, height, alphaChannel, palette) < 0) {
    return -1;
  }
  return GraphHandle_BuildDrawPieces(graph, 0, loaderThread);
}

int GraphHandle_BuildDrawPieces(int graph, int floatMode, int loaderThread) {
  GraphHandleData* record = GraphHandle_GetRecord(graph, loaderThread);
  if (record == nullptr || record->orig == nullptr) return -1;
  GraphOrigData* orig = record->orig;
  if (!GraphOrig_IsTexture(orig)) {
    MemImg_Release(&record->memImage);
    MemImg_MakeSub(&record->memImage, &orig->memImage, record->usePosX, record->usePosY, record->width,
                   record->height);
    return 0;
  }
  // An image never cuts into more pieces than the overlap table holds.
  const int pieceCount = std::min(orig->pieceCount, kGraphTexturePieceMax);
  uint8_t overlaps[kGraphTexturePieceMax];
  int count = 0;
  for (int i = 0; i < pieceCount; ++i) {
    const GraphTexturePiece& piece = orig->pieces[i];
    const bool hit = floatMode ? OverlapsF(piece.x, piece.usedWidth, record->usePosXF, record->widthF) &&
                                     OverlapsF(piece.y, piece.usedHeight, record->usePosYF, record->heightF)
                               : Overlaps(piece.x, piece.usedWidth, record->usePosX, record->width) &&
                                     Overlaps(piece.y, piece.usedHeight, record->usePosY, record->height);
    overlaps[i] = hit ? 1 : 0;
    count += hit ? 1 : 0;
  }
  if (count == 0) {
    Log_AddUtf16(u"テクスチャ描画情報の作成に失敗しました\n");
    return -1;
  }
  if (count > kGraphDrawPieceInline) {
    const int size = static_cast<int>(offsetof(GraphHandleData, drawPieces) + sizeof(GraphDrawPiece) * count);
    if (size > record->header.recordSize && Handle_ResizeRecord(graph, size) < 0) {
      Log_AddUtf16(u"画像描画情報格納用メモリの確保に失敗しました\n");
      return -1;
    }
    record = GraphHandle_GetRecord(graph, 1);
    if (record == nullptr) return -1;
  }
  record->drawPieceCount = count;
  int next = 0;
  for (int i = 0; i < pieceCount; ++i) {
    if (!overlaps[i]) continue;
    GraphDrawPiece_Fill(&record->drawPieces[next++], &orig->pieces[i], floatMode, record->usePosX,
                        record->usePosY, record->width, record->height, record->usePosXF, record->usePosYF,
                        record->widthF, record->heightF);
  }
  return 0;
}

namespace {

// A memory image again in the other colour type, its pixels converted; false when it stays.
bool ResetupOrig(GraphOrigData* orig, int is32) {
  MemImgBase* base = orig->memImage.base;
  if (GraphOrig_IsTexture(orig) || base == nullptr || orig->format.blendImageFlag || base->paletteFlag) return false;
  const int colorType = is32 ? kSoftColor32 : kSoftColor16;
  if (base->colorType == colorType) return false;
  const uint32_t color = orig->transparentColor;
  const uint32_t transparent = ColorData_PackColor(
      MemImg_StandardColorData(colorType, base->alphaFlag, 0), static_cast<int>((color >> 16) & 0xff),
      static_cast<int>((color >> 8) & 0xff), static_cast<int>(color & 0xff), 255);
  MEMIMG fresh{};
  if (MemImg_Setup(&fresh, orig->memImage.width, orig->memImage.height, transparent, colorType, 0, base->alphaFlag,
                   base->runTable != nullptr) < 0) {
    Log_AddUtf16(u"メモリイメージの作成に失敗しました\n");
    return false;
  }
  // Converted now; a graph with a reload source is filled again by the restore afterwards.
  MemImg_CopyRect(&fresh, &orig->memImage, nullptr, 0, 0);
  if (fresh.base->runTable != nullptr) MemImg_BuildRunTable(fresh.base);
  MemImg_Release(&orig->memImage);
  orig->memImage = fresh;
  orig->format.colorBitDepth = is32 ? 32 : 16;
  const int alpha = fresh.base->alphaFlag;
  orig->formatCode = is32 ? (alpha ? GraphFormat_Memory32Alpha : GraphFormat_Memory32)
                          : (alpha ? GraphFormat_Memory16Alpha : GraphFormat_Memory16);
  return true;
}

}  // namespace

int GraphHandle_ResetupMemoryImages(int colorBits) {
  HandleTypeEntry& entry = HandleTypeTable[HandleType_Graph];
  if (!entry.registered || entry.count <= 0) return 0;
  const int is32 = colorBits == 32 ? 1 : 0;
  for (int slot = entry.lowest; slot <= entry.highest; ++slot) {
    auto graph = reinterpret_cast<GraphHandleData*>(entry.slots[slot]);
    if (graph != nullptr && graph->orig != nullptr) graph->orig->restoredFlag = 0;
  }
  for (int slot = entry.lowest; slot <= entry.highest; ++slot) {
    auto graph = reinterpret_cast<GraphHandleData*>(entry.slots[slot]);
    if (graph == nullptr || graph->orig == nullptr) continue;
    GraphOrigData* orig = graph->orig;
    if (!orig->restoredFlag) {
      ResetupOrig(orig, is32);
      orig->restoredFlag = 1;
    }
    // Every view follows its shared image.
    if (graph->memImage.base != nullptr && graph->memImage.base != orig->memImage.base) {
      MemImg_Release(&graph->memImage);
      MemImg_MakeSub(&graph->memImage, &orig->memImage, graph->usePosX, graph->usePosY, graph->width,
                     graph->height);
    }
  }
  return 0;
}

}  // namespace DiVod
