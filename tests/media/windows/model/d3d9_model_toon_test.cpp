// Processor toon lighting of the Direct3D 9 fixed-function path against numpy: the rows of
// tests/fixtures/model/toon.txt, made by tools/model/make_toon_fixture.py; the hue split, the
// spot cone with equal cosines, the light terms, and a whole list lit in its vertex array.
#include "media/windows/model/d3d9_model_toon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "media/graphics/graphics_system.h"
#include "media/model/model_backend.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "media/windows/model/d3d9_model.h"
#include "tests/support/reference_rows.h"

namespace {

using namespace DiVod;
using TestSupport::ReferenceRow;

// Checks the lighting from its single formulas up to whole vertex arrays. The first four tests
// pass plain values to one function at a time and compare the results with fixture rows or
// hand-worked numbers. The last two prepare a triangle list, put a material and a light into the
// global state, run the list lighting and read the bytes back from the vertex array. A lit vertex
// carries its hue in the colour bytes and its brightness in extra texture sets, so both are
// compared. The list tests borrow g_D3D9StateCache and g_GraphicsSystem.transform and put back
// what they change before checking results.
constexpr int kLightNumbers = 21;

// Packs four numbers in the order alpha, red, green, blue: {255, 16, 32, 48} gives 0xFF102030.
// Each must lie in 0 to 255, since a larger one would spill into the channel above it.
uint32_t ColourOf(const double* argb) {
  return static_cast<uint32_t>(argb[0]) << 24 | static_cast<uint32_t>(argb[1]) << 16 |
         static_cast<uint32_t>(argb[2]) << 8 | static_cast<uint32_t>(argb[3]);
}

// Unpacks from the top byte down, so expected[0] is alpha (shift 24) and expected[3] is blue
// (shift 0), the same order ColourOf reads.
void ExpectColour(uint32_t got, const double* expected, const std::string& what) {
  for (int c = 0; c < 4; ++c) {
    const int byte = static_cast<int>((got >> (24 - 8 * c)) & 0xFF);
    // Truncation of a float sum may land one below or above numpy's on a boundary.
    EXPECT_NEAR(byte, expected[c], 1.0) << what << " byte " << c;
  }
}

TEST(D3D9ModelToon, VerticesAreLitLikeNumpy) {
  const std::vector<ReferenceRow> rows = TestSupport::ReadReferenceRows("tests\\fixtures\\model\\toon.txt");
  ASSERT_FALSE(rows.empty()) << "the toon fixture is missing: run tools/model/make_toon_fixture.py";
  int number = 0;
  for (const ReferenceRow& row : rows) {
    const std::string what = "row " + std::to_string(number++);
    // The inputs are read by position: 0 to 3 the scene's numbers, 4 to 6 the ambient term, 7 to
    // 22 the view matrix row by row, 23 to 28 position and normal, 29 to 36 the two base colours,
    // and from 37 on one block per light. A change to this order has to be made in the fixture's
    // maker as well.
    const double* in = row.inputs.data();
    D3D9ToonScene scene = {};
    scene.materialType = static_cast<int>(in[0]);
    scene.sphere = static_cast<int>(in[1]);
    scene.lightCount = static_cast<int>(in[2]);
    scene.power = static_cast<float>(in[3]);
    for (int c = 0; c < 3; ++c) scene.ambientTerm[c] = static_cast<float>(in[4 + c]);
    for (int e = 0; e < 16; ++e) scene.view.m[e / 4][e % 4] = static_cast<float>(in[7 + e]);
    const Vec3F p = {static_cast<float>(in[23]), static_cast<float>(in[24]), static_cast<float>(in[25])};
    const Vec3F n = {static_cast<float>(in[26]), static_cast<float>(in[27]), static_cast<float>(in[28])};
    const uint32_t baseDiffuse = ColourOf(in + 29), baseSpecular = ColourOf(in + 33);
    // Sized once before it is filled, so the references taken in the loop and the pointer given to
    // the scene stay valid. With no lights it is empty and the loop is skipped.
    std::vector<D3D9ToonLight> lights(scene.lightCount);
    for (int l = 0; l < scene.lightCount; ++l) {
      // The second light's block starts at 37 + 21 = 58. Inside a block the last index used is 18
      // + 2 = 20, which is why the block length is 21.
      const double* x = in + 37 + kLightNumbers * l;
      D3D9ToonLight& light = lights[l];
      light.type = static_cast<int>(x[0]);
      light.position = {static_cast<float>(x[1]), static_cast<float>(x[2]), static_cast<float>(x[3])};
      light.direction = {static_cast<float>(x[4]), static_cast<float>(x[5]), static_cast<float>(x[6])};
      // The outer cone's cosine comes before the inner one's in the row; swapping the two would
      // turn the cone inside out.
      light.cosHalfPhi = static_cast<float>(x[7]);
      light.cosHalfTheta = static_cast<float>(x[8]);
      for (int c = 0; c < 3; ++c) {
        light.diffuse[c] = static_cast<float>(x[9 + c]);
        light.specular[c] = static_cast<float>(x[12 + c]);
        light.ambient[c] = static_cast<float>(x[15 + c]);
        light.attenuation[c] = static_cast<float>(x[18 + c]);
      }
    }
    // The scene only points to the lights, so the vector has to outlive the call below.
    scene.lights = lights.data();
    D3D9ToonVertex out = {};
    MV1_D3D9_LightToonVertex(scene, p, n, baseDiffuse, baseSpecular, &out);
    const double* expected = row.expected.data();
    ExpectColour(out.diffuse, expected, what + " diffuse");
    ExpectColour(out.specular, expected + 4, what + " specular");
    // The tolerance is absolute near 0 and relative for large values: 1e-4 at 0, 4e-4 at 3.
    EXPECT_NEAR(out.set1[0], expected[8], 1e-4 * (1 + std::fabs(expected[8]))) << what;
    EXPECT_NEAR(out.set1[1], expected[9], 1e-4 * (1 + std::fabs(expected[9]))) << what;
    // Whether the second set is written is itself an expected result, in slot 12, after the set's
    // own values in 10 and 11. Those values are compared only when the set was written.
    EXPECT_EQ(out.set2Written, static_cast<int>(expected[12])) << what;
    if (out.set2Written) {
      EXPECT_NEAR(out.set2[0], expected[10], 1e-4 * (1 + std::fabs(expected[10]))) << what;
      EXPECT_NEAR(out.set2[1], expected[11], 1e-4 * (1 + std::fabs(expected[11]))) << what;
    }
  }
}

TEST(D3D9ModelToon, BrightnessSplitKeepsTheHue) {
  struct Case {
    const char* what;
    float in[3];
    float out[3];
  };
  // Each expected triple is the input divided by its largest channel, as in 0.8, 0.4, 0.2 over 0.8
  // = 1, 0.5, 0.25. Black has no largest channel to divide by and is given as white.
  const Case cases[] = {
      {"black becomes white", {0, 0, 0}, {1, 1, 1}},
      {"a sum below 1e-5 becomes white", {3e-6f, 3e-6f, 3e-6f}, {1, 1, 1}},
      {"grey becomes white", {0.4f, 0.4f, 0.4f}, {1, 1, 1}},
      {"channels within 1e-5 count as grey", {0.5f, 0.500005f, 0.5f}, {1, 1, 1}},
      {"red largest", {0.8f, 0.4f, 0.2f}, {1, 0.5f, 0.25f}},
      {"blue largest", {0.1f, 0.2f, 0.4f}, {0.25f, 0.5f, 1}},
      {"two largest channels both 1", {0.6f, 0.3f, 0.6f}, {1, 0.5f, 1}},
      {"above one", {3.0f, 1.5f, 0.0f}, {1, 0.5f, 0}},
  };
  for (const Case& c : cases) {
    float out[3];
    MV1_D3D9_MaximizeRgbBrightness(c.in[0], c.in[1], c.in[2], &out[0], &out[1], &out[2]);
    // The tolerance has to stay below 1e-5: plain division of the almost grey case gives 0.5 /
    // 0.500005 = 0.99999, which must fail here, because exact white is expected.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], c.out[k], 1e-6) << c.what << " channel " << k;
  }
}

TEST(D3D9ModelToon, SpotConeWithEqualCosinesDividesBy1e7) {
  // Near 0.1 floats lie 7.45e-9 apart: cosines eight steps apart differ by less than 1e-7.
  const float phi = 0.1f;
  // Moves by representable floats rather than by a decimal step, which could round to the same
  // value: theta ends eight steps above phi and between four.
  float theta = phi, between = phi;
  for (int step = 0; step < 8; ++step) theta = std::nextafter(theta, 1.0f);
  for (int step = 0; step < 4; ++step) between = std::nextafter(between, 1.0f);
  // Guards the premise of the next check: the gap is about 8 * 7.45e-9 = 5.96e-8, small enough for
  // the fixed divisor to take over.
  ASSERT_LT(theta - phi, 1e-7f);
  // Four steps are about 2.98e-8, so the factor is about 0.298. Dividing by the real gap would
  // give 0.5, so the check tells the two apart.
  EXPECT_FLOAT_EQ(MV1_D3D9_ToonSpotFactor(between, phi, theta), (between - phi) / 1e-7f);
  // The numerator is 0 as well here; without the fixed divisor this would be 0 / 0, not a number.
  EXPECT_EQ(MV1_D3D9_ToonSpotFactor(phi, phi, phi), 0.0f) << "equal cosines, on the edge";
  EXPECT_EQ(MV1_D3D9_ToonSpotFactor(0.05f, phi, theta), 0.0f) << "outside the outer cone";
  EXPECT_EQ(MV1_D3D9_ToonSpotFactor(0.2f, phi, theta), 1.0f) << "inside the inner cone";
  // With a wide gap the true difference divides: (0.75 - 0.5) / (1 - 0.5) = 0.5.
  EXPECT_FLOAT_EQ(MV1_D3D9_ToonSpotFactor(0.75f, 0.5f, 1.0f), 0.5f) << "half way between";
}

TEST(D3D9ModelToon, LightTermsAreTheLightsColoursTimesTheMaterials) {
  D3DLIGHT9 light = {};
  light.Type = D3DLIGHT_SPOT;
  light.Diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
  light.Specular = {1.0f, 0.5f, 0.0f, 1.0f};
  light.Ambient = {0.2f, 0.4f, 0.8f, 1.0f};
  light.Theta = 1.0f;
  light.Phi = 2.0f;
  light.Attenuation0 = 1.0f;
  light.Attenuation1 = 0.5f;
  light.Attenuation2 = 0.25f;
  D3DMATERIAL9 material = {};
  material.Diffuse = {0.5f, 1.0f, 0.5f, 1.0f};
  material.Specular = {0.25f, 0.25f, 1.0f, 1.0f};
  material.Ambient = {1.0f, 0.5f, 0.25f, 1.0f};
  material.Emissive = {0.1f, 0.2f, 0.3f, 0.0f};
  const D3D9ToonLight terms = MV1_D3D9_ToonLightOf(light, material);
  // Products channel by channel: diffuse 0.5 * 0.5, 0.25 * 1, 1 * 0.5. The ambient inputs differ
  // in every channel but all give 0.2, as in 0.8 * 0.25.
  const float diffuse[3] = {0.25f, 0.25f, 0.5f}, specular[3] = {0.25f, 0.125f, 0.0f}, ambient[3] = {0.2f, 0.2f, 0.2f};
  for (int c = 0; c < 3; ++c) {
    EXPECT_FLOAT_EQ(terms.diffuse[c], diffuse[c]);
    EXPECT_FLOAT_EQ(terms.specular[c], specular[c]);
    EXPECT_FLOAT_EQ(terms.ambient[c], ambient[c]);
  }
  // The light holds full cone angles in radians, so Theta 1 gives cos(0.5) and Phi 2 gives cos(1).
  EXPECT_NEAR(terms.cosHalfTheta, std::cos(0.5), 1e-6);
  EXPECT_NEAR(terms.cosHalfPhi, std::cos(1.0), 1e-6);
  EXPECT_FLOAT_EQ(terms.attenuation[2], 0.25f);
  const float global[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  float ambientTerm[3];
  MV1_D3D9_ToonAmbientTerm(global, material, ambientTerm);
  // Global ambient times the material's, plus the emissive colour: 0.5 * 1 + 0.1 = 0.6, then 0.5 *
  // 0.5 + 0.2 = 0.45 and 0.5 * 0.25 + 0.3 = 0.425.
  EXPECT_FLOAT_EQ(ambientTerm[0], 0.6f);
  EXPECT_FLOAT_EQ(ambientTerm[1], 0.45f);
  EXPECT_FLOAT_EQ(ambientTerm[2], 0.425f);
}

// A type-1 list of two vertices lit in place: the world matrix scales by 2 (the normal is made
// unit again), the vertex map picks the base vertices, and the material bytes stand in for
// vertex colours the mesh does not use.
TEST(D3D9ModelToon, ListIsLitInItsFixedFunctionArray) {
  ModelBaseMaterial baseMaterial = {};
  baseMaterial.type = 1;
  baseMaterial.sphereMapTexture = -1;
  ModelMeshVertex vertices[2] = {};
  vertices[0].diffuse = 0xFF102030;
  vertices[1].diffuse = 0x80FFFFFF;
  ModelBaseMesh mesh = {};
  mesh.material = &baseMaterial;
  mesh.vertices = vertices;
  mesh.vertexStride = sizeof(ModelMeshVertex);
  mesh.useVertexDiffuse = 1;
  mesh.useVertexSpecular = 0;
  // Swapped on purpose: with the map ignored, array vertex 0 would keep 0xFF102030 and the colour
  // checks would fail.
  int map[2] = {1, 0};
  constexpr int kStride = 80;
  alignas(16) uint8_t array[2 * kStride] = {};
  // The second normal has length 0 and cannot be made unit by division; its brightness has to come
  // out as 0, not as NaN.
  const float normals[2][3] = {{0, 0, -1}, {0, 0, 0}};
  for (int v = 0; v < 2; ++v) std::memcpy(array + v * kStride + 12, normals[v], 12);
  ModelTriangleList list = {};
  list.mesh = &mesh;
  list.vertexCount = 2;
  list.vertexMap = map;
  list.fixedFunctionStride = kStride;
  // The list refers to this stack array through an integer field, so the test frees nothing
  // afterwards.
  list.backEndField = reinterpret_cast<uintptr_t>(array);

  D3D9StateCache& cache = g_D3D9StateCache;
  // A full copy, put back right after the lighting call. Keep ASSERT macros out of the stretch
  // between: they return at once and would leave the changed state to later tests.
  const D3D9StateCache saved = cache;
  const int savedCount = g_GraphicsSystem.transform.lights.deviceCount;
  const Mat4F savedView = g_GraphicsSystem.transform.matrices.viewF;
  cache.material = {};
  cache.material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  cache.material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
  cache.material.Specular = {0.5f, 0.25f, 1.0f, 0.5f};
  cache.material.Power = 1.0f;
  // With global ambient, emissive and the light's own ambient all 0, the brightness read back
  // comes from the light's diffuse colour alone.
  cache.ambient[0] = cache.ambient[1] = cache.ambient[2] = 0.0f;
  cache.lights[0] = {};
  cache.lights[0].Type = D3DLIGHT_DIRECTIONAL;
  cache.lights[0].Direction = {0.0f, 0.0f, 1.0f};
  cache.lights[0].Diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
  g_GraphicsSystem.transform.lights.deviceCount = 1;
  g_GraphicsSystem.transform.matrices.viewF = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 5, 1}}};
  const Mat4F world = {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {1, 1, 1, 1}}};
  MV1_D3D9_ComputeToonVertexLighting(&list, 0, &world);
  cache = saved;
  g_GraphicsSystem.transform.lights.deviceCount = savedCount;
  g_GraphicsSystem.transform.matrices.viewF = savedView;

  uint32_t diffuse[2], specular[2];
  float set1[2], set2[2];
  for (int v = 0; v < 2; ++v) {
    // The array holds raw bytes: position at 0, normal at 12, diffuse at 24, specular at 28, then
    // the texture sets.
    std::memcpy(&diffuse[v], array + v * kStride + 24, 4);
    std::memcpy(&specular[v], array + v * kStride + 28, 4);
    std::memcpy(&set1[v], array + v * kStride + D3D9ToonSet1Offset, 4);
    std::memcpy(&set2[v], array + v * kStride + D3D9ToonSet2Offset, 4);
  }
  // Vertex 0 is base vertex 1 (white, alpha 0x80) facing the light: grey hue, full brightness.
  EXPECT_EQ(diffuse[0], 0x80FFFFFFu);
  // The light's 0.5 times a facing factor of 1. A normal left at length 2 by the world matrix
  // would give 1 instead.
  EXPECT_FLOAT_EQ(set1[0], 0.5f);
  // Specular comes from the material bytes (0.5, 0.25, 1, 0.5 -> 127, 63, 255, 127), hue white.
  EXPECT_EQ(specular[0], 0x7F7F3FFFu);
  // Vertex 1 has no normal: no diffuse term, no specular.
  EXPECT_EQ(diffuse[1], 0xFF102030u);
  // The darkness shows in the brightness set only; the colour bytes above keep the base vertex's
  // colour.
  EXPECT_FLOAT_EQ(set1[1], 0.0f);
  EXPECT_FLOAT_EQ(set2[1], 0.0f);
}

// A rigid list of a mesh without UV sets, its fixed-function array built as a draw builds it and
// lit under a light that gives every vertex a highlight: both brightness sets lie inside each
// vertex, the format declares them, and no vertex's position or colours are overwritten.
TEST(D3D9ModelToon, AMeshWithoutUvSetsIsLitInsideItsVertices) {
  constexpr int kVertices = 3;
  ModelBaseMaterial baseMaterial = {};
  baseMaterial.type = 1;
  baseMaterial.sphereMapTexture = -1;
  // One normal record (normal, tangent, binormal) that every vertex uses.
  float normals[9] = {0, 0, -1, 1, 0, 0, 0, 1, 0};
  ModelBaseFrame frame = {};
  frame.normals = normals;
  ModelMeshVertex vertices[kVertices] = {};
  for (int v = 0; v < kVertices; ++v) vertices[v].diffuse = 0xFF406080u;
  ModelBaseMesh mesh = {};
  mesh.frame = &frame;
  mesh.material = &baseMaterial;
  mesh.vertices = vertices;
  mesh.vertexStride = sizeof(ModelMeshVertex);
  mesh.vertexCount = kVertices;
  mesh.textureCoordinateSetCount = 0;
  mesh.useVertexDiffuse = 1;
  // Rigid skin records: 32 bytes each, the position first.
  alignas(16) float records[kVertices * 8] = {};
  const float positions[kVertices][3] = {{1.5f, 2.5f, 3.5f}, {-4.0f, 5.0f, 6.0f}, {7.0f, -8.0f, 9.0f}};
  for (int v = 0; v < kVertices; ++v) std::memcpy(records + 8 * v, positions[v], 12);
  int map[kVertices] = {0, 1, 2};
  ModelTriangleList list = {};
  list.mesh = &mesh;
  list.type = ModelTriangleList_Rigid;
  list.vertexCount = kVertices;
  list.vertexMap = map;
  // Positions come from these records, eight floats apart, while the normal is found through each
  // vertex's normal index, left at 0 here.
  list.skinRecords = records;
  ASSERT_TRUE(MV1_D3D9_BuildFixedFunctionVertices(&list));
  const int stride = list.fixedFunctionStride;
  // An ASSERT because the reads below use these offsets and would leave the vertex if it were
  // shorter.
  ASSERT_GE(stride, D3D9ToonSet2Offset + 16) << "set 2 lies inside a vertex";
  // Position, normal and two colours take 12 + 12 + 4 + 4 = 32 bytes, and each set four floats, 16
  // bytes: a stride of 64 would mean two sets.
  EXPECT_EQ((MV1_D3D9_FixedFunctionFvf(0) & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT,
            static_cast<DWORD>((stride - 32) / 16))
      << "the format declares every set of the vertex";

  D3D9StateCache& cache = g_D3D9StateCache;
  const D3D9StateCache saved = cache;
  const int savedCount = g_GraphicsSystem.transform.lights.deviceCount;
  cache.material = {};
  cache.material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  cache.material.Specular = {0.5f, 0.25f, 1.0f, 0.5f};
  cache.material.Power = 1.0f;
  cache.ambient[0] = cache.ambient[1] = cache.ambient[2] = 0.0f;
  cache.lights[0] = {};
  cache.lights[0].Type = D3DLIGHT_DIRECTIONAL;
  cache.lights[0].Direction = {0.0f, 0.0f, 1.0f};
  cache.lights[0].Diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
  g_GraphicsSystem.transform.lights.deviceCount = 1;
  MV1_D3D9_ComputeToonVertexLighting(&list, 0, nullptr);
  cache = saved;
  g_GraphicsSystem.transform.lights.deviceCount = savedCount;

  const uint8_t* array = MV1_D3D9_FixedFunctionArray(&list);
  for (int v = 0; v < kVertices; ++v) {
    SCOPED_TRACE(::testing::Message() << "vertex " << v);
    const uint8_t* record = array + static_cast<size_t>(v) * stride;
    float position[3], normal[3];
    std::memcpy(position, record, 12);
    std::memcpy(normal, record + 12, 12);
    for (int c = 0; c < 3; ++c) {
      // Compared exactly, since the values are only copied. A set written past the end of one
      // vertex would land on the next one's position and show up here.
      EXPECT_EQ(position[c], positions[v][c]);
      EXPECT_EQ(normal[c], normals[c]);
    }
  }
  // Vertex 0 faces the light: its diffuse brightness is the light's half, and its highlight
  // brightness the largest specular channel of the light's, which is not 0.
  float set1[2], set2[2];
  // Offsets without a stride address vertex 0.
  std::memcpy(set1, array + D3D9ToonSet1Offset, 8);
  std::memcpy(set2, array + D3D9ToonSet2Offset, 8);
  EXPECT_FLOAT_EQ(set1[0], 0.5f);
  // Both coordinates of a set carry the same brightness in this scene.
  EXPECT_EQ(set1[1], set1[0]);
  EXPECT_EQ(set2[1], set2[0]);
  // Releases what was built for the list, so array must not be read after this call.
  MV1_D3D9_FreeBaseElementData_PF(&list);
}

}  // namespace
