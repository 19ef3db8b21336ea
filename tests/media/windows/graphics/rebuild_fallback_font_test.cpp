// A device rebuild keeps every graph but Direct3D 11 makes its texture again empty: the fallback
// font's glyph graphs, which no restore function of a game knows, are filled again by the rebuild
// on both Direct3D back ends, so text drawn with the fallback font stays visible after a mode
// change.
#include <gtest/gtest.h>

#include "media/font/font_fallback.h"
#include "media/font/font_handle.h"
#include "media/graphics/graphics_rebuild.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_mode.h"
#include "media/system/system_core.h"
#include "tests/media/image/filter_test_support.h"
#include "tests/support/font_platform_faults.h"
#include "tests/support/library_session.h"
#include "tests/support/renderer_session.h"

namespace {

using namespace DiVod;

class RebuildFallbackFont : public ::testing::TestWithParam<TestSupport::Renderer> {
 protected:
  void SetUp() override {
    TestSupport::SetFontCreationFailure(1);
    ASSERT_TRUE(TestSupport::StartLibraryOn(GetParam(), 640, 480, "rebuild_fallback_font"));
  }
  void TearDown() override {
    GraphicsConfig_SetRestoreCallback(nullptr);
    Library_End();
    GraphicsConfig_SetUseDirect3D11(1);
    TestSupport::SetFontCreationFailure(0);
  }
};

TEST_P(RebuildFallbackFont, TheGlyphGraphsKeepTheirPicturesAcrossARebuild) {
  const FontHandleData* font = Font_GetHandleData(-2);
  ASSERT_NE(font, nullptr);
  ASSERT_EQ(font->fromFontData, 1) << "GDI fails: the fallback font";
  ASSERT_EQ(Font_FallbackGlyphsExist(), 1);
  ASSERT_GT(font->imageGlyphCount, 64);
  std::vector<int> graphs;
  std::vector<FilterTestSupport::Pixels> before;
  int ink = 0;
  for (int i = 0; i < font->imageGlyphCount; ++i) {
    graphs.push_back(font->imageGlyphs[i].slotIndex);
    before.push_back(FilterTestSupport::ReadGraph(graphs.back()));
    for (uint32_t pixel : before.back().argb) ink += (pixel >> 24) != 0 ? 1 : 0;
  }
  ASSERT_GT(ink, 100) << "the pictures have opaque ink";

  // A game's restore function reloads the game's own graphs only.
  GraphicsConfig_SetRestoreCallback([] {});
  ASSERT_EQ(GraphicsSystem_RebuildDevice_PF(1, 800, 600, 32, 60), 0);
  font = Font_GetHandleData(-2);
  ASSERT_NE(font, nullptr);
  ASSERT_EQ(font->imageGlyphCount, static_cast<int>(graphs.size()));
  int changed = 0;
  for (size_t i = 0; i < graphs.size(); ++i) {
    EXPECT_EQ(font->imageGlyphs[i].slotIndex, graphs[i]) << "the handles stay";
    const FilterTestSupport::Pixels after = FilterTestSupport::ReadGraph(graphs[i]);
    changed += after.argb != before[i].argb ? 1 : 0;
  }
  EXPECT_EQ(changed, 0) << "glyph graphs whose pixels the rebuild lost";
}

INSTANTIATE_TEST_SUITE_P(Renderers, RebuildFallbackFont, ::testing::Values(TestSupport::kD3D11, TestSupport::kD3D9),
                         TestSupport::RendererName);

}  // namespace
