#pragma once

// The draw target under Direct3D 11: which views the screen, a drawable graph or a shader's
// render-target slot bind, and the operations on bound targets: clearing, filling a graph with a
// colour, copying rectangles between targets and reading pixels back through a staging texture.
#include <d3d11.h>

#include <cstdint>

#include "media/graphics/rect_clip.h"

namespace DiVod {

struct BASEIMAGE;
struct GraphHandleData;

// The texture the screen is drawn into and its sampling view.
struct D3D11ScreenSource {
  ID3D11Texture2D* texture;
  ID3D11ShaderResourceView* view;
  ID3D11RenderTargetView* target;
};
D3D11ScreenSource Graphics_D3D11_ScreenSource();
// A drawable graph's render-target view of that face and mip level; null for a face or level the
// graph lacks.
ID3D11RenderTargetView* Graphics_D3D11_GraphTargetView(const GraphHandleData* graph, int surface, int mipLevel);
// Brings what was drawn into a multisampled graph's samples into the texture it is drawn from (the
// face's top level); nothing for a graph of one sample or none. 0.
int Graphics_D3D11_ResolveGraph(GraphHandleData* graph, int surface);

int Graphics_D3D11_BindDrawTarget(GraphHandleData* graph, GraphHandleData* previousGraph, void* shadowMap,
                                  ID3D11RenderTargetView* explicitView, int depth);
int Graphics_Hardware_D3D11_ApplyDrawTarget_PF(int target, int previousSurface, int previousMipLevel,
                                               GraphHandleData* graph, GraphHandleData* previousGraph, void* shadowMap,
                                               void* previousShadowMap);
int Graphics_Hardware_D3D11_SetShaderRenderTarget_PF(int slot, int graph, int surface, int mipLevel);
int Graphics_Hardware_D3D11_OnDrawTargetChanged_PF(int target);
// Binds the depth buffer that goes with the current draw target.
int Graphics_Hardware_D3D11_ApplyDepthBuffer_PF();

// Sets a rectangle of the view's level to the colour (clipped to the level); -1 for a part of a
// multisampled target or when the patch it copies in cannot be made.
int Graphics_D3D11_ClearTargetRect(ID3D11RenderTargetView* view, const FLOAT colour[4], const D3D11_RECT& rect);
// area: left, top, right, bottom of the part to clear, or null for the whole targets.
int Graphics_Hardware_D3D11_ClearDrawTargets_PF(const int* area);
// 0, 2 when the graph is not drawable, -1 without a device.
int Graphics_Hardware_D3D11_FillGraphColor_PF(int graph, int red, int green, int blue, int alpha);
int Graphics_Hardware_D3D11_CopyDrawableRect_PF(int destGraph, GraphHandleData* source, int sourceTarget, int surface,
                                                int mipLevel, int sourceWidth, int sourceHeight, int x1, int y1,
                                                int x2, int y2, int destX, int destY);
// Copies the level (face, mip) of a texture into a new mapped staging texture and describes the
// rectangle (null: the whole level) as a BASEIMAGE inside the mapping. 0 or -1.
int Graphics_D3D11_Texture_MapForRead(ID3D11Texture2D* texture, int face, int mipLevel, const IntRect* rect,
                                      BASEIMAGE* out, ID3D11Texture2D** staging);
int Graphics_Hardware_D3D11_LockDrawScreenRead_PF(const IntRect* rect, BASEIMAGE* out, GraphHandleData* graph,
                                                  int surface, int mipLevel, int pieceIndex);
int Graphics_Hardware_D3D11_UnlockDrawScreenRead_PF();
// 0 with *colour = 0xFFRRGGBB, or -1 (colour untouched) when the pixel cannot be read.
int Graphics_Hardware_D3D11_ReadDrawScreenPixel_PF(int x, int y, uint32_t* colour);
int Graphics_Hardware_D3D11_RefreshDrawTargetAlpha_PF();

}  // namespace DiVod
