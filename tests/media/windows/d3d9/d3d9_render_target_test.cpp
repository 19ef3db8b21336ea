// Direct3D 9 draw targets with the library on the recording layer: the resolve of a multisampled
// graph when it stops being the target, the mask screen's surface taking every draw, the depth
// surface chosen for a target, the draw area, clearing, filling, and reading one pixel back
// (float targets, and failures reported apart from the colour).
#include "media/windows/d3d9/d3d9_render_target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "media/graphics/draw_target.h"
#include "media/graphics/graphics_hardware.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/screen_save.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_graph_texture.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "media/windows/d3d9/d3d9_upload_pool.h"
#include "tests/media/windows/d3d9/d3d9_recorded_library.h"

namespace {

using namespace DiVod;
using TestSupport::D3D9RecordingLayer;
using TestSupport::D3D9Script;

using D3D9RenderTargets = TestSupport::D3D9RecordedLibrary;

// Both arguments are stored after the init call, so its defaults cannot overwrite them. The format
// is a plain number: the pixel read-back test passes 17 and confirms that the graph comes out as
// D3DFMT_R16F.
GraphCreateParams DrawableParams(int multisample = 0, int explicitFormat = 0) {
  GraphCreateParams params;
  GraphCreateParams_InitRenderTarget(&params, 32, 1);
  params.multisampleCount = multisample;
  params.platformTextureFormat = explicitFormat;
  return params;
}

// Matches at the start of a recorded call, so a prefix may stop before the arguments that don't
// matter. With no match it gives the list's size, which callers must rule out before using the
// result as an index.
size_t IndexOfCall(const std::vector<std::string>& calls, const std::string& prefix) {
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i].rfind(prefix, 0) == 0) return i;
  return calls.size();
}

TEST_F(D3D9RenderTargets, LeavingAMultisampledGraphResolvesItBeforeTheNextTargetIsBound) {
  D3D9Script script;
  // One quality level for sample types up to 4 and none above, so the request for 4 samples below
  // can be met.
  script.multisampleLevels = [](D3DFORMAT, D3DMULTISAMPLE_TYPE type) { return type <= 4 ? 1ul : 0ul; };
  D3D9RecordingLayer& calls = Start(script);
  const int graph = MakeGraph(DrawableParams(4), 64, 64);
  ASSERT_GE(graph, 0);
  ASSERT_NE(Piece(graph)->multisampleSurface, nullptr);
  ASSERT_EQ(DrawScreen_SetTarget(graph), 0);
  EXPECT_EQ(g_D3D9StateCache.renderTargets[0], Piece(graph)->multisampleSurface) << "drawing goes to the samples";
  // Dropping the calls that bound the graph leaves just those of the switch away from it, so the
  // positions found below belong to that switch.
  calls.ClearCalls();
  ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
  // The null rectangles stand for the whole surface on both sides and the final 0 is D3DTEXF_NONE.
  // The source is the surface made by CreateRenderTarget, the destination a texture's surface
  // level.
  const size_t resolve =
      IndexOfCall(calls.calls(), "StretchRect CreateRenderTarget null surface level null 0");
  const size_t bind = IndexOfCall(calls.calls(), "SetRenderTarget 0");
  ASSERT_LT(resolve, calls.calls().size());
  EXPECT_LT(resolve, bind);
  EXPECT_NE(g_D3D9StateCache.renderTargets[0], Piece(graph)->multisampleSurface);
}

TEST_F(D3D9RenderTargets, TheMaskSurfaceTakesEveryDrawWhateverTheTarget) {
  D3D9RecordingLayer& calls = Start();
  const int graph = MakeGraph(DrawableParams(), 32, 32);
  ASSERT_GE(graph, 0);
  // The test owns this recorded object and must release it itself, because TearDown expects no
  // live objects.
  IDirect3DSurface9* mask = static_cast<IDirect3DSurface9*>(calls.MakeObject("mask surface"));
  // A mask screen of the size the device gives the graph's surface: one of another size gives way
  // to one of the graph's.
  D3DSURFACE_DESC graphDesc = {};
  ASSERT_EQ(D3D9Surf_GetDesc(Piece(graph)->surfaces[0], &graphDesc), D3D_OK);
  g_D3D9MaskTargets.renderSurface = mask;
  g_D3D9MaskTargets.width = int(graphDesc.Width);
  g_D3D9MaskTargets.height = int(graphDesc.Height);
  GraphHandleData* record = GraphHandle_GetRecord(graph, 0);
  // The two calls that follow take the same arguments and differ just in this flag, so the change
  // of surface in slot 0 comes from the flag alone.
  g_MaskScreen.useInEffect = 1;
  ASSERT_EQ(Graphics_Hardware_ApplyDrawTarget_PF(graph, 0, 0, record, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(g_D3D9StateCache.renderTargets[0], mask);
  g_MaskScreen.useInEffect = 0;
  ASSERT_EQ(Graphics_Hardware_ApplyDrawTarget_PF(graph, 0, 0, record, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(g_D3D9StateCache.renderTargets[0], Piece(graph)->surfaces[0]);
  // The globals let go of the surface before it is released, so the library's end cannot find a
  // stale pointer in them.
  g_D3D9MaskTargets = {};
  calls.ReleaseObject(mask);
}

TEST_F(D3D9RenderTargets, DepthSurfaceOfTheTarget) {
  Start();
  GraphCreateParams withDepth = DrawableParams();
  withDepth.depthBufferFlag = 1;
  const int own = MakeGraph(withDepth, 64, 64);
  const int small = MakeGraph(DrawableParams(), 64, 64);
  const int tall = MakeGraph(DrawableParams(), 64, 1024);
  ASSERT_GE(own, 0);
  ASSERT_GE(small, 0);
  ASSERT_GE(tall, 0);
  // The cases rest on this height: a 64-high graph fits under 512 rows of depth, while a 1024-high
  // one does not and must get no depth surface.
  ASSERT_EQ(g_D3D9Renderer.depthHeight, 512);
  struct Case {
    const char* name;
    int target;
    IDirect3DSurface9* depth;
  };
  const Case cases[] = {{"its own", own, Piece(own)->depthSurface},
                        {"the screen's, which covers it", small, g_D3D9Renderer.depthSurface},
                        {"none: the screen's is too low", tall, nullptr},
                        {"the screen", kDrawTargetBackScreen, g_D3D9Renderer.depthSurface}};
  // Without this, the first case could pass by matching null with null.
  ASSERT_NE(Piece(own)->depthSurface, nullptr);
  for (const Case& c : cases) {
    layer->ClearCalls();
    ASSERT_EQ(DrawScreen_SetTarget(c.target), 0) << c.name;
    const std::vector<std::string> set = layer->CallsStartingWith("SetDepthStencilSurface");
    ASSERT_FALSE(set.empty()) << c.name;
    // The last bind is compared because it is the one left in force, whatever the switch bound on
    // the way.
    EXPECT_EQ(set.back(), "SetDepthStencilSurface " + (c.depth != nullptr ? layer->NameOf(c.depth) : std::string("null")))
        << c.name;
  }
  EXPECT_EQ(Graphics_Hardware_D3D9_CheckDepthBufferUsable_PF(own, GraphHandle_GetRecord(own, 0)), 0);
  // Being covered by the screen's depth surface is not enough here: a graph made without its own
  // depth buffer is refused, while handle 0 with no record is accepted.
  EXPECT_EQ(Graphics_Hardware_D3D9_CheckDepthBufferUsable_PF(small, GraphHandle_GetRecord(small, 0)), -1);
  EXPECT_EQ(Graphics_Hardware_D3D9_CheckDepthBufferUsable_PF(0, nullptr), 0);
}

// A graph being deleted leaves every render-target slot first and the depth buffer after, so
// the device never holds the graph's surfaces once its depth surface is given up.
TEST_F(D3D9RenderTargets, DeletingAGraphLeavesEverySlotBeforeItsDepthBuffer) {
  D3D9RecordingLayer& calls = Start();
  GraphCreateParams withDepth = DrawableParams();
  withDepth.depthBufferFlag = 1;
  const int graph = MakeGraph(withDepth, 64, 64);
  ASSERT_GE(graph, 0);
  // Slot 2 is used below, so slots 0 to 2 must exist.
  ASSERT_GE(g_GraphicsSystem.renderTargetSlotCount, 3);
  // The graph is now held in three places, as target in slot 0, in slot 2 and as depth buffer, and
  // the deletion has to undo each of them.
  ASSERT_EQ(DrawScreen_SetTarget(graph), 0);
  ASSERT_EQ(DrawScreen_SetRenderTargetSlot(2, graph, 0, 0), 0);
  ASSERT_EQ(DrawScreen_SetDepthBufferGraph(graph), 0);
  calls.ClearCalls();
  ASSERT_EQ(GraphHandle_Delete(graph), 0);
  const std::vector<std::string>& made = calls.calls();
  const size_t slotZero = IndexOfCall(made, "SetRenderTarget 0");
  const size_t slotTwo = IndexOfCall(made, "SetRenderTarget 2 null");
  // Slot 0 going back to the screen binds the screen's depth surface with it; the depth buffer's
  // own change is the last depth bind.
  const std::vector<std::string> depthBinds = calls.CallsStartingWith("SetDepthStencilSurface");
  ASSERT_LT(slotZero, made.size());
  ASSERT_LT(slotTwo, made.size());
  ASSERT_GE(depthBinds.size(), 2u);
  // Scans back from the end and stops one past the last depth bind: with that bind at index 7,
  // depth ends at 8, hence the depth - 1 below. At least two binds were asserted, so depth cannot
  // reach 0 and the subtraction cannot wrap.
  size_t depth = made.size();
  while (depth > 0 && made[depth - 1].rfind("SetDepthStencilSurface", 0) != 0) --depth;
  EXPECT_LT(slotZero, slotTwo);
  EXPECT_LT(slotTwo, depth - 1) << "slot 2 is left before the depth buffer is changed";
  EXPECT_EQ(g_GraphicsSystem.renderTargetGraph[2], 0) << "unbound, the slot reads as free";
  EXPECT_EQ(g_GraphicsSystem.drawTarget.depthBufferGraph, kNoDepthBufferGraph);
  EXPECT_EQ(g_GraphicsSystem.drawTarget.target, kDrawTargetFrontScreen);
}

TEST_F(D3D9RenderTargets, DrawAreaSetsViewportAndScissorAndAnEmptyOneChangesNothing) {
  D3D9RecordingLayer& calls = Start();
  // The area is given as edges, not as a size: 110 - 10 makes the width 100 and 70 - 20 the height
  // 50.
  ASSERT_EQ(DrawState_SetDrawArea(10, 20, 110, 70), 0);
  EXPECT_EQ(g_D3D9StateCache.viewport.X, 10u);
  EXPECT_EQ(g_D3D9StateCache.viewport.Y, 20u);
  EXPECT_EQ(g_D3D9StateCache.viewport.Width, 100u);
  EXPECT_EQ(g_D3D9StateCache.viewport.Height, 50u);
  EXPECT_FALSE(calls.CallsStartingWith("SetScissorRect").empty());
  EXPECT_FALSE(calls.CallsStartingWith("SetTransform 3").empty()) << "the projection goes with it";
  // Written straight into the state, so the hardware call itself meets the empty area. Left and
  // right are both 30, which makes the width 0 although the height is 50.
  g_GraphicsSystem.drawTarget.area = {30, 30, 30, 80};
  calls.ClearCalls();
  EXPECT_EQ(Graphics_Hardware_D3D9_ApplyDrawArea_PF(), -1);
  EXPECT_TRUE(calls.calls().empty());
  // Still the X of the earlier area, not 30.
  EXPECT_EQ(g_D3D9StateCache.viewport.X, 10u);
}

TEST_F(D3D9RenderTargets, ClearUsesTheBackgroundColourAndDepthOne) {
  D3D9RecordingLayer& calls = Start();
  GraphicsSystemState& g = g_GraphicsSystem;
  g.backgroundRed = 10;
  g.backgroundGreen = 20;
  g.backgroundBlue = 30;
  g.backgroundAlpha = 255;
  calls.ClearCalls();
  ASSERT_EQ(Graphics_Hardware_D3D9_ClearDrawTargets_PF(nullptr), 0);
  const std::vector<std::string> clears = calls.CallsStartingWith("Clear");
  // Colour and depth are cleared by separate calls, with flag 1 (D3DCLEAR_TARGET) and then flag 2
  // (D3DCLEAR_ZBUFFER).
  ASSERT_EQ(clears.size(), 2u);
  // Packed as alpha, red, green, blue: 255, 10, 20 and 30 become FF, 0A, 14 and 1E.
  EXPECT_EQ(clears[0], "Clear 0 null 1 " + std::to_string(0xFF0A141Eu) + " 1 0");
  EXPECT_EQ(clears[1], "Clear 0 null 2 0 1 0");
  const int area[4] = {1, 2, 3, 4};
  calls.ClearCalls();
  ASSERT_EQ(Graphics_Hardware_D3D9_ClearDrawTargets_PF(area), 0);
  // With an area, both clears pass one rectangle instead of none.
  EXPECT_EQ(calls.CallsStartingWith("Clear 1 &").size(), 2u);
}

TEST_F(D3D9RenderTargets, FillingAGraphThatIsNotDrawableChangesNothing) {
  D3D9RecordingLayer& calls = Start();
  const int texture = MakeGraph(TextureParams(), 32, 32);
  const int drawable = MakeGraph(DrawableParams(), 32, 32);
  calls.ClearCalls();
  // The refusal is reported as 2, distinct from the 0 of a fill that was made.
  EXPECT_EQ(Graphics_Hardware_FillGraphColor_PF(texture, 1, 2, 3, 4, 0), 2);
  EXPECT_TRUE(calls.CallsStartingWith("ColorFill").empty());
  EXPECT_EQ(Graphics_Hardware_FillGraphColor_PF(drawable, 1, 2, 3, 4, 0), 0);
  // Red 1, green 2, blue 3 and alpha 4 pack to 0x04010203 with alpha on top. The 32 x 32 graph
  // takes a single fill.
  EXPECT_EQ(calls.CallsStartingWith("ColorFill surface level & " + std::to_string(0x04010203u)).size(), 1u);
}

TEST_F(D3D9RenderTargets, PixelReadBack) {
  D3D9Script script;
  // The read's pool surface holds 0.5 (half float 0x3800) in every channel word, or the byte 0x6D.
  uint16_t fill = 0x3800;
  // Other locked objects are left alone. For the pool surface, one row of pitch bytes is written
  // as 16-bit words.
  script.fillLock = [&fill](const std::string& object, uint8_t* bits, int pitch) {
    if (object != "CreateOffscreenPlainSurface") return;
    for (int i = 0; i < pitch / 2; ++i) std::memcpy(bits + i * 2, &fill, 2);
  };
  D3D9RecordingLayer& calls = Start(script);
  const int r16f = MakeGraph(DrawableParams(0, 17), 8, 8);
  ASSERT_GE(r16f, 0);
  ASSERT_EQ(Graphics_D3D9_GraphTextureFormat(Orig(r16f)), D3DFMT_R16F);
  ASSERT_EQ(DrawScreen_SetTarget(r16f), 0);
  uint32_t colour = 0;
  ASSERT_EQ(Graphics_Hardware_ReadDrawScreenPixel_PF(3, 4, &colour), 0);
  // 0.5 x 255 is 127.5, cut to 127 (7F) for red. Green, blue and alpha, which R16F lacks, read as
  // FF.
  EXPECT_EQ(colour, 0xFF7FFFFFu) << "red 0.5, the missing channels 1.0";
  EXPECT_EQ(g_D3D9SysMemPool.surfaces[0].inUse, 0) << "the read gave its pool surface back";

  // An 8-bit integer target has no read rule: -1, the colour untouched.
  const int r3g3b2 = MakeGraph(DrawableParams(0, 8), 8, 8);
  ASSERT_GE(r3g3b2, 0);
  ASSERT_EQ(DrawScreen_SetTarget(r3g3b2), 0);
  // A recognisable value set beforehand shows that a failed read writes nothing, so callers must
  // go by the return value and not by the colour.
  colour = 0x12345678;
  EXPECT_EQ(Graphics_Hardware_ReadDrawScreenPixel_PF(1, 1, &colour), -1);
  EXPECT_EQ(colour, 0x12345678u);

  // A read that cannot be made is -1, never white.
  ASSERT_EQ(DrawScreen_SetTarget(r16f), 0);
  // The float graph is the target again because its format can be read, so the -1 below comes from
  // this forced failure and not from a missing read rule.
  calls.script().failing["CreateRenderTarget"] = E_OUTOFMEMORY;
  EXPECT_EQ(Graphics_Hardware_ReadDrawScreenPixel_PF(1, 1, &colour), -1);
  EXPECT_EQ(colour, 0x12345678u);
  // Lifted before the target changes, so the switch and the library's end run without forced
  // failures.
  calls.script().failing.clear();
  ASSERT_EQ(DrawScreen_SetTarget(kDrawTargetBackScreen), 0);
}

}  // namespace
