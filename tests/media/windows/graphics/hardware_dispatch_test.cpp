// The hardware dispatchers under each value of the graphics API: Direct3D 11 (2) and Direct3D 9
// (1) reach their own side, seen here without a device, where a side that can fail answers -1
// and one that cannot answers 0; with no hardware API (0) and with a value outside 0 to 2 the
// dispatchers touch neither back end and answer 0, or -1 where 0 would report work that was not
// done. No dispatcher draws a deferred model mesh itself (the sides do, before their own
// vertices). The front-screen timer starts for the three APIs and not for an unknown one.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "media/base/win_api.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_hardware.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_movie.h"
#include "media/graphics/graphics_hardware.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/light.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/screen_save.h"
#include "media/graphics/shader_handles.h"
#include "media/image/base_image.h"
#include "media/model/model_system.h"
#include "media/system/window.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "tests/support/d3d11_recording_layer.h"
#include "tests/support/d3d9_recording_layer.h"

namespace hardware_dispatch_test {

using namespace DiVod;

// One past the highest API value named above, 2, so no dispatcher has a side for it. If an API
// with the value 3 is ever added, this constant has to move up, or the unknown-API checks would
// run against a real side.
constexpr int kUnknownApi = 3;

// Arguments the sides may be handed: a graph with one texture piece and no device objects.
struct Arguments {
  // The members below refer to each other by address (orig points at piece, graph at orig), so an
  // Arguments object must not be copied: the copy would still point into the source object. The
  // tests build one in place for each row and pass it by reference.
  GraphTexturePiece piece = {};
  GraphOrigData orig = {};
  GraphHandleData graph = {};
  Mat4F matrix = {};
  LightParams light = {};
  BASEIMAGE image = {};
  IntRect rect = {0, 0, 4, 4};
  int area[4] = {0, 0, 4, 4};
  int blendParams[4] = {};
  ShaderConstantBufferHandleData constants = {};
  ShaderHandleData shader = {};
  BufferHandleData buffer = {};
  ShadowMapHandleData shadowMap = {};
  TexturedQuadBatch quads = {};
  Vertex2D vertices2D[3] = {};
  Vertex3D vertices3D[3] = {};
  // Starts at 0 and is checked for 0 after the calls without an API, so a pixel read that wrote
  // its result there would show.
  uint32_t pixel = 0;
  Arguments() {
    // Each handle's backEnd is aimed at storage inside the same handle, so a side that follows the
    // pointer finds memory there instead of null.
    constants.backEnd = &constants.backEndArea;
    shader.backEnd = &shader.backEndArea;
    buffer.backEnd = &buffer.backEndArea;
    shadowMap.backEnd = &shadowMap.backEndArea;
    // The graph is 4 by 4 to agree with rect, area and most coordinates in the table, which stay
    // within 0 to 4.
    orig.width = orig.height = 4;
    orig.pieceCount = 1;
    orig.pieces = &piece;
    orig.movieHandle = -1;
    graph.orig = &orig;
    graph.width = graph.height = 4;
    // Only the diagonal is set; the braces already left the other elements at zero, which makes
    // this the identity matrix.
    matrix.m[0][0] = matrix.m[1][1] = matrix.m[2][2] = matrix.m[3][3] = 1.0f;
  }
};

// One dispatcher call with its three expected answers, in the order no API, Direct3D 9, Direct3D
// 11. For example "added colour" ends in 0, 0, -1: it answers 0 without an API and on Direct3D 9,
// and -1 on Direct3D 11. Swapping the last two numbers of a row would claim the answer of the
// wrong side.
struct Row {
  const char* name;
  // Takes the arguments by reference so that a call can write into them, as the one-pixel read may
  // do through a.pixel, and the test can look at them afterwards.
  std::function<int(Arguments&)> call;
  // The answer with no hardware API (and with an unknown one), and each side's answer without a
  // device.
  int none, d3d9, d3d11;
};

// The rows' answers come from the dispatch table: "0 / -1" sides answer -1 without a device,
// sides whose result is always 0 answer 0; the Direct3D 9 state setters answer 0 without one.
const Row kRows[] = {
    {"is the device created", [](Arguments&) { return Graphics_Hardware_IsDeviceCreated_PF(); }, 0, 0, 0},
    {"shader model", [](Arguments&) { return Graphics_Hardware_GetShaderModel_PF(); }, 0, 0, 0},
    {"release the upload pools", [](Arguments&) { return Graphics_Hardware_ReleaseSysMemPools_PF(); }, 0, 0, 0},
    {"flush the pending vertices", [](Arguments&) { return Graphics_Hardware_FlushPendingVertices_PF(0); }, 0, -1,
     -1},
    {"graph unscaled",
     [](Arguments& a) { return Graphics_Hardware_DrawGraphUnscaled_PF(1, 2, 1, 2, &a.graph, nullptr, 0, 1); }, 0,
     -1, -1},
    {"graph stretched",
     [](Arguments& a) {
       // The values 1, 2 and 5, 6 lie 4 apart on each axis, which matches the graph's width and
       // height.
       return Graphics_Hardware_DrawGraphStretched_PF(1, 2, 5, 6, 1, 2, 5, 6, &a.graph, nullptr, 0, 1);
     },
     0, -1, -1},
    {"graph rotated",
     [](Arguments& a) {
       // Scale and angle are double literals here and float literals in the fast row below, with
       // the same values 1.0 and 0.5.
       return Graphics_Hardware_DrawGraphRotated_PF(1, 2, 1, 2, 1.0, 0.5, &a.graph, nullptr, 0, 0, 0, 0);
     },
     0, -1, -1},
    {"graph rotated fast",
     [](Arguments& a) {
       return Graphics_Hardware_DrawGraphRotatedFast_PF(1, 2, 1, 2, 1.0f, 0.5f, &a.graph, nullptr, 0, 0, 0, 0);
     },
     0, -1, -1},
    {"graph on a free quad",
     [](Arguments& a) {
       // The four corners go round the 4 by 4 square in order: (0, 0), (4, 0), (4, 4), (0, 4).
       return Graphics_Hardware_DrawGraphQuad_PF(0, 0, 4, 0, 4, 4, 0, 4, &a.graph, nullptr, 0, 0);
     },
     0, -1, -1},
    {"textured quads", [](Arguments& a) { return Graphics_Hardware_DrawTexturedQuads_PF(&a.quads, &a.graph, nullptr); },
     0, -1, -1},
    {"3-D polygon", [](Arguments& a) { return Graphics_Hardware_DrawPolygon3D_PF(a.vertices3D, 3, nullptr, 0); }, 0,
     -1, -1},
    {"caller vertices",
     [](Arguments& a) { return Graphics_Hardware_DrawPrimitiveVertices_PF(a.vertices2D, 3, 4, nullptr, 0, 0, 0, 0, 0); },
     0, -1, -1},
    {"filled box", [](Arguments&) { return Graphics_Hardware_FillBox_PF(0, 0, 4, 4, 0xFFFFFF); }, 0, -1, -1},
    {"box outline", [](Arguments&) { return Graphics_Hardware_FrameBox_PF(0, 0, 4, 4, 0xFFFFFF); }, 0, -1, -1},
    {"line", [](Arguments&) { return Graphics_Hardware_DrawLineSegment_PF(0, 0, 4, 4, 0xFFFFFF); }, 0, -1, -1},
    {"quadrangle",
     [](Arguments&) { return Graphics_Hardware_DrawQuadShapeF_PF(0, 0, 4, 0, 4, 4, 0, 4, 0xFFFFFF, 1); }, 0, -1,
     -1},
    {"circle", [](Arguments&) { return Graphics_Hardware_DrawCircle_PF(4, 4, 3, 0xFFFFFF, 1, 0, 0); }, 0, -1, -1},
    {"thick circle", [](Arguments&) { return Graphics_Hardware_DrawThickCircle_PF(4, 4, 3, 0xFFFFFF, 2); }, 0, -1,
     -1},
    {"ellipse", [](Arguments&) { return Graphics_Hardware_DrawEllipse_PF(4, 4, 3, 2, 0xFFFFFF, 1, 0, 0); }, 0, -1,
     -1},
    {"thick ellipse", [](Arguments&) { return Graphics_Hardware_DrawThickEllipse_PF(4, 4, 3, 2, 0xFFFFFF, 2); },
     0, -1, -1},
    {"triangle", [](Arguments&) { return Graphics_Hardware_DrawTriangleShape_PF(0, 0, 4, 0, 0, 4, 0xFFFFFF, 1); },
     0, -1, -1},
    // Without a hardware API no texture is made, no copy, read or bind is done: -1, not the 0 of
    // work done.
    {"create graph textures", [](Arguments& a) { return Graphics_Hardware_CreateGraphTextures_PF(&a.orig, 0); },
     -1, -1, -1},
    {"copy a rectangle into a graph",
     [](Arguments& a) {
       return Graphics_Hardware_CopyDrawableRect_PF(1, &a.graph, 1, 0, 0, 4, 4, 0, 0, 2, 2, 0, 0);
     },
     -1, -1, -1},
    {"lock the draw screen for reading",
     [](Arguments& a) {
       // In a row with the same answer in all three columns, the number alone cannot tell which
       // side ran, or whether one ran at all. The empty call lists of the recording layers settle
       // that for the passes without an API.
       return Graphics_Hardware_LockDrawScreenRead_PF(&a.rect, &a.image, -1, nullptr, 0, 0, 1, 0);
     },
     -1, -1, -1},
    {"read one pixel", [](Arguments& a) { return Graphics_Hardware_ReadDrawScreenPixel_PF(1, 1, &a.pixel); }, -1,
     -1, -1},
    {"user shader",
     [](Arguments&) {
       // The array only supplies a non-null pointer and a length of 4. The row expects -1 in each
       // column, so it does not depend on these bytes being a usable shader. Being static, the
       // array also outlives the call.
       static const uint8_t code[4] = {};
       return Graphics_Hardware_CreateUserShader_PF(1, 1, code, 4, 0, 0);
     },
     -1, -1, -1},
    {"shader render target", [](Arguments&) { return Graphics_Hardware_SetShaderRenderTarget_PF(1, 5, 0, 0); }, -1,
     -1, -1},
    {"image into a graph",
     [](Arguments& a) {
       // Unlike the copy between graphs above, this call answers 0 without an API while both sides
       // answer -1, so here the answer itself separates the dispatcher from its sides.
       return Graphics_Hardware_BltBmpOrBaseImageToGraph3_PF(&a.rect, 0, 0, 1, &a.image, nullptr, 0, 0, 0, 0);
     },
     0, -1, -1},
    {"fill a graph", [](Arguments&) { return Graphics_Hardware_FillGraphColor_PF(1, 1, 2, 3, 4, 0); }, 0, -1, -1},
    {"bind the draw target",
     [](Arguments&) { return Graphics_Hardware_ApplyDrawTarget_PF(-2, 0, 0, nullptr, nullptr, nullptr, nullptr); }, 0,
     -1, -1},
    {"added colour", [](Arguments&) { return Graphics_Hardware_ApplyColorAdd_PF(1, 2, 3); }, 0, 0, -1},
    {"draw area", [](Arguments&) { return Graphics_Hardware_ApplyDrawArea_PF(0, 0, 4, 4); }, 0, -1, -1},
    {"view matrix committed", [](Arguments& a) { return Graphics_Hardware_CommitViewMatrix_PF(&a.matrix); }, 0, 0,
     -1},
    {"world matrix committed", [](Arguments& a) { return Graphics_Hardware_CommitWorldMatrix_PF(&a.matrix); }, 0,
     0, -1},
    {"lighting", [](Arguments&) { return Graphics_Hardware_EnableLighting_PF(1); }, 0, 0, -1},
    {"one light", [](Arguments&) { return Graphics_Hardware_EnableLight_PF(0, 1); }, 0, 0, -1},
    {"light parameters", [](Arguments& a) { return Graphics_Hardware_SetLightParams_PF(0, &a.light); }, 0, 0, -1},
    {"release a user shader", [](Arguments& a) { return Graphics_Hardware_ReleaseUserShader_PF(&a.shader); }, 0, 0,
     0},
    {"release a buffer object", [](Arguments& a) { return Graphics_Hardware_ReleaseBufferObject_PF(&a.buffer); }, 0,
     0, 0},
    {"release shadow-map textures",
     [](Arguments& a) { return Graphics_Hardware_ReleaseShadowMapTextures_PF(&a.shadowMap); }, 0, 0, 0},
    {"shadow-map slot changed", [](Arguments&) { return Graphics_Hardware_NotifyShadowMapSlot_PF(0, 0); }, 0, 0, 0},
    {"vertex colour", [](Arguments&) { return Graphics_Hardware_UpdateDiffuseColor_PF(); }, 0, 0, 0},
    {"sampling", [](Arguments&) { return Graphics_Hardware_ApplySampleFilter_PF(1); }, 0, 0, 0},
    {"texture address", [](Arguments&) { return Graphics_Hardware_ApplyTextureAddressUV_PF(1, 1, 0); }, 0, 0, 0},
    {"texture transform", [](Arguments& a) { return Graphics_Hardware_ApplyTextureTransform_PF(0, &a.matrix, 0); },
     0, 0, 0},
    {"projection committed", [](Arguments& a) { return Graphics_Hardware_CommitProjectionMatrix_PF(&a.matrix); }, 0,
     0, 0},
    {"view matrix set now", [](Arguments& a) { return Graphics_Hardware_SetViewTransform_PF(&a.matrix); }, 0, 0, 0},
    {"fog on", [](Arguments&) { return Graphics_Hardware_ApplyFogEnable_PF(1); }, 0, 0, 0},
    {"fog mode", [](Arguments&) { return Graphics_Hardware_ApplyFogMode_PF(3); }, 0, 0, 0},
    {"fog colour", [](Arguments&) { return Graphics_Hardware_ApplyFogColor_PF(0x123456); }, 0, 0, 0},
    {"fog range", [](Arguments&) { return Graphics_Hardware_ApplyFogRange_PF(1.0f, 2.0f); }, 0, 0, 0},
    {"fog density", [](Arguments&) { return Graphics_Hardware_ApplyFogDensity_PF(0.5f); }, 0, 0, 0},
    {"world matrix set now", [](Arguments& a) { return Graphics_Hardware_SetWorldTransform_PF(&a.matrix); }, 0, 0,
     0},
    {"depth buffer of the target", [](Arguments&) { return Graphics_Hardware_ApplyDepthBuffer_PF(); }, 0, 0, -1},
    {"device-state defaults", [](Arguments&) { return Graphics_Hardware_InitDeviceStateDefaults_PF(); }, 0, 0, 0},
    {"release graph textures", [](Arguments& a) { return Graphics_Hardware_ReleaseGraphTextures_PF(&a.orig); }, 0,
     0, 0},
    {"unlock the draw screen", [](Arguments&) { return Graphics_Hardware_UnlockDrawScreenRead_PF(); }, 0, 0, 0},
    {"clear the draw targets", [](Arguments& a) { return Graphics_Hardware_ClearDrawTargets_PF(a.area); }, 0, 0,
     0},
    {"draw-target alpha", [](Arguments&) { return Graphics_Hardware_RefreshDrawTargetAlpha_PF(); }, 0, 0, 0},
    {"max anisotropy", [](Arguments&) { return Graphics_Hardware_ApplyMaxAnisotropy_PF(4); }, 0, 0, 0},
    {"shader use", [](Arguments&) { return Graphics_Hardware_RefreshShaderUse_PF(); }, 0, 0, 0},
    {"release a constant buffer",
     [](Arguments& a) { return Graphics_Hardware_ReleaseConstantBuffer_PF(&a.constants); },
     0, -1, 0},
    {"sub back buffer", [](Arguments&) { return Graphics_Hardware_SetupSubBackBuffer_PF(0); }, 0, 0, 0},
    {"depth buffer of a graph that is no target",
     [](Arguments& a) { return Graphics_Hardware_CheckDepthBufferUsable_PF(1, &a.graph); }, 0, -1, 0},
    {"fog from the settings", [](Arguments&) { return Graphics_Hardware_SyncFogEnable_PF(); }, 0, 0, 0},
    {"movie frame", [](Arguments& a) { return Graphics_Hardware_CopyMovieFrameSurface_PF(nullptr, &a.graph); }, 0,
     -1, 0},
};

// Runs the dispatchers without starting the library: it saves the globals they depend on, replaces
// the SetTimer entry with a recording stub, and puts everything back after each test.
class HardwareDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    previousApi_ = g_GraphicsApiType;
    // The whole state is copied by value, so whatever the calls change in it is undone by one
    // assignment in TearDown.
    previousSystem_ = g_GraphicsSystem;
    previousMainWindow_ = Window_State().mainWindow;
    // The function table has to be loaded before its SetTimer entry is saved and replaced;
    // TearDown then puts back the loaded pointer.
    WinApi_EnsureLoaded();
    previousSetTimer_ = WinApi.SetTimer;
    // Notes each timer as "id period" and starts none. The lambda captures nothing, as it must to
    // become a plain function pointer. It returns the id because SetTimer reports failure with 0,
    // and a nonzero id reads as success.
    WinApi.SetTimer = [](HWND, UINT_PTR id, UINT period, TIMERPROC) -> UINT_PTR {
      timers_.push_back(std::to_string(id) + " " + std::to_string(period));
      return id;
    };
    // A non-null value that names no real window. The stub ignores its window argument, so the
    // handle is never used there.
    Window_State().mainWindow = reinterpret_cast<void*>(0x1234);
    // The list is static and outlives each fixture object, so entries from an earlier test have to
    // be dropped.
    timers_.clear();
  }
  void TearDown() override {
    WinApi.SetTimer = previousSetTimer_;
    Window_State().mainWindow = previousMainWindow_;
    // The recording layers are locals of the test body and are gone by the time TearDown runs, so
    // the device pointers made from them must not stay in the globals. They are reset to null, not
    // to saved values.
    g_GraphicsApi.device = nullptr;
    g_GraphicsApi.context = nullptr;
    g_D3D9Api.device = nullptr;
    g_GraphicsApiType = previousApi_;
    g_GraphicsSystem = previousSystem_;
  }

  // Static because the stub captures nothing and so has no fixture object to reach the list
  // through.
  static std::vector<std::string> timers_;
  int previousApi_ = GraphicsApi_None;
  GraphicsSystemState previousSystem_ = {};
  void* previousMainWindow_ = nullptr;
  // The type is taken from the table entry, so the saved pointer keeps the exact signature and
  // calling convention.
  decltype(WinApi.SetTimer) previousSetTimer_ = nullptr;
};

std::vector<std::string> HardwareDispatch::timers_;

// Two passes whose order matters. The first needs the device pointers unset, since the expected
// answers are those given without a device; the second sets them, so that a side reached by
// mistake would get far enough to leave recorded calls.
TEST_F(HardwareDispatch, EachApiValueGetsTheAnswerOfTheTable) {
  // Direct3D 11 and Direct3D 9 without a device: each row reaches its own side.
  for (int api : {GraphicsApi_D3D9, GraphicsApi_D3D11}) {
    // Setting this global is the whole switch between the sides; no start-up of either API takes
    // place.
    g_GraphicsApiType = api;
    for (const Row& row : kRows) {
      SCOPED_TRACE(std::string(api == GraphicsApi_D3D11 ? "Direct3D 11: " : "Direct3D 9: ") + row.name);
      // Built anew for each row, so nothing one call writes can affect the next.
      Arguments arguments;
      // Some rows would catch swapped sides: "added colour" expects 0 on Direct3D 9 and -1 on
      // Direct3D 11, while "release a constant buffer" expects -1 and 0.
      EXPECT_EQ(row.call(arguments), api == GraphicsApi_D3D11 ? row.d3d11 : row.d3d9);
    }
  }
  // No API and an unknown one, with both recording layers standing in as devices: a side that
  // ran would show in their calls.
  TestSupport::D3D11RecordingLayer layer11;
  TestSupport::D3D9RecordingLayer layer9;
  // Without these objects a side that ran could stop at its missing device, as in the first pass,
  // and leave nothing in the recorded calls.
  g_GraphicsApi.device = reinterpret_cast<ID3D11Device*>(layer11.MakeObject("device"));
  g_GraphicsApi.context = reinterpret_cast<ID3D11DeviceContext*>(layer11.MakeObject("context"));
  g_D3D9Api.device = static_cast<IDirect3DDevice9*>(layer9.MakeObject("device"));
  // A deferred model mesh that a flush would draw: one that must never be reached here.
  ModelHandleData* const untouchable = reinterpret_cast<ModelHandleData*>(0x10);
  // The fixture does not save this pointer, so the test keeps it and restores it at its end. The
  // checks in between are EXPECT, which carry on after a failure; an ASSERT would return early and
  // leave the false address 0x10 in the global.
  ModelHandleData* const deferred = g_ModelModule.deferredInstance;
  g_ModelModule.deferredInstance = untouchable;
  // The int braces give both list elements one type, which the loop needs to deduce its list.
  for (int api : {int{GraphicsApi_None}, kUnknownApi}) {
    g_GraphicsApiType = api;
    for (const Row& row : kRows) {
      SCOPED_TRACE(std::string(api == GraphicsApi_None ? "no API: " : "unknown API: ") + row.name);
      // Cleared before each row so that a recorded call is reported under the row that made it.
      layer11.ClearCalls();
      layer9.ClearCalls();
      Arguments arguments;
      // One column serves both API values: an unknown API has to answer exactly as no API does.
      EXPECT_EQ(row.call(arguments), row.none);
      EXPECT_EQ(arguments.pixel, 0u);
      // The streamed text is evaluated only when the check fails, and then the list has an entry,
      // so front() is not called on an empty list.
      EXPECT_TRUE(layer11.calls().empty()) << layer11.calls().front();
      EXPECT_TRUE(layer9.calls().empty()) << layer9.calls().front();
      // Compares the address only and never reads through it. A flush that cleared or replaced the
      // pointer would fail here.
      EXPECT_EQ(g_ModelModule.deferredInstance, untouchable);
    }
    // The compressed-format check leaves the caller's flags as they were.
    Arguments arguments;
    // Kept out of the table because its result lies in two flags as well as the answer. The values
    // 7 and 9 differ from each other and from 0 and 1, so an overwritten or exchanged flag would
    // be noticed.
    int convertImage = 7, convertAlpha = 9;
    EXPECT_EQ(Graphics_Hardware_CheckCompressedFormatMismatch_PF(&arguments.orig, 1, &convertImage, 1, &convertAlpha),
              0);
    EXPECT_EQ(convertImage, 7);
    EXPECT_EQ(convertAlpha, 9);
  }
  g_ModelModule.deferredInstance = deferred;
}

// Here no API and an unknown API part ways: the front screen, target -4, starts the timer with no
// API but not with the value 3. The back screen, target -2, starts none on the three known values.
TEST_F(HardwareDispatch, TheFrontScreenTimerStartsOnEveryApiButAnUnknownOne) {
  struct Case {
    const char* name;
    int api;
    int target;
    std::vector<std::string> timers;
  };
  // One timer with id 32767 and a period of 32 milliseconds, in the stub's format. The whole list
  // is compared, so a second start would fail as well as a missing one.
  const std::vector<std::string> started = {"32767 32"};
  const Case cases[] = {
      {"no API, the front screen", GraphicsApi_None, -4, started},
      {"Direct3D 9, the front screen", GraphicsApi_D3D9, -4, started},
      {"Direct3D 11, the front screen", GraphicsApi_D3D11, -4, started},
      {"unknown API, the front screen", kUnknownApi, -4, {}},
      {"no API, the back screen", GraphicsApi_None, -2, {}},
      {"Direct3D 9, the back screen", GraphicsApi_D3D9, -2, {}},
      {"Direct3D 11, the back screen", GraphicsApi_D3D11, -2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp clears the list once per test, but all the cases run within one test, so each must
    // start from an empty list.
    timers_.clear();
    g_GraphicsApiType = c.api;
    // The answer is 0 in each case, timer or not, so only the recorded list compared next shows
    // whether one was started.
    EXPECT_EQ(Graphics_Hardware_OnDrawTargetChanged_PF(c.target), 0);
    EXPECT_EQ(timers_, c.timers);
  }
}

}  // namespace hardware_dispatch_test
