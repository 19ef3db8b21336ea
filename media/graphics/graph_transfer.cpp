// Image transfer into graphs and reading back (see graph_transfer.h).
#include "media/graphics/graph_transfer.h"

#include <algorithm>
#include <cstring>

#include "media/base/log.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_hardware.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_reload_source.h"
#include "media/graphics/graph_texture.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/rect_clip.h"
#include "media/image/base_image_edit.h"
#include "media/image/color_value.h"
#include "media/image/dds_image.h"
#include "media/soft/standard_color_data.h"

namespace DiVod {

namespace {

// A palette memory image whose transparent value matches no index.
constexpr uint32_t kNoTransparentPaletteIndex = 0xffff;

// 1 between DrawScreen_LockRead and DrawScreen_UnlockRead.
int g_screenReadLocked = 0;

bool IsBlockCompressed(const BASEIMAGE* image) {
  return image->format.formatKind >= kColorFormatDxt1 && image->format.formatKind <= kColorFormatBc7Srgb;
}

int RoundUp4(int value) { return (value + 3) & ~3; }

void ClipToImage(IntRect* rect, const BASEIMAGE* image) {
  if (rect->right > image->width) rect->right = image->width;
  if (rect->bottom > image->height) rect->bottom = image->height;
}

// The first palette entry equal to the graph's own transparent colour becomes the transparent
// value; without one no index is transparent.
void MarkTransparentPaletteIndex(GraphOrigData* orig) {
  MemImgBase* base = orig->memImage.base;
  if (!base || !base->paletteFlag || !base->palette) return;
  const ColorData* standard = MemImg_StandardColorData(base->colorType, base->alphaFlag, 0);
  const uint32_t key = orig->transparentColor;
  const uint32_t packed =
      ColorData_PackColor(standard, (key >> 16) & 0xff, (key >> 8) & 0xff, key & 0xff, 255);
  base->transparentColor = kNoTransparentPaletteIndex;
  // Entries past those the image uses hold leftovers, not colours of the image.
  const int used = base->paletteUsed > 0 && base->paletteUsed < 256 ? base->paletteUsed : 256;
  for (int index = 0; index < used; ++index) {
    const bool equal =
        base->colorType == MemImgColor_32
            ? ((static_cast<const uint32_t*>(base->palette)[index] ^ packed) & 0xffffff) == 0
            : static_cast<const uint16_t*>(base->palette)[index] == static_cast<uint16_t>(packed);
    if (equal) {
      base->transparentColor = static_cast<uint32_t>(index);
      return;
    }
  }
}

// Copies a graph's rectangle into the memory image it shares.
int TransferToMemoryGraph(GraphHandleData* record, const IntRect& rect, int destX, int destY,
                          const BASEIMAGE* image, const BASEIMAGE* alpha, int transparentFlag,
                          int wholeImage) {
  GraphOrigData* orig = record->orig;
  int width = rect.right - rect.left;
  int height = rect.bottom - rect.top;
  int limitWidth = wholeImage ? orig->memImage.width : record->width;
  int limitHeight = wholeImage ? orig->memImage.height : record->height;
  if (destX < 0 || destY < 0) return -1;
  if (destX + width > limitWidth) width = limitWidth - destX;
  if (destY + height > limitHeight) height = limitHeight - destY;
  if (!wholeImage) {
    destX += record->usePosX;
    destY += record->usePosY;
  }
  if (width <= 0 || height <= 0) return 0;
  if (MemImg_CopyFromBaseImage(image, alpha, &orig->memImage, rect.left, rect.top, width, height, destX,
                               destY, transparentFlag) < 0) {
    return -1;
  }
  MarkTransparentPaletteIndex(orig);
  return 0;
}

// A decoded (ARGB8) copy of a block-compressed image header, or the header as it is.
struct WorkImage {
  BASEIMAGE image{};
  bool decoded = false;
  ~WorkImage() {
    if (decoded) BaseImage_Free(&image);
  }
  int Decode() {
    if (BaseImage_DecodeDxt(&image, 0) < 0) {
      Log_AddUtf16(L"標準イメージ用のメモリ確保に失敗しました\n");
      return -1;
    }
    decoded = true;
    return 0;
  }
};

}  // namespace

int GraphImage_TransferBaseImage(const IntRect* sourceRect, int destX, int destY, int graph,
                                 const BASEIMAGE* image, const BASEIMAGE* alpha, int blendImageFlag,
                                 int transparentFlag, int wholeImage, int loaderThread) {
  if (!g_GraphicsSystem.initialised || !image || !sourceRect) return -1;
  GraphHandleData* record = GraphHandle_GetRecord(graph, loaderThread);
  if (!record || !record->orig) return -1;
  WorkImage colour, alphaWork;
  colour.image = *image;
  if (alpha) alphaWork.image = *alpha;
  IntRect rect = *sourceRect;
  if (IsBlockCompressed(image)) {
    colour.image.width = RoundUp4(colour.image.width);
    colour.image.height = RoundUp4(colour.image.height);
    rect = {RoundUp4(rect.left), RoundUp4(rect.top), RoundUp4(rect.right), RoundUp4(rect.bottom)};
  }
  const bool cubeGraph = record->orig->format.cubeMapFlag != 0;
  if (cubeGraph != (image->imageCount != 0)) return -1;
  // The rectangle may run past the image (a graph's offset plus the image size does); only the
  // part inside the images is read.
  if (rect.left < 0 || rect.top < 0) return -1;
  ClipToImage(&rect, &colour.image);
  if (alpha) ClipToImage(&rect, &alphaWork.image);
  if (rect.right - rect.left < 1 || rect.bottom - rect.top < 1) return 0;

  const bool texture = GraphOrig_IsTexture(record->orig);
  int decodeColour = 0, decodeAlpha = 0;
  if (texture) {
    Graphics_Hardware_CheckCompressedFormatMismatch_PF(record->orig, image->format.formatKind, &decodeColour,
                                                       alpha ? alpha->format.formatKind : -1, &decodeAlpha);
  } else {
    decodeColour = IsBlockCompressed(image);
    decodeAlpha = alpha && IsBlockCompressed(alpha);
  }
  if ((decodeColour && colour.Decode() < 0) || (decodeAlpha && alphaWork.Decode() < 0)) return -1;
  const BASEIMAGE* alphaImage = alpha ? &alphaWork.image : nullptr;
  if (!texture) {
    return TransferToMemoryGraph(record, rect, destX, destY, &colour.image, alphaImage, transparentFlag,
                                 wholeImage);
  }
  return Graphics_Hardware_BltBmpOrBaseImageToGraph3_PF(&rect, destX, destY, graph, &colour.image, alphaImage,
                                                        blendImageFlag, transparentFlag, wholeImage,
                                                        loaderThread) < 0
             ? -1
             : 0;
}

int GraphImage_TransferAt(const BASEIMAGE* image, const BASEIMAGE* alpha, int x, int y, int graph,
                          int transparentFlag, int loaderThread) {
  if (!g_GraphicsSystem.initialised || !image) return -1;
  GraphHandleData* record = GraphHandle_GetRecord(graph, loaderThread);
  if (!record || !record->orig) return -1;
  record->imageOffsetX = x;
  record->imageOffsetY = y;
  record->imageOffsetXF = static_cast<float>(x);
  record->imageOffsetYF = static_cast<float>(y);
  const IntRect rect = {x, y, x + image->width, y + image->height};
  return GraphImage_TransferBaseImage(&rect, 0, 0, graph, image, alpha, record->orig->format.blendImageFlag,
                                      transparentFlag, 0, loaderThread);
}

int GraphImage_TransferImageRect(const BASEIMAGE* image, const BASEIMAGE* alpha, const IntRect* sourceRect,
                                 int destX, int destY, int graph, int transparentFlag, int loaderThread) {
  if (!g_GraphicsSystem.initialised || !image || !sourceRect) return -1;
  GraphHandleData* record = GraphHandle_GetRecord(graph, loaderThread);
  if (!record || !record->orig) return -1;
  record->imageOffsetX = sourceRect->left - destX;
  record->imageOffsetY = sourceRect->top - destY;
  record->imageOffsetXF = static_cast<float>(record->imageOffsetX);
  record->imageOffsetYF = static_cast<float>(record->imageOffsetY);
  return GraphImage_TransferBaseImage(sourceRect, destX, destY, graph, image, alpha,
                                      record->orig->format.blendImageFlag, transparentFlag, 0, loaderThread);
}

int GraphImage_TransferDivided(const BASEIMAGE* image, const BASEIMAGE* alpha, const DividedCells* cells,
                               const int* graphs, int transparentFlag, int loaderThread) {
  if (!g_GraphicsSystem.initialised || !image || !cells || !graphs || cells->count <= 0 ||
      cells->columns <= 0)
    return -1;
  const auto cellX = [cells](int j) {
    const int column = j % cells->columns;
    return (cells->reverse ? cells->columns - 1 - column : column) * cells->columnStep;
  };
  const auto cellY = [cells](int j) { return j / cells->columns * cells->rowStep; };
  const GraphHandleData* first = GraphHandle_GetRecord(graphs[0], loaderThread);
  if (!first || !first->orig) return -1;
  bool whole = true;
  for (int j = 0; j < cells->count; ++j) {
    const GraphHandleData* record = GraphHandle_GetRecord(graphs[j], loaderThread);
    if (!record || !record->orig) return -1;
    whole =
        whole && record->orig == first->orig && record->usePosX == cellX(j) && record->usePosY == cellY(j);
  }
  if (!whole) {
    int result = 0;
    for (int j = 0; j < cells->count; ++j) {
      if (GraphImage_TransferAt(image, alpha, cellX(j), cellY(j), graphs[j], transparentFlag, loaderThread) <
          0)
        result = -1;
    }
    return result;
  }
  for (int j = 0; j < cells->count; ++j) {
    GraphHandleData* record = GraphHandle_GetRecord(graphs[j], loaderThread);
    record->imageOffsetX = cellX(j);
    record->imageOffsetY = cellY(j);
    record->imageOffsetXF = static_cast<float>(record->imageOffsetX);
    record->imageOffsetYF = static_cast<float>(record->imageOffsetY);
  }
  const IntRect all = {0, 0, image->width, image->height};
  return GraphImage_TransferBaseImage(&all, 0, 0, graphs[0], image, alpha, first->orig->format.blendImageFlag,
                                      transparentFlag, 1, loaderThread) < 0
             ? -1
             : 0;
}

namespace {

// The images a blit reads: bitmap views in bitmap mode, else the given images.
struct BlitSources {
  BASEIMAGE colourView{};
  BASEIMAGE alphaView{};
  const BASEIMAGE* colour = nullptr;
  const BASEIMAGE* alpha = nullptr;

  int Take(const ColorData* colorData, void* bitmap, void* alphaBitmap, int bitmapMode,
           const BASEIMAGE* image, const BASEIMAGE* alphaImage) {
    if (!bitmapMode) {
      colour = image;
      alpha = alphaImage;
      return image ? 0 : -1;
    }
    if (BaseImage_ViewOfBitmap_PF(bitmap, colorData, &colourView) < 0) return -1;
    colour = &colourView;
    if (alphaBitmap) {
      if (BaseImage_ViewOfBitmap_PF(alphaBitmap, colorData, &alphaView) < 0) return -1;
      alpha = &alphaView;
    }
    return 0;
  }
};

}  // namespace

int GraphImage_BlitToGraph(const ColorData* colorData, void* bitmap, void* alphaBitmap, int bitmapMode,
                           const BASEIMAGE* image, const BASEIMAGE* alpha, int x, int y, int graph) {
  BlitSources sources;
  if (sources.Take(colorData, bitmap, alphaBitmap, bitmapMode, image, alpha) < 0) return -1;
  if (GraphImage_TransferAt(sources.colour, sources.alpha, x, y, graph,
                            !GraphCreateSetting_GetTransColorNotUsed(), 0) < 0) {
    return -1;
  }
  int noRecord = 0;
  return GraphReloadSource_Set(&noRecord, graph, nullptr, colorData, bitmapMode ? bitmap : nullptr,
                               bitmapMode ? alphaBitmap : nullptr, nullptr, 0, nullptr, 0,
                               bitmapMode ? nullptr : image, bitmapMode ? nullptr : alpha, 0, 0,
                               GraphCreateSetting_GetTransColorNotUsed(), -1, 0);
}

int GraphImage_BlitRectToGraph(const ColorData* colorData, void* bitmap, void* alphaBitmap, int bitmapMode,
                               const BASEIMAGE* image, const BASEIMAGE* alpha, const IntRect* sourceRect,
                               int destX, int destY, int graph) {
  BlitSources sources;
  if (sources.Take(colorData, bitmap, alphaBitmap, bitmapMode, image, alpha) < 0) return -1;
  return GraphImage_TransferImageRect(sources.colour, sources.alpha, sourceRect, destX, destY, graph,
                                      !GraphCreateSetting_GetTransColorNotUsed(), 0);
}

namespace {

int Clamp255(int value) { return value < 0 ? 0 : (value > 255 ? 255 : value); }

}  // namespace

int GraphHandle_FillColor(int graph, int red, int green, int blue, int alpha, int loaderThread) {
  GraphHandleData* record = GraphHandle_GetRecord(graph, loaderThread);
  if (!record || !record->orig) return -1;
  red = Clamp255(red);
  green = Clamp255(green);
  blue = Clamp255(blue);
  alpha = Clamp255(alpha);
  if (!GraphOrig_IsTexture(record->orig)) {
    // The graph's own view is its rectangle, so a derived graph fills only its part.
    MemImg_FillArea(&record->memImage, nullptr, Color_PackScreen(red, green, blue));
    return 0;
  }
  if (record->width != record->orig->width || record->height != record->orig->height) {
    return GraphImage_FillRect(graph, 0, 0, record->width, record->height, red, green, blue, alpha);
  }
  const int result = Graphics_Hardware_FillGraphColor_PF(graph, red, green, blue, alpha, loaderThread);
  if (result != 2) return result < 0 ? -1 : 0;
  // Not drawable: through an image of the graph's size.
  BASEIMAGE fill{};
  if (BaseImage_AllocARGB8(record->width, record->height, &fill) < 0) return -1;
  BaseImage_Fill(&fill, red, green, blue, alpha);
  const int blit = GraphImage_BlitToGraph(nullptr, nullptr, nullptr, 0, &fill, nullptr, 0, 0, graph);
  BaseImage_Free(&fill);
  return blit;
}

namespace {

// The software image behind a draw target: a live memory graph's view, else the main screen.
MEMIMG* SoftImageOfTarget(int target, GraphHandleData** graphRecord) {
  GraphHandleData* record = target >= 0 ? GraphHandle_GetRecord(target, 0) : nullptr;
  if (graphRecord) *graphRecord = record;
  if (record && record->orig) return GraphOrig_IsTexture(record->orig) ? nullptr : &record->memImage;
  return &g_GraphicsSystem.screenImages[SoftScreen_Main];
}

// What a read or copy of a target that is not a graph may cover: the current draw target's size
// (a shadow map being drawn into has its own), held to the screen's, which is what is read.
void ScreenReadSize(int* width, int* height) {
  GraphHandle_GetSize(kGraphBackScreen, width, height);
  const DrawTargetBlock& target = g_GraphicsSystem.drawTarget;
  *width = std::min(*width, target.width);
  *height = std::min(*height, target.height);
}

// What a read or copy of a target may cover: a live graph's size at the mip level read (a level
// below the top one is smaller), else the screen's.
void TargetReadSize(const GraphHandleData* graph, int mipLevel, int* width, int* height) {
  if (graph) {
    Texture_CalcMipLevelSize(graph->width, graph->height, mipLevel, width, height);
  } else {
    ScreenReadSize(width, height);
  }
}

}  // namespace

int GraphImage_CopyDrawableRect(int sourceTarget, int surface, int mipLevel, int x1, int y1, int x2, int y2,
                                int destX, int destY, int destGraph) {
  GraphHandleData* dest = GraphHandle_GetRecord(destGraph, 0);
  if (!dest || !dest->orig) return -1;
  GraphHandleData* source = nullptr;
  MEMIMG* sourceImage = SoftImageOfTarget(sourceTarget, &source);
  if (source && !source->orig) source = nullptr;
  int sourceWidth = 0, sourceHeight = 0;
  TargetReadSize(source, mipLevel, &sourceWidth, &sourceHeight);
  if (x1 < 0 || x1 >= x2 || y1 < 0 || y1 >= y2 || x2 > sourceWidth || y2 > sourceHeight ||
      x2 - x1 + destX > dest->width || y2 - y1 + destY > dest->height || destX < 0 || destY < 0) {
    return -1;
  }
  if (!GraphOrig_IsTexture(dest->orig)) {
    if (!sourceImage) return -1;
    const IntRect rect = {x1, y1, x2, y2};
    return MemImg_CopyRect(&dest->memImage, sourceImage, &rect, destX, destY) < 0 ? -1 : 0;
  }
  return Graphics_Hardware_CopyDrawableRect_PF(destGraph, source, sourceTarget, surface, mipLevel,
                                               sourceWidth, sourceHeight, x1, y1, x2, y2, destX, destY) < 0
             ? -1
             : 0;
}

int DrawScreen_CopyRectToGraph(int x1, int y1, int x2, int y2, int graph) {
  int width = 0, height = 0;
  if (GraphHandle_GetSize(graph, &width, &height) < 0) return -1;
  if (width != x2 - x1 || height != y2 - y1) return -1;
  const DrawTargetBlock& target = g_GraphicsSystem.drawTarget;
  return GraphImage_CopyDrawableRect(target.target, target.surfaceIndex, target.mipLevel, x1, y1, x2, y2, 0,
                                     0, graph);
}

int DrawScreen_CaptureToBaseImage(int x1, int y1, int x2, int y2, BASEIMAGE* image) {
  return DrawScreen_CaptureToBaseImageAt(x1, y1, x2, y2, image, 0, 0);
}

int DrawScreen_CaptureToBaseImageAt(int x1, int y1, int x2, int y2, BASEIMAGE* image, int destX, int destY) {
  if (!image || x1 < 0 || y1 < 0 || x1 >= x2 || y1 >= y2 || destX < 0 || destY < 0) return -1;
  if (image->width < x2 - x1 + destX || image->height < y2 - y1 + destY) return -1;
  const IntRect rect = {x1, y1, x2, y2};
  BASEIMAGE view{};
  if (DrawScreen_LockRead(&rect, &view, -1, -1, -1, 1, 0) < 0) return -1;
  const int result = BaseImage_CopyAt(destX, destY, &view, image);
  DrawScreen_UnlockRead();
  return result < 0 ? -1 : 0;
}

int DrawScreen_LockRead(const IntRect* rect, BASEIMAGE* out, int target, int surface, int mipLevel, int flag1,
                        int flag2) {
  if (!rect || !out) return -1;
  if (target == -1) {
    // The face and level bound to render-target slot 0 are the draw target's.
    const DrawTargetBlock& drawTarget = g_GraphicsSystem.drawTarget;
    target = drawTarget.target;
    surface = drawTarget.surfaceIndex;
    mipLevel = drawTarget.mipLevel;
  } else {
    if (surface == -1) surface = 0;
    if (mipLevel == -1) mipLevel = 0;
  }
  GraphHandleData* record = target >= 0 ? GraphHandle_GetRecord(target, 0) : nullptr;
  if (record && !record->orig) record = nullptr;
  int width = 0, height = 0;
  TargetReadSize(record, mipLevel, &width, &height);
  if (rect->left < 0 || rect->left >= rect->right || rect->right > width || rect->top < 0 ||
      rect->top >= rect->bottom || rect->bottom > height) {
    return -1;
  }
  if (!GraphicsCaps_HardwareActive() || (record && !GraphOrig_IsTexture(record->orig))) {
    MEMIMG* image = record ? &record->memImage : &g_GraphicsSystem.screenImages[SoftScreen_Main];
    if (!MemImg_IsValid(image)) return -1;
    std::memset(out, 0, sizeof(*out));
    out->format = *image->base->colorData;
    out->pitch = image->base->pitch;
    out->pixels = image->pixels + static_cast<intptr_t>(rect->top) * image->base->pitch +
                  static_cast<intptr_t>(rect->left) * image->base->bytesPerPixel;
    out->width = rect->right - rect->left;
    out->height = rect->bottom - rect->top;
  } else if (Graphics_Hardware_LockDrawScreenRead_PF(rect, out, target, record, surface, mipLevel, flag1,
                                                     flag2) < 0) {
    return -1;
  }
  g_screenReadLocked = 1;
  return 0;
}

int DrawScreen_UnlockRead() {
  if (g_screenReadLocked && GraphicsCaps_HardwareActive()) Graphics_Hardware_UnlockDrawScreenRead_PF();
  g_screenReadLocked = 0;
  return 0;
}

int GraphImage_ReadRectToBaseImage(int graph, BASEIMAGE* out, const IntRect* area) {
  if (!out) return -1;
  GraphHandleData* record = nullptr;
  if (graph != kGraphBackScreen) {
    record = GraphHandle_GetRecord(graph, 0);
    if (!record || !record->orig) return -1;
  }
  IntRect rect{};
  if (area) {
    rect = *area;
  } else {
    int width = 0, height = 0;
    if (GraphHandle_GetSize(graph, &width, &height) < 0) return -1;
    rect = {0, 0, width, height};
  }
  if (BaseImage_AllocARGB8(rect.right - rect.left, rect.bottom - rect.top, out) < 0) return -1;
  if (record && GraphOrig_IsTexture(record->orig)) {
    for (int index = 0; index < record->drawPieceCount; ++index) {
      const GraphDrawPiece& piece = record->drawPieces[index];
      IntRect part = {piece.destX, piece.destY, piece.destX + piece.width, piece.destY + piece.height};
      Rect_ClipToRect(&part, &rect);
      if (part.right <= part.left || part.bottom <= part.top) continue;
      BASEIMAGE view{};
      if (DrawScreen_LockRead(&part, &view, graph, 0, 0, 1, index) < 0) {
        BaseImage_Free(out);
        return -1;
      }
      BaseImage_CopyRect(0, 0, view.width, view.height, part.left - rect.left, part.top - rect.top, &view,
                         out);
      DrawScreen_UnlockRead();
    }
    return 0;
  }
  BASEIMAGE view{};
  if (DrawScreen_LockRead(&rect, &view, graph, 0, 0, 1, 0) < 0) {
    BaseImage_Free(out);
    return -1;
  }
  BaseImage_CopyRect(0, 0, view.width, view.height, 0, 0, &view, out);
  DrawScreen_UnlockRead();
  return 0;
}

}  // namespace DiVod
