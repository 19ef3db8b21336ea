#pragma once

// The draw target under Direct3D 9: which surfaces the screen, a drawable graph or a shader's
// render-target slot bind (with their depth surface), multisampled graphs resolved when they stop
// being targets, the draw area as viewport, scissor rectangle and projection, and the operations
// on targets: clearing, filling a graph with a colour, copying rectangles and reading a pixel.
#include <d3d9.h>

#include <cstdint>

#include "media/windows/d3d9/d3d9_mask.h"

namespace DiVod {

struct GraphHandleData;

// The surface of the draw target the mask screen stands in for: the draw-target graph's render
// surface, else the sub back buffer, else the back buffer.
IDirect3DSurface9* Graphics_D3D9_DrawTargetSurface();
int Graphics_Hardware_D3D9_ApplyDrawTarget_PF(int target, int previousSurface, int previousMipLevel,
                                              GraphHandleData* graph, GraphHandleData* previousGraph,
                                              void* shadowMap);
// -1 without shaders or a device, or for a graph that is not drawable.
int Graphics_Hardware_D3D9_SetShaderRenderTarget_PF(int slot, int graph, int surface);
int Graphics_Hardware_D3D9_ApplyDepthBuffer_PF();
// 0 when the graph (or none) can serve as a depth buffer, -1 when not.
int Graphics_Hardware_D3D9_CheckDepthBufferUsable_PF(int handle, GraphHandleData* graph);
// -1 without a device or for an empty draw area.
int Graphics_Hardware_D3D9_ApplyDrawArea_PF();
int Graphics_Hardware_D3D9_CommitProjectionMatrix_PF();
// Sends the projection when either flag is set.
void Graphics_D3D9_SendProjection(int flag, int unused, int areaChanged);
// area: left, top, right, bottom of the part to clear, or null for the whole target.
int Graphics_Hardware_D3D9_ClearDrawTargets_PF(const int* area);
// 0, 2 when the graph is not drawable, -1 without a device or for an invalid graph.
int Graphics_Hardware_D3D9_FillGraphColor_PF(int graph, int red, int green, int blue, int alpha, int loaderThread);
int Graphics_Hardware_D3D9_CopyDrawableRect_PF(int destGraph, GraphHandleData* source, int sourceTarget, int surface,
                                               int mipLevel, int sourceWidth, int sourceHeight, int left, int top,
                                               int right, int bottom, int destX, int destY);
// 0 with *colour = 0xFFRRGGBB, or -1 (colour untouched) when the pixel cannot be read.
int Graphics_Hardware_D3D9_ReadDrawScreenPixel_PF(int x, int y, uint32_t* colour);
int Graphics_Hardware_D3D9_RefreshDrawTargetAlpha_PF();

}  // namespace DiVod
