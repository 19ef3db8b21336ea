// One model instance on Direct3D 11: the per-model states, then for every mesh its material and
// textures, and for every triangle list its shaders, matrices, buffers and draw calls, in the
// normal pass and for toon materials the outline pass.
#include <cmath>
#include <cstring>

#include "media/graphics/draw_state.h"
#include "media/graphics/graphics_hardware.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/light.h"
#include "media/graphics/transform.h"
#include "media/model/matrix_math.h"
#include "media/model/model_backend.h"
#include "media/model/model_system.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_buffers.h"
#include "media/windows/d3d11/d3d11_draw_params.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "media/windows/model/d3d11_model.h"
#include "media/windows/model/d3d11_model_material.h"
#include "media/windows/model/d3d11_model_shaders.h"
#include "media/windows/model/d3d11_model_vertex.h"

namespace DiVod {

namespace {

// Bounds the bone matrices written for one draw, both for a single model and for a batch of
// instances, where all copies share these slots.
constexpr int kBoneSlots = 54;
constexpr int kWorldRegister = 11;

// A register holds four floats, so the world matrix starts 44 floats into the constants. Writing
// here changes only the memory behind the buffer; the caller has to mark it dirty before the
// commit.
float* WorldSlot() { return reinterpret_cast<float*>(g_D3D11StateCache.TransformConstants->data) + 4 * kWorldRegister; }
// A bone matrix takes three registers, or 12 floats, so slot 2 starts at float 24.
float* BoneSlot(int slot) { return reinterpret_cast<float*>(g_D3D11StateCache.SkinConstants->data) + 12 * slot; }

// Narrows to float only at the end of the double precision work, row by row: row 1, column 3 goes
// to target[7].
void StoreCompact(float* target, const Mat3x4D& m) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) target[4 * r + c] = static_cast<float>(m.m[r][c]);
}

// Writes one compact matrix of the current precision into 12 floats; in camera-relative drawing
// it is multiplied by the view first. Returns 1 when the device view must become identity.
int WriteMatrix(float* target, const void* matrix, int shadowMap) {
  if (!g_GraphicsSystem.doublePrecisionMatrix) {
    std::memcpy(target, matrix, sizeof(Mat3x4F));
    return 0;
  }
  const auto& dual = *static_cast<const Mat3x4D*>(matrix);
  // For shadow maps the matrix stays in world space and the device keeps its real view.
  if (shadowMap) {
    StoreCompact(target, dual);
    return 0;
  }
  Mat3x4D view;
  Mat4D_ToMat3x4D(&view, &g_GraphicsSystem.transform.matrices.view);
  Mat3x4D relative;
  // Multiplying in double before narrowing keeps small distances exact far from the origin. With a
  // frame at 100000000.5 and the camera at 100000000, the difference 0.5 survives, while a float
  // would have rounded the first value to 100000000.
  StoreCompact(target, *Mat3x4D_Multiply(&relative, &dual, &view));
  // The view is now part of the matrix; leaving it on the device too would apply it twice.
  return 1;
}

void SetIdentityView() { Graphics_D3D11_StateCache_SetViewMatrix(kMat4FIdentity.m); }

void Draw(int indexCount, int firstIndex, int baseVertex) {
  D3D11Ctx_DrawIndexed(static_cast<UINT>(indexCount), static_cast<UINT>(firstIndex), baseVertex);
  g_GraphicsSystem.drawCallCount += 1;
}

struct ListPass {
  int outline;
  int shadowMap;
};

// Draws the instances in batches, using the copies of the list that lie one after another in the
// buffers. The source pointer moves one block of matrices per instance and runs on across batches.
// Ten instances with a batch size of 4 give draws of 4, 4 and 2.
void DrawInstanced(const ModelMesh* mesh, const ModelTriangleList& list, const ListPass& pass, int indexCount,
                   int firstIndex, int baseVertex) {
  ModelHandleData* instance = mesh->frame->instance;
  const ModelBaseHandleData* base = instance->base;
  const int block = base->matricesPerInstance;
  const Mat3x4F* source = instance->instanceMatrices;
  if (source == nullptr) return;
  const int frameIndex = static_cast<int>(mesh->frame - instance->frames);
  // A rigid list needs one matrix per instance, the one of its frame. The offset is added once,
  // and each step of a whole block then lands on the same frame of the next instance.
  if (list.type == ModelTriangleList_Rigid) source += frameIndex + base->firstFrameMatrix;
  const int batch = MV1_InstanceBatchCopies(&list, 1);
  for (int remaining = instance->instancedDrawCount; remaining > 0;) {
    const int n = remaining < batch ? remaining : batch;
    for (int k = 0; k < n; ++k, source += block) {
      if (list.type == ModelTriangleList_Rigid) {
        std::memcpy(BoneSlot(k), source, sizeof(Mat3x4F));
        continue;
      }
      // Every copy has its own run of slots: with 5 bones per list, bone 3 of copy 2 goes to slot
      // 13. The second condition keeps the writes within the slots available.
      for (int b = 0; b < list.bonesUsed && k * list.bonesUsed + b < kBoneSlots; ++b) {
        const auto* entry = static_cast<const uint8_t*>(mesh->frame->boneMatrices[list.bones[b]]);
        // The frame holds pointers to its bone matrices. The distance from the start of the
        // instance's matrix table gives the entry's number, and the same number is used inside the
        // current instance's block.
        const auto index = (entry - static_cast<const uint8_t*>(instance->matrices)) / static_cast<ptrdiff_t>(sizeof(Mat3x4D));
        std::memcpy(BoneSlot(k * list.bonesUsed + b), source + index, sizeof(Mat3x4F));
      }
    }
    Graphics_D3D11_ConstantBuffer_MarkDirty(g_D3D11StateCache.SkinConstants);
    Graphics_D3D11_StateCache_Commit();
    // The indices of the copies follow each other, so drawing n instances just means reading n
    // times as many indices. A last, smaller batch reads only the front copies.
    Draw(indexCount * n, firstIndex, baseVertex);
    remaining -= n;
  }
  (void)pass;
}

void DrawList(const ModelMesh* mesh, int index, const ListPass& pass) {
  const ModelBaseMesh* baseMesh = mesh->baseMesh;
  ModelTriangleList& list = baseMesh->firstTriangleList[index];
  const D3D11ModelBufferGroup* group = MV1_D3D11_ListGroup(&list);
  // A list whose buffers were never made, or were dropped, has nothing to draw from.
  if (group == nullptr || group->bufferPair[0] == nullptr || group->bufferPair[1] == nullptr) return;
  if (pass.outline && list.outlineIndexCount == 0) return;
  const ModelBaseHandleData* base = mesh->frame->instance->base;
  const int instanced = base->instancedDrawing;
  // An instanced rigid list is drawn with kind 1, because DrawInstanced puts its matrices into the
  // bone slots and not into the world slot.
  const int kind = list.type == ModelTriangleList_Rigid && instanced ? 1 : list.type;
  if (!MV1_D3D11_ShaderSetup(mesh, kind, pass.outline)) return;
  Graphics_D3D11_StateCache_SetIndexBuffer(group->bufferPair[1], DXGI_FORMAT_R16_UINT);
  ModelTriangleListInstance* listInstance = mesh->firstListInstance != nullptr ? mesh->firstListInstance + index : nullptr;
  ModelInstanceVertexSlot* slot = listInstance != nullptr ? listInstance->vertexSlot : nullptr;
  auto* own = slot != nullptr ? static_cast<ID3D11Buffer*>(slot->second) : nullptr;
  Graphics_D3D11_StateCache_SetVertexBuffer(own != nullptr ? own : group->bufferPair[0],
                                            static_cast<UINT>(group->vertexStride));
  // An instance's own buffer holds this list alone and starts at vertex 0. The indices still come
  // from the shared buffer and fit both cases, as they count from the list's first vertex.
  const int baseVertex = own != nullptr ? 0 : list.baseVertex;
  const int indexCount = pass.outline ? list.outlineIndexCount : list.indexCount;
  const int firstIndex = pass.outline ? list.firstOutlineIndex : list.firstIndex;
  if (list.type > ModelTriangleList_SkinFree) return;
  if (instanced && list.type != ModelTriangleList_SkinFree) {
    DrawInstanced(mesh, list, pass, indexCount, firstIndex, baseVertex);
    return;
  }
  const ModelFrame* frame = mesh->frame;
  int identityView = 0;
  if (list.type == ModelTriangleList_Rigid) {
    identityView = WriteMatrix(WorldSlot(), &frame->localToWorld, pass.shadowMap);
    Graphics_D3D11_ConstantBuffer_MarkDirty(g_D3D11StateCache.TransformConstants);
  } else if (list.type != ModelTriangleList_SkinFree) {
    const int bones = list.bonesUsed < kBoneSlots ? list.bonesUsed : kBoneSlots;
    for (int b = 0; b < bones; ++b) identityView |= WriteMatrix(BoneSlot(b), frame->boneMatrices[list.bones[b]], pass.shadowMap);
    Graphics_D3D11_ConstantBuffer_MarkDirty(g_D3D11StateCache.SkinConstants);
  } else {
    // No matrix slot is written for this type. The world matrix is set to identity and the
    // skinning runs on the CPU before the state is committed and the list is drawn.
    Graphics_D3D11_StateCache_SetWorldMatrix(kMat4FIdentity.m);
    MV1_D3D11_SkinOnCpu(frame->baseFrame, &list, frame, listInstance);
  }
  // This has to precede the commit, so that the view and the matrices that already contain it
  // reach the device together.
  if (identityView) SetIdentityView();
  Graphics_D3D11_StateCache_Commit();
  Draw(indexCount, firstIndex, baseVertex);
  // Puts the real view back under the conditions in which WriteMatrix may have asked for identity;
  // the next list or pass would otherwise start with the wrong view.
  if (list.type != ModelTriangleList_SkinFree && g_GraphicsSystem.doublePrecisionMatrix && !pass.shadowMap)
    Graphics_D3D11_StateCache_SetViewMatrix(g_GraphicsSystem.transform.matrices.viewF.m);
}

// A negative number draws all lists of the mesh, any other number just the list with that index.
void EachList(const ModelMesh* mesh, int triangleList, const ListPass& pass) {
  for (int i = 0; i < mesh->baseMesh->triangleListCount; ++i)
    if (triangleList < 0 || triangleList == i) DrawList(mesh, i, pass);
}

// Which switch counts depends on the shader mode: the library one in mode 0, the user one in mode
// 1, and in any other mode there is no outline. Shadow map setup and material types other than 1
// and 2 rule it out too, as do two widths that are both practically zero.
bool OutlineWanted(const ModelMesh* mesh) {
  const ModelHandleData* instance = mesh->frame->instance;
  const int userMode = g_ModelModule.userShaderMode;
  const bool enabled = (instance->outlineOffLibrary == 0 && userMode == 0) || (instance->outlineOffUser == 0 && userMode == 1);
  const int type = mesh->material->baseMaterial->type;
  const ModelMaterial* material = mesh->material;
  return enabled && (type == 1 || type == 2) && !g_GraphicsSystem.shadowMapSetup &&
         (material->outlineWidth > 1e-6f || material->outlineMinimumDotWidth > 1e-6f);
}

}  // namespace

// Widens an outline that would look too thin on screen. screenLength is the length the unchanged
// width covers there. With width 0.5, minimum 2 and length 0.5, the factor is 4 and the result 2.
// A minimum of practically zero is replaced by 1.125, and a length near zero takes a fixed factor
// instead of a division.
float MV1_D3D11_OutlineWidth(float width, float minimumDotWidth, double screenLength) {
  const double minimum = minimumDotWidth < 1e-7f ? 1.125 : static_cast<double>(minimumDotWidth);
  if (minimum <= screenLength) return width;
  if (screenLength < 1e-8) return width * 1e7f;
  return width * static_cast<float>(minimum / screenLength);
}

int MV1_D3D11_BeginModelDraw_PF(ModelHandleData* instance) {
  // Batched primitives go out first, before the model's states replace the ones they were queued
  // under.
  DrawBatch_Flush();
  Light_ApplyToDevice();
  g_ModelModule.identityWorldSent = 0;
  Graphics_D3D11_StateCache_SetDepthEnable(instance->depthTest);
  Graphics_D3D11_StateCache_SetDepthWrite(instance->depthWrite);
  Graphics_D3D11_StateCache_SetDepthFunc(static_cast<D3D11_COMPARISON_FUNC>(instance->depthFunction));
  Graphics_D3D11_StateCache_SetDepthBias(instance->depthBias);
  DrawState_ApplyFogEnable();
  for (int sampler = 0; sampler < 3; ++sampler) Graphics_D3D11_StateCache_SetMaxAnisotropy(instance->maxAnisotropy, sampler);
  Graphics_D3D11_StateCache_SetFillMode(instance->wireframe == 0 ? D3D11_FILL_SOLID : D3D11_FILL_WIREFRAME);
  TransformMatrices& matrices = g_GraphicsSystem.transform.matrices;
  // The 3D matrices are sent if they are not current. Both flags are cleared only afterwards,
  // since the lists change the world matrix and the next model has to send its setup again.
  if (!matrices.setup3DSent) Transform_Begin3D(0);
  matrices.worldApplied = 0;
  matrices.setup3DSent = 0;
  g_D3D11StateCache.drawMode = 3;
  g_D3D11DrawParams.blendMode = -1;
  g_D3D11DrawParams.shaderChoiceDirty = 1;
  g_D3D11StateCache.StatesChanged = 1;
  Graphics_D3D11_StateCache_SetPremultiplyOutput(instance->premultipliedAlpha);
  return 0;
}

// Sends material and textures once, draws the normal pass, then replaces the material for the
// outline pass. Outline changes must come after the normal lists, which rely on the mesh's own
// states. A mesh whose material setup reports false gets neither pass.
void MV1_D3D11_RenderMesh_PF(ModelMesh* mesh, int triangleList) {
  if (!Graphics_Hardware_IsDeviceCreated_PF()) return;
  const GraphicsSystemState& gs = g_GraphicsSystem;
  const int anyShadowMap = gs.shadowMapSlots[0] != 0 || gs.shadowMapSlots[1] != 0 || gs.shadowMapSlots[2] != 0;
  // Matters only with double precision matrices, where it makes WriteMatrix keep world space while
  // a shadow map is in use.
  const int shadowMap = gs.doublePrecisionMatrix && anyShadowMap ? 1 : 0;
  Graphics_D3D11_StateCache_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  if (!MV1_D3D11_SetupMeshMaterial(mesh)) return;
  MV1_D3D11_BindMeshTextures(mesh);
  const ModelBaseMesh* baseMesh = mesh->baseMesh;
  for (int i = 0; i < baseMesh->triangleListCount; ++i) baseMesh->firstTriangleList[i].backEndField = 0;
  ModelHandleData* instance = mesh->frame->instance;
  if (!instance->skipNormalPass) EachList(mesh, triangleList, {0, shadowMap});
  if (!OutlineWanted(mesh)) return;

  const ModelMaterial* material = mesh->material;
  const ModelFrame* frame = mesh->frame;
  Vec3D p;
  if (gs.doublePrecisionMatrix) p = {frame->localToWorld.dual.m[0][3], frame->localToWorld.dual.m[1][3], frame->localToWorld.dual.m[2][3]};
  else p = {frame->localToWorld.single.m[0][3], frame->localToWorld.single.m[1][3], frame->localToWorld.single.m[2][3]};
  const Mat4D& view = gs.transform.matrices.view;
  const double w = material->outlineWidth;
  const Vec3D s0 = Transform_WorldToScreenD(p);
  // Moves the frame's origin by the outline width along the camera's horizontal axis and projects
  // both points. If they land at x 320 and 320.75, the length is 0.75, and the default minimum of
  // 1.125 widens the outline by 1.5.
  const Vec3D s1 = Transform_WorldToScreenD({p.x + w * view.m[0][0], p.y + w * view.m[1][0], p.z + w * view.m[2][0]});
  MV1_D3D11_SetupOutlineMaterial(mesh, MV1_D3D11_OutlineWidth(material->outlineWidth, material->outlineMinimumDotWidth,
                                                              std::fabs(s0.x - s1.x)));
  // White in slot 0 takes the place of the diffuse texture, so the outline keeps the plain colour
  // of its material.
  ID3D11ShaderResourceView* white = MV1_D3D11_WhiteTextureView();
  Graphics_D3D11_StateCache_SetPSResources(0, 1, &white);
  EachList(mesh, triangleList, {1, shadowMap});
}

int MV1_D3D11_EndModelDraw_PF() {
  // Lists overwrite the world matrix with their frame's or with identity, so the front end's own
  // is restored once the model is done.
  Graphics_D3D11_StateCache_SetWorldMatrix(g_GraphicsSystem.transform.matrices.worldF.m);
  return 0;
}

}  // namespace DiVod
