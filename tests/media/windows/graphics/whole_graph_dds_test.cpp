// A texture graph saved whole as DDS on each hardware renderer: every mip level of the file holds
// that level's own pixels, read from the level itself, not a corner of the top level.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/screen_save.h"
#include "media/image/base_image.h"
#include "media/image/color_data.h"
#include "media/image/image_loader.h"
#include "media/system/system_core.h"
#include "tests/support/image_test_files.h"
#include "tests/support/renderer_session.h"
#include "tests/support/scratch_files.h"

namespace {

using namespace DiVod;
using TestSupport::kD3D11;
using TestSupport::kD3D9;
using TestSupport::Renderer;

// Three levels give sides of 16, 8 and 4. LevelColour fits no more than these: its blue falls from
// 0xE0 through 0x80 to 0x20, and a fourth level would take it below zero.
constexpr int kSide = 16, kLevels = 3;

// Each level's own colour, and a second colour in its top-left pixel.
uint32_t LevelColour(int level) { return 0xFF000000u | (0x30u + 0x50u * level) << 16 | 0x20u << 8 | (0xE0u - 0x60u * level); }
// Only green changes with the level (0x90, 0xC0, 0xF0), so the mark differs from every
// LevelColour, whose green stays 0x20.
uint32_t LevelMark(int level) { return 0xFF000000u | 0x10u << 16 | (0x90u + 0x30u * level) << 8 | 0x10u; }

class WholeGraphDds : public ::testing::TestWithParam<Renderer> {
 protected:
  void TearDown() override {
    Library_End();
    // Set back once the library has ended, so that a case's choice of renderer does not carry over
    // into the next test.
    GraphicsConfig_SetUseDirect3D11(1);
  }
  TestSupport::ScratchFolder folder_{L"whole_graph_dds"};
};

TEST_P(WholeGraphDds, EveryMipLevelIsSavedWithItsOwnPixels) {
  ASSERT_TRUE(TestSupport::StartLibraryOn(GetParam(), 640, 480, "whole_graph_dds"));
  std::vector<uint32_t> texels;
  // The levels lie one after another without gaps, largest first: 256, 64 and 16 texels, 336 in
  // all.
  for (int level = 0; level < kLevels; ++level) {
    const int side = kSide >> level;
    for (int i = 0; i < side * side; ++i) texels.push_back(i == 0 ? LevelMark(level) : LevelColour(level));
  }
  BASEIMAGE image{};
  ASSERT_EQ(ColorData_SetARGB8(&image.format), 0);
  image.width = image.height = kSide;
  image.pitch = kSide * 4;
  // The pixels stay owned by `texels`, so `image` is never passed to BaseImage_Free; only `saved`
  // is.
  image.pixels = reinterpret_cast<uint8_t*>(texels.data());
  image.mipmapCount = kLevels;
  const int graph = GraphHandle_CreateFromBaseImagePair(&image, nullptr, 1, 0);
  ASSERT_GE(graph, 0);
  // A graph that kept fewer levels would leave nothing to compare further down, so the test stops
  // here.
  ASSERT_EQ(GraphHandle_GetRecord(graph, 0)->orig->mipLevelCount, kLevels);

  const std::wstring path = folder_.File(L"levels.dds");
  // The rectangle spans the whole top level.
  ASSERT_EQ(GraphHandle_SaveToFileW(graph, 0, 0, kSide, kSide, path.c_str(), ScreenSave_Dds, 80, 0, -1), 0);
  BASEIMAGE saved{};
  ASSERT_EQ(ImageLoad_RunDefault(path.c_str(), nullptr, 0, 0, 0, 0, 0, &saved, nullptr, nullptr), 0);
  EXPECT_EQ(saved.width, kSide);
  EXPECT_EQ(saved.height, kSide);
  ASSERT_EQ(saved.mipmapCount, kLevels);
  const int bytesPerPixel = saved.format.bytesPerPixel;
  ASSERT_GT(bytesPerPixel, 0);
  size_t offset = 0;
  for (int level = 0; level < kLevels; ++level) {
    SCOPED_TRACE(::testing::Message() << "level " << level);
    const int side = kSide >> level;
    BASEIMAGE view = saved;
    view.width = view.height = side;
    // The top level keeps the pitch the loader reports; the smaller ones are read as tightly
    // packed rows.
    view.pitch = level == 0 ? saved.pitch : side * bytesPerPixel;
    view.pixels = saved.pixels + offset;
    view.mipmapCount = 0;
    // Moves past this level to the next. At four bytes a pixel with unpadded rows, the levels
    // start at 0, 1024 and 1280.
    offset += static_cast<size_t>(view.pitch) * side;
    // Alpha is masked off on both sides, so only colour is compared.
    EXPECT_EQ(TestSupport::ImageArgbAt(view, 0, 0) & 0xFFFFFF, LevelMark(level) & 0xFFFFFF);
    int wrong = 0;
    uint32_t firstWrong = 0;
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        const uint32_t pixel = TestSupport::ImageArgbAt(view, x, y) & 0xFFFFFF;
        // x + y is 0 only at the marked pixel, which was checked above.
        if (x + y == 0 || pixel == (LevelColour(level) & 0xFFFFFF)) continue;
        if (wrong++ == 0) firstWrong = pixel;
      }
    }
    EXPECT_EQ(wrong, 0) << "pixels that are not the level's own, the first " << std::hex << firstWrong;
  }
  BaseImage_Free(&saved);
  EXPECT_EQ(GraphHandle_Delete(graph), 0);
}

INSTANTIATE_TEST_SUITE_P(Renderers, WholeGraphDds, ::testing::Values(kD3D11, kD3D9), TestSupport::RendererName);

}  // namespace
