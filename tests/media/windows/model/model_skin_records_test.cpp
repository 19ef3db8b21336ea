// Four- and eight-bone skin records written byte by byte by tools/model/make_skin_record_fixture.py
// (tests/fixtures/model/skin*_records.bin), read as both back ends' vertex writers read them: the
// position, the weights and the bone indices (times 3) of every record land in the vertex.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/model/model_records.h"
#include "media/windows/model/d3d11_model_vertex.h"
#include "media/windows/model/d3d9_model.h"
#include "tests/support/reference_rows.h"
#include "tests/support/source_folder.h"

namespace {

using namespace DiVod;
using TestSupport::ReferenceRow;

std::vector<uint8_t> ReadBytes(const char* relativePath) {
  std::ifstream in(TestSupport::SourceFolder() + "\\" + relativePath, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One triangle list over the fixture's records: a mesh of as many vertices, each with its own
// normal record, no material, one UV set.
struct RecordList {
  RecordList(int type, const std::vector<uint8_t>& bytes, int count) : records(bytes.size() + 16) {
    normals.assign(static_cast<size_t>(9 * count), 0.0f);
    vertices.resize(static_cast<size_t>(count));
    map.resize(static_cast<size_t>(count));
    for (int v = 0; v < count; ++v) {
      normals[static_cast<size_t>(9 * v + 2)] = 1.0f;
      vertices[static_cast<size_t>(v)].normalIndex = v;
      vertices[static_cast<size_t>(v)].diffuse = 0xFF808080u;
      map[static_cast<size_t>(v)] = v;
    }
    frame.normals = normals.data();
    mesh.frame = &frame;
    mesh.textureCoordinateSetCount = 1;
    mesh.vertexCount = count;
    mesh.vertexStride = sizeof(ModelMeshVertex);
    mesh.vertices = vertices.data();
    list.mesh = &mesh;
    list.type = static_cast<uint16_t>(type);
    list.vertexCount = count;
    list.vertexMap = map.data();
    // Records start at the first 16-byte boundary after the raw pointer: give them an odd start.
    uint8_t* raw = records.data() + 1;
    const auto aligned = (reinterpret_cast<uintptr_t>(raw) + 15) & ~static_cast<uintptr_t>(15);
    std::memcpy(reinterpret_cast<uint8_t*>(aligned), bytes.data(), bytes.size());
    list.skinRecords = raw;
  }
  std::vector<uint8_t> records;
  std::vector<float> normals;
  std::vector<ModelMeshVertex> vertices;
  std::vector<int> map;
  ModelBaseFrame frame = {};
  ModelBaseMesh mesh = {};
  ModelTriangleList list = {};
};

float FloatAt(const std::vector<uint8_t>& vertex, int offset) {
  float value;
  std::memcpy(&value, vertex.data() + offset, 4);
  return value;
}

TEST(ModelSkinRecords, BothBackEndsReadTheBuildersRecords) {
  const std::vector<ReferenceRow> rows =
      TestSupport::ReadReferenceRows("tests\\fixtures\\model\\skin_records.txt");
  ASSERT_FALSE(rows.empty()) << "fixture missing: run tools/model/make_skin_record_fixture.py";
  struct Kind {
    const char* name;
    int type, bones, recordSize;
    const char* file;
    // Offsets in the Direct3D 9 vertex of the format: blend indices, weights.
    int d3d9Indices, d3d9Weights;
  };
  const Kind kinds[] = {
      {"Skin4", ModelTriangleList_Skin4, 4, 48, "tests\\fixtures\\model\\skin4_records.bin", 12, 16},
      {"Skin8", ModelTriangleList_Skin8, 8, 64, "tests\\fixtures\\model\\skin8_records.bin", 12, 20},
  };
  for (const Kind& kind : kinds) {
    const std::vector<uint8_t> bytes = ReadBytes(kind.file);
    ASSERT_FALSE(bytes.empty()) << kind.file;
    ASSERT_EQ(bytes.size() % static_cast<size_t>(kind.recordSize), 0u) << kind.file;
    const int count = static_cast<int>(bytes.size()) / kind.recordSize;
    RecordList records(kind.type, bytes, count);
    const int skinKind = kind.bones == 4 ? 1 : 2;
    EXPECT_EQ(MV1_D3D11_SkinRecordStride(&records.list), kind.recordSize);
    EXPECT_EQ(MV1_D3D9_SkinRecordStride(&records.list), kind.recordSize);
    int checked = 0;
    for (const ReferenceRow& row : rows) {
      if (row.operation != kind.name) continue;
      const int r = static_cast<int>(row.inputs[0]);
      ASSERT_LT(r, count);
      ASSERT_EQ(row.expected.size(), static_cast<size_t>(2 * kind.bones + 3));
      const double* weights = row.expected.data();
      const double* bones = weights + kind.bones;
      const double* position = bones + kind.bones;
      const std::string what = std::string(kind.name) + " record " + std::to_string(r);

      // Direct3D 11: position at 0; blend indices 0 at 64 and weights 0 at 68, then for eight
      // bones indices 1 at 84 and weights 1 at 88.
      std::vector<uint8_t> d3d11(static_cast<size_t>(MV1_D3D11_VertexSize(0, skinKind)), 0);
      uint8_t* cursor = d3d11.data();
      MV1_D3D11_WriteListVertex(&cursor, &records.list, r, nullptr, -1, 0);
      EXPECT_EQ(cursor, d3d11.data() + d3d11.size()) << what;
      for (int c = 0; c < 3; ++c) EXPECT_EQ(FloatAt(d3d11, 4 * c), position[c]) << what;
      for (int i = 0; i < kind.bones; ++i) {
        const int group = 20 * (i / 4), lane = i % 4;
        EXPECT_EQ(d3d11[static_cast<size_t>(64 + group + lane)], 3 * bones[i]) << what << " bone " << i;
        EXPECT_EQ(FloatAt(d3d11, 68 + group + 4 * lane), weights[i]) << what << " weight " << i;
      }

      // Direct3D 9: position at 0, the bone bytes (times 3) and the weights one after another.
      std::vector<uint8_t> d3d9(static_cast<size_t>(MV1_D3D9_VertexStride(skinKind, 0, 2)), 0);
      MV1_D3D9_WriteGroupVertex(d3d9.data(), &records.list, r, skinKind, 0, 2, nullptr, 0);
      for (int c = 0; c < 3; ++c) EXPECT_EQ(FloatAt(d3d9, 4 * c), position[c]) << what;
      for (int i = 0; i < kind.bones; ++i) {
        EXPECT_EQ(d3d9[static_cast<size_t>(kind.d3d9Indices + i)], 3 * bones[i]) << what << " bone " << i;
        EXPECT_EQ(FloatAt(d3d9, kind.d3d9Weights + 4 * i), weights[i]) << what << " weight " << i;
      }
      ++checked;
    }
    EXPECT_EQ(checked, count) << kind.name;
  }
}

}  // namespace
