// The transform state against numpy (tests/fixtures/graphics/transform.txt, made by
// tools/graphics/make_transform_fixture.py), the table sine and cosine, box culling against the
// view volume, the camera angles and the light slots.
#include "media/graphics/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/base/base_functions.h"
#include "media/graphics/camera.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/light.h"
#include "media/model/matrix_math.h"
#include "tests/support/reference_rows.h"

namespace {

using namespace DiVod;
using Values = std::vector<double>;

constexpr double kPi = 3.14159265358979323846;

using TestSupport::ReferenceRow;

std::vector<ReferenceRow> ReadReference() {
  return TestSupport::ReadReferenceRows("tests\\fixtures\\graphics\\transform.txt");
}

// Reads 16 numbers row by row. The offset lets one row of the fixture hold several matrices end to
// end.
Mat4D MatrixAt(const Values& values, size_t offset) {
  Mat4D m;
  for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = values[offset + i];
  return m;
}

// The tolerance grows with the largest expected element, and is never below 1e-9. Elements that
// should cancel to zero are therefore judged against the size of the whole matrix and not against
// themselves.
void ExpectMatrixNear(const Mat4D& actual, const Values& expected, size_t offset, const std::string& what) {
  double scale = 1.0;
  for (int i = 0; i < 16; ++i) scale = std::max(scale, std::fabs(expected[offset + i]));
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(actual.m[i / 4][i % 4], expected[offset + i], 1e-9 * scale) << what << " element " << i;
  }
}

// A draw target of the stored size, so the transform state runs without a started library.
void UseTargetOfSize(int width, int height) {
  g_GraphicsSystem.drawTarget.target = kDrawTargetStoredSize;
  g_GraphicsSystem.drawTarget.width = width;
  g_GraphicsSystem.drawTarget.height = height;
  // The scale is set before the view is reset for the target, because the fixture's SetUp leaves
  // the whole camera zeroed. The ASSERT below returns only from this helper; on failure the
  // calling test still runs on.
  g_GraphicsSystem.transform.camera.viewportScale = 1.0f;
  Transform_ResetDefaults();
  ASSERT_EQ(0, DrawScreen_ResetViewForTarget(kDrawTargetStoredSize));
}

// The transform, draw target and light state is global and outlives each test. SetUp therefore
// zeroes the matrices, camera and target, and TearDown removes the lights, so that a test may rely
// on its first light getting slot 0.
class TransformState : public ::testing::Test {
 protected:
  void SetUp() override {
    Base_InitSinTable();
    std::memset(&g_GraphicsSystem.transform.matrices, 0, sizeof(g_GraphicsSystem.transform.matrices));
    std::memset(&g_GraphicsSystem.transform.camera, 0, sizeof(g_GraphicsSystem.transform.camera));
    std::memset(&g_GraphicsSystem.drawTarget, 0, sizeof(g_GraphicsSystem.drawTarget));
    // The lights are not zero-filled like the rest; only the default light is set, to -1, since 0
    // is not a negative handle and could not be told from a value in use.
    g_GraphicsSystem.transform.lights.defaultLight = -1;
  }
  void TearDown() override { Light_DeleteAllAndDefault(); }
};

TEST_F(TransformState, CombinedMatricesAndProjectionsMatchNumpy) {
  int checked = 0;
  for (const ReferenceRow& row : ReadReference()) {
    // These rows hold only a width and a height as input. The other rows hold four matrices of 16
    // values, in the order world, view, projection, viewport; the point rows add three coordinates
    // from index 64.
    if (row.operation == "TargetCamera") {
      UseTargetOfSize(static_cast<int>(row.inputs[0]), static_cast<int>(row.inputs[1]));
      Transform_UpdateCombined();
      ExpectMatrixNear(g_GraphicsSystem.transform.matrices.full, row.expected, 0, "camera of a new target");
      ++checked;
      continue;
    }
    Mat4D world = MatrixAt(row.inputs, 0), view = MatrixAt(row.inputs, 16);
    Mat4D projection = MatrixAt(row.inputs, 32), viewport = MatrixAt(row.inputs, 48);
    // A target row read earlier may have left its draw area in the global state, so each matrix
    // row starts again from an empty one.
    g_GraphicsSystem.drawTarget.area = IntRect{0, 0, 0, 0};
    Transform_SetWorldMatrix(&world);
    Transform_SetViewMatrix(&view);
    Transform_SetProjectionMatrix(&projection);
    Transform_SetViewportMatrix(&viewport);
    // No Transform_UpdateCombined call comes before this: the four setters must leave the combined
    // matrices up to date by themselves. The reference stays valid through the checks because it
    // names the global state.
    const TransformMatrices& t = g_GraphicsSystem.transform.matrices;
    if (row.operation == "Combined") {
      ExpectMatrixNear(t.full, row.expected, 0, "full");
      ExpectMatrixNear(t.viewProjectionViewport, row.expected, 16, "view x projection x viewport");
    } else {
      const Vec3D point{row.inputs[64], row.inputs[65], row.inputs[66]};
      const Vec3D out = row.operation == "WorldToScreen" ? Transform_WorldToScreenD(point)
                                                         : Transform_ScreenToWorldD(point);
      const double actual[3] = {out.x, out.y, out.z};
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], row.expected[i], 1e-9 * (1.0 + std::fabs(row.expected[i]))) << row.operation;
    }
    ++checked;
  }
  // The exact count keeps a short or empty fixture from passing with nothing compared. It has to
  // change together with the number of rows in the fixture.
  EXPECT_EQ(22, checked);
}

TEST_F(TransformState, ANewTargetMapsTheZeroPlaneOnePixelPerUnit) {
  UseTargetOfSize(640, 480);
  const CameraState& camera = g_GraphicsSystem.transform.camera;
  EXPECT_DOUBLE_EQ(320.0, camera.position.x);
  EXPECT_DOUBLE_EQ(240.0, camera.position.y);
  EXPECT_NEAR(-415.692, camera.position.z, 1e-3);
  // The camera stands where half the target's height fills half the field of view: 240 /
  // 0.57735026 = 415.692. Near is a tenth of that distance and far is 20000 more. The sums are
  // done in float and widened afterwards, because EXPECT_DOUBLE_EQ would notice the different
  // rounding of double arithmetic.
  const float t = 240.0f / 0.57735026f;
  EXPECT_DOUBLE_EQ(static_cast<double>(t * 0.1f), g_GraphicsSystem.transform.matrices.nearZ);
  EXPECT_DOUBLE_EQ(static_cast<double>(t + 20000.0f), g_GraphicsSystem.transform.matrices.farZ);
  const Vec3D screen = Transform_WorldToScreenD(Vec3D{100.0, 50.0, 0.0});
  EXPECT_NEAR(100.0, screen.x, 1e-3);
  // World y points up and screen y points down, so a height of 50 lands on 480 - 50 = 430, while x
  // is unchanged.
  EXPECT_NEAR(480.0 - 50.0, screen.y, 1e-3);
}

TEST_F(TransformState, ASingularFullMatrixGivesMinusOnes) {
  Mat4D zero = {};
  // One zero factor makes the whole product zero whatever the other matrices hold, so there is no
  // inverse to map back with. The function then reports (-1, -1, -1) and not an infinity or a NaN.
  Transform_SetWorldMatrix(&zero);
  const Vec3D out = Transform_ScreenToWorldD(Vec3D{1.0, 2.0, 3.0});
  EXPECT_EQ(-1.0, out.x);
  EXPECT_EQ(-1.0, out.y);
  EXPECT_EQ(-1.0, out.z);
}

TEST_F(TransformState, SinCosLookupReadsTheTableAtTheRoundedIndex) {
  struct Case {
    const char* what;
    float angle;
    int index;
  };
  // The index is angle x 65536 / (2 pi), rounded and then wrapped into the table. For 10 that is
  // 104304 - 65536 = 38768; for -10 it is 131072 - 104304 = 26768. The case of 0.6 of a step tells
  // rounding from truncation, which would give 0.
  const Case cases[] = {
      {"0 reads entry 0", 0.0f, 0},
      {"pi / 2 is a quarter turn", static_cast<float>(kPi / 2), 16384},
      {"-pi / 2 wraps to three quarters", static_cast<float>(-kPi / 2), 49152},
      {"pi is half a turn", static_cast<float>(kPi), 32768},
      {"10 rounds 104303.78 and wraps", 10.0f, 104304 - 65536},
      {"a step rounds to the nearer entry", static_cast<float>(2 * kPi / 65536 * 0.6), 1},
      {"-10 wraps from below", -10.0f, 65536 * 2 - 104304},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.index, Math_SinCosLookupIndex(c.angle)) << c.what;
    // No sine or cosine can be 2, so an output that was left unwritten fails the comparison.
    float sine = 2.0f, cosine = 2.0f;
    Math_SinCosLookup(c.angle, &sine, &cosine);
    EXPECT_EQ(SinTable[c.index], sine) << c.what;
    // The cosine is the sine a quarter turn further on, 0x4000 entries. The mask wraps the sum:
    // 49152 + 16384 = 65536 becomes entry 0.
    EXPECT_EQ(SinTable[(c.index + 0x4000) & 0xFFFF], cosine) << c.what;
  }
  float sine = 0.0f, cosine = 0.0f;
  Math_SinCosLookup(0.0f, &sine, &cosine);
  EXPECT_EQ(0.0f, sine);
  EXPECT_EQ(1.0f, cosine);
  // Angles this large bypass the table, and the result must equal Base_SinCosF bit for bit. An
  // angle of 10 above still reads the table, so the limit lies between 10 and 10.5 on both sides
  // of zero.
  for (float outside : {10.5f, -10.5f, 1000.0f}) {
    float exactSine, exactCosine;
    Base_SinCosF(outside, &exactSine, &exactCosine);
    Math_SinCosLookup(outside, &sine, &cosine);
    EXPECT_EQ(exactSine, sine) << outside;
    EXPECT_EQ(exactCosine, cosine) << outside;
  }
}

struct Box {
  const char* what;
  Vec3F low, high;
  int culled;
};

// Each bit of i picks the low or high end of one axis: bit 0 for x, bit 1 for y, bit 2 for z.
// Corner 5, binary 101, is high x, low y, high z.
int CullBox(const Box& box) {
  Vec3F corners[8];
  for (int i = 0; i < 8; ++i) {
    corners[i] = Vec3F{(i & 1) ? box.high.x : box.low.x, (i & 2) ? box.high.y : box.low.y,
                       (i & 4) ? box.high.z : box.low.z};
  }
  return Camera_IsBoxCulled(corners);
}

TEST_F(TransformState, BoxesOutsideOnePlaneAreCulled) {
  UseTargetOfSize(640, 480);
  // The view reaches from about z = -374 (near) to z = 20000 beyond the camera at z = -415.7.
  const Box boxes[] = {
      {"in the middle of the view", {310, 230, -10}, {330, 250, 10}, 0},
      {"left of the view", {-2000, 230, -10}, {-1900, 250, 10}, 1},
      {"above the view", {310, 5000, -10}, {330, 5100, 10}, 1},
      {"behind the camera", {310, 230, -1000}, {330, 250, -900}, 1},
      {"beyond the far plane", {310, 230, 30000}, {330, 250, 31000}, 1},
      {"straddling the left plane beyond the far plane", {-100000, 230, 30000}, {100, 250, 31000}, 1},
      {"one corner inside", {630, 470, -5}, {5000, 5000, 5}, 0},
      {"around the whole view: outside different planes", {-1e6f, -1e6f, -1000}, {1e6f, 1e6f, 1e6f}, 0},
  };
  for (const Box& box : boxes) EXPECT_EQ(box.culled, CullBox(box)) << box.what;
}

TEST_F(TransformState, AnEmptyDrawAreaCullsNothing) {
  UseTargetOfSize(640, 480);
  // The two x values are equal, so the area has no width and no view volume can be built from it.
  // All planes become zero, which puts every point at distance 0, and that must not count as
  // outside.
  ASSERT_EQ(0, DrawState_SetDrawArea(10, 10, 10, 200));
  Transform_UpdateCombined();
  for (const PlaneD& plane : g_GraphicsSystem.transform.matrices.volumePlanes) {
    EXPECT_EQ(0.0, plane.a);
    EXPECT_EQ(0.0, plane.d);
  }
  // This is the box that was culled as left of the view in the test above; here it has to be kept.
  EXPECT_EQ(0, CullBox(Box{"left of the view", {-2000, 230, -10}, {-1900, 250, 10}, 0}));
}

TEST_F(TransformState, CameraAnglesFollowTheDirectionOfView) {
  struct Case {
    const char* what;
    Vec3D direction;
  };
  const Case cases[] = {
      {"straight ahead", {0, 0, 1}},  {"to the right", {1, 0, 0}}, {"back and left", {-3, 0, -4}},
      {"ahead and down", {0, -1, 1}}, {"right and up", {2, 1, 1}},
  };
  for (const Case& c : cases) {
    const Vec3D eye{10, 20, 30};
    const Vec3D target{eye.x + c.direction.x, eye.y + c.direction.y, eye.z + c.direction.z};
    ASSERT_EQ(0, Camera_SetPositionTargetUpD(eye, target, Vec3D{0, 1, 0}));
    const CameraState& camera = g_GraphicsSystem.transform.camera;
    const Vec3D& d = c.direction;
    // The horizontal angle is measured from +z towards +x, and the vertical one is positive when
    // looking down: direction (0, -1, 1) gives atan2(1, 1), or pi / 4. Using atan2 keeps the
    // quadrant right for (-3, 0, -4), where a plain quotient would lose both signs.
    EXPECT_NEAR(std::atan2(d.x, d.z), camera.horizontalAngle, 1e-12) << c.what;
    EXPECT_NEAR(std::atan2(-d.y, std::hypot(d.x, d.z)), camera.verticalAngle, 1e-12) << c.what;
    EXPECT_NEAR(0.0, camera.twist, 1e-12) << c.what;
    // The view matrix is held in two places, in the camera and among the transform matrices. They
    // are compared byte for byte, as one must be a copy of the other.
    EXPECT_EQ(0, std::memcmp(&camera.view, &g_GraphicsSystem.transform.matrices.view, sizeof(Mat4D)))
        << c.what;
  }
  // Looking along y, the usual up vector (0, 1, 0) would be parallel to the view, so z serves as
  // up. With no x or z part there is no heading, and the horizontal angle is 0. Either sign is
  // accepted for the vertical angle.
  ASSERT_EQ(0, Camera_SetPositionTargetUpD(Vec3D{0, 0, 0}, Vec3D{0, -5, 0}, Vec3D{0, 0, 1}));
  EXPECT_EQ(0.0, g_GraphicsSystem.transform.camera.horizontalAngle) << "looking straight down";
  EXPECT_NEAR(kPi / 2, std::fabs(g_GraphicsSystem.transform.camera.verticalAngle), 1e-12);
}

// Fills every slot, then frees one in the middle. The next light must be found that single gap,
// slot 100, and the handle that used to name the slot must be refused although the slot is live
// again.
TEST_F(TransformState, LightSlotsRunOutAtTheFourThousandNinetySeventh) {
  std::vector<int> handles;
  for (int i = 0; i < kLightSlotCount; ++i) {
    const int handle = Light_CreateRecord();
    ASSERT_GE(handle, 0) << "light " << i;
    handles.push_back(handle);
  }
  EXPECT_EQ(-1, Light_CreateRecord()) << "the 4097th light";
  EXPECT_EQ(0, Light_Delete(handles[100]));
  const int reused = Light_CreateRecord();
  ASSERT_GE(reused, 0) << "a freed slot is found again";
  EXPECT_EQ(100, reused & 0x3FFFF);
  EXPECT_EQ(-1, Light_Delete(handles[100])) << "the old handle of the slot is stale";
}

TEST_F(TransformState, DeletingTheOnlyLightReturnsToSlotZero) {
  const int first = Light_CreateRecord();
  ASSERT_GE(first, 0);
  // A handle holds the slot in its low 18 bits and the type in the five bits from bit 26. The
  // check number makes two handles to the same slot differ, as the comparison of first and second
  // below shows.
  EXPECT_EQ(11, (first >> 26) & 0x1F) << "light handles carry type 11";
  EXPECT_EQ(0, first & 0x3FFFF);
  EXPECT_EQ(0, Light_Delete(first));
  EXPECT_EQ(0, g_GraphicsSystem.transform.lights.nextFreeSlot);
  const int second = Light_CreateRecord();
  EXPECT_EQ(0, second & 0x3FFFF);
  EXPECT_NE(first, second) << "a new check number";
  EXPECT_EQ(-1, Light_Delete(first));
  EXPECT_EQ(-1, Light_Delete(-5));
  // Clearing the type bits leaves the slot and the rest of the handle right, and it must still be
  // refused: the lookup has to test the type as well.
  EXPECT_EQ(-1, Light_Delete(second & ~(0x1F << 26)));
}

TEST_F(TransformState, DirectionalLightsTakeTheFirstDeviceSlots) {
  // The spot light is created first on purpose, so that slots given out in order of creation would
  // fail the test. Its kind is written straight into the record, without the spot constructor.
  const int spot = Light_CreateRecord();
  Light_Lookup(spot)->params.kind = 2;
  const int directional = Light_CreateDirectional(Vec3F{3.0f, 0.0f, 4.0f});
  ASSERT_EQ(0, Light_ApplyToDevice());
  EXPECT_EQ(0, Light_Lookup(directional)->deviceSlot);
  EXPECT_EQ(1, Light_Lookup(spot)->deviceSlot);
  // (3, 0, 4) has length 5, so the unit vector is (0.6, 0, 0.8).
  EXPECT_FLOAT_EQ(0.6f, Light_Lookup(directional)->params.direction.x) << "the direction is normalised";
  EXPECT_FLOAT_EQ(0.8f, Light_Lookup(directional)->params.direction.z);
  EXPECT_EQ(0, g_GraphicsSystem.transform.lights.lightingChanged);
}

TEST_F(TransformState, LightSettersChangeTheLightForTheNextHandOver) {
  const LightState& lights = g_GraphicsSystem.transform.lights;
  const int point = Light_CreatePoint(Vec3F{1, 2, 3}, 500.0f, 0.5f, 0.01f, 0.001f);
  ASSERT_GE(point, 0);
  // This reference is kept through the creation of another light and all the setters below, so it
  // relies on the record staying at the same address.
  const LightParams& p = Light_Lookup(point)->params;
  EXPECT_EQ(1, p.kind);
  EXPECT_FLOAT_EQ(3.0f, p.position.z);
  EXPECT_FLOAT_EQ(500.0f, p.range);
  EXPECT_FLOAT_EQ(0.001f, p.attenuation2);
  const int directional = Light_CreateDirectional(Vec3F{0, 0, 1});
  ASSERT_EQ(0, Light_ApplyToDevice());
  EXPECT_EQ(1, Light_Lookup(point)->deviceSlot);

  // Pairs a setter with a check of the fields it should change. Both are plain function pointers,
  // so the lambdas may not capture anything, and the handle and parameters are passed in.
  struct Case {
    const char* name;
    int (*set)(int handle);
    bool (*applied)(const LightParams& p);
  };
  // The checks compare floats exactly, since the values must be stored unchanged. Only the
  // direction is computed: (0, 3, 4) / 5 = (0, 0.6, 0.8).
  const Case cases[] = {
      {"diffuse", [](int h) { return Light_SetDiffuse(h, LightColorF{0.5f, 0.4f, 0.3f, 1.0f}); },
       [](const LightParams& p) { return p.diffuse.g == 0.4f; }},
      {"specular", [](int h) { return Light_SetSpecular(h, LightColorF{0.1f, 0.2f, 0.3f, 0.4f}); },
       [](const LightParams& p) { return p.specular.a == 0.4f; }},
      {"ambient", [](int h) { return Light_SetAmbient(h, LightColorF{0.25f, 0.25f, 0.25f, 1.0f}); },
       [](const LightParams& p) { return p.ambient.r == 0.25f; }},
      {"direction, made a unit vector", [](int h) { return Light_SetDirection(h, Vec3F{0, 3, 4}); },
       [](const LightParams& p) { return p.direction.y == 0.6f && p.direction.z == 0.8f; }},
      {"position", [](int h) { return Light_SetPosition(h, Vec3F{-4, 5, 6}); },
       [](const LightParams& p) { return p.position.x == -4.0f; }},
      {"range and attenuation", [](int h) { return Light_SetRangeAttenuation(h, 40.0f, 1.0f, 0.5f, 0.25f); },
       [](const LightParams& p) { return p.range == 40.0f && p.attenuation1 == 0.5f && p.attenuation2 == 0.25f; }},
      {"spot cone: outer, inner, falloff", [](int h) { return Light_SetSpotCone(h, 1.5f, 0.5f, 2.0f); },
       [](const LightParams& p) { return p.phi == 1.5f && p.theta == 0.5f && p.falloff == 2.0f; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Handing the lights over first clears the changed flags left by the previous case. Without
    // it, the checks for 1 below would pass even if this setter raised no flag.
    ASSERT_EQ(0, Light_ApplyToDevice());
    // This differs from the point light's handle only in the slot bits, so it must be refused even
    // where the neighbouring slot holds a light of its own. It runs before the real call, so a
    // wrongly accepted handle does not hide behind it.
    EXPECT_EQ(-1, c.set(point + 1)) << "no live light";
    ASSERT_EQ(0, c.set(point));
    EXPECT_TRUE(c.applied(p));
    EXPECT_EQ(1, Light_Lookup(point)->changed);
    EXPECT_EQ(1, lights.lightingChanged) << "sent again at the next hand-over";
  }
  // A light switched off leaves its device slot to the next one.
  ASSERT_EQ(0, Light_SetEnable(directional, 0));
  ASSERT_EQ(0, Light_ApplyToDevice());
  EXPECT_EQ(0, Light_Lookup(point)->deviceSlot);
  EXPECT_EQ(0, Light_Lookup(point)->changed);
  EXPECT_EQ(-1, Light_SetEnable(-1, 1));
  // Switched on again, the directional light goes back ahead of the point light, which moves from
  // device slot 0 to 1. Device slots are therefore good only until the next hand-over and must not
  // be remembered.
  ASSERT_EQ(0, Light_SetEnable(directional, 1));
  ASSERT_EQ(0, Light_ApplyToDevice());
  EXPECT_EQ(0, Light_Lookup(directional)->deviceSlot);
  EXPECT_EQ(1, Light_Lookup(point)->deviceSlot);
}

// The point light is created first but ends up behind the spot light. With the tests above, this
// fixes the order in which device slots are given out: directional, spot, point.
TEST_F(TransformState, SpotLightsAreMadeWithTheirConeAndTakeTheSlotsAfterDirectionalOnes) {
  const int point = Light_CreatePoint(Vec3F{0, 0, 0}, 100.0f, 1.0f, 0.0f, 0.0f);
  const int spot =
      Light_CreateSpot(Vec3F{1, 2, 3}, Vec3F{0, 0, 2}, 1.2f, 0.6f, 300.0f, 2.0f, 0.5f, 0.1f, 0.01f);
  ASSERT_GE(point, 0);
  ASSERT_GE(spot, 0);
  const LightParams& p = Light_Lookup(spot)->params;
  EXPECT_EQ(2, p.kind);
  EXPECT_FLOAT_EQ(2.0f, p.position.y);
  EXPECT_FLOAT_EQ(1.0f, p.direction.z) << "the direction is normalised";
  EXPECT_FLOAT_EQ(1.2f, p.phi) << "the outer cone";
  EXPECT_FLOAT_EQ(0.6f, p.theta) << "the inner cone";
  EXPECT_FLOAT_EQ(2.0f, p.falloff);
  EXPECT_FLOAT_EQ(300.0f, p.range);
  EXPECT_FLOAT_EQ(0.1f, p.attenuation1);
  ASSERT_EQ(0, Light_ApplyToDevice());
  EXPECT_EQ(0, Light_Lookup(spot)->deviceSlot);
  EXPECT_EQ(1, Light_Lookup(point)->deviceSlot);
}

}  // namespace
