// The draw settings on the software renderer: the reset to defaults, the setters' clamping and
// shortcuts, the snapshot round trip, the subtraction bracket, the draw area and target, and
// the clear of the draw target.
#include "media/graphics/draw_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "media/base/base_functions.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/light.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/transform.h"
#include "media/image/image_loader.h"
#include "media/model/matrix_math.h"
#include "media/soft/mem_image.h"
#include "media/soft/mem_image_draw_state.h"

namespace {

using namespace DiVod;

// The graphics state as the start leaves it on the software renderer, made by hand so that no
// window is needed: a 640 x 480 32-bit screen and the settings reset.
class DrawStateTest : public ::testing::Test {
 protected:
  // The lookup tables come before the screens, and the reset comes last because it selects a
  // target and takes the draw area from the screen size set here. If an ASSERT fails, gtest skips
  // the test body but still calls TearDown.
  void SetUp() override {
    Base_InitSinTable();
    MemImg_InitTables();
    MemImg_SetDefaultColorType(1);
    GraphicsSystemState& g = g_GraphicsSystem;
    g.screenWidth = g.mainScreenWidth = 640;
    g.screenHeight = g.mainScreenHeight = 480;
    g.colorBits = 32;
    ASSERT_EQ(0, SoftScreen_Create());
    g.initialised = 1;
    g.transform.lights.defaultLight = -1;
    ASSERT_EQ(0, DrawState_ResetDefaults());
  }
  // g_GraphicsSystem is one global for the whole run, so the two blocks are zeroed to keep a
  // test's settings and target out of the next one. Background colours are not cleared here, so a
  // test that reads them sets them itself.
  void TearDown() override {
    Light_DeleteAllAndDefault();
    SoftScreen_Release();
    g_GraphicsSystem.initialised = 0;
    std::memset(&g_GraphicsSystem.drawSettings, 0, sizeof(g_GraphicsSystem.drawSettings));
    std::memset(&g_GraphicsSystem.drawTarget, 0, sizeof(g_GraphicsSystem.drawTarget));
  }

  // Reads four bytes per pixel, which fits the 32-bit screen of SetUp only, and drops the top byte
  // so that colours compare as 0xRRGGBB. There is no range check: x must stay below 640 and y
  // below 480.
  static uint32_t ScreenPixel(int x, int y) {
    const MEMIMG& screen = g_GraphicsSystem.screenImages[SoftScreen_Main];
    uint32_t value;
    std::memcpy(&value, screen.pixels + y * screen.base->pitch + x * 4, 4);
    return value & 0xFFFFFF;
  }
};

// Nothing is set first: the values checked are those the reset in SetUp left. Both the settings
// block and the software renderer's own copy are read, since a setter has to keep the two in step.
TEST_F(DrawStateTest, ResetGivesTheDefaults) {
  const GraphicsSystemState& g = g_GraphicsSystem;
  const DrawSettingsBlock& s = g.drawSettings;
  // Start values that no check expects, so a getter that wrote nothing would fail below.
  int mode = -9, param = -9;
  DrawState_GetBlendMode(&mode, &param);
  EXPECT_EQ(0, mode);
  EXPECT_EQ(0, param);
  EXPECT_EQ(0x00FFFFFFu, s.brightness);
  EXPECT_EQ(0x00FFFFFFu, MemImgDrawStateGlobal.drawBright & 0xFFFFFF) << "the software renderer got white";
  EXPECT_EQ(-1, s.alphaTestMode);
  EXPECT_EQ(-1, s.blendGraph);
  for (int stage = 0; stage < kTextureStageCount; ++stage) {
    EXPECT_EQ(3, s.addressU[stage]);
    EXPECT_EQ(3, s.addressV[stage]);
    EXPECT_EQ(3, s.addressW[stage]);
  }
  EXPECT_EQ(3, s.fogMode);
  EXPECT_EQ(0xFFFFFFFFu, s.fogColor);
  EXPECT_EQ(0.0f, s.fogStart);
  EXPECT_EQ(1500.0f, s.fogEnd);
  EXPECT_EQ(4, s.depth2D.compareFunction);
  EXPECT_EQ(4, s.depth3D.compareFunction);
  EXPECT_EQ(0.2f, s.drawDepth2D);
  EXPECT_EQ(1, s.maxAnisotropy);
  EXPECT_EQ(3, s.fillMode);
  EXPECT_EQ(1, ImageLoad_Settings().transColorMode);
  EXPECT_EQ(kDrawTargetFrontScreen, DrawScreen_GetTarget());
  int area[4];
  DrawState_GetDrawArea(area);
  EXPECT_EQ(0, area[0]);
  EXPECT_EQ(0, area[1]);
  EXPECT_EQ(640, area[2]);
  EXPECT_EQ(480, area[3]);
  EXPECT_EQ(&g.screenImages[SoftScreen_Main], g.softTarget);

  const TransformMatrices& t = g.transform.matrices;
  EXPECT_EQ(0, std::memcmp(&kMat4DIdentity, &t.world, sizeof(Mat4D)));
  EXPECT_EQ(0, std::memcmp(&kMat4DIdentity, &t.view, sizeof(Mat4D)));
  EXPECT_EQ(0, t.projectionMode);
  EXPECT_EQ(10.0, t.nearZ);
  EXPECT_EQ(10000.0, t.farZ);
  // Pi / 3, or 60 degrees, rounded to float and widened to double. The exact comparison would fail
  // against pi / 3 computed in double.
  EXPECT_EQ(1.0471975803375244, t.fieldOfView);
  EXPECT_EQ(1.0f, g.transform.camera.viewportScale);
  EXPECT_EQ(20.0f, g.transform.lights.defaultMaterial.power);

  const LightRecord* light = Light_Lookup(g.transform.lights.defaultLight);
  ASSERT_NE(nullptr, light);
  EXPECT_EQ(3, light->params.kind);
  // 0.57735 is the size of each part in a unit vector whose three parts are equally large, so a
  // direction left at length sqrt(3) would fail here.
  EXPECT_NEAR(1.0 / std::sqrt(3.0), light->params.direction.x, 1e-6);
  EXPECT_NEAR(-1.0 / std::sqrt(3.0), light->params.direction.y, 1e-6);
}

// Moves several settings off their defaults and deletes the default light, then resets again. The
// area requested here does not survive: selecting the front screen replaces it with 0 to 640.
TEST_F(DrawStateTest, ResetKeepsTheRequestedAreaAndPutsBackWhatChanged) {
  DrawState_SetBlendMode(2, 100);
  DrawState_SetBrightness(1, 2, 3);
  DrawState_SetTextureAddressModeUV(1, 2, -1);
  DrawState_SetDrawArea(700, 5, -3, 40);
  // Counted before the deletion: with n lights here, the delete leaves n - 1 and the reset must
  // return to n. A reset that added no light, or two, would show.
  const int lightsBefore = g_GraphicsSystem.transform.lights.count;
  Light_Delete(g_GraphicsSystem.transform.lights.defaultLight);
  ASSERT_EQ(0, DrawState_ResetDefaults());
  const IntRect& requested = g_GraphicsSystem.drawTarget.requestedArea;
  EXPECT_EQ(0, requested.left) << "the target selection requests the whole screen";
  EXPECT_EQ(640, requested.right);
  EXPECT_EQ(0, g_GraphicsSystem.drawSettings.blendMode);
  EXPECT_EQ(0x00FFFFFFu, MemImgDrawStateGlobal.drawBright & 0xFFFFFF);
  // Stage 7 stands for the stages that the -1 above switched to mode 1.
  EXPECT_EQ(3, g_GraphicsSystem.drawSettings.addressU[7]);
  EXPECT_EQ(lightsBefore, g_GraphicsSystem.transform.lights.count) << "one default light again";
}

// Each group calls a setter with values outside its range or equal to the current ones, then reads
// the stored fields. The order matters in the blend part, where each call depends on the parameter
// left by the one before.
TEST_F(DrawStateTest, SettersClampAndSkipWhatIsAlreadySet) {
  DrawSettingsBlock& s = g_GraphicsSystem.drawSettings;
  ASSERT_EQ(0, DrawState_SetBlendMode(1, 300));
  EXPECT_EQ(1, s.blendMode);
  EXPECT_EQ(255, s.blendParam);
  EXPECT_EQ(255, MemImgDrawStateGlobal.blendParam);
  // The flag is cleared and 254 written straight into the block, so the next call meets equal
  // values and any flag seen afterwards comes from the calls under test.
  s.changed = 0;
  s.blendParam = 254;
  DrawState_SetBlendMode(1, 254);
  EXPECT_EQ(0, s.changed) << "equal values change nothing";
  DrawState_SetBlendMode(1, 255);
  EXPECT_EQ(0, s.changed) << "a new parameter alone sets no changed flag";
  EXPECT_EQ(255, s.blendParam);

  ASSERT_EQ(0, DrawState_SetBrightness(300, -5, 128));
  // Red sits in the high byte: 300 becomes FF, -5 becomes 00 and 128 is 80.
  EXPECT_EQ(0x00FF0080u, s.brightness);
  EXPECT_EQ(0x00FF0080u, MemImgDrawStateGlobal.drawBright & 0xFFFFFF);
  int red, green, blue;
  DrawState_GetBrightness(&red, &green, &blue);
  EXPECT_EQ(255, red);
  EXPECT_EQ(0, green);
  EXPECT_EQ(128, blue);

  DrawState_SetColorAdd(300, -20, 51);
  // Blue is not asked for: the getter accepts a null pointer for it.
  DrawState_GetColorAdd(&red, &green, nullptr);
  EXPECT_EQ(300, red) << "the added colour is not clamped";
  EXPECT_EQ(-20, green);
  // The float copy is the integer divided by 255, so 51 gives 0.2.
  EXPECT_FLOAT_EQ(0.2f, s.colorAddF[2]);

  DrawState_SetAlphaTest(5, 999);
  EXPECT_EQ(5, s.alphaTestMode);
  EXPECT_EQ(255, s.alphaTestRef);

  // Sixteen is the first number past the last stage. Stage 15 still holding 3 shows that the call
  // was not clamped down to it.
  DrawState_SetTextureAddressModeUV(1, 2, 16);
  EXPECT_EQ(3, s.addressU[15]) << "a stage above 15 is ignored";
  DrawState_SetTextureAddressModeUV(1, 2, 4);
  EXPECT_EQ(1, s.addressU[4]);
  EXPECT_EQ(2, s.addressV[4]);
  EXPECT_EQ(3, s.addressU[5]);
  DrawState_SetTextureAddressModeUV(4, 4, -1);
  for (int stage = 0; stage < kTextureStageCount; ++stage) {
    EXPECT_EQ(4, s.addressU[stage]);
    EXPECT_EQ(3, s.addressW[stage]) << "W never changes here";
  }
}

TEST_F(DrawStateTest, BlendGraphsAreCheckedBeforeAnythingChanges) {
  EXPECT_EQ(-1, DrawState_SetBlendGraph(0, 3, 0, 0)) << "blend type above 2";
  EXPECT_EQ(-1, DrawState_SetBlendGraph(12345, 0, 10, 0)) << "not a graph";
  EXPECT_EQ(-1, g_GraphicsSystem.drawSettings.blendGraph);
  // Setting a border with no blend graph selected succeeds, yet it selects none and leaves the
  // software blend image null.
  EXPECT_EQ(0, DrawState_SetBlendGraphBorder(0, 300, -4));
  EXPECT_EQ(-1, g_GraphicsSystem.drawSettings.blendGraph);
  EXPECT_EQ(nullptr, g_GraphicsSystem.drawSettings.softBlendImage);
}

// Saves settings that differ from the defaults, resets, restores and saves again, then compares
// the two snapshots byte by byte. The structs start uninitialised, so the comparison relies on
// DrawState_Save filling every byte.
TEST_F(DrawStateTest, ASnapshotRestoresWhatItSaved) {
  DrawSettingsSnapshot original;
  g_GraphicsSystem.backgroundRed = 10;
  g_GraphicsSystem.backgroundGreen = 20;
  g_GraphicsSystem.backgroundBlue = 30;
  g_GraphicsSystem.backgroundAlpha = 40;
  DrawState_SetBlendMode(2, 100);
  DrawState_SetSampleFilter(1);
  DrawState_SetTextureAddressModeUV(1, 2, 3);
  // Written directly, because the UV setter leaves W alone.
  g_GraphicsSystem.drawSettings.addressW[6] = 2;
  g_GraphicsSystem.drawSettings.maxAnisotropy = 4;
  g_GraphicsSystem.drawSettings.cullMode = 7;
  // The target goes before the matrices and the draw area: a new target sets the near and far
  // planes and the area itself, and would overwrite values chosen earlier.
  DrawScreen_SetTarget(kDrawTargetBackScreen);
  Mat4D world = kMat4DIdentity;
  world.m[3][0] = 12.5;
  world.m[0][1] = 0.25;
  Transform_SetWorldMatrix(&world);
  TransformMatrices& t = g_GraphicsSystem.transform.matrices;
  t.projectionMode = 1;
  t.orthoSize = 5.0;
  t.nearZ = 2.0;
  t.farZ = 900.0;
  Transform_UpdateProjection();
  DrawState_SetDrawArea(10, 20, 300, 200);
  g_GraphicsSystem.vsyncOff = 1;
  ASSERT_EQ(0, DrawState_Save(&original));

  ASSERT_EQ(0, DrawState_ResetDefaults());
  // A value unlike the saved 2, so a restore that did write W would be noticed.
  g_GraphicsSystem.drawSettings.addressW[6] = 1;
  ASSERT_EQ(0, DrawState_Restore(&original));
  EXPECT_EQ(1, g_GraphicsSystem.drawSettings.backgroundColorSet);
  EXPECT_EQ(1, g_GraphicsSystem.drawSettings.addressW[6]) << "W address modes are not applied";

  DrawSettingsSnapshot again;
  ASSERT_EQ(0, DrawState_Save(&again));
  // W is the one known difference, so it is evened out before the bytes are compared.
  again.addressW[6] = original.addressW[6];
  const auto* a = reinterpret_cast<const unsigned char*>(&original);
  const auto* b = reinterpret_cast<const unsigned char*>(&again);
  // Ends at the struct's size when the snapshots match; otherwise it is the offset of the member
  // to look at.
  size_t firstDifference = 0;
  while (firstDifference < sizeof(original) && a[firstDifference] == b[firstDifference]) ++firstDifference;
  EXPECT_EQ(sizeof(original), firstDifference) << "the first byte that differs";
  EXPECT_EQ(kDrawTargetBackScreen, again.drawTarget);
  // The snapshot stores the opposite sense: vsyncOff 1 is saved as waitVSync 0.
  EXPECT_EQ(0, again.waitVSync);
  EXPECT_EQ(10, again.drawArea[0]);
  EXPECT_EQ(200, again.drawArea[3]);
}

// Before and After form a pair around a draw. Before leaves mode 5 in force, and only After puts
// mode 3 back, so code that skips After goes on drawing with mode 5.
TEST_F(DrawStateTest, TheSubtractionBracketEndsInModeThreeWithTheCallersParameter) {
  DrawState_SetBlendMode(3, 77);
  DrawState_SetBrightness(10, 20, 30);
  ASSERT_EQ(0, DrawState_SubBlendEmulationBefore(5, 5, 50, 50));
  int mode, param;
  DrawState_GetBlendMode(&mode, &param);
  EXPECT_EQ(5, mode) << "the draw itself adds";
  EXPECT_EQ(77, param);
  EXPECT_EQ(0x000A141Eu, g_GraphicsSystem.drawSettings.brightness);
  ASSERT_EQ(0, DrawState_SubBlendEmulationAfter(5, 5, 50, 50));
  DrawState_GetBlendMode(&mode, &param);
  EXPECT_EQ(3, mode);
  EXPECT_EQ(77, param);
  EXPECT_EQ(0x000A141Eu, g_GraphicsSystem.drawSettings.brightness);
  EXPECT_EQ(0x000A141Eu, MemImgDrawStateGlobal.drawBright & 0xFFFFFF);
}

TEST_F(DrawStateTest, DrawAreasAreOrderedAndClampedToTheTarget) {
  // The requested edges go in as given, and stored is what must result after ordering and
  // clamping. In the last case 700 and 800 both clamp to 640, and 500 and 600 to 480, which leaves
  // an empty area.
  struct Case {
    const char* what;
    IntRect requested, stored;
    int notDraw;
  };
  const Case cases[] = {
      {"reversed edges are swapped", {100, 50, 10, 5}, {10, 5, 100, 50}, 0},
      {"clamped to 640 x 480", {-20, -20, 700, 500}, {0, 0, 640, 480}, 0},
      {"no width: nothing is drawn", {10, 10, 10, 200}, {10, 10, 10, 200}, 1},
      {"wholly outside: empty", {700, 500, 800, 600}, {640, 480, 640, 480}, 1},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(
        0, DrawState_SetDrawArea(c.requested.left, c.requested.top, c.requested.right, c.requested.bottom));
    const DrawTargetBlock& target = g_GraphicsSystem.drawTarget;
    EXPECT_EQ(0, std::memcmp(&c.stored, &target.area, sizeof(IntRect))) << c.what;
    EXPECT_EQ(0, std::memcmp(&c.stored, &MemImgDrawStateGlobal.drawArea, sizeof(IntRect))) << c.what;
    // The request is kept untouched, with reversed or outside edges, apart from the clamped area.
    EXPECT_EQ(0, std::memcmp(&c.requested, &target.requestedArea, sizeof(IntRect))) << c.what;
    EXPECT_EQ(c.notDraw, target.notDraw) << c.what;
  }
}

TEST_F(DrawStateTest, TargetsThatCannotBeDrawnToAreRefusedBeforeAnyChange) {
  ASSERT_EQ(0, DrawScreen_SetTarget(kDrawTargetBackScreen));
  // Marks the area: a refused target that had already reset it would leave left at 0, not 1.
  DrawState_SetDrawArea(1, 2, 3, 4);
  EXPECT_EQ(-1, DrawScreen_SetTarget(0x04000005)) << "a graph handle that is not live";
  EXPECT_EQ(-1, DrawScreen_SetTarget(77));
  EXPECT_EQ(kDrawTargetBackScreen, DrawScreen_GetTarget());
  EXPECT_EQ(1, g_GraphicsSystem.drawTarget.area.left);
  ASSERT_EQ(0, DrawScreen_SetTarget(-3)) << "an accepted screen number";
  EXPECT_EQ(-1, DrawState_SetDrawArea(0, 0, 5, 5)) << "whose size is unknown";
  // The request is recorded even though the call failed.
  EXPECT_EQ(5, g_GraphicsSystem.drawTarget.requestedArea.right);
}

TEST_F(DrawStateTest, ANewTargetPlacesTheCamera) {
  ASSERT_EQ(0, DrawScreen_SetTarget(kDrawTargetBackScreen));
  const CameraState& camera = g_GraphicsSystem.transform.camera;
  // Half the height over tan(30 degrees), half the 60-degree field of view: 240 / 0.57735 =
  // 415.692. From there the 480 rows just fill the view. It is computed in float, as the exact
  // comparisons below require.
  const float t = 240.0f / 0.57735026f;
  EXPECT_EQ(320.0, camera.position.x);
  EXPECT_EQ(240.0, camera.position.y);
  EXPECT_EQ(static_cast<double>(-t), camera.position.z);
  EXPECT_NEAR(-415.692, camera.position.z, 1e-3);
  EXPECT_EQ(static_cast<double>(t * 0.1f), g_GraphicsSystem.transform.matrices.nearZ);
  EXPECT_EQ(static_cast<double>(t + 20000.0f), g_GraphicsSystem.transform.matrices.farZ);
}

TEST_F(DrawStateTest, ClearClipsEveryEdgeAndTreatsNegativeCornersAsTheWhole) {
  g_GraphicsSystem.backgroundRed = 0x11;
  g_GraphicsSystem.backgroundGreen = 0x22;
  g_GraphicsSystem.backgroundBlue = 0x33;
  MemImg_FillArea(&g_GraphicsSystem.screenImages[SoftScreen_Main], nullptr, 0);
  // Clips to 600..640 by 400..480, so the pixels just left of and just above that corner must stay
  // 0.
  const int pastTheCorner[4] = {600, 400, 5000, 7000};
  ASSERT_EQ(0, DrawScreen_Clear(pastTheCorner));
  EXPECT_EQ(0x112233u, ScreenPixel(600, 400));
  EXPECT_EQ(0x112233u, ScreenPixel(639, 479));
  EXPECT_EQ(0u, ScreenPixel(599, 479));
  EXPECT_EQ(0u, ScreenPixel(639, 399));

  MemImg_FillArea(&g_GraphicsSystem.screenImages[SoftScreen_Main], nullptr, 0);
  // Only the top is negative, yet (0, 0), left of the given edge 5, is cleared too.
  const int negativeTop[4] = {5, -1, 10, 10};
  ASSERT_EQ(0, DrawScreen_Clear(negativeTop));
  EXPECT_EQ(0x112233u, ScreenPixel(0, 0)) << "a negative top clears everything";
  EXPECT_EQ(0x112233u, ScreenPixel(639, 479));

  MemImg_FillArea(&g_GraphicsSystem.screenImages[SoftScreen_Main], nullptr, 0);
  ASSERT_EQ(0, DrawScreen_ClearAll());
  EXPECT_EQ(0x112233u, ScreenPixel(320, 240));
}

// SetUp sets initialised by hand without starting the library, so the flip is refused, and it must
// not leave inFlip raised.
TEST_F(DrawStateTest, AFlipBeforeTheLibraryStartsPresentsNothing) {
  EXPECT_EQ(-1, DrawScreen_Flip());
  EXPECT_EQ(0, g_GraphicsSystem.inFlip);
}

}  // namespace
