/*
 * Reads a small model from text lines, or makes one in code, and builds the library's own model
 * base and instance records from it without a model file loader. A ModelFixture goes to
 * BuildModelBase first; BuildModelInstance then needs that base handle and the same fixture,
 * because it takes counts from one and matrices, materials and shape rates from the other. Each
 * builder reserves the offsets of all its arrays, allocates one zeroed block for them and then
 * fills in pointers and values. Both count on those zeros for the fields they don't set.
 */
#include "tests/support/model_fixture.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "media/base/memory.h"
#include "media/model/model_draw.h"
#include "tests/support/source_folder.h"

namespace TestSupport {

using namespace DiVod;

namespace {

// Stops at the first value that is missing or malformed; the values read before it stay written.
template <typename T>
bool ReadAll(std::istringstream& in, T* values, int count) {
  for (int index = 0; index < count; ++index)
    if (!(in >> values[index])) return false;
  return true;
}

// Adds one line to the fixture. Lines that belong to a mesh name it by its number among the mesh
// lines read so far, so the order of lines matters. An unknown kind is an error, not a line to
// skip.
bool ParseLine(ModelFixture& fixture, const std::string& line) {
  std::istringstream in(line);
  std::string kind;
  in >> kind;
  if (kind == "texture") {
    ModelFixture::Texture texture;
    // The comma expression runs only when both fields were read, so a short line adds no texture
    // and returns false.
    return static_cast<bool>(in >> texture.file >> texture.alpha) && (fixture.textures.push_back(texture), true);
  }
  if (kind == "material") {
    ModelFixture::Material material;
    if (!(in >> material.blendMode >> material.blendParameter) || !ReadAll(in, material.diffuse, 4) ||
        !(in >> material.texture))
      return false;
    fixture.materials.push_back(material);
    return true;
  }
  if (kind == "frame") {
    ModelFixture::Frame frame;
    if (!(in >> frame.parent >> frame.noCulling >> frame.visible) || !ReadAll(in, frame.box, 6) ||
        !ReadAll(in, frame.matrix, 12))
      return false;
    fixture.frames.push_back(frame);
    return true;
  }
  if (kind == "mesh") {
    ModelFixture::Mesh mesh;
    if (!(in >> mesh.frame >> mesh.material >> mesh.late >> mesh.useVertexDiffuse >> mesh.vertexAlpha >> mesh.opacity))
      return false;
    fixture.meshes.push_back(mesh);
    return true;
  }
  int mesh = -1;
  if (kind == "vertex" || kind == "triangles" || kind == "skin" || kind == "shape") {
    // After two mesh lines only the numbers 0 and 1 pass. This check is also what makes owner
    // non-null in the four branches that use it.
    if (!(in >> mesh) || mesh < 0 || mesh >= static_cast<int>(fixture.meshes.size())) return false;
  }
  ModelFixture::Mesh* owner = mesh >= 0 ? &fixture.meshes[mesh] : nullptr;
  if (kind == "vertex") {
    ModelFixture::Vertex vertex;
    if (!ReadAll(in, vertex.position, 3) || !ReadAll(in, vertex.normal, 3) || !ReadAll(in, vertex.uv, 2)) return false;
    owner->vertices.push_back(vertex);
    // An empty weight list per vertex keeps skin parallel to vertices, so a skin line can index it
    // and a vertex without one counts as having no bones.
    owner->skin.emplace_back();
    return true;
  }
  if (kind == "triangles") {
    std::vector<uint16_t> indices;
    int index;
    while (in >> index) {
      // Indices count within the mesh and are checked against the vertices read so far, so a
      // mesh's vertex lines must come before its triangles.
      if (index < 0 || index >= static_cast<int>(owner->vertices.size())) return false;
      indices.push_back(static_cast<uint16_t>(index));
    }
    owner->lists.push_back(indices);
    return true;
  }
  if (kind == "skin") {
    int vertex, bone;
    float weight;
    // The vertex must already exist. The bone and weight pairs after it are appended, so a second
    // skin line for the same vertex adds to the first.
    if (!(in >> vertex) || vertex < 0 || vertex >= static_cast<int>(owner->vertices.size())) return false;
    while (in >> bone >> weight) owner->skin[vertex].push_back({bone, weight});
    return true;
  }
  if (kind == "shape") {
    ModelFixture::Shape shape;
    shape.mesh = mesh;
    if (!(in >> shape.rate)) return false;
    // One delta is reused for every group of a vertex number and three offsets; a group cut short
    // ends the loop and is not added.
    ModelFixture::ShapeDelta delta;
    while (in >> delta.vertex && ReadAll(in, delta.delta, 3)) shape.deltas.push_back(delta);
    fixture.shapes.push_back(shape);
    return true;
  }
  if (kind == "camera") return ReadAll(in, fixture.view, 16) && ReadAll(in, fixture.projection, 16);
  // Light lines are accepted, but their values are not kept.
  if (kind == "light") return true;
  if (kind == "expect") {
    ModelFixture::Expectation expectation;
    in >> expectation.kind;
    // Nothing on the line separates indices from values, so the kind decides: "corners 2 8" gives
    // index {2} and values {8}, while "shaped 1 0 0.5" gives index {1, 0} and values {0.5}.
    const int indices = expectation.kind == "corners" || expectation.kind == "culled" ? 1 : 2;
    for (int index = 0, value; index < indices && in >> value; ++index) expectation.index.push_back(value);
    double value;
    while (in >> value) expectation.values.push_back(value);
    fixture.expectations.push_back(expectation);
    return true;
  }
  return false;
}

// Offsets of the arrays of one data block, reserved first and placed once the block exists.
class BlockLayout {
 public:
  // Returns an offset, not a pointer, since the block does not exist yet. All reservations must
  // come before Allocate, which fixes the size.
  template <typename T>
  size_t Reserve(size_t count, size_t alignment = alignof(T)) {
    // Rounds up to the next multiple of the alignment: a size of 20 with alignment 16 gives 35 /
    // 16 * 16 = 32. The offset is aligned relative to the block's start.
    size_ = (size_ + alignment - 1) / alignment * alignment;
    const size_t at = size_;
    size_ += sizeof(T) * count;
    return at;
  }
  void* Allocate() {
    // An empty layout still gets a block of one byte. The zero fill matters: counts such as
    // meshCount are raised from it and links such as firstChild are tested against null.
    block_ = Mem_AllocZero(size_ > 0 ? size_ : 1, "model_fixture", 0);
    return block_;
  }
  // Valid only after Allocate. An array reserved with a count of 0 still gets an address, which
  // may be that of the next array.
  template <typename T>
  T* At(size_t offset) const {
    return reinterpret_cast<T*>(static_cast<char*>(block_) + offset);
  }

 private:
  size_t size_ = 0;
  void* block_ = nullptr;
};

// Frames in depth-first order with the range of change bits each subtree covers: a frame's own
// draw-state bit, then its meshes' bits, then its descendants'.
struct ChangeBits {
  // frameEnd is one past the last bit of the frame's subtree; matrixBit lies outside every subtree
  // range.
  std::vector<int> frameBit, meshBit, frameEnd, matrixBit;
  int count = 1;  // bit 0 of the first word: everything changed
};

// Numbers a subtree so that its bits form one unbroken range. For a root with one mesh and a child
// frame with one mesh, the root gets bit 1, its mesh 2, the child 3 and the child's mesh 4;
// frameEnd is 5 for both frames.
void AssignSubtree(const ModelFixture& fixture, const std::vector<std::vector<int>>& children, int frame,
                   ChangeBits& bits) {
  bits.frameBit[frame] = bits.count++;
  for (size_t mesh = 0; mesh < fixture.meshes.size(); ++mesh)
    if (fixture.meshes[mesh].frame == frame) bits.meshBit[mesh] = bits.count++;
  for (int child : children[frame]) AssignSubtree(fixture, children, child, bits);
  bits.frameEnd[frame] = bits.count;
}

ChangeBits AssignChangeBits(const ModelFixture& fixture) {
  const int frames = static_cast<int>(fixture.frames.size());
  // Children are collected in ascending frame order, so siblings get their bits in the fixture's
  // order.
  std::vector<std::vector<int>> children(frames);
  ChangeBits bits;
  bits.frameBit.assign(frames, 0);
  bits.frameEnd.assign(frames, 0);
  bits.matrixBit.assign(frames, 0);
  bits.meshBit.assign(fixture.meshes.size(), 0);
  for (int frame = 0; frame < frames; ++frame)
    if (fixture.frames[frame].parent >= 0) children[fixture.frames[frame].parent].push_back(frame);
  for (int frame = 0; frame < frames; ++frame)
    if (fixture.frames[frame].parent < 0) AssignSubtree(fixture, children, frame, bits);
  // Matrix bits come after all the subtrees, so no draw-state range takes one in. In a two-frame
  // model whose subtrees end at 5 they are bits 5 and 6, and count becomes 7.
  for (int frame = 0; frame < frames; ++frame) bits.matrixBit[frame] = bits.count++;
  return bits;
}

constexpr int kBitsPerWord = 32;

// Bit 35 is bit 3 of word 1. The array must reach that word.
int SetBit(int* words, int bit) { return words[bit / kBitsPerWord] |= 1 << (bit % kBitsPerWord); }

// A mesh without skin lines is rigid; one with up to four bones a vertex a four-bone list, with
// more an eight-bone list.
ModelTriangleListType ListTypeOf(const ModelFixture::Mesh& mesh) {
  size_t bones = 0;
  // The vertex with the most bones decides for the whole mesh: counts of 1, 5 and 2 make it an
  // eight-bone mesh, the vertex with one bone included.
  for (const auto& weights : mesh.skin) bones = weights.size() > bones ? weights.size() : bones;
  if (bones == 0) return ModelTriangleList_Rigid;
  return bones <= 4 ? ModelTriangleList_Skin4 : ModelTriangleList_Skin8;
}

// The record struct differs by list type, but each is placed at a multiple of 16 bytes. The cases
// must stay in step with SkinRecordBytes, which gives the size for copying these same records.
size_t ReserveSkinRecords(BlockLayout& layout, ModelTriangleListType type, size_t count) {
  switch (type) {
    case ModelTriangleList_Skin4:
      return layout.Reserve<ModelSkin4Record>(count, 16);
    case ModelTriangleList_Skin8:
      return layout.Reserve<ModelSkin8Record>(count, 16);
    default:
      return layout.Reserve<ModelRigidSkinRecord>(count, 16);
  }
}

// The size of one record as ReserveSkinRecords lays it out; a size larger than the reserved one
// would make the copy in BuildModelInstance run into the next array.
size_t SkinRecordBytes(int type) {
  switch (type) {
    case ModelTriangleList_Skin4:
      return sizeof(ModelSkin4Record);
    case ModelTriangleList_Skin8:
      return sizeof(ModelSkin8Record);
    default:
      return sizeof(ModelRigidSkinRecord);
  }
}

// Checks the order both builders depend on: frame 0 is a root, each parent has a lower number than
// its child, and meshes are sorted by frame and name an existing material.
bool FixtureIsConsistent(const ModelFixture& fixture) {
  const int frames = static_cast<int>(fixture.frames.size());
  if (frames == 0 || fixture.frames[0].parent != -1) return false;
  for (int frame = 0; frame < frames; ++frame)
    if (fixture.frames[frame].parent >= frame) return false;  // parents come first
  // Sorted meshes let a frame describe its own as a first pointer and a count. Starting at 0 also
  // rejects a negative frame number.
  int previousFrame = 0;
  for (const ModelFixture::Mesh& mesh : fixture.meshes) {
    if (mesh.frame < previousFrame || mesh.frame >= frames || mesh.material < 0 ||
        mesh.material >= static_cast<int>(fixture.materials.size()))
      return false;
    previousFrame = mesh.frame;
  }
  return true;
}

}  // namespace

// The index list must match in full, length included, and the first match wins. The pointer goes
// into this fixture's own list, so it lasts no longer than that list stays unchanged.
const ModelFixture::Expectation* ModelFixture::Find(const std::string& kind, std::vector<int> index) const {
  for (const Expectation& expectation : expectations)
    if (expectation.kind == kind && expectation.index == index) return &expectation;
  return nullptr;
}

ModelFixture LoadModelFixture(const std::string& relativePath) {
  // A file that can't be opened yields no lines and so an empty fixture, which BuildModelBase
  // refuses because it has no frames.
  std::ifstream file(SourceFolder() + "\\" + relativePath);
  ModelFixture fixture;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    // One bad line throws away everything read before it, so a caller never gets half a model.
    if (!ParseLine(fixture, line)) return ModelFixture{};
  }
  return fixture;
}

// A depth of 3 gives the parents -1, 0 and 1, with the only mesh on frame 2. A depth of 0 leaves
// no frames, and the builders refuse the result.
ModelFixture MakeFrameChainFixture(int depth) {
  ModelFixture fixture;
  fixture.materials.emplace_back();
  for (int frame = 0; frame < depth; ++frame) {
    ModelFixture::Frame chained;
    chained.parent = frame - 1;
    chained.noCulling = 1;
    // Elements 0, 5 and 10 are the diagonal of a matrix stored in rows of four.
    chained.matrix[0] = chained.matrix[5] = chained.matrix[10] = 1;
    fixture.frames.push_back(chained);
  }
  ModelFixture::Mesh mesh;
  mesh.frame = depth - 1;
  fixture.meshes.push_back(mesh);
  return fixture;
}

// Cuts mesh 1 of the scene out into a model of one frame, one material and one mesh, together with
// its shapes and their expected results. A scene without a frame, a second mesh or a shape gives
// an empty fixture.
ModelFixture MakeShapedQuadFixture(const ModelFixture& scene, bool skinned) {
  constexpr int kShapedMesh = 1;
  if (scene.frames.empty() || scene.meshes.size() <= kShapedMesh || scene.shapes.empty())
    return ModelFixture{};
  ModelFixture fixture;
  fixture.materials.push_back(scene.materials[0]);
  fixture.frames.push_back(scene.frames[0]);
  fixture.frames[0].noCulling = 1;
  ModelFixture::Mesh mesh = scene.meshes[kShapedMesh];
  // The numbers must point into the new, shorter lists, where the copied frame and material are
  // both 0.
  mesh.frame = mesh.material = 0;
  // Full weight on bone 0 makes ListTypeOf choose the four-bone type, and bone 0 is the only frame
  // there is. Otherwise the mesh keeps the weights it had in the scene.
  if (skinned)
    for (auto& weights : mesh.skin) weights = {{0, 1.0f}};
  fixture.meshes.push_back(mesh);
  // Taken by value, so that renumbering the mesh leaves the scene as it was.
  for (ModelFixture::Shape shape : scene.shapes) {
    if (shape.mesh != kShapedMesh) continue;
    shape.mesh = 0;
    fixture.shapes.push_back(shape);
  }
  for (ModelFixture::Expectation expectation : scene.expectations) {
    if (expectation.kind != "shaped" || expectation.index.empty() || expectation.index[0] != kShapedMesh)
      continue;
    // What the scene finds under "shaped" {1, n} is found here under {0, n}.
    expectation.index[0] = 0;
    fixture.expectations.push_back(expectation);
  }
  return fixture;
}

// The cast does not check the handle's type, so the caller must pass a model base's handle.
ModelBaseHandleData* ModelBaseRecord(HandleId base) {
  return reinterpret_cast<ModelBaseHandleData*>(Handle_LookupNoLock(base));
}

ModelHandleData* ModelRecord(HandleId instance) { return reinterpret_cast<ModelHandleData*>(Handle_LookupNoLock(instance)); }

// Returns -1 for an inconsistent fixture or when no handle can be made. The first half only
// reserves space; nothing is written until the handle and its block exist.
HandleId BuildModelBase(const ModelFixture& fixture) {
  if (!FixtureIsConsistent(fixture)) return -1;
  const int frames = static_cast<int>(fixture.frames.size());
  const int meshes = static_cast<int>(fixture.meshes.size());
  const int textures = static_cast<int>(fixture.textures.size());
  const int materials = static_cast<int>(fixture.materials.size());
  int lists = 0;
  for (const auto& mesh : fixture.meshes) lists += static_cast<int>(mesh.lists.size());
  // Meshes of one frame share that frame's position and normal arrays, so their vertices are added
  // up per frame.
  std::vector<int> frameRecords(frames, 0);
  for (const auto& mesh : fixture.meshes) frameRecords[mesh.frame] += static_cast<int>(mesh.vertices.size());

  BlockLayout layout;
  const size_t frameAt = layout.Reserve<ModelBaseFrame>(frames);
  const size_t materialAt = layout.Reserve<ModelBaseMaterial>(materials);
  const size_t textureAt = layout.Reserve<ModelBaseTexture>(textures);
  const size_t meshAt = layout.Reserve<ModelBaseMesh>(meshes);
  const size_t listAt = layout.Reserve<ModelTriangleList>(lists);
  const size_t shapeDataAt = layout.Reserve<ModelShapeDataEntry>(fixture.shapes.size());
  std::vector<size_t> positionAt(frames), normalAt(frames), vertexAt(meshes);
  for (int frame = 0; frame < frames; ++frame) {
    positionAt[frame] = layout.Reserve<float>(3 * frameRecords[frame]);
    // Nine floats per normal record, of which only the normal's own are filled below; the others
    // stay zero.
    normalAt[frame] = layout.Reserve<float>(9 * frameRecords[frame]);
  }
  for (int mesh = 0; mesh < meshes; ++mesh) vertexAt[mesh] = layout.Reserve<ModelMeshVertex>(fixture.meshes[mesh].vertices.size());
  // One entry per triangle list, running on through all meshes in the order of
  // base->triangleLists, so a single list counter serves all of them later.
  std::vector<size_t> mapAt, indexAt, skinAt;
  for (const auto& mesh : fixture.meshes) {
    for (const auto& list : mesh.lists) {
      mapAt.push_back(layout.Reserve<int>(mesh.vertices.size()));
      indexAt.push_back(layout.Reserve<uint16_t>(list.size()));
      skinAt.push_back(ReserveSkinRecords(layout, ListTypeOf(mesh), mesh.vertices.size()));
    }
  }
  std::vector<size_t> shapeAt, targetAt, deltaAt;
  for (const auto& shape : fixture.shapes) {
    shapeAt.push_back(layout.Reserve<ModelShapeRecord>(1));
    targetAt.push_back(layout.Reserve<ModelShapeTarget>(1));
    deltaAt.push_back(layout.Reserve<ModelShapeDelta>(shape.deltas.size()));
  }

  const HandleId handle = Handle_Create(HandleType_ModelBase, 0, -1);
  if (handle < 0) return -1;
  ModelBaseHandleData* base = ModelBaseRecord(handle);
  base->dataBlock = layout.Allocate();
  // The base starts with one reference of its own; each instance adds another.
  base->referenceCount = 1;
  base->frameCount = frames;
  base->frames = layout.At<ModelBaseFrame>(frameAt);
  base->materials = layout.At<ModelBaseMaterial>(materialAt);
  base->textureCount = textures;
  base->textures = layout.At<ModelBaseTexture>(textureAt);
  base->meshCount = meshes;
  base->meshes = layout.At<ModelBaseMesh>(meshAt);
  base->triangleListCount = lists;
  base->triangleLists = layout.At<ModelTriangleList>(listAt);
  base->shapeCount = static_cast<int>(fixture.shapes.size());
  base->shapeData = layout.At<ModelShapeDataEntry>(shapeDataAt);

  for (int index = 0; index < textures; ++index) {
    ModelBaseTexture& texture = base->textures[index];
    texture.alpha = fixture.textures[index].alpha;
    // The texture's file is not opened here. Both graphs start at -1 instead of the block's 0.
    texture.graph = -1;
    texture.alternativeGraph = -1;
  }
  // The next free record of each frame, carried on from mesh to mesh: if a frame's first mesh has
  // 4 vertices and its second 3, the second fills records 4 to 6.
  std::vector<int> framesFilled(frames, 0);
  for (int index = 0; index < frames; ++index) {
    ModelBaseFrame& frame = base->frames[index];
    std::memcpy(frame.box, fixture.frames[index].box, sizeof(frame.box));
    frame.noCulling = fixture.frames[index].noCulling;
    // Bytes from one position to the next: three floats of four bytes.
    frame.positionStride = 12;
    frame.positions = layout.At<float>(positionAt[index]);
    frame.normals = layout.At<float>(normalAt[index]);
    frame.boneMatrixCount = frames;
  }
  int list = 0;
  for (int index = 0; index < meshes; ++index) {
    const ModelFixture::Mesh& source = fixture.meshes[index];
    ModelBaseMesh& mesh = base->meshes[index];
    ModelBaseFrame& frame = base->frames[source.frame];
    // Only the frame's first mesh sets the pointer; the later ones just raise the count, which
    // works because a frame's meshes lie next to each other.
    if (frame.meshCount++ == 0) frame.firstMesh = &mesh;
    mesh.frame = &frame;
    mesh.material = &base->materials[source.material];
    mesh.useVertexDiffuse = source.useVertexDiffuse;
    mesh.vertexAlpha = source.vertexAlpha;
    mesh.lateOrder = static_cast<uint8_t>(source.late);
    mesh.textureCoordinateSetCount = 1;
    mesh.vertexCount = static_cast<int>(source.vertices.size());
    mesh.vertexStride = sizeof(ModelMeshVertex);
    mesh.vertices = layout.At<ModelMeshVertex>(vertexAt[index]);
    mesh.triangleListCount = static_cast<int>(source.lists.size());
    // Set even for a mesh without lists, where it points to the next mesh's first list or the end
    // of the array; the count of 0 is what counts then.
    mesh.firstTriangleList = base->triangleLists + list;
    float* positions = static_cast<float*>(frame.positions);
    for (int vertex = 0; vertex < mesh.vertexCount; ++vertex) {
      const ModelFixture::Vertex& v = source.vertices[vertex];
      const int record = framesFilled[source.frame]++;
      std::memcpy(positions + 3 * record, v.position, sizeof(v.position));
      std::memcpy(frame.normals + 9 * record, v.normal, sizeof(v.normal));
      ModelMeshVertex& out = static_cast<ModelMeshVertex*>(mesh.vertices)[vertex];
      // Position and normal were stored under the same record number, and no two vertices share a
      // record.
      out.positionIndex = out.normalIndex = record;
      out.diffuse = out.specular = 0xFFFFFFFF;
      std::memcpy(out.uv, v.uv, sizeof(out.uv));
    }
    for (const auto& indices : source.lists) {
      ModelTriangleList& target = base->triangleLists[list];
      const ModelTriangleListType type = ListTypeOf(source);
      const bool skinned = type != ModelTriangleList_Rigid;
      target.mesh = &mesh;
      target.type = type;
      target.vertexCount = mesh.vertexCount;
      target.vertexMap = layout.At<int>(mapAt[list]);
      target.indexCount = static_cast<uint16_t>(indices.size());
      target.indices = layout.At<uint16_t>(indexAt[list]);
      std::memcpy(target.indices, indices.data(), indices.size() * sizeof(uint16_t));
      target.skinRecords = layout.At<char>(skinAt[list]);
      target.instanceBatchCount = 1;
      for (int vertex = 0; vertex < mesh.vertexCount; ++vertex) {
        // List vertex n is mesh vertex n. Every list carries all of its mesh's vertices, including
        // those its indices don't use.
        target.vertexMap[vertex] = vertex;
        const float* position = source.vertices[vertex].position;
        if (!skinned) {
          std::memcpy(static_cast<ModelRigidSkinRecord*>(target.skinRecords)[vertex].position, position, 12);
          continue;
        }
        const auto& weights = source.skin[vertex];
        if (type == ModelTriangleList_Skin4) {
          ModelSkin4Record& record = static_cast<ModelSkin4Record*>(target.skinRecords)[vertex];
          std::memcpy(record.position, position, 12);
          // Slots past the vertex's own weights keep weight 0 and bone 0 from the zeroed block.
          for (size_t slot = 0; slot < weights.size() && slot < 4; ++slot) {
            record.weights[slot] = weights[slot].second;
            record.bones[slot] = static_cast<uint8_t>(weights[slot].first);
          }
          continue;
        }
        ModelSkin8Record& record = static_cast<ModelSkin8Record*>(target.skinRecords)[vertex];
        std::memcpy(record.position, position, 12);
        // The eight weights lie in one array but the bones in two: slot 5 goes to moreBones[1].
        // Weights after the eighth are dropped.
        for (size_t slot = 0; slot < weights.size() && slot < 8; ++slot) {
          record.weights[slot] = weights[slot].second;
          (slot < 4 ? record.bones[slot] : record.moreBones[slot - 4]) =
              static_cast<uint8_t>(weights[slot].first);
        }
      }
      if (skinned) {
        // The bone table has a fixed capacity, so it takes no more frames than fit. Each entry is
        // its own number, which lets the records keep the bone numbers of the skin lines.
        target.bonesUsed = frames < kModelListBoneCapacity ? frames : kModelListBoneCapacity;
        for (int bone = 0; bone < target.bonesUsed; ++bone) target.bones[bone] = bone;
      }
      ++list;
    }
  }
  for (size_t index = 0; index < fixture.shapes.size(); ++index) {
    const ModelFixture::Shape& source = fixture.shapes[index];
    ModelShapeRecord* shape = layout.At<ModelShapeRecord>(shapeAt[index]);
    ModelShapeTarget* target = layout.At<ModelShapeTarget>(targetAt[index]);
    ModelShapeDelta* deltas = layout.At<ModelShapeDelta>(deltaAt[index]);
    shape->targetCount = 1;
    shape->targets = target;
    target->mesh = &base->meshes[source.mesh];
    target->deltaCount = static_cast<int>(source.deltas.size());
    target->deltas = deltas;
    for (size_t delta = 0; delta < source.deltas.size(); ++delta) {
      deltas[delta].vertex = source.deltas[delta].vertex;
      std::memcpy(deltas[delta].position, source.deltas[delta].delta, sizeof(deltas[delta].position));
    }
    base->shapeData[index].data = shape;
    // The flag is what makes BuildModelInstance reserve deformed vertices and position sources for
    // this mesh.
    base->meshes[source.mesh].shapeFlag = 1;
    base->frames[fixture.meshes[source.mesh].frame].shapeCount += 1;
  }
  return handle;
}

// Must get the fixture the base was built from: only the frame count is compared, yet the
// fixture's mesh, material and shape numbers are used on the base's arrays. Returns -1 when the
// base is missing, the fixture doesn't fit or a step fails.
HandleId BuildModelInstance(const ModelFixture& fixture, HandleId baseHandle) {
  ModelBaseHandleData* base = ModelBaseRecord(baseHandle);
  if (base == nullptr || !FixtureIsConsistent(fixture) || base->frameCount != static_cast<int>(fixture.frames.size()))
    return -1;
  const int frames = base->frameCount, meshes = base->meshCount, textures = base->textureCount;
  const int lists = base->triangleListCount;
  const ChangeBits bits = AssignChangeBits(fixture);
  // Rounds up to whole words: 32 bits need 63 / 32 = 1 word, 33 bits need 64 / 32 = 2.
  const int words = (bits.count + kBitsPerWord - 1) / kBitsPerWord;

  BlockLayout layout;
  const size_t frameAt = layout.Reserve<ModelFrame>(frames);
  const size_t meshAt = layout.Reserve<ModelMesh>(meshes);
  // One material per mesh, not per fixture material, so two meshes of the same material get
  // separate copies.
  const size_t materialAt = layout.Reserve<ModelMaterial>(meshes);
  const size_t textureAt = layout.Reserve<ModelTexture>(textures);
  const size_t listAt = layout.Reserve<ModelTriangleListInstance>(lists);
  const size_t slotAt = layout.Reserve<ModelInstanceVertexSlot>(lists);
  const size_t wordAt = layout.Reserve<int>(words);
  // Two masks per frame, draw state at 2 * index and matrix at 2 * index + 1, then one per mesh
  // from 2 * frames on.
  const size_t maskAt = layout.Reserve<ModelChangeMask>(2 * frames + meshes);
  const size_t maskWordAt = layout.Reserve<int>(static_cast<size_t>(frames) * words);
  const size_t shapeEntryAt = layout.Reserve<ModelFrameShapeEntry>(fixture.shapes.size());
  // A shape mesh's deformed vertices, and for each of its lists a position source laid out as the
  // list's skin records, starting as they do.
  std::vector<size_t> deformedAt(meshes, 0), sourceAt(lists, 0);
  for (int index = 0; index < meshes; ++index) {
    const ModelBaseMesh& mesh = base->meshes[index];
    if (!mesh.shapeFlag) continue;
    deformedAt[index] = layout.Reserve<float>(6 * static_cast<size_t>(mesh.vertexCount));
    for (int l = 0; l < mesh.triangleListCount; ++l) {
      const ModelTriangleList& list = mesh.firstTriangleList[l];
      // The pointer difference is the list's number in the whole base. Lists of meshes without
      // shapes keep offset 0, which is never used.
      sourceAt[&list - base->triangleLists] =
          ReserveSkinRecords(layout, static_cast<ModelTriangleListType>(list.type), list.vertexCount);
    }
  }

  const HandleId handle = Handle_Create(HandleType_Model, 0, -1);
  if (handle < 0) return -1;
  ModelHandleData* instance = ModelRecord(handle);
  instance->dataBlock = layout.Allocate();
  instance->baseHandle = baseHandle;
  instance->base = base;
  instance->frames = layout.At<ModelFrame>(frameAt);
  instance->meshes = layout.At<ModelMesh>(meshAt);
  instance->textures = layout.At<ModelTexture>(textureAt);
  instance->listInstances = layout.At<ModelTriangleListInstance>(listAt);
  instance->changeWords = layout.At<int>(wordAt);
  // A size in bytes, not a count of words.
  instance->changeWordsSize = words * static_cast<int>(sizeof(int));
  instance->visible = 1;
  instance->opacity = 1;
  instance->depthTest = instance->depthWrite = 1;
  ModelChangeMask* masks = layout.At<ModelChangeMask>(maskAt);
  int* maskWords = layout.At<int>(maskWordAt);
  ModelMaterial* materials = layout.At<ModelMaterial>(materialAt);
  ModelFrameShapeEntry* shapeEntries = layout.At<ModelFrameShapeEntry>(shapeEntryAt);

  // Ties a mask to its bit: bit 37 gives ownBit 1 << 5 and a pointer to word 1. It reads
  // instance->changeWords, so that must be set before the first call.
  const auto pairFor = [&](ModelChangeMask* mask, int bit) {
    mask->ownBit = 1 << (bit % kBitsPerWord);
    return ModelChangePair{mask, instance->changeWords + bit / kBitsPerWord};
  };
  for (int index = 0; index < frames; ++index) {
    const ModelFixture::Frame& source = fixture.frames[index];
    ModelFrame& frame = instance->frames[index];
    frame.instance = instance;
    frame.baseFrame = &base->frames[index];
    if (source.parent >= 0) {
      ModelFrame& parent = instance->frames[source.parent];
      frame.parent = &parent;
      // Walks to the end of the sibling chain, so children keep the fixture's order. The parent is
      // already filled in, since parents come first.
      ModelFrame** link = &parent.firstChild;
      while (*link != nullptr) link = &(*link)->nextSibling;
      *link = &frame;
    } else if (index > 0) {
      // Further roots have no parent to hang from, so they are chained as siblings of frame 0.
      ModelFrame* root = &instance->frames[0];
      while (root->nextSibling != nullptr) root = root->nextSibling;
      root->nextSibling = &frame;
    }
    std::memcpy(frame.localToWorld.single.m, source.matrix, sizeof(source.matrix));
    frame.visible = static_cast<uint8_t>(source.visible);
    frame.opacity = 1;
    // The instance's meshes lie in the base's order, so the offset of the base frame's first mesh
    // holds for both arrays.
    frame.firstMesh = frame.baseFrame->meshCount > 0 ? instance->meshes + (frame.baseFrame->firstMesh - base->meshes) : nullptr;
    // The draw-state mask covers the subtree's bits from the frame's own word on.
    ModelChangeMask* drawMask = &masks[2 * index];
    frame.drawStateChange = pairFor(drawMask, bits.frameBit[index]);
    const int firstWord = bits.frameBit[index] / kBitsPerWord;
    drawMask->maskWords = maskWords + static_cast<size_t>(index) * words;
    // Counts the words from the own bit's to the last bit's: bits 40 to 69 have frameEnd 70, so 69
    // / 32 - 1 + 1 = 2 words.
    drawMask->maskWordCount = (bits.frameEnd[index] - 1) / kBitsPerWord - firstWord + 1;
    // The stored words start at firstWord while bits are numbered from 0, so the base pointer is
    // moved back: with firstWord 1, bit 40 lands in the mask's word 0.
    for (int bit = bits.frameBit[index]; bit < bits.frameEnd[index]; ++bit)
      SetBit(drawMask->maskWords - firstWord, bit);
    // This mask gets its own bit only; its word range stays empty.
    frame.matrixChange = pairFor(&masks[2 * index + 1], bits.matrixBit[index]);
  }
  for (int index = 0; index < meshes; ++index) {
    const ModelFixture::Mesh& source = fixture.meshes[index];
    const ModelFixture::Material& material = fixture.materials[source.material];
    ModelMesh& mesh = instance->meshes[index];
    mesh.frame = &instance->frames[source.frame];
    mesh.baseMesh = &base->meshes[index];
    mesh.material = &materials[index];
    mesh.material->baseMaterial = &base->materials[source.material];
    std::memcpy(mesh.material->diffuse, material.diffuse, sizeof(material.diffuse));
    mesh.material->blendMode = material.blendMode;
    mesh.material->blendParameter = material.blendParameter;
    // A negative texture number in the fixture means the material has no texture.
    mesh.material->diffuseTextureCount = material.texture >= 0 ? 1 : 0;
    mesh.material->diffuseTexture[0] = material.texture;
    mesh.material->toonDiffuseTexture = mesh.material->toonSpecularTexture = mesh.material->sphereMapTexture = -1;
    mesh.drawStateChange = pairFor(&masks[2 * frames + index], bits.meshBit[index]);
    mesh.visible = 1;
    mesh.opacity = source.opacity;
    mesh.blendModeOverride = mesh.blendParameterOverride = -1;
    // The same offset as in the base, since there is one list instance per base list.
    mesh.firstListInstance = instance->listInstances + (mesh.baseMesh->firstTriangleList - base->triangleLists);
    if (mesh.baseMesh->shapeFlag) mesh.deformedVertices = layout.At<float>(deformedAt[index]);
  }
  for (int index = 0; index < lists; ++index) {
    ModelTriangleListInstance& entry = instance->listInstances[index];
    const ModelTriangleList& list = base->triangleLists[index];
    entry.mesh = &instance->meshes[list.mesh - base->meshes];
    entry.vertexSlot = layout.At<ModelInstanceVertexSlot>(slotAt) + index;
    if (!list.mesh->shapeFlag) continue;
    entry.shapePositions = layout.At<float>(sourceAt[index]);
    // Copies whole records, bones and weights included, so the source starts out equal to the
    // list's undeformed skin records.
    std::memcpy(entry.shapePositions, list.skinRecords, SkinRecordBytes(list.type) * list.vertexCount);
  }
  for (int index = 0; index < textures; ++index) {
    ModelTexture& slot = instance->textures[index];
    slot.baseTexture = &base->textures[index];
    slot.replacementGraph = slot.overrideGraph = -1;
    slot.scaleU = slot.scaleV = 1;
  }
  for (size_t index = 0; index < fixture.shapes.size(); ++index) {
    ModelFrame& frame = instance->frames[fixture.meshes[fixture.shapes[index].mesh].frame];
    // The frame points at its first entry alone, and the base frame holds the count, so the shapes
    // of one frame should stand together in the fixture.
    if (frame.shapes == nullptr) frame.shapes = shapeEntries + index;
    shapeEntries[index].shape = static_cast<ModelShapeRecord*>(base->shapeData[index].data);
    shapeEntries[index].rateMode = ModelShapeRate_OwnOnly;
    shapeEntries[index].rate = fixture.shapes[index].rate;
  }
  // Everything changed: the first draw computes every state.
  for (int bit = 0; bit < bits.count; ++bit) SetBit(instance->changeWords, bit);

  // Done before the instance joins the base's list, so a failure leaves the base's links and
  // counts untouched. The pointers are cleared so that the record no longer refers to the freed
  // block when the handle is deleted.
  if (MV1_CheckFrameHierarchy(instance) < 0) {
    Mem_Free(instance->dataBlock);
    instance->dataBlock = nullptr;
    instance->base = nullptr;
    Handle_Delete(handle);
    return -1;
  }
  // Appends to the base's doubly linked list; the first instance becomes both its first and its
  // last. After two instances instanceCount is 2 and referenceCount 3, with the base's own.
  instance->previousInstance = base->lastInstance;
  if (base->lastInstance != nullptr) base->lastInstance->nextInstance = instance;
  if (base->firstInstance == nullptr) base->firstInstance = instance;
  base->lastInstance = instance;
  base->instanceCount += 1;
  base->referenceCount += 1;
  return handle;
}

}  // namespace TestSupport
