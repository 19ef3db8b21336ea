/*
 * Routes the model core's graphics steps to the Direct3D 9 or Direct3D 11 bodies, and works out
 * how many copies of a triangle list fit one instanced draw. Two tables hold the bodies, and the
 * table is picked from g_GraphicsApiType at the moment of each call. Steps that return a value
 * share Dispatch, where a null entry answers 0, while rendering a mesh has its own switch. With
 * another API type the steps do nothing.
 */
#include "media/model/model_backend.h"

#include "media/graphics/graphics_system.h"

namespace DiVod {

// Entries are positional and must follow the member order of ModelBackEnd. The two vertex-buffer
// release entries share a signature, so swapping them would still compile.
ModelBackEnd g_ModelBackEndD3D11 = {MV1_D3D11_BeginModelDraw_PF,
                                    MV1_D3D11_RenderMesh_PF,
                                    MV1_D3D11_EndModelDraw_PF,
                                    MV1_D3D11_RefreshModelVertices_PF,
                                    MV1_D3D11_CreateBaseVertexBuffers_PF,
                                    MV1_D3D11_CreateModelVertexBuffers_PF,
                                    nullptr,
                                    MV1_D3D11_FreeBaseElementData_PF,
                                    MV1_D3D11_ReleaseBaseVertexBuffers_PF,
                                    MV1_D3D11_ReleaseModelVertexBuffers_PF,
                                    MV1_D3D11_ShutdownRenderer_PF};

ModelBackEnd g_ModelBackEndD3D9 = {MV1_D3D9_BeginModelDraw_PF,
                                   MV1_D3D9_RenderMesh_PF,
                                   nullptr,
                                   MV1_D3D9_RefreshModelVertices_PF,
                                   MV1_D3D9_CreateBaseVertexBuffers_PF,
                                   MV1_D3D9_CreateModelVertexBuffers_PF,
                                   nullptr,
                                   MV1_D3D9_FreeBaseElementData_PF,
                                   MV1_D3D9_ReleaseBaseVertexBuffers_PF,
                                   MV1_D3D9_ReleaseModelVertexBuffers_PF,
                                   nullptr};

namespace {

// Runs the body of the API in use (a null one has nothing to do).
template <typename Body, typename... Args>
int Dispatch(Body ModelBackEnd::*body, Args... args) {
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D9:
    case GraphicsApi_D3D11: {
      // The member pointer reads the same slot from whichever table is chosen, so one template
      // serves entries of different signatures.
      const Body run =
          (g_GraphicsApiType == GraphicsApi_D3D11 ? g_ModelBackEndD3D11 : g_ModelBackEndD3D9).*body;
      return run != nullptr ? run(args...) : MV1_BackEnd_Nothing();
    }
    default:
      return 0;
  }
}

}  // namespace

int MV1_BackEnd_Nothing() { return 0; }

int MV1_InstanceBatchCopies(const ModelTriangleList* list, int instancedBase) {
  if (!instancedBase) return 1;
  int copies = list->instanceBatchCount < 1 ? 1 : list->instanceBatchCount;
  // Matrix slots one copy takes. A skinned list that names no bones still counts as one, which
  // also keeps the divisions below away from zero.
  const int matrices = list->type == ModelTriangleList_Rigid || list->bonesUsed < 1 ? 1 : list->bonesUsed;
  // With 20 bones a copy, 54 / 20 leaves room for 2 copies, so a batch count of 10 is cut to 2.
  if (copies > kModelListBoneCapacity / matrices) copies = kModelListBoneCapacity / matrices;
  // A rigid list of 2000 vertices with 54 copies is cut to 65536 / 2000 = 32, whose highest index
  // is 63999.
  if (list->vertexCount > 0 && copies > kModelIndexReach / list->vertexCount)
    copies = kModelIndexReach / list->vertexCount;
  // Either division gives 0 when a single copy is already over the limit; the answer is then still
  // one copy.
  return copies < 1 ? 1 : copies;
}

int MV1_BeginModelDraw_PF(ModelHandleData* instance) {
  return Dispatch(&ModelBackEnd::beginModelDraw, instance);
}

// Returns void, so it cannot go through Dispatch, which hands back an int. The entry is called
// without a null test: both tables must keep a renderMesh body.
void MV1_RenderMesh_PF(ModelMesh* mesh, int triangleList) {
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D9:
      g_ModelBackEndD3D9.renderMesh(mesh, triangleList);
      return;
    case GraphicsApi_D3D11:
      g_ModelBackEndD3D11.renderMesh(mesh, triangleList);
      return;
    default:
      return;
  }
}

int MV1_EndModelDraw_PF() { return Dispatch(&ModelBackEnd::endModelDraw); }

int MV1_RefreshModelVertices_PF(HandleId instance) {
  return Dispatch(&ModelBackEnd::refreshModelVertices, instance);
}

int MV1_CreateBaseVertexBuffers_PF(HandleId base, int option, int loaderThread) {
  return Dispatch(&ModelBackEnd::createBaseVertexBuffers, base, option, loaderThread);
}

int MV1_CreateModelVertexBuffers_PF(HandleId instance, int loaderThread) {
  return Dispatch(&ModelBackEnd::createModelVertexBuffers, instance, loaderThread);
}

int MV1_ReleaseBaseExtras_PF(ModelBaseHandleData* base) {
  return Dispatch(&ModelBackEnd::releaseBaseExtras, base);
}

int MV1_FreeBaseElementData_PF(ModelTriangleList* list) {
  return Dispatch(&ModelBackEnd::freeBaseElementData, list);
}

int MV1_ReleaseBaseVertexBuffers_PF(HandleId base) {
  return Dispatch(&ModelBackEnd::releaseBaseVertexBuffers, base);
}

int MV1_ReleaseModelVertexBuffers_PF(HandleId instance) {
  return Dispatch(&ModelBackEnd::releaseModelVertexBuffers, instance);
}

int MV1_ShutdownRenderer_PF() { return Dispatch(&ModelBackEnd::shutdownRenderer); }

}  // namespace DiVod
