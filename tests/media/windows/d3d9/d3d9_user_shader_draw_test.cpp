// The preparation of a draw with the user's shaders, on the library started over the recording
// layer: the shader settings' textures land in their stages with matching coordinate indices, the
// blend and alpha test follow the draw settings, the vertex input is the user declaration or the
// fixed 2D / 3D format, the constant sets are chosen, a drawn texture is let go, and the result is
// that of binding the pixel shader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "media/base/handle.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/shader_handles.h"
#include "media/windows/d3d9/d3d9_const_bank.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_draw_params.h"
#include "media/windows/d3d9/d3d9_graph_texture.h"
#include "media/windows/d3d9/d3d9_stage_blend.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "media/windows/d3d9/d3d9_user_shaders.h"
#include "media/windows/d3d9/d3d9_vertex_decls.h"
#include "tests/media/windows/d3d9/d3d9_recorded_library.h"

namespace {

using namespace DiVod;

// The smallest code the device takes for a shader of the version token given.
std::vector<uint32_t> Code(uint32_t version) { return {version, 0x0000FFFF}; }

class D3D9UserShaderDraw : public TestSupport::D3D9RecordedLibrary {
 protected:
  void SetUp() override {
    Start();
    ASSERT_EQ(g_GraphicsSystem.shaderSupport, 1);
    const std::vector<uint32_t> vertexCode = Code(0xFFFE0300), pixelCode = Code(0xFFFF0300);
    vertexShader = ShaderHandle_CreateFromMemory(0, vertexCode.data(), 8, 0, 0, 0);
    pixelShader = ShaderHandle_CreateFromMemory(1, pixelCode.data(), 8, 0, 0, 0);
    ASSERT_GE(vertexShader, 0);
    ASSERT_GE(pixelShader, 0);
    first = MakeGraph(TextureParams(), 64, 64);
    second = MakeGraph(TextureParams(), 32, 32);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    g_UserShaderSettings = {};
    ASSERT_EQ(ShaderSetting_SetUserVertexShader(vertexShader), 0);
    ASSERT_EQ(ShaderSetting_SetUserPixelShader(pixelShader), 0);
    ASSERT_EQ(ShaderSetting_SetTexture(0, first), 0);
    ASSERT_EQ(ShaderSetting_SetTexture(2, second), 0);
    layer->ClearCalls();
  }
  void TearDown() override {
    g_UserShaderSettings = {};
    D3D9RecordedLibrary::TearDown();
  }
  IDirect3DBaseTexture9* TextureOf(int graph) { return Graphics_D3D9_HandleTexture(graph); }
  IUnknown* ObjectOf(int shader) { return Graphics_D3D9_UserShaderObjectsOf(ShaderHandle_GetRecord(shader, 0)).shader; }
  bool Sent(const std::string& line) const {
    const auto& calls = layer->calls();
    return std::find(calls.begin(), calls.end(), line) != calls.end();
  }
  int vertexShader = -1, pixelShader = -1, first = -1, second = -1;
};

TEST_F(D3D9UserShaderDraw, TheShaderSettingsTexturesTakeTheirStages) {
  const int stages = g_D3D9Renderer.textureBlendStageCount;
  ASSERT_GE(stages, 3);
  // A stale coordinate index the preparation must put right.
  g_D3D9StateCache.blend.stages[1].texCoordIndex = 0;
  ASSERT_EQ(Graphics_D3D9_PrepareDrawForUserShader(0, 0, 1, 1), 0);
  const D3D9StageBlendDesc& blend = g_D3D9StateCache.blend;
  EXPECT_EQ(blend.stages[0].texture, TextureOf(first));
  EXPECT_EQ(blend.stages[1].texture, nullptr);
  EXPECT_EQ(blend.stages[2].texture, TextureOf(second));
  EXPECT_TRUE(Sent("SetTextureStageState 1 11 1")) << "stage 1 reads coordinate set 1";
  for (int stage = 0; stage < stages; ++stage) EXPECT_EQ(blend.stages[stage].texCoordIndex, stage) << stage;
  // The next ordinary draw builds its own stages again.
  EXPECT_EQ(g_D3D9DrawParams.stageRebuild, 1);
  EXPECT_EQ(g_D3D9DrawParams.texturesChanged, 1);
}

TEST_F(D3D9UserShaderDraw, BlendAndAlphaTestFollowTheDrawSettings) {
  struct Case {
    const char* name;
    int blendMode, alphaTestMode, alphaTestRef;
    DWORD alphaFunc, alphaRef, alphaBlend, src, dest, op;
  };
  const Case cases[] = {
      {"no blend, default test: alpha above 0", 0, -1, 77, D3DCMP_GREATER, 0, FALSE, static_cast<DWORD>(-1),
       static_cast<DWORD>(-1), D3DBLENDOP_ADD},
      {"alpha blend with the settings' test", 1, D3DCMP_GREATEREQUAL, 100, D3DCMP_GREATEREQUAL, 100, TRUE,
       D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
      {"subtract on a device with blend operations", 3, -1, 0, D3DCMP_GREATER, 0, TRUE, D3DBLEND_SRCALPHA,
       D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawSettingsBlock& settings = g_GraphicsSystem.drawSettings;
    settings.blendMode = c.blendMode;
    settings.alphaTestMode = c.alphaTestMode;
    settings.alphaTestRef = c.alphaTestRef;
    ASSERT_EQ(Graphics_D3D9_PrepareDrawForUserShader(0, 0, 1, 1), 0);
    const D3D9StageBlendDesc& blend = g_D3D9StateCache.blend;
    EXPECT_EQ(blend.alphaTestEnable, static_cast<DWORD>(TRUE));
    EXPECT_EQ(blend.alphaFunc, c.alphaFunc);
    EXPECT_EQ(blend.alphaRef, c.alphaRef);
    EXPECT_EQ(blend.alphaBlendEnable, c.alphaBlend);
    if (c.alphaBlend) {
      EXPECT_EQ(blend.srcBlend, c.src);
      EXPECT_EQ(blend.destBlend, c.dest);
      EXPECT_EQ(blend.blendOp, c.op);
    }
  }
}

TEST_F(D3D9UserShaderDraw, TheVertexInputAndConstantSetsFollowTheArguments) {
  struct Case {
    const char* name;
    int declarationIndex, vertex2D, limitSets;
    bool userVertexShader;
    DWORD fvf;
    uint32_t activeSets;
  };
  const Case cases[] = {
      {"user declaration 0 and the user vertex shader", 0, 1, 1, true, 0, 3},
      {"user declaration 1, the other constant sets", 1, 0, 0, true, 0, 9},
      {"a transformed 2D vertex without a vertex shader", -1, 1, 1, false, 0x2C4, 3},
      {"a 3D vertex with a normal", -1, 0, 1, false, 0x2D2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layer->ClearCalls();
    ASSERT_EQ(Graphics_D3D9_PrepareDrawForUserShader(0, c.declarationIndex, c.vertex2D, c.limitSets), 0);
    const D3D9StateCache& cache = g_D3D9StateCache;
    EXPECT_EQ(cache.fvf, c.fvf);
    EXPECT_EQ(g_D3D9ShaderConstBank.activeMask, c.activeSets);
    EXPECT_EQ(cache.pixelShader, ObjectOf(pixelShader));
    if (c.userVertexShader) {
      EXPECT_EQ(cache.declaration, Graphics_D3D9_UserVertexDeclaration(c.declarationIndex));
      EXPECT_NE(cache.declaration, nullptr);
      EXPECT_EQ(cache.vertexShader, ObjectOf(vertexShader));
    } else {
      EXPECT_EQ(cache.declaration, nullptr);
      EXPECT_EQ(cache.vertexShader, nullptr);
      EXPECT_TRUE(Sent("SetFVF " + std::to_string(c.fvf)));
    }
  }
}

TEST_F(D3D9UserShaderDraw, ADrawnTextureIsLetGoAndThePixelShaderDecides) {
  ASSERT_EQ(Graphics_D3D9_DrawParams_SetTexture(TextureOf(first)), 0);
  g_D3D9DrawParams.stageRebuild = 0;
  ASSERT_EQ(Graphics_D3D9_PrepareDrawForUserShader(0, 0, 1, 1), 0);
  EXPECT_EQ(g_D3D9DrawParams.texture, nullptr);
  // The word keeps the user shaders, the address modes and culling of the settings, and leaves the
  // blend part alone.
  EXPECT_EQ(g_D3D9DrawParams.lastPrepareFlags, 0x7500u);
  // A pixel shader handle of the wrong kind gives the binding's -1.
  g_UserShaderSettings.pixelShader = vertexShader;
  EXPECT_EQ(Graphics_D3D9_PrepareDrawForUserShader(0, 0, 1, 1), -1);
}

}  // namespace
