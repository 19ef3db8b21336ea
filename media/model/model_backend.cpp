#include "media/model/model_backend.h"

#include "media/graphics/graphics_system.h"

namespace DiVod {

namespace {

const ModelBackEndHooks* installedHooks = nullptr;

// Runs the body of the API in use: the installed test back end when it has one, else the API's
// own (null where it has nothing to do: the shared body).
template <typename Hook, typename Body, typename... Args>
int Dispatch(Hook ModelBackEndHooks::*hook, Body d3d11, Body d3d9, Args... args) {
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D9:
    case GraphicsApi_D3D11: {
      if (installedHooks != nullptr && installedHooks->*hook != nullptr) return (installedHooks->*hook)(args...);
      const Body body = g_GraphicsApiType == GraphicsApi_D3D11 ? d3d11 : d3d9;
      return body != nullptr ? body(args...) : MV1_BackEnd_Nothing();
    }
    default:
      return 0;
  }
}

using NoBody = int (*)(ModelBaseHandleData*);
using NoArguments = int (*)();

}  // namespace

int MV1_BackEnd_Nothing() { return 0; }

int MV1_InstanceBatchCopies(const ModelTriangleList* list, int instancedBase) {
  if (!instancedBase) return 1;
  int copies = list->instanceBatchCount < 1 ? 1 : list->instanceBatchCount;
  const int matrices = list->type == ModelTriangleList_Rigid || list->bonesUsed < 1 ? 1 : list->bonesUsed;
  if (copies > kModelListBoneCapacity / matrices) copies = kModelListBoneCapacity / matrices;
  if (list->vertexCount > 0 && copies > kModelIndexReach / list->vertexCount)
    copies = kModelIndexReach / list->vertexCount;
  return copies < 1 ? 1 : copies;
}

void MV1_SetBackEndHooks(const ModelBackEndHooks* hooks) { installedHooks = hooks; }

int MV1_BeginModelDraw_PF(ModelHandleData* instance) {
  return Dispatch(&ModelBackEndHooks::beginModelDraw, MV1_D3D11_BeginModelDraw_PF, MV1_D3D9_BeginModelDraw_PF, instance);
}

void MV1_RenderMesh_PF(ModelMesh* mesh, int triangleList) {
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D9:
    case GraphicsApi_D3D11:
      if (installedHooks != nullptr && installedHooks->renderMesh != nullptr) installedHooks->renderMesh(mesh, triangleList);
      else if (g_GraphicsApiType == GraphicsApi_D3D11) MV1_D3D11_RenderMesh_PF(mesh, triangleList);
      else MV1_D3D9_RenderMesh_PF(mesh, triangleList);
      return;
    default:
      return;
  }
}

int MV1_EndModelDraw_PF() { return Dispatch(&ModelBackEndHooks::endModelDraw, MV1_D3D11_EndModelDraw_PF, NoArguments(nullptr)); }

int MV1_RefreshModelVertices_PF(HandleId instance) {
  return Dispatch(&ModelBackEndHooks::refreshModelVertices, MV1_D3D11_RefreshModelVertices_PF, MV1_D3D9_RefreshModelVertices_PF, instance);
}

int MV1_CreateBaseVertexBuffers_PF(HandleId base, int option, int loaderThread) {
  return Dispatch(&ModelBackEndHooks::createBaseVertexBuffers, MV1_D3D11_CreateBaseVertexBuffers_PF, MV1_D3D9_CreateBaseVertexBuffers_PF, base, option, loaderThread);
}

int MV1_CreateModelVertexBuffers_PF(HandleId instance, int loaderThread) {
  return Dispatch(&ModelBackEndHooks::createModelVertexBuffers, MV1_D3D11_CreateModelVertexBuffers_PF, MV1_D3D9_CreateModelVertexBuffers_PF, instance, loaderThread);
}

int MV1_ReleaseBaseExtras_PF(ModelBaseHandleData* base) {
  return Dispatch(&ModelBackEndHooks::releaseBaseExtras, NoBody(nullptr), NoBody(nullptr), base);
}

int MV1_FreeBaseElementData_PF(ModelTriangleList* list) {
  return Dispatch(&ModelBackEndHooks::freeBaseElementData, MV1_D3D11_FreeBaseElementData_PF, MV1_D3D9_FreeBaseElementData_PF, list);
}

int MV1_ReleaseBaseVertexBuffers_PF(HandleId base) {
  return Dispatch(&ModelBackEndHooks::releaseBaseVertexBuffers, MV1_D3D11_ReleaseBaseVertexBuffers_PF, MV1_D3D9_ReleaseBaseVertexBuffers_PF, base);
}

int MV1_ReleaseModelVertexBuffers_PF(HandleId instance) {
  return Dispatch(&ModelBackEndHooks::releaseModelVertexBuffers, MV1_D3D11_ReleaseModelVertexBuffers_PF, MV1_D3D9_ReleaseModelVertexBuffers_PF, instance);
}

int MV1_ShutdownRenderer_PF() { return Dispatch(&ModelBackEndHooks::shutdownRenderer, MV1_D3D11_ShutdownRenderer_PF, NoArguments(nullptr)); }

}  // namespace DiVod
