// One 640 x 480 scene drawn through the front end on the Direct3D 11 device and on the software
// renderer, both read back and compared part by part: filled boxes equal, lines, outlines and
// circles within one pixel, filled triangles within two (the software renderer's edge rule), a quad batch
// like a line of text equal to the same graph rectangles drawn one by one, and a draw through a checkerboard
// mask equal. The graph turned by a quarter is equal inside its outermost rows and columns, where the
// software renderer puts it one column further right than the rotation centre does; the trapezoid's interior
// holds, on the device, the graph's pixel at each point's bilinear place in the quad (or its neighbour).
// The software frame is drawn by a second run of this program, so each process starts the library
// once. DV_SCENE_DUMP names a file that receives both frames (device first) as 32-bit pixels.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/screen_mode.h"
#include "media/image/color_data.h"
#include "media/image/color_value.h"
#include "media/system/system_core.h"
#include "media/windows/d3d11/d3d11_startup.h"
#include "tests/support/child_program.h"
#include "tests/support/graphics_back_ends.h"
#include "tests/support/library_session.h"

namespace {

using namespace DiVod;

constexpr int kWidth = 640, kHeight = 480;
constexpr uint32_t kBackground = 0x182028;

uint32_t Smooth(int x, int y) {
  return 0xFF000000u | uint32_t(40 + x * 3) << 16 | uint32_t(60 + y * 4) << 8 | 0x80;
}
uint32_t Glyphs(int x, int y) {
  const bool ink = ((x / 2) + (y / 3)) % 3 == 0;
  return ink ? 0xFFF0E0D0u : 0xFF203040u;
}

int MakeSceneGraph(int width, int height, uint32_t (*pixel)(int, int)) {
  std::vector<uint32_t> pixels(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels[size_t(y) * width + x] = pixel(x, y);
  BASEIMAGE base = {};
  ColorData_SetXRGB8(&base.format);
  base.width = width;
  base.height = height;
  base.pitch = width * 4;
  base.pixels = reinterpret_cast<uint8_t*>(pixels.data());
  return GraphHandle_CreateFromBaseImage(&base, nullptr, 1, 0);
}

// The parts of the scene, where the comparison looks.
struct Part {
  const char* name;
  IntRect rect;
  // 0 equal, 1 within one pixel, 2 equal but the outer rows and columns, 3 the bilinear map, 4 within
  // two pixels (the software renderer takes the pixels its slanted edges touch)
  int rule;
};
const Part kParts[] = {
    {"filled boxes", {10, 10, 120, 70}, 0},
    {"frame box", {130, 10, 240, 70}, 1},
    {"lines", {250, 10, 360, 70}, 1},
    {"filled triangle", {370, 10, 480, 70}, 4},
    {"triangle outline", {490, 10, 600, 70}, 1},
    {"filled circles", {10, 80, 200, 200}, 1},
    {"circle outlines", {210, 80, 400, 200}, 1},
    {"filled ellipse", {410, 80, 630, 200}, 1},
    {"quarter-turned graph", {30, 230, 90, 310}, 2},
    {"trapezoid interior", {168, 232, 252, 288}, 3},
    {"text-like quad batch", {300, 220, 420, 260}, 0},
    {"masked box", {450, 220, 530, 300}, 0},
};

void DrawScene(bool hardware) {
  ASSERT_EQ(DrawScreen_SetTarget(kGraphBackScreen), 0);
  g_GraphicsSystem.backgroundRed = kBackground >> 16;
  g_GraphicsSystem.backgroundGreen = kBackground >> 8 & 255;
  g_GraphicsSystem.backgroundBlue = kBackground & 255;
  ASSERT_EQ(DrawScreen_Clear(nullptr), 0);
  DrawState_SetBlendMode(0, 255);
  DrawState_SetSampleFilter(0);
  const uint32_t yellow = Color_PackScreen(230, 200, 40), cyan = Color_PackScreen(40, 200, 230),
                 pink = Color_PackScreen(240, 90, 160);
  ASSERT_EQ(Draw2D_Box(10, 10, 60, 40, yellow, 1), 0);
  ASSERT_EQ(Draw2D_Box(70, 60, 40, 30, cyan, 1), 0);
  ASSERT_EQ(Draw2D_Box(130, 10, 230, 60, pink, 0), 0);
  ASSERT_EQ(Draw2D_Line(250, 10, 350, 60, yellow, 1), 0);
  ASSERT_EQ(Draw2D_Line(250, 65, 350, 65, cyan, 1), 0);
  ASSERT_EQ(Draw2D_Line(355, 10, 355, 60, pink, 1), 0);
  ASSERT_EQ(Draw2D_Triangle(370, 10, 470, 10, 370, 60, cyan, 1), 0);
  ASSERT_EQ(Draw2D_Triangle(490, 10, 590, 20, 520, 60, yellow, 0), 0);
  for (int r : {3, 12, 40}) ASSERT_EQ(Draw2D_Circle(20 + r * 2 + r, 140, r, pink, 1, 1), 0);
  for (int r : {0, 1, 5, 25, 50}) ASSERT_EQ(Draw2D_Circle(300, 140, r, yellow, 0, 1), 0);
  ASSERT_EQ(Draw2D_Oval(520, 140, 90, 40, cyan, 1, 1), 0);
  // A graph turned by a quarter, a trapezoid and a line of "glyphs".
  const int smooth = MakeSceneGraph(40, 24, Smooth), glyphs = MakeSceneGraph(60, 12, Glyphs);
  ASSERT_GT(smooth, 0);
  ASSERT_GT(glyphs, 0);
  ASSERT_EQ(Draw2D_GraphRotated(60, 270, 1.0, 3.14159265358979323846 / 2, smooth, 0, 0, 0), 0);
  ASSERT_EQ(Draw2D_GraphQuadF(180, 230, 240, 230, 260, 290, 160, 290, smooth, 0), 0);
  std::vector<float> corners;
  for (int q = 0; q < 6; ++q) {
    const float x = 300.0f + q * 18, sx = float(q * 10);
    corners.insert(corners.end(),
                   {x, 230, sx, 0, x + 10, 230, sx + 10, 0, x, 242, sx, 12, x + 10, 242, sx + 10, 12});
  }
  if (hardware) {
    const GraphHandleData* record = GraphHandle_GetRecord(glyphs, 0);
    ASSERT_NE(record, nullptr);
    const float tw = float(record->drawPieces[0].piece->textureWidth),
                th = float(record->drawPieces[0].piece->textureHeight);
    for (size_t i = 0; i < corners.size(); i += 4) corners[i + 2] /= tw, corners[i + 3] /= th;
    const TexturedQuadBatch batch = {6, corners.data(), glyphs, 0};
    ASSERT_EQ(Draw2D_TexturedQuads(&batch), 0);
  } else {
    // The software renderer has no quad batch: the same rectangles one by one.
    for (int q = 0; q < 6; ++q)
      ASSERT_EQ(Draw2D_GraphRect(300 + q * 18, 230, q * 10, 0, 10, 12, glyphs, 0, 0, 0), 0);
  }
  // A box through a checkerboard mask.
  ASSERT_EQ(MaskScreen_Create(), 0);
  ASSERT_EQ(MaskScreen_Fill(1), 0);
  for (int y = 220; y < 300; ++y)
    for (int x = 450; x < 530; ++x)
      g_MaskScreen.maskBuffer[y * g_MaskScreen.pitch + x] = ((x / 4 + y / 4) & 1) ? 0xFF : 0;
  const IntRect maskRect = {450, 220, 530, 300};
  if (g_GraphicsSystem.hardwareInUse) {
    ASSERT_EQ(MaskScreen_Hardware_UploadMaskBits_PF(&maskRect), 0);
  }
  ASSERT_EQ(Draw2D_Box(455, 225, 525, 295, pink, 1), 0);
  ASSERT_EQ(MaskScreen_Delete(), 0);
  DrawBatch_Flush();
}

std::vector<uint32_t> ReadScreen() {
  std::vector<uint32_t> pixels;
  BASEIMAGE copy = {};
  const IntRect rect = {0, 0, kWidth, kHeight};
  if (DrawScreen_LockRead(&rect, &copy, -1, -1, -1, 1, 0) < 0) return pixels;
  const ColorData& f = copy.format;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint32_t value = 0;
      std::memcpy(&value, copy.pixels + y * copy.pitch + x * f.bytesPerPixel, f.bytesPerPixel);
      pixels.push_back((value >> f.redShift & 255) << 16 | (value >> f.greenShift & 255) << 8 |
                       (value >> f.blueShift & 255));
    }
  }
  DrawScreen_UnlockRead();
  return pixels;
}

std::vector<uint32_t> DrawAndRead(bool hardware) {
  if (hardware) {
    TestSupport::SetDirect3D11Available(1);
  } else {
    TestSupport::SetDirect3D11Available(0);
    EXPECT_EQ(GraphicsConfig_SelectGraphicsApi(0), 0);
  }
  EXPECT_EQ(GraphicsConfig_SetScreenMode(kWidth, kHeight, 32, 60), 0);
  EXPECT_EQ(TestSupport::StartLibraryWithTitle("d3d11_scene_test"), 0);
  EXPECT_EQ(g_GraphicsApiType, hardware ? GraphicsApi_D3D11 : GraphicsApi_None);
  DrawScene(hardware);
  std::vector<uint32_t> pixels = ReadScreen();
  Library_End();
  return pixels;
}

uint32_t At(const std::vector<uint32_t>& image, int x, int y) { return image[size_t(y) * kWidth + x]; }

// Pixels of a that differ from b and have no pixel of their colour in b within one pixel.
int Unmatched(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, const IntRect& r, int reach) {
  int count = 0;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      const uint32_t colour = At(a, x, y);
      if (colour == At(b, x, y)) continue;
      bool found = false;
      for (int dy = -reach; dy <= reach && !found; ++dy)
        for (int dx = -reach; dx <= reach && !found; ++dx) found = At(b, x + dx, y + dy) == colour;
      count += found ? 0 : 1;
    }
  }
  return count;
}

int ChannelDistance(uint32_t a, uint32_t b) {
  int most = 0;
  for (int shift : {0, 8, 16}) most = std::max(most, std::abs(int(a >> shift & 255) - int(b >> shift & 255)));
  return most;
}

// The software frame comes from a process of its own (this program, running only the case below),
// so that each process starts the library once.
constexpr char kSoftFrameVariable[] = "DV_SCENE_SOFT_FRAME";

TEST(D3D11Scene, SoftwareFrame) {
  const char* path = std::getenv(kSoftFrameVariable);
  if (path == nullptr) {
    GTEST_SKIP() << "run by MatchesTheSoftwareRenderersFrame";
  }
  const std::vector<uint32_t> soft = DrawAndRead(false);
  ASSERT_EQ(soft.size(), size_t(kWidth * kHeight));
  FILE* file = std::fopen(path, "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(soft.data(), 4, soft.size(), file);
  std::fclose(file);
}

std::vector<uint32_t> SoftwareFrameFromChild() {
  std::vector<uint32_t> soft;
  char folder[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, folder);
  const std::string path =
      std::string(folder) + "d3d11_scene_soft_" + std::to_string(GetCurrentProcessId()) + ".raw";
  const HANDLE child = TestSupport::StartThisProgramAgain(
      L"D3D11Scene.SoftwareFrame", {{TestSupport::WideAscii(kSoftFrameVariable), TestSupport::WideAscii(path)}});
  if (child == nullptr) return soft;
  TestSupport::WaitForChildProgram(child, 120000);
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return soft;
  soft.resize(size_t(kWidth) * kHeight);
  if (std::fread(soft.data(), 4, soft.size(), file) != soft.size()) soft.clear();
  std::fclose(file);
  std::remove(path.c_str());
  return soft;
}

TEST(D3D11Scene, MatchesTheSoftwareRenderersFrame) {
  const std::vector<uint32_t> soft = SoftwareFrameFromChild();
  const std::vector<uint32_t> device = DrawAndRead(true);
  ASSERT_EQ(device.size(), size_t(kWidth * kHeight));
  ASSERT_EQ(soft.size(), device.size());
  if (const char* dump = std::getenv("DV_SCENE_DUMP")) {
    FILE* f = std::fopen(dump, "wb");
    std::fwrite(device.data(), 4, device.size(), f);
    std::fwrite(soft.data(), 4, soft.size(), f);
    std::fclose(f);
  }
  for (const Part& part : kParts) {
    SCOPED_TRACE(part.name);
    const IntRect& r = part.rect;
    int lit = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) lit += At(device, x, y) != kBackground ? 1 : 0;
    EXPECT_GT(lit, 0) << "something is drawn there";
    if (part.rule == 0) {
      EXPECT_EQ(Unmatched(device, soft, r, 0), 0);
    } else if (part.rule == 1 || part.rule == 4) {
      const int reach = part.rule == 1 ? 1 : 2;
      EXPECT_EQ(Unmatched(device, soft, r, reach), 0);
      EXPECT_EQ(Unmatched(soft, device, r, reach), 0);
    } else if (part.rule == 2) {
      // The turned graph covers x 48..72 and y 250..290 on the device.
      const IntRect inner = {49, 251, 71, 289};
      int best = -1;
      for (int shift : {0, 1}) {
        int differ = 0;
        for (int y = inner.top; y < inner.bottom; ++y)
          for (int x = inner.left; x < inner.right; ++x)
            differ += At(device, x, y) != At(soft, x + shift, y) ? 1 : 0;
        if (best < 0 || differ < best) best = differ;
      }
      EXPECT_EQ(best, 0);
      EXPECT_EQ(At(device, 71, 250), Smooth(0, 0) & 0xFFFFFF)
          << "the graph's top-left pixel turns to the top right";
      EXPECT_EQ(At(device, 48, 289), Smooth(39, 23) & 0xFFFFFF);
    } else {
      // Top edge 180..240 at y 230, bottom edge 160..260 at y 290; the graph is 40 x 24.
      int off = 0;
      for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
          const double fy = (y + 0.5 - 230) / 60, left = 180 - 20 * fy, right = 240 + 20 * fy;
          const double fx = (x + 0.5 - left) / (right - left);
          if (fx < 0.05 || fx > 0.95) continue;
          const int gx = int(fx * 40), gy = int(fy * 24);
          bool matched = false;
          for (int dy = -1; dy <= 1 && !matched; ++dy)
            for (int dx = -1; dx <= 1 && !matched; ++dx)
              matched = ChannelDistance(At(device, x, y), Smooth(gx + dx, gy + dy)) <= 2;
          off += matched ? 0 : 1;
        }
      }
      EXPECT_EQ(off, 0);
    }
  }
}

}  // namespace
