// Materials and texture stages of the Direct3D 9 model back end: the blend tables of both
// passes, the shader-index digits, the texture-scale rule and the fixed-function stage chains
// against tables written from the design; then the material set-up on the recording device
// (visibility and specular thresholds, shadow-map drawing, the stages sent as operations).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "media/graphics/graphics_system.h"
#include "media/model/model_draw.h"
#include "media/model/model_system.h"
#include "media/windows/d3d9/d3d9_draw_params.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "media/windows/model/d3d9_model_material.h"
#include "tests/media/windows/d3d9/d3d9_recorded_library.h"

namespace {

using namespace DiVod;

constexpr DWORD kLeft = 0xEEEE;  // a value the pass under test must keep

// The four blend fields of a stage descriptor in a fixed order, so that a table row such as {1, 5,
// 6, 1} reads as enabled, source factor 5 (SRCALPHA), destination factor 6 (INVSRCALPHA),
// operation 1 (ADD).
struct Blend {
  DWORD enable, source, destination, operation;
};

Blend BlendOf(const D3D9StageBlendDesc& d) { return {d.alphaBlendEnable, d.srcBlend, d.destBlend, d.blendOp}; }

// Uses EXPECT rather than ASSERT, so one wrong field does not hide the other three; the text in
// what tells which table row failed, since the callers loop over many.
void ExpectBlend(const Blend& got, const Blend& want, const std::string& what) {
  EXPECT_EQ(got.enable, want.enable) << what;
  EXPECT_EQ(got.source, want.source) << what;
  EXPECT_EQ(got.destination, want.destination) << what;
  EXPECT_EQ(got.operation, want.operation) << what;
}

// Seeds the global state cache with the factors 7, 8, 9, which differ from every blending row of
// the tables and from kLeft. A result can thus be traced to its origin: the cache, the blend table
// or the descriptor's earlier content. The cache outlives the test, so its blend part is saved and
// put back whole.
class CachedBlend : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = g_D3D9StateCache.blend;
    g_D3D9StateCache.blend.srcBlend = 7;
    g_D3D9StateCache.blend.destBlend = 8;
    g_D3D9StateCache.blend.blendOp = 9;
  }
  void TearDown() override { g_D3D9StateCache.blend = saved; }
  D3D9StageBlendDesc saved;
};

TEST_F(CachedBlend, NormalPassBlendsByTheTable) {
  // Mode 0 and modes without an entry: no blending with the cache's factors (7, 8, 9).
  const Blend none = {0, 7, 8, 9};
  struct Case {
    int mode, premultiplied;
    Blend want;
  };
  // Premultiplied swaps source factor 5 (SRCALPHA) for 2 (ONE) in modes 1, 2 and 3; mode 10 keeps
  // 5 even when premultiplied. Mode 3 uses operation 3 (REVSUBTRACT), so the source is taken away
  // from the target. Modes 4 and 11 multiply the target by the source colour (ZERO, SRCCOLOR).
  // Modes 15, 31 and -3 check that a number outside the named modes also ends as no blending.
  const Case cases[] = {
      {0, 0, none},          {0, 1, none},          {1, 0, {1, 5, 6, 1}},  {1, 1, {1, 2, 6, 1}},
      {2, 0, {1, 5, 2, 1}},  {2, 1, {1, 2, 2, 1}},  {3, 0, {1, 5, 2, 3}},  {3, 1, {1, 2, 2, 3}},
      {4, 0, {1, 1, 3, 1}},  {11, 1, {1, 1, 3, 1}}, {10, 1, {1, 5, 6, 1}}, {14, 0, {1, 2, 1, 1}},
      {5, 0, none},          {6, 1, none},          {7, 0, none},          {8, 0, none},
      {9, 0, none},          {12, 0, none},         {13, 1, none},         {15, 0, none},
      {31, 0, none},         {-3, 0, none},
  };
  for (const Case& c : cases) {
    D3D9StageBlendDesc d = {};
    // Pre-filling with kLeft shows that the normal pass writes all four fields for every mode: a
    // field it skipped would still read 0xEEEE, while a "no blending" row must show the cached 7,
    // 8, 9.
    d.alphaBlendEnable = d.srcBlend = d.destBlend = d.blendOp = kLeft;
    MV1_D3D9_SetMaterialBlend(c.mode, c.premultiplied, &d);
    ExpectBlend(BlendOf(d), c.want, "mode " + std::to_string(c.mode) + " premultiplied " + std::to_string(c.premultiplied));
  }
}

TEST_F(CachedBlend, OutlinePassBlendsSourceAlphaAndKeepsTheRest) {
  const Blend kept = {kLeft, kLeft, kLeft, kLeft};
  struct Case {
    int mode;
    Blend want;
  };
  // Two kinds of "nothing special" differ here: mode 0 is written out as disabled with the cached
  // factors, while modes 3, 5, 9, 12 and 14 leave the descriptor as it came in. Modes 3 and 14 do
  // have entries in the normal pass, so the two tables are not interchangeable.
  const Case cases[] = {{0, {0, 7, 8, 9}}, {1, {1, 5, 6, 1}},  {10, {1, 5, 6, 1}}, {2, {1, 5, 2, 1}},
                        {4, {1, 1, 3, 1}}, {11, {1, 1, 3, 1}}, {3, kept},          {5, kept},
                        {9, kept},         {12, kept},         {14, kept}};
  for (const Case& c : cases) {
    D3D9StageBlendDesc d = {};
    d.alphaBlendEnable = d.srcBlend = d.destBlend = d.blendOp = kLeft;
    MV1_D3D9_SetOutlineBlend(c.mode, &d);
    ExpectBlend(BlendOf(d), c.want, "mode " + std::to_string(c.mode));
  }
  // A premultiplied instance: ONE in the normal pass, SRCALPHA in the outline pass.
  D3D9StageBlendDesc d = {};
  // Both passes write to the same descriptor in drawing order, so the outline call has to replace
  // the ONE left by the normal pass and not keep it.
  MV1_D3D9_SetMaterialBlend(1, 1, &d);
  EXPECT_EQ(d.srcBlend, static_cast<DWORD>(D3DBLEND_ONE));
  MV1_D3D9_SetOutlineBlend(1, &d);
  EXPECT_EQ(d.srcBlend, static_cast<DWORD>(D3DBLEND_SRCALPHA));
}

// The product goes in the top byte and the colour stays white: 200 x 0.5 = 100 = 0x64, and 255 x
// 0.999 = 254.745, which is cut to 254 = 0xFE. A factor just below full opacity therefore differs
// from 0xFFFFFFFF, the value for which the stage chains add no extra stage.
TEST(D3D9ModelMaterial, TextureFactorCarriesParameterTimesOpacity) {
  EXPECT_EQ(MV1_D3D9_TextureFactor(255, 1.0f), 0xFFFFFFFFu);
  EXPECT_EQ(MV1_D3D9_TextureFactor(200, 0.5f), 0x64FFFFFFu);
  EXPECT_EQ(MV1_D3D9_TextureFactor(255, 0.999f), 0xFEFFFFFFu) << "truncated toward zero";
  EXPECT_EQ(MV1_D3D9_TextureFactor(0, 1.0f), 0x00FFFFFFu);
}

// The digits are added to the four base words, each word being a mixed-radix number that selects a
// shader. Base values must come through unchanged when a material contributes nothing, as the
// first row checks with non-zero words.
TEST(D3D9ModelMaterial, ShaderIndexDigitsByMaterial) {
  struct Case {
    const char* what;
    D3D9MaterialDigits material;
    int specular;
    int base[4];
    int want[4];
  };
  // Base words whose digits the types 3 to 8 clear are all non-zero.
  const int w0 = 1 + 2 * 7 + 40 * 3 + 160 * 1 + 3840 * 2;  // 7975: every cleared digit set
  const int w1 = 2 * 9 + 20 * 5;                             // 118: weight-2 digit 9
  const int w3 = 2 * 83 + 168 * 3;                           // 670: weight-2 digit 83
  // Rows are best read as differences. Specular kind 1 counts only when the specular flag is
  // passed: word 1 goes from 1920 to 2001 = 1920 + 80 + 1, and word 3 from 161280 to 161953 =
  // 161280 + 672 + 1. For type 2, sphere kind 2 adds 320 to word 1 and kind 1 adds 640, while kind
  // 3, or a sphere texture of -1 whatever its kind, stays at 2880.
  const Case cases[] = {
      {"type 0 plain", {0, 0, 0, -1, 0, 1, 0, 0, 0}, 0, {w0, w1, 5, w3}, {w0, w1, 5, w3}},
      {"type 0 specular", {0, 0, 0, -1, 0, 1, 0, 0, 0}, 1, {0, 0, 0, 0}, {1, 1, 0, 1}},
      {"type 0 normal map and specular map", {0, 0, 0, -1, 0, 1, 0, 1, 1}, 0, {0, 0, 0, 0}, {160, 60, 4, 504}},
      {"type 0 two textures, layer kind 2", {0, 0, 0, -1, 0, 2, 2, 0, 0}, 0, {0, 0, 0, 0}, {0, 11520, 0, 48384}},
      {"type 1", {1, 0, 0, -1, 0, 1, 0, 0, 0}, 0, {0, 0, 0, 0}, {0, 1920, 0, 161280}},
      {"type 1 diffuse kind 2", {1, 2, 0, -1, 0, 1, 0, 0, 0}, 0, {0, 0, 0, 0}, {0, 2080, 0, 162624}},
      {"type 1 specular kind 1 without specular", {1, 0, 1, -1, 0, 1, 0, 0, 0}, 0, {0, 0, 0, 0}, {0, 1920, 0, 161280}},
      {"type 1 specular kind 1 with specular", {1, 0, 1, -1, 0, 1, 0, 0, 0}, 1, {0, 0, 0, 0}, {1, 2001, 0, 161953}},
      {"type 2 without sphere", {2, 0, 0, -1, 1, 1, 0, 0, 0}, 0, {0, 0, 0, 0}, {0, 2880, 0, 169344}},
      {"type 2 sphere kind 2", {2, 0, 0, 0, 2, 1, 0, 0, 0}, 0, {0, 0, 0, 0}, {0, 3200, 0, 172032}},
      {"type 2 sphere kind 1", {2, 0, 0, 3, 1, 1, 0, 0, 0}, 0, {0, 0, 0, 0}, {0, 3520, 0, 174720}},
      {"type 2 sphere kind 3", {2, 0, 0, 3, 3, 1, 0, 0, 0}, 0, {0, 0, 0, 0}, {0, 2880, 0, 169344}},
  };
  for (const Case& c : cases) {
    int words[4] = {c.base[0], c.base[1], c.base[2], c.base[3]};
    MV1_D3D9_AddMaterialDigits(words, c.material, c.specular);
    for (int w = 0; w < 4; ++w) EXPECT_EQ(words[w], c.want[w]) << c.what << " word " << w;
  }
  // Types 3 to 8 clear those digits, keep the others and carry 230400 x type in word 1, never
  // toon digits.
  for (int type = 3; type <= 8; ++type) {
    // The material asks for toon kinds and a sphere map on purpose, so a toon digit leaking into
    // these types would change a word.
    D3D9MaterialDigits material = {type, 2, 1, 0, 1, 1, 0, 0, 0};
    // The added amounts sit above the digits to be cleared and must survive. In word 1, 118 + 1000
    // = 1118 has weight-2 digit (1118 / 2) mod 10 = 9, so 18 goes and 1100 stays; type 3 then
    // gives 1100 + 691200 = 692300. In word 3, 670 + 168 = 838 has digit 419 mod 84 = 83, so 166
    // goes and 672 stays.
    int words[4] = {w0 + 3000 * 3840, w1 + 1000, 77, w3 + 84 * 2};
    MV1_D3D9_AddMaterialDigits(words, material, 0);
    EXPECT_EQ(words[0], 3000 * 3840) << "type " << type;
    EXPECT_EQ(words[1], 20 * 5 + 1000 + 230400 * type) << "type " << type;
    EXPECT_EQ(words[2], 77) << "type " << type;
    EXPECT_EQ(words[3], 168 * 3 + 84 * 2) << "type " << type;
  }
}

TEST(D3D9ModelMaterial, TextureScaleNeedsMoreThan1e4) {
  EXPECT_EQ(MV1_IsTextureScale(1.0f, 1.0f), 0);
  EXPECT_EQ(MV1_IsTextureScale(1.00005f, 1.0f), 0);
  EXPECT_EQ(MV1_IsTextureScale(1.0f, 0.99995f), 0);
  // 1 plus or minus 1e-4 itself, as a game's file stores it, is no scale.
  EXPECT_EQ(MV1_IsTextureScale(1.0001f, 1.0f), 0);
  // Neither stored float is exactly 1e-4 away from 1: 1.0001f and 0.9999f both lie about
  // 1.00017e-4 from it. A plain float test of the difference against 1e-4 would call them a scale,
  // so the comparison has to allow for this rounding.
  EXPECT_EQ(MV1_IsTextureScale(1.0f, 0.9999f), 0);
  EXPECT_EQ(MV1_IsTextureScale(1.0002f, 1.0f), 1);
  EXPECT_EQ(MV1_IsTextureScale(1.0f, 0.9998f), 1);
  EXPECT_EQ(MV1_IsTextureScale(2.0f, 2.0f), 1);
}

// "T<texture> i<coordinate> r<to temp> c<arg1>,<arg2>,<op> a<arg1>,<arg2>,<op>".
std::vector<std::string> Stages(const D3D9StageBlendDesc& d) {
  std::vector<std::string> out;
  // Walks stageCount records, so the closing disable stage is part of the text and a chain that is
  // too long or too short fails the comparison as well as a wrong field does.
  for (int i = 0; i < d.stageCount; ++i) {
    const D3D9StageRecord& s = d.stages[i];
    char line[96];
    std::snprintf(line, sizeof(line), "T%d i%d r%d c%d,%d,%d a%d,%d,%d", MV1_D3D9_StageHandleOf(s), s.texCoordIndex,
                  s.resultToTemp, s.colorArg1, s.colorArg2, s.colorOp, s.alphaArg1, s.alphaArg2, s.alphaOp);
    out.push_back(line);
  }
  return out;
}

TEST(D3D9ModelMaterial, FixedFunctionStageChains) {
  // D3DTA: 0 diffuse, 1 current, 2 texture, 3 factor, 4 specular, 5 temp. D3DTOP: 1 disable,
  // 2 select 1, 4 modulate, 5 modulate 2x, 7 add, 13 blend texture alpha, 14 blend factor alpha,
  // 16 blend current alpha. Handles: 101 first diffuse, 102 second, 103 sphere, 104 diffuse
  // gradation, 105 specular gradation.
  const std::string first = "T101 i0 r0 c2,0,4 a2,0,4", close = "T0 i0 r0 c2,0,1 a2,0,1";
  // Describes a stage that combines a texture's colour with arg2 and passes the current alpha on
  // unchanged (select argument 1, current). With these the first diffuse texture and the vertex
  // colour alone decide the alpha; temp 1 writes the result to TEMP and leaves CURRENT as it was.
  const auto keep = [](int texture, int index, int op, int arg2 = 1, int temp = 0) {
    return "T" + std::to_string(texture) + " i" + std::to_string(index) + " r" + std::to_string(temp) + " c2," +
           std::to_string(arg2) + "," + std::to_string(op) + " a1,1,2";
  };
  struct Case {
    const char* what;
    D3D9FixedStageInputs in;
    std::vector<std::string> want;
  };
  // Gives each texture role its own fixed handle, so a swapped texture shows up in the expected
  // text. The default factor 0xFFFFFFFF means no draw colour, which leaves out the extra stage
  // before the closing one.
  const auto inputs = [](int type, int count, int layer, int sphereStage, int sphereKind, int diffuseKind,
                         int specularKind, int temp, DWORD factor = 0xFFFFFFFF, int mode = 1) {
    return D3D9FixedStageInputs{type, count, 101, 102, layer, sphereStage, 103, sphereKind, 104, diffuseKind,
                                105, specularKind, temp, factor, mode};
  };
  // Mode 1 applies the draw colour by scaling alpha, but mode 11 multiplies the target by the
  // source colour, so its colour must fade toward white instead: BLENDFACTORALPHA gives current x
  // a + white x (1 - a), and with 0x80 a black texel becomes about 0.5. In the TEMP rows the
  // gradation result waits in TEMP while the highlight is formed from the first stage's CURRENT,
  // and the last stage joins the two.
  const Case cases[] = {
      {"one texture", inputs(0, 1, 0, 0, 0, 0, 0, 0), {first, close}},
      {"second layer kind 1 adds", inputs(0, 2, 1, 0, 0, 0, 0, 0), {first, keep(102, 1, 7), close}},
      {"second layer kind 2 modulates", inputs(0, 2, 2, 0, 0, 0, 0, 0), {first, keep(102, 1, 4), close}},
      {"second layer kind 3 doubles", inputs(0, 2, 3, 0, 0, 0, 0, 0), {first, keep(102, 1, 5), close}},
      {"second layer kind 0 blends by alpha", inputs(0, 2, 0, 0, 0, 0, 0, 0), {first, keep(102, 1, 13), close}},
      {"second layer kind 9 blends by alpha", inputs(0, 2, 9, 0, 0, 0, 0, 0), {first, keep(102, 1, 13), close}},
      {"type 6 as type 0", inputs(6, 2, 2, 0, 0, 0, 0, 0), {first, keep(102, 1, 4), close}},
      {"draw colour, mode 1", inputs(0, 1, 0, 0, 0, 0, 0, 0, 0x80FFFFFF, 1),
       {first, "T0 i0 r0 c1,-1,2 a1,3,4", close}},
      {"draw colour, mode 11", inputs(0, 1, 0, 0, 0, 0, 0, 0, 0x80FFFFFF, 11),
       {first, "T0 i0 r0 c1,3,14 a1,0,2", close}},
      {"type 1, kinds 0 and 0", inputs(1, 1, 0, 0, 0, 0, 0, 0), {first, keep(104, 1, 13), keep(105, 2, 13), close}},
      {"type 1, kinds 2 and 1", inputs(1, 1, 0, 0, 0, 2, 1, 0), {first, keep(104, 1, 4), keep(105, 2, 7), close}},
      {"type 1, kinds 7 and 7 as kind 0", inputs(1, 1, 0, 0, 0, 7, 7, 0),
       {first, keep(104, 1, 13), keep(105, 2, 13), close}},
      {"type 1 through TEMP, specular kind 1", inputs(1, 1, 0, 0, 0, 0, 1, 1),
       {first, keep(104, 1, 13, 1, 1), keep(105, 2, 4, 4), "T0 i0 r0 c5,1,7 a5,1,2", close}},
      // The highlight stage of the blended kinds carries the texel's alpha, by which the last
      // stage mixes highlight and TEMP.
      {"type 1 through TEMP, specular kind 0", inputs(1, 1, 0, 0, 0, 2, 0, 1),
       {first, keep(104, 1, 4, 1, 1), "T105 i2 r0 c2,4,4 a2,1,2", "T0 i0 r0 c1,5,16 a5,1,2", close}},
      {"type 1 through TEMP, specular kind 4 as kind 0", inputs(1, 1, 0, 0, 0, 0, 4, 1),
       {first, keep(104, 1, 13, 1, 1), "T105 i2 r0 c2,4,4 a2,1,2", "T0 i0 r0 c1,5,16 a5,1,2", close}},
      {"type 2 without sphere", inputs(2, 1, 0, 0, 0, 0, 0, 0), {first, keep(104, 1, 13), "T0 i-1 r0 c4,1,7 a1,1,2", close}},
      {"type 2 sphere kind 1 adds", inputs(2, 1, 0, 1, 1, 2, 0, 0),
       {first, keep(103, 2, 7), keep(104, 1, 4), "T0 i-1 r0 c4,1,7 a1,1,2", close}},
      {"type 2 sphere kind 2 modulates", inputs(2, 1, 0, 1, 2, 0, 0, 0),
       {first, keep(103, 2, 4), keep(104, 1, 13), "T0 i-1 r0 c4,1,7 a1,1,2", close}},
      {"type 2 sphere kind 0 modulates", inputs(2, 1, 0, 1, 0, 0, 0, 0),
       {first, keep(103, 2, 4), keep(104, 1, 13), "T0 i-1 r0 c4,1,7 a1,1,2", close}},
      {"type 2 with draw colour", inputs(2, 1, 0, 0, 0, 0, 0, 0, 0xFEFFFFFF, 2),
       {first, keep(104, 1, 13), "T0 i-1 r0 c4,1,7 a1,1,2", "T0 i0 r0 c1,-1,2 a1,3,4", close}},
  };
  for (const Case& c : cases) {
    D3D9StageBlendDesc d = {};
    // Leftovers of an earlier draw must not survive in any stage written.
    for (D3D9StageRecord& s : d.stages) s = {MV1_D3D9_StageHandle(77), 9, 1, 9, 9, 9, 9, 9, 9};
    d.textureFactor = c.in.textureFactor;
    MV1_D3D9_BuildFixedFunctionStages(c.in, &d);
    EXPECT_EQ(Stages(d), c.want) << c.what;
  }
  D3D9StageBlendDesc d = {};
  d.textureFactor = 0x40FFFFFF;
  // The outline builder takes just a handle and a mode, so the draw colour reaches it through the
  // descriptor's textureFactor, which must be set before the call.
  MV1_D3D9_BuildOutlineStages(55, 11, &d);
  EXPECT_EQ(Stages(d), (std::vector<std::string>{"T55 i0 r0 c2,0,4 a2,0,4", "T0 i0 r0 c1,3,14 a1,0,2", close}));
  d.textureFactor = 0xFFFFFFFF;
  // The descriptor still holds the three stages of the call before; the expected two show that the
  // stage count is set afresh and not appended to.
  MV1_D3D9_BuildOutlineStages(55, 1, &d);
  EXPECT_EQ(Stages(d), (std::vector<std::string>{"T55 i0 r0 c2,0,4 a2,0,4", close}));
}

// One mesh of one material on a hand-made instance, drawn through the recording device.
class D3D9ModelMaterialDevice : public TestSupport::D3D9RecordedLibrary {
 protected:
  // Links the objects the back end walks: mesh to frame to instance to base, and mesh to material
  // to base material. The members start zeroed, and 0 differs from the -1 used here for texture
  // handles and blend overrides, so those fields are written explicitly.
  void SetUp() override {
    Start();
    baseMaterial.type = 0;
    baseMaterial.sphereMapTexture = -1;
    material.baseMaterial = &baseMaterial;
    for (float& c : material.diffuse) c = 1.0f;
    material.blendMode = 1;
    material.blendParameter = 255;
    material.sphereMapTexture = -1;
    material.toonDiffuseTexture = -1;
    material.toonSpecularTexture = -1;
    base.textureCount = 0;
    instance.base = &base;
    frame.instance = &instance;
    mesh.frame = &frame;
    mesh.baseMesh = &baseMesh;
    mesh.material = &material;
    mesh.effectiveOpacity = 1.0f;
    mesh.blendModeOverride = -1;
    mesh.blendParameterOverride = -1;
    baseMesh.material = &baseMaterial;
    baseMesh.cullMode = 1;
  }
  // Starts from zeroed shader words on each call and drops them, as these tests look at the
  // descriptor, the state cache and the specular flag. The result is false when the mesh is too
  // transparent to draw.
  bool Setup(int* specular) {
    int words[4] = {};
    return MV1_D3D9_SetupMaterial(words, &desc, &mesh, specular);
  }
  // Held by value, so the pointers set in SetUp stay valid for the whole test; googletest makes a
  // new fixture object per test, so changed materials do not carry over.
  ModelBaseMaterial baseMaterial = {};
  ModelMaterial material = {};
  ModelBaseHandleData base = {};
  ModelHandleData instance = {};
  ModelFrame frame = {};
  ModelBaseMesh baseMesh = {};
  ModelMesh mesh = {};
  D3D9StageBlendDesc desc = {};
};

TEST_F(D3D9ModelMaterialDevice, VisibilityAndSpecularThresholds) {
  int specular = -1;
  // Alpha has to exceed 1e-7, not just reach it: this value is the last hidden one, and 1.1e-7
  // below is drawn.
  material.diffuse[3] = 1e-7f;
  EXPECT_FALSE(Setup(&specular)) << "diffuse alpha 1e-7 is not drawn";
  material.diffuse[3] = 1.1e-7f;
  EXPECT_TRUE(Setup(&specular)) << "1.1e-7 is";
  // A colour scale can hide the mesh too.
  material.diffuse[3] = 1.0f;
  mesh.effectiveColourScaleFlag = 1;
  for (float& s : mesh.effectiveColourScales) s = 1.0f;
  // The material's own alpha is back at 1 here, so the mesh is hidden by the product 1 x 0 alone.
  mesh.effectiveColourScales[3] = 0.0f;
  EXPECT_FALSE(Setup(&specular));
  // Without this reset the zero scale would still hide the mesh, and the ASSERT_TRUE in the loop
  // below would stop the test.
  mesh.effectiveColourScaleFlag = 0;

  struct Case {
    const char* what;
    float red;
    int useVertexSpecular;
    int want;
  };
  const Case cases[] = {{"1e-5 exactly is no specular", 1e-5f, 0, 0},
                        {"1.1e-5 is", 1.1e-5f, 0, 1},
                        {"vertex specular regardless of colour", 0.0f, 1, 1}};
  for (const Case& c : cases) {
    // Only red is changed; the other specular channels stay at the zero of the initialiser, so one
    // channel above 1e-5 is enough to switch specular on.
    material.specular[0] = c.red;
    baseMesh.useVertexSpecular = c.useVertexSpecular;
    ASSERT_TRUE(Setup(&specular));
    EXPECT_EQ(specular, c.want) << c.what;
    // The flag returned to the caller and the device's specular state must agree, because the flag
    // goes on to the texture step while the device state governs the draw.
    EXPECT_EQ(g_D3D9StateCache.specular, c.want) << c.what;
  }
}

TEST_F(D3D9ModelMaterialDevice, ShadowMapDrawingBlendsAsModeZeroAndCullsNothing) {
  int specular = 0;
  material.blendMode = 2;
  // The same material is set up first without the flag, to prove that it blends and culls by its
  // own settings; otherwise the zeros checked afterwards could have been there from the start.
  ASSERT_TRUE(Setup(&specular));
  EXPECT_EQ(desc.alphaBlendEnable, 1u);
  EXPECT_EQ(g_D3D9StateCache.cullMode, 1);
  g_GraphicsSystem.shadowMapSetup = 1;
  ASSERT_TRUE(Setup(&specular));
  // The flag is global and is cleared as soon as the set-up is done; the checks below read results
  // already stored in the descriptor and the cache.
  g_GraphicsSystem.shadowMapSetup = 0;
  EXPECT_EQ(desc.alphaBlendEnable, 0u);
  EXPECT_EQ(desc.srcBlend, g_D3D9StateCache.blend.srcBlend);
  EXPECT_EQ(g_D3D9StateCache.cullMode, 0);
}

TEST_F(D3D9ModelMaterialDevice, FixedFunctionStagesReachTheDeviceAsOperationsWithShaders) {
  g_GraphicsSystem.shaderSupport = 1;
  int specular = 0;
  // Material set-up runs before the texture step because both work on the same descriptor: the
  // first fills in the blending, the second the stages.
  ASSERT_TRUE(Setup(&specular));
  // The cache believes other operations are set, so the right ones must be sent.
  g_D3D9StateCache.blend.stages[0].colorOp = D3DTOP_ADD;
  g_D3D9StateCache.blend.stages[1].colorOp = D3DTOP_MODULATE;
  // Drops what the set-up recorded, so the exact lists below hold just the calls of the texture
  // step.
  layer->ClearCalls();
  MV1_D3D9_SetupMaterialTextures(&base, &desc, &mesh, 0, specular);
  // State 1 is D3DTSS_COLOROP, so the prefix picks out the colour operation of one stage. The
  // expected values are 4 (MODULATE) for stage 0 and 1 (DISABLE) for stage 1, each sent once.
  const std::vector<std::string> stage0 = layer->CallsStartingWith("SetTextureStageState 0 1 ");
  const std::vector<std::string> stage1 = layer->CallsStartingWith("SetTextureStageState 1 1 ");
  EXPECT_EQ(stage0, std::vector<std::string>{"SetTextureStageState 0 1 4"});
  EXPECT_EQ(stage1, std::vector<std::string>{"SetTextureStageState 1 1 1"});
  // Stage 0 modulates the white graph by the vertex colour; no pixel shader stays bound.
  EXPECT_EQ(MV1_D3D9_StageHandleOf(desc.stages[0]), g_ModelModule.whiteNoTextureGraph);
  EXPECT_EQ(g_D3D9StateCache.blend.stages[0].colorOp, D3DTOP_MODULATE);
  EXPECT_EQ(g_D3D9StateCache.blend.stages[1].colorOp, D3DTOP_DISABLE);
  EXPECT_NE(g_D3D9StateCache.blend.stages[0].texture, nullptr) << "the white graph's texture is bound";
  EXPECT_EQ(g_D3D9StateCache.pixelShader, nullptr);
}

// The outline pass sends a material of its own; the front end's next lit draw must send its own
// material again instead of drawing with the outline colour.
TEST_F(D3D9ModelMaterialDevice, OutlineMaterialGivesWayToTheFrontEndsNextLitDraw) {
  LightState& lights = g_GraphicsSystem.transform.lights;
  lights.lightingDisabled = 0;
  lights.lightingChanged = 0;
  lights.defaultMaterial.diffuse = {0.25f, 0.5f, 0.75f, 1.0f};
  material.outlineColour[0] = 0.5f;
  material.outlineColour[1] = 0.125f;
  material.outlineColour[2] = 0.0f;
  // A lit front-end draw has just sent the front end's material.
  g_GraphicsSystem.drawSettings.materialChanged = 0;
  MV1_D3D9_SetupOutlineMaterial(&desc, &mesh, 1.0f);
  // Copied by value, because the lit draw below writes over the cached material. The colours used
  // are exact binary fractions, which is why they can be compared with EXPECT_EQ.
  const D3DCOLORVALUE outline = g_D3D9StateCache.material.Diffuse;
  EXPECT_EQ(outline.r, 0.5f);
  EXPECT_EQ(outline.g, 0.125f);
  EXPECT_EQ(outline.a, 1.0f);

  Graphics_D3D9_PrepareDraw(D3D9Prepare_Lit);
  const D3DCOLORVALUE after = g_D3D9StateCache.material.Diffuse;
  EXPECT_EQ(after.r, 0.25f);
  EXPECT_EQ(after.g, 0.5f);
  EXPECT_EQ(after.b, 0.75f);
}

}  // namespace
