// Vertical text of two columns on every renderer: the software renderer (plain and composited
// through its work image), Direct3D 11 and Direct3D 9 (from the texture cache) draw "AB\nCD"
// plain, scaled and rotated onto the same pixels, within the coverage agreement of the other
// texture text tests. Horizontal text turned by 0 and by a quarter turn about whole points lands
// on whole pixels, so both devices draw it pixel for pixel alike, and the turn by 0 as the plain
// draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "media/base/handle.h"
#include "media/font/font_handle.h"
#include "media/font/font_text.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_flip.h"
#include "media/system/system_core.h"
#include "tests/media/graphics/draw_test_graphs.h"
#include "tests/support/library_session.h"
#include "tests/support/screen_lock_pixels.h"
#include "tests/support/shared_library_start.h"

namespace {

using namespace DiVod;

constexpr int kVerticalWidth = 320, kVerticalHeight = 240;
constexpr uint32_t kVerticalText = 0xFFFFFF;

enum Renderer { Software, Direct3D11, Direct3D9, RendererCount };
const char* const kRendererNames[RendererCount] = {"software", "Direct3D 11", "Direct3D 9"};

struct Form {
  const char* name;
  int type;
  // Whole-pixel forms land on the same pixels; scales by fractions and turns sample the glyphs
  // differently on each renderer, so there the ink only lies within a pixel of the other's.
  bool whole;
  std::function<int(int font)> draw;
};

const std::vector<Form>& Forms() {
  static const std::vector<Form> forms = {
      {"plain", DX_FONTTYPE_NORMAL, true,
       [](int font) { return Font_DrawTextW(150, 10, L"AB\nCD", -1, kVerticalText, font, 0, 1); }},
      {"antialiased", DX_FONTTYPE_ANTIALIASING_4X4, true,
       [](int font) { return Font_DrawTextW(150, 10, L"AB\nCD", -1, kVerticalText, font, 0, 1); }},
      {"scaled by 2", DX_FONTTYPE_NORMAL, true,
       [](int font) {
         return Font_DrawScaledTextF(150.0f, 10.0f, 2.0, 2.0, "AB\nCD", kVerticalText, font, 0, 1);
       }},
      {"scaled by 1.5 and 2, antialiased", DX_FONTTYPE_ANTIALIASING_4X4, false,
       [](int font) {
         return Font_DrawScaledTextF(150.0f, 10.0f, 1.5, 2.0, "AB\nCD", kVerticalText, font, 0, 1);
       }},
      {"rotated by 0 about (8, 8)", DX_FONTTYPE_NORMAL, true,
       [](int font) {
         return Font_DrawRotatedText(158, 18, 1.0, 1.0, 8.0, 8.0, 0.0, kVerticalText, font, 0, 1, "AB\nCD");
       }},
      {"rotated by 0.5 about (4, 10)", DX_FONTTYPE_NORMAL, false,
       [](int font) {
         return Font_DrawRotatedText(150, 60, 1.0, 1.0, 4.0, 10.0, 0.5, kVerticalText, font, 0, 1, "AB\nCD");
       }},
      {"rotated by -0.3 and scaled by 2", DX_FONTTYPE_NORMAL, false,
       [](int font) {
         return Font_DrawRotatedText(150, 60, 2.0, 2.0, 0.0, 0.0, -0.3, kVerticalText, font, 0, 1, "AB\nCD");
       }},
  };
  return forms;
}

// The software renderer's draw screen; only ink against black counts, whatever its format.
std::vector<uint32_t> SoftScreen() {
  std::vector<uint32_t> pixels;
  const MEMIMG* screen = g_GraphicsSystem.softTarget;
  if (screen == nullptr || screen->width < kVerticalWidth || screen->height < kVerticalHeight) return pixels;
  for (int y = 0; y < kVerticalHeight; ++y)
    for (int x = 0; x < kVerticalWidth; ++x) pixels.push_back(DrawTest::Pixel(*screen, x, y) & 0xFFFFFF);
  return pixels;
}

// Horizontal text, plain and turned about whole points; a quarter turn about (0, 0) puts the text's
// top-left corner on (x, y) and its lines running down.
const std::vector<Form>& TurnedForms() {
  static const std::vector<Form> forms = {
      {"horizontal, plain", DX_FONTTYPE_NORMAL, true,
       [](int font) { return Font_DrawTextW(40, 20, L"AB\nCD", -1, kVerticalText, font, 0, 0); }},
      {"horizontal, rotated by 0 about (8, 8)", DX_FONTTYPE_NORMAL, true,
       [](int font) {
         return Font_DrawRotatedText(48, 28, 1.0, 1.0, 8.0, 8.0, 0.0, kVerticalText, font, 0, 0, "AB\nCD");
       }},
      {"horizontal, a quarter turn about (0, 0)", DX_FONTTYPE_NORMAL, true,
       [](int font) {
         return Font_DrawRotatedText(200, 20, 1.0, 1.0, 0.0, 0.0, std::acos(-1.0) / 2, kVerticalText, font, 0,
                                     0, "AB\nCD");
       }},
      {"horizontal, antialiased, a quarter turn about (0, 0)", DX_FONTTYPE_ANTIALIASING_4X4, true,
       [](int font) {
         return Font_DrawRotatedText(200, 20, 1.0, 1.0, 0.0, 0.0, std::acos(-1.0) / 2, kVerticalText, font, 0,
                                     0, "AB\nCD");
       }},
  };
  return forms;
}

// Every form drawn on a cleared screen of the renderer, as 0xRRGGBB pixels (software: its own).
// The pictures of the forms on one renderer, on a start shared with the next draw on the same
// renderer: each form gives back its font, and the screen is cleared before each.
std::vector<std::vector<uint32_t>> DrawAll(Renderer renderer, const std::vector<Form>& forms = Forms()) {
  std::vector<std::vector<uint32_t>> pictures;
  const bool started = TestSupport::UseSharedLibrary(
      kRendererNames[renderer],
      [&] {
        GraphicsConfig_SetUseHardware(renderer == Software ? 0 : 1);
        GraphicsConfig_SetUseDirect3D11(renderer == Direct3D9 ? 0 : 1);
        if (renderer == Direct3D9) Graphics_D3D9_ChooseDirect3D9Ex(1);
        if (TestSupport::StartLibraryWithTitle("font_vertical_test") != 0)
          return ::testing::AssertionFailure() << "library start";
        return ::testing::AssertionSuccess();
      },
      [] { return ::testing::AssertionSuccess(); });
  if (started) {
    const int api = renderer == Software     ? GraphicsApi_None
                    : renderer == Direct3D11 ? GraphicsApi_D3D11
                                             : GraphicsApi_D3D9;
    EXPECT_EQ(g_GraphicsApiType, api);
    DrawScreen_SetTarget(kDrawTargetBackScreen);
    for (const Form& form : forms) {
      const int font = CreateFontToHandle("IPAGothic", 16, -1, form.type, 1, -1, 0, -1);
      EXPECT_GE(font, 0) << form.name;
      DrawScreen_ClearAll();
      DrawState_SetBlendMode(0, 255);
      EXPECT_EQ(form.draw(font), 0) << form.name;
      if (renderer != Software) Graphics_Hardware_FlushPendingVertices_PF(0);
      pictures.push_back(renderer == Software
                             ? SoftScreen()
                             : TestSupport::ReadLockedScreen(kVerticalWidth, kVerticalHeight));
      Handle_Delete(font);
    }
  }
  return pictures;
}

// The cases draw on a start per renderer that the next draw on it takes over; a failed case ends it.
class FontVerticalRenderers : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { TestSupport::EndSharedLibrary(); }
  void TearDown() override { TestSupport::LeaveSharedLibrary(); }
};

double Agreement(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int* either) {
  int both = 0;
  *either = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    both += a[i] != 0 && b[i] != 0;
    *either += a[i] != 0 || b[i] != 0;
  }
  return *either > 0 ? double(both) / *either : 0.0;
}

// Inked pixels of either picture with ink of the other within one pixel, over all inked ones.
double NearAgreement(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int* either) {
  auto inkNear = [](const std::vector<uint32_t>& p, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = x + dx, ny = y + dy;
        if (nx >= 0 && ny >= 0 && nx < kVerticalWidth && ny < kVerticalHeight &&
            p[static_cast<size_t>(ny) * kVerticalWidth + nx] != 0)
          return true;
      }
    return false;
  };
  int nearby = 0;
  *either = 0;
  for (int y = 0; y < kVerticalHeight; ++y)
    for (int x = 0; x < kVerticalWidth; ++x) {
      const size_t i = static_cast<size_t>(y) * kVerticalWidth + x;
      if (a[i] == 0 && b[i] == 0) continue;
      ++*either;
      nearby += (a[i] == 0 || inkNear(b, x, y)) && (b[i] == 0 || inkNear(a, x, y));
    }
  return *either > 0 ? double(nearby) / *either : 0.0;
}

// The leftmost inked column: the second column of text lies well left of the pen's start.
int LeftmostInk(const std::vector<uint32_t>& picture) {
  int left = kVerticalWidth;
  for (int y = 0; y < kVerticalHeight; ++y)
    for (int x = 0; x < left; ++x)
      if (picture[static_cast<size_t>(y) * kVerticalWidth + x] != 0) left = x;
  return left;
}

TEST_F(FontVerticalRenderers, EveryRendererDrawsTheSameColumns) {
  std::vector<std::vector<uint32_t>> pictures[RendererCount];
  for (int renderer = 0; renderer < RendererCount; ++renderer) {
    pictures[renderer] = DrawAll(static_cast<Renderer>(renderer));
    ASSERT_EQ(pictures[renderer].size(), Forms().size()) << kRendererNames[renderer];
  }
  for (size_t f = 0; f < Forms().size(); ++f) {
    const Form& form = Forms()[f];
    SCOPED_TRACE(form.name);
    const std::vector<uint32_t>& software = pictures[Software][f];
    ASSERT_EQ(software.size(), static_cast<size_t>(kVerticalWidth) * kVerticalHeight);
    EXPECT_LT(LeftmostInk(software), 150 - 8) << "both columns are drawn";
    for (int renderer = Direct3D11; renderer < RendererCount; ++renderer) {
      SCOPED_TRACE(kRendererNames[renderer]);
      int either = 0;
      const double agreement = form.whole ? Agreement(pictures[renderer][f], software, &either)
                                          : NearAgreement(pictures[renderer][f], software, &either);
      EXPECT_GT(either, 100);
      EXPECT_GE(agreement, form.whole ? 0.9 : 0.97) << either << " pixels inked";
    }
  }
}

// Pixels that differ between two pictures; the first of them described in `first`.
int Differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, std::string* first) {
  int count = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (count++ == 0)
      *first = "first at (" + std::to_string(i % kVerticalWidth) + ", " + std::to_string(i / kVerticalWidth) +
               "): " + std::to_string(a[i]) + " against " + std::to_string(b[i]);
  }
  return count;
}

// Direct3D 9 first: the other case draws on it last, so its start serves both.
TEST_F(FontVerticalRenderers, TurnedHorizontalTextLandsOnTheSamePixelsOnBothDevices) {
  const std::vector<std::vector<uint32_t>> d3d9 = DrawAll(Direct3D9, TurnedForms());
  const std::vector<std::vector<uint32_t>> d3d11 = DrawAll(Direct3D11, TurnedForms());
  ASSERT_EQ(d3d11.size(), TurnedForms().size());
  ASSERT_EQ(d3d9.size(), TurnedForms().size());
  for (size_t f = 0; f < TurnedForms().size(); ++f) {
    SCOPED_TRACE(TurnedForms()[f].name);
    ASSERT_EQ(d3d11[f].size(), static_cast<size_t>(kVerticalWidth) * kVerticalHeight);
    ASSERT_EQ(d3d9[f].size(), d3d11[f].size());
    int either = 0;
    Agreement(d3d9[f], d3d11[f], &either);
    EXPECT_GT(either, 100);
    std::string first;
    EXPECT_EQ(Differences(d3d9[f], d3d11[f], &first), 0) << "Direct3D 9 against Direct3D 11, " << first;
  }
  // The turn by 0 about (8, 8) placed at (48, 28) is the plain draw at (40, 20).
  for (const auto* pictures : {&d3d11, &d3d9}) {
    std::string first;
    EXPECT_EQ(Differences((*pictures)[1], (*pictures)[0], &first), 0)
        << (pictures == &d3d11 ? "Direct3D 11" : "Direct3D 9") << ": turned by 0 against plain, " << first;
  }
}

}  // namespace
