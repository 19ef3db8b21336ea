/*
 * Starts and stops the graphics system under different option settings and checks which API comes
 * up, which options are still accepted and what is left behind. The cases work on process-wide
 * state: the option setters and the back-end switches write it, a start reads it, and the checks
 * look at g_GraphicsSystem and HandleTypeTable directly. Device options have to be set before the
 * start, because a running system refuses them with -1. Some cases start the whole library, others
 * call GraphicsSystem_Initialize alone, and the shared fixture cleans up after both.
 */
#include "media/graphics/graphics_start.h"

#include <gtest/gtest.h>

#include <windows.h>

#include "media/base/handle.h"
#include "media/base/win_api.h"
#include "media/graphics/graph_handle.h"
#include "media/system/system_core.h"
#include "media/system/window.h"
#include "media/windows/d3d11/d3d11_startup.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "tests/support/graphics_back_ends.h"
#include "tests/support/graphics_caps_forcing.h"
#include "tests/support/library_session.h"

using namespace DiVod;

namespace {

constexpr char kTitle[] = "GraphicsStartTest";

// Handle types that a graphics start registers and its end unregisters. The cases compare the
// count with a literal 6, so a type added here needs those numbers changed too.
const int kFrontEndTypes[] = {
    HandleType_Graph,        HandleType_Shader,      HandleType_ShaderConstantBuffer,
    HandleType_VertexBuffer, HandleType_IndexBuffer, HandleType_ShadowMap};

int RegisteredFrontEndTypes() {
  int count = 0;
  for (int type : kFrontEndTypes) count += HandleTypeTable[type].registered ? 1 : 0;
  return count;
}

// Each case starts from the options a fresh process has and gives them back: both back ends
// enabled, hardware with Direct3D 11 first and 9Ex allowed, the wait for the vertical sync, full
// screen.
class GraphicsStart : public testing::Test {
 protected:
  void SetUp() override { RestoreFreshOptions(); }
  // The order matters: the option setters return -1 while the system runs, so both ends come
  // before the restore. Library_End covers cases that started the library,
  // GraphicsSystem_Terminate those that started graphics alone; without a start the latter returns
  // 0 and changes nothing.
  void TearDown() override {
    Library_End();
    GraphicsSystem_Terminate();
    RestoreFreshOptions();
  }
  static void RestoreFreshOptions() {
    TestSupport::SetDirect3D11Available(1);
    TestSupport::SetDirect3D9Available(1);
    Graphics_D3D9_ChooseDirect3D9Ex(1);
    GraphicsConfig_SetUseHardware(1);
    GraphicsConfig_SetUseDirect3D11(1);
    GraphicsConfig_SetWaitVSync(1);
    ChangeWindowMode(0);
  }
};
// Adds nothing to the fixture; the derived names only group cases under their own suite in the
// test output.
class GraphicsConfig : public GraphicsStart {};
class GraphicsEnd : public GraphicsStart {};

// Direct3D 11 first, Direct3D 9 behind it, the software renderer last: each starts when the ones
// before it are refused or cannot start.
TEST_F(GraphicsStart, StartsOnTheFirstApiThatCanStart) {
  struct Case {
    const char* name;
    int direct3D11;  // the back end can start
    int allowDirect3D11;
    int direct3D9;
    int api;
  };
  // Row three separates permission from ability: Direct3D 11 could start (1) but is not allowed
  // (0), so the start moves on to Direct3D 9.
  const Case cases[] = {
      {"both can start: Direct3D 11", 1, 1, 1, GraphicsApi_D3D11},
      {"Direct3D 11 cannot start: Direct3D 9", 0, 1, 1, GraphicsApi_D3D9},
      {"Direct3D 11 refused by the game: Direct3D 9", 1, 0, 1, GraphicsApi_D3D9},
      {"neither can start: the software renderer", 0, 1, 0, GraphicsApi_None},
  };
  // The library is ended at the bottom of each pass, since the next row's SetUseDirect3D11 would
  // be refused while it still ran.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSupport::SetDirect3D11Available(c.direct3D11);
    GraphicsConfig_SetUseDirect3D11(c.allowDirect3D11);
    TestSupport::SetDirect3D9Available(c.direct3D9);
    ASSERT_EQ(0, TestSupport::StartLibraryWithTitle(kTitle));
    EXPECT_EQ(c.api, g_GraphicsApiType);
    EXPECT_EQ(c.api == GraphicsApi_None ? 0 : 1, g_GraphicsSystem.hardwareInUse);
    EXPECT_EQ(0, Library_End());
  }
}

TEST_F(GraphicsStart, WithoutDirect3DTheLibraryStartsOnTheSoftwareRenderer) {
  // Hardware stays asked for, but no Direct3D back end can start.
  TestSupport::SetDirect3D11Available(0);
  TestSupport::SetDirect3D9Available(0);
  ASSERT_EQ(0, TestSupport::StartLibraryWithTitle(kTitle));
  EXPECT_EQ(GraphicsApi_None, g_GraphicsApiType);
  EXPECT_EQ(0, GraphicsSystem_GetApiType());
  EXPECT_EQ(0, GraphicsCaps_UsesHardware());
  EXPECT_EQ(0, GraphicsCaps_GetShaderModel());
  EXPECT_EQ(0, GraphicsCaps_HardwareActive());
  EXPECT_EQ(1, g_GraphicsSystem.initialised);
  EXPECT_EQ(640, g_GraphicsSystem.screenWidth);
  EXPECT_EQ(480, g_GraphicsSystem.screenHeight);
  EXPECT_EQ(6, RegisteredFrontEndTypes());
  EXPECT_EQ(0, g_GraphicsSystem.inFlip) << "the start-up presents leave the in-flip flag down";

  // Copy taken before the repeated start, so that a second initialisation that redid the screen
  // set-up would show as a difference.
  const GraphicsSystemState before = g_GraphicsSystem;
  EXPECT_EQ(0, GraphicsSystem_Initialize()) << "a second start does nothing";
  EXPECT_EQ(before.screenWidth, g_GraphicsSystem.screenWidth);
  EXPECT_EQ(before.colorBits, g_GraphicsSystem.colorBits);

  EXPECT_EQ(0, Library_End());
  EXPECT_EQ(0, g_GraphicsSystem.initialised);
  EXPECT_EQ(0, g_GraphicsSystem.terminating);
  EXPECT_EQ(0, RegisteredFrontEndTypes());
}

TEST_F(GraphicsStart, DeviceOptionsAreRefusedOnceStartedAndKeepTheirValues) {
  // Set to 0, the opposite of the fixture's 1, so that the refused set(1) below can be told from
  // an accepted one.
  ASSERT_EQ(0, GraphicsConfig_SetWaitVSync(0));
  ASSERT_EQ(0, TestSupport::StartLibraryWithTitle(kTitle));
  struct Case {
    const char* name;
    int (*set)(int);
  };
  const Case cases[] = {
      {"SetWaitVSync", GraphicsConfig_SetWaitVSync},
      {"SetUseHardware", GraphicsConfig_SetUseHardware},
      {"SetUseDirect3D11", GraphicsConfig_SetUseDirect3D11},
      {"SetHardwareAcceleration", GraphicsConfig_SetHardwareAcceleration},
      {"SelectGraphicsApi", GraphicsConfig_SelectGraphicsApi},
      {"ChooseDirect3D9Ex", Graphics_D3D9_ChooseDirect3D9Ex},
  };
  // The argument 1 would leave a trace if it got through: SelectGraphicsApi(1), for example, turns
  // Direct3D 11 off, which the GetNoDirect3D11 check below would catch.
  for (const Case& c : cases) EXPECT_EQ(-1, c.set(1)) << c.name;
  EXPECT_EQ(0, GraphicsConfig_GetWaitVSync()) << "the value set before the start stays";
  EXPECT_EQ(0, g_GraphicsSystem.softwareOnly);
  EXPECT_EQ(0, GraphicsConfig_GetNoDirect3D11());
}

// The option records after each API choice, made before any start.
TEST_F(GraphicsConfig, SelectGraphicsApiSetsTheTableOfOptions) {
  struct Case {
    const char* name;
    int api;
    int result;
    int softwareOnly;
    int noDirect3D11;
  };
  // The rows run in sequence on the same state, so their order counts. The two refused values
  // expect 1 and 1 because that is what the row for 0 left behind.
  const Case cases[] = {
      {"3: Direct3D 11 first", 3, 0, 0, 0},
      {"1: Direct3D 9 without 9Ex", 1, 0, 0, 1},
      {"2: Direct3D 9, 9Ex allowed", 2, 0, 0, 1},
      {"0: the software renderer", 0, 0, 1, 1},
      {"4 is refused and changes nothing", 4, -1, 1, 1},
      {"-1 is refused", -1, -1, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, GraphicsConfig_SelectGraphicsApi(c.api)) << c.name;
    EXPECT_EQ(c.softwareOnly, g_GraphicsSystem.softwareOnly) << c.name;
    EXPECT_EQ(c.noDirect3D11, GraphicsConfig_GetNoDirect3D11()) << c.name;
    EXPECT_EQ(c.softwareOnly ? 0 : 1, GraphicsCaps_UsesHardware()) << c.name << ": before the start";
  }
}

TEST_F(GraphicsConfig, NoHardwareAccelerationLeavesTheSoftwareRendererChosen) {
  ASSERT_EQ(0, GraphicsConfig_SetHardwareAcceleration(0));
  EXPECT_EQ(1, g_GraphicsSystem.softwareOnly);
  EXPECT_EQ(0, GraphicsCaps_UsesHardware());
  // Hardware is switched back on first, so that the final softwareOnly of 1 can come only from
  // SetUseHardware, the second way to reach the same flag.
  ASSERT_EQ(0, GraphicsConfig_SetHardwareAcceleration(1));
  EXPECT_EQ(0, g_GraphicsSystem.softwareOnly);
  ASSERT_EQ(0, GraphicsConfig_SetUseHardware(0));
  EXPECT_EQ(1, g_GraphicsSystem.softwareOnly);
}

// Both back ends stay available here, as the fixture set them, so the missing API is due to the
// option and not to a failed start.
TEST_F(GraphicsStart, SoftwareOnlyStartsWithoutTryingDirect3D) {
  ASSERT_EQ(0, GraphicsConfig_SelectGraphicsApi(0));
  ASSERT_EQ(0, TestSupport::StartLibraryWithTitle(kTitle));
  EXPECT_EQ(GraphicsApi_None, g_GraphicsApiType);
  EXPECT_EQ(0, GraphicsCaps_UsesHardware());
  EXPECT_EQ(0, GraphicsCaps_GetShaderModel());
}

// Takes the place of ChangeDisplaySettingsA in the WinApi table, so its signature and calling
// convention have to match that function.
LONG WINAPI RefuseDisplayChange(DEVMODEA*, DWORD) { return DISP_CHANGE_FAILED; }

TEST_F(GraphicsStart, AFailedStartUnregistersItsHandleTypesSoARetryStartsClean) {
  // Full screen with a resolution policy needs a display-mode change, which the display refuses.
  ASSERT_EQ(0, Window_State().windowMode);
  // Comes before the pointer is saved, so that the value put back later is the loaded function.
  WinApi_EnsureLoaded();
  const auto change = WinApi.ChangeDisplaySettingsA;
  WinApi.ChangeDisplaySettingsA = RefuseDisplayChange;
  g_GraphicsSystem.resolutionPolicyRequested = g_GraphicsSystem.resolutionPolicyInEffect = 1;
  // The result is kept and checked only after the pointer is restored. A failing ASSERT returns
  // from the test at once and would leave the refusing function installed for later cases.
  const int failed = GraphicsSystem_Initialize();
  // The fixture does not reset the two resolution policy fields, so this case clears both itself,
  // the second one just before the retry.
  g_GraphicsSystem.resolutionPolicyRequested = 0;
  WinApi.ChangeDisplaySettingsA = change;
  EXPECT_EQ(-1, failed);
  EXPECT_EQ(0, g_GraphicsSystem.initialised);
  EXPECT_EQ(0, RegisteredFrontEndTypes()) << "nothing of the failed start stays registered";
  g_GraphicsSystem.resolutionPolicyInEffect = 0;
  // Same call as the failed one, now without a policy. It has to register the six types again,
  // which shows that the failure left no half-started state in the way.
  ASSERT_EQ(0, GraphicsSystem_Initialize());
  EXPECT_EQ(6, RegisteredFrontEndTypes());
  EXPECT_EQ(0, GraphicsSystem_Terminate());
  EXPECT_EQ(0, RegisteredFrontEndTypes());
}

TEST_F(GraphicsConfig, GdiUseFlagIsKeptForTheWindow) {
  EXPECT_EQ(0, GraphicsSystem_GetGdiUseFlag_PF());
  ASSERT_EQ(0, GraphicsConfig_SetUseGdi(1));
  EXPECT_EQ(1, GraphicsSystem_GetGdiUseFlag_PF());
  ASSERT_EQ(0, GraphicsSystem_Initialize());
  // Unlike the device options, this one is accepted after the start. The call also brings the flag
  // back to 0, which the fixture does not do.
  ASSERT_EQ(0, GraphicsConfig_SetUseGdi(0)) << "may change while running";
  EXPECT_EQ(0, GraphicsSystem_GetGdiUseFlag_PF());
  GraphicsSystem_Terminate();
}

// The fixture's TearDown relies on this: it calls GraphicsSystem_Terminate even when Library_End
// has already stopped everything.
TEST_F(GraphicsEnd, WithoutAStartReturnsZeroAndChangesNothing) {
  EXPECT_EQ(0, GraphicsSystem_Terminate());
  EXPECT_EQ(0, g_GraphicsSystem.initialised);
  EXPECT_EQ(0, RegisteredFrontEndTypes());
}

TEST_F(GraphicsStart, CapsOverrideForcesTheCapabilitiesUntilCleared) {
  // Begins with a record that forces nothing, so fields left alone keep the device's own values;
  // squareRequired still reads 0 after the start.
  TestSupport::GraphicsCapsOverride forced = TestSupport::NoGraphicsCapsOverride();
  forced.maxTextureSize = 256;
  forced.powerOfTwoRequired = 1;
  // Set before the start: it applies once the device has started.
  ASSERT_EQ(0, TestSupport::SetGraphicsCapsOverride(&forced));
  ASSERT_EQ(0, GraphicsSystem_Initialize());
  EXPECT_EQ(256, GraphicsCaps_GetMaxTextureSize());
  EXPECT_EQ(1, GraphicsCaps_RequiresPowerOfTwo());
  EXPECT_EQ(0, GraphicsCaps_RequiresSquare());

  // Everything forced at once while running.
  forced.squareRequired = 1;
  forced.nativeSubtractBlend = 0;
  forced.shaderSupport = 0;
  ASSERT_EQ(0, TestSupport::SetGraphicsCapsOverride(&forced));
  EXPECT_EQ(1, GraphicsCaps_RequiresSquare());
  EXPECT_EQ(0, GraphicsCaps_HasNativeSubtractBlend());
  EXPECT_EQ(0, GraphicsCaps_HasShaderSupport());
  EXPECT_EQ(0, g_GraphicsSystem.shaderSupport) << "the record itself carries the forced value";

  // A null pointer lifts the override on the running system, and the renderer's own values return
  // without a restart.
  ASSERT_EQ(0, TestSupport::SetGraphicsCapsOverride(nullptr));
  EXPECT_EQ(0, GraphicsCaps_GetMaxTextureSize()) << "the software renderer names no maximum";
  EXPECT_EQ(0, GraphicsCaps_RequiresPowerOfTwo());
  EXPECT_EQ(0, GraphicsCaps_RequiresSquare());
}

}  // namespace
