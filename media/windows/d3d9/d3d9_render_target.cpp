// The draw target and the operations on render targets (see d3d9_render_target.h).
#include "media/windows/d3d9/d3d9_render_target.h"

#include <cstring>

#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/shader_handles.h"
#include "media/graphics/transform.h"
#include "media/image/base_image.h"
#include "media/image/color_value.h"
#include "media/model/matrix_math.h"
#include "media/model/model_draw.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_const_bank.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_draw_params.h"
#include "media/windows/d3d9/d3d9_graph_texture.h"
#include "media/windows/d3d9/d3d9_shadow_maps.h"
#include "media/windows/d3d9/d3d9_stage_blend.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "media/windows/d3d9/d3d9_state_cache.h"

namespace DiVod {

namespace {

// Pending vertices and a deferred model draw go out, and the scene closes, before targets change.
void TargetPrologue() {
  Graphics_Hardware_FlushPendingVertices_PF(0);
  MV1_FlushDeferredDraw();
  // Closed last, because both flushes still draw into the old target.
  Graphics_D3D9_Scene_End();
}

// The mask screen's surface that takes the draws for the current target, or null when drawing goes
// straight to the target. It is looked up afresh on each call, so it follows a change of target.
IDirect3DSurface9* MaskSurface() { return MaskScreen_D3D9_DrawSurface(Graphics_D3D9_DrawTargetSurface()); }

// Tells whether two surfaces can share a depth surface as far as size and sample type go; the
// format is not compared. A null surface or a failed description counts as different.
bool SameShape(IDirect3DSurface9* a, IDirect3DSurface9* b) {
  D3DSURFACE_DESC first = {}, second = {};
  return a != nullptr && b != nullptr && D3D9Surf_GetDesc(a, &first) == D3D_OK && D3D9Surf_GetDesc(b, &second) == D3D_OK &&
         first.Width == second.Width && first.Height == second.Height && first.MultiSampleType == second.MultiSampleType;
}

// Screen drawing goes to the sub back buffer as soon as one exists, and straight to the back
// buffer until then.
IDirect3DSurface9* ScreenSurface() {
  const D3D9RendererGlobals& r = g_D3D9Renderer;
  return r.subBackBuffer != nullptr ? r.subBackBuffer : r.backBuffer;
}

// The texture piece a drawable graph is drawn into: the one under its first draw piece.
GraphTexturePiece* TargetPiece(const GraphHandleData* graph) {
  // Null for a missing graph or one without texture pieces. A graph with no draw piece, or whose
  // first draw piece has no texture piece, falls back to the image's first piece.
  if (graph == nullptr || graph->orig == nullptr || graph->orig->pieceCount < 1) return nullptr;
  if (graph->drawPieceCount > 0 && graph->drawPieces[0].piece != nullptr) return graph->drawPieces[0].piece;
  return &graph->orig->pieces[0];
}

D3D9GraphTexture* TargetObjects(const GraphHandleData* graph) {
  GraphTexturePiece* piece = TargetPiece(graph);
  return piece != nullptr ? D3D9GraphTexture_Of(piece) : nullptr;
}

// A multisampled graph is always drawn into through its sample surface, whichever surface index is
// asked for; the index then matters only when the samples are resolved. Without one, an index
// outside 0 to 5 gives null, which the draw target functions turn into the screen.
IDirect3DSurface9* RenderSurface(const GraphHandleData* graph, int surface) {
  const D3D9GraphTexture* objects = TargetObjects(graph);
  if (objects == nullptr) return nullptr;
  if (objects->multisampleSurface != nullptr) return objects->multisampleSurface;
  return surface >= 0 && surface < 6 ? objects->surfaces[surface] : nullptr;
}

// Samples drawn so far reach the texture only through this resolve. Call it before the graph stops
// being a target, or drawing from the graph would show its old picture.
void ResolveIfMultisampled(GraphHandleData* graph, int surface) {
  GraphTexturePiece* piece = TargetPiece(graph);
  const D3D9GraphTexture* objects = piece != nullptr ? D3D9GraphTexture_Of(piece) : nullptr;
  if (objects != nullptr && objects->multisampleSurface != nullptr) Graphics_D3D9_ResolveMultiSampleSurface(piece, surface);
}

bool IsDrawable(const GraphHandleData* graph) {
  return graph != nullptr && graph->orig != nullptr && graph->orig->format.drawableFlag != 0;
}

// Direct3D 9 needs a depth surface at least as large as the render target in both directions. A
// 1024x768 one covers a 640x480 target but not a 1024x1024 one, whose height is larger.
bool ScreenDepthCovers(int width, int height) {
  const D3D9RendererGlobals& r = g_D3D9Renderer;
  return r.depthSurface != nullptr && r.depthWidth >= width && r.depthHeight >= height;
}

// The objects of a ShadowMap handle that is the draw target, or null.
const D3D9ShadowMapObjects* TargetShadowMap(int target) {
  if (!ShadowMapHandle_IsShadowMap(target)) return nullptr;
  const ShadowMapHandleData* map = ShadowMapHandle_GetRecord(target, 0);
  const D3D9ShadowMapObjects* objects = map != nullptr ? Graphics_D3D9_ShadowMapObjectsOf(map) : nullptr;
  // A map whose surface was not made counts as no map, so callers go on to the graph or the
  // screen.
  return objects != nullptr && objects->surface != nullptr ? objects : nullptr;
}

IDirect3DSurface9* DepthSurfaceOf(const GraphHandleData* graph) {
  const D3D9GraphTexture* objects = TargetObjects(graph);
  return objects != nullptr ? objects->depthSurface : nullptr;
}

}  // namespace

// Chosen in the order shadow map, graph, screen. A handle without a record or a usable surface
// ends at the screen too, so callers need no separate case for a stale target.
IDirect3DSurface9* Graphics_D3D9_DrawTargetSurface() {
  const DrawTargetBlock& target = g_GraphicsSystem.drawTarget;
  if (const D3D9ShadowMapObjects* map = TargetShadowMap(target.target)) return map->surface;
  const GraphHandleData* graph = target.target > 0 ? GraphHandle_GetRecord(target.target, 0) : nullptr;
  IDirect3DSurface9* surface = graph != nullptr ? RenderSurface(graph, target.surfaceIndex) : nullptr;
  return surface != nullptr ? surface : ScreenSurface();
}

// Moves render target 0 to the new target. The order matters: pending draws go to the old target,
// its samples are resolved, then the surface is switched, and the depth surface is chosen last
// because it depends on the target.
int Graphics_Hardware_D3D9_ApplyDrawTarget_PF(int, int previousSurface, int, GraphHandleData* graph,
                                              GraphHandleData* previousGraph, void* shadowMap) {
  if (!D3D9Dev_IsCreated()) return -1;
  TargetPrologue();
  // No texture may stay bound, since the new target could be that same texture, and Direct3D 9
  // does not define reading a texture while drawing into it.
  Graphics_D3D9_DrawParams_SetTexture(nullptr);
  if (previousGraph != nullptr) ResolveIfMultisampled(previousGraph, previousSurface);
  IDirect3DSurface9* surface = nullptr;
  const D3D9ShadowMapObjects* map =
      shadowMap != nullptr ? Graphics_D3D9_ShadowMapObjectsOf(static_cast<ShadowMapHandleData*>(shadowMap)) : nullptr;
  if (map != nullptr) surface = map->surface;
  if (surface == nullptr && graph != nullptr) surface = RenderSurface(graph, g_GraphicsSystem.drawTarget.surfaceIndex);
  // Reached when there is no shadow map or graph, or when the one given has no surface.
  if (surface == nullptr) surface = ScreenSurface();
  // While the mask is in use drawing goes into the mask screen that fits the target.
  IDirect3DSurface9* const mask = MaskScreen_D3D9_DrawSurface(surface);
  Graphics_D3D9_StateCache_SetRenderTarget(mask != nullptr ? mask : surface, 0);
  Graphics_Hardware_D3D9_ApplyDepthBuffer_PF();
  return 0;
}

// Sets one of the eight targets a pixel shader writes to. A usable graph is bound to the slot;
// graph 0, or a handle with no image behind it, empties it. A graph that is not drawable is
// refused with -1, and the slot keeps its old surface.
int Graphics_Hardware_D3D9_SetShaderRenderTarget_PF(int slot, int graph, int surface) {
  GraphicsSystemState& g = g_GraphicsSystem;
  if (!g.shaderSupport || !D3D9Dev_IsCreated() || slot < 0 || slot > 7) return -1;
  TargetPrologue();
  Graphics_D3D9_DrawParams_SetTexture(nullptr);
  // The slot's record still names the graph bound before, whose samples must be resolved before it
  // is replaced.
  GraphHandleData* recorded = g.renderTargetGraph[slot] > 0 ? GraphHandle_GetRecord(g.renderTargetGraph[slot], 0) : nullptr;
  if (recorded != nullptr) ResolveIfMultisampled(recorded, g.renderTargetSurface[slot]);
  GraphHandleData* record = graph > 0 ? GraphHandle_GetRecord(graph, 0) : nullptr;
  if (record != nullptr && record->orig != nullptr) {
    if (!IsDrawable(record)) return -1;
    Graphics_D3D9_StateCache_SetRenderTarget(RenderSurface(record, surface), slot);
    // The draw target's depth surface goes with it: the previous target's (of another size or
    // sample count) would leave the new one drawn without a working depth test.
    if (slot == 0) Graphics_Hardware_D3D9_ApplyDepthBuffer_PF();
    return 0;
  }
  // Only emptying a slot clears its record here; binding a graph above leaves the record as it is.
  g.renderTargetGraph[slot] = 0;
  g.renderTargetSurface[slot] = 0;
  Graphics_D3D9_StateCache_SetRenderTarget(nullptr, slot);
  return 0;
}

// Picks the depth surface that fits the current target and binds it. A shadow map brings its own.
// Otherwise a depth-buffer graph large enough for the target comes first, then the target's own
// surface, then the screen's. Run it after each change of the target, or the device keeps a depth
// surface chosen for another size.
int Graphics_Hardware_D3D9_ApplyDepthBuffer_PF() {
  if (!D3D9Dev_IsCreated()) return 0;
  const D3D9RendererGlobals& r = g_D3D9Renderer;
  const DrawTargetBlock& state = g_GraphicsSystem.drawTarget;
  if (const D3D9ShadowMapObjects* map = TargetShadowMap(state.target)) {
    D3D9Dev_SetDepthStencilSurface(map->depth);
    return 0;
  }
  // The screen's depth surface is the starting choice and stays unless a case below replaces it.
  IDirect3DSurface9* depth = r.depthSurface;
  // The mask screen texture standing in for a target of another size or sample count (its own could
  // not be made) takes no depth surface of the target's.
  IDirect3DSurface9* const mask = MaskSurface();
  // When this holds, both graph lookups below are skipped, so the target is handled like a screen
  // with no depth-buffer graph and keeps the screen's depth surface.
  const bool masked = mask != nullptr && mask == g_D3D9MaskTargets.renderSurface &&
                      !SameShape(mask, Graphics_D3D9_DrawTargetSurface());
  const GraphHandleData* graph = state.target > 0 && !masked ? GraphHandle_GetRecord(state.target, 0) : nullptr;
  // A record without an image has no texture to take a depth surface from and is treated as
  // absent, as is the depth-buffer graph below.
  if (graph != nullptr && graph->orig == nullptr) graph = nullptr;
  const GraphHandleData* buffer =
      state.depthBufferGraph > 0 && !masked ? GraphHandle_GetRecord(state.depthBufferGraph, 0) : nullptr;
  if (buffer != nullptr && buffer->orig == nullptr) buffer = nullptr;
  const GraphTexturePiece* piece = TargetPiece(graph);
  if (piece == nullptr) {
    // A screen target: the depth-buffer graph's surface when it covers the target.
    if (buffer != nullptr && buffer->width >= state.width && buffer->height >= state.height) depth = DepthSurfaceOf(buffer);
  } else if (buffer != nullptr && buffer->width >= graph->width && buffer->height >= graph->height) {
    // If that graph has no depth surface this is null, and the target is then drawn without one.
    depth = DepthSurfaceOf(buffer);
  } else {
    // The target's own depth surface, else the screen's when it covers the target, else none.
    const D3D9GraphTexture* objects = D3D9GraphTexture_Of(piece);
    if (objects != nullptr && objects->depthSurface != nullptr) {
      depth = objects->depthSurface;
    } else if (!ScreenDepthCovers(piece->textureWidth, piece->textureHeight)) {
      // The size compared is the texture's, not the graph's. A 600x400 graph on a 1024x512 texture
      // needs a depth surface of at least 1024x512, because the whole texture is the render
      // target.
      depth = nullptr;
    }
  }
  // Null unbinds the depth surface, which is how a target that nothing fits is drawn.
  D3D9Dev_SetDepthStencilSurface(depth);
  return 0;
}

// Returns 0 for usable and -1 otherwise. No graph at all counts as usable; a graph must be
// drawable and have a depth surface of its own.
int Graphics_Hardware_D3D9_CheckDepthBufferUsable_PF(int, GraphHandleData* graph) {
  if (graph == nullptr) return 0;
  const D3D9GraphTexture* objects = TargetObjects(graph);
  return IsDrawable(graph) && objects != nullptr && objects->depthSurface != nullptr ? 0 : -1;
}

// Turns the draw area into viewport, scissor and projection together, so the three agree. An area
// without width or height is refused with -1 and leaves all three as they were.
int Graphics_Hardware_D3D9_ApplyDrawArea_PF() {
  const IntRect& area = g_GraphicsSystem.drawTarget.area;
  if (!D3D9Dev_IsCreated() || area.right == area.left || area.bottom == area.top) return -1;
  // The viewport takes a corner and a size, the scissor below takes edges. An area from (100, 50)
  // to (300, 200) gives a viewport of 200x150 at (100, 50) and a scissor of 100, 50, 300, 200.
  const D3DVIEWPORT9 viewport = {static_cast<DWORD>(area.left), static_cast<DWORD>(area.top),
                                 static_cast<DWORD>(area.right - area.left), static_cast<DWORD>(area.bottom - area.top),
                                 0.0f, 1.0f};
  Graphics_D3D9_StateCache_SetViewport(&viewport);
  const RECT scissor = {area.left, area.top, area.right, area.bottom};
  Graphics_D3D9_StateCache_SetScissorRect(&scissor);
  Graphics_D3D9_SendProjection(0, 0, 1);
  // Marks the projection as already sent, as the call above has just done it.
  g_GraphicsSystem.transform.matrices.projectionApplied = 1;
  return 0;
}

// Sends the projection if either flag is set; the middle parameter has no effect. Fixed-function
// drawing and shaders read it from different places, so both are updated here and must not drift
// apart.
void Graphics_D3D9_SendProjection(int flag, int, int areaChanged) {
  if (!flag && !areaChanged) return;
  const Mat4F projection = Transform_DeviceProjection();
  if (!D3D9Dev_IsCreated()) return;
  D3D9Dev_SetTransform(D3DTS_PROJECTION, reinterpret_cast<const D3DMATRIX*>(&projection));
  Mat4F transposed;
  // The shader gets the transposed matrix, with one column of the original in each register, so a
  // vertex is transformed by one dot product per register. SetTransform takes the matrix
  // untransposed.
  Mat4F_Transpose(&transposed, &projection);
  Graphics_D3D9_ShaderConstBank_Set(&g_D3D9ShaderConstBank, D3D9Const_VertexFloat, 0, 2, &transposed, 4, 1);
}

// Setting both flags sends the projection whether or not anything has changed.
int Graphics_Hardware_D3D9_CommitProjectionMatrix_PF() {
  Graphics_D3D9_SendProjection(1, 0, 1);
  return 0;
}

// Clears colour and depth of the current target, over one rectangle or, with a null area, all of
// it. The render target and viewport are changed only for the clear and put back afterwards.
int Graphics_Hardware_D3D9_ClearDrawTargets_PF(const int* area) {
  if (!D3D9Dev_IsCreated()) return 0;
  GraphicsSystemState& g = g_GraphicsSystem;
  const DrawTargetBlock& target = g.drawTarget;
  TargetPrologue();
  IDirect3DSurface9* mask = MaskSurface();
  // The surface the clear is for (a shadow map's, a graph's, else the screen's) in place of the
  // mask's, which takes the draws.
  if (mask != nullptr) Graphics_D3D9_StateCache_SetRenderTarget(Graphics_D3D9_DrawTargetSurface(), 0);
  // Direct3D 9 clips a clear to the viewport, so with the draw area still set the parts outside it
  // would keep their old picture.
  const D3DVIEWPORT9 whole = {0, 0, static_cast<DWORD>(target.width), static_cast<DWORD>(target.height), 0.0f, 1.0f};
  Graphics_D3D9_StateCache_SetViewport(&whole);
  D3DRECT rect = {};
  // The four numbers are the left, top, right and bottom edges, not a size. With a null area the
  // count stays 0, which clears the whole viewport.
  if (area != nullptr) rect = {area[0], area[1], area[2], area[3]};
  const DWORD count = area != nullptr ? 1 : 0;
  // Packed as 0xAARRGGBB. Alpha 0, red 255, green 128 and blue 0 give 0x00FF8000. The masks keep a
  // value above 255 from spilling into the next channel.
  const D3DCOLOR colour = static_cast<D3DCOLOR>((g.backgroundAlpha & 0xFF) << 24 | (g.backgroundRed & 0xFF) << 16 |
                                                (g.backgroundGreen & 0xFF) << 8 | (g.backgroundBlue & 0xFF));
  D3D9Dev_Clear(count, area != nullptr ? &rect : nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
  // Depth is cleared by its own call, so a refused depth clear cannot stop the colour clear. The
  // value 1.0 is the far end of the range.
  if (g_D3D9Renderer.depthSurface != nullptr)
    D3D9Dev_Clear(count, area != nullptr ? &rect : nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  // The mask goes back before the draw area's viewport is set, because changing render target 0
  // resets the viewport.
  if (mask != nullptr) Graphics_D3D9_StateCache_SetRenderTarget(mask, 0);
  const IntRect& drawArea = target.area;
  const D3DVIEWPORT9 back = {static_cast<DWORD>(drawArea.left), static_cast<DWORD>(drawArea.top),
                             static_cast<DWORD>(drawArea.right - drawArea.left),
                             static_cast<DWORD>(drawArea.bottom - drawArea.top), 0.0f, 1.0f};
  Graphics_D3D9_StateCache_SetViewport(&back);
  return 0;
}

// Fills the graph with one colour without drawing. Returns 0 when done, -1 without a device or an
// image, and 2 for a graph that is not drawable, so a caller can tell that case from a failure.
int Graphics_Hardware_D3D9_FillGraphColor_PF(int graph, int red, int green, int blue, int alpha, int loaderThread) {
  if (!D3D9Dev_IsCreated()) return -1;
  GraphHandleData* record = GraphHandle_GetRecord(graph, loaderThread);
  if (record == nullptr || record->orig == nullptr) return -1;
  if (!IsDrawable(record)) return 2;
  TargetPrologue();
  const D3DCOLOR colour =
      static_cast<D3DCOLOR>((alpha & 0xFF) << 24 | (red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF));
  for (int index = 0; index < record->drawPieceCount; ++index) {
    const GraphDrawPiece& piece = record->drawPieces[index];
    const D3D9GraphTexture* objects = piece.piece != nullptr ? D3D9GraphTexture_Of(piece.piece) : nullptr;
    // A piece without a surface is skipped and the others are still filled; the result stays 0.
    if (objects == nullptr || objects->surfaces[0] == nullptr) continue;
    // The graph's own rectangle only: graphs derived from the same image keep theirs.
    const RECT rect = {piece.sourceX, piece.sourceY, piece.sourceX + piece.width, piece.sourceY + piece.height};
    D3D9Dev_ColorFill_AnyThread(objects->surfaces[0], &rect, colour, loaderThread);
    // A multisampled graph is drawn into through its sample surface, whose resolve would bring the
    // old picture back over the fill.
    if (objects->multisampleSurface != nullptr)
      D3D9Dev_ColorFill_AnyThread(objects->multisampleSurface, &rect, colour, loaderThread);
  }
  return 0;
}

// Copies a rectangle of a drawable graph or of the screen into another graph. A drawable
// destination takes a copy between surfaces on the device. Any other is filled through memory: the
// source is locked for reading and its pixels are transferred into the graph.
int Graphics_Hardware_D3D9_CopyDrawableRect_PF(int destGraph, GraphHandleData* source, int sourceTarget, int surface,
                                               int mipLevel, int, int, int left, int top, int right, int bottom,
                                               int destX, int destY) {
  TargetPrologue();
  GraphHandleData* dest = GraphHandle_GetRecord(destGraph, 0);
  if (dest == nullptr || dest->orig == nullptr) return -1;
  if (IsDrawable(dest)) {
    IDirect3DSurface9* from = nullptr;
    // No source graph means the screen. A source graph without a texture leaves from null, so
    // nothing is copied and the result is still 0.
    if (source != nullptr) {
      const D3D9GraphTexture* objects =
          source->orig != nullptr && source->orig->pieceCount > 0 ? D3D9GraphTexture_Of(&source->orig->pieces[0]) : nullptr;
      if (objects != nullptr) {
        from = objects->multisampleSurface != nullptr ? objects->multisampleSurface
                                                       : objects->surfaces[surface >= 0 && surface < 6 ? surface : 0];
      }
    } else {
      from = ScreenSurface();
    }
    const D3D9GraphTexture* to = dest->orig->pieceCount > 0 ? D3D9GraphTexture_Of(&dest->orig->pieces[0]) : nullptr;
    // A multisampled destination is drawn into through its sample surface, which its resolve
    // copies over the texture.
    IDirect3DSurface9* into = to == nullptr                       ? nullptr
                              : to->multisampleSurface != nullptr ? to->multisampleSurface
                                                                  : to->surfaces[0];
    if (from != nullptr && into != nullptr) {
      // A graph derived from another lies at its use position on the shared surface.
      const int offsetX = source != nullptr ? source->usePosX : 0, offsetY = source != nullptr ? source->usePosY : 0;
      const int toX = dest->usePosX + destX, toY = dest->usePosY + destY;
      // With left 10, right 74 and a use position of 100, the source runs from 110 to 174. The
      // destination rectangle below gets the same width and height, 64 here, so the copy never
      // scales and needs no filter.
      const RECT fromRect = {left + offsetX, top + offsetY, right + offsetX, bottom + offsetY};
      const RECT toRect = {toX, toY, toX + right - left, toY + bottom - top};
      D3D9Dev_StretchRect(from, &fromRect, into, &toRect, D3DTEXF_NONE);
      // The texture the graph is drawn from takes the copy too.
      if (into == to->multisampleSurface) Graphics_D3D9_ResolveMultiSampleSurface(&dest->orig->pieces[0], 0);
    }
    return 0;
  }
  const IntRect rect = {left, top, right, bottom};
  BASEIMAGE copy = {};
  if (DrawScreen_LockRead(&rect, &copy, sourceTarget, surface, mipLevel, 1, 0) < 0) return -1;
  // The locked image holds only the requested rectangle, so the transfer reads it from 0, 0 and
  // not from left, top.
  const IntRect whole = {0, 0, right - left, bottom - top};
  // Must happen before the unlock, while the locked pixels can still be read.
  GraphImage_TransferBaseImage(&whole, destX, destY, destGraph, &copy, nullptr, 0, 0, 0, 0);
  DrawScreen_UnlockRead();
  return 0;
}

// Reads one pixel of the current draw target as 0xFFRRGGBB by locking a 1x1 rectangle. Pending
// draws are flushed first, so the pixel shows what has been drawn up to this call. On failure it
// returns -1 and leaves colour untouched.
int Graphics_Hardware_D3D9_ReadDrawScreenPixel_PF(int x, int y, uint32_t* colour) {
  TargetPrologue();
  const IntRect rect = {x, y, x + 1, y + 1};
  BASEIMAGE copy = {};
  if (DrawScreen_LockRead(&rect, &copy, -1, -1, -1, 1, 0) < 0) return -1;
  int red = 0, green = 0, blue = 0, alpha = 0;
  const ColorData& format = copy.format;
  int result = 0;
  if (format.floatFlag && (format.channelBits == 16 || format.channelBits == 32)) {
    int* outs[3] = {&red, &green, &blue};
    for (int channel = 0; channel < 3; ++channel) {
      float value = 1.0f;
      // A channel the format lacks keeps the value 1.0, so a one-channel format gives its red with
      // green and blue at 255. Values are clamped to 0 to 1 and truncated: 0.5 times 255 is 127.5
      // and becomes 127.
      if (channel == 0 || channel < format.channelCount) {
        if (format.channelBits == 16) {
          uint16_t half;
          std::memcpy(&half, copy.pixels + channel * 2, 2);
          value = Color_HalfToFloat(half);
        } else {
          std::memcpy(&value, copy.pixels + channel * 4, 4);
        }
      }
      *outs[channel] = value <= 0.0f ? 0 : value >= 1.0f ? 255 : static_cast<int>(value * 255.0f);
    }
  } else if (!format.floatFlag && format.colorBitDepth == 16) {
    uint16_t value;
    std::memcpy(&value, copy.pixels, 2);
    // The unpacked alpha is dropped, since the result is always opaque.
    ColorData_UnpackColor(&format, value, &red, &green, &blue, &alpha);
  } else if (!format.floatFlag && format.colorBitDepth == 32) {
    uint32_t value;
    std::memcpy(&value, copy.pixels, 4);
    ColorData_UnpackColor(&format, value, &red, &green, &blue, &alpha);
  } else {
    // No rule reads this layout: a failure, not a made-up colour.
    result = -1;
  }
  // Runs for an unreadable layout too, because the lock succeeded and must be released before the
  // failure is returned.
  DrawScreen_UnlockRead();
  if (result < 0) return -1;
  *colour = 0xFF000000u | uint32_t(red & 0xFF) << 16 | uint32_t(green & 0xFF) << 8 | uint32_t(blue & 0xFF);
  return 0;
}

// Works out whether drawing has to maintain the target's alpha. The answer is 1 only for a graph
// target with an alpha channel and the hardware flag, and only while render target slots 1 to 7
// are empty; a screen target gives 0.
int Graphics_Hardware_D3D9_RefreshDrawTargetAlpha_PF() {
  GraphicsSystemState& g = g_GraphicsSystem;
  int value = 1;
  for (int slot = 1; slot < 8; ++slot) {
    if (g.renderTargetGraph[slot] != 0) value = 0;
  }
  const int target = g.drawTarget.target;
  if (target == -2 || target == -3 || target == -4 || target == -16) value = 0;
  if (value) {
    const GraphHandleData* graph = target > 0 ? GraphHandle_GetRecord(target, 0) : nullptr;
    value = graph != nullptr && graph->orig != nullptr && graph->orig->format.alphaChannelFlag &&
                    graph->orig->format.hardwareFlag
                ? 1
                : 0;
  }
  // The stage setup is marked for rebuilding only when the answer differs from the stored one, so
  // repeated calls for the same kind of target cost no state changes.
  if (value != g.drawTargetAlpha) {
    g.drawTargetAlpha = value;
    g_D3D9DrawParams.stageRebuild = 1;
    g.drawSettings.changed = 1;
  }
  return 0;
}

}  // namespace DiVod
