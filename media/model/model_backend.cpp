#include "media/model/model_backend.h"

#include "media/graphics/graphics_system.h"

namespace DiVod {

namespace {

const ModelBackEndHooks* installedHooks = nullptr;

// Runs the body of the API in use. Neither hardware back end has model bodies of its own yet: both
// take the shared body, or the installed test back end.
template <typename Hook, typename... Args>
int Dispatch(Hook ModelBackEndHooks::*hook, Args... args) {
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D9:
    case GraphicsApi_D3D11:
      if (installedHooks != nullptr && installedHooks->*hook != nullptr) return (installedHooks->*hook)(args...);
      return MV1_BackEnd_Nothing();
    default:
      return 0;
  }
}

}  // namespace

int MV1_BackEnd_Nothing() { return 0; }

void MV1_SetBackEndHooks(const ModelBackEndHooks* hooks) { installedHooks = hooks; }

int MV1_BeginModelDraw_PF(ModelHandleData* instance) {
  return Dispatch(&ModelBackEndHooks::beginModelDraw, instance);
}

void MV1_RenderMesh_PF(ModelMesh* mesh, int triangleList) {
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D9:
    case GraphicsApi_D3D11:
      if (installedHooks != nullptr && installedHooks->renderMesh != nullptr) installedHooks->renderMesh(mesh, triangleList);
      return;
    default:
      return;
  }
}

int MV1_EndModelDraw_PF() { return Dispatch(&ModelBackEndHooks::endModelDraw); }

int MV1_RefreshModelVertices_PF(HandleId instance) {
  return Dispatch(&ModelBackEndHooks::refreshModelVertices, instance);
}

int MV1_CreateBaseVertexBuffers_PF(HandleId base, int option, int loaderThread) {
  return Dispatch(&ModelBackEndHooks::createBaseVertexBuffers, base, option, loaderThread);
}

int MV1_CreateModelVertexBuffers_PF(HandleId instance, int loaderThread) {
  return Dispatch(&ModelBackEndHooks::createModelVertexBuffers, instance, loaderThread);
}

int MV1_ReleaseBaseExtras_PF(ModelBaseHandleData* base) {
  return Dispatch(&ModelBackEndHooks::releaseBaseExtras, base);
}

int MV1_FreeBaseElementData_PF(ModelTriangleList* list) {
  return Dispatch(&ModelBackEndHooks::freeBaseElementData, list);
}

int MV1_ReleaseBaseVertexBuffers_PF(HandleId base) {
  return Dispatch(&ModelBackEndHooks::releaseBaseVertexBuffers, base);
}

int MV1_ReleaseModelVertexBuffers_PF(HandleId instance) {
  return Dispatch(&ModelBackEndHooks::releaseModelVertexBuffers, instance);
}

int MV1_ShutdownRenderer_PF() { return Dispatch(&ModelBackEndHooks::shutdownRenderer); }

}  // namespace DiVod
