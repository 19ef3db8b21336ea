// Processor skinning and shape blending against numpy: the rows of
// tests/fixtures/model/skinning.txt, made by tools/model/make_skinning_fixture.py.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "media/windows/model/d3d11_model_skinning.h"
#include "tests/support/reference_rows.h"

namespace {

using namespace DiVod;
using TestSupport::ReferenceRow;

// Keeps the matching rows in fixture order, so the row number in a failure message counts the rows
// of one operation, not lines of the file. An operation with no rows gives an empty vector;
// callers assert against that, because their loops would otherwise pass without checking anything.
std::vector<ReferenceRow> Rows(const char* operation) {
  std::vector<ReferenceRow> rows;
  for (ReferenceRow& row : TestSupport::ReadReferenceRows("tests\\fixtures\\model\\skinning.txt"))
    if (row.operation == operation) rows.push_back(std::move(row));
  return rows;
}

// The bound is absolute near zero and relative for large values: with tolerance 1e-5 an expected 0
// allows 1e-5, an expected 100 allows 1.01e-3. The length comes from expected alone, so got must
// hold at least that many floats.
void ExpectClose(const float* got, const std::vector<double>& expected, double tolerance, const std::string& what) {
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(got[i], expected[i], tolerance * (1.0 + std::fabs(expected[i]))) << what << " element " << i;
}

TEST(D3D11ModelSkinning, SkinnedPositionsAndNormalsMatchNumpy) {
  const std::vector<ReferenceRow> rows = Rows("Skin");
  ASSERT_FALSE(rows.empty()) << "the skinning fixture is missing";
  int number = 0;
  for (const ReferenceRow& row : rows) {
    // The row is one flat list of doubles with a variable middle: 13 fixed numbers, two per weight
    // pair, then 48 for four bones. With 2 pairs the bones start at index 17 and the row has 65
    // inputs.
    const double* in = row.inputs.data();
    const int precision = static_cast<int>(in[0]);
    const int maxWeights = static_cast<int>(in[1]);
    // Inputs: precision, max weights, position, normal, use-source flag, source, pair count, pairs, bones.
    const int pairs = static_cast<int>(in[12]);
    // A free-skin record is its head with the weight pairs directly behind it in memory, so its
    // size depends on the row. The bytes are put in with memcpy because no single type describes
    // the whole block.
    std::vector<uint8_t> record(sizeof(ModelFreeSkinRecord) + sizeof(ModelFreeSkinWeight) * pairs);
    ModelFreeSkinRecord head = {};
    float source[3];
    for (int c = 0; c < 3; ++c) {
      head.position[c] = static_cast<float>(in[2 + c]);
      head.normal[c] = static_cast<float>(in[5 + c]);
      source[c] = static_cast<float>(in[9 + c]);
    }
    std::memcpy(record.data(), &head, sizeof(head));
    for (int p = 0; p < pairs; ++p) {
      const ModelFreeSkinWeight pair = {static_cast<int>(in[13 + 2 * p]), static_cast<float>(in[14 + 2 * p])};
      std::memcpy(record.data() + sizeof(head) + sizeof(pair) * p, &pair, sizeof(pair));
    }
    // Four matrices of 3 rows by 4 columns, stored row by row: element 7 of a bone goes to
    // m[1][3].
    const double* bones = in + 13 + 2 * pairs;
    Mat3x4F singles[4];
    Mat3x4D duals[4];
    void* table[4];
    for (int b = 0; b < 4; ++b) {
      for (int e = 0; e < 12; ++e) {
        singles[b].m[e / 4][e % 4] = static_cast<float>(bones[12 * b + e]);
        duals[b].m[e / 4][e % 4] = bones[12 * b + e];
      }
      // The table holds untyped pointers, so the precision argument passed below must agree with
      // the type chosen here; otherwise floats would be read as doubles or the reverse.
      table[b] = precision ? static_cast<void*>(&duals[b]) : static_cast<void*>(&singles[b]);
    }
    float out[6];
    // The optional source is passed only when input 8 is set, so the fixture covers the call both
    // with and without it. Position lands in out[0..2] and normal in out[3..5], the order of the
    // expected values.
    MV1_D3D11_SkinFreeVertex(record.data(), maxWeights, table, 4, precision, in[8] != 0 ? source : nullptr, out,
                             out + 3);
    ExpectClose(out, row.expected, 1e-5, "row " + std::to_string(number++));
  }
}

// Links the smallest set of base and instance records by hand, blends once and compares the whole
// vertex array. The records are locals joined by raw pointers, so they must all stay alive until
// the call returns.
TEST(D3D11ModelSkinning, ShapeRatesBlendDeltasLikeNumpy) {
  const std::vector<ReferenceRow> rows = Rows("Shape");
  ASSERT_FALSE(rows.empty()) << "the skinning fixture is missing";
  int number = 0;
  for (const ReferenceRow& row : rows) {
    const double* in = row.inputs.data();
    // One frame with one mesh of four vertices and one shape with a delta per vertex.
    ModelBaseMesh baseMesh = {};
    baseMesh.vertexCount = 4;
    ModelBaseFrame baseFrame = {};
    baseFrame.shapeCount = 1;
    ModelBaseHandleData base = {};
    base.meshes = &baseMesh;
    base.meshCount = 1;
    ModelShapeDelta deltas[4];
    for (int v = 0; v < 4; ++v) {
      deltas[v].vertex = v;
      for (int c = 0; c < 3; ++c) {
        // Inputs 0 to 2 are rate mode, rate and the off flag, 3 to 26 the starting vertices, and
        // 27 to 50 the deltas. Both arrays hold six numbers a vertex, position then normal, so the
        // normal delta of vertex 3 starts at 48.
        deltas[v].position[c] = static_cast<float>(in[27 + 6 * v + c]);
        deltas[v].normal[c] = static_cast<float>(in[30 + 6 * v + c]);
      }
    }
    ModelShapeTarget target = {&baseMesh, 4, deltas, nullptr};
    ModelShapeRecord shape = {};
    shape.targetCount = 1;
    shape.targets = &target;
    ModelFrameShapeEntry entry = {nullptr, &shape, static_cast<int>(in[0]), static_cast<float>(in[1])};
    float deformed[24];
    // The blend works in place: these 24 floats are its starting values and, after the call, its
    // result.
    for (int i = 0; i < 24; ++i) deformed[i] = static_cast<float>(in[3 + i]);
    ModelMesh mesh = {};
    mesh.baseMesh = &baseMesh;
    mesh.deformedVertices = deformed;
    ModelFrame frame = {};
    frame.baseFrame = &baseFrame;
    frame.shapes = &entry;
    ModelHandleData instance = {};
    instance.base = &base;
    instance.meshes = &mesh;
    instance.frames = &frame;
    instance.shapeOff = static_cast<uint8_t>(in[2]);
    MV1_D3D11_BlendFrameShapes(&instance, &frame);
    ExpectClose(deformed, row.expected, 1e-6, "shape row " + std::to_string(number++));
  }
}

TEST(D3D11ModelSkinning, AnimationShapeRatesAddToTheOwnRateInRateModeZero) {
  ModelFrameShapeEntry entries[2] = {{nullptr, nullptr, 0, 0.25f}, {nullptr, nullptr, 1, 0.25f}};
  ModelFrame frames[2] = {};
  // Frame 1 is used rather than frame 0 so that the cell lookup matters: cells lie frame by frame,
  // at frame x slot count + slot, which puts this frame's two cells at indices 2 and 3.
  frames[1].shapes = entries;
  float rates[2] = {0.5f, 0.5f};
  ModelAnimAttachment attachment = {nullptr, nullptr, rates};
  ModelAnimSlot slots[2] = {{1, 0, 0, &attachment}, {1, 1, 0, &attachment}};
  // Two animation slots; frame 1's cells: slot 0 in use with rate 0.5, slot 1 excluded from shapes.
  ModelFrameSlotEntry cells[4] = {{0, 0, nullptr}, {0, 0, nullptr}, {1, 0.5f, &attachment}, {1, 1.0f, &attachment}};
  ModelHandleData instance = {};
  instance.frames = frames;
  instance.animationSlotCount = 2;
  instance.animationSlots = slots;
  instance.frameSlots = cells;
  // Own rate 0.25 plus cell rate 0.5 times the attachment's shape rate 0.5 gives 0.5. Slot 1 would
  // add another 1.0 x 0.5 if its exclusion were ignored, giving 1.0.
  EXPECT_FLOAT_EQ(MV1_D3D11_ShapeWeight(&instance, &frames[1], 0), 0.25f + 0.5f * 0.5f);
  EXPECT_FLOAT_EQ(MV1_D3D11_ShapeWeight(&instance, &frames[1], 1), 0.25f) << "rate mode 1 takes its own rate only";
  entries[0].rateMode = 3;
  EXPECT_LT(MV1_D3D11_ShapeWeight(&instance, &frames[1], 0), 1e-7f) << "another rate mode skips the shape";
}

}  // namespace
