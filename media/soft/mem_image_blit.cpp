/*
 * Draws one image onto another, either at its own size or stretched and mirrored into a rectangle.
 * Both entry points follow the same path: check the images, clip the destination, choose a row
 * loop compiled for this exact combination of formats and blend options, describe the pixels to
 * visit in a BlitWalk, then call the loop once. Mode, parameter, brightness and clip come from the
 * global draw state, and the product tables must have been built before the first draw. A stretch
 * that turns out to be unmirrored and of equal size is handed to the unscaled blit.
 */
#include "media/soft/mem_image_blit.h"

#include <algorithm>
#include <cstring>

#include "media/base/memory.h"
#include "media/base/saturate.h"
#include "media/soft/blend_kernels.h"
#include "media/soft/mem_image_blit_loops.h"
#include "media/soft/mem_image_draw_state.h"
#include "media/soft/soft_blend_weights.h"

namespace DiVod {

namespace {

using MemImgBlit::BlitLoop;
using MemImgBlit::BlitWalk;
using MemImgBlit::ScaledLoop;
using MemImgBlit::UnscaledLoop;
using SoftBlit::BlitValues;

// Collects once per draw what the loops would otherwise look up per pixel. The parameter and each
// brightness byte are cut to 8 bits, so they stay inside the 256 table rows. brightRow runs blue,
// green, red, since drawBright is 0x00RRGGBB and k = 0 takes the lowest byte.
BlitValues ValuesOfCall(const MemImgBase* source) {
  const MemImgDrawState& state = MemImgDrawStateGlobal;
  BlitValues values;
  int param = state.blendParam & 0xFF;
  values.param = param;
  values.paramRow = BlendMulTable[param];
  values.paramSigned = BlendSignedMulRow(param);
  for (int k = 0; k < 3; ++k) values.brightRow[k] = BlendMulTable[(state.drawBright >> (8 * k)) & 0xFF];
  values.palette = static_cast<const uint8_t*>(source->palette);
  values.transparentColor = source->transparentColor;
  SoftBlit::SetWordWeights(values);
  return values;
}

// Target and source must share colour type 0 or 1; targets with a palette or alpha and blend
// graphs smaller than the source are refused.
bool CanDraw(const MEMIMG* target, const MEMIMG* source, const MEMIMG* blendGraph) {
  if (!MemImg_IsValid(target) || !MemImg_IsValid(source)) return false;
  const MemImgBase* targetBase = target->base;
  const MemImgBase* sourceBase = source->base;
  if (sourceBase->colorType != targetBase->colorType) return false;
  if (targetBase->paletteFlag == 1 || targetBase->alphaFlag == 1) return false;
  if (sourceBase->colorType != MemImgColor_16 && sourceBase->colorType != MemImgColor_32) return false;
  if (sourceBase->paletteFlag == 1 && !sourceBase->palette) return false;
  if (blendGraph) {
    if (!MemImg_IsValid(blendGraph)) return false;
    if (blendGraph->width < source->width || blendGraph->height < source->height) return false;
  }
  return true;
}

// The palette flag is tested first, so a source with both flags set counts as a palette source.
int SourceKindOf(const MemImgBase* source) {
  if (source->paletteFlag == 1) return SoftBlit::Source_Palette;
  return source->alphaFlag == 1 ? SoftBlit::Source_DirectAlpha : SoftBlit::Source_Direct;
}

// The mode picks the source its loops are compiled in; that source picks the loop.
template <template <typename> class Loop>
BlitLoop ChooseLoop(int colorType, int kind, int mode, bool graph, bool white, bool transparent) {
  return SoftBlit::WithMode<BlitLoop>(mode, [&](auto m) -> BlitLoop {
    return MemImgBlit::LoopOfMode<Loop, m.value>(colorType, kind, graph, white, transparent);
  });
}

// The loop of a call from the draw state and the options, or null when nothing is drawn. The
// unscaled blit copies a source with alpha in mode 0 at full brightness without a graph.
template <template <typename> class Loop>
BlitLoop LoopOfCall(const MemImgBase* source, bool graph, bool transparent, bool copiesAlphaSources) {
  int kind = SourceKindOf(source);
  // The mode is reduced before the loop is chosen: mode 1 with parameter 255 arrives here as 0 and
  // so can also reach the copying case below.
  const int mode = MemImg_EffectiveBlendMode(
      MemImgDrawStateGlobal.blendMode, MemImgDrawStateGlobal.blendParam, kind == SoftBlit::Source_Palette);
  if (mode < 0) return nullptr;
  const bool white = MemImg_IsWhiteBright(MemImgDrawStateGlobal.drawBright);
  if (copiesAlphaSources && kind == SoftBlit::Source_DirectAlpha && mode == 0 && white && !graph &&
      !transparent) {
    kind = SoftBlit::Source_DirectAlphaCopied;
  }
  return ChooseLoop<Loop>(source->colorType, kind, mode, graph, white, transparent);
}

// Both products are widened to intptr_t before multiplying, so a large image cannot overflow an
// int and a negative pitch still works.
uint8_t* PixelAddress(const MEMIMG* image, int x, int y, int bytesPerPixel) {
  return image->pixels + static_cast<intptr_t>(y) * image->base->pitch +
         static_cast<intptr_t>(x) * bytesPerPixel;
}

}  // namespace

int MemImg_DrawAt(MEMIMG* target, const MEMIMG* source, int x, int y, int transparentFlag,
                  const MEMIMG* blendGraph) {
  if (!CanDraw(target, source, blendGraph)) return 0;
  // From here on blendGraph is the image that weights hands out, and whether the draw has a graph
  // is judged from that pointer. Keep weights in scope until the loop has run.
  const SoftBlendWeights weights(blendGraph, source->width, source->height);
  if (weights.Failed()) return -1;
  blendGraph = weights.Image();
  const MemImgBase* sourceBase = source->base;
  const bool transparent = transparentFlag != 0 && sourceBase->useTransparentColor != 0;

  // The far edges are summed in 64 bits and saturated: x = 2147483600 with a width of 100 ends at
  // 2147483647 instead of wrapping to a negative edge.
  IntRect drawn = {x, y, SaturateToInt32(int64_t{x} + source->width), SaturateToInt32(int64_t{y} + source->height)};
  IntRect clip = MemImg_TargetClip(target->width, target->height);
  Rect_ClipToRect(&drawn, &clip);
  const int width = drawn.right - drawn.left;
  const int height = drawn.bottom - drawn.top;
  if (width <= 0 || height <= 0) return 0;
  // What clipping cut off on the left and top is skipped in the source too: x = -10 against a clip
  // starting at 0 gives offsetX = 10, so drawing starts at source column 10.
  const int offsetX = drawn.left - x;
  const int offsetY = drawn.top - y;

  const bool graph = blendGraph != nullptr;
  BlitLoop loop = LoopOfCall<UnscaledLoop>(sourceBase, graph, transparent, true);
  if (!loop) return 0;

  BlitWalk walk = {};
  walk.width = width;
  walk.height = height;
  // The target's pixel size follows from its colour type. The source uses its own bytesPerPixel,
  // because a palette source shares the colour type without having to share the pixel size.
  walk.target =
      PixelAddress(target, drawn.left, drawn.top, target->base->colorType == MemImgColor_16 ? 2 : 4);
  walk.targetPitch = target->base->pitch;
  walk.source = PixelAddress(source, offsetX, offsetY, sourceBase->bytesPerPixel);
  walk.sourcePitch = sourceBase->pitch;
  if (graph) {
    walk.graph = PixelAddress(blendGraph, offsetX, offsetY, 1);
    walk.graphPitch = blendGraph->base->pitch;
  }
  loop(walk, ValuesOfCall(sourceBase));
  return 0;
}

int MemImg_DrawStretched(MEMIMG* target, const MEMIMG* source, const IntRect* rect, int transparentFlag,
                         const MEMIMG* blendGraph) {
  if (!MemImg_IsValid(target) || !MemImg_IsValid(source)) return 0;
  const MemImgBase* sourceBase = source->base;
  const bool transparent = transparentFlag != 0 && sourceBase->useTransparentColor != 0;

  IntRect box = *rect;
  // A rectangle with reversed edges asks for mirroring. The direction is remembered before the
  // swap, so the clipping below can rely on ordered edges.
  const int directionX = box.left > box.right ? -1 : 1;
  const int directionY = box.top > box.bottom ? -1 : 1;
  if (directionX < 0) std::swap(box.left, box.right);
  if (directionY < 0) std::swap(box.top, box.bottom);
  const int64_t boxWidth = static_cast<int64_t>(box.right) - box.left;
  const int64_t boxHeight = static_cast<int64_t>(box.bottom) - box.top;
  if (boxWidth == 0 || boxHeight == 0) return 0;
  // The caller's blendGraph is passed on unchanged, because MemImg_DrawAt prepares its own
  // weights.
  if (boxWidth == source->width && boxHeight == source->height && directionX > 0 && directionY > 0) {
    return MemImg_DrawAt(target, source, box.left, box.top, transparent ? 1 : 0, blendGraph);
  }
  // The 65536 limit keeps both steps at 1 or more even for a box one pixel wide; a step of 0 would
  // divide by zero below and never end the column walk. It also keeps the rounding loss of a step,
  // summed over the source, under one target pixel, so the last column and row stay inside the
  // source.
  if (source->width <= 0 || source->height <= 0 || source->width > 65536 || source->height > 65536) return 0;
  if (!CanDraw(target, source, blendGraph)) return 0;
  const SoftBlendWeights weights(blendGraph, source->width, source->height);
  if (weights.Failed()) return -1;
  blendGraph = weights.Image();

  // The 16.16 walk in 64 bits: a box of 32,768 pixels or more (up to the int range's full width)
  // has steps and offsets past 32 bits; smaller boxes walk exactly as in 32 bits.
  const int64_t horizontalStep = boxWidth * 65536 / source->width;
  // A step is the number of target pixels per source pixel in 16.16: 100 source rows in a box of
  // 200 give 131072, in a box of 50 they give 32768.
  const int64_t verticalStep = boxHeight * 65536 / source->height;

  IntRect clipped = box;
  IntRect clip = MemImg_TargetClip(target->width, target->height);
  Rect_ClipToRect(&clipped, &clip);
  // A box wholly outside the target may lie anywhere: nothing of it is measured.
  const int width = clipped.right - clipped.left;
  const int height = clipped.bottom - clipped.top;
  if (width <= 0 || height <= 0) return 0;
  const int64_t skippedX = (static_cast<int64_t>(clipped.left) - box.left) * 65536;
  const int64_t skippedY = (static_cast<int64_t>(clipped.top) - box.top) * 65536;
  // The quotient is the source column under the first visible pixel, and the remainder tells how
  // much of it is already used up. At double width with 3 pixels cut off, 196608 / 131072 gives
  // column 1 with 65536 left over, so one more target pixel belongs to that column.
  const int columnOffset = static_cast<int>(skippedX / horizontalStep);
  const int rowOffset = static_cast<int>(skippedY / verticalStep);

  const bool graph = blendGraph != nullptr;
  BlitLoop loop = LoopOfCall<ScaledLoop>(sourceBase, graph, transparent, false);
  if (!loop) return 0;

  // A mirrored draw starts at the far end of the source and moves backwards through the negative
  // pitch and column step set below.
  const int sourceX = directionX > 0 ? columnOffset : source->width - 1 - columnOffset;
  const int sourceY = directionY > 0 ? rowOffset : source->height - 1 - rowOffset;
  const int sourceBytes = sourceBase->bytesPerPixel;
  BlitWalk walk = {};
  walk.width = width;
  walk.height = height;
  walk.verticalStep = verticalStep;
  walk.verticalStart = verticalStep - skippedY % verticalStep;
  walk.target =
      PixelAddress(target, clipped.left, clipped.top, target->base->colorType == MemImgColor_16 ? 2 : 4);
  walk.targetPitch = target->base->pitch;
  walk.source = PixelAddress(source, sourceX, sourceY, sourceBytes);
  walk.sourcePitch = directionY * static_cast<intptr_t>(sourceBase->pitch);
  walk.sourceColumnStep = directionX * sourceBytes;
  if (graph) {
    walk.graph = PixelAddress(blendGraph, sourceX, sourceY, 1);
    walk.graphPitch = directionY * static_cast<intptr_t>(blendGraph->base->pitch);
    walk.graphColumnStep = directionX;
  }
  // The horizontal walk is the same in every row: it is taken once, into a table of columns. The
  // table of a draw no wider than a large screen lives on the stack, so the draw of every frame
  // allocates nothing; a wider one that cannot get its table reports the failure.
  constexpr int kStackColumns = 4096;
  int32_t stackColumns[kStackColumns];
  // The table must outlive the loop call, and only a table from the heap is freed after it.
  int32_t* columns =
      width <= kStackColumns ? stackColumns : static_cast<int32_t*>(DV_ALLOC(sizeof(int32_t) * width));
  if (!columns) return -1;
  int64_t horizontal = horizontalStep - skippedX % horizontalStep;
  int32_t column = 0;
  for (int i = 0; i < width; ++i) {
    columns[i] = column;
    // Each target pixel uses up 65536 of the current source column. When shrinking to half (step
    // 32768) the inner loop runs twice per pixel, giving columns 0, 2, 4; when enlarging, a column
    // repeats until its share is spent.
    horizontal -= 65536;
    while (horizontal <= 0) horizontal += horizontalStep, ++column;
  }
  walk.columns = columns;
  // Recognises an exact doubling from the finished table. Phase 1 means clipping left the first
  // source pixel a single target pixel: 0, 1, 1, 2, 2 matches (i + 1) / 2. Tripling gives 0, 0, 0
  // and fails at i = 2. Mirrored draws are left out, as the doubled row reads its source forwards.
  if (directionX > 0 && width >= 2) {
    walk.doubledPhase = columns[1] == columns[0] ? 0 : 1;
    walk.doubled = true;
    for (int i = 0; i < width && walk.doubled; ++i) walk.doubled = columns[i] == (i + walk.doubledPhase) / 2;
  }
  loop(walk, ValuesOfCall(sourceBase));
  if (columns != stackColumns) DV_FREE(columns);
  return 0;
}

}  // namespace DiVod
