// The model shader choice as arithmetic: family offsets, light triples and the record numbers of
// the two pairs for the cases the draw depends on; every record the choice can reach has a
// program in the package.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "media/graphics/graphics_system.h"
#include "media/windows/d3d11/d3d11_shaders.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "media/windows/model/d3d11_model_shaders.h"

namespace {

using namespace DiVod;

// The families lie back to back: each starts at the sum of the sizes before it, and the last one
// ends exactly at the package size. A wrong entry in the size table shifts every later family, so
// the first mismatch printed points just past the bad size.
TEST(D3D11ModelShaderChoice, FamiliesFillThePackageInOrder) {
  int total = 0;
  for (int family = 0; family < ModelFamily_Count; ++family) {
    EXPECT_EQ(MV1_D3D11_FamilyFirst(family), total) << family;
    total += D3D11ModelFamilySize[family];
  }
  EXPECT_EQ(total, D3D11ModelPackEntries);
  EXPECT_EQ(MV1_D3D11_FamilyFirst(ModelFamily_VertexLitVertex), D3D11ModelVertexGroupFirst)
      << "the back end makes the model input layouts against this family";
  EXPECT_EQ(D3D11ModelFamilySize[ModelFamily_VertexLitVertex], D3D11ModelVertexGroupEntries);
}

// Triples with a >= b >= c are numbered by counting, which equals a(a+1)(a+2)/6 + b(b+1)/2 + c.
// For example (3, 2, 1) gives 10 + 3 + 1 = 14. Four values per place give 20 triples and three
// values give 10; these are the strides 20 and 10 in the record formulas below.
TEST(D3D11ModelShaderChoice, TriplesAreNumberedInEnumerationOrder) {
  int number = 0;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b <= a; ++b)
      for (int c = 0; c <= b; ++c) EXPECT_EQ(MV1_D3D11_TripleNumber(a, b, c), number++) << a << b << c;
  EXPECT_EQ(number, 20);
  EXPECT_EQ(MV1_D3D11_TripleNumber(2, 2, 2), 9) << "the class triples stop at 9";
  // The result equals that of (0, 0, 0), so an unsorted triple is not reported as an error but
  // silently selects the no-light record. Callers have to pass the largest value first.
  EXPECT_EQ(MV1_D3D11_TripleNumber(1, 3, 0), 0) << "a rising triple maps to 0";
  EXPECT_EQ(MV1_D3D11_TripleNumber(3, 3, 3), 19);
}

D3D11ModelShaderDims Dims(int k) {
  D3D11ModelShaderDims d = {};
  d.K = k;
  return d;
}

int First(int family) { return MV1_D3D11_FamilyFirst(family); }

// Expected records are written as a family start plus an offset, so they survive a change in the
// size of another family. A record of -1 means the choice offers no shader for that place.
TEST(D3D11ModelShaderChoice, RecordsOfEachRule) {
  struct Case {
    const char* what;
    D3D11ModelShaderDims dims;
    D3D11ModelShaderContext context;
    D3D11ModelShaderChoice expected;
  };
  // Takes the dimensions in the order K, N, F, A, S, M, Lc, Kv, L, type. D, P and J are not
  // parameters and stay 0.
  const auto dims = [](int k, int n, int f, int a, int s, int m, int lc, int kv, int l, int type) {
    D3D11ModelShaderDims d = {};
    d.K = k, d.N = n, d.F = f, d.A = a, d.S = s, d.M = m, d.Lc = lc, d.Kv = kv, d.L = l, d.materialType = type;
    return d;
  };
  // The lit vertex offset is ((S * 6 + K * 2 + N) * 4 + F) * 20 + Kv, and the lit pixel offset is
  // (((S * 5 + M) * 2 + N) * 10 + L) * 2 + A. The pixel-lighting pixel shader uses Lc - 1 with
  // stride 6 in place of L. In the eight-bone row this gives (5 * 4 + 3) * 20 + 19 = 479, 19 * 2 +
  // 1 = 39 and (6 + 2) * 2 + 1 = 17.
  const Case cases[] = {
      {"lit rigid list, one directional light",
       dims(0, 0, 0, 0, 0, 0, 1, 10, 4, 0),
       {0, 0, 0, 1},
       {First(ModelFamily_VertexLitVertex) + 10, First(ModelFamily_VertexLitPixel) + 4 * 2,
        First(ModelFamily_PixelLitVertex), First(ModelFamily_PixelLitPixel), 0}},
      {"lit eight-bone list with normal map, fog 3, three lights, alpha test",
       dims(2, 1, 3, 1, 0, 0, 3, 19, 9, 0),
       {0, 0, 0, 1},
       {First(ModelFamily_VertexLitVertex) + ((2 * 2 + 1) * 4 + 3) * 20 + 19,
        First(ModelFamily_VertexLitPixel) + ((1 * 10 + 9) * 2 + 1),
        First(ModelFamily_PixelLitVertex) + (2 * 2 + 1) * 4 + 3,
        First(ModelFamily_PixelLitPixel) + ((1 * 6 + 2) * 2 + 1), 0}},
      {"lighting on but no light: only the vertex-lighting pair",
       dims(0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
       {0, 0, 0, 1},
       {First(ModelFamily_VertexLitVertex), First(ModelFamily_VertexLitPixel), -1, -1, 0}},
      {"shadow maps in use, second layer blend 2",
       dims(1, 0, 0, 0, 1, 3, 2, 2, 2, 0),
       {0, 0, 0, 1},
       {First(ModelFamily_VertexLitVertex) + ((1 * 6 + 2) * 4) * 20 + 2,
        First(ModelFamily_VertexLitPixel) + (((1 * 5 + 3) * 2) * 10 + 2) * 2,
        First(ModelFamily_PixelLitVertex) + (1 * 6 + 2) * 4, First(ModelFamily_PixelLitPixel) + (((1 * 5 + 3) * 2) * 6 + 1) * 2, 0}},
      {"lighting off",
       dims(1, 1, 2, 1, 0, 2, 0, 0, 0, 0),
       {0, 0, 0, 0},
       {First(ModelFamily_UnlitVertex) + (1 * 2 + 1) * 4 + 2, First(ModelFamily_UnlitPixel) + 2 * 2 + 1, -1, -1, 0}},
      {"outline pass: outline vertex shader, unlit pixel shader without the second layer",
       dims(2, 0, 1, 1, 1, 4, 3, 5, 3, 1),
       {1, 0, 0, 1},
       {First(ModelFamily_OutlineVertex) + (2 * 2) * 4 + 1, First(ModelFamily_UnlitPixel) + 1, -1, -1, 0}},
      {"outline into a shadow map",
       dims(1, 1, 0, 1, 0, 0, 0, 0, 0, 1),
       {1, 1, 0, 1},
       {First(ModelFamily_OutlineShadowMapVertex) + 3, First(ModelFamily_ShadowMapPixel) + 1, -1, -1, 0}},
      {"special output mode forces the pixel-lighting pair and ignores fog, lights and type",
       dims(1, 1, 3, 1, 1, 2, 4, 7, 5, 2),
       {0, 0, 1, 1},
       {-1, -1, First(ModelFamily_PixelLitVertex) + (1 * 2 + 1) * 4, First(ModelFamily_SpecialOutputPixel) + 1, 1}},
      {"toon 2 into a shadow map uses the middle index 0",
       [] {
         // Built by hand because the helper above has no parameter for J. J has stride 4 and A is
         // the lowest digit, so the offset is 2 * 4 + 1 = 9.
         D3D11ModelShaderDims d = {};
         d.J = 2, d.A = 1, d.materialType = 2;
         return d;
       }(),
       {0, 1, 0, 1},
       {First(ModelFamily_ShadowMapVertex), First(ModelFamily_Toon2ShadowMapPixel) + 2 * 4 + 1, -1, -1, 0}},
      {"material type 5 uses the special-kind pixel shader without fog",
       dims(0, 0, 3, 1, 0, 0, 1, 10, 4, 5),
       {0, 0, 0, 1},
       {First(ModelFamily_UnlitVertex), First(ModelFamily_SpecialKindPixel) + 5 * 2 + 1, -1, -1, 0}},
  };
  for (const Case& c : cases) {
    const D3D11ModelShaderChoice got = MV1_D3D11_ChooseShaders(c.dims, c.context);
    EXPECT_EQ(got.vertexLitVertex, c.expected.vertexLitVertex) << c.what;
    EXPECT_EQ(got.vertexLitPixel, c.expected.vertexLitPixel) << c.what;
    EXPECT_EQ(got.pixelLitVertex, c.expected.pixelLitVertex) << c.what;
    EXPECT_EQ(got.pixelLitPixel, c.expected.pixelLitPixel) << c.what;
    EXPECT_EQ(got.pixelLitForced, c.expected.pixelLitForced) << c.what;
    // Only the upper bound is checked, since -1 is a valid answer here.
    for (int record : {got.vertexLitVertex, got.vertexLitPixel, got.pixelLitVertex, got.pixelLitPixel})
      EXPECT_LT(record, D3D11ModelPackEntries) << c.what;
  }
}

TEST(D3D11ModelShaderChoice, PixelLightingPairOnlyWithMoreThanThreeLightsOrTheSetting) {
  // With no light this choice holds -1 for the pixel-lighting pair, as the no-light row above
  // shows. The rows still expect 1, so the decision has to rest on the `available` argument and
  // not on the record numbers.
  D3D11ModelShaderChoice lit = MV1_D3D11_ChooseShaders(Dims(0), {0, 0, 0, 1});
  struct Case {
    const char* what;
    int available, lights, setting, forced, pixelLit;
  };
  const Case cases[] = {
      {"four lights, pair present", 1, 4, 0, 0, 1},
      {"three lights", 1, 3, 0, 0, 0},
      {"three lights, per-pixel setting on", 1, 3, 1, 0, 1},
      {"four lights, pair missing", 0, 4, 1, 0, 0},
      {"forced even when missing", 0, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    // The same choice object serves all rows, so the flag is overwritten each time. Forced wins
    // outright; otherwise the pair must be available and there must be either more than three
    // lights or the setting.
    lit.pixelLitForced = c.forced;
    EXPECT_EQ(MV1_D3D11_UsePixelLighting(lit, c.available, c.lights, c.setting), c.pixelLit) << c.what;
  }
}

TEST(D3D11ModelShaderChoice, DimensionsFromTheListMaterialAndLights) {
  ModelBaseMaterial baseMaterial = {};
  ModelMaterial material = {};
  material.baseMaterial = &baseMaterial;
  ModelMesh mesh = {};
  mesh.material = &material;
  // The dimensions are read from the global state cache, so the test copies it first and puts it
  // back on its last line. Keep the checks in between as EXPECT: an ASSERT would return early and
  // leave the altered lights and fog to later tests.
  D3D11StateCache saved = g_D3D11StateCache;
  D3D11StateCache& cache = g_D3D11StateCache;
  // Clears every slot, so lights left enabled in the cache cannot add to the count of four
  // expected below.
  for (int slot = 0; slot < D3D11LightSlots; ++slot) cache.lightEnable[slot] = 0;
  cache.fogEnable = 0;

  struct KindCase {
    const char* what;
    int shaderKind, K;
  };
  const KindCase kinds[] = {{"rigid", 0, 0},
                            {"an instanced rigid list arrives as kind 1: four-bone shaders", 1, 1},
                            {"eight bones", 2, 2},
                            {"skinned on the processor: rigid shaders", 3, 0}};
  for (const KindCase& c : kinds) EXPECT_EQ(MV1_D3D11_ShaderDims(&mesh, c.shaderKind).K, c.K) << c.what;

  // Four lights: directional, spot, point in slots 0-2 and one more; the triple and the count.
  const int lightKinds[4] = {3, 2, 1, 1};
  // The kinds already fall from slot to slot, so the first three form the valid triple (3, 2, 1),
  // number 14. The fourth light raises only Lc. For L, kind 3 becomes class 2 and kinds 1 and 2
  // become class 1, giving (2, 1, 1), number 6.
  for (int slot = 0; slot < 4; ++slot) {
    cache.lightEnable[slot] = 1;
    cache.lights[slot].kind = lightKinds[slot];
  }
  baseMaterial.normalMap = 1;
  material.alphaTestEnable = 1;
  material.alphaTestFunction = 5;
  // Two diffuse textures with second-layer blend 1 give M = 2, one more than the blend value.
  material.diffuseTextureCount = 2;
  material.secondLayerBlend = 1;
  cache.fogEnable = 1;
  cache.fogMode = 2;
  D3D11ModelShaderDims dims = MV1_D3D11_ShaderDims(&mesh, 0);
  EXPECT_EQ(dims.Lc, 4);
  EXPECT_EQ(dims.Kv, MV1_D3D11_TripleNumber(3, 2, 1));
  EXPECT_EQ(dims.L, MV1_D3D11_TripleNumber(2, 1, 1));
  EXPECT_EQ(dims.N, 1);
  EXPECT_EQ(dims.A, 0) << "comparison 5 is the plain test";
  EXPECT_EQ(dims.M, 2);
  EXPECT_EQ(dims.F, 2);
  const D3D11ModelShaderChoice choice = MV1_D3D11_ChooseShaders(dims, {0, 0, 0, 1});
  // With M 2, N 1, Lc 4 and A 0 the offset is (5 * 6 + 3) * 2 = 66.
  EXPECT_EQ(choice.pixelLitPixel, First(ModelFamily_PixelLitPixel) + ((2 * 2 + 1) * 6 + 3) * 2)
      << "four lights select the pixel-lighting pixel shader of Lc 4";
  EXPECT_EQ(MV1_D3D11_UsePixelLighting(choice, 1, 4, 0), 1);
  g_D3D11StateCache = saved;
}

// Every material type, pass, light set-up and dimension leads to records that hold a program;
// the package's empty records are only those no choice reaches.
TEST(D3D11ModelShaderChoice, EveryReachableRecordHasAProgram) {
  // An ASSERT, because everything below indexes the loaded codes and is meaningless if loading
  // fails.
  ASSERT_NE(Graphics_D3D11_ShaderArchive_LoadModel(), 0);
  const D3D11ShaderCode* codes = Graphics_D3D11_ModelCodes();
  std::vector<uint8_t> reached(D3D11ModelPackEntries, 0);
  int missing = 0;
  // Marks a record as reached and counts it if it has no program. The count rises on each visit,
  // not once per distinct record, and only the first five are described, which keeps one empty
  // record from flooding the log.
  const auto reach = [&](int record, const D3D11ModelShaderDims& d, const D3D11ModelShaderContext& c) {
    if (record < 0) return;
    reached[static_cast<size_t>(record)] = 1;
    if (codes[record].size != 0 || ++missing > 5) return;
    ADD_FAILURE() << "record " << record << " empty: type " << d.materialType << " K " << d.K << " N " << d.N
                  << " F " << d.F << " A " << d.A << " S " << d.S << " M " << d.M << " Lc " << d.Lc << " Kv "
                  << d.Kv << " outline " << c.outline << " shadow map " << c.shadowMapDraw << " special "
                  << c.specialOutput << " lighting " << c.lighting;
  };
  // The four bits run through all combinations of outline, shadow map, special output and
  // lighting, including ones that no case above lists.
  for (int contextBits = 0; contextBits < 16; ++contextBits) {
    const D3D11ModelShaderContext c = {contextBits & 1, (contextBits >> 1) & 1, (contextBits >> 2) & 1,
                                       (contextBits >> 3) & 1};
    // `variant` stands for whichever dimension the material type uses, so unrelated dimensions
    // don't multiply the run. The k0 >= k1 >= k2 bounds yield just the 20 valid triples.
    for (int type = 0; type <= 8; ++type)
      for (int k = 0; k < 3; ++k)
        for (int n = 0; n < 2; ++n)
          for (int f = 0; f < 4; ++f)
            for (int a = 0; a < 2; ++a)
              for (int s = 0; s < 2; ++s)
                for (int variant = 0; variant < (type == 1 ? 4 : type == 2 ? 3 : 5); ++variant)
                  for (int k0 = 0; k0 <= 3; ++k0)
                    for (int k1 = 0; k1 <= k0; ++k1)
                      for (int k2 = 0; k2 <= k1; ++k2)
                        for (int more = 0; more <= 3; ++more) {
                          // The same mapping from kind to class as in the dimensions test. It
                          // keeps the order of the kinds, so a falling kind triple stays a valid
                          // class triple.
                          const auto lightClass = [](int kind) { return kind == 3 ? 2 : kind != 0 ? 1 : 0; };
                          D3D11ModelShaderDims d = {};
                          d.K = k, d.N = n, d.F = f, d.A = a, d.S = s, d.materialType = type;
                          // Type 1 splits the variant into two bits: variant 3 means D = 1 and P =
                          // 1.
                          if (type == 1)
                            d.D = variant & 1, d.P = variant >> 1;
                          else if (type == 2)
                            d.J = variant;
                          else
                            d.M = variant;
                          // Further lights count only when the first three places are filled, so
                          // Lc runs from 0 to 6: (3, 1, 0) gives 2 whatever `more` is, and (3, 2,
                          // 1) with `more` 3 gives 6.
                          d.Lc = (k0 != 0) + (k1 != 0) + (k2 != 0) + (k2 != 0 ? more : 0);
                          d.Kv = MV1_D3D11_TripleNumber(k0, k1, k2);
                          d.L = MV1_D3D11_TripleNumber(lightClass(k0), lightClass(k1), lightClass(k2));
                          const D3D11ModelShaderChoice choice = MV1_D3D11_ChooseShaders(d, c);
                          reach(choice.vertexLitVertex, d, c);
                          reach(choice.vertexLitPixel, d, c);
                          reach(choice.pixelLitVertex, d, c);
                          reach(choice.pixelLitPixel, d, c);
                        }
  }
  EXPECT_EQ(missing, 0);
  for (int record = 0; record < D3D11ModelPackEntries; ++record)
    if (codes[record].size != 0) {
      // The reverse check: a program that no combination selects also fails. If the choice gains a
      // dimension or a wider range, the loops above must grow with it, or its new programs are
      // reported here as unused.
      EXPECT_TRUE(reached[static_cast<size_t>(record)]) << "record " << record << " is never chosen";
    }
}

}  // namespace
