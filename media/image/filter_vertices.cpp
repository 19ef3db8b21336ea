// The filter pass rectangles shared by the Direct3D back ends (see filter_vertices.h).
#include "media/image/filter_vertices.h"

#include <cstring>

#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"

namespace DiVod {

int Filter_PrepareResample(int api, int sourceHandle, int width, int height, int lanczos,
                           FilterRegisters_Resample* registers, FilterVertex8* vertices) {
  // A ShadowMap's picture fills its texture: both sizes are the map's.
  int tw = 0, th = 0, pictureWidth = 0, pictureHeight = 0;
  // Both sizes are read before anything is written, so a failure here leaves the registers and
  // vertices untouched.
  if (GraphHandle_GetTextureSize(sourceHandle, &tw, &th) < 0 ||
      GraphHandle_GetSize(sourceHandle, &pictureWidth, &pictureHeight) < 0) {
    return -1;
  }
  if (tw <= 0 || th <= 0) return -1;
  // A picture larger than its texture is cut to it, which keeps right and bottom at 1 or less and
  // the shader's last column and row inside the texture.
  if (pictureWidth > tw) pictureWidth = tw;
  if (pictureHeight > th) pictureHeight = th;
  const float fw = static_cast<float>(tw), fh = static_cast<float>(th);
  const float step = (lanczos ? 1.0f : 2.0f) / fw;
  const float picture[4] = {1.0f / fw, 1.0f / fh, static_cast<float>(pictureWidth - 1),
                           static_cast<float>(pictureHeight - 1)};
  // Clears the components that neither layout sets, such as c1.yzw on Direct3D 9.
  std::memset(registers, 0, sizeof(*registers));
  registers->registers[0][0] = fw;
  registers->registers[0][1] = fh;
  if (api == GraphicsApi_D3D9) {
    registers->registers[1][0] = step;
    std::memcpy(registers->registers[2], picture, sizeof(picture));
    registers->count = 3;
  } else {
    registers->registers[0][2] = step;
    std::memcpy(registers->registers[1], picture, sizeof(picture));
    registers->count = 2;
  }

  // Direct3D 9 puts pixel centres at whole coordinates, so without the half-pixel shift texels and
  // pixels would not line up.
  const float shift = api == GraphicsApi_D3D9 ? -0.5f : 0.0f;
  // A picture 100 wide in a texture 128 wide ends at right = 0.78125, which leaves the padding
  // out.
  const float right = static_cast<float>(pictureWidth) / fw, bottom = static_cast<float>(pictureHeight) / fh;
  const float corners[4][4] = {{0.0f, 0.0f, 0.0f, 0.0f},
                               {static_cast<float>(width), 0.0f, right, 0.0f},
                               {0.0f, static_cast<float>(height), 0.0f, bottom},
                               {static_cast<float>(width), static_cast<float>(height), right, bottom}};
  std::memset(vertices, 0, 4 * sizeof(FilterVertex8));
  for (int i = 0; i < 4; ++i) {
    FilterVertex8& v = vertices[i];
    v.x = corners[i][0] + shift;
    v.y = corners[i][1] + shift;
    v.rhw = 1.0f;
    v.diffuse = 0xFFFFFFFFu;
    // Sets 6 and 7 keep the zeros of the memset for Lanczos-3.
    for (int set = 0; set < (lanczos ? 6 : 8); ++set) {
      // Offsets are in texels, divided by the texture size below. Bicubic set 5 gets dx = -0.5 and
      // dy = -1.5 + 1 = -0.5.
      const float dx = lanczos ? -0.5f : (set < 4 ? -1.5f : -0.5f);
      const float dy = lanczos ? -2.5f + static_cast<float>(set) : -1.5f + static_cast<float>(set % 4);
      v.uv[set][0] = corners[i][2] + dx / fw;
      v.uv[set][1] = corners[i][3] + dy / fh;
    }
  }
  return 0;
}

void Filter_RowFillVertices(int api, const FilterJob* pass, int tw, int th, int targetHeight, FilterVertex8* vertices) {
  const float shift = api == GraphicsApi_D3D9 ? -0.5f : 0.0f;
  // The fill starts where the pass's rectangle ends: destY 0 with source rows 2 to 10 gives bottom
  // 8.
  const int w = pass->srcX2 - pass->srcX1, bottom = pass->destY + (pass->srcY2 - pass->srcY1);
  // The middle of the last source row, as srcY2 is exclusive: 10 in a texture 16 high gives 9.5 /
  // 16, inside row 9. All four corners share it, so that row repeats all the way down.
  const float v = (static_cast<float>(pass->srcY2) - 0.5f) / static_cast<float>(th);
  std::memset(vertices, 0, 4 * sizeof(FilterVertex8));
  for (int i = 0; i < 4; ++i) {
    const bool right = (i % 2) == 1, lower = i >= 2;
    vertices[i].x = static_cast<float>(right ? pass->destX + w : pass->destX) + shift;
    vertices[i].y = static_cast<float>(lower ? targetHeight : bottom) + shift;
    vertices[i].rhw = 1.0f;
    vertices[i].diffuse = 0xFFFFFFFFu;
    vertices[i].uv[0][0] = static_cast<float>(right ? pass->srcX2 : pass->srcX1) / static_cast<float>(tw);
    vertices[i].uv[0][1] = v;
  }
}

}  // namespace DiVod
