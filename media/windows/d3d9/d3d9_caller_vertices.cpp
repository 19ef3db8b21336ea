/*
 * Sends vertex arrays straight from the caller to the device. The two 2-D entries share one
 * preparation step, which draws pending vertices, opens the scene, selects the texture and
 * prepares the states; they then set a vertex format and issue the draw. The 3-D entry prepares
 * for itself, because it adds lighting, fog and shadow maps, and may hand the triangles to the
 * shadow-applying draw instead. Pending vertices go out before any state changes, since they were
 * queued under the old states.
 */
#include "media/windows/d3d9/d3d9_caller_vertices.h"

#include <d3d9.h>

#include <vector>

#include "media/graphics/draw_graph.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_draw_params.h"
#include "media/windows/d3d9/d3d9_shadow_apply.h"
#include "media/windows/d3d9/d3d9_shadow_draw.h"
#include "media/windows/d3d9/d3d9_stage_blend.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "media/windows/d3d9/d3d9_vertex_batch.h"

namespace DiVod {

namespace {

// XYZRHW positions are already in screen space, so the device does not transform or light them.
constexpr DWORD kCallerVertexFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
// Cull and address modes from the settings, vertex alpha and colour, caller vertices, Gouraud.
constexpr unsigned kCallerPrepareFlags = D3D9Prepare_Cull | D3D9Prepare_AddressModes | D3D9Prepare_VertexAlpha |
                                         D3D9Prepare_VertexColour | D3D9Prepare_CallerVertices |
                                         D3D9Prepare_Gouraud;

// The Direct3D texture of a graph's draw piece: the first object of its texture piece's record.
// False for a piece index the graph does not have.
bool PieceTexture(const GraphHandleData* graph, int pieceIndex, IDirect3DBaseTexture9** texture) {
  *texture = nullptr;
  if (pieceIndex < 0 || pieceIndex >= graph->drawPieceCount) return false;
  const GraphTexturePiece* piece = graph->drawPieces[pieceIndex].piece;
  // A piece without a texture or back-end record still returns true with a null texture, so the
  // caller draws it untextured.
  if (piece != nullptr && piece->backEnd != nullptr) *texture = *static_cast<IDirect3DBaseTexture9* const*>(piece->backEnd);
  return true;
}

// Everything up to the vertex format: false when nothing may be drawn.
bool PrepareCallerDraw(GraphHandleData* graph, int transparent, int pieceIndex) {
  if (!D3D9Dev_IsCreated()) return false;
  IDirect3DBaseTexture9* texture = nullptr;
  // Both refusals come before the flush, so a failed call leaves the pending batch and the states
  // alone. Without a graph the piece index is not looked at.
  if (graph != nullptr && !PieceTexture(graph, pieceIndex, &texture)) return false;
  D3D9StateCache_FlushPending();
  Graphics_D3D9_Scene_Begin();
  D3D9DrawParams& p = g_D3D9DrawParams;
  // The blend graph is never drawn here.
  if (p.blendTexture != nullptr) {
    if (!g_D3D9StateCache.forceReapply) D3D9StateCache_FlushPending();
    p.stageRebuild = 1;
    p.blendTexture = nullptr;
    p.texturesChanged = 1;
    p.statesChanged = 1;
  }
  // The value of transparent is merged as raw bits, so extra bits in it would switch on other
  // prepare flags.
  unsigned flags = kCallerPrepareFlags | static_cast<unsigned>(transparent);
  if (graph != nullptr) {
    flags |= D3D9Prepare_Texture;
    // The alpha flags come from the original graph's format; a graph without one is drawn with
    // neither flag.
    if (graph->orig != nullptr && graph->orig->format.alphaChannelFlag) flags |= D3D9Prepare_TextureAlpha;
    if (graph->orig != nullptr && graph->orig->format.alphaTestFlag) flags |= D3D9Prepare_TextureAlphaTest;
    if (texture != p.texture) Graphics_D3D9_DrawParams_SetTexture(texture);
  } else if (p.texture != nullptr) {
    // An untextured draw has to take off the texture an earlier draw left selected.
    Graphics_D3D9_DrawParams_SetTexture(nullptr);
  }
  if (Graphics_D3D9_PrepareNeeded(flags)) Graphics_D3D9_PrepareDraw(flags);
  return true;
}

void DrawCallerVertices(const Vertex2D* vertices, int count, int primitiveType) {
  D3D9Dev_DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(primitiveType),
                          static_cast<UINT>(Graphics_D3D9_PrimitiveCount(primitiveType, count)), vertices,
                          sizeof(Vertex2D));
  ++g_GraphicsSystem.drawCallCount;
}

}  // namespace

int Graphics_D3D9_PrimitiveCount(int primitiveType, int count) {
  // Too few vertices for one primitive make none, not a count that wraps to billions.
  if (count < 0) return 0;
  if ((primitiveType == D3DPT_LINESTRIP && count < 1) ||
      ((primitiveType == D3DPT_TRIANGLESTRIP || primitiveType == D3DPT_TRIANGLEFAN) && count < 2))
    return 0;
  // Vertices left over are dropped: 7 vertices give 3 lines as a list, 6 as a line strip, 2
  // triangles as a list and 5 as a strip or fan.
  switch (primitiveType) {
    case D3DPT_POINTLIST: return count;
    case D3DPT_LINELIST: return count / 2;
    case D3DPT_LINESTRIP: return count - 1;
    case D3DPT_TRIANGLELIST: return count / 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return count - 2;
    default: return 0;
  }
}

int Graphics_Hardware_D3D9_DrawPrimitiveVertices_PF(const Vertex2D* vertices, int count, int primitiveType,
                                                    GraphHandleData* graph, int transparent, int, int, int,
                                                    int pieceIndex) {
  if (!PrepareCallerDraw(graph, transparent, pieceIndex)) return -1;
  // This is the one step that differs from Graphics_D3D9_DrawUserPrimitive2D, which sets a fixed
  // FVF here instead.
  Graphics_D3D9_SetVertexFormatByIndex(0);
  DrawCallerVertices(vertices, count, primitiveType);
  return 0;
}

int Graphics_Hardware_D3D9_DrawPolygon3D_PF(const Vertex3D* vertices, int vertexCount, GraphHandleData* graph,
                                            int transparent) {
  if (!D3D9Dev_IsCreated()) return -1;
  IDirect3DBaseTexture9* texture = nullptr;
  // The result is not checked, so a graph without a piece 0 is drawn untextured here, where the
  // 2-D entries refuse it.
  if (graph != nullptr) PieceTexture(graph, 0, &texture);
  D3D9StateCache_FlushPending();
  Graphics_D3D9_Scene_Begin();
  D3D9DrawParams& p = g_D3D9DrawParams;
  unsigned flags = D3D9Prepare_Cull | D3D9Prepare_AddressModes | D3D9Prepare_3D | D3D9Prepare_Fog | D3D9Prepare_Lit |
                   D3D9Prepare_Gouraud | static_cast<unsigned>(transparent);
  if (!g_GraphicsSystem.drawSettings.specularOff) flags |= D3D9Prepare_Specular;
  if (texture != nullptr) {
    flags |= D3D9Prepare_Texture;
    if (graph->orig->format.alphaChannelFlag) flags |= D3D9Prepare_TextureAlpha;
    if (graph->orig->format.alphaTestFlag) flags |= D3D9Prepare_TextureAlphaTest;
  }
  // The texture is null without a graph, so this one comparison also takes off a texture left from
  // an earlier draw.
  if (texture != p.texture) Graphics_D3D9_DrawParams_SetTexture(texture);
  if (Graphics_D3D9_PrepareNeeded(flags)) Graphics_D3D9_PrepareDraw(flags);
  Graphics_D3D9_StateCache_SetFVF(kD3D9Vertex3DFvf);
  const int textureAlpha = texture != nullptr && graph->orig->format.alphaChannelFlag;
  // The second argument is 0 just when the bound texture has an alpha channel, and 1 for an
  // untextured or opaque-format draw.
  const int shadowPair = Graphics_D3D9_ShadowDraw_Bind(texture != nullptr, textureAlpha ? 0 : 1);
  // Lit with shadow maps in use: the shadow-applying pair draws it.
  if (!shadowPair && Graphics_D3D9_ShadowApply_Draw(vertices, vertexCount)) return 0;
  // The colours are bytes red, green, blue, alpha; the device reads blue first.
  static std::vector<Vertex3D> swapped;
  // Vertices after the last full triangle are dropped: 8 vertices draw 2 triangles. The static
  // vector is shared by all calls, so two of these draws must not run at once on different
  // threads.
  D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(vertexCount / 3),
                          Vertex3D_BlueFirst(vertices, vertexCount, &swapped), sizeof(Vertex3D));
  // Triangles handed to the shadow-applying draw have returned above and are not counted here.
  ++g_GraphicsSystem.drawCallCount;
  // Matches the bind above. The early return is taken only when no pair was bound, so it has
  // nothing to undo.
  if (shadowPair) Graphics_D3D9_ShadowDraw_Unbind();
  return 0;
}

int Graphics_D3D9_DrawUserPrimitive2D(const Vertex2D* vertices, int count, int primitiveType, GraphHandleData* graph,
                                      int transparent, int, int, int, int, int pieceIndex, int) {
  if (!PrepareCallerDraw(graph, transparent, pieceIndex)) return -1;
  // Set after the preparation and just before the draw; the FVF must describe Vertex2D, whose size
  // is the stride.
  Graphics_D3D9_StateCache_SetFVF(kCallerVertexFormat);
  DrawCallerVertices(vertices, count, primitiveType);
  return 0;
}

}  // namespace DiVod
