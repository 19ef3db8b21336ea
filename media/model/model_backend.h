#pragma once

// Every step of the model system that touches a graphics API goes through one of these
// operations: a plain switch on GraphicsApiType (1 Direct3D 9, 2 Direct3D 11, any other value
// does nothing and returns 0). The core ignores their results.

#include "media/base/handle.h"
#include "media/model/model_records.h"

namespace DiVod {

int MV1_BeginModelDraw_PF(ModelHandleData* instance);
void MV1_RenderMesh_PF(ModelMesh* mesh, int triangleList);  // -1: every list of the mesh
int MV1_EndModelDraw_PF();
int MV1_RefreshModelVertices_PF(HandleId instance);
int MV1_CreateBaseVertexBuffers_PF(HandleId base, int option, int loaderThread);
int MV1_CreateModelVertexBuffers_PF(HandleId instance, int loaderThread);
int MV1_ReleaseBaseExtras_PF(ModelBaseHandleData* base);
int MV1_FreeBaseElementData_PF(ModelTriangleList* list);
int MV1_ReleaseBaseVertexBuffers_PF(HandleId base);
int MV1_ReleaseModelVertexBuffers_PF(HandleId instance);
int MV1_ShutdownRenderer_PF();

// The body of every operation an API has nothing to do for yet.
int MV1_BackEnd_Nothing();

// 16-bit indices address this many vertices from a list's base vertex.
constexpr int kModelIndexReach = 65536;
// Copies of a list that both back ends store in its buffers and draw in one call: one, or in an
// instanced base the list's batch count cut so that every copy's matrices fit the bone-matrix
// slots (one per copy of a rigid list, one per bone of a skinned one) and the last copy's
// indices (raised by copy x vertex count) still fit 16 bits.
int MV1_InstanceBatchCopies(const ModelTriangleList* list, int instancedBase);

// The Direct3D 11 bodies (media/windows/model/).
int MV1_D3D11_BeginModelDraw_PF(ModelHandleData* instance);
void MV1_D3D11_RenderMesh_PF(ModelMesh* mesh, int triangleList);
int MV1_D3D11_EndModelDraw_PF();
int MV1_D3D11_RefreshModelVertices_PF(HandleId instance);
int MV1_D3D11_CreateBaseVertexBuffers_PF(HandleId base, int option, int loaderThread);
int MV1_D3D11_CreateModelVertexBuffers_PF(HandleId instance, int loaderThread);
int MV1_D3D11_FreeBaseElementData_PF(ModelTriangleList* list);
int MV1_D3D11_ReleaseBaseVertexBuffers_PF(HandleId base);
int MV1_D3D11_ReleaseModelVertexBuffers_PF(HandleId instance);
int MV1_D3D11_ShutdownRenderer_PF();

// The Direct3D 9 bodies (media/windows/model/).
int MV1_D3D9_BeginModelDraw_PF(ModelHandleData* instance);
void MV1_D3D9_RenderMesh_PF(ModelMesh* mesh, int triangleList);
int MV1_D3D9_RefreshModelVertices_PF(HandleId instance);
int MV1_D3D9_CreateBaseVertexBuffers_PF(HandleId base, int option, int loaderThread);
int MV1_D3D9_CreateModelVertexBuffers_PF(HandleId instance, int loaderThread);
int MV1_D3D9_FreeBaseElementData_PF(ModelTriangleList* list);
int MV1_D3D9_ReleaseBaseVertexBuffers_PF(HandleId base);
int MV1_D3D9_ReleaseModelVertexBuffers_PF(HandleId instance);

// The bodies of one API, by default the functions above; a null entry has nothing to do and
// answers MV1_BackEnd_Nothing.
struct ModelBackEnd {
  int (*beginModelDraw)(ModelHandleData* instance);
  void (*renderMesh)(ModelMesh* mesh, int triangleList);
  int (*endModelDraw)();
  int (*refreshModelVertices)(HandleId instance);
  int (*createBaseVertexBuffers)(HandleId base, int option, int loaderThread);
  int (*createModelVertexBuffers)(HandleId instance, int loaderThread);
  int (*releaseBaseExtras)(ModelBaseHandleData* base);
  int (*freeBaseElementData)(ModelTriangleList* list);
  int (*releaseBaseVertexBuffers)(HandleId base);
  int (*releaseModelVertexBuffers)(HandleId instance);
  int (*shutdownRenderer)();
};
extern ModelBackEnd g_ModelBackEndD3D11;
extern ModelBackEnd g_ModelBackEndD3D9;

}  // namespace DiVod
