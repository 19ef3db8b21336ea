// stand-in: see g_load_stand_in.h. No Direct3D back end exists yet, so no texture graph exists
// either: these answer as the software renderer's dispatch would.
#include "media/graphics/g_load_stand_in.h"

#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_reload_source.h"

namespace DiVod {

int Graphics_Hardware_CheckCompressedFormatMismatch_PF(int, int) { return 0; }
int Graphics_Hardware_BltBmpOrBaseImageToGraph3_PF(const IntRect*, int, int, int, const BASEIMAGE*,
                                                   const BASEIMAGE*, int, int, int, int) {
  return 0;
}
int Graphics_Hardware_FillGraphColor_PF(int, int, int, int, int, int) { return 0; }
int Graphics_Hardware_CopyDrawableRect_PF(int, GraphHandleData*, int, int, int, int, int, int, int, int, int,
                                          int, int) {
  return -1;
}
int Graphics_Hardware_LockDrawScreenRead_PF(const IntRect*, BASEIMAGE*, int, GraphHandleData*, int, int, int,
                                            int) {
  return -1;
}
int Graphics_Hardware_UnlockDrawScreenRead_PF() { return 0; }
int GraphHandle_DeriveInto(int newGraph, int floatFlag, int x, float xF, int y, float yF, int width,
                           float widthF, int height, float heightF, int sourceGraph, int loaderThread) {
  GraphHandleData* source = GraphHandle_GetRecord(sourceGraph, loaderThread);
  if (!source || !source->orig) return -1;
  if (x < 0 || y < 0 || x >= source->width || y >= source->height || xF < 0.0f || yF < 0.0f ||
      xF >= source->widthF || yF >= source->heightF) {
    return -1;
  }
  if (x + width > source->width) width = source->width - x;
  if (y + height > source->height) height = source->height - y;
  if (xF + widthF > source->widthF) widthF = source->widthF - xF;
  if (yF + heightF > source->heightF) heightF = source->heightF - yF;
  GraphHandleData* derived = GraphHandle_GetRecord(newGraph, loaderThread);
  if (!derived || derived->orig) return -1;
  derived->orig = source->orig;
  ++source->orig->referenceCount;
  GraphReloadSource_Share(newGraph, sourceGraph, loaderThread);
  derived->imageOffsetX = source->imageOffsetX + x;
  derived->imageOffsetY = source->imageOffsetY + y;
  derived->imageOffsetXF = source->imageOffsetXF + xF;
  derived->imageOffsetYF = source->imageOffsetYF + yF;
  derived->usePosX = source->usePosX + x;
  derived->usePosY = source->usePosY + y;
  derived->usePosXF = source->usePosXF + xF;
  derived->usePosYF = source->usePosYF + yF;
  derived->width = width;
  derived->height = height;
  derived->widthF = widthF;
  derived->heightF = heightF;
  derived->moduleOwned = source->moduleOwned;
  derived->keptByDeleteAll = source->keptByDeleteAll;
  return GraphHandle_BuildDrawPieces(newGraph, floatFlag, loaderThread);
}

}  // namespace DiVod
