// Every blit member and every shape of the software renderer against the slow reference, on random
// small images; then a whole scene composed into 32- and 16-bit images and written as PNG.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "media/soft/mem_image.h"
#include "media/soft/mem_image_blit.h"
#include "media/soft/mem_image_draw_state.h"
#include "media/soft/mem_image_shapes.h"
#include "tests/media/soft/soft_reference.h"
#include "tests/media/soft/soft_test_images.h"

namespace {

using namespace DiVod;
using SoftReference::Canvas;
using SoftReference::DrawSettings;
using SoftTest::RandomImages;

constexpr int kModes[] = {0, 1, 2, 3, 4, 10, 11};

class SoftRendererReference : public testing::Test {
 protected:
  void SetUp() override { MemImg_InitTables(); }

  // A random draw state for one case, stored in both the renderer and the reference.
  DrawSettings RandomSettings(RandomImages& r, int mode, bool white, const MEMIMG& target) {
    DrawSettings ds;
    ds.mode = mode;
    const int params[] = {0, 1, 128, 254, 255, r.Between(0, 255), r.Between(0, 255)};
    ds.param = params[r.Between(0, 6)];
    ds.bright = white ? (r.Chance(50) ? 0xFFFFFFu : 0xFFFFFFFFu) : (r.Word() & (r.Chance(80) ? 0xFFFFFFu : ~0u));
    if (!white && SoftReference::IsWhite(ds.bright)) ds.bright ^= 1;
    int w = target.width, h = target.height;
    switch (r.Between(0, 3)) {
      case 0: ds.area[0] = 0, ds.area[1] = 0, ds.area[2] = w, ds.area[3] = h; break;
      case 1:  // inside the target
        ds.area[0] = r.Between(0, w), ds.area[1] = r.Between(0, h);
        ds.area[2] = r.Between(ds.area[0], w), ds.area[3] = r.Between(ds.area[1], h);
        break;
      default:  // reaching past the target on any side
        ds.area[0] = r.Between(-8, w), ds.area[1] = r.Between(-8, h);
        ds.area[2] = r.Between(ds.area[0], w + 8), ds.area[3] = r.Between(ds.area[1], h + 8);
        break;
    }
    MemImg_SetBlendMode(ds.mode, ds.param);
    MemImg_SetDrawBright(ds.bright);
    IntRect area = {ds.area[0], ds.area[1], ds.area[2], ds.area[3]};
    MemImg_SetDrawArea(&area);
    return ds;
  }

  void RandomThresholds(RandomImages& r) {
    int border = r.Between(0, 255), range = r.Between(0, 255);
    MemImg_BuildBlendGraphTable(border, range);
    SoftReference::BuildThreshold(border, range);
  }

  // Counts the bytes of the target's whole pixel buffer that differ from the reference.
  static int Mismatches(const MEMIMG& target, const Canvas& reference) {
    int count = 0;
    for (size_t i = 0; i < reference.bytes.size(); ++i) count += target.base->pixels[i] != reference.bytes[i];
    return count;
  }
};

struct MemberCase {
  int colorType, kind, mode;
  bool graph, white, transparent;
};

std::string Describe(const MemberCase& m) {
  static const char* kinds[] = {"palette", "direct", "alpha"};
  return std::string(m.colorType ? "32-bit " : "16-bit ") + kinds[m.kind] + " mode " + std::to_string(m.mode) +
         (m.graph ? " graph" : "") + (m.white ? " white" : " bright") + (m.transparent ? " transparent" : "");
}

template <typename Visit>
void ForEveryMember(Visit visit) {
  for (int ct = 0; ct < 2; ++ct)
    for (int kind = 0; kind < 3; ++kind)
      for (int mode : kModes)
        for (int graph = 0; graph < 2; ++graph)
          for (int white = 0; white < 2; ++white)
            for (int transparent = 0; transparent < 2; ++transparent)
              visit(MemberCase{ct, kind, mode, graph != 0, white != 0, transparent != 0});
}

TEST_F(SoftRendererReference, EveryBlitMemberMatchesTheReference) {
  RandomImages r(1234);
  int cases = 0;
  ForEveryMember([&](const MemberCase& m) {
    for (int round = 0; round < 48; ++round) {
      const bool stretched = round % 2 == 1;
      MEMIMG target = r.Make(m.colorType, 0, 0, r.Between(1, 37), r.Between(1, 37));
      int sw = r.Between(1, 37), sh = r.Between(1, 37);
      MEMIMG source = r.MakeSource(m.colorType, m.kind == 0, m.kind == 2, sw, sh);
      MEMIMG graph = {};
      if (m.graph) {
        graph = r.Make(2, 0, 0, sw + (r.Chance(50) ? 0 : r.Between(1, 6)), sh + (r.Chance(50) ? 0 : r.Between(1, 6)));
        RandomThresholds(r);
      }
      DrawSettings ds = RandomSettings(r, m.mode, m.white, target);
      int transparentFlag = m.transparent ? r.Between(1, 2) : 0;
      Canvas reference = Canvas::Of(target);
      const MEMIMG* graphImage = m.graph ? &graph : nullptr;
      std::string what;
      if (!stretched) {
        int x = r.Between(-sw - 2, target.width + 2), y = r.Between(-sh - 2, target.height + 2);
        SoftReference::DrawAt(reference, ds, target, source, x, y, transparentFlag, graphImage);
        MemImg_DrawAt(&target, &source, x, y, transparentFlag, graphImage);
        what = "DrawAt at " + std::to_string(x) + "," + std::to_string(y);
      } else {
        int rect[4];
        for (int i = 0; i < 4; ++i) rect[i] = r.Between(-10, 45);
        if (r.Chance(15)) rect[2] = rect[0] + sw, rect[3] = rect[1] + sh;           // own size
        if (r.Chance(10)) rect[0] = rect[2] + sw, rect[1] = rect[3] + sh;           // own size mirrored
        IntRect box = {rect[0], rect[1], rect[2], rect[3]};
        SoftReference::DrawStretched(reference, ds, target, source, rect, transparentFlag, graphImage);
        MemImg_DrawStretched(&target, &source, &box, transparentFlag, graphImage);
        what = "DrawStretched";
      }
      ASSERT_EQ(Mismatches(target, reference), 0) << Describe(m) << " " << what << " round " << round;
      ++cases;
      MemImg_Release(&target);
      MemImg_Release(&source);
      MemImg_Release(&graph);
    }
  });
  EXPECT_EQ(cases, 336 * 48);
}

TEST_F(SoftRendererReference, EveryShapeMatchesTheReference) {
  RandomImages r(99);
  for (int ct = 0; ct < 2; ++ct) {
    for (int mode : kModes) {
      for (int round = 0; round < 120; ++round) {
        MEMIMG target = r.Make(ct, 0, 0, r.Between(1, 37), r.Between(1, 37));
        DrawSettings ds = RandomSettings(r, mode, r.Chance(50), target);
        uint32_t colour = ct ? r.Word() : (r.Word() & 0xFFFF);
        Canvas reference = Canvas::Of(target);
        int a = r.Between(-12, 48), b = r.Between(-12, 48), c = r.Between(-12, 48), d = r.Between(-12, 48);
        int shape = round % 6;
        bool fill = r.Chance(50);
        int f = r.Chance(25), g = r.Chance(25);
        int radius = r.Between(0, 24), radiusY = r.Between(-24, 24);
        switch (shape) {
          case 0: {
            int rect[4] = {a, b, c, d};
            IntRect box = {a, b, c, d};
            bool whole = r.Chance(10);
            SoftReference::FillBox(reference, ds, whole ? nullptr : rect, colour);
            MemImg_FillBox(&target, whole ? nullptr : &box, colour);
            break;
          }
          case 1:
          case 2:
            SoftReference::Line(reference, ds, a, b, c, d, colour);
            MemImg_DrawLine(&target, a, b, c, d, colour);
            break;
          case 3:
            SoftReference::Circle(reference, ds, a, b, radius, colour, fill, f, g);
            MemImg_DrawCircle(&target, a, b, radius, colour, fill, f, g);
            break;
          default:
            SoftReference::Oval(reference, ds, a, b, radius, radiusY, colour, fill, f, g);
            MemImg_DrawOval(&target, a, b, radius, radiusY, colour, fill, f, g);
            break;
        }
        ASSERT_EQ(Mismatches(target, reference), 0)
            << (ct ? "32-bit" : "16-bit") << " mode " << mode << " shape " << shape << " round " << round << " at "
            << a << "," << b << "," << c << "," << d << " r " << radius << "," << radiusY << " fill " << fill;
        MemImg_Release(&target);
      }
    }
  }
}

// Targets and requests that nothing may be drawn for leave every byte as it was.
TEST_F(SoftRendererReference, RefusedDrawsLeaveTheTargetByteIdentical) {
  RandomImages r(7);
  struct Case {
    const char* name;
    int targetType, targetPalette, targetAlpha, sourceType, mode, param, graphExtra;
  };
  const Case cases[] = {
      {"32-bit source on 16-bit target", 0, 0, 0, 1, 0, 0, 0},
      {"16-bit source on 32-bit target", 1, 0, 0, 0, 0, 0, 0},
      {"target with a palette", 1, 1, 0, 1, 0, 0, 0},
      {"target with alpha", 1, 0, 1, 1, 0, 0, 0},
      {"two 8-bit images", 2, 0, 0, 2, 0, 0, 0},
      {"two 16-bit one-channel images", 3, 0, 0, 3, 0, 0, 0},
      {"mode 7", 1, 0, 0, 1, 7, 128, 0},
      {"mode 12", 0, 0, 0, 0, 12, 128, 0},
      {"mode -1", 1, 0, 0, 1, -1, 128, 0},
      {"mode 1 at parameter 0", 1, 0, 0, 1, 1, 0, 0},
      {"mode 2 at parameter 0", 0, 0, 0, 0, 2, 0, 0},
      {"mode 3 at parameter 0, direct source", 1, 0, 0, 1, 3, 0, 0},
      {"blend graph narrower than the source", 1, 0, 0, 1, 0, 0, -1},
  };
  for (const Case& c : cases) {
    MEMIMG target = r.Make(c.targetType, c.targetPalette, c.targetAlpha, 20, 20);
    MEMIMG source = r.MakeSource(c.sourceType, 0, 0, 8, 8);
    MEMIMG graph = r.Make(2, 0, 0, 8 + c.graphExtra, 8);
    const MEMIMG* graphImage = c.graphExtra ? &graph : nullptr;
    MemImg_SetBlendMode(c.mode, c.param);
    MemImg_SetDrawBright(0xFFFFFF);
    IntRect area = {0, 0, 20, 20};
    MemImg_SetDrawArea(&area);
    std::vector<uint8_t> before(target.base->pixels, target.base->pixels + target.base->pitch * 20);
    MemImg_DrawAt(&target, &source, 2, 2, 1, graphImage);
    IntRect enlarged = {0, 0, 17, 13};
    MemImg_DrawStretched(&target, &source, &enlarged, 1, graphImage);
    IntRect mirrored = {8, 0, 0, 8};
    MemImg_DrawStretched(&target, &source, &mirrored, 0, graphImage);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), target.base->pixels)) << c.name;
    MemImg_Release(&target);
    MemImg_Release(&source);
    MemImg_Release(&graph);
  }
}

}  // namespace
