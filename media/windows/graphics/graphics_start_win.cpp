// The per-API dispatchers of the graphics start and end and of the graph textures: Direct3D 9
// and Direct3D 11 run their bodies, the software renderer does its own work or nothing.
#include <windows.h>

#include "media/base/win_api.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_hardware.h"
#include "media/graphics/shader_handles.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/screen_mode.h"
#include "media/system/window.h"
#include "media/windows/d3d11/d3d11_device.h"
#include "media/windows/d3d11/d3d11_graph_texture.h"
#include "media/windows/d3d11/d3d11_graph_upload.h"
#include "media/windows/d3d11/d3d11_shaders.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_ddraw7.h"
#include "media/windows/d3d9/d3d9_graph_texture.h"
#include "media/windows/d3d9/d3d9_graph_upload.h"
#include "media/windows/d3d9/d3d9_shaders.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "media/windows/d3d9/d3d9_upload_pool.h"

namespace DiVod {

namespace {
int gdiUse = 0;
}  // namespace

int GraphicsSystem_InitializeDevice_PF() {
  GraphicsSystemState& gs = g_GraphicsSystem;
  if (!gs.softwareOnly) {
    if (!GraphicsConfig_GetNoDirect3D11()) {
      g_GraphicsApiType = GraphicsApi_D3D11;
      if (GraphicsSystem_D3D11_InitializeDevice_PF() >= 0) return 0;
    }
    g_GraphicsApiType = GraphicsApi_D3D9;
    if (GraphicsSystem_D3D9_InitializeDevice_PF() >= 0) return 0;
  }
  g_GraphicsApiType = GraphicsApi_None;
  gs.hardwareInUse = 0;
  // The software renderer keeps a DirectDraw object only to wait for the vertical blank before
  // each present.
  DDraw7_CreateObject();
  if (Window_State().windowMode == 0 && gs.resolutionPolicyInEffect != 0) {
    if (ScreenMode_ChangeDisplaySettings_PF() < 0) {
      DDraw7_ReleaseObject();
      return -1;
    }
  }
  DDraw7_MeasureVBlankInterval();
  return 0;
}

int GraphicsSystem_SetupAfterInit_PF() {
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D11:
      return GraphicsSystem_D3D11_SetupAfterInit_PF() < 0 ? -1 : 0;
    case GraphicsApi_D3D9:
      return GraphicsSystem_D3D9_SetupAfterInit_PF() < 0 ? -1 : 0;
    default:
      return 0;
  }
}

int GraphicsSystem_TerminateDevice_PF() {
  WinApi_EnsureLoaded();
  int result = 0;
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D11:
      result = GraphicsSystem_D3D11_TerminateDevice_PF();
      break;
    case GraphicsApi_D3D9:
      GraphicsSystem_D3D9_TerminateDevice_PF();
      break;
    default:
      DDraw7_ReleaseObject();
      break;
  }
  // A Direct3D start that failed before another API took over, or a back end started beside the
  // software renderer, may have left shader packs expanded in the library's heaps: they go now,
  // whichever API ran, since the heaps go at the end and a next start must expand them anew.
  Graphics_D3D11_ShaderArchive_ReleaseBase();
  Graphics_D3D11_ShaderArchive_ReleaseLater();
  Graphics_D3D9_ShaderArchive_Release();
  DisplayInfo_FreeList();
  return result;
}

int GraphicsConfig_SetUseGdi(int on) {
  gdiUse = on;
  if (g_GraphicsSystem.hardwareInUse && g_GraphicsApiType == GraphicsApi_D3D9 && D3D9Dev_IsCreated()) {
    D3D9Dev_SetDialogBoxMode(0);
    if (on) D3D9Dev_SetDialogBoxMode(1);
  }
  return 0;
}

int GraphicsSystem_GetGdiUseFlag_PF() { return gdiUse; }

void* GraphicsSystem_GetDDraw7Object_PF() { return DDraw7_GetObject(); }

// The hardware dispatchers: one body per API, 0 for the software renderer.
#define GRAPHICS_HARDWARE_DISPATCH(call)     \
  switch (g_GraphicsApiType) {               \
    case GraphicsApi_D3D11:                  \
      return Graphics_Hardware_D3D11_##call; \
    case GraphicsApi_D3D9:                   \
      return Graphics_Hardware_D3D9_##call;  \
    default:                                 \
      return 0;                              \
  }

int Graphics_Hardware_InitDeviceStateDefaults_PF() { GRAPHICS_HARDWARE_DISPATCH(InitDeviceStateDefaults_PF()) }
int Graphics_Hardware_GetShaderModel_PF() { GRAPHICS_HARDWARE_DISPATCH(GetShaderModel_PF()) }
int Graphics_Hardware_ReleaseSysMemPools_PF() { GRAPHICS_HARDWARE_DISPATCH(ReleaseSysMemPools_PF()) }
int Graphics_Hardware_IsDeviceCreated_PF() { GRAPHICS_HARDWARE_DISPATCH(IsDeviceCreated_PF()) }
int Graphics_Hardware_GetGraphTextureRecordSize_PF() {
  GRAPHICS_HARDWARE_DISPATCH(GetGraphTextureRecordSize_PF())
}
int Graphics_Hardware_CreateGraphTextures_PF(GraphOrigData* orig, int loaderThread) {
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D11:
      return Graphics_Hardware_D3D11_CreateGraphTextures_PF(orig, loaderThread);
    case GraphicsApi_D3D9:
      return Graphics_Hardware_D3D9_CreateGraphTextures_PF(orig, loaderThread);
    default:
      // Without a Direct3D API no texture is made: a graph must not count on one.
      return -1;
  }
}
int Graphics_Hardware_ReleaseGraphTextures_PF(GraphOrigData* orig) {
  switch (g_GraphicsApiType) {
    case GraphicsApi_D3D11:
      return Graphics_Hardware_D3D11_ReleaseGraphTextures_PF(orig);
    case GraphicsApi_D3D9:
      return Graphics_Hardware_D3D9_ReleaseGraphTextures_PF(orig);
    default:
      return 0;
  }
}
int Graphics_Hardware_CheckCompressedFormatMismatch_PF(const GraphOrigData* orig, int imageKind, int* convertImage,
                                                       int alphaKind, int* convertAlpha) {
  if (g_GraphicsApiType == GraphicsApi_D3D11)
    return Graphics_Hardware_D3D11_CheckCompressedFormatMismatch_PF(orig, imageKind, convertImage, alphaKind,
                                                                    convertAlpha);
  if (g_GraphicsApiType != GraphicsApi_D3D9) return 0;  // the out flags stay as the caller set them
  return Graphics_Hardware_D3D9_CheckCompressedFormatMismatch_PF(orig, imageKind, convertImage, alphaKind,
                                                                 convertAlpha);
}
int Graphics_Hardware_BltBmpOrBaseImageToGraph3_PF(const IntRect* sourceRect, int destX, int destY, int graph,
                                                   const BASEIMAGE* image, const BASEIMAGE* alpha, int blendImage,
                                                   int transparentFlag, int texturePieces, int loaderThread) {
  if (g_GraphicsApiType == GraphicsApi_D3D9)
    return Graphics_Hardware_D3D9_BltBmpOrBaseImageToGraph3_PF(sourceRect, destX, destY, graph, image, alpha,
                                                               blendImage, transparentFlag, texturePieces, loaderThread);
  if (g_GraphicsApiType != GraphicsApi_D3D11) return 0;
  return Graphics_Hardware_D3D11_BltBmpOrBaseImageToGraph3_PF(sourceRect, destX, destY, graph, image, alpha,
                                                              blendImage, transparentFlag, texturePieces, loaderThread);
}

#undef GRAPHICS_HARDWARE_DISPATCH

}  // namespace DiVod
