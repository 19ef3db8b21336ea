#pragma once

// Model records filled from a fixture description that tools/model/make_model_fixture.py writes
// (the player reads no model file): the description parsed, numpy's expected results, and a
// model base and instances built from it as a loader would build them.
#include <string>
#include <utility>
#include <vector>

#include "media/base/handle.h"
#include "media/model/model_records.h"

namespace TestSupport {

struct ModelFixture {
  struct Texture {
    std::string file;
    int alpha = 0;
  };
  struct Material {
    int blendMode = 1, blendParameter = 255;
    float diffuse[4] = {1, 1, 1, 1};
    int texture = -1;
  };
  struct Frame {
    int parent = -1, noCulling = 0, visible = 1;
    float box[6] = {};
    float matrix[12] = {};  // compact form, row r = column r of the 4 x 4 matrix
  };
  struct Vertex {
    float position[3], normal[3], uv[2];
  };
  struct Mesh {
    int frame = 0, material = 0, late = 0, useVertexDiffuse = 0, vertexAlpha = 0;
    float opacity = 1;
    std::vector<Vertex> vertices;
    std::vector<std::vector<uint16_t>> lists;
    std::vector<std::vector<std::pair<int, float>>> skin;  // per vertex (empty: rigid)
  };
  struct ShapeDelta {
    int vertex;
    float delta[3];
  };
  struct Shape {
    int mesh = 0;
    float rate = 0;
    std::vector<ShapeDelta> deltas;
  };
  struct Expectation {
    std::string kind;        // corners, culled, skinned, shaped, lit
    std::vector<int> index;  // frame, or mesh and vertex
    std::vector<double> values;
  };

  std::vector<Texture> textures;
  std::vector<Material> materials;
  std::vector<Frame> frames;
  std::vector<Mesh> meshes;
  std::vector<Shape> shapes;
  double view[16] = {}, projection[16] = {};
  std::vector<Expectation> expectations;

  const Expectation* Find(const std::string& kind, std::vector<int> index) const;
};

// relativePath from the repository root, with backslashes. An unreadable or malformed
// description gives an empty fixture (no frames).
ModelFixture LoadModelFixture(const std::string& relativePath = "tests\\fixtures\\model\\scene.txt");

// A chain of `depth` frames, each the parent of the next, with one mesh on the deepest.
ModelFixture MakeFrameChainFixture(int depth);

// The scene's shaped quad (its mesh 1 and its shape) alone on a root frame that is never culled,
// in the plain colour of material 0, with numpy's shaped positions as mesh 0's; with `skinned`
// its vertices follow bone 0 (the frame) with weight 1. Empty when the scene lacks them.
ModelFixture MakeShapedQuadFixture(const ModelFixture& scene, bool skinned);

// A model base (HandleType 13, which must be registered) filled from the fixture, with one
// reference for its handle; -1 when the fixture cannot be built. A mesh's lists are rigid without
// skin lines, four-bone lists with up to four bones a vertex and eight-bone lists with more.
DiVod::HandleId BuildModelBase(const ModelFixture& fixture);
// An instance of the base (HandleType 14): linked into the base's list and holding a reference on
// it, every change bit set so that the first draw computes every state. Shape meshes get their
// deformed vertices and their lists a shape position source (the skin records' copy), as a loader
// makes them. -1 when the fixture
// cannot be built, for one when its frame hierarchy is deeper than the drawing walks.
DiVod::HandleId BuildModelInstance(const ModelFixture& fixture, DiVod::HandleId base);

// A vertex record of a list skinned freely on the processor with room for two (bone, weight)
// pairs, and a case of the pairs every vertex of a test list gets.
struct alignas(16) FreeSkinVertex {
  DiVod::ModelFreeSkinRecord head;
  DiVod::ModelFreeSkinWeight pairs[2];
};
struct FreeSkinCase {
  int firstBone;
  float firstWeight;
  DiVod::ModelFreeSkinWeight second;
  int doublePrecision;
};

DiVod::ModelBaseHandleData* ModelBaseRecord(DiVod::HandleId base);
DiVod::ModelHandleData* ModelRecord(DiVod::HandleId instance);

}  // namespace TestSupport
