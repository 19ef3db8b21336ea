// The Direct3D 9 shader packs as the program carries them: the base archive holds, by name,
// shader model 2 code for every shader the stage set-up selects and the mask shaders; the
// colour-mix table keeps its sizes apart from its codes; the light-tuple tables and the variant
// numbers of the model shaders.
#include "media/windows/d3d9/d3d9_shaders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "media/base/memory.h"
#include "media/graphics/graphics_system.h"
#include "media/windows/d3d9/d3d9_state_cache.h"

namespace {

using namespace DiVod;

// The first and last tokens of a file of the base archive; false when it is missing.
bool Tokens(const std::string& name, uint32_t* first, uint32_t* last) {
  int size = 0;
  void* code = Graphics_D3D9_ShaderArchive_ReadFile(1, name.c_str(), &size);
  if (code == nullptr) return false;
  const bool whole = size >= 8 && size % 4 == 0;
  if (whole) {
    std::memcpy(first, code, 4);
    std::memcpy(last, static_cast<const uint8_t*>(code) + size - 4, 4);
  }
  Mem_Free(code);
  return whole;
}

TEST(D3D9ShaderPacks, BaseArchiveHoldsShaderModelTwoCodeForEveryNameTheBackEndSelects) {
  ASSERT_EQ(Graphics_D3D9_ShaderArchive_Load(), 1);
  // A second load finds them ready.
  ASSERT_EQ(Graphics_D3D9_ShaderArchive_Load(), 1);
  std::string names[160];
  int count = 0;
  for (int set = 0; set < D3D9StageSetCount; ++set) {
    names[count++] = "ps_nonetex_type" + std::to_string(set) + "_ach0.pso";
    for (const char* variant :
         {"_igcolor0_igtalpha0", "_igcolor0_igtalpha1", "_igcolor1_igtalpha0", "_igcolor1_igtalpha1"})
      names[count++] = "ps_blend0_type" + std::to_string(set) + variant + "_ach0.pso";
  }
  names[count++] = "ps_mask_blend.pso";
  for (const char* channel : {"cha", "chr", "chg", "chb"}) {
    names[count++] = std::string("ps_mask_blend_use_grhandle_") + channel + ".pso";
    names[count++] = std::string("ps_mask_blend_use_grhandle_") + channel + "_reverse.pso";
  }
  for (int i = 0; i < count; ++i) {
    uint32_t first = 0, last = 0;
    ASSERT_TRUE(Tokens(names[i], &first, &last)) << names[i];
    EXPECT_EQ(first, 0xFFFF0200u) << names[i];  // ps_2_0
    EXPECT_EQ(last, 0x0000FFFFu) << names[i];
  }
  uint32_t first = 0, last = 0;
  ASSERT_TRUE(Tokens("Base2DVertexShader.vso", &first, &last));
  EXPECT_EQ(first, 0xFFFE0200u);  // vs_2_0
  EXPECT_EQ(last, 0x0000FFFFu);
  // Names the set-up never selects are left out (no blend-graph variant at all: a blend graph is
  // drawn on the stages); the filter archive holds filter shaders only, and every colour-mix code
  // is there.
  EXPECT_FALSE(Tokens("ps_nonetex_type0_ach1.pso", &first, &last));
  for (const char* name :
       {"ps_blend1_type0_igcolor0_igtalpha0_ach0.pso", "ps_blend2_type4_igcolor0_igtalpha0_ach0.pso",
        "ps_blend3_type6_igcolor1_igtalpha1_ach0.pso"})
    EXPECT_FALSE(Tokens(name, &first, &last)) << name;
  EXPECT_EQ(Graphics_D3D9_ShaderArchive_ReadFile(3, "ps_mask_blend.pso", nullptr), nullptr);
  for (const D3D9ShaderCode& entry : g_D3D9ColourMixCodes) EXPECT_NE(entry.code, nullptr);
  EXPECT_EQ(Graphics_D3D9_ShaderArchive_Release(), 1);
  EXPECT_FALSE(Tokens("ps_mask_blend.pso", &first, &last));
  // Loaded again after a release (the text was decoded once and stays decoded).
  ASSERT_EQ(Graphics_D3D9_ShaderArchive_Load(), 1);
  EXPECT_TRUE(Tokens("ps_mask_blend.pso", &first, &last));
  Graphics_D3D9_ShaderArchive_Release();
}

TEST(D3D9ShaderPacks, LightTuplesNumberInNestedLoopOrder) {
  ASSERT_EQ(Graphics_D3D9_ShaderArchive_Load(), 1);
  const D3D9VariantTables& t = g_D3D9VariantTables;
  struct Case {
    int value, expected;
  };
  const Case cases[] = {
      {t.b[0][0][0], 0}, {t.b[1][0][0], 1}, {t.b[1][1][0], 2}, {t.b[1][1][1], 3}, {t.b[2][0][0], 4},
      {t.b[3][3][3], 19}, {t.c[1][0][0], 1}, {t.c[2][2][2], 9}, {t.a[0][0][0][0][0][0], 0},
      {t.a[1][0][0][0][0][0], 1}, {t.a[3][3][3][3][3][3], 83},
      // Tuples that rise are left at 0.
      {t.b[0][1][0], 0}, {t.a[3][3][3][3][0][1], 0},
  };
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) EXPECT_EQ(cases[i].value, cases[i].expected) << i;
  Graphics_D3D9_ShaderArchive_Release();
}

TEST(D3D9ShaderPacks, VariantNumbersFollowLightsFogAndShadowMaps) {
  ASSERT_EQ(Graphics_D3D9_ShaderArchive_Load(), 1);
  D3D9StateCache& c = g_D3D9StateCache;
  GraphicsSystemState& g = g_GraphicsSystem;
  const D3D9StateCache savedCache = c;
  g.shaderSupport = 1;
  c.lighting = 1;
  for (int i = 0; i < 6; ++i) c.lightEnabled[i] = i < 3;
  for (int i = 0; i < 3; ++i) c.lights[i].Type = D3DLIGHT_DIRECTIONAL;
  c.fogEnable = 1;
  c.fogVertexMode = D3DFOG_LINEAR;
  g.shadowMapSlots[0] = g.shadowMapSlots[1] = g.shadowMapSlots[2] = 0;
  g.shadowMapInSetup = 0;
  Graphics_D3D9_Shader_RefreshVariantIndex();
  const D3D9ShaderVariants& v = g_D3D9ShaderVariants;
  EXPECT_EQ(v.vertex3Lights, 2 * (19 + 60));
  EXPECT_EQ(v.pixel3Lights, 2 * 9);
  EXPECT_EQ(v.fogShadow, 3);
  EXPECT_EQ(v.moreLights, 0);
  // A fourth light, a shadow map and fog off.
  c.lightEnabled[3] = 1;
  c.lights[3].Type = D3DLIGHT_POINT;
  c.fogEnable = 0;
  g.shadowMapSlots[1] = 5;
  Graphics_D3D9_Shader_RefreshVariantIndex();
  EXPECT_EQ(v.moreLights, 1);
  EXPECT_EQ(v.fogShadow, 24);
  EXPECT_EQ(v.vertex3Lights, 2 * (19 + 20 * 24));
  EXPECT_EQ(v.vertex6Lights, 2 * (g_D3D9VariantTables.a[3][3][3][1][0][0] + 40320));
  // Without programmable shaders nothing changes.
  g.shaderSupport = 0;
  c.lighting = 0;
  Graphics_D3D9_Shader_RefreshVariantIndex();
  EXPECT_EQ(v.moreLights, 1);
  g.shadowMapSlots[1] = 0;
  c = savedCache;
  Graphics_D3D9_ShaderArchive_Release();
}

}  // namespace
