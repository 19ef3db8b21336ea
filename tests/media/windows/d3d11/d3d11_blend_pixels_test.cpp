// Scenes of blended drawing read back from the screen, on the Direct3D 11 device and on the
// software renderer: every blend mode over a known background, brightness other than white,
// custom blend sets, blend graphs of the three types, fractional positions under bilinear
// sampling and clipped, mirrored and multi-texture graphs. With DV_BLEND_PIXELS_FOLDER set each
// program writes its images, the scene list and every picture there as raw bytes for
// d3d11_blend_pixels_test.py, which compares them with numpy and with each other.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/base/handle.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_format.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_hardware.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_mode.h"
#include "media/image/color_data.h"
#include "media/system/system_core.h"
#include "media/windows/d3d11/d3d11_draw_params.h"
#include "media/windows/d3d11/d3d11_graph_draw.h"
#include "media/windows/d3d11/d3d11_graph_texture.h"
#include "media/windows/d3d11/d3d11_startup.h"
#include "media/windows/d3d11/d3d11_vertex_batch.h"
#include "tests/support/library_session.h"

namespace {

using namespace DiVod;

constexpr int kCell = 16;       // source, background and blend images are 16 x 16
constexpr int kPicture = 24;    // each scene reads 24 x 24 pixels from the screen's top left
constexpr int kBigWidth = 20, kBigHeight = 12;  // the graph of the placement scenes

// A scene: the background drawn opaque at (0, 0), then the source drawn over it.
struct Scene {
  std::string name;
  int mode, param;
  int red, green, blue;  // brightness
  int graphType;         // -1 no blend graph; 0, 1, 2
  int graphParam1, graphParam2;
  int custom[7];         // mode 32 drawn through the back end with this custom set when custom[0] != 0
  int filter;            // 0 point, 1 bilinear
  int kind;              // 0 unscaled at (x1, y1); 1 stretched to (x1, y1)-(x2, y2); 2 float unscaled
  float x1, y1, x2, y2;
  int big;               // 1: the 20 x 12 placement graph instead of the 16 x 16 source
};

std::vector<Scene> Scenes() {
  std::vector<Scene> scenes;
  auto add = [&](const std::string& name, int mode, int param) {
    Scene s = {name, mode, param, 255, 255, 255, -1, 0, 0, {}, 0, 0, 4, 4, 0, 0, 0};
    scenes.push_back(s);
    return &scenes.back();
  };
  for (int mode = 0; mode <= 32; ++mode) add("mode" + std::to_string(mode), mode, 160);
  add("mode1_param255", 1, 255);
  add("mode2_param90", 2, 90);
  const int brightModes[] = {0, 1, 2, 4, 10, 11, 12, 17, 20, 21};
  for (int mode : brightModes) {
    Scene* s = add("bright_mode" + std::to_string(mode), mode, 200);
    s->red = 200, s->green = 120, s->blue = 60;
  }
  struct Custom {
    const char* name;
    int set[7];
  };
  // Factors: 0 ZERO 1 ONE 2 SRC_COLOR 3 INV_SRC_COLOR 4 SRC_ALPHA 5 INV_SRC_ALPHA 6 DEST_COLOR
  // 7 INV_DEST_COLOR 8 DEST_ALPHA 9 INV_DEST_ALPHA 10 SRC_ALPHA_SAT; ops 0 ADD 1 SUB 2 REV_SUB 3 MIN 4 MAX.
  const Custom customs[] = {
      {"custom_alpha", {1, 4, 5, 0, 1, 0, 0}},
      {"custom_add", {1, 1, 1, 0, 1, 1, 0}},
      {"custom_multiply", {1, 6, 0, 0, 0, 1, 0}},
      {"custom_subtract", {1, 4, 1, 2, 0, 1, 0}},
      {"custom_source_minus_dest", {1, 1, 1, 1, 0, 1, 0}},
      {"custom_max", {1, 1, 1, 4, 1, 1, 4}},
      {"custom_min_inverse", {1, 3, 7, 3, 1, 1, 3}},
  };
  for (const Custom& c : customs) {
    Scene* s = add(c.name, 32, 160);
    std::memcpy(s->custom, c.set, sizeof(c.set));
  }
  struct Graph {
    const char* name;
    int mode, type, p1, p2;
  };
  const Graph graphs[] = {
      {"graph1_hard_0", 1, 1, 0, 0},     {"graph1_hard_100", 1, 1, 100, 0}, {"graph1_hard_200", 1, 1, 200, 1},
      {"graph1_soft_64", 1, 1, 128, 40}, {"graph1_soft_128", 1, 1, 90, 100}, {"graph1_soft_255", 1, 1, 160, 255},
      {"graph1_hidden", 1, 1, 255, 0},   {"graph0_ratio_0", 1, 0, 0, 0},     {"graph0_ratio_128", 1, 0, 128, 0},
      {"graph0_ratio_255", 1, 0, 255, 0}, {"graph2", 1, 2, 0, 0},            {"graph2_mode2", 2, 2, 0, 0},
      {"graph1_soft_2", 1, 1, 128, 2},    {"graph1_soft_end_64", 1, 1, 230, 64},
      {"graph1_soft_start_100", 1, 1, 0, 100},
  };
  for (const Graph& g : graphs) {
    Scene* s = add(g.name, g.mode, 200);
    s->graphType = g.type, s->graphParam1 = g.p1, s->graphParam2 = g.p2;
  }
  // Placement: clipped at each edge, mirrored, fractional under bilinear sampling.
  struct Place {
    const char* name;
    int kind, filter;
    float x1, y1, x2, y2;
  };
  const Place places[] = {
      {"place_half_off_left", 0, 0, -10, 5, 0, 0},  {"place_half_off_top", 0, 0, 2, -6, 0, 0},
      {"place_mirrored", 1, 0, 23, 18, 3, 2},       {"place_stretched", 1, 0, 3, 2, 23, 18},
      {"place_mirrored_fraction", 1, 0, 22.3f, 20.2f, 2.1f, 1.9f},
      {"place_stretched_fraction", 1, 0, 1.3f, 3.1f, 23.1f, 21.4f},
      {"place_fraction_0_25", 2, 1, 2.25f, 3.5f, 0, 0}, {"place_fraction_0_75", 2, 1, 1.75f, 6.25f, 0, 0},
      {"place_bilinear_stretched", 1, 1, 0.5f, 2.5f, 23.5f, 20.1f},
  };
  for (const Place& p : places) {
    Scene* s = add(p.name, 0, 255);
    s->kind = p.kind, s->filter = p.filter, s->x1 = p.x1, s->y1 = p.y1, s->x2 = p.x2, s->y2 = p.y2;
    s->big = 1;
  }
  return scenes;
}

// The images both sides draw: a 16 x 16 source with every alpha step, a 24 x 24 opaque background, a grey
// blend image and the opaque placement graph.
uint32_t SourcePixel(int x, int y) {
  const uint32_t r = (x * 37 + y * 11) & 255, g = (y * 29 + 40) & 255, b = (255 - x * 13 - y * 5) & 255;
  const uint32_t a = (x + y * kCell) * 255 / (kCell * kCell - 1);
  return a << 24 | r << 16 | g << 8 | b;
}
uint32_t BackgroundPixel(int x, int y) {
  const uint32_t r = 40 + x * 8, g = 220 - y * 9, b = (x * y * 3) & 255;
  return 0xFF000000u | r << 16 | g << 8 | b;
}
uint32_t BlendPixel(int x, int y) {
  const uint32_t v = ((x * 7 + y * 9) * 255 / (15 * 16)) & 255;
  return 0xFF000000u | v << 16 | v << 8 | v;
}
uint32_t BigPixel(int x, int y) {
  const uint32_t r = x * 12, g = y * 20, b = (x * y * 7 + 30) & 255;
  return 0xFF000000u | r << 16 | g << 8 | b;
}

struct Image {
  std::vector<uint32_t> pixels;
  BASEIMAGE base = {};
  Image(int width, int height, uint32_t (*pixel)(int, int), bool alpha) : pixels(size_t(width) * height) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) pixels[size_t(y) * width + x] = pixel(x, y);
    if (alpha) {
      ColorData_SetARGB8(&base.format);
    } else {
      ColorData_SetXRGB8(&base.format);
    }
    base.width = width;
    base.height = height;
    base.pitch = width * 4;
    base.pixels = reinterpret_cast<uint8_t*>(pixels.data());
  }
};

void WriteFile(const std::string& path, const void* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
}

// The screen's top left kPicture x kPicture pixels as R, G, B bytes.
std::vector<uint8_t> ReadPicture() {
  DrawBatch_Flush();
  std::vector<uint8_t> rgb;
  BASEIMAGE copy = {};
  const IntRect rect = {0, 0, kPicture, kPicture};
  if (DrawScreen_LockRead(&rect, &copy, -1, -1, -1, 1, 0) < 0) return rgb;
  for (int y = 0; y < kPicture; ++y) {
    for (int x = 0; x < kPicture; ++x) {
      // The screen's own format: the device's and the software renderer's differ in byte order.
      uint32_t value = 0;
      std::memcpy(&value, copy.pixels + y * copy.pitch + x * copy.format.bytesPerPixel, copy.format.bytesPerPixel);
      const ColorData& f = copy.format;
      rgb.insert(rgb.end(), {uint8_t(value >> f.redShift), uint8_t(value >> f.greenShift), uint8_t(value >> f.blueShift)});
    }
  }
  DrawScreen_UnlockRead();
  return rgb;
}

// Draws mode 32 with the scene's custom set through the back end's preparation: the front end
// keeps no custom factors of its own.
void DrawCustom(const Scene& s, int source) {
  const GraphHandleData* graph = GraphHandle_GetRecord(source, 0);
  ASSERT_NE(graph, nullptr);
  const D3D11GraphTexture* texture = D3D11GraphTexture_Of(&graph->orig->pieces[0]);
  ASSERT_NE(texture, nullptr);
  DrawBatch_Flush();
  ASSERT_EQ(Graphics_D3D11_DrawParams_SetTexture(texture->Texture, texture->ShaderResourceView), 0);
  const uint32_t flags = D3D11Draw_Textured | D3D11Draw_Transparent | D3D11Draw_WholePixels | D3D11Draw_TextureAlpha;
  Graphics_D3D11_PrepareDraw(flags);
  ASSERT_EQ(Graphics_D3D11_DrawParams_SetBlendMode(32, s.custom, 0, 1), 0);
  ASSERT_EQ(Graphics_D3D11_DrawParams_ApplyShaders(), 0);
  struct Vertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
  };
  const uint32_t colour = Graphics_D3D11_PackDrawDiffuseColor();
  const float x0 = s.x1, y0 = s.y1, x1 = x0 + kCell, y1 = y0 + kCell;
  const float u1 = float(kCell) / graph->orig->pieces[0].textureWidth;
  const float v1 = float(kCell) / graph->orig->pieces[0].textureHeight;
  const Vertex a{x0, y0, 0, 1, colour, 0, 0}, b{x1, y0, 0, 1, colour, u1, 0}, c{x0, y1, 0, 1, colour, 0, v1},
      d{x1, y1, 0, 1, colour, u1, v1};
  const Vertex six[6] = {a, b, c, b, d, c};
  uint8_t* write = Graphics_D3D11_VertexBatch_Reserve(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 6);
  ASSERT_NE(write, nullptr);
  std::memcpy(write, six, sizeof(six));
  Graphics_D3D11_VertexBatch_Commit(6);
  ASSERT_EQ(Graphics_D3D11_FlushPendingVertices(0), 0);
  // The next front-end draw prepares again from the front end's own settings.
  g_GraphicsSystem.drawSettings.changed = 1;
}

void DrawScenes(bool hardware) {
  const char* folder = std::getenv("DV_BLEND_PIXELS_FOLDER");
  const std::string prefix = std::string(hardware ? "d3d11" : "soft") + "_";
  Image source(kCell, kCell, SourcePixel, true), background(kPicture, kPicture, BackgroundPixel, false);
  Image blend(kCell, kCell, BlendPixel, false), big(kBigWidth, kBigHeight, BigPixel, false);
  const int sourceGraph = GraphHandle_CreateFromBaseImage(&source.base, nullptr, 1, 0);
  const int backgroundGraph = GraphHandle_CreateFromBaseImage(&background.base, nullptr, 1, 0);
  const int bigGraph = GraphHandle_CreateFromBaseImage(&big.base, nullptr, 1, 0);
  GraphCreateSetting_SetBlendImage(1);
  const int blendGraph = GraphHandle_CreateFromBaseImage(&blend.base, nullptr, 1, 0);
  GraphCreateSetting_SetBlendImage(0);
  ASSERT_GT(sourceGraph, 0);
  ASSERT_GT(backgroundGraph, 0);
  ASSERT_GT(bigGraph, 0);
  ASSERT_GT(blendGraph, 0);
  ASSERT_EQ(DrawScreen_SetTarget(kGraphBackScreen), 0);
  std::string list;
  for (const Scene& s : Scenes()) {
    SCOPED_TRACE(s.name);
    const bool custom = s.custom[0] != 0;
    if (custom && !hardware) continue;
    DrawState_SetBlendGraph(-1, 0, 0, 0);
    DrawState_SetBlendMode(0, 255);
    DrawState_SetBrightness(255, 255, 255);
    DrawState_SetSampleFilter(0);
    g_GraphicsSystem.backgroundRed = 0;
    g_GraphicsSystem.backgroundGreen = 0;
    g_GraphicsSystem.backgroundBlue = 0;
    const int all[4] = {0, 0, kPicture, kPicture};
    ASSERT_EQ(DrawScreen_Clear(all), 0);
    ASSERT_EQ(Draw2D_Graph(0, 0, backgroundGraph, 0), 0);
    DrawState_SetBlendMode(s.mode, s.param);
    DrawState_SetBrightness(s.red, s.green, s.blue);
    DrawState_SetSampleFilter(s.filter);
    if (s.graphType >= 0) DrawState_SetBlendGraph(blendGraph, s.graphType, s.graphParam1, s.graphParam2);
    const int graph = s.big ? bigGraph : sourceGraph;
    int result = 0;
    if (custom) {
      DrawCustom(s, graph);
    } else if (s.kind == 0) {
      result = Draw2D_Graph(int(s.x1), int(s.y1), graph, 1);
    } else if (s.kind == 1) {
      result = Draw2D_GraphStretchedF(s.x1, s.y1, s.x2, s.y2, graph, 1);
    } else {
      const float width = s.big ? kBigWidth : kCell, height = s.big ? kBigHeight : kCell;
      result = Draw2D_GraphStretchedF(s.x1, s.y1, s.x1 + width, s.y1 + height, graph, 1);
    }
    // The software renderer refuses the modes it has no rule for; the picture then keeps the
    // background, and the comparison skips them.
    if (hardware) {
      EXPECT_EQ(result, 0);
    }
    DrawState_SetBlendGraph(-1, 0, 0, 0);
    const std::vector<uint8_t> picture = ReadPicture();
    ASSERT_EQ(picture.size(), size_t(kPicture * kPicture * 3));
    char line[256];
    std::snprintf(line, sizeof(line), "%s %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %g %g %g %g %d\n",
                  s.name.c_str(), s.mode, s.param, s.red, s.green, s.blue, s.graphType, s.graphParam1,
                  s.graphParam2, s.custom[0], s.custom[1], s.custom[2], s.custom[3], s.custom[4], s.custom[5],
                  s.custom[6], s.filter, s.kind, s.x1, s.y1, s.x2, s.y2, s.big);
    list += line;
    if (folder != nullptr) WriteFile(std::string(folder) + "\\" + prefix + s.name + ".rgb", picture.data(), picture.size());
  }
  if (folder == nullptr) return;
  WriteFile(std::string(folder) + "\\" + prefix + "scenes.txt", list.data(), list.size());
  WriteFile(std::string(folder) + "\\source.argb", source.pixels.data(), source.pixels.size() * 4);
  WriteFile(std::string(folder) + "\\background.argb", background.pixels.data(), background.pixels.size() * 4);
  WriteFile(std::string(folder) + "\\blend.argb", blend.pixels.data(), blend.pixels.size() * 4);
  WriteFile(std::string(folder) + "\\big.argb", big.pixels.data(), big.pixels.size() * 4);
}

TEST(D3D11BlendPixels, DrawsEveryScene) {
  ASSERT_EQ(GraphicsConfig_SetScreenMode(640, 480, 32, 60), 0);
  ASSERT_EQ(TestSupport::StartLibraryWithTitle("d3d11_blend_pixels_test"), 0);
  ASSERT_EQ(g_GraphicsApiType, GraphicsApi_D3D11);
  DrawScenes(true);
  Library_End();
}

TEST(SoftBlendPixels, DrawsEveryScene) {
  ASSERT_EQ(GraphicsConfig_SelectGraphicsApi(0), 0);
  ASSERT_EQ(GraphicsConfig_SetScreenMode(640, 480, 32, 60), 0);
  ASSERT_EQ(TestSupport::StartLibraryWithTitle("d3d11_blend_pixels_test"), 0);
  ASSERT_EQ(g_GraphicsApiType, GraphicsApi_None);
  DrawScenes(false);
  Library_End();
}

}  // namespace
