// Every blit member and every shape of the software renderer against the slow reference, on random
// small images; then a whole scene composed into 32- and 16-bit images and written as PNG.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "media/soft/mem_image.h"
#include "media/soft/mem_image_blit.h"
#include "media/soft/mem_image_draw_state.h"
#include "media/soft/mem_image_shapes.h"
#include "tests/media/soft/soft_reference.h"
#include "tests/media/soft/soft_png_writer.h"
#include "tests/media/soft/soft_test_images.h"
#include "tests/support/scratch_files.h"

namespace {

using namespace DiVod;
using SoftReference::Canvas;
using SoftReference::DrawSettings;
using SoftTest::PngWriter;
using SoftTest::RandomImages;

// Runs the same draw through the fast renderer and a slow reference and requires identical bytes
// afterwards. A test makes a random target, picks settings that suit its size, copies the target
// into a Canvas, draws on both and compares. Blend mode, brightness, draw area and threshold table
// are set apart from the draw calls and stay in force, so both sides must receive them before each
// draw. Fixed seeds make a failing round repeatable. The last two tests need no reference: one
// expects refused draws to change nothing, the other composes a picture.
constexpr int kModes[] = {0, 1, 2, 3, 4, 10, 11};

class SoftRendererReference : public testing::Test {
 protected:
  void SetUp() override { MemImg_InitTables(); }

  // A random draw state for one case, stored in both the renderer and the reference.
  DrawSettings RandomSettings(RandomImages& r, int mode, bool white, const MEMIMG& target) {
    DrawSettings ds;
    ds.mode = mode;
    // Five of the seven entries are fixed values at or near the ends and middle of the range. Both
    // random entries are computed even when not chosen, so the choice does not shift the random
    // sequence that follows.
    const int params[] = {0, 1, 128, 254, 255, r.Between(0, 255), r.Between(0, 255)};
    ds.param = params[r.Between(0, 6)];
    // White is given with the top byte either clear or set, so both forms must match the
    // reference's white drawing.
    ds.bright =
        white ? (r.Chance(50) ? 0xFFFFFFu : 0xFFFFFFFFu) : (r.Word() & (r.Chance(80) ? 0xFFFFFFu : ~0u));
    // A random word can happen to be white. Flipping its lowest bit keeps the case on the bright
    // side, as its description claims.
    if (!white && SoftReference::IsWhite(ds.bright)) ds.bright ^= 1;
    int w = target.width, h = target.height;
    switch (r.Between(0, 3)) {
      case 0:
        ds.area[0] = 0, ds.area[1] = 0, ds.area[2] = w, ds.area[3] = h;
        break;
      case 1:  // inside the target
        // The near corner is stored first because it is the lower bound for the far one. Both may
        // be equal, which gives an empty area.
        ds.area[0] = r.Between(0, w), ds.area[1] = r.Between(0, h);
        ds.area[2] = r.Between(ds.area[0], w), ds.area[3] = r.Between(ds.area[1], h);
        break;
      default:  // reaching past the target on any side
        ds.area[0] = r.Between(-8, w), ds.area[1] = r.Between(-8, h);
        ds.area[2] = r.Between(ds.area[0], w + 8), ds.area[3] = r.Between(ds.area[1], h + 8);
        break;
    }
    // The renderer gets the settings through these calls, while the reference gets the same values
    // from the returned record.
    MemImg_SetBlendMode(ds.mode, ds.param);
    MemImg_SetDrawBright(ds.bright);
    IntRect area = {ds.area[0], ds.area[1], ds.area[2], ds.area[3]};
    MemImg_SetDrawArea(&area);
    return ds;
  }

  // Gives both sides the same border and range. It must run before a draw with a blend graph, and
  // the table stays in use until the next call.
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

// One combination to test. kind is 0 for a palette source, 1 for direct colour and 2 for alpha,
// and white says whether the draw brightness is white.
struct MemberCase {
  int colorType, kind, mode;
  bool graph, white, transparent;
};

std::string Describe(const MemberCase& m) {
  static const char* kinds[] = {"palette", "direct", "alpha"};
  return std::string(m.colorType ? "32-bit " : "16-bit ") + kinds[m.kind] + " mode " +
         std::to_string(m.mode) + (m.graph ? " graph" : "") + (m.white ? " white" : " bright") +
         (m.transparent ? " transparent" : "");
}

// Calls visit 2 * 3 * 7 * 2 * 2 * 2 = 336 times. A mode added to kModes changes the 7, and the
// total expected by the blit test must change with it.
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
      // Even rounds draw at the source's own size and odd rounds stretch, 24 of each for a
      // combination.
      const bool stretched = round % 2 == 1;
      MEMIMG target = r.Make(m.colorType, 0, 0, r.Between(1, 37), r.Between(1, 37));
      int sw = r.Between(1, 37), sh = r.Between(1, 37);
      MEMIMG source = r.MakeSource(m.colorType, m.kind == 0, m.kind == 2, sw, sh);
      MEMIMG graph = {};
      if (m.graph) {
        // The graph is never smaller than the source, since a narrower one makes the renderer
        // refuse the draw. Half of the widths and heights are larger, so the graph's pitch and
        // size can differ from the source's.
        graph = r.Make(2, 0, 0, sw + (r.Chance(50) ? 0 : r.Between(1, 6)),
                       sh + (r.Chance(50) ? 0 : r.Between(1, 6)));
        RandomThresholds(r);
      }
      DrawSettings ds = RandomSettings(r, m.mode, m.white, target);
      int transparentFlag = m.transparent ? r.Between(1, 2) : 0;
      // The copy must be taken after the target has its random content and before the renderer
      // draws on it; otherwise the two sides would start from different pixels.
      Canvas reference = Canvas::Of(target);
      const MEMIMG* graphImage = m.graph ? &graph : nullptr;
      std::string what;
      if (!stretched) {
        // The range lets the source lie partly or wholly outside the target on either side.
        int x = r.Between(-sw - 2, target.width + 2), y = r.Between(-sh - 2, target.height + 2);
        SoftReference::DrawAt(reference, ds, target, source, x, y, transparentFlag, graphImage);
        MemImg_DrawAt(&target, &source, x, y, transparentFlag, graphImage);
        what = "DrawAt at " + std::to_string(x) + "," + std::to_string(y);
      } else {
        int rect[4];
        // The four edges are independent, so a box may be mirrored, empty or far off the target.
        for (int i = 0; i < 4; ++i) rect[i] = r.Between(-10, 45);
        // Free random edges would seldom give exactly the source's size, so some rounds force it.
        // If both lines apply, the mirrored one wins because it runs second.
        if (r.Chance(15)) rect[2] = rect[0] + sw, rect[3] = rect[1] + sh;  // own size
        if (r.Chance(10)) rect[0] = rect[2] + sw, rect[1] = rect[3] + sh;  // own size mirrored
        IntRect box = {rect[0], rect[1], rect[2], rect[3]};
        SoftReference::DrawStretched(reference, ds, target, source, rect, transparentFlag, graphImage);
        MemImg_DrawStretched(&target, &source, &box, transparentFlag, graphImage);
        what = "DrawStretched";
      }
      // A failure returns only from the lambda: the remaining rounds of this combination are
      // skipped, but the next combination still runs.
      ASSERT_EQ(Mismatches(target, reference), 0) << Describe(m) << " " << what << " round " << round;
      ++cases;
      MemImg_Release(&target);
      MemImg_Release(&source);
      MemImg_Release(&graph);
    }
  });
  // The total catches combinations that stopped early or were not visited.
  EXPECT_EQ(cases, 336 * 48);
}

// Rectangles exactly twice the source's width draw each source pixel into two columns; the first
// drawn column may be the second of its pair when the rectangle starts left of the clip.
TEST_F(SoftRendererReference, TwiceTheSourceWidthMatchesTheReference) {
  RandomImages r(2222);
  ForEveryMember([&](const MemberCase& m) {
    for (int round = 0; round < 6; ++round) {
      MEMIMG target = r.Make(m.colorType, 0, 0, r.Between(1, 37), r.Between(1, 37));
      const int sw = r.Between(1, 20), sh = r.Between(1, 20);
      MEMIMG source = r.MakeSource(m.colorType, m.kind == 0, m.kind == 2, sw, sh);
      MEMIMG graph = {};
      if (m.graph) {
        graph = r.Make(2, 0, 0, sw, sh);
        RandomThresholds(r);
      }
      DrawSettings ds = RandomSettings(r, m.mode, m.white, target);
      const int transparentFlag = m.transparent ? 1 : 0;
      // With left at -3 and a clip at 0, the first visible column is offset 3 in the box. Offsets
      // 2 and 3 both show source pixel 1, so drawing starts on the second of the pair.
      const int left = r.Between(-9, 20), top = r.Between(-5, 20);
      // The doubled width is combined with the source's own height, twice that height and a free
      // one.
      const int heights[] = {sh, 2 * sh, r.Between(1, 40)};
      int rect[4] = {left, top, left + 2 * sw, top + heights[r.Between(0, 2)]};
      if (r.Chance(20)) std::swap(rect[1], rect[3]);  // upside down: still left to right
      Canvas reference = Canvas::Of(target);
      const MEMIMG* graphImage = m.graph ? &graph : nullptr;
      IntRect box = {rect[0], rect[1], rect[2], rect[3]};
      SoftReference::DrawStretched(reference, ds, target, source, rect, transparentFlag, graphImage);
      MemImg_DrawStretched(&target, &source, &box, transparentFlag, graphImage);
      ASSERT_EQ(Mismatches(target, reference), 0)
          << Describe(m) << " round " << round << " at " << rect[0] << "," << rect[1] << " source " << sw;
      MemImg_Release(&target);
      MemImg_Release(&source);
      MemImg_Release(&graph);
    }
  });
}

TEST_F(SoftRendererReference, EveryShapeMatchesTheReference) {
  RandomImages r(99);
  for (int ct = 0; ct < 2; ++ct) {
    for (int mode : kModes) {
      for (int round = 0; round < 120; ++round) {
        MEMIMG target = r.Make(ct, 0, 0, r.Between(1, 37), r.Between(1, 37));
        DrawSettings ds = RandomSettings(r, mode, r.Chance(50), target);
        // A 16-bit target gets a colour of 16 bits, while a 32-bit one gets a full word, top byte
        // included.
        uint32_t colour = ct ? r.Word() : (r.Word() & 0xFFFF);
        Canvas reference = Canvas::Of(target);
        int a = r.Between(-12, 48), b = r.Between(-12, 48), c = r.Between(-12, 48), d = r.Between(-12, 48);
        // Of every six rounds one is a box, two are lines, one is a circle and two are ovals,
        // which gives 20, 40, 20 and 40 rounds for a mode.
        int shape = round % 6;
        bool fill = r.Chance(50);
        int f = r.Chance(25), g = r.Chance(25);
        // The vertical radius of an oval may be negative, and the renderer must then treat it as
        // the reference does.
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
            << (ct ? "32-bit" : "16-bit") << " mode " << mode << " shape " << shape << " round " << round
            << " at " << a << "," << b << "," << c << "," << d << " r " << radius << "," << radiusY
            << " fill " << fill;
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
    // A graph is passed only where graphExtra is not 0. With -1 it is 7 pixels wide against a
    // source of 8.
    const MEMIMG* graphImage = c.graphExtra ? &graph : nullptr;
    MemImg_SetBlendMode(c.mode, c.param);
    // White brightness and an area covering the whole target rule these settings out as the reason
    // for an unchanged image.
    MemImg_SetDrawBright(0xFFFFFF);
    IntRect area = {0, 0, 20, 20};
    MemImg_SetDrawArea(&area);
    std::vector<uint8_t> before(target.base->pixels, target.base->pixels + target.base->pitch * 20);
    // Each refusal is tried at own size, enlarged and mirrored, so a check that is missing from
    // one of these ways of drawing shows up.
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

  // An empty source draws nothing. (Boxes of 32,768 pixels or more are drawn: SoftBlitGeometry.)
  MEMIMG target = r.Make(1, 0, 0, 20, 20);
  MEMIMG empty = {};
  MemImg_Setup(&empty, 0, 5, 0, 1, 0, 0, 0);
  // Mode 0 does draw, and the area from the loop above still covers the target, so unchanged bytes
  // can only come from the empty source.
  MemImg_SetBlendMode(0, 0);
  std::vector<uint8_t> before(target.base->pixels, target.base->pixels + target.base->pitch * 20);
  const IntRect small = {0, 0, 10, 10};
  MemImg_DrawStretched(&target, &empty, &small, 0, nullptr);
  MemImg_DrawAt(&target, &empty, 0, 0, 0, nullptr);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), target.base->pixels)) << "empty";
  MemImg_Release(&target);
  MemImg_Release(&empty);
}

// Composes one scene of every drawer into a 640 x 480 image of the colour type.
void ComposeScene(MEMIMG* screen, int ct) {
  // Packs 8-bit channels into the target's pixel form. For 255, 128, 64 the 32-bit result is
  // 0xFF8040; the 16-bit one keeps 31, 32 and 8, giving 0xFC08.
  auto pack = [ct](int r, int g, int b) -> uint32_t {
    return ct ? static_cast<uint32_t>((r << 16) | (g << 8) | b)
              : static_cast<uint32_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
  };
  IntRect whole = {0, 0, 640, 480};
  MemImg_SetDrawArea(&whole);
  MemImg_SetDrawBright(0xFFFFFF);
  MemImg_SetBlendMode(0, 0);
  for (int y = 0; y < 480; y += 8) {
    IntRect band = {0, y, 640, y + 8};
    MemImg_FillBox(screen, &band, pack(20, 30 + y / 4, 90 + y / 6));
  }
  // A sprite with alpha, one with a palette and a transparent index, and a blend graph.
  MEMIMG alphaSprite = {}, paletteSprite = {}, graph = {};
  MemImg_Setup(&alphaSprite, 64, 64, 0, ct, 0, 1, 0);
  MemImg_Setup(&paletteSprite, 48, 48, 0, ct, 1, 0, 0);
  MemImg_Setup(&graph, 64, 64, 0, 2, 0, 0, 0);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      int dx = x - 32, dy = y - 32, inside = dx * dx + dy * dy;
      // inside is the squared distance from the centre, so alpha falls from 255 there to 0 at 30
      // pixels. At 15 pixels it is 255 - 225 * 255 / 900 = 192.
      uint32_t alpha = inside < 900 ? 255 - inside * 255 / 900 : 0;
      uint32_t colour = pack(255, x * 4, y * 4);
      // Alpha sits in byte 3 of a 32-bit pixel but in byte 2 of a 16-bit one, directly above the
      // colour. Both forms take 4 bytes.
      uint32_t word = ct ? (colour | (alpha << 24)) : (colour | (alpha << 16));
      std::memcpy(alphaSprite.pixels + y * alphaSprite.base->pitch + x * 4, &word, 4);
      graph.pixels[y * graph.base->pitch + x] = static_cast<uint8_t>((x + y) * 2);
    }
  }
  for (int i = 0; i < 256; ++i) {
    uint32_t entry = pack(i, 255 - i, (i * 7) & 255);
    // Entries are 4 or 2 bytes wide. Copying the first two bytes of the word gives the 16-bit
    // colour because the low bytes come first in memory.
    std::memcpy(static_cast<uint8_t*>(paletteSprite.base->palette) + i * (ct ? 4 : 2), &entry, ct ? 4 : 2);
  }
  // A checkerboard of 6-pixel squares, where every other square holds index 0. That index is made
  // the transparent one below, so the background shows through.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x)
      paletteSprite.pixels[y * paletteSprite.base->pitch + x] =
          ((x / 6 + y / 6) % 2) ? static_cast<uint8_t>(x * 5) : 0;
  paletteSprite.base->transparentColor = 0;
  // The table must exist before the loop, whose odd columns draw the palette sprite through the
  // graph.
  MemImg_BuildBlendGraphTable(128, 64);

  const int modes[] = {0, 1, 2, 3, 4, 10, 11};
  for (int i = 0; i < 7; ++i) {
    MemImg_SetBlendMode(modes[i], 160);
    MemImg_DrawAt(screen, &alphaSprite, 20 + i * 88, 20, 1, nullptr);
    MemImg_DrawAt(screen, &paletteSprite, 28 + i * 88, 100, 1, i % 2 ? &graph : nullptr);
    IntRect stretched = {20 + i * 88, 240, 20 + i * 88 + 80, 170};  // mirrored vertically
    MemImg_DrawStretched(screen, &alphaSprite, &stretched, 1, nullptr);
    // The tint applies to the circle and oval only. White is restored before the lines, so the
    // next column's sprites are drawn untinted as well.
    MemImg_SetDrawBright(0xFF8040);
    MemImg_DrawCircle(screen, 60 + i * 88, 290, 30, pack(40, 200, 255), i % 2, 0, 0);
    MemImg_DrawOval(screen, 60 + i * 88, 370, 40, 18, pack(255, 255, 64), 1 - i % 2, 0, 0);
    MemImg_SetDrawBright(0xFFFFFF);
    for (int k = 0; k < 8; ++k)
      MemImg_DrawLine(screen, 20 + i * 88, 400 + k * 9, 100 + i * 88, 470 - k * 7, pack(255, 255, 255));
  }
  MemImg_SetBlendMode(1, 200);
  // The box is 840 pixels wide and runs 100 past the screen on both sides, so the draw area has to
  // clip it.
  IntRect big = {-100, 300, 740, 420};
  MemImg_DrawStretched(screen, &paletteSprite, &big, 1, nullptr);
  MemImg_Release(&alphaSprite);
  MemImg_Release(&paletteSprite);
  MemImg_Release(&graph);
}

TEST_F(SoftRendererReference, ComposesASceneAndWritesItAsPng) {
  for (int ct = 1; ct >= 0; --ct) {
    MEMIMG screen = {};
    ASSERT_EQ(MemImg_Setup(&screen, 640, 480, 0, ct, 0, 0, 0), 0);
    ComposeScene(&screen, ct);
    std::vector<uint8_t> rgb;
    std::set<uint32_t> colours;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        // Cleared first because a 16-bit pixel fills only two of the four bytes.
        uint32_t v = 0;
        std::memcpy(&v, screen.pixels + y * screen.base->pitch + x * (ct ? 4 : 2), ct ? 4 : 2);
        // Scales 5 or 6 bits to the full range, so 31 becomes 255 and 16 becomes 131.
        int r = ct ? (v >> 16) & 0xFF : ((v >> 11) & 31) * 255 / 31;
        int g = ct ? (v >> 8) & 0xFF : ((v >> 5) & 63) * 255 / 63;
        int b = ct ? v & 0xFF : (v & 31) * 255 / 31;
        rgb.insert(rgb.end(), {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)});
        // The top byte is masked off so that it cannot make equal colours count as different.
        colours.insert(v & 0xFFFFFF);
      }
    }
    // The background alone has at most 60 colours, one for each band, so passing 500 requires the
    // blended sprites to be there.
    EXPECT_GT(colours.size(), 500u) << "the scene holds many colours";
    std::vector<uint8_t> png = PngWriter::Encode(640, 480, rgb);
    const std::wstring name = ct ? L"soft_scene_32.png" : L"soft_scene_16.png";
    ASSERT_TRUE(TestSupport::WriteFileBytes(name, png));
    std::vector<unsigned char> back = TestSupport::ReadFileBytes(name);
    ASSERT_EQ(back.size(), png.size());
    // The second byte of the PNG signature is the letter P.
    EXPECT_EQ(back[1], 'P');
    MemImg_Release(&screen);
  }
}

}  // namespace
