// Draw parameters and the draw preparation: the setters' compare-flush-store rule, texture
// changes that rebind or rebuild, the preparation's alpha choice, depth, culling and address
// modes, and a second draw with the same word finding nothing to prepare.
#include "media/windows/d3d9/d3d9_draw_params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/graphics/graphics_system.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_const_bank.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_shaders.h"
#include "media/windows/d3d9/d3d9_stage_blend.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "media/windows/d3d9/d3d9_vertex_batch.h"
#include "tests/support/d3d9_recording_layer.h"

namespace {

using namespace DiVod;
using TestSupport::D3D9RecordingLayer;

int flushes = 0;

class D3D9DrawParamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_D3D9StateCache = {};
    g_D3D9Renderer = {};
    g_D3D9Renderer.caps.MaxTextureBlendStages = 8;
    g_D3D9Renderer.caps.MaxAnisotropy = 4;
    g_D3D9Renderer.caps.PrimitiveMiscCaps = D3DPMISCCAPS_TSSARGTEMP | D3DPMISCCAPS_BLENDOP;
    g_D3D9DrawParams = {};
    Graphics_D3D9_DrawParams_ResetForDevice();
    Graphics_D3D9_ShaderConstBank_Init(&g_D3D9ShaderConstBank);
    g_GraphicsSystem.shaderSupport = 0;
    DrawSettingsBlock& s = g_GraphicsSystem.drawSettings;
    s.blendMode = 0;
    s.brightness = 0xFFFFFF;
    s.alphaTestMode = -1;
    s.alphaTestRef = 0;
    s.sampleMode = 0;
    s.maxAnisotropy = 1;
    s.fillMode = 3;
    s.depth2D = {};
    s.depth3D = {1, 1, D3DCMP_LESSEQUAL, 0};
    g_D3D9Api.device = static_cast<IDirect3DDevice9*>(layer.MakeObject("device"));
    flushes = 0;
    D3D9StateCache_SetFlushFunction([] { ++flushes; });
  }
  void TearDown() override { D3D9StateCache_SetFlushFunction(nullptr); }
  D3D9RecordingLayer layer;
};

TEST_F(D3D9DrawParamsTest, TextureChangesRebindOrRebuild) {
  IDirect3DBaseTexture9* first = static_cast<IDirect3DBaseTexture9*>(layer.MakeObject("first"));
  IDirect3DBaseTexture9* second = static_cast<IDirect3DBaseTexture9*>(layer.MakeObject("second"));
  D3D9DrawParams& p = g_D3D9DrawParams;
  p.stageRebuild = 0;
  ASSERT_EQ(Graphics_D3D9_DrawParams_SetTexture(first), 0);
  EXPECT_EQ(p.stageRebuild, 1);  // none to one
  EXPECT_EQ(flushes, 1);
  p.stageRebuild = p.texturesChanged = 0;
  // The same texture again: nothing, not even a flush.
  ASSERT_EQ(Graphics_D3D9_DrawParams_SetTexture(first), 0);
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(p.texturesChanged, 0);
  // One texture for another: a rebind only.
  ASSERT_EQ(Graphics_D3D9_DrawParams_SetTexture(second), 0);
  EXPECT_EQ(flushes, 2);
  EXPECT_EQ(p.texturesChanged, 1);
  EXPECT_EQ(p.stageRebuild, 0);
  // To none: a rebuild too.
  ASSERT_EQ(Graphics_D3D9_DrawParams_SetTexture(nullptr), 0);
  EXPECT_EQ(p.stageRebuild, 1);
  // Forced: the setters store and flush even for equal values.
  g_D3D9StateCache.forceReapply = 1;
  const int before = flushes;
  ASSERT_EQ(Graphics_D3D9_DrawParams_SetUseVertexColor(p.useVertexColor), 0);
  EXPECT_EQ(flushes, before + 1);
  g_D3D9StateCache.forceReapply = 0;
  g_D3D9Api.device = nullptr;
  EXPECT_EQ(Graphics_D3D9_DrawParams_SetTexture(first), -1);
  EXPECT_EQ(Graphics_D3D9_DrawParams_SetBlendMode(1, 0, nullptr, 0, 0), -1);
  EXPECT_EQ(p.blendMode, 0);
}

// The preparation's own sends (it changes device states here: the state reset left them unset)
// leave neither "states changed" flag set, so a second shape of the same word prepares nothing;
// a setter that really changes a value sets them again.
TEST_F(D3D9DrawParamsTest, SecondShapeWithTheSameSettingsPreparesNothing) {
  ASSERT_TRUE(Graphics_D3D9_PrepareNeeded(D3D9Prepare_VertexColour));
  layer.ClearCalls();
  Graphics_D3D9_PrepareDraw(D3D9Prepare_VertexColour);
  EXPECT_FALSE(layer.calls().empty()) << "the first preparation sends states";
  EXPECT_EQ(g_D3D9DrawParams.lastPrepareFlags, D3D9Prepare_VertexColour);
  EXPECT_EQ(g_D3D9DrawParams.useVertexColor, 1);
  EXPECT_EQ(g_D3D9StateCache.statesChanged, 0);
  EXPECT_EQ(g_D3D9DrawParams.statesChanged, 0);
  EXPECT_EQ(g_GraphicsSystem.drawSettings.changed, 0);
  EXPECT_FALSE(Graphics_D3D9_PrepareNeeded(D3D9Prepare_VertexColour));
  // A setter with an equal value changes nothing; with a new one both flags are set.
  ASSERT_EQ(Graphics_D3D9_DrawParams_SetUseVertexColor(1), 0);
  EXPECT_FALSE(Graphics_D3D9_PrepareNeeded(D3D9Prepare_VertexColour));
  ASSERT_EQ(Graphics_D3D9_DrawParams_SetUseVertexColor(0), 0);
  EXPECT_EQ(g_D3D9DrawParams.statesChanged, 1);
  EXPECT_TRUE(Graphics_D3D9_PrepareNeeded(D3D9Prepare_VertexColour));
  Graphics_D3D9_PrepareDraw(D3D9Prepare_VertexColour);
  EXPECT_FALSE(Graphics_D3D9_PrepareNeeded(D3D9Prepare_VertexColour));
  // A scene that begins forces the next preparation.
  Graphics_D3D9_DrawParams_ForgetPrepareFlags();
  EXPECT_TRUE(Graphics_D3D9_PrepareNeeded(D3D9Prepare_VertexColour));
  Graphics_D3D9_PrepareDraw(D3D9Prepare_VertexColour);
  layer.ClearCalls();
  // Preparing again with nothing changed sends nothing to the device.
  Graphics_D3D9_PrepareDraw(D3D9Prepare_VertexColour);
  EXPECT_TRUE(layer.calls().empty());
}

TEST_F(D3D9DrawParamsTest, AlphaChoiceOfATransparentTexturedDraw) {
  struct Case {
    const char* name;
    int blendMode, sampleMode;
    unsigned extra;
    int alphaTestTexture, alphaChannelBlend;
  };
  const unsigned transparentAlpha = D3D9Prepare_Texture | D3D9Prepare_Transparent | D3D9Prepare_TextureAlpha;
  const Case cases[] = {
      {"bilinear, not pixel exact: alpha blending", 0, 1, 0, 0, 1},
      {"bilinear, pixel exact: the texture's own choice", 0, 1, D3D9Prepare_PixelExact, 0, 1},
      {"nearest: the texture's own choice", 0, 0, D3D9Prepare_TextureAlphaTest, 1, 1},
      {"blend mode 2 always blends", 2, 0, D3D9Prepare_TextureAlphaTest, 0, 1},
  };
  for (const Case& c : cases) {
    g_GraphicsSystem.drawSettings.blendMode = c.blendMode;
    g_GraphicsSystem.drawSettings.sampleMode = c.sampleMode;
    Graphics_D3D9_PrepareDraw(transparentAlpha | c.extra);
    EXPECT_EQ(g_D3D9DrawParams.alphaTestTexture, c.alphaTestTexture) << c.name;
    EXPECT_EQ(g_D3D9DrawParams.alphaChannelBlend, c.alphaChannelBlend) << c.name;
    EXPECT_EQ(g_D3D9DrawParams.useVertexAlpha, c.blendMode != 0 ? 1 : 0) << c.name;
  }
  // Without the transparency bit the texture's alpha plays no part.
  Graphics_D3D9_PrepareDraw(D3D9Prepare_Texture | D3D9Prepare_TextureAlpha);
  EXPECT_EQ(g_D3D9DrawParams.alphaChannelBlend, 0);
}

TEST_F(D3D9DrawParamsTest, DepthCullAndAddressModesFollowTheWord) {
  D3D9StateCache& c = g_D3D9StateCache;
  Graphics_D3D9_PrepareDraw(D3D9Prepare_3D);
  EXPECT_EQ(c.depthEnable, 1);
  EXPECT_EQ(c.depthWrite, 1);
  // A 3D draw with depth off keeps the depth writing; a 2D one turns it off too.
  g_GraphicsSystem.drawSettings.depth3D.use = 0;
  Graphics_D3D9_PrepareDraw(D3D9Prepare_3D);
  EXPECT_EQ(c.depthEnable, 0);
  EXPECT_EQ(c.depthWrite, 1);
  Graphics_D3D9_PrepareDraw(0);
  EXPECT_EQ(c.depthWrite, 0);
  // Culling left on by another caller goes off without the cull bit.
  c.cullMode = 2;
  layer.ClearCalls();
  Graphics_D3D9_PrepareDraw(0);
  EXPECT_EQ(c.cullMode, 0);
  EXPECT_EQ(layer.CallsStartingWith("SetRenderState 22 1").size(), 1u);
  // Samplers 0-3 clamp unless the word takes the settings' modes.
  g_GraphicsSystem.drawSettings.addressU[1] = D3DTADDRESS_WRAP;
  Graphics_D3D9_PrepareDraw(D3D9Prepare_AddressModes);
  EXPECT_EQ(c.addressU[1], D3DTADDRESS_WRAP);
  EXPECT_EQ(c.addressV[1], D3DTADDRESS_CLAMP);
  Graphics_D3D9_PrepareDraw(0);
  EXPECT_EQ(c.addressU[1], D3DTADDRESS_CLAMP);
  g_GraphicsSystem.drawSettings.addressU[1] = 0;
}

TEST_F(D3D9DrawParamsTest, DiffuseColourAndAddedColour) {
  DrawSettingsBlock& s = g_GraphicsSystem.drawSettings;
  s.brightness = 0x102030;
  s.blendParam = 0x80;
  s.blendMode = 1;
  Graphics_Hardware_D3D9_UpdateDiffuseColor_PF();
  EXPECT_EQ(g_D3D9VertexBatch.diffuseColor, 0x80102030u);
  s.blendMode = 0;
  Graphics_Hardware_D3D9_UpdateDiffuseColor_PF();
  EXPECT_EQ(g_D3D9VertexBatch.diffuseColor, 0xFF102030u);
  s.colorAddF[0] = 0.5f;
  s.colorAddF[1] = 0.25f;
  s.colorAddF[2] = 1.0f;
  Graphics_Hardware_D3D9_ApplyColorAdd_PF();
  const float* added = reinterpret_cast<const float*>(g_D3D9ShaderConstBank.sets[D3D9Const_PixelFloat][0].data) + 22 * 4;
  EXPECT_EQ(added[0], 0.0f);
  EXPECT_EQ(added[1], 0.5f);
  EXPECT_EQ(added[3], 1.0f);
  s.brightness = 0xFFFFFF;
  s.blendParam = 0;
}

// A blend graph without a Direct3D 9 texture removes the blend texture once: the stages are
// rebuilt, pending draws go first, and the front end's blend graph reads none.
TEST_F(D3D9DrawParamsTest, BlendGraphWithoutTextureRemovesTheBlendTexture) {
  D3D9DrawParams& p = g_D3D9DrawParams;
  p.blendTexture = static_cast<IDirect3DBaseTexture9*>(layer.MakeObject("blend"));
  p.stageRebuild = p.texturesChanged = 0;
  g_GraphicsSystem.drawSettings.blendGraph = 7;
  const int params[2] = {128, 0};
  EXPECT_EQ(Graphics_Hardware_D3D9_SetBlendGraphTexture_PF(nullptr, 0, params), 0);
  EXPECT_EQ(p.blendTexture, nullptr);
  EXPECT_EQ(p.stageRebuild, 1);
  EXPECT_EQ(p.texturesChanged, 1);
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(g_GraphicsSystem.drawSettings.blendGraph, -1);
  // Nothing to remove: nothing flushed, nothing raised.
  p.stageRebuild = p.texturesChanged = 0;
  EXPECT_EQ(Graphics_Hardware_D3D9_SetBlendGraphTexture_PF(nullptr, 0, params), 0);
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(p.stageRebuild, 0);
  EXPECT_EQ(p.texturesChanged, 0);
  // A shadow-map slot notice asks for a rebuild too.
  EXPECT_EQ(Graphics_Hardware_D3D9_NotifyShadowMapSlot_PF(0, 0), 0);
  EXPECT_EQ(p.stageRebuild, 1);
}

}  // namespace
