// The render-target dispatchers: Direct3D 11 and Direct3D 9 run their bodies; the software
// renderer binds, clears and reads nothing.
#include "media/graphics/graphics_hardware.h"
#include "media/graphics/graphics_start.h"
#include "media/windows/d3d11/d3d11_render_target.h"
#include "media/windows/d3d9/d3d9_render_target.h"
#include "media/windows/d3d9/d3d9_upload_pool.h"

namespace DiVod {

namespace {
// Chooses the Direct3D 9 or Direct3D 11 body for each render-target operation from
// g_GraphicsApiType. The value is read again on each call and nothing is remembered here, so a
// change of API takes effect at the next call. The body's result goes back to the caller
// unchanged. With any other API value, binding, clearing, filling and unlocking answer 0, while
// the copy and the read lock answer -1 because they would have had to deliver pixels.
bool D3D11() { return g_GraphicsApiType == GraphicsApi_D3D11; }
bool D3D9() { return g_GraphicsApiType == GraphicsApi_D3D9; }
}  // namespace

int Graphics_Hardware_ApplyDrawTarget_PF(int target, int previousSurface, int previousMipLevel,
                                         GraphHandleData* graph, GraphHandleData* previousGraph, void* shadowMap,
                                         void* previousShadowMap) {
  if (D3D9())
    return Graphics_Hardware_D3D9_ApplyDrawTarget_PF(target, previousSurface, previousMipLevel, graph, previousGraph,
                                                     shadowMap);
  // Of the two shadow maps only the new one goes to the Direct3D 9 body above; the Direct3D 11
  // body also receives the previous one.
  if (!D3D11()) return 0;
  return Graphics_Hardware_D3D11_ApplyDrawTarget_PF(target, previousSurface, previousMipLevel, graph, previousGraph,
                                                    shadowMap, previousShadowMap);
}
int Graphics_Hardware_RefreshDrawTargetAlpha_PF() {
  if (D3D9()) return Graphics_Hardware_D3D9_RefreshDrawTargetAlpha_PF();
  return D3D11() ? Graphics_Hardware_D3D11_RefreshDrawTargetAlpha_PF() : 0;
}
int Graphics_Hardware_ApplyDepthBuffer_PF() {
  if (D3D9()) return Graphics_Hardware_D3D9_ApplyDepthBuffer_PF();
  return D3D11() ? Graphics_Hardware_D3D11_ApplyDepthBuffer_PF() : 0;
}
int Graphics_Hardware_ClearDrawTargets_PF(const int* area) {
  if (D3D9()) return Graphics_Hardware_D3D9_ClearDrawTargets_PF(area);
  return D3D11() ? Graphics_Hardware_D3D11_ClearDrawTargets_PF(area) : 0;
}
int Graphics_Hardware_FillGraphColor_PF(int graph, int red, int green, int blue, int alpha, int loaderThread) {
  if (D3D9()) return Graphics_Hardware_D3D9_FillGraphColor_PF(graph, red, green, blue, alpha, loaderThread);
  // loaderThread stops here: the Direct3D 11 body has no such parameter, so the flag matters under
  // Direct3D 9 alone.
  return D3D11() ? Graphics_Hardware_D3D11_FillGraphColor_PF(graph, red, green, blue, alpha) : 0;
}
int Graphics_Hardware_CopyDrawableRect_PF(int destGraph, GraphHandleData* source, int sourceTarget, int surface,
                                          int mipLevel, int sourceWidth, int sourceHeight, int x1, int y1, int x2,
                                          int y2, int destX, int destY) {
  if (D3D9())
    return Graphics_Hardware_D3D9_CopyDrawableRect_PF(destGraph, source, sourceTarget, surface, mipLevel, sourceWidth,
                                                      sourceHeight, x1, y1, x2, y2, destX, destY);
  // The -1 tells the caller that no pixels reached destGraph.
  if (!D3D11()) return -1;
  return Graphics_Hardware_D3D11_CopyDrawableRect_PF(destGraph, source, sourceTarget, surface, mipLevel, sourceWidth,
                                                     sourceHeight, x1, y1, x2, y2, destX, destY);
}
int Graphics_Hardware_LockDrawScreenRead_PF(const IntRect* rect, BASEIMAGE* out, int target, GraphHandleData* graph,
                                            int surface, int mipLevel, int readOnly, int pieceIndex) {
  if (D3D9())
    return Graphics_Hardware_D3D9_LockDrawScreenRead_PF(rect, out, target, graph, surface, mipLevel, readOnly,
                                                        pieceIndex);
  // out is left unwritten on this path, so the image may be used only after the result has been
  // checked.
  if (!D3D11()) return -1;
  return Graphics_Hardware_D3D11_LockDrawScreenRead_PF(rect, out, graph, surface, mipLevel, pieceIndex);
}
int Graphics_Hardware_UnlockDrawScreenRead_PF() {
  if (D3D9()) return Graphics_Hardware_D3D9_UnlockDrawScreenRead_PF();
  // The call names no lock, so the back end has to know which one is open. The API must be the
  // same as it was at the lock, or the other body is asked to end it.
  return D3D11() ? Graphics_Hardware_D3D11_UnlockDrawScreenRead_PF() : 0;
}

}  // namespace DiVod
