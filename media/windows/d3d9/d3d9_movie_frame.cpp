// The movie frame's Direct3D 9 copy (see d3d9_movie_frame.h).
#include "media/windows/d3d9/d3d9_movie_frame.h"

#include "media/graphics/graph_handle.h"
#include "media/sound/movie.h"
#include "media/sound/theora_decoder.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_graph_texture.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "media/windows/d3d9/d3d9_state_cache.h"

namespace DiVod {

// Copies a movie's decoded surface into the first texture piece of a graph on the device, without
// locking either. A null movie or decoder becomes a null surface, which the second function treats
// as nothing to copy and answers with 0; -1 means only that there is no device.
int Graphics_Hardware_D3D9_CopyMovieFrameSurface_PF(MovieHandleData* movie, GraphHandleData* graph) {
  if (!D3D9Dev_IsCreated()) return -1;
  TheoraDecoder* decoder = movie != nullptr ? movie->theoraDecoder : nullptr;
  auto* surface = decoder != nullptr ? static_cast<IDirect3DSurface9*>(Theora_GetYuvSurface(decoder)) : nullptr;
  return Graphics_D3D9_CopyYuvSurfaceToGraph(surface, graph);
}

int Graphics_D3D9_CopyYuvSurfaceToGraph(IDirect3DSurface9* yuvSurface, GraphHandleData* graph) {
  if (!D3D9Dev_IsCreated()) return -1;
  if (yuvSurface == nullptr || graph == nullptr || graph->orig == nullptr || graph->orig->pieceCount < 1) return 0;
  const GraphTexturePiece& piece = graph->orig->pieces[0];
  const D3D9GraphTexture* objects = D3D9GraphTexture_Of(&piece);
  // The cast to IDirect3DTexture9 below holds only for a plain 2D texture, so cube maps leave
  // here.
  if (objects == nullptr || objects->texture == nullptr || graph->orig->format.cubeMapFlag) return 0;
  IDirect3DSurface9* level = nullptr;
  if (D3D9Tex_GetSurfaceLevel(static_cast<IDirect3DTexture9*>(objects->texture), 0, &level) != D3D_OK) return 0;
  // Draws still pending may read the texture's old picture.
  D3D9StateCache_FlushPending();
  Graphics_D3D9_Scene_End();
  // One rectangle serves both sides, so nothing is scaled: a 640x360 used area in a 1024x512
  // texture fills just those texels.
  const RECT rect = {0, 0, piece.usedWidth, piece.usedHeight};
  D3D9Dev_StretchRect(yuvSurface, &rect, level, &rect, D3DTEXF_NONE);
  // GetSurfaceLevel added a reference, which would otherwise keep the texture alive.
  D3D9Obj_Release_AnyThread(level, 0);
  return 0;
}

}  // namespace DiVod
