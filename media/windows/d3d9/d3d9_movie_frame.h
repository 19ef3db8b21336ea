#pragma once

// A decoded movie frame copied into its graph under Direct3D 9: the decoder's YUV surface is
// stretched onto level 0 of the graph's first texture, the device converting it to the texture's
// colours on the way.
#include <d3d9.h>

namespace DiVod {

struct GraphHandleData;
struct MovieHandleData;

// -1 without a device, else 0 (also when the decoder has no surface to give).
int Graphics_Hardware_D3D9_CopyMovieFrameSurface_PF(MovieHandleData* movie, GraphHandleData* graph);
// The copy itself, over the used rectangle of the graph's first texture piece: -1 without a
// device, else 0; nothing is copied without a surface or a texture.
int Graphics_D3D9_CopyYuvSurfaceToGraph(IDirect3DSurface9* yuvSurface, GraphHandleData* graph);

}  // namespace DiVod
