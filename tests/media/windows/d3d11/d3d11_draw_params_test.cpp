// The shader and blend choice on the real device: which base pixel shader, alpha test, texture
// factor, blend mode and vertex type each kind of draw ends with, and the setters' flushes.
#include "media/windows/d3d11/d3d11_draw_params.h"

#include <gtest/gtest.h>

#include "media/graphics/draw_settings.h"
#include "media/graphics/graphics_system.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_buffers.h"
#include "media/windows/d3d11/d3d11_shaders.h"
#include "media/windows/d3d11/d3d11_startup.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "media/windows/d3d11/d3d11_vertex_batch.h"
#include "tests/support/library_session.h"

namespace {

using namespace DiVod;

// Feeds draw settings into the setters, lets ApplyShaders or PrepareDraw make the choice, and
// reads the outcome from the global state cache, vertex batch and draw parameters. The fixture
// starts the library in software mode, brings the Direct3D 11 device up itself and resets the
// cache, then clears ForceReapply. These globals outlive a single draw, so table rows set every
// input again and teardown clears drawTargetAlpha before the device and then the library go down.
class D3D11DrawParamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(TestSupport::StartSoftwareLibraryWithTitle("d3d11_draw_params_test"), 0);
    ASSERT_EQ(Graphics_D3D11_Startup(), 0);
    ASSERT_EQ(Graphics_D3D11_StateCache_ResetToDefaults(), 0);
    g_D3D11StateCache.ForceReapply = 0;
  }
  void TearDown() override {
    g_GraphicsSystem.drawTargetAlpha = 0;
    Graphics_D3D11_Teardown();
    Library_End();
  }
};

// Stand-ins for the textures: the choice compares them and passes the views on, never looks
// into them.
ID3D11Texture2D* const kTexture = reinterpret_cast<ID3D11Texture2D*>(0x1000);
ID3D11Texture2D* const kBlendTexture = reinterpret_cast<ID3D11Texture2D*>(0x2000);

// Ranges 2 and 64 give a slope z of 4, 100 gives 2, and 200 and 255 give 1. The offset w runs from
// about 1 / z at parameter 0 down to -1 at 255. The last row is integer arithmetic up to the final
// division: 255 * 255 / 256 = 254, 255 - 254 = 1, so w is -1/255.
TEST(D3D11BorderRamp, FollowsItsThreeBands) {
  struct Case {
    int range, parameter;
    float z, w;
  };
  const Case cases[] = {
      {100, 0, 2.0f, 128.0f / 255.0f}, {100, 255, 2.0f, -1.0f},       {2, 0, 4.0f, 64.0f / 255.0f},
      {64, 255, 4.0f, -1.0f},          {200, 0, 1.0f, 255.0f / 255.0f}, {255, 128, 1.0f, (255 - 255 * 255 / 256) / -255.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.range << " " << c.parameter);
    float z = 0, w = 0;
    Graphics_D3D11_BorderRamp(c.range, c.parameter, &z, &w);
    EXPECT_EQ(z, c.z);
    EXPECT_FLOAT_EQ(w, c.w);
  }
}

TEST_F(D3D11DrawParamsTest, TheChoiceTable) {
  const D3D11BaseShaderSet& shaders = g_D3D11BaseShaders;
  const int none[7] = {};
  // The fields up to range are inputs and the rest are results. A testMode of -1 means that no
  // alpha test was set, and a cacheReference of -1 goes with the rows whose test ends up off.
  struct Case {
    const char* name;
    int textured, blendType;  // blendType -1: no blend texture
    int mode, a, b, testMode, testReference;
    int depth, targetAlpha;
    int ratio, border, range;
    // What the choice ends with.
    int vertexType, effectiveMode, pixelClass, t, at, testOn, cacheMode, cacheReference, skip;
  };
  // Neighbouring rows mostly differ in one input, so a failure points at one rule. The first hard
  // edge row sets test 2 with reference 50 yet ends with comparison 7 and reference 40: the border
  // replaces the test that was set. With the border at 0, the reference is 1 when the texture's
  // alpha is in use and 0 otherwise.
  const Case cases[] = {
      {"untextured mode 0", 0, -1, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, -1, 0},
      {"untextured into a target with alpha", 0, -1, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 14, 0, 0, 0, 0, 5, -1, 0},
      {"mode 3 as 16", 0, -1, 3, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0, 5, -1, 0},
      {"mode 10 class 2", 0, -1, 10, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 10, 2, 0, 0, 0, 5, -1, 0},
      {"set test wins", 0, -1, 0, 0, 0, 2, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 100, 0},
      {"textured opaque 2D: T", 1, -1, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 5, -1, 0},
      {"textured opaque with depth", 1, -1, 0, 0, 0, -1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 5, -1, 0},
      {"alpha-test graph at whole pixels", 1, -1, 0, 0, 1, -1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 5, 16, 0},
      {"alpha blended: mode 1", 1, -1, 0, 1, 0, -1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 5, 0, 0},
      {"mode 11 class 1", 1, -1, 11, 1, 0, -1, 0, 0, 0, 0, 0, 0, 1, 11, 1, 0, 0, 1, 5, 0, 0},
      {"blend graph type 0", 1, 0, 0, 0, 0, -1, 0, 0, 0, 77, 0, 0, 2, 0, 0, 1, 0, 0, 5, -1, 0},
      {"type 0 alpha", 1, 0, 0, 1, 0, -1, 0, 0, 0, 77, 0, 0, 2, 1, 0, 0, 0, 1, 5, 0, 0},
      {"type 1 hard edge", 1, 1, 0, 0, 0, 2, 50, 0, 0, 0, 40, 0, 2, 1, 0, 1, 1, 1, 7, 40, 0},
      {"type 1 hard edge at 0 with alpha", 1, 1, 0, 1, 0, -1, 0, 0, 0, 0, 0, 1, 2, 1, 0, 0, 1, 1, 7, 1, 0},
      {"type 1 hard edge at 0", 1, 1, 5, 0, 0, -1, 0, 0, 0, 0, 0, 1, 2, 5, 0, 1, 1, 1, 7, 0, 0},
      {"type 1 soft at 255 skips", 1, 1, 0, 0, 0, -1, 0, 0, 0, 0, 255, 100, 2, 1, 0, 1, 0, 0, 5, -1, 1},
      {"type 2", 1, 2, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 2, 1, 0, 1, 0, 1, 5, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_GraphicsSystem.drawTargetAlpha = c.targetAlpha;
    Graphics_D3D11_StateCache_SetDepthEnable(c.depth);
    Graphics_D3D11_DrawParams_SetTexture(c.textured ? kTexture : nullptr, nullptr);
    Graphics_D3D11_DrawParams_SetBlendTexture(c.blendType >= 0 ? kBlendTexture : nullptr, nullptr, 64, 32);
    if (c.blendType >= 0) {
      // Type 0 reads its ratio from the first slot; the other types are given the border there and
      // the range in the second.
      const int params[2] = {c.blendType == 0 ? c.ratio : c.border, c.range};
      Graphics_D3D11_DrawParams_SetBlendGraphParams(c.blendType, params);
    }
    // The call takes b ahead of a, the reverse of the table's columns.
    Graphics_D3D11_DrawParams_SetBlendMode(c.mode, none, c.b, c.a);
    Graphics_D3D11_DrawParams_SetAlphaTest(c.testMode, c.testReference);
    ASSERT_EQ(Graphics_D3D11_DrawParams_ApplyShaders(), 0);
    EXPECT_EQ(Graphics_D3D11_EffectiveBlendMode(), c.effectiveMode);
    EXPECT_EQ(g_D3D11VertexBatch.vertexType, c.vertexType);
    // No blend texture is type -1 and so lands on table 0; types 0 to 2 use tables 1 to 3. Within
    // a table the index is class * 8 + t * 2 + at: the mode 11 row picks entry 8 of table 0, and
    // the first hard edge row picks entry 3 of table 2.
    const int table = c.blendType + 1;
    ID3D11PixelShader* expected = c.textured ? shaders.textured[table][c.pixelClass * 8 + c.t * 2 + c.at]
                                             : shaders.untextured[c.pixelClass * 2 + c.at];
    EXPECT_EQ(g_D3D11StateCache.pixelShader, expected);
    // The two flags are separate: blended rows have the test enabled while still using the shader
    // without the general comparison, and only rows with a set test or a hard edge need both.
    EXPECT_EQ(g_D3D11StateCache.alphaTestEnabled, c.testOn);
    EXPECT_EQ(g_D3D11StateCache.generalAlphaTest, c.at);
    EXPECT_EQ(g_D3D11StateCache.alphaTestFunc, c.cacheMode);
    EXPECT_EQ(g_D3D11StateCache.alphaTestReference, c.cacheReference);
    EXPECT_EQ(g_D3D11VertexBatch.skip, c.skip);
    // The hard border edge blends as mode 0.
    EXPECT_EQ(g_D3D11StateCache.blendMode,
              c.blendType == 1 && c.range <= 1 ? 0 : c.effectiveMode);
    // Applying the choice must clear the dirty flag.
    EXPECT_EQ(g_D3D11DrawParams.shaderChoiceDirty, 0);
  }
  // The ratio of blend type 0 and the soft border ramp reach the texture factor.
  const float* factor = reinterpret_cast<const float*>(g_D3D11StateCache.PixelBaseConstants->data);
  // 51 / 255 = 0.2, expected in the fourth float of the first pixel register.
  const int ratio[1] = {51};
  Graphics_D3D11_DrawParams_SetBlendGraphParams(0, ratio);
  Graphics_D3D11_DrawParams_ApplyShaders();
  EXPECT_FLOAT_EQ(factor[3], 0.2f);
  // The order here is border, then range, so this matches the ramp for range 100 and parameter 0:
  // slope 2 and offset 128/255.
  const int border[2] = {0, 100};
  Graphics_D3D11_DrawParams_SetBlendGraphParams(1, border);
  Graphics_D3D11_DrawParams_ApplyShaders();
  EXPECT_FLOAT_EQ(factor[2], 2.0f);
  EXPECT_FLOAT_EQ(factor[3], 128.0f / 255.0f);
  // A ratio outside the types is refused.
  EXPECT_EQ(Graphics_D3D11_DrawParams_SetBlendGraphParams(3, ratio), -1);
}

TEST_F(D3D11DrawParamsTest, SettersFlushOnChangeAndKeepTheFirstView) {
  g_D3D11VertexBatch.vertexType = 1;
  // Three vertices are left pending so that the next setter has something to flush.
  uint8_t* write = Graphics_D3D11_VertexBatch_Reserve(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 3);
  ASSERT_NE(write, nullptr);
  Graphics_D3D11_VertexBatch_Commit(3);
  // A texture of its own view: a new view alone stores nothing.
  auto* view = reinterpret_cast<ID3D11ShaderResourceView*>(0x3000);
  auto* other = reinterpret_cast<ID3D11ShaderResourceView*>(0x4000);
  // Only the difference is checked, since the counter is global and may not start at zero.
  const int before = g_GraphicsSystem.drawCallCount;
  ASSERT_EQ(Graphics_D3D11_DrawParams_SetTexture(kTexture, view), 0);
  EXPECT_EQ(g_GraphicsSystem.drawCallCount - before, 1);
  EXPECT_EQ(g_D3D11VertexBatch.vertexCount, 0);
  EXPECT_EQ(g_D3D11DrawParams.shaderChoiceDirty, 1);
  EXPECT_EQ(g_D3D11DrawParams.textureChanged, 1);
  ASSERT_EQ(Graphics_D3D11_DrawParams_SetTexture(kTexture, other), 0);
  // The texture pointer alone decides whether anything changed, so the second call keeps the first
  // view.
  EXPECT_EQ(g_D3D11DrawParams.textureView, view);
  // The blend texture keeps its size and reciprocals.
  ASSERT_EQ(Graphics_D3D11_DrawParams_SetBlendTexture(kBlendTexture, nullptr, 64, 32), 0);
  // Both reciprocals are powers of two and exact in a float, so plain equality holds.
  EXPECT_EQ(g_D3D11DrawParams.blendTextureReciprocalWidth, 1.0f / 64);
  EXPECT_EQ(g_D3D11DrawParams.blendTextureReciprocalHeight, 1.0f / 32);
  // Ignoring texture alpha reaches pixel register 3 w.
  ASSERT_EQ(Graphics_D3D11_DrawParams_SetIgnoreTextureAlpha(1), 0);
  // Four floats make a register, so register 3 w is float 3 * 4 + 3 = 15.
  EXPECT_EQ(reinterpret_cast<const float*>(g_D3D11StateCache.PixelBaseConstants->data)[15], 1.0f);
  // Without a device every setter refuses.
  Graphics_D3D11_Teardown();
  EXPECT_EQ(Graphics_D3D11_DrawParams_SetTexture(nullptr, nullptr), -1);
  EXPECT_EQ(Graphics_D3D11_DrawParams_ApplyShaders(), -1);
}

TEST_F(D3D11DrawParamsTest, PreparationFollowsTheDrawSettings) {
  DrawSettingsBlock& settings = g_GraphicsSystem.drawSettings;
  // Every setting the test depends on is pinned here rather than taken from the library's
  // defaults.
  settings.blendMode = 0;
  settings.alphaTestMode = -1;
  settings.sampleMode = 0;
  settings.fillMode = D3D11_FILL_SOLID;
  // The 2D and 3D blocks differ in every field, so the checks below show which one was used. The
  // fields are enable, write, comparison and bias, as the cache checks after the first preparation
  // confirm.
  settings.depth2D = {1, 1, D3D11_COMPARISON_LESS, 3};
  settings.depth3D = {0, 0, D3D11_COMPARISON_ALWAYS, 0};
  ASSERT_EQ(Graphics_D3D11_DrawParams_SetTexture(kTexture, nullptr), 0);
  const uint32_t alphaTestGraph =
      D3D11Draw_Textured | D3D11Draw_Transparent | D3D11Draw_WholePixels | D3D11Draw_TextureAlphaTest;
  Graphics_D3D11_PrepareDraw(alphaTestGraph);
  const D3D11StateCache& cache = g_D3D11StateCache;
  EXPECT_EQ(cache.depthStencilDesc.DepthEnable, TRUE);
  EXPECT_EQ(cache.depthStencilDesc.DepthWriteMask, D3D11_DEPTH_WRITE_MASK_ALL);
  EXPECT_EQ(cache.depthStencilDesc.DepthFunc, D3D11_COMPARISON_LESS);
  EXPECT_EQ(cache.rasterizerDesc.DepthBias, 3);
  EXPECT_EQ(cache.rasterizerDesc.CullMode, D3D11_CULL_NONE);
  for (int sampler = 0; sampler < 4; ++sampler) EXPECT_EQ(cache.samplerDescs[sampler].AddressU, D3D11_TEXTURE_ADDRESS_CLAMP);
  // At whole pixels the alpha-test graph is tested against 16.
  EXPECT_EQ(g_D3D11DrawParams.alphaTestTexture, 1);
  EXPECT_EQ(g_D3D11DrawParams.useTextureAlpha, 0);
  EXPECT_EQ(cache.alphaTestReference, 16);
  // The choice flags the states changed; preparing again with nothing new settles them.
  Graphics_D3D11_PrepareDraw(alphaTestGraph);
  EXPECT_EQ(Graphics_D3D11_DrawNeedsPreparation(alphaTestGraph), 0);
  // At fractional positions under bilinear sampling it is blended; the 3D depth settings turn
  // the test off.
  settings.sampleMode = 1;
  // Editing the settings block directly bypasses any setter, so the change has to be flagged by
  // hand for the preparation to look at it again.
  settings.changed = 1;
  const uint32_t fractional = (alphaTestGraph & ~uint32_t(D3D11Draw_WholePixels)) | D3D11Draw_3D;
  EXPECT_EQ(Graphics_D3D11_DrawNeedsPreparation(fractional), 1);
  Graphics_D3D11_PrepareDraw(fractional);
  EXPECT_EQ(g_D3D11DrawParams.useTextureAlpha, 1);
  EXPECT_EQ(g_D3D11DrawParams.alphaTestTexture, 0);
  // The blend mode setting is still 0; using the texture's alpha is what raises the effective mode
  // to 1.
  EXPECT_EQ(Graphics_D3D11_EffectiveBlendMode(), 1);
  EXPECT_EQ(cache.depthStencilDesc.DepthEnable, FALSE);
  EXPECT_EQ(cache.depthStencilDesc.DepthWriteMask, D3D11_DEPTH_WRITE_MASK_ZERO);
  EXPECT_EQ(cache.drawMode, 1);
  // Leaving blend and shaders alone keeps the choice made before.
  settings.blendMode = 10;
  Graphics_D3D11_PrepareDraw(fractional | D3D11Draw_KeepBlendAndShaders);
  // The new setting of 10 must not get through: the draw parameters still hold the 0 of the
  // previous preparation.
  EXPECT_EQ(g_D3D11DrawParams.blendMode, 0);
}

}  // namespace
