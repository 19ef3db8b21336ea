// ctest: RUN_BY_SCRIPT (d3d11_end_result_test.py, which gives its cases what they read)
// Driven by d3d11_end_result_test.py: the library starts on Direct3D 11 through its own choice,
// loads a PNG and a rule image through the front end, draws them unscaled and stretched in several
// blend modes and with a blend graph, flips into a window at scale 2 and keeps it up while the
// script reads the screen. It writes the frame read back from the screen, the graph's texture as
// uploaded, and (in its software case) the same calls' frame from the software renderer.
// On its own it has nothing to show.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_hardware.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/screen_mode.h"
#include "media/image/color_data.h"
#include "media/soft/mem_image.h"
#include "media/system/system_core.h"
#include "media/system/window.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_graph_texture.h"
#include "media/windows/d3d11/d3d11_render_target.h"
#include "media/windows/d3d11/d3d11_startup.h"
#include "tests/support/graphics_caps_forcing.h"
#include "tests/support/library_session.h"
#include "tests/support/window_readback.h"

namespace {

using namespace DiVod;

constexpr int kWidth = 320, kHeight = 240;

// The frame: both renderers make the same calls.
void DrawFrame(int picture, int rule) {
  ASSERT_EQ(DrawScreen_SetTarget(kGraphBackScreen), 0);
  g_GraphicsSystem.backgroundRed = 30;
  g_GraphicsSystem.backgroundGreen = 40;
  g_GraphicsSystem.backgroundBlue = 50;
  ASSERT_EQ(DrawScreen_Clear(nullptr), 0);
  DrawState_SetSampleFilter(0);
  // Mode 0, opaque: unscaled, and stretched to twice its size.
  DrawState_SetBlendMode(0, 255);
  ASSERT_EQ(Draw2D_Graph(5, 5, picture, 0), 0);
  ASSERT_EQ(Draw2D_GraphStretched(110, 5, 310, 125, picture, 0), 0);
  // Alpha, additive and a rule-image border, with the picture's own alpha.
  DrawState_SetBlendMode(1, 128);
  ASSERT_EQ(Draw2D_Graph(5, 130, picture, 1), 0);
  DrawState_SetBlendMode(2, 200);
  ASSERT_EQ(Draw2D_GraphStretched(110, 130, 180, 235, picture, 1), 0);
  DrawState_SetBlendMode(1, 255);
  ASSERT_EQ(Draw2D_GraphWithBlendGraph(200, 150, picture, 1, rule, 128, 64), 0);
  DrawState_SetBlendMode(0, 255);
  DrawBatch_Flush();
}

// The screen read back through the front end, as "P6".
void WriteScreen(const std::string& path) {
  BASEIMAGE copy = {};
  const IntRect all = {0, 0, kWidth, kHeight};
  ASSERT_EQ(DrawScreen_LockRead(&all, &copy, -1, -1, -1, 1, 0), 0);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  std::fprintf(file, "P6\n%d %d\n255\n", kWidth, kHeight);
  const ColorData& f = copy.format;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint32_t value = 0;
      std::memcpy(&value, copy.pixels + y * copy.pitch + x * f.bytesPerPixel, f.bytesPerPixel);
      const unsigned char rgb[3] = {uint8_t(value >> f.redShift), uint8_t(value >> f.greenShift),
                                    uint8_t(value >> f.blueShift)};
      std::fwrite(rgb, 1, 3, file);
    }
  }
  std::fclose(file);
  DrawScreen_UnlockRead();
}

// The first texture of the graph as uploaded, RGBA bytes of the whole texture.
void WriteUpload(int graph, const std::string& path) {
  const GraphHandleData* record = GraphHandle_GetRecord(graph, 0);
  ASSERT_NE(record, nullptr);
  const GraphTexturePiece& piece = record->orig->pieces[0];
  const D3D11GraphTexture* texture = D3D11GraphTexture_Of(&piece);
  ASSERT_NE(texture, nullptr);
  BASEIMAGE image = {};
  ID3D11Texture2D* staging = nullptr;
  const IntRect whole = {0, 0, piece.textureWidth, piece.textureHeight};
  ASSERT_EQ(Graphics_D3D11_Texture_MapForRead(texture->Texture, 0, 0, &whole, &image, &staging), 0);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  std::fprintf(file, "%d %d\n", image.width, image.height);
  const ColorData& f = image.format;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      uint32_t value = 0;
      std::memcpy(&value, image.pixels + y * image.pitch + x * f.bytesPerPixel, f.bytesPerPixel);
      const unsigned char rgba[4] = {uint8_t(value >> f.redShift), uint8_t(value >> f.greenShift),
                                     uint8_t(value >> f.blueShift), uint8_t(value >> f.alphaShift)};
      std::fwrite(rgba, 1, 4, file);
    }
  }
  std::fclose(file);
  D3D11Obj_ReleaseTexture2D(staging);
}

struct Loaded {
  int picture, rule;
};

Loaded Load(const std::string& folder, bool powerOfTwo) {
  // Power-of-two textures: the 100 x 60 picture goes into 128 x 64.
  TestSupport::GraphicsCapsOverride caps = TestSupport::NoGraphicsCapsOverride();
  caps.powerOfTwoRequired = powerOfTwo ? 1 : 0;
  TestSupport::SetGraphicsCapsOverride(&caps);
  const int picture = GraphHandle_LoadFile((folder + "\\picture.png").c_str(), 0);
  TestSupport::SetGraphicsCapsOverride(nullptr);
  const int rule = GraphHandle_LoadBlendFile((folder + "\\rule.png").c_str());
  return {picture, rule};
}

TEST(D3D11EndResult, ShowsTheFrameInTheWindow) {
  const char* folder = std::getenv("DV_END_FOLDER");
  if (folder == nullptr) {
    FAIL() << "run by d3d11_end_result_test.py";
  }
  // The library's own choice: hardware with Direct3D 11 allowed.
  ASSERT_EQ(GraphicsConfig_SelectGraphicsApi(3), 0);
  ASSERT_EQ(GraphicsConfig_SetScreenMode(kWidth, kHeight, 32, 60), 0);
  ASSERT_EQ(GraphicsConfig_SetFullScreenScaling(1, 0), 0);
  Window_SetScale(2.0, 2.0);
  ASSERT_EQ(TestSupport::StartLibraryWithTitle("D3D11EndResultTest"), 0);
  ASSERT_EQ(g_GraphicsApiType, GraphicsApi_D3D11);
  const Loaded loaded = Load(folder, true);
  ASSERT_GT(loaded.picture, 0);
  ASSERT_GT(loaded.rule, 0);
  WriteUpload(loaded.picture, std::string(folder) + "\\upload.rgba");
  DrawFrame(loaded.picture, loaded.rule);
  WriteScreen(std::string(folder) + "\\device.ppm");
  ASSERT_EQ(DrawScreen_Flip(), 0);
  EXPECT_TRUE(TestSupport::ShowUntilRead(folder));
  EXPECT_EQ(Library_End(), 0);
}

TEST(D3D11EndResult, TheSoftwareRendererDrawsTheSameFrame) {
  const char* folder = std::getenv("DV_END_FOLDER");
  if (folder == nullptr) {
    FAIL() << "run by d3d11_end_result_test.py";
  }
  MemImg_SetDefaultColorType(1);
  ASSERT_EQ(GraphicsConfig_SelectGraphicsApi(0), 0);
  ASSERT_EQ(GraphicsConfig_SetScreenMode(kWidth, kHeight, 32, 60), 0);
  ASSERT_EQ(TestSupport::StartLibraryWithTitle("D3D11EndResultSoftTest"), 0);
  ASSERT_EQ(g_GraphicsApiType, GraphicsApi_None);
  const Loaded loaded = Load(folder, false);
  ASSERT_GT(loaded.picture, 0);
  ASSERT_GT(loaded.rule, 0);
  DrawFrame(loaded.picture, loaded.rule);
  WriteScreen(std::string(folder) + "\\software.ppm");
  EXPECT_EQ(Library_End(), 0);
}

}  // namespace
