// One model instance on Direct3D 9: the per-model states, then for every mesh its material and
// for every triangle list the programmable path (GPU buffers, model shaders, matrices in vertex
// constants) or the fixed-function path (system arrays, processor skinning and toon lighting,
// drawn from user memory), and for toon materials the outline pass.
#include <cmath>
#include <cstring>

#include "media/base/memory.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/graphics_hardware.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/light.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/shader_handles.h"
#include "media/graphics/transform.h"
#include "media/model/matrix_math.h"
#include "media/model/model_backend.h"
#include "media/model/model_system.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_const_bank.h"
#include "media/windows/d3d9/d3d9_draw_params.h"
#include "media/windows/d3d9/d3d9_shaders.h"
#include "media/windows/d3d9/d3d9_stage_blend.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "media/windows/d3d9/d3d9_user_shaders.h"
#include "media/windows/d3d9/d3d9_vertex_decls.h"
#include "media/windows/model/d3d11_model_skinning.h"
#include "media/windows/model/d3d9_model.h"
#include "media/windows/model/d3d9_model_material.h"
#include "media/windows/model/d3d9_model_toon.h"

namespace DiVod {

namespace {

// Draws model meshes in two steps: a begin call sets the states shared by the whole model, then
// one call per mesh fills a MeshDraw and hands it down to a draw function for each triangle list.
// A list tries the programmable path first; that path refuses before issuing a draw call, so the
// fixed-function path can take over the whole list. Flags remember which texture setup and world
// matrix were last sent, so neighbouring lists of the same kind skip that work. Fixed-function
// vertices are written into arrays reached through the shared base list, so each copy must be
// drawn before the next one overwrites them.
constexpr int kPaletteRegister = 94;
// Capacity of FixedBoneTable::local. It must not be smaller than kModelListBoneCapacity, because
// ListBoneTable fills local up to that bound.
constexpr int kFreeBoneTable = 54;
// Three position floats and a packed 32-bit colour, which is the 16-byte stride DrawOutlineList
// writes and draws with.
constexpr DWORD kOutlineFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

// Working state of one render call.
struct MeshDraw {
  ModelMesh* mesh;
  ModelFrame* frame;
  ModelHandleData* instance;
  ModelBaseHandleData* base;
  // Order as SelectShaders is given them: vertex word, pixel word, extended vertex word, extended
  // pixel word.
  int words[D3D9ModelShaderWordCount];
  // Starts as a copy of the cache's blend description; the material and texture setup calls then
  // work on this copy.
  D3D9StageBlendDesc desc;
  // Setup runs again only when a list takes a different path from the one before it, or after a
  // reset to -1 at the start of each pass.
  int textureState;  // -1 none yet, 1 programmable, 0 fixed function
  int specular;
  // Set only in double precision with a shadow map slot in use; it makes WriteMatrix leave the
  // view out of the matrix.
  int shadowMap;
};

bool DoublePrecision() { return g_GraphicsSystem.doublePrecisionMatrix != 0; }

void CountDraw() { g_GraphicsSystem.drawCallCount += 1; }

// The base words the back end keeps for the lights, fog and shadow in force.
void BaseShaderWords(int words[D3D9ModelShaderWordCount]) {
  const D3D9ShaderVariants& v = g_D3D9ShaderVariants;
  words[0] = v.vertex3Lights;
  words[1] = v.pixel3Lights;
  words[2] = v.vertex6Lights;
  words[3] = v.pixel3Lights;
}

// Element (r, c) lands at 4 * r + c, so the translation column ends up at floats 3, 7 and 11, the
// last of each register.
void StoreCompact(float* target, const Mat3x4D& m) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) target[4 * r + c] = static_cast<float>(m.m[r][c]);
}

// Writes one compact matrix of the current precision into 12 floats; in double precision
// without a shadow map it is multiplied by the view first. Returns 1 when the device view must
// become the identity.
int WriteMatrix(float* target, const void* matrix, int shadowMap) {
  // Single precision matrices already have the layout of three registers, and the device view
  // still applies to them.
  if (!DoublePrecision()) {
    std::memcpy(target, matrix, sizeof(Mat3x4F));
    return 0;
  }
  const auto& dual = *static_cast<const Mat3x4D*>(matrix);
  if (shadowMap) {
    StoreCompact(target, dual);
    return 0;
  }
  // The product is taken in doubles and narrowed afterwards, so large world and camera offsets
  // cancel first. A bone at x = 10000000.25 seen from a camera at 10000000 gives 0.25; narrowed to
  // float first, the fraction would be lost.
  Mat3x4D view, product;
  Mat4D_ToMat3x4D(&view, &g_GraphicsSystem.transform.matrices.view);
  StoreCompact(target, *Mat3x4D_Multiply(&product, &dual, &view));
  return 1;
}

// The count is in registers of four floats, and a compact matrix takes three, so five bones need
// 15 registers from kPaletteRegister on.
void SendPalette(const float* palette, int registers) {
  Graphics_D3D9_ShaderConstBank_Set(&g_D3D9ShaderConstBank, D3D9Const_VertexFloat, 0, kPaletteRegister, palette,
                                    registers, 1);
}

// Null means the mesh has no per-instance list data; callers then use what the base list holds.
ModelTriangleListInstance* ListInstance(const MeshDraw& draw, int index) {
  return draw.mesh->firstListInstance != nullptr ? draw.mesh->firstListInstance + index : nullptr;
}

// A null result tells DrawProgrammable to draw from the group's shared vertex buffer instead.
IDirect3DVertexBuffer9* OwnBuffer(const ModelTriangleListInstance* listInstance) {
  if (listInstance == nullptr || listInstance->vertexSlot == nullptr) return nullptr;
  return static_cast<IDirect3DVertexBuffer9*>(listInstance->vertexSlot->first);
}

bool HasBuffers(const D3D9ModelBufferGroup* group) {
  return group != nullptr && group->triple.vertexBuffer != nullptr && group->triple.indexBuffer != nullptr;
}

// Binds the model shaders of the words (the user's where the module says so) and the
// declaration of the list's own vertex format; false when the programmable path cannot draw.
bool SelectShaders(const ModelTriangleList& list, int skinKind, int vertexWord, int extendedVertexWord, int pixelWord,
                   int extendedPixelWord) {
  // A user handle above zero replaces the library's shader for that stage, and the stage's word
  // becomes -1 so the library's word is not passed on. A handle that cannot be bound fails the
  // whole selection, and the list falls back to the fixed-function path.
  if (g_ModelModule.userShaderMode) {
    const UserShaderSettings& user = g_UserShaderSettings;
    if (user.vertexShader > 0) {
      if (Graphics_D3D9_StateCache_SetVertexShaderHandle(user.vertexShader) < 0) return false;
      vertexWord = -1;
    }
    if (user.pixelShader > 0) {
      if (Graphics_D3D9_StateCache_SetPixelShaderHandle(user.pixelShader) < 0) return false;
      pixelWord = -1;
    }
  }
  if (!Graphics_D3D9_Shader_SelectModelShaders(vertexWord, extendedVertexWord, pixelWord, extendedPixelWord)) return false;
  // The declaration of the group's format: one with more coordinate sets would read past the
  // vertices.
  const int normalMap = list.mesh->material != nullptr && list.mesh->material->normalMap > 0 ? 1 : 0;
  Graphics_D3D9_StateCache_SetVertexDeclarationByType(normalMap, skinKind,
                                                      MV1_D3D9_CoordinateSets(list.mesh->textureCoordinateSetCount));
  return true;
}

// The place of a bone matrix of the instance within each instance's block of instance matrices.
ptrdiff_t InstanceMatrixIndex(const ModelHandleData* instance, const void* boneMatrix) {
  // Slots in the instance's matrix block are as wide as a double matrix whatever the precision.
  // With 96-byte slots, a bone matrix 480 bytes in has index 5, and the callers use that index to
  // step through single precision matrices in the copy's block.
  return (static_cast<const uint8_t*>(boneMatrix) - static_cast<const uint8_t*>(instance->matrices)) /
         static_cast<ptrdiff_t>(sizeof(Mat3x4D));
}

// Fills the palette of an instanced base's batch of `count` copies starting at copy `first`.
int FillInstancePalette(const MeshDraw& draw, const ModelTriangleList& list, int first, int count, float* palette) {
  const ModelHandleData* instance = draw.instance;
  const ModelBaseHandleData* base = draw.base;
  const Mat3x4F* source = instance->instanceMatrices;
  if (source == nullptr) return 0;
  // The frame's position in the instance's frame array is also its position among the frame
  // matrices of each copy.
  const int frameIndex = static_cast<int>(draw.frame - instance->frames);
  int written = 0;
  for (int k = 0; k < count; ++k) {
    // Each copy owns a run of matricesPerInstance matrices. With 10 per instance, first = 4 and k
    // = 2, the block starts at matrix 60.
    const Mat3x4F* block = source + static_cast<size_t>(first + k) * base->matricesPerInstance;
    if (list.type == ModelTriangleList_Rigid) {
      std::memcpy(palette + 12 * written++, block + frameIndex + base->firstFrameMatrix, sizeof(Mat3x4F));
      continue;
    }
    // Matrices go copy by copy and, within a copy, in the order of list.bones. For a list of three
    // bones, bone 1 of the batch's third copy is palette matrix 7.
    for (int b = 0; b < list.bonesUsed && b < kModelListBoneCapacity; ++b) {
      const ptrdiff_t index = InstanceMatrixIndex(instance, draw.frame->boneMatrices[list.bones[b]]);
      std::memcpy(palette + 12 * written++, block + index, sizeof(Mat3x4F));
    }
  }
  return written;
}

// The programmable path of one list (normal pass or outline); false when it cannot draw.
bool DrawProgrammable(MeshDraw& draw, int index, bool outline, const int words[4]) {
  ModelTriangleList& list = draw.mesh->baseMesh->firstTriangleList[index];
  const D3D9ModelBufferGroup* group = MV1_D3D9_ListGroup(&list);
  // The result says whether the list is dealt with, not whether triangles appeared. False sends
  // the caller to the fixed-function path; true without a draw, as for a missing bone table or
  // palette memory, ends the list.
  if (!HasBuffers(group)) return false;
  const int instanced = draw.base->instancedDrawing;
  const int skinKind = MV1_D3D9_ListSkinKind(list.type, instanced);
  if (skinKind < 0) return false;
  // A skinned list without its frame's bone table has nothing to be drawn with.
  if (list.type != ModelTriangleList_Rigid && draw.frame->boneMatrices == nullptr) return true;
  if (outline) {
    // The skin kind picks a variant by offset: kind 2 adds 640 to the vertex word and 16 to the
    // extended one. An outline passes zero for both pixel words.
    if (!SelectShaders(list, skinKind, words[0] + 320 * skinKind, 8 * skinKind, 0, 0)) return false;
  } else {
    if (!SelectShaders(list, skinKind, words[0] + 320 * skinKind, words[2] + 8 * skinKind, words[1], words[3]))
      return false;
  }
  ModelTriangleListInstance* listInstance = ListInstance(draw, index);
  IDirect3DVertexBuffer9* own = OwnBuffer(listInstance);
  Graphics_D3D9_StateCache_SetVertexBuffer(own != nullptr ? own : group->triple.vertexBuffer,
                                           static_cast<UINT>(group->vertexStride));
  // Comes after the shader checks, so a list that is refused leaves textureState as it was and the
  // fixed-function path can still rely on it.
  if (draw.textureState != 1) {
    if (outline) MV1_D3D9_SetupOutlineTextures(draw.base, &draw.desc, draw.mesh, 1);
    else MV1_D3D9_SetupMaterialTextures(draw.base, &draw.desc, draw.mesh, 1, draw.specular);
    draw.textureState = 1;
  }
  Graphics_D3D9_StateCache_SetIndexBuffer(group->triple.indexBuffer);
  // The instance's own buffer starts with this list's first vertex, while in the shared buffer the
  // list begins at baseVertex. Using the wrong base would index another list's vertices.
  const int baseVertex = own != nullptr ? 0 : list.baseVertex;
  // Outline triangles are a separate index range in the same index buffer, over the same vertices.
  const int firstIndex = outline ? list.firstOutlineIndex : list.firstIndex;
  const int triangles = (outline ? list.outlineIndexCount : list.indexCount) / 3;
  const int bones = list.type == ModelTriangleList_Rigid ? 1 : list.bonesUsed;

  if (instanced) {
    // The number of copies one draw call may cover, which also sets the size of the palette.
    const int batch = MV1_InstanceBatchCopies(&list, 1);
    float* palette = static_cast<float*>(DV_ALLOC(static_cast<size_t>(batch) * bones * sizeof(Mat3x4F)));
    if (palette == nullptr) return true;
    // With 25 copies and a batch of 10, the draws cover 10, 10 and 5 copies, and `done` gives
    // FillInstancePalette the first copy of each batch.
    for (int done = 0, remaining = draw.instance->instancedDrawCount; remaining > 0;) {
      const int c = remaining < batch ? remaining : batch;
      const int matrices = FillInstancePalette(draw, list, done, c, palette);
      SendPalette(palette, 3 * matrices);
      // Vertex and triangle counts are multiplied by the copies, so the buffers must hold the
      // list's geometry repeated back to back, at least `batch` times, from firstIndex on.
      D3D9Dev_DrawIndexedPrimitive(D3DPT_TRIANGLELIST, baseVertex, 0, static_cast<UINT>(list.vertexCount * c),
                                   static_cast<UINT>(firstIndex), static_cast<UINT>(triangles * c));
      CountDraw();
      remaining -= c;
      done += c;
    }
    DV_FREE(palette);
    return true;
  }
  float palette[12 * kModelListBoneCapacity];
  int identityView = 0;
  if (list.type == ModelTriangleList_Rigid) {
    identityView = WriteMatrix(palette, &draw.frame->localToWorld, draw.shadowMap);
  } else {
    for (int b = 0; b < bones && b < kModelListBoneCapacity; ++b)
      identityView |= WriteMatrix(palette + 12 * b, draw.frame->boneMatrices[list.bones[b]], draw.shadowMap);
  }
  SendPalette(palette, 3 * (bones < kModelListBoneCapacity ? bones : kModelListBoneCapacity));
  // The palette matrices already contain the view here, so leaving it on the device would apply it
  // twice.
  if (identityView) Graphics_D3D9_StateCache_SetViewMatrix(&kMat4FIdentity);
  D3D9Dev_DrawIndexedPrimitive(D3DPT_TRIANGLELIST, baseVertex, 0, static_cast<UINT>(list.vertexCount),
                               static_cast<UINT>(firstIndex), static_cast<UINT>(triangles));
  CountDraw();
  // Put back at once, since later lists and other draws expect the real view on the device.
  if (identityView) Graphics_D3D9_StateCache_SetViewMatrix(&g_GraphicsSystem.transform.matrices.viewF);
  return true;
}

// The 4x4 form is built on first use and kept in the frame. Code that changes localToWorld must
// clear matrix4Valid, or the old matrix is returned.
const Mat4F& FrameWorld(ModelFrame* frame) {
  if (!frame->matrix4Valid) {
    Mat3x4_ToMat4F(&frame->matrix4, &frame->localToWorld);
    frame->matrix4Valid = 1;
  }
  return frame->matrix4;
}

// The front end's send leaves the device to its back end: the matrix goes to the cache too.
void SendWorld(const Mat4F& world) {
  Transform_SendWorldMatrix(&world);
  Graphics_D3D9_StateCache_SetWorldMatrix(&world);
}

// Clears the flag so the next skinned list sends the identity again. SendWorld does not touch the
// flag, so code that sends per-copy matrices must have come through here first.
void SendFrameWorld(ModelFrame* frame) {
  SendWorld(FrameWorld(frame));
  g_ModelModule.identityWorldSent = 0;
}

// Vertices skinned on the processor are already in world space. A run of skinned lists sends the
// identity once, until SendFrameWorld or the next model begin clears the flag.
void SendIdentityWorld() {
  if (g_ModelModule.identityWorldSent) return;
  SendWorld(kMat4FIdentity);
  g_ModelModule.identityWorldSent = 1;
}

void FixedFunctionTextures(MeshDraw& draw, bool outline) {
  if (draw.textureState != 0) {
    if (outline) MV1_D3D9_SetupOutlineTextures(draw.base, &draw.desc, draw.mesh, 0);
    else MV1_D3D9_SetupMaterialTextures(draw.base, &draw.desc, draw.mesh, 0, draw.specular);
    draw.textureState = 0;
  }
  // Done on every call, not just when the textures change, because a refused programmable attempt
  // may already have bound a shader.
  Graphics_D3D9_StateCache_ClearVertexShader(0);
  Graphics_D3D9_StateCache_ClearPixelShader(0);
}

// Draws from user memory leave stream 0 and the index buffer unset on the device. Clearing them
// through the cache first keeps its record in step, so a later list binds its buffers again.
void Unbind(DWORD fvf) {
  Graphics_D3D9_StateCache_SetVertexShader(nullptr, 0);
  Graphics_D3D9_StateCache_SetPixelShader(nullptr, 0);
  Graphics_D3D9_StateCache_SetIndexBuffer(nullptr);
  Graphics_D3D9_StateCache_SetVertexBuffer(nullptr, 0);
  Graphics_D3D9_StateCache_SetFVF(fvf);
}

// Takes a squared length and allows for rounding: a scale of 1.0004 squares to about 1.0008 and
// passes, while 1.001 squares to about 1.002 and counts as scaled.
bool OutsideUnit(double squared) { return squared < 0.999 || squared > 1.001; }

bool IsToonMesh(const MeshDraw& draw) {
  const int type = draw.mesh->material->baseMaterial->type;
  return type == 1 || type == 2;
}

void DrawFromArray(const ModelTriangleList& list) {
  Unbind(MV1_D3D9_FixedFunctionFvf(list.mesh->textureCoordinateSetCount));
  // Direct3D consumes user memory during the call, so the array may be rewritten for the next copy
  // as soon as this returns. Indices are 16 bits wide.
  D3D9Dev_DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(list.vertexCount),
                                 static_cast<UINT>(list.indexCount / 3), list.indices, D3DFMT_INDEX16,
                                 MV1_D3D9_FixedFunctionArray(&list), list.fixedFunctionStride);
  CountDraw();
}

// The world matrix of the frame in copy `k` of an instanced base.
Mat4F CopyWorld(const MeshDraw& draw, int k) {
  // Uses the same place in the copy's block as FillInstancePalette does for rigid lists, so both
  // paths put a copy in the same spot. The caller must have checked that instanceMatrices is not
  // null.
  const int frameIndex = static_cast<int>(draw.frame - draw.instance->frames);
  Mat4F world;
  Mat3x4F_ToMat4F(&world, draw.instance->instanceMatrices + static_cast<size_t>(k) * draw.base->matricesPerInstance +
                              frameIndex + draw.base->firstFrameMatrix);
  return world;
}

void DrawFixedRigid(MeshDraw& draw, int index) {
  ModelTriangleList& list = draw.mesh->baseMesh->firstTriangleList[index];
  SendFrameWorld(draw.frame);
  FixedFunctionTextures(draw, false);
  if (!MV1_D3D9_BuildFixedFunctionVertices(&list)) return;
  const ModelTriangleListInstance* listInstance = ListInstance(draw, index);
  uint8_t* array = MV1_D3D9_FixedFunctionArray(&list);
  // Shaped positions belong to one instance but the array belongs to the shared base list, so they
  // are copied in again for every draw. Each source record is 32 bytes, of which the first 12, the
  // position, are taken.
  if (draw.mesh->baseMesh->shapeFlag && listInstance != nullptr && listInstance->shapePositions != nullptr) {
    const uint8_t* source = MV1_D3D9_Aligned16(listInstance->shapePositions);
    for (int v = 0; v < list.vertexCount; ++v)
      std::memcpy(array + static_cast<size_t>(v) * list.fixedFunctionStride, source + 32 * static_cast<size_t>(v), 12);
  }
  const auto drawWith = [&](const Mat4F& world) {
    // Toon lighting depends on the world matrix, so it is worked out again for each copy just
    // before that copy is drawn.
    if (IsToonMesh(draw)) {
      bool renormalise = false;
      for (int c = 0; c < 3; ++c) {
        // Squared length of one column of the 3x3 part. A scale of 2 along y alone gives 1, 4 and
        // 1, so the normals need renormalising.
        const double squared = double(world.m[0][c]) * world.m[0][c] + double(world.m[1][c]) * world.m[1][c] +
                               double(world.m[2][c]) * world.m[2][c];
        renormalise = renormalise || OutsideUnit(squared);
      }
      MV1_D3D9_ComputeToonVertexLighting(&list, renormalise ? 1 : 0, &world);
    }
    DrawFromArray(list);
  };
  if (!draw.base->instancedDrawing) {
    drawWith(FrameWorld(draw.frame));
    return;
  }
  // An instanced base: every copy, each with the frame's matrix of its own instance.
  if (draw.instance->instanceMatrices == nullptr) return;
  for (int k = 0; k < draw.instance->instancedDrawCount; ++k) {
    const Mat4F world = CopyWorld(draw, k);
    SendWorld(world);
    drawWith(world);
  }
}

// Position and normal of one vertex of a four- or eight-bone list, skinned in world space.
template <typename Matrix, typename Real>
void SkinFixedVertex(const float* position, const float* normal, const float* weights, const uint8_t* bones,
                     int count, void* const* table, int tableSize, float* out) {
  Real sum[3][4] = {};
  // A first weight of exactly 1 means one bone moves the vertex, so the other bone bytes are not
  // read and the blend costs one matrix.
  const int used = weights[0] == 1.0f ? 1 : count;
  for (int i = 0; i < used; ++i) {
    // A bone byte past the list's bones names no matrix.
    if (bones[i] >= tableSize || table[bones[i]] == nullptr) continue;
    const auto* m = static_cast<const Matrix*>(table[bones[i]]);
    const Real w = used == 1 ? Real(1) : static_cast<Real>(weights[i]);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) sum[r][c] += w * static_cast<Real>(m->m[r][c]);
  }
  for (int r = 0; r < 3; ++r) {
    // The position takes the translation in column 3 and the normal does not. Output is position
    // then normal, six floats, the order in which the fixed-function vertex begins.
    out[r] = static_cast<float>(position[0] * sum[r][0] + position[1] * sum[r][1] + position[2] * sum[r][2] + sum[r][3]);
    out[3 + r] = static_cast<float>(normal[0] * sum[r][0] + normal[1] * sum[r][1] + normal[2] * sum[r][2]);
  }
}

// Whether any bone's compact rows are not of unit length (normals then need renormalising).
bool BonesScale(void* const* table, int count, bool doubles) {
  for (int b = 0; b < count; ++b) {
    if (table[b] == nullptr) continue;
    // Compact matrices are applied row by row, so a row here plays the part that a column plays in
    // DrawFixedRigid.
    for (int r = 0; r < 3; ++r) {
      double squared = 0;
      if (doubles) {
        const auto* m = static_cast<const Mat3x4D*>(table[b]);
        squared = static_cast<float>(m->m[r][0] * m->m[r][0] + m->m[r][1] * m->m[r][1] + m->m[r][2] * m->m[r][2]);
      } else {
        const auto* m = static_cast<const Mat3x4F*>(table[b]);
        squared = m->m[r][0] * m->m[r][0] + m->m[r][1] * m->m[r][1] + m->m[r][2] * m->m[r][2];
      }
      if (OutsideUnit(squared)) return true;
    }
  }
  return false;
}

// The bone matrices a skinned list's fixed-function skinning reads: the list's own bones (or, for
// a list of any number of bones, the frame's table).
struct FixedBoneTable {
  void* local[kFreeBoneTable];
  // Points either at `local` in this same object or at the frame's own table, so a copied
  // FixedBoneTable could still point into the one it came from.
  void* const* table;
  // Number of usable entries in `table`; SkinFixedVertex checks bone bytes against it.
  int size;
};

void ListBoneTable(const ModelFrame* frame, const ModelTriangleList& list, FixedBoneTable* out) {
  *out = {};
  out->table = frame->boneMatrices;
  out->size = frame->baseFrame->boneMatrixCount;
  // Bone bytes in the records of these lists count within the list, not the frame. With list.bones
  // = {7, 2}, local[0] is frame matrix 7 and local[1] is frame matrix 2, so a bone byte of 1 reads
  // matrix 2.
  if (list.type != ModelTriangleList_SkinFree) {
    for (int b = 0; b < list.bonesUsed && b < kModelListBoneCapacity; ++b)
      out->local[b] = frame->boneMatrices[list.bones[b]];
    out->table = out->local;
    // A free list with fewer bones than kFreeBoneTable gets a local copy of the frame's table; a
    // larger one keeps reading the frame's table in place.
    out->size = list.bonesUsed < kModelListBoneCapacity ? list.bonesUsed : kModelListBoneCapacity;
  } else if (out->size < kFreeBoneTable) {
    for (int b = 0; b < out->size; ++b) out->local[b] = frame->boneMatrices[b];
    out->table = out->local;
  }
}

// The list's bones in copy `k` of an instanced base: the matrices of that copy's own instance.
void CopyBoneTable(const MeshDraw& draw, const ModelTriangleList& list, int k, FixedBoneTable* out) {
  // Called for the size, after which every entry is replaced by the copy's matrix. Entries are
  // found through list.bones, so free lists must not come here, and both callers keep them out.
  // The matrices are single precision whatever the global setting.
  ListBoneTable(draw.frame, list, out);
  const Mat3x4F* block = draw.instance->instanceMatrices + static_cast<size_t>(k) * draw.base->matricesPerInstance;
  for (int b = 0; b < out->size; ++b)
    out->local[b] = const_cast<Mat3x4F*>(block + InstanceMatrixIndex(draw.instance, draw.frame->boneMatrices[list.bones[b]]));
  out->table = out->local;
}

// Skins the list's fixed-function array in world space by `matrices` (floats or doubles).
void SkinFixedArray(const MeshDraw& draw, int index, void* const* matrices, int matrixCount, bool doubles) {
  const ModelTriangleList& list = draw.mesh->baseMesh->firstTriangleList[index];
  const ModelTriangleListInstance* listInstance = ListInstance(draw, index);
  const bool shaped = draw.mesh->baseMesh->shapeFlag && listInstance != nullptr && listInstance->shapePositions != nullptr;
  const uint8_t* records = shaped ? MV1_D3D9_Aligned16(listInstance->shapePositions) : MV1_D3D9_Aligned16(list.skinRecords);
  // Shaped records supply positions only; weights and bone numbers are read from the list's own
  // records in either case.
  const uint8_t* ownRecords = MV1_D3D9_Aligned16(list.skinRecords);
  const int stride = MV1_D3D9_SkinRecordStride(&list);
  uint8_t* array = MV1_D3D9_FixedFunctionArray(&list);
  const ModelBaseMesh* mesh = list.mesh;
  for (int v = 0; v < list.vertexCount; ++v) {
    float* out = reinterpret_cast<float*>(array + static_cast<size_t>(v) * list.fixedFunctionStride);
    const uint8_t* record = records + static_cast<size_t>(v) * stride;
    // Free lists have a varying number of weights, so their vertices go to a separate routine,
    // which is given the shaped record only when there is one.
    if (list.type == ModelTriangleList_SkinFree) {
      MV1_D3D11_SkinFreeVertex(ownRecords + static_cast<size_t>(v) * stride, list.weightsPerVertex,
                               const_cast<void* const*>(matrices), matrixCount, doubles,
                               shaped ? reinterpret_cast<const float*>(record) : nullptr, out, out + 3);
      continue;
    }
    // Skin records are not used for the normal: vertexMap leads from the list vertex to the mesh
    // vertex, whose normalIndex selects an entry of nine floats. Index 4 starts at float 36, and
    // the first three floats are used.
    const auto* vertex = reinterpret_cast<const ModelMeshVertex*>(
        static_cast<const uint8_t*>(mesh->vertices) + static_cast<size_t>(list.vertexMap[v]) * mesh->vertexStride);
    const float* normal = mesh->frame->normals + 9 * vertex->normalIndex;
    const auto* position = reinterpret_cast<const float*>(record + MV1_D3D9_SkinPositionOffset(&list));
    const uint8_t* skin = ownRecords + static_cast<size_t>(v) * stride;
    const float* weights;
    uint8_t bones[8];
    int count;
    if (list.type == ModelTriangleList_Skin4) {
      const auto* r = reinterpret_cast<const ModelSkin4Record*>(skin);
      weights = r->weights, count = 4;
      std::memcpy(bones, r->bones, 4);
    } else {
      const auto* r = reinterpret_cast<const ModelSkin8Record*>(skin);
      weights = r->weights, count = 8;
      for (int i = 0; i < 8; ++i) bones[i] = ModelSkin8Bone(*r, i);
    }
    // The table holds untyped pointers, so `doubles` must match what they point at; the compiler
    // cannot catch a mismatch.
    if (doubles)
      SkinFixedVertex<Mat3x4D, double>(position, normal, weights, bones, count, matrices, matrixCount, out);
    else
      SkinFixedVertex<Mat3x4F, float>(position, normal, weights, bones, count, matrices, matrixCount, out);
  }
}

void DrawFixedSkinned(MeshDraw& draw, int index) {
  ModelTriangleList& list = draw.mesh->baseMesh->firstTriangleList[index];
  FixedFunctionTextures(draw, false);
  // Skinning below writes world-space vertices, so any other world matrix would move them a second
  // time.
  SendIdentityWorld();
  if (!MV1_D3D9_BuildFixedFunctionVertices(&list)) return;
  if (draw.frame->boneMatrices == nullptr) return;
  const auto skinAndDraw = [&](const FixedBoneTable& bones, bool doubles) {
    SkinFixedArray(draw, index, bones.table, bones.size, doubles);
    // Must follow the skinning, which writes the normals. No world matrix is passed because the
    // vertices are already in world space.
    if (IsToonMesh(draw))
      MV1_D3D9_ComputeToonVertexLighting(&list, BonesScale(bones.table, bones.size, doubles) ? 1 : 0, nullptr);
    DrawFromArray(list);
  };
  FixedBoneTable bones;
  // Free lists do not go through list.bones, which CopyBoneTable needs, so they use the frame's
  // own matrices even on an instanced base.
  if (!draw.base->instancedDrawing || list.type == ModelTriangleList_SkinFree) {
    ListBoneTable(draw.frame, list, &bones);
    skinAndDraw(bones, DoublePrecision());
    return;
  }
  // An instanced base: every copy, skinned by the bone matrices of its own instance.
  if (draw.instance->instanceMatrices == nullptr) return;
  for (int k = 0; k < draw.instance->instancedDrawCount; ++k) {
    CopyBoneTable(draw, list, k, &bones);
    // Copy matrices are stored as floats, so DoublePrecision() must not decide here.
    skinAndDraw(bones, false);
  }
}

void DrawNormalList(MeshDraw& draw, int index) {
  const ModelTriangleList& list = draw.mesh->baseMesh->firstTriangleList[index];
  switch (list.type) {
    case ModelTriangleList_Rigid:
      if (DrawProgrammable(draw, index, false, draw.words)) return;
      DrawFixedRigid(draw, index);
      return;
    case ModelTriangleList_Skin4:
    case ModelTriangleList_Skin8:
      if (DrawProgrammable(draw, index, false, draw.words)) return;
      DrawFixedSkinned(draw, index);
      return;
    // The programmable path is not tried for free lists.
    case ModelTriangleList_SkinFree:
      DrawFixedSkinned(draw, index);
      return;
    default:
      return;
  }
}

void DrawOutlineList(MeshDraw& draw, int index, int outlineWord, float width) {
  ModelTriangleList& list = draw.mesh->baseMesh->firstTriangleList[index];
  if (list.outlineIndexCount == 0 || list.type == ModelTriangleList_SkinFree || list.type > ModelTriangleList_SkinFree)
    return;
  // Only the vertex word matters for an outline; DrawProgrammable passes zeros for the pixel words
  // when `outline` is set.
  const int words[4] = {outlineWord, 0, 0, 0};
  if (DrawProgrammable(draw, index, true, words)) return;
  FixedFunctionTextures(draw, true);
  const bool rigid = list.type == ModelTriangleList_Rigid;
  if (rigid) SendFrameWorld(draw.frame);
  else SendIdentityWorld();
  if (!MV1_D3D9_BuildFixedFunctionVertices(&list) || !MV1_D3D9_BuildOutlineVertices(&list)) return;
  const float* colour = draw.mesh->material->outlineColour;
  // Clamps before scaling, so values outside 0 to 1 cannot spill into a neighbouring channel. The
  // fraction is cut off: 0.5 becomes 127.
  const auto byte = [](float c) { return c <= 0.0f ? 0u : c >= 1.0f ? 255u : static_cast<uint32_t>(c * 255.0f); };
  // Alpha is the top byte and always full. The colour (1, 0.5, 0) packs to 0xFFFF7F00.
  const uint32_t packed = 0xFF000000u | byte(colour[0]) << 16 | byte(colour[1]) << 8 | byte(colour[2]);
  const uint8_t* array = MV1_D3D9_FixedFunctionArray(&list);
  uint8_t* outline = MV1_D3D9_OutlineArray(&list);
  const auto drawOutline = [&] {
    for (int v = 0; v < list.vertexCount; ++v) {
      const auto* source = reinterpret_cast<const float*>(array + static_cast<size_t>(v) * list.fixedFunctionStride);
      float* target = reinterpret_cast<float*>(outline + 16 * static_cast<size_t>(v));
      // Pushes the vertex out along its normal: x = 2 with a normal x of 1 and a width of 0.1
      // becomes 2.1.
      for (int c = 0; c < 3; ++c) target[c] = source[c] + source[3 + c] * width;
      // Copied as raw bytes, because assigning to the float would convert the number instead of
      // keeping its bit pattern.
      std::memcpy(target + 3, &packed, 4);
    }
    Unbind(kOutlineFvf);
    D3D9Dev_DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(list.vertexCount),
                                   static_cast<UINT>(list.outlineIndexCount / 3), list.outlineIndices,
                                   D3DFMT_INDEX16, outline, 16);
    CountDraw();
  };
  if (!draw.base->instancedDrawing) {
    drawOutline();
    return;
  }
  // An instanced base outlines every copy the normal pass drew: a rigid list through its copy's
  // frame matrix, a skinned one skinned again by its copy's bones (the array holds the last copy).
  if (draw.instance->instanceMatrices == nullptr || (draw.frame->boneMatrices == nullptr && !rigid)) return;
  FixedBoneTable bones;
  for (int k = 0; k < draw.instance->instancedDrawCount; ++k) {
    if (rigid) {
      SendWorld(CopyWorld(draw, k));
    } else {
      // Skinning must come before drawOutline, which reads positions and normals from the array. A
      // rigid copy needs only a new world matrix.
      CopyBoneTable(draw, list, k, &bones);
      SkinFixedArray(draw, index, bones.table, bones.size, false);
    }
    drawOutline();
  }
}

// RenderMesh separates NotWanted from the other two results: after Drawn or NoWidth it sets the
// lighting state again.
enum class OutlineResult { Drawn, NoWidth, NotWanted };

OutlineResult DrawOutline(MeshDraw& draw, int triangleList) {
  const ModelMaterial* material = draw.mesh->material;
  const ModelHandleData* instance = draw.instance;
  const int user = g_ModelModule.userShaderMode;
  // Library and user shader modes each have their own switch, and only the switch of the mode in
  // force counts.
  const bool allowed = (instance->outlineOffLibrary == 0 && user == 0) || (instance->outlineOffUser == 0 && user == 1);
  const int type = material->baseMaterial->type;
  if (!allowed || (type != 1 && type != 2) || g_GraphicsSystem.shadowMapSetup) return OutlineResult::NotWanted;
  // Either width is enough to go on. Written as negated comparisons, so a NaN width counts as no
  // width.
  if (!(material->outlineWidth > 1e-6f) && !(material->outlineMinimumDotWidth > 1e-6f)) return OutlineResult::NoWidth;

  const ModelFrame* frame = draw.frame;
  // World position of the frame's origin, from the translation column in whichever precision is in
  // use. The whole mesh gets one width, measured at this point.
  Vec3D p;
  if (DoublePrecision()) p = {frame->localToWorld.dual.m[0][3], frame->localToWorld.dual.m[1][3], frame->localToWorld.dual.m[2][3]};
  else p = {frame->localToWorld.single.m[0][3], frame->localToWorld.single.m[1][3], frame->localToWorld.single.m[2][3]};
  const Mat4D& view = g_GraphicsSystem.transform.matrices.view;
  const double w = material->outlineWidth;
  const Vec3D s0 = Transform_WorldToScreenD(p);
  // Moves the point by the outline width along the camera's horizontal axis, the first column of
  // the view. The change in screen x is then the outline's width in pixels at that distance.
  const Vec3D s1 = Transform_WorldToScreenD({p.x + w * view.m[0][0], p.y + w * view.m[1][0], p.z + w * view.m[2][0]});
  const double d = std::fabs(s0.x - s1.x);
  const double dot = material->outlineMinimumDotWidth < 1e-7f ? 1.125 : static_cast<double>(material->outlineMinimumDotWidth);
  float width = material->outlineWidth;
  // Widens an outline that would be thinner than the minimum and never narrows one. With a width
  // of 0.01 covering 0.5 pixels and a minimum of 1.125, the factor is 2.25 and the width 0.0225. A
  // distance near zero takes a fixed factor instead of a division.
  if (dot > d) width *= d < 1e-8 ? 1e7f : static_cast<float>(dot / d);

  const D3D9StateCache& cache = g_D3D9StateCache;
  // The fog mode counts only while fog is on: without fog the word is 7680, with vertex fog mode 3
  // it is 7800.
  const int outlineWord = 40 * (192 + (cache.fogEnable ? static_cast<int>(cache.fogVertexMode) : 0));
  MV1_D3D9_SetupOutlineMaterial(&draw.desc, draw.mesh, width);
  // Forces the first outline list to set up its textures, since the state left by the normal pass
  // belongs to the material's textures.
  draw.textureState = -1;
  const ModelBaseMesh* baseMesh = draw.mesh->baseMesh;
  for (int i = 0; i < baseMesh->triangleListCount; ++i)
    if (triangleList < 0 || triangleList == i) DrawOutlineList(draw, i, outlineWord, width);
  return OutlineResult::Drawn;
}

}  // namespace

int MV1_D3D9_BeginModelDraw_PF(ModelHandleData* instance) {
  const uint32_t sets = g_ModelModule.userShaderMode && g_GraphicsSystem.shaderSupport == 1 ? 13u : 5u;
  Graphics_D3D9_ShaderConstBank_SetActiveSets(&g_D3D9ShaderConstBank, sets);
  // The pending flag lets the masked draw begin once, however many models are drawn before it is
  // ended.
  if (g_MaskScreen.useInEffect && !g_MaskScreen.pendingMaskedDrawEnd) {
    const IntRect& area = g_GraphicsSystem.drawTarget.area;
    MaskScreen_BeginMaskedDraw(area.left, area.top, area.right, area.bottom);
    g_MaskScreen.pendingMaskedDrawEnd = 1;
  }
  // Queued draws must go out before the states below change, or they would be drawn with the
  // model's depth, fog and fill settings.
  DrawBatch_Flush();
  Light_ApplyToDevice();
  // Other drawing may have changed the world matrix since the last model, so the identity can no
  // longer be taken as sent.
  g_ModelModule.identityWorldSent = 0;
  Graphics_D3D9_Scene_Begin();
  Graphics_D3D9_StateCache_SetDepthEnable(instance->depthTest);
  Graphics_D3D9_StateCache_SetDepthWrite(instance->depthWrite);
  Graphics_D3D9_StateCache_SetDepthFunc(static_cast<D3DCMPFUNC>(instance->depthFunction));
  Graphics_D3D9_StateCache_SetDepthBias(static_cast<DWORD>(instance->depthBias));
  Graphics_D3D9_StateCache_SetShadeMode(D3DSHADE_GOURAUD);
  DrawState_ApplyFogEnable();
  for (int sampler = 0; sampler < 3; ++sampler) Graphics_D3D9_StateCache_SetMaxAnisotropy(instance->maxAnisotropy, sampler);
  Graphics_D3D9_StateCache_SetFillMode(instance->wireframe ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
  TransformMatrices& matrices = g_GraphicsSystem.transform.matrices;
  if (!matrices.setup3DSent && GraphicsCaps_UsesHardware()) Transform_Begin3D(0);
  // Model lists put their own matrices on the device, so both marks are cleared and the ordinary
  // 3D setup is not taken as still in force.
  matrices.worldApplied = 0;
  matrices.setup3DSent = 0;
  // The next ordinary draw prepares everything again.
  g_D3D9StateCache.drawMode = 3;
  Graphics_D3D9_DrawParams_ForgetPrepareFlags();
  g_D3D9DrawParams.stageRebuild = 1;
  g_D3D9DrawParams.statesChanged = 1;
  g_D3D9StateCache.statesChanged = 1;
  int red = 0, green = 0, blue = 0;
  DrawState_GetColorAdd(&red, &green, &blue);
  // The first component switches premultiplied output on with 1; the others hold the added colour
  // scaled from 255, so 51 becomes 0.2.
  const float output[4] = {instance->premultipliedAlpha ? 1.0f : 0.0f, red / 255.0f, green / 255.0f, blue / 255.0f};
  Graphics_D3D9_ShaderConstBank_Set(&g_D3D9ShaderConstBank, D3D9Const_PixelFloat, 0, 22, output, 1, 1);
  return 0;
}

void MV1_D3D9_RenderMesh_PF(ModelMesh* mesh, int triangleList) {
  if (!Graphics_Hardware_IsDeviceCreated_PF()) return;
  MeshDraw draw = {};
  draw.mesh = mesh;
  draw.frame = mesh->frame;
  draw.instance = mesh->frame->instance;
  draw.base = draw.instance->base;
  const GraphicsSystemState& g = g_GraphicsSystem;
  const bool anyShadowMap = g.shadowMapSlots[0] != 0 || g.shadowMapSlots[1] != 0 || g.shadowMapSlots[2] != 0;
  // WriteMatrix reads this flag only in double precision, so it stays 0 in single precision even
  // with a shadow map in use.
  draw.shadowMap = DoublePrecision() && anyShadowMap ? 1 : 0;
  BaseShaderWords(draw.words);
  // Words and blend description both start from the state in force, and the material setup then
  // adjusts them, so these lines must come before it. If that setup fails, neither the normal pass
  // nor the outline is drawn.
  draw.desc = g_D3D9StateCache.blend;
  if (!MV1_D3D9_SetupMaterial(draw.words, &draw.desc, mesh, &draw.specular)) return;
  // Skipping the normal pass does not skip the outline below. A negative triangleList means every
  // list of the mesh, any other value just that one.
  if (!draw.instance->skipNormalPass) {
    draw.textureState = -1;
    const ModelBaseMesh* baseMesh = mesh->baseMesh;
    for (int i = 0; i < baseMesh->triangleListCount; ++i)
      if (triangleList < 0 || triangleList == i) DrawNormalList(draw, i);
  }
  if (DrawOutline(draw, triangleList) != OutlineResult::NotWanted)
    Graphics_D3D9_StateCache_SetLighting(g.transform.lights.lightingDisabled ? 0 : 1);
}

}  // namespace DiVod
