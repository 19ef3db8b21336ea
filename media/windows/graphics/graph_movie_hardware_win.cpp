// The movie graphs' hardware dispatchers: only Direct3D 9 decoders keep a YUV surface to copy, and
// only Direct3D 9 makes the graphs of Theora movies drawable for it.
#include "media/graphics/graph_movie.h"
#include "media/graphics/graphics_system.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_movie_frame.h"

namespace DiVod {

int Graphics_Hardware_CopyMovieFrameSurface_PF(MovieHandleData* movie, GraphHandleData* graph) {
  if (g_GraphicsApiType == GraphicsApi_D3D9) return Graphics_Hardware_D3D9_CopyMovieFrameSurface_PF(movie, graph);
  return 0;
}

int Graphics_Hardware_TheoraMovieDrawable_PF() {
  return g_GraphicsApiType == GraphicsApi_D3D9 && g_D3D9Renderer.theoraMovieDrawable ? 1 : 0;
}

}  // namespace DiVod
