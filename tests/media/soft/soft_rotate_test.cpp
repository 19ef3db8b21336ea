// The rotated and scaled blit and the free quadrangle: their geometry, their agreement with the
// unrotated blit, and every case of the rotated blit against the slow reference.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "media/soft/mem_image.h"
#include "media/soft/mem_image_blit.h"
#include "media/soft/mem_image_draw_state.h"
#include "media/soft/soft_free_quad.h"
#include "media/soft/soft_rotated_blit.h"
#include "tests/media/soft/soft_png_writer.h"
#include "tests/media/soft/soft_reference.h"
#include "tests/media/soft/soft_rotated_reference.h"
#include "tests/media/soft/soft_test_images.h"
#include "tests/support/scratch_files.h"

namespace {

using namespace DiVod;
using SoftReference::Canvas;
using SoftReference::DrawSettings;
using SoftTest::RandomImages;

constexpr int kRotateModes[] = {0, 1, 2, 3, 4, 10, 11};
constexpr float kPi = 3.14159265358979f;

void Apply(const DrawSettings& ds) {
  MemImg_SetBlendMode(ds.mode, ds.param);
  MemImg_SetDrawBright(ds.bright);
  IntRect area = {ds.area[0], ds.area[1], ds.area[2], ds.area[3]};
  MemImg_SetDrawArea(&area);
}

uint32_t Get32(const MEMIMG& image, int x, int y) {
  uint32_t value;
  std::memcpy(&value, image.pixels + static_cast<intptr_t>(y) * image.base->pitch + x * 4, 4);
  return value;
}

// A 32-bit target of one marker colour and a source whose texel (x, y) is 0x00YYXX + 0x010000.
struct Scene {
  MEMIMG target = {}, source = {};
  static constexpr uint32_t kMarker = 0xFF00FF00;
  Scene(int targetSize, int sourceWidth, int sourceHeight) {
    MemImg_Setup(&target, targetSize, targetSize, 0, MemImgColor_32, 0, 0, 0);
    MemImg_Setup(&source, sourceWidth, sourceHeight, 0, MemImgColor_32, 0, 0, 0);
    for (int y = 0; y < targetSize; ++y)
      for (int x = 0; x < targetSize; ++x)
        std::memcpy(target.pixels + y * target.base->pitch + x * 4, &kMarker, 4);
    for (int y = 0; y < sourceHeight; ++y)
      for (int x = 0; x < sourceWidth; ++x) {
        uint32_t texel = Texel(x, y);
        std::memcpy(source.pixels + y * source.base->pitch + x * 4, &texel, 4);
      }
    DrawSettings ds = {0, 0, 0xFFFFFF, {0, 0, targetSize, targetSize}};
    Apply(ds);
  }
  ~Scene() {
    MemImg_Release(&target);
    MemImg_Release(&source);
  }
  static uint32_t Texel(int x, int y) { return 0x010000u | (y << 8) | x; }
  // The bounding box of the changed pixels: left, top, right, bottom (inclusive).
  std::vector<int> Changed() const {
    std::vector<int> box = {1 << 30, 1 << 30, -1, -1};
    for (int y = 0; y < target.height; ++y)
      for (int x = 0; x < target.width; ++x)
        if (Get32(target, x, y) != kMarker) {
          box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
          box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
        }
    return box;
  }
};

class SoftRotate : public testing::Test {
 protected:
  void SetUp() override { MemImg_InitTables(); }
};

TEST_F(SoftRotate, Geometry) {
  struct Probe {
    int x, y, sx, sy;
  };
  struct Case {
    const char* what;
    int sw, sh;
    float angle, scaleX, scaleY;
    std::vector<int> changed;
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      {"4 x 4 unturned", 4, 4, 0, 1, 1, {8, 8, 11, 11}, {{8, 8, 0, 0}, {10, 10, 2, 2}, {11, 8, 3, 0}}},
      {"3 x 3 centred on its integer centre",
       3,
       3,
       0,
       1,
       1,
       {9, 9, 11, 11},
       {{9, 10, 0, 1}, {10, 10, 1, 1}, {11, 9, 2, 0}}},
      {"1 pixel wide at scale 3 fills x + 1 to x + 3",
       1,
       1,
       0,
       3,
       3,
       {11, 11, 13, 13},
       {{11, 11, 0, 0}, {13, 13, 0, 0}}},
      {"quarter turn samples exactly",
       4,
       4,
       kPi / 2,
       1,
       1,
       {9, 8, 12, 11},
       {{12, 8, 0, 0}, {11, 10, 2, 1}, {10, 10, 2, 2}}},
      {"scale -1 mirrors through the walk", 4, 4, 0, -1, 1, {9, 8, 12, 11}, {{9, 8, 3, 0}, {12, 8, 0, 0}}},
  };
  for (const Case& c : cases) {
    Scene scene(24, c.sw, c.sh);
    MemImg_DrawRotated(&scene.target, &scene.source, 10, 10, c.angle, c.scaleX, c.scaleY, 0, 0, 0, nullptr);
    EXPECT_EQ(scene.Changed(), c.changed) << c.what;
    for (const Probe& p : c.probes)
      EXPECT_EQ(Get32(scene.target, p.x, p.y), Scene::Texel(p.sx, p.sy))
          << c.what << " at " << p.x << "," << p.y;
  }
}

TEST_F(SoftRotate, RefusedDrawsLeaveTheTarget) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    float scaleX, scaleY;
    int x, graphWidth;
  };
  const Case cases[] = {
      {"scale 0", 0, 1, 10, 0},
      {"scale y 0", 1, 0, 10, 0},
      {"scale not a number", nan, 1, 10, 0},
      {"infinite scale", 1, inf, 10, 0},
      {"blend graph narrower than the source", 1, 1, 10, 3},
      {"position far beyond the fixed point", 1, 1, 2000000000, 0},
      {"scale far below a pixel", 1e-30f, 1, 10, 0},
  };
  for (const Case& c : cases) {
    for (int mirror = 0; mirror < 4; ++mirror) {
      Scene scene(24, 4, 4);
      MEMIMG graph = {};
      if (c.graphWidth) MemImg_Setup(&graph, c.graphWidth, 4, 0, MemImgColor_8OneChannel, 0, 0, 0);
      MemImg_DrawRotated(&scene.target, &scene.source, c.x, 10, 0.3f, c.scaleX, c.scaleY, 0, mirror & 1,
                         mirror >> 1, c.graphWidth ? &graph : nullptr);
      EXPECT_EQ(scene.Changed()[2], -1) << c.what << " mirror " << mirror;
      MemImg_Release(&graph);
    }
  }
}

TEST_F(SoftRotate, UnturnedEqualsTheUnscaledBlit) {
  RandomImages r(77);
  for (int round = 0; round < 40; ++round) {
    const int ct = round % 2, kind = (round / 2) % 2;  // palette or plain direct
    const int sw = r.Between(1, 30), sh = r.Between(1, 30);
    MEMIMG source = r.MakeSource(ct, kind == 0, 0, sw, sh);
    MEMIMG a = {}, b = {};
    MemImg_Setup(&a, 40, 40, 0, ct, 0, 0, 0);
    MemImg_Setup(&b, 40, 40, 0, ct, 0, 0, 0);
    for (size_t i = 0; i < static_cast<size_t>(a.base->pitch) * 40; ++i)
      a.base->pixels[i] = b.base->pixels[i] = static_cast<uint8_t>(r.Word());
    DrawSettings ds = {0, 0, 0xFFFFFF, {0, 0, 40, 40}};
    Apply(ds);
    const int x = r.Between(-5, 45), y = r.Between(-5, 45), transparent = r.Between(0, 1);
    MemImg_DrawRotated(&a, &source, x, y, 0.0f, 1.0f, 1.0f, transparent, 0, 0, nullptr);
    MemImg_DrawAt(&b, &source, x - sw / 2, y - sh / 2, transparent, nullptr);
    for (int row = 0; row < 40; ++row)
      ASSERT_EQ(std::memcmp(a.pixels + row * a.base->pitch, b.pixels + row * b.base->pitch, ct ? 160 : 80), 0)
          << "round " << round << " row " << row;
    MemImg_Release(&a);
    MemImg_Release(&b);
    MemImg_Release(&source);
  }
}

TEST_F(SoftRotate, BothMirrorsDrawTheHalfTurnQuadrangle) {
  Scene rotated(24, 4, 6), quad(24, 4, 6);
  MemImg_DrawRotated(&rotated.target, &rotated.source, 10, 10, 0.0f, 1.0f, 1.0f, 0, 1, 1, nullptr);
  // The source's top-left corner goes to the bottom-right of the rectangle, and so on.
  const MemImgPoint points[4] = {{12, 13}, {8, 13}, {12, 7}, {8, 7}};
  MemImg_DrawFreeQuad(&quad.target, &quad.source, points, 0, nullptr);
  EXPECT_EQ(std::memcmp(rotated.target.base->pixels, quad.target.base->pixels,
                        static_cast<size_t>(quad.target.base->pitch) * 24),
            0);
  EXPECT_NE(rotated.Changed()[2], -1);
}

TEST_F(SoftRotate, FreeQuadrangleCorners) {
  // Corners on the source's own rectangle draw it unscaled; swapped corners mirror it.
  Scene straight(24, 5, 4), mirrored(24, 5, 4), reference(24, 5, 4);
  const MemImgPoint corners[4] = {{0, 0}, {5, 0}, {0, 4}, {5, 4}};
  MemImg_DrawFreeQuad(&straight.target, &straight.source, corners, 0, nullptr);
  MemImg_DrawAt(&reference.target, &reference.source, 0, 0, 0, nullptr);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(Get32(straight.target, x, y), Get32(reference.target, x, y)) << x << "," << y;
  const MemImgPoint swapped[4] = {{5, 0}, {0, 0}, {5, 4}, {0, 4}};
  MemImg_DrawFreeQuad(&mirrored.target, &mirrored.source, swapped, 0, nullptr);
  // Mirrored, the image covers the same columns, each texel under its pixel's centre.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const uint32_t want = x < 5 && y < 4 ? Scene::Texel(4 - x, y) : Scene::kMarker;
      EXPECT_EQ(Get32(mirrored.target, x, y), want) << x << "," << y;
    }
}

// An upright quadrangle on whole-pixel corners, at any size and wherever it lies (also reaching past
// the target's left or top edge), shows on each pixel the texel under the pixel's centre: texel
// column floor((x - left + 0.5) x source width / rectangle width), rows alike, the same as the
// hardware renderers; nothing outside the rectangle changes.
TEST_F(SoftRotate, FreeQuadrangleStretchedShowsTheTexelUnderEachPixelCentre) {
  struct Case {
    int width, height, left, top;
  };
  const Case cases[] = {{16, 16, 3, 2},   {32, 32, 3, 2},   {32, 16, 3, 2},   {48, 16, 3, 2},
                        {48, 32, 3, 2},   {80, 16, 3, 2},   {16, 48, 3, 2},   {8, 8, 3, 2},
                        {32, 8, 3, 2},    {16, 16, -5, 2},  {48, 16, -13, 4}, {16, 16, 3, -7},
                        {32, 48, 6, -21}, {16, 16, -3, -5}, {48, 32, -31, -9}};
  constexpr int kSource = 16;
  for (const Case& c : cases) {
    Scene scene(88, kSource, kSource);
    const int right = c.left + c.width, bottom = c.top + c.height;
    const MemImgPoint corners[4] = {{c.left, c.top}, {right, c.top}, {c.left, bottom}, {right, bottom}};
    MemImg_DrawFreeQuad(&scene.target, &scene.source, corners, 0, nullptr);
    int wrong = 0;
    std::string first;
    for (int y = 0; y < scene.target.height; ++y)
      for (int x = 0; x < scene.target.width; ++x) {
        uint32_t want = Scene::kMarker;
        if (x >= c.left && x < right && y >= c.top && y < bottom) {
          want = Scene::Texel((2 * (x - c.left) + 1) * kSource / (2 * c.width),
                              (2 * (y - c.top) + 1) * kSource / (2 * c.height));
        }
        if (Get32(scene.target, x, y) != want && wrong++ == 0) {
          first = std::to_string(x) + "," + std::to_string(y);
        }
      }
    EXPECT_EQ(wrong, 0) << c.width << "x" << c.height << " at " << c.left << "," << c.top
                        << ": first wrong pixel at " << first;
  }
}

// Turned pictures reaching past the target's top-left corner: free quadrangles on whole-pixel
// corners (turned by the angle whose cosine is 4/5 and sine 3/5, sheared), and the rotated blit's
// mirrored turns, whose corners keep their fractions (odd and even sizes, stretched, at a quarter
// turn and at angles whose corners are not whole pixels). Every pixel whose centre lies inside the
// picture is drawn, none outside, each with the texel under its centre (pixels whose centre lies
// within a hundredth of a texel of a texel's edge may show either), and the target shows what the
// same draw shows moved wholly inside.
TEST_F(SoftRotate, TurnedPicturesPastTheTopLeftCornerShowTheTexelUnderEachPixelCentre) {
  struct Case {
    const char* what;
    int x, y;                     // free quadrangle: the top-left corner; rotated blit: the centre
    int mirror;                   // 0: a free quadrangle; 1 to 3: mirror x, y or both of a rotated blit
    int width, height;            // the source
    float angle, scaleX, scaleY;  // rotated blit
    int across[2], down[2];       // free quadrangle: top-left to top-right, to bottom-left
  };
  const Case cases[] = {
      {"4/5 turn, corner above", 6, -7, 0, 20, 15, 0, 1, 1, {16, 12}, {-9, 12}},
      {"4/5 turn, corner left and above", -4, -9, 0, 20, 15, 0, 1, 1, {16, 12}, {-9, 12}},
      {"4/5 turn, left corner left of the target", 5, 2, 0, 20, 15, 0, 1, 1, {16, 12}, {-9, 12}},
      {"sheared, left side running down right, odd size", -3, -2, 0, 13, 9, 0, 1, 1, {14, 5}, {6, 17}},
      {"quarter turn mirrored across, past the corner", 3, 4, 1, 20, 14, kPi / 2, 1, 1, {}, {}},
      {"quarter turn mirrored upside down, past the top", 12, 5, 2, 20, 14, kPi / 2, 1, 1, {}, {}},
      {"quarter turn mirrored both ways, past the left", 4, 14, 3, 20, 14, kPi / 2, 1, 1, {}, {}},
      {"30 degrees mirrored across, past the top", 12, 6, 1, 20, 14, kPi / 6, 1, 1, {}, {}},
      {"0.5 turned mirrored upside down, odd, stretched, past the left",
       4,
       16,
       2,
       15,
       9,
       0.5f,
       1.5f,
       1.5f,
       {},
       {}},
      {"-0.7 turned mirrored both ways, scaled apart, past the corner",
       2,
       3,
       3,
       13,
       16,
       -0.7f,
       1.25f,
       0.75f,
       {},
       {}},
      {"unturned mirrored across, odd at scale 1.5: corners on quarter pixels",
       3,
       9,
       1,
       7,
       5,
       0,
       1.5f,
       1.5f,
       {},
       {}},
  };
  constexpr int kSize = 48, kMove = 24;
  constexpr double kNear = 0.01;
  for (const Case& c : cases) {
    // The source-to-target map: target = origin + u x (ax, ay) + v x (bx, by), u and v in texels.
    double originX, originY, ax, ay, bx, by;
    auto draw = [&](Scene& scene, int moveBy) {
      const IntRect whole = {0, 0, scene.target.width, scene.target.height};
      MemImg_SetDrawArea(&whole);
      const int x = c.x + moveBy, y = c.y + moveBy;
      if (c.mirror == 0) {
        const MemImgPoint corners[4] = {{x, y},
                                        {x + c.across[0], y + c.across[1]},
                                        {x + c.down[0], y + c.down[1]},
                                        {x + c.across[0] + c.down[0], y + c.across[1] + c.down[1]}};
        MemImg_DrawFreeQuad(&scene.target, &scene.source, corners, 0, nullptr);
      } else {
        MemImg_DrawRotated(&scene.target, &scene.source, x, y, c.angle, c.scaleX, c.scaleY, 0, c.mirror & 1,
                           c.mirror >> 1, nullptr);
      }
    };
    if (c.mirror == 0) {
      originX = c.x, originY = c.y;
      ax = static_cast<double>(c.across[0]) / c.width, ay = static_cast<double>(c.across[1]) / c.width;
      bx = static_cast<double>(c.down[0]) / c.height, by = static_cast<double>(c.down[1]) / c.height;
    } else {
      // Turned clockwise on the screen about (x, y), the picture's centre: the source's x axis to
      // (cos, sin), its y axis to (-sin, cos), each scaled, and turned round by its mirror.
      const double sx = (c.mirror & 1) ? -c.scaleX : c.scaleX, sy = (c.mirror & 2) ? -c.scaleY : c.scaleY;
      const double cosine = std::cos(static_cast<double>(c.angle)),
                   sine = std::sin(static_cast<double>(c.angle));
      ax = cosine * sx, ay = sine * sx, bx = -sine * sy, by = cosine * sy;
      originX = c.x - ax * c.width / 2 - bx * c.height / 2,
      originY = c.y - ay * c.width / 2 - by * c.height / 2;
    }
    const double det = ax * by - ay * bx;
    Scene edge(kSize, c.width, c.height), inside(kSize + kMove, c.width, c.height);
    draw(edge, 0);
    draw(inside, kMove);
    int wrong = 0, missing = 0, moved = 0, drawn = 0;
    std::string first;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const double dx = x + 0.5 - originX, dy = y + 0.5 - originY;
        const double u = (dx * by - dy * bx) / det, v = (dy * ax - dx * ay) / det;
        // A centre this close to a texel's edge (or the picture's) may fall on either side of it.
        auto onEdge = [](double t) { return std::fabs(t - std::round(t)) < kNear; };
        if (onEdge(u) || onEdge(v)) continue;
        const uint32_t got = Get32(edge.target, x, y);
        moved += got != Get32(inside.target, x + kMove, y + kMove);
        const bool within = u > 0 && u < c.width && v > 0 && v < c.height;
        const std::string at = std::to_string(x) + "," + std::to_string(y);
        if (got == Scene::kMarker) {
          if (within && missing++ == 0 && first.empty()) first = "missing " + at;
          continue;
        }
        ++drawn;
        const bool under =
            within && got == Scene::Texel(static_cast<int>(std::floor(u)), static_cast<int>(std::floor(v)));
        if (!under && wrong++ == 0 && first.empty()) first = "wrong " + at;
      }
    EXPECT_GT(drawn, 40) << c.what;
    EXPECT_EQ(wrong, 0) << c.what << ": " << first;
    EXPECT_EQ(missing, 0) << c.what << ": " << first;
    EXPECT_EQ(moved, 0) << c.what;
  }
}

// A mirrored turn lands where the devices put the same picture at a whole position without
// smoothing: a quad of pixel centres on whole coordinates, turned about (x - 1/2, y - 1/2) with half
// sizes w/2, h/2 when the picture is scaled or both sides are even; unscaled with both sides odd about
// (x, y); unscaled with one side even about (x, y) with that side's half size half a texel less. Each
// pixel shows the texel under its centre (centres within a hundredth of a texel's edge may show
// either), and an odd picture mirrored covers the pixels it covers unmirrored.
TEST_F(SoftRotate, MirroredTurnsLandWhereTheDevicesPutThem) {
  struct Size {
    int width, height;
  };
  const Size sizes[] = {{3, 3}, {5, 5}, {4, 4}, {6, 4}, {5, 4}, {4, 7}};
  const float angles[] = {0.0f, kPi / 2, 0.5f, -2.0f};
  constexpr int kSize = 48, kX = 20, kY = 21;
  for (const Size& size : sizes)
    for (float angle : angles)
      for (float scale : {1.0f, 2.0f})
        for (int mirror = 1; mirror < 4; ++mirror) {
          const std::string what = std::to_string(size.width) + "x" + std::to_string(size.height) + " angle " +
                                   std::to_string(angle) + " scale " + std::to_string(scale) + " mirror " +
                                   std::to_string(mirror);
          Scene scene(kSize, size.width, size.height);
          MemImg_DrawRotated(&scene.target, &scene.source, kX, kY, angle, scale, scale, 0, mirror & 1, mirror >> 1,
                             nullptr);
          const bool oddWidth = size.width % 2 != 0, oddHeight = size.height % 2 != 0;
          double cx = kX - 0.5, cy = kY - 0.5, hw = size.width / 2.0, hh = size.height / 2.0;
          if (scale == 1.0f && (oddWidth || oddHeight)) {
            cx = kX, cy = kY;
            if (!oddWidth) hw -= 0.5;
            if (!oddHeight) hh -= 0.5;
          }
          const double sx = (mirror & 1) ? -scale : scale, sy = (mirror & 2) ? -scale : scale;
          const double sine = std::sin(static_cast<double>(angle)), cosine = std::cos(static_cast<double>(angle));
          int wrong = 0, drawn = 0;
          std::string first;
          for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
              // Graph pixel (px, py) goes to ((px - hw) sx, (py - hh) sy) turned and moved by (cx, cy).
              const double ox = x - cx, oy = y - cy;
              const double u = (ox * cosine + oy * sine) / sx + hw, v = (oy * cosine - ox * sine) / sy + hh;
              if (std::fabs(u - std::round(u)) < 0.01 || std::fabs(v - std::round(v)) < 0.01) continue;
              const bool within = u > 0 && u < size.width && v > 0 && v < size.height;
              const uint32_t want = within ? Scene::Texel(static_cast<int>(std::floor(u)), static_cast<int>(std::floor(v)))
                                           : Scene::kMarker;
              const uint32_t got = Get32(scene.target, x, y);
              drawn += within;
              if (got != want && wrong++ == 0) first = std::to_string(x) + "," + std::to_string(y);
            }
          EXPECT_GT(drawn, 3) << what;
          EXPECT_EQ(wrong, 0) << what << ", first at " << first;
          if (scale == 1.0f && oddWidth && oddHeight && (angle == 0.0f || angle == kPi / 2)) {
            Scene plain(kSize, size.width, size.height);
            MemImg_DrawRotated(&plain.target, &plain.source, kX, kY, angle, scale, scale, 0, 0, 0, nullptr);
            EXPECT_EQ(scene.Changed(), plain.Changed()) << what;
          }
        }
}

// Which quadrangles reach the rasteriser: the box widened past the corners (2 left and up, 4 right
// and down) and clamped into the clip rectangle must keep some width and height.
int TrianglesHandedOn = 0;
void CountTriangle(MEMIMG*, const MEMIMG*, const MemImgVertex*, int, const MEMIMG*, uint32_t) {
  ++TrianglesHandedOn;
}

TEST_F(SoftRotate, FreeQuadrangleBoxAgainstTheClip) {
  struct Case {
    const char* what;
    MemImgPoint points[4];
    int triangles;
  };
  const Case cases[] = {
      {"all x at 644: the box clamps to 640..640", {{644, 10}, {700, 10}, {644, 100}, {700, 100}}, 0},
      {"all x at 642: left 640 is the clip's right edge", {{642, 10}, {650, 20}, {660, 30}, {642, 100}}, 0},
      {"smallest x 641: left 639, right 640", {{641, 10}, {700, 10}, {641, 100}, {700, 100}}, 2},
      {"inside the clip", {{10, 10}, {100, 10}, {10, 100}, {100, 100}}, 2},
      {"all y at 482: the box clamps to 480..480", {{10, 482}, {100, 482}, {10, 490}, {100, 490}}, 0},
      {"smallest y 481", {{10, 481}, {100, 481}, {10, 490}, {100, 490}}, 2},
      {"left of the clip: right -4 + 4 = 0", {{-10, 10}, {-4, 10}, {-10, 100}, {-4, 100}}, 0},
      {"largest x -3: right 1", {{-10, 10}, {-3, 10}, {-10, 100}, {-3, 100}}, 2},
      {"all four points equal: a 6 x 6 box", {{50, 50}, {50, 50}, {50, 50}, {50, 50}}, 2},
  };
  Scene scene(16, 4, 4);
  const IntRect clip = {0, 0, 640, 480};
  const MemImgTriangleDrawer previous = g_MemImgFreeQuadTriangleDrawer;
  g_MemImgFreeQuadTriangleDrawer = CountTriangle;
  for (const Case& c : cases) {
    MemImg_SetDrawArea(&clip);
    TrianglesHandedOn = 0;
    MemImg_DrawFreeQuad(&scene.target, &scene.source, c.points, 0, nullptr);
    EXPECT_EQ(TrianglesHandedOn, c.triangles) << c.what;
  }
  g_MemImgFreeQuadTriangleDrawer = previous;
  // Restored, the quadrangle draws again.
  const MemImgPoint corners[4] = {{0, 0}, {4, 0}, {0, 4}, {4, 4}};
  const IntRect whole = {0, 0, 16, 16};
  MemImg_SetDrawArea(&whole);
  MemImg_DrawFreeQuad(&scene.target, &scene.source, corners, 0, nullptr);
  EXPECT_EQ(Get32(scene.target, 3, 3), Scene::Texel(3, 3));
}

struct RotatedCase {
  const char* what;
  float angle, scaleX, scaleY;
  int mirrorX, mirrorY;
};
constexpr RotatedCase kTurns[] = {
    {"unturned", 0, 1, 1, 0, 0},
    {"30 degrees", kPi / 6, 1, 1, 0, 0},
    {"quarter turn", kPi / 2, 1, 1, 0, 0},
    {"half turn", kPi, 1, 1, 0, 0},
    {"half size", kPi / 6, 0.5f, 0.5f, 0, 0},
    {"triple size", 0.3f, 3, 3, 0, 0},
    {"mirrored x", kPi / 6, 1, 1, 1, 0},
    {"mirrored y", kPi / 6, 1, 1, 0, 1},
    {"mirrored both", 0.3f, 1.5f, 0.75f, 1, 1},
    {"negative scale", 0.2f, -1, 2, 0, 0},
};

int Mismatches(const MEMIMG& target, const Canvas& reference) {
  int count = 0;
  for (size_t i = 0; i < reference.bytes.size(); ++i) count += target.base->pixels[i] != reference.bytes[i];
  return count;
}

// Every case of the rotated blit (colour type, source kind, mode, graph, brightness, transparency)
// against the reference, at every turn, scale and mirroring.
TEST_F(SoftRotate, EveryCaseMatchesTheReference) {
  RandomImages r(336);
  for (int ct = 0; ct < 2; ++ct)
    for (int kind = 0; kind < 3; ++kind)
      for (int mode : kRotateModes)
        for (int bits = 0; bits < 8; ++bits) {
          const bool graph = bits & 1, white = bits & 2, transparent = bits & 4;
          for (const RotatedCase& t : kTurns) {
            const int sw = r.Between(1, 24), sh = r.Between(1, 24);
            MEMIMG target = r.Make(ct, 0, 0, 41, 37);
            MEMIMG source = r.MakeSource(ct, kind == 0, kind == 2, sw, sh);
            MEMIMG graphImage = {};
            if (graph) {
              graphImage = r.Make(2, 0, 0, sw + r.Between(0, 2), sh + r.Between(0, 2));
              const int border = r.Between(0, 255), range = r.Between(0, 255);
              MemImg_BuildBlendGraphTable(border, range);
              SoftReference::BuildThreshold(border, range);
            }
            const int params[] = {0, 1, 128, 255, r.Between(0, 255)};
            DrawSettings ds = {mode, params[r.Between(0, 4)], 0xFFFFFF, {0, 0, 41, 37}};
            if (!white) ds.bright = (r.Word() & 0xFFFFFF) | 0x000100;
            if (!white && SoftReference::IsWhite(ds.bright)) ds.bright ^= 1;
            if (r.Chance(30)) ds.area[0] = r.Between(0, 20), ds.area[3] = r.Between(10, 37);
            Apply(ds);
            const int x = r.Between(-5, 45), y = r.Between(-5, 40);
            const int flag = transparent ? 1 : 0;
            if (transparent) source.base->useTransparentColor = 1;
            Canvas reference = Canvas::Of(target);
            const MEMIMG* g = graph ? &graphImage : nullptr;
            SoftReference::Rotated(reference, ds, target, source, x, y, t.angle, t.scaleX, t.scaleY, flag,
                                   t.mirrorX, t.mirrorY, g);
            MemImg_DrawRotated(&target, &source, x, y, t.angle, t.scaleX, t.scaleY, flag, t.mirrorX,
                               t.mirrorY, g);
            ASSERT_EQ(Mismatches(target, reference), 0)
                << t.what << (ct ? " 32-bit" : " 16-bit") << " kind " << kind << " mode " << mode << " param "
                << ds.param << " graph " << graph << " white " << white << " transparent " << transparent;
            MemImg_Release(&target);
            MemImg_Release(&source);
            MemImg_Release(&graphImage);
          }
        }
}

// A generated 256 x 256 image at every turn and scale in every mode, 32- and 16-bit.
TEST_F(SoftRotate, LargeImageInEveryModeMatchesTheReference) {
  for (int ct = 0; ct < 2; ++ct) {
    MEMIMG source = {};
    MemImg_Setup(&source, 256, 256, 0, ct, 0, 0, 0);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        const uint32_t value = ct ? ((x << 16) | (y << 8) | ((x ^ y) & 0xFF))
                                  : (((x >> 3) << 11) | ((y >> 2) << 5) | ((x ^ y) >> 3));
        std::memcpy(source.pixels + y * source.base->pitch + x * (ct ? 4 : 2), &value, ct ? 4 : 2);
      }
    for (int mode : kRotateModes) {
      // One frame per mode: every turn drawn over the last, each checked against the reference.
      MEMIMG target = {};
      MemImg_Setup(&target, 320, 240, 0, ct, 0, 0, 0);
      std::memset(target.base->pixels, 0x40, static_cast<size_t>(target.base->pitch) * 240);
      for (const RotatedCase& t : kTurns) {
        DrawSettings ds = {mode, 160, 0xFFFFFF, {0, 0, 320, 240}};
        Apply(ds);
        Canvas reference = Canvas::Of(target);
        SoftReference::Rotated(reference, ds, target, source, 160, 120, t.angle, t.scaleX, t.scaleY, 0,
                               t.mirrorX, t.mirrorY, nullptr);
        MemImg_DrawRotated(&target, &source, 160, 120, t.angle, t.scaleX, t.scaleY, 0, t.mirrorX, t.mirrorY,
                           nullptr);
        ASSERT_EQ(Mismatches(target, reference), 0)
            << t.what << " mode " << mode << (ct ? " 32-bit" : " 16-bit");
      }
      const std::wstring name = L"soft_rotate_mode" + std::to_wstring(mode) + (ct ? L"_32.png" : L"_16.png");
      const std::vector<uint8_t> png = SoftTest::PngWriter::Encode(320, 240, SoftTest::RgbRows(target));
      ASSERT_TRUE(TestSupport::WriteFileBytes(name, png));
      EXPECT_EQ(TestSupport::ReadFileBytes(name).size(), png.size());
      MemImg_Release(&target);
    }
    MemImg_Release(&source);
  }
}

TEST_F(SoftRotate, SourcesTallerThan4096Rows) {
  MEMIMG target = {}, source = {};
  MemImg_Setup(&target, 16, 16, 0, MemImgColor_32, 0, 0, 0);
  MemImg_Setup(&source, 2, 5000, 0, MemImgColor_32, 0, 0, 0);
  for (int y = 0; y < 5000; ++y) {
    const uint32_t value[2] = {static_cast<uint32_t>(y), static_cast<uint32_t>(y) | 0x800000u};
    std::memcpy(source.pixels + y * source.base->pitch, value, 8);
  }
  DrawSettings ds = {0, 0, 0xFFFFFF, {0, 0, 16, 16}};
  Apply(ds);
  // The source's bottom rows land in the target: centre row 2500 at y -2490.
  MemImg_DrawRotated(&target, &source, 5, -2490, 0.0f, 1.0f, 1.0f, 0, 0, 0, nullptr);
  EXPECT_EQ(Get32(target, 4, 0), 4990u);
  EXPECT_EQ(Get32(target, 5, 9), 4999u | 0x800000u);
  MemImg_Release(&target);
  MemImg_Release(&source);
}

}  // namespace
