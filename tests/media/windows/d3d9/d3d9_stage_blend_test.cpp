// The stage and blend set-up: the stage-record table's shape, and ApplyStageBlend's rebuild and
// rebind as device calls through the recording layer for the cases that decide a picture.
#include "media/windows/d3d9/d3d9_stage_blend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/base/handle.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/shader_handles.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_const_bank.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_shadow_maps.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "media/windows/d3d9/d3d9_vertex_batch.h"
#include "tests/support/d3d9_recording_layer.h"

namespace {

using namespace DiVod;
using TestSupport::D3D9RecordingLayer;
using Calls = std::vector<std::string>;

TEST(D3D9StageRecords, EveryCombinationHasItsStages) {
  for (int s = 0; s < 7; ++s)
    for (int b = 0; b < 4; ++b)
      for (int m = 0; m < 2; ++m)
        for (int v = 0; v < 2; ++v)
          for (int a = 0; a < 3; ++a) {
            const D3D9StageRecordSet& record = D3D9_StageRecord(s, b, m, v, a);
            EXPECT_GT(record.stageCount, 0) << s << b << m << v << a;
            for (int i = record.stageCount; i < 16; ++i) {
              EXPECT_EQ(record.stages[i].colorOp, D3DTOP_DISABLE);
              EXPECT_EQ(record.stages[i].alphaOp, D3DTOP_DISABLE);
            }
          }
}

// The graph draws carry the blend image's coordinates in set 0 and the graph's in set 1; each
// kind puts its two textures in stages of its own (kind 0: the blend texture in stage 0, the
// graph in 1 and 3; kind 1: the blend texture in 0, the graph in 1, or in 2 with an alpha
// channel, and in the premultiplied sets also in 3; kind 2: the graph in 0, the blend texture
// in 1). A stage that reads its texture must
// read it through that texture's set.
TEST(D3D9StageRecords, EveryBlendGraphStageReadsItsTextureThroughItsOwnCoordinates) {
  const auto readsTexture = [](const D3D9StageRecord& stage) {
    const int16_t arguments[] = {stage.colorArg1, stage.colorArg2, stage.alphaArg1, stage.alphaArg2};
    const int16_t ops[] = {stage.colorOp, stage.colorOp, stage.alphaOp, stage.alphaOp};
    for (int k = 0; k < 4; ++k) {
      const bool used = k % 2 == 0 ? ops[k] != D3DTOP_SELECTARG2 : ops[k] != D3DTOP_SELECTARG1;
      if (used && arguments[k] != -1 && (arguments[k] & D3DTA_SELECTMASK) == D3DTA_TEXTURE) return true;
    }
    return false;
  };
  for (int s = 0; s < 7; ++s)
    for (int kind = 0; kind < 3; ++kind)
      for (int m = 0; m < 2; ++m)
        for (int v = 0; v < 2; ++v)
          for (int a = 0; a < 3; ++a) {
            const D3D9StageRecordSet& record = D3D9_StageRecord(s, kind + 1, m, v, a);
            for (int i = 0; i < record.stageCount; ++i) {
              if (!readsTexture(record.stages[i])) continue;
              const bool blendStage = kind == 2 ? i == 1 : i == 0;
              EXPECT_EQ(record.stages[i].texCoordIndex, blendStage ? 0 : 1)
                  << "set " << s << ", kind " << kind << ", M" << m << "V" << v << "A" << a << ", stage "
                  << i;
            }
          }
}

TEST(D3D9StageRecords, RecordsOfTheCasesThatDecideAPicture) {
  struct Case {
    const char* name;
    int s, b, m, v, a;
    int stages;
    int stage;
    int index, colourOp, colour1, colour2, alphaOp, alpha1, alpha2;
  };
  const int tex = D3DTA_TEXTURE, dif = D3DTA_DIFFUSE, cur = D3DTA_CURRENT, tf = D3DTA_TFACTOR;
  const Case cases[] = {
      {"plain texture", 0, 0, 0, 0, 0, 1, 0, 0, D3DTOP_SELECTARG1, tex, -1, D3DTOP_SELECTARG2, tex, dif},
      {"texture alpha by vertex alpha", 0, 0, 1, 1, 1, 1, 0, 0, D3DTOP_MODULATE, tex, dif, D3DTOP_MODULATE, tex, dif},
      {"inverted texture", 2, 0, 0, 0, 2, 1, 0, 0, D3DTOP_SELECTARG1, tex | D3DTA_COMPLEMENT, -1, D3DTOP_SELECTARG1,
       tex, -1},
      {"set 1 blends towards the factor", 1, 0, 0, 0, 0, 2, 1, 1, D3DTOP_BLENDCURRENTALPHA, cur, tf,
       D3DTOP_SELECTARG1, cur, -1},
      {"set 4 second stage", 4, 0, 1, 1, 0, 2, 1, 0, D3DTOP_MODULATE, cur, dif | D3DTA_ALPHAREPLICATE,
       D3DTOP_SELECTARG1, cur, -1},
      {"kind 0, two stages", 0, 1, 0, 0, 0, 2, 1, 1, D3DTOP_BLENDFACTORALPHA, cur, tex, D3DTOP_BLENDFACTORALPHA, cur,
       tex},
      {"kind 0 adds the diffuse stage", 0, 1, 1, 0, 2, 3, 2, 0, D3DTOP_MODULATE, cur, dif, D3DTOP_MODULATE, cur, dif},
      {"kind 1 threshold stage: the blend value plus the factor's alpha", 0, 2, 0, 0, 0, 2, 0, 0, D3DTOP_SELECTARG2,
       -1, dif, D3DTOP_ADD, tex, tf},
      {"kind 1 with alpha channel", 2, 2, 0, 1, 1, 4, 3, 0, D3DTOP_SELECTARG1, cur, -1, D3DTOP_MODULATE, dif, cur},
      {"kind 2 reads the texture through set 1", 0, 3, 0, 0, 0, 2, 0, 1, D3DTOP_SELECTARG1, tex, -1,
       D3DTOP_SELECTARG1, tex, -1},
      {"kind 2, blend texture through set 0", 0, 3, 0, 0, 0, 2, 1, 0, D3DTOP_SELECTARG1, cur, -1, D3DTOP_MODULATE, cur,
       tex},
      {"set 6 kind 0: the mix, four times, then the vertex alpha", 6, 1, 1, 1, 2, 4, 3, 0, D3DTOP_MODULATE,
       cur, dif | D3DTA_ALPHAREPLICATE, D3DTOP_SELECTARG1, cur, -1},
      {"set 3 kind 0 mixes the blend texture and the graph", 3, 1, 0, 1, 1, 3, 1, 1, D3DTOP_BLENDFACTORALPHA,
       cur, tex, D3DTOP_BLENDFACTORALPHA, cur, tex},
      {"set 1 kind 0 ends toward white", 1, 1, 0, 1, 1, 4, 3, 0, D3DTOP_BLENDCURRENTALPHA, cur, tf,
       D3DTOP_SELECTARG1, cur, -1},
      {"set 5 kind 1 M1V1A0: the scaled border weighs the premultiplied colour", 5, 2, 1, 1, 0, 4, 2, 0,
       D3DTOP_MODULATE, cur, cur | D3DTA_ALPHAREPLICATE, D3DTOP_MODULATE, dif, cur},
      {"set 5 kind 1 M1V1A0: then the vertex alpha", 5, 2, 1, 1, 0, 4, 3, 0, D3DTOP_MODULATE, cur,
       dif | D3DTA_ALPHAREPLICATE, D3DTOP_SELECTARG1, cur, -1},
      {"set 4 kind 1 with alpha channel reads the graph's alpha again after the weight", 4, 2, 0, 1, 1, 5, 3, 1,
       D3DTOP_MODULATE, cur, cur | D3DTA_ALPHAREPLICATE, D3DTOP_MODULATE, tex, cur},
      {"set 6 kind 2: four times before the blend value weighs the colour", 6, 3, 1, 1, 1, 4, 1, 0,
       D3DTOP_MODULATE, cur, tex | D3DTA_ALPHAREPLICATE, D3DTOP_MODULATE, cur, tex},
      {"kind 1 scales the border before the vertex alpha", 0, 2, 0, 1, 0, 3, 1, 1, D3DTOP_SELECTARG1, tex, -1,
       D3DTOP_MODULATE, D3DTA_SPECULAR, cur},
  };
  for (const Case& c : cases) {
    const D3D9StageRecordSet& record = D3D9_StageRecord(c.s, c.b, c.m, c.v, c.a);
    const D3D9StageRecord& stage = record.stages[c.stage];
    EXPECT_EQ(record.stageCount, c.stages) << c.name;
    EXPECT_EQ(stage.texCoordIndex, c.index) << c.name;
    EXPECT_EQ(stage.resultToTemp, 0) << c.name;
    EXPECT_EQ(stage.colorOp, c.colourOp) << c.name;
    EXPECT_EQ(stage.colorArg1, c.colour1) << c.name;
    EXPECT_EQ(stage.colorArg2, c.colour2) << c.name;
    EXPECT_EQ(stage.alphaOp, c.alphaOp) << c.name;
    EXPECT_EQ(stage.alphaArg1, c.alpha1) << c.name;
    EXPECT_EQ(stage.alphaArg2, c.alpha2) << c.name;
  }
}

std::string RenderStateCall(D3DRENDERSTATETYPE state, DWORD value) {
  return "SetRenderState " + std::to_string(state) + " " + std::to_string(value);
}

class D3D9StageBlend : public ::testing::Test {
 protected:
  void SetUp() override {
    g_D3D9StateCache = {};
    for (D3D9StageRecord& stage : g_D3D9StateCache.blend.stages) {
      stage = {nullptr, 0, 0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
               D3DTOP_DISABLE};
    }
    g_D3D9StateCache.drawMode = 3;
    g_D3D9Renderer = {};
    g_D3D9Renderer.caps.MaxTextureBlendStages = 8;
    g_D3D9Renderer.caps.MaxAnisotropy = 1;
    g_D3D9Renderer.caps.PrimitiveMiscCaps = D3DPMISCCAPS_TSSARGTEMP | D3DPMISCCAPS_BLENDOP;
    g_D3D9DrawParams = {};
    g_D3D9DrawParams.alphaTestFunc = -1;
    g_D3D9DrawParams.stageRebuild = 1;
    g_D3D9VertexBatch = {};
    g_GraphicsSystem.drawTargetAlpha = 0;
    g_GraphicsSystem.shaderSupport = 0;
    Graphics_D3D9_ShaderConstBank_Init(&g_D3D9ShaderConstBank);
    g_D3D9Api.device = static_cast<IDirect3DDevice9*>(layer.MakeObject("device"));
    texture = static_cast<IDirect3DBaseTexture9*>(layer.MakeObject("texture"));
    blend = static_cast<IDirect3DBaseTexture9*>(layer.MakeObject("blend"));
    D3D9StateCache_SetFlushFunction([] {});
  }
  void TearDown() override {
    D3D9StateCache_SetFlushFunction(nullptr);
    g_GraphicsSystem.shaderSupport = 0;
  }
  bool Sent(const std::string& line) const {
    for (const std::string& call : layer.calls()) {
      if (call == line) return true;
    }
    return false;
  }
  // Pixel shaders in use, the texture under a blend graph of the kind.
  D3D9DrawParams& UnderBlendGraphWithShaders(int kind) {
    g_GraphicsSystem.shaderSupport = 1;
    D3D9DrawParams& p = g_D3D9DrawParams;
    p.texture = texture;
    p.blendTexture = blend;
    p.blendGraphKind = kind;
    return p;
  }
  int Rebuild() {
    g_D3D9DrawParams.stageRebuild = 1;
    layer.ClearCalls();
    return Graphics_D3D9_StateCache_ApplyStageBlend(nullptr, 0, 0, 1);
  }
  // Registers the ShadowMap type and makes one map whose texture is the recorded "shadow map"
  // object held in `objects`; the record comes back through `record`. 0 when anything failed.
  int MakeShadowMap(D3D9ShadowMapObjects* objects, ShadowMapHandleData** record) {
    if (Handle_RegisterType(HandleType_ShadowMap, static_cast<int>(sizeof(ShadowMapHandleData)), 8192,
                            ShadowMapHandle_OnCreate, ShadowMapHandle_OnDelete, nullptr, L"ShadowMap") != 0) {
      return 0;
    }
    const int shadowMap = Handle_Create(HandleType_ShadowMap, 0, -1);
    if (shadowMap <= 0) return 0;
    *record = ShadowMapHandle_GetRecord(shadowMap, 0);
    if (*record == nullptr || (*record)->backEnd == nullptr) return 0;
    objects->texture = static_cast<IDirect3DTexture9*>(layer.MakeObject("shadow map"));
    (*record)->backEnd->objects[0] = objects;
    return shadowMap;
  }
  D3D9RecordingLayer layer;
  IDirect3DBaseTexture9* texture = nullptr;
  IDirect3DBaseTexture9* blend = nullptr;
};

TEST_F(D3D9StageBlend, BlendModeZeroTakesTheRowTheTextureAndTargetAskFor) {
  D3D9DrawParams& p = g_D3D9DrawParams;
  // An alpha-channel texture in mode 0 draws as mode 1.
  p.texture = texture;
  p.alphaChannelBlend = 1;
  ASSERT_EQ(Rebuild(), 0);
  EXPECT_TRUE(Sent(RenderStateCall(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA)));
  EXPECT_TRUE(Sent(RenderStateCall(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA)));
  EXPECT_TRUE(Sent(RenderStateCall(D3DRS_ALPHABLENDENABLE, TRUE)));
  EXPECT_EQ(g_D3D9VertexBatch.textureCount, 1);
  EXPECT_TRUE(Sent("SetTexture 0 texture"));
  // No texture on a target with alpha: row 14, ONE / ZERO with blending on.
  p.texture = nullptr;
  p.alphaChannelBlend = 0;
  g_GraphicsSystem.drawTargetAlpha = 1;
  ASSERT_EQ(Rebuild(), 0);
  EXPECT_TRUE(Sent(RenderStateCall(D3DRS_SRCBLEND, D3DBLEND_ONE)));
  EXPECT_TRUE(Sent(RenderStateCall(D3DRS_DESTBLEND, D3DBLEND_ZERO)));
  EXPECT_EQ(g_D3D9StateCache.blend.alphaBlendEnable, static_cast<DWORD>(TRUE));
  EXPECT_EQ(g_D3D9VertexBatch.textureCount, 0);
  EXPECT_TRUE(Sent("SetTexture 0 null"));
}

TEST_F(D3D9StageBlend, TransparentColourTestsAlphaAboveSixteenAndDepthUsesTheTexturesAlpha) {
  D3D9DrawParams& p = g_D3D9DrawParams;
  p.texture = texture;
  p.alphaTestTexture = 1;
  ASSERT_EQ(Rebuild(), 0);
  EXPECT_TRUE(Sent(RenderStateCall(D3DRS_ALPHAREF, 16)));
  EXPECT_TRUE(Sent(RenderStateCall(D3DRS_ALPHAFUNC, D3DCMP_GREATER)));
  EXPECT_TRUE(Sent(RenderStateCall(D3DRS_ALPHATESTENABLE, TRUE)));
  // A plain texture with depth testing on still takes its alpha (alpha source 2); depth values
  // that turn the test off (0, and 2, which sends ZENABLE FALSE) leave the vertex alpha alone.
  p.alphaTestTexture = 0;
  struct Case {
    const char* name;
    int depth;
    int alphaOp, alphaArgument;
  };
  const Case cases[] = {
      {"depth on: the texture's alpha", 1, D3DTOP_SELECTARG1, D3DTA_TEXTURE},
      {"depth off: the vertex alpha", 0, D3DTOP_SELECTARG2, D3DTA_DIFFUSE},
      {"depth value 2 is off: the vertex alpha", 2, D3DTOP_SELECTARG2, D3DTA_DIFFUSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Graphics_D3D9_StateCache_SetDepthEnable(c.depth), 0);
    ASSERT_EQ(Rebuild(), 0);
    const D3D9StageRecord& stage = g_D3D9StateCache.blend.stages[0];
    EXPECT_EQ(stage.alphaOp, c.alphaOp);
    EXPECT_EQ(c.alphaOp == D3DTOP_SELECTARG1 ? stage.alphaArg1 : stage.alphaArg2, c.alphaArgument);
    EXPECT_EQ(g_D3D9StateCache.blend.alphaTestEnable, static_cast<DWORD>(FALSE));
  }
}

TEST_F(D3D9StageBlend, ThresholdBlendGraphTable) {
  struct Case {
    const char* name;
    int threshold, range, alphaChannel;
    int suppress;
    DWORD alphaTest, alphaRef, alphaFunc, factor;
    int stage0AlphaOp, stage1AlphaOp;
  };
  const Case cases[] = {
      {"threshold 255 drops the draw", 255, 200, 0, 1, FALSE, 0, 0, 0xFFFFFFFF, D3DTOP_SUBTRACT, D3DTOP_MODULATE},
      {"range 200, threshold 0", 0, 200, 0, 0, FALSE, 0, 0, 0xFFFFFFFF, D3DTOP_ADD, D3DTOP_MODULATE},
      {"range 64, threshold 128", 128, 64, 0, 0, FALSE, 0, 0, 0x61FFFFFF, D3DTOP_SUBTRACT, D3DTOP_MODULATE4X},
      {"range 100, threshold 0", 0, 100, 0, 0, FALSE, 0, 0, 0x80FFFFFF, D3DTOP_ADD, D3DTOP_MODULATE2X},
      {"range 2, threshold 0", 0, 2, 0, 0, FALSE, 0, 0, 0x40FFFFFF, D3DTOP_ADD, D3DTOP_MODULATE4X},
      {"range 2, threshold 60", 60, 2, 0, 0, FALSE, 0, 0, 0x0CFFFFFF, D3DTOP_SUBTRACT, D3DTOP_MODULATE4X},
      {"range 65, threshold 30", 30, 65, 0, 0, FALSE, 0, 0, 0x53FFFFFF, D3DTOP_ADD, D3DTOP_MODULATE2X},
      {"range 128, threshold 200", 200, 128, 0, 0, FALSE, 0, 0, 0xADFFFFFF, D3DTOP_SUBTRACT, D3DTOP_MODULATE2X},
      {"range 128, threshold 200 with alpha channel", 200, 128, 1, 0, FALSE, 0, 0, 0xADFFFFFF, D3DTOP_SUBTRACT,
       D3DTOP_MODULATE2X},
      {"range 1, threshold 0 with alpha channel", 0, 1, 1, 0, TRUE, 1, D3DCMP_GREATEREQUAL, 0x00FFFFFF, D3DTOP_ADD,
       D3DTOP_MODULATE},
      {"range 0, threshold 90", 90, 0, 0, 0, TRUE, 90, D3DCMP_GREATEREQUAL, 0x00FFFFFF, D3DTOP_ADD, D3DTOP_MODULATE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D3D9DrawParams& p = g_D3D9DrawParams;
    p.texture = texture;
    p.blendTexture = blend;
    p.blendGraphKind = 1;
    p.blendGraphBorderParam = c.threshold;
    p.blendGraphBorderRange = c.range;
    p.alphaChannelBlend = c.alphaChannel;
    ASSERT_EQ(Rebuild(), 0);
    const D3D9StageBlendDesc& sent = g_D3D9StateCache.blend;
    EXPECT_EQ(g_D3D9VertexBatch.suppressDraw, c.suppress);
    EXPECT_EQ(g_D3D9VertexBatch.textureCount, 2);
    EXPECT_EQ(sent.alphaTestEnable, c.alphaTest);
    if (c.alphaTest) {
      EXPECT_EQ(sent.alphaRef, c.alphaRef);
      EXPECT_EQ(sent.alphaFunc, c.alphaFunc);
    }
    if (c.range >= 2) {
      EXPECT_EQ(sent.textureFactor, c.factor);
      EXPECT_EQ(sent.stages[0].alphaOp, c.stage0AlphaOp);
      EXPECT_EQ(sent.stages[1].alphaOp, c.stage1AlphaOp);
    } else {
      EXPECT_EQ(sent.textureFactor, c.factor);
    }
    EXPECT_EQ(sent.stages[0].texture, blend);
    EXPECT_EQ(sent.stages[c.alphaChannel ? 2 : 1].texture, texture);
  }
}

TEST_F(D3D9StageBlend, TextureChangeAloneRebindsWithoutStageStates) {
  struct Case {
    const char* name;
    bool blendTexture;
    int kind;
    Calls expected;
  };
  const Case cases[] = {
      {"no blend texture", false, 0, {"SetTexture 0 other", "SetTexture 257 other"}},
      {"blend graph kind 0",
       true,
       0,
       {"SetTexture 0 blend", "SetTexture 257 blend", "SetTexture 1 other", "SetTexture 258 other", "SetTexture 3 other",
        "SetTexture 260 other"}},
  };
  IDirect3DBaseTexture9* other = static_cast<IDirect3DBaseTexture9*>(layer.MakeObject("other"));
  for (const Case& c : cases) {
    D3D9DrawParams& p = g_D3D9DrawParams;
    p.texture = texture;
    p.blendTexture = c.blendTexture ? blend : nullptr;
    p.blendGraphKind = c.kind;
    ASSERT_EQ(Rebuild(), 0);
    p.texture = other;
    p.texturesChanged = 1;
    layer.ClearCalls();
    ASSERT_EQ(Graphics_D3D9_StateCache_ApplyStageBlend(nullptr, 0, 0, 1), 0) << c.name;
    EXPECT_EQ(layer.calls(), c.expected) << c.name;
    EXPECT_EQ(p.texturesChanged, 0);
    // Nothing pending: nothing to do.
    EXPECT_EQ(Graphics_D3D9_StateCache_ApplyStageBlend(nullptr, 0, 0, 1), -1) << c.name;
  }
}

TEST_F(D3D9StageBlend, UnchangedRebuildSendsNothingAndTheShaderPathSendsNoStageStates) {
  D3D9DrawParams& p = g_D3D9DrawParams;
  p.texture = texture;
  ASSERT_EQ(Rebuild(), 0);
  EXPECT_FALSE(layer.CallsStartingWith("SetTextureStageState").empty());
  ASSERT_EQ(Rebuild(), 0);
  EXPECT_TRUE(layer.calls().empty());
  // Shaders on, no texture, blend mode 12: the no-texture shader of its set, no stage operations.
  g_GraphicsSystem.shaderSupport = 1;
  p.texture = nullptr;
  p.blendMode = 12;
  ASSERT_EQ(Rebuild(), 0);
  EXPECT_TRUE(layer.CallsStartingWith("SetTextureStageState").empty());
  EXPECT_EQ(g_D3D9StateCache.blend.stageCount, 0);
}

// Pixel shaders in use change nothing for a blend graph: its stages are sent and no library
// shader stays bound.
TEST_F(D3D9StageBlend, ShadersInUseStillDrawABlendGraphOnTheStages) {
  IDirect3DPixelShader9* shader = static_cast<IDirect3DPixelShader9*>(layer.MakeObject("shader"));
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    // As a one-texture draw on the shader path leaves it.
    g_D3D9StateCache.pixelShader = shader;
    g_D3D9StateCache.pixelShaderByLibrary = 1;
    D3D9DrawParams& p = UnderBlendGraphWithShaders(kind);
    p.blendGraphBorderParam = 128;
    p.blendGraphBorderRange = 64;
    ASSERT_EQ(Rebuild(), 0);
    EXPECT_EQ(g_D3D9StateCache.pixelShader, nullptr);
    EXPECT_EQ(g_D3D9StateCache.pixelShaderByLibrary, 0);
    EXPECT_FALSE(layer.CallsStartingWith("SetTextureStageState").empty());
    EXPECT_EQ(g_D3D9StateCache.blend.stages[kind == 2 ? 1 : 0].texture, blend);
    EXPECT_EQ(g_D3D9StateCache.blend.stages[kind == 2 ? 0 : 1].texture, texture);
    if (kind == 1) {
      EXPECT_EQ(g_D3D9StateCache.blend.stages[1].alphaOp, D3DTOP_MODULATE4X);
    }
    // The rebind of a texture change binds the stages' places too.
    p.texturesChanged = 1;
    layer.ClearCalls();
    ASSERT_EQ(Graphics_D3D9_StateCache_ApplyStageBlend(nullptr, 0, 0, 1), 0);
    EXPECT_EQ(g_D3D9StateCache.blend.stages[0].texture, kind == 2 ? texture : blend);
  }
}

// The shader path gives the factor to its constant alone: the stages drawn after it send the
// factor they need, even one the cache last saw on the shader path.
TEST_F(D3D9StageBlend, TheStagesAfterTheShaderPathSendTheirFactor) {
  D3D9DrawParams& p = UnderBlendGraphWithShaders(0);
  p.blendGraphRatio = 0x12;
  ASSERT_EQ(Rebuild(), 0);
  EXPECT_TRUE(Sent(RenderStateCall(D3DRS_TEXTUREFACTOR, 0x12FFFFFF)));
  p.blendTexture = nullptr;
  ASSERT_EQ(Rebuild(), 0);
  EXPECT_FALSE(Sent(RenderStateCall(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF)));
  p.blendTexture = blend;
  p.blendGraphRatio = 0xFF;
  ASSERT_EQ(Rebuild(), 0);
  EXPECT_TRUE(Sent(RenderStateCall(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF)));
}

// Without a vertex shader stage 0's coordinate index also routes what the one-texture shader
// reads: after a kind-2 blend graph (graph coordinates from set 1) it goes back to set 0.
TEST_F(D3D9StageBlend, TheShaderPathTakesBackCoordinateSetZero) {
  D3D9DrawParams& p = UnderBlendGraphWithShaders(2);
  ASSERT_EQ(Rebuild(), 0);
  EXPECT_EQ(g_D3D9StateCache.blend.stages[0].texCoordIndex, 1);
  p.blendTexture = nullptr;
  ASSERT_EQ(Rebuild(), 0);
  EXPECT_EQ(g_D3D9StateCache.blend.stages[0].texCoordIndex, 0);
  EXPECT_TRUE(Sent("SetTextureStageState 0 " + std::to_string(D3DTSS_TEXCOORDINDEX) + " 0"));
}

TEST_F(D3D9StageBlend, CustomBlendAndKeptTargetAlpha) {
  D3D9DrawParams& p = g_D3D9DrawParams;
  p.blendMode = 32;
  p.customBlendEnable = 1;
  p.customSrc = 6;   // DESTCOLOR
  p.customDest = 0;  // ZERO
  p.customOp = 2;    // REVSUBTRACT
  p.keepTargetAlpha = 1;
  ASSERT_EQ(Rebuild(), 0);
  const D3D9StageBlendDesc& sent = g_D3D9StateCache.blend;
  EXPECT_EQ(sent.srcBlend, static_cast<DWORD>(D3DBLEND_DESTCOLOR));
  EXPECT_EQ(sent.destBlend, static_cast<DWORD>(D3DBLEND_ZERO));
  EXPECT_EQ(sent.blendOp, static_cast<DWORD>(D3DBLENDOP_REVSUBTRACT));
  EXPECT_EQ(sent.separateAlphaBlendEnable, static_cast<DWORD>(TRUE));
  EXPECT_EQ(sent.srcBlendAlpha, static_cast<DWORD>(D3DBLEND_ZERO));
  EXPECT_EQ(sent.destBlendAlpha, static_cast<DWORD>(D3DBLEND_ONE));
  // Blend mode 3 without blend operations: the subtract row is not taken.
  g_D3D9Renderer.caps.PrimitiveMiscCaps = D3DPMISCCAPS_TSSARGTEMP;
  p.blendMode = 3;
  p.keepTargetAlpha = 0;
  ASSERT_EQ(Rebuild(), 0);
  EXPECT_EQ(sent.srcBlend, static_cast<DWORD>(D3DBLEND_INVDESTCOLOR));
  EXPECT_EQ(sent.stages[0].colorOp, D3DTOP_SELECTARG1);
  g_D3D9Renderer.caps.PrimitiveMiscCaps = D3DPMISCCAPS_TSSARGTEMP | D3DPMISCCAPS_BLENDOP;
  ASSERT_EQ(Rebuild(), 0);
  EXPECT_EQ(sent.blendOp, static_cast<DWORD>(D3DBLENDOP_REVSUBTRACT));
  // Without a device nothing happens.
  g_D3D9Api.device = nullptr;
  EXPECT_EQ(Rebuild(), -1);
}

// Shadow maps selected for drawing take stages 8-10: a valid one gets clamped addressing and
// linear filters and widens the stages sent; an invalid one leaves its stage empty.
TEST_F(D3D9StageBlend, SelectedShadowMapsTakeStagesEightToTen) {
  // The map's Direct3D 9 objects: its texture is what stage 9 samples.
  D3D9ShadowMapObjects objects = {};
  ShadowMapHandleData* record = nullptr;
  const int shadowMap = MakeShadowMap(&objects, &record);
  ASSERT_GT(shadowMap, 0);
  GraphicsSystemState& g = g_GraphicsSystem;
  g.shadowMapSlotCount = 2;
  g.shadowMapSlots[0] = shadowMap + 1;  // not a handle
  g.shadowMapSlots[1] = shadowMap;
  g.shadowMapSlots[2] = 0;
  g_D3D9DrawParams.texture = texture;
  ASSERT_EQ(Rebuild(), 0);
  EXPECT_TRUE(Sent("SetSamplerState 9 1 3"));   // ADDRESSU CLAMP
  EXPECT_TRUE(Sent("SetSamplerState 9 3 3"));   // ADDRESSW CLAMP
  EXPECT_TRUE(Sent("SetSamplerState 9 7 2"));   // MIPFILTER LINEAR
  EXPECT_FALSE(Sent("SetSamplerState 8 1 3"));
  EXPECT_EQ(g_D3D9StateCache.mipFilter[9], D3DTEXF_LINEAR);
  EXPECT_EQ(g_D3D9StateCache.drawMode, 3);
  EXPECT_EQ(g_D3D9StateCache.addressW[9], D3DTADDRESS_CLAMP);
  EXPECT_TRUE(Sent("SetTexture 9 shadow map"));
  EXPECT_FALSE(Sent("SetTexture 8 shadow map"));
  record->backEnd->objects[0] = nullptr;
  g.shadowMapSlotCount = 0;
  g.shadowMapSlots[0] = g.shadowMapSlots[1] = 0;
  Handle_UnregisterType(HandleType_ShadowMap);
}

// A caller's description with handles in its texture words: a graph handle or a ShadowMap
// handle is bound as its texture, anything else leaves the stage empty.
TEST_F(D3D9StageBlend, DescriptionHandlesResolveToShadowMapsToo) {
  D3D9ShadowMapObjects objects = {};
  ShadowMapHandleData* record = nullptr;
  const int shadowMap = MakeShadowMap(&objects, &record);
  ASSERT_GT(shadowMap, 0);
  D3D9StageBlendDesc desc = g_D3D9StateCache.blend;
  desc.stageCount = 10;
  desc.stages[8].texture = reinterpret_cast<IDirect3DBaseTexture9*>(static_cast<intptr_t>(shadowMap));
  desc.stages[9].texture = reinterpret_cast<IDirect3DBaseTexture9*>(static_cast<intptr_t>(shadowMap + 1));
  layer.ClearCalls();
  EXPECT_EQ(Graphics_D3D9_StateCache_ApplyStageBlend(&desc, 1, 1, 0), 0);
  EXPECT_TRUE(Sent("SetTexture 8 shadow map"));
  EXPECT_EQ(g_D3D9StateCache.blend.stages[8].texture, static_cast<IDirect3DBaseTexture9*>(objects.texture));
  EXPECT_EQ(g_D3D9StateCache.blend.stages[9].texture, nullptr);
  record->backEnd->objects[0] = nullptr;
  Handle_UnregisterType(HandleType_ShadowMap);
}

}  // namespace

namespace {

// Mode 11 draws the type-0 mix and then moves it toward white as its alpha falls, in a stage of
// its own after the mix's. The texture-colour override takes the colour of the mix's stages (the
// first from the vertex colour, the others passing it on) and leaves that last stage as it is,
// with and without colour modulation and vertex alpha.
TEST_F(D3D9StageBlend, TheColourOverrideKeepsTheTowardWhiteStageOfModeEleven) {
  struct Case {
    int modulation, vertexAlpha;
    int stages;
  };
  for (const Case& c : {Case{0, 0, 3}, Case{1, 1, 4}, Case{0, 1, 4}}) {
    SCOPED_TRACE("M" + std::to_string(c.modulation) + "V" + std::to_string(c.vertexAlpha));
    D3D9DrawParams& p = g_D3D9DrawParams;
    p.texture = texture;
    p.blendTexture = blend;
    p.blendGraphKind = 0;
    p.blendGraphRatio = 96;
    p.blendMode = 11;
    p.textureColorOverride = 1;
    p.useVertexColor = c.modulation;
    p.useVertexAlpha = c.vertexAlpha;
    ASSERT_EQ(Rebuild(), 0);
    const D3D9StageBlendDesc& sent = g_D3D9StateCache.blend;
    ASSERT_EQ(sent.stageCount, c.stages);
    EXPECT_EQ(sent.stages[0].colorOp, D3DTOP_SELECTARG1);
    EXPECT_EQ(sent.stages[0].colorArg1, D3DTA_DIFFUSE);
    for (int i = 1; i < c.stages - 1; ++i) {
      EXPECT_EQ(sent.stages[i].colorOp, D3DTOP_SELECTARG1) << i;
      EXPECT_EQ(sent.stages[i].colorArg1, D3DTA_CURRENT) << i;
    }
    const D3D9StageRecord& last = sent.stages[c.stages - 1];
    EXPECT_EQ(last.colorOp, D3DTOP_BLENDCURRENTALPHA);
    EXPECT_EQ(last.colorArg1, D3DTA_CURRENT);
    EXPECT_EQ(last.colorArg2, D3DTA_TFACTOR);
    EXPECT_EQ(sent.destBlend, static_cast<DWORD>(D3DBLEND_SRCCOLOR));
  }
}

}  // namespace
