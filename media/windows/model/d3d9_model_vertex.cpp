// The vertex formats of the Direct3D 9 model buffers and the system arrays of the fixed-function
// path.
#include <cstddef>
#include <cstring>

#include "media/base/memory.h"
#include "media/graphics/graphics_system.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/model/d3d9_model.h"

namespace DiVod {

namespace {

// Where a format keeps its parts; tangent and binormal only with a normal map.
struct Layout {
  // Byte offsets from the start of a vertex. The position has no field because it sits at 0 in
  // each format, and a tangent or binormal offset of 0 means the format has none.
  int tangent, binormal, normal, colour, coordinates;
};

// The offsets add up the parts in front. For kind 1, 12 bytes of position, 4 of bone slots and 16
// of weights put the normal at 32; for kind 2, 12 + 8 + 32 gives 52. A normal map puts tangent and
// binormal before the normal, moving it on by 24. The table is indexed unchecked, so the -1 of
// MV1_D3D9_ListSkinKind must not get here.
Layout LayoutOf(int skinKind, int normalMap) {
  static const Layout layouts[3][2] = {{{0, 0, 12, 24, 32}, {12, 24, 36, 48, 56}},
                                       {{0, 0, 32, 44, 52}, {32, 44, 56, 68, 76}},
                                       {{0, 0, 52, 64, 72}, {52, 64, 76, 88, 96}}};
  return layouts[skinKind][normalMap];
}

void Put(uint8_t* target, int offset, const void* source, size_t size) { std::memcpy(target + offset, source, size); }

const ModelMeshVertex* MeshVertex(const ModelBaseMesh* mesh, int index) {
  return reinterpret_cast<const ModelMeshVertex*>(static_cast<const uint8_t*>(mesh->vertices) +
                                                  static_cast<size_t>(index) * mesh->vertexStride);
}

// The four floats of coordinate set `set`: (u, v, 1, 1) of the mesh's UV set, the second set of a
// one-set mesh repeating the first.
void PutCoordinate(uint8_t* target, int offset, const ModelMeshVertex* vertex, int uvSets, int set) {
  const int source = uvSets == 1 && set == 1 ? 0 : set;
  const float value[4] = {vertex->uv[2 * source], vertex->uv[2 * source + 1], 1.0f, 1.0f};
  Put(target, offset, value, sizeof(value));
}

const uint8_t* SkinRecord(const ModelTriangleList* list, int vertex) {
  return MV1_D3D9_Aligned16(list->skinRecords) + static_cast<size_t>(vertex) * MV1_D3D9_SkinRecordStride(list);
}

}  // namespace

// An instanced rigid list takes the four-bone format, where MV1_D3D9_WriteGroupVertex gives each
// vertex a single bone of weight 1 chosen by its copy.
int MV1_D3D9_ListSkinKind(int listType, int instancedBase) {
  switch (listType) {
    case ModelTriangleList_Rigid:
      return instancedBase ? 1 : 0;
    case ModelTriangleList_Skin4:
      return 1;
    case ModelTriangleList_Skin8:
      return 2;
    default:
      return -1;
  }
}

// A one-set mesh gets two sets because PutCoordinate can repeat its first one. Other counts are
// held to 0..8, eight being the most a Direct3D 9 FVF can declare.
int MV1_D3D9_CoordinateSets(int uvSets) {
  if (uvSets == 1) return 2;
  return uvSets < 0 ? 0 : uvSets > 8 ? 8 : uvSets;
}

// For example, kind 1 without normal map and with 2 sets takes 52 + 32 = 84 bytes; kind 0 takes 32
// + 32 + 32 = 96.
int MV1_D3D9_VertexStride(int skinKind, int normalMap, int sets) {
  const Layout layout = LayoutOf(skinKind, normalMap);
  // The rigid format without normal map keeps 32 bytes it never writes after its elements.
  return layout.coordinates + 16 * sets + (skinKind == 0 && normalMap == 0 ? 32 : 0);
}

DWORD MV1_D3D9_GroupFvf(int skinKind, int normalMap, int sets) {
  // Only this layout has the plain FVF order: position, normal, two colours, then coordinates from
  // byte 32. The formats with bones or tangents get 0.
  if (skinKind != 0 || normalMap != 0) return 0;
  DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR |
              (static_cast<DWORD>(sets) << D3DFVF_TEXCOUNT_SHIFT);
  // Each set must be declared as four floats, matching the 16 bytes PutCoordinate writes; an FVF
  // otherwise assumes two.
  for (int set = 0; set < sets; ++set) fvf |= D3DFVF_TEXCOORDSIZE4(set);
  return fvf;
}

int MV1_D3D9_FixedFunctionSets(int uvSets) {
  // The toon lighting fills sets 1 and 2, which the toon stages read: a mesh without UV sets gets
  // an unused set 0 so that both lie inside its vertices.
  return (uvSets < 1 ? 1 : uvSets) + 2;
}

DWORD MV1_D3D9_FixedFunctionFvf(int uvSets) {
  const int sets = MV1_D3D9_FixedFunctionSets(uvSets);
  DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR |
              (static_cast<DWORD>(sets) << D3DFVF_TEXCOUNT_SHIFT);
  // The vertex described here is 32 bytes plus 16 per set, the stride
  // MV1_D3D9_BuildFixedFunctionVertices computes for itself, so the two must change together.
  for (int set = 0; set < sets; ++set) fvf |= D3DFVF_TEXCOORDSIZE4(set);
  return fvf;
}

int MV1_D3D9_NeedsNewGroup(int vertexTotal, int indexTotal, int vertices, int indices) {
  // An empty group takes whatever comes, so a list that reaches a limit by itself does not ask for
  // a new group again and again.
  if (vertexTotal == 0 && indexTotal == 0) return 0;
  // Reaching a limit exactly already counts as full.
  return indexTotal + indices >= D3D9ModelGroupIndexLimit || vertexTotal + vertices >= D3D9ModelGroupVertexLimit;
}

int MV1_D3D9_SkinRecordStride(const ModelTriangleList* list) {
  switch (list->type) {
    case ModelTriangleList_Rigid:
      return sizeof(ModelRigidSkinRecord);
    case ModelTriangleList_Skin4:
      return sizeof(ModelSkin4Record);
    case ModelTriangleList_Skin8:
      return sizeof(ModelSkin8Record);
    default:
      return list->skinRecordStride;
  }
}

int MV1_D3D9_SkinPositionOffset(const ModelTriangleList* list) {
  switch (list->type) {
    case ModelTriangleList_Skin4:
      return offsetof(ModelSkin4Record, position);
    case ModelTriangleList_Skin8:
      return offsetof(ModelSkin8Record, position);
    default:
      return 0;
  }
}

// Writes one vertex in the format LayoutOf gives; target needs room for MV1_D3D9_VertexStride
// bytes with the same arguments. A null position takes the one in the skin record. The copy number
// matters only to formats with bones.
void MV1_D3D9_WriteGroupVertex(uint8_t* target, const ModelTriangleList* list, int vertex, int skinKind, int normalMap,
                               int sets, const float* position, int copy) {
  const ModelBaseMesh* mesh = list->mesh;
  const ModelMeshVertex* meshVertex = MeshVertex(mesh, list->vertexMap[vertex]);
  // A normal entry is nine floats: normal, tangent, binormal.
  const float* normals = mesh->frame->normals + 9 * meshVertex->normalIndex;
  const uint8_t* record = SkinRecord(list, vertex);
  const Layout layout = LayoutOf(skinKind, normalMap);
  const void* source = position != nullptr ? static_cast<const void*>(position) : record + MV1_D3D9_SkinPositionOffset(list);
  Put(target, 0, source, 12);
  Put(target, layout.normal, normals, 12);
  if (normalMap) {
    Put(target, layout.tangent, normals + 3, 12);
    Put(target, layout.binormal, normals + 6, 12);
  }
  Put(target, layout.colour, &meshVertex->diffuse, 4);
  Put(target, layout.colour + 4, &meshVertex->specular, 4);
  for (int set = 0; set < sets; ++set) PutCoordinate(target, layout.coordinates + 16 * set, meshVertex, mesh->textureCoordinateSetCount, set);
  // The rigid formats have no bone fields: byte 12 already holds the normal or tangent, which the
  // writes below would overwrite.
  if (skinKind == 0) return;

  // Bone slots are stored times 3: each bone matrix takes three constant registers.
  const int raise = 3 * copy * list->bonesUsed;
  if (list->type == ModelTriangleList_Rigid) {
    // Each copy of a rigid list uses one bone, so copy 2 stores 6. The slot is a byte, which holds
    // copies up to 85.
    const uint8_t bones[4] = {static_cast<uint8_t>(3 * copy), 0, 0, 0};
    const float weights[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    Put(target, 12, bones, 4);
    Put(target, 16, weights, 16);
  } else if (list->type == ModelTriangleList_Skin4) {
    const auto* skin = reinterpret_cast<const ModelSkin4Record*>(record);
    uint8_t bones[4];
    // With 10 bones used, bone 2 of copy 1 becomes 3 * 2 + 30 = 36. The sum must stay within 255
    // or the byte wraps to another bone's registers.
    for (int i = 0; i < 4; ++i) bones[i] = static_cast<uint8_t>(3 * skin->bones[i] + raise);
    Put(target, 12, bones, 4);
    Put(target, 16, skin->weights, 16);
  } else {
    const auto* skin = reinterpret_cast<const ModelSkin8Record*>(record);
    uint8_t bones[8];
    for (int i = 0; i < 8; ++i) bones[i] = static_cast<uint8_t>(3 * ModelSkin8Bone(*skin, i) + raise);
    // Eight slot bytes instead of four, so the weights begin at 20 here.
    Put(target, 12, bones, 8);
    Put(target, 20, skin->weights, 32);
  }
}

bool MV1_D3D9_BuildFixedFunctionVertices(ModelTriangleList* list) {
  // A nonzero field means the array is built already, and it is kept until
  // MV1_D3D9_FreeBaseElementData_PF.
  if (list->backEndField != 0) return true;
  const ModelBaseMesh* mesh = list->mesh;
  const int uvSets = mesh->textureCoordinateSetCount;
  // One UV set gives 3 sets and a stride of 80, with sets at 32, 48 and 64; the last two are the
  // toon offsets.
  const int stride = 32 + 16 * MV1_D3D9_FixedFunctionSets(uvSets);
  list->fixedFunctionStride = static_cast<uint16_t>(stride);
  auto* array = static_cast<uint8_t*>(Mem_AllocZero(static_cast<size_t>(list->vertexCount) * stride,
                                                    kD3D9ModelAllocTag, kD3D9ModelFixedArrayLine));
  if (array == nullptr) return false;
  for (int v = 0; v < list->vertexCount; ++v) {
    uint8_t* target = array + static_cast<size_t>(v) * stride;
    const ModelMeshVertex* meshVertex = MeshVertex(mesh, list->vertexMap[v]);
    Put(target, 24, &meshVertex->diffuse, 4);
    Put(target, 28, &meshVertex->specular, 4);
    for (int set = 0; set < uvSets; ++set) {
      const float value[4] = {meshVertex->uv[2 * set], meshVertex->uv[2 * set + 1], 1.0f, 1.0f};
      Put(target, 32 + 16 * set, value, 16);
    }
    // Only rigid lists get position and normal here; for the other types both stay zero from the
    // allocation.
    if (list->type == ModelTriangleList_Rigid) {
      Put(target, 0, SkinRecord(list, v), 12);
      Put(target, 12, mesh->frame->normals + 9 * meshVertex->normalIndex, 12);
    }
  }
  list->backEndField = reinterpret_cast<uintptr_t>(array);
  return true;
}

bool MV1_D3D9_BuildOutlineVertices(ModelTriangleList* list) {
  if (list->backEndBlock != nullptr) return true;
  void* block = Mem_AllocZero(static_cast<size_t>(list->vertexCount + 1) * 16, kD3D9ModelAllocTag,
                              kD3D9ModelOutlineArrayLine);
  if (block == nullptr) return false;
  // Stored before the fill because MV1_D3D9_OutlineArray is handed only the list. Lists that are
  // not rigid leave with a zeroed block.
  list->backEndBlock = block;
  if (list->type != ModelTriangleList_Rigid) return true;
  const ModelBaseMesh* mesh = list->mesh;
  // Without a material the width is 0 and the outline coincides with the mesh.
  const float width = mesh->material != nullptr ? mesh->material->outlineWidth : 0.0f;
  uint8_t* outline = MV1_D3D9_OutlineArray(list);
  for (int v = 0; v < list->vertexCount; ++v) {
    const auto* position = reinterpret_cast<const float*>(SkinRecord(list, v));
    const float* normal = mesh->frame->normals + 9 * MeshVertex(mesh, list->vertexMap[v])->normalIndex;
    // Moves the vertex along its normal: x = 1 with normal x = 1 and width 0.2 gives 1.2. The
    // width is baked in, so a later change shows only after the block is freed and built again.
    const float pushed[3] = {position[0] + normal[0] * width, position[1] + normal[1] * width,
                             position[2] + normal[2] * width};
    Put(outline + 16 * static_cast<size_t>(v), 0, pushed, 12);
  }
  return true;
}

// Both fields must return to zero, since the build functions take anything else as finished work.
int MV1_D3D9_FreeBaseElementData_PF(ModelTriangleList* list) {
  DV_FREE(reinterpret_cast<void*>(list->backEndField));
  DV_FREE(list->backEndBlock);
  list->backEndField = 0;
  list->backEndBlock = nullptr;
  return 0;
}

bool MV1_D3D9_DeviceReady() {
  const D3D9RendererGlobals& r = g_D3D9Renderer;
  // Either both 2.0 flags or an adapter reporting vertex shader 2.0 or higher will do.
  const bool shaders = (r.vertexShader20 && r.pixelShader20) || r.adapterVertexShaderVersion >= D3DVS_VERSION(2, 0);
  return g_GraphicsSystem.hardwareInUse && !g_GraphicsSystem.softwareOnly && shaders;
}

}  // namespace DiVod
