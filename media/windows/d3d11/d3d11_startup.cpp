#include "media/windows/d3d11/d3d11_startup.h"

#include <cstring>

#include "media/base/handle.h"
#include "media/base/handle_walk.h"
#include "media/base/log.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_calls.h"
#include "media/graphics/graphics_rebuild.h"
#include "media/graphics/shader_handles.h"
#include "media/graphics/graphics_hardware.h"
#include "media/image/graph_filter.h"
#include "media/model/model_system.h"
#include "media/sound/movie.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/screen_mode.h"
#include "media/system/window.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_brightness_volume.h"
#include "media/windows/d3d11/d3d11_buffers.h"
#include "media/windows/d3d11/d3d11_device.h"
#include "media/windows/d3d11/d3d11_draw_params.h"
#include "media/windows/d3d11/d3d11_formats.h"
#include "media/windows/d3d11/d3d11_handle_objects.h"
#include "media/windows/d3d11/d3d11_graph_upload.h"
#include "media/windows/d3d11/d3d11_present.h"
#include "media/windows/d3d11/d3d11_render_target.h"
#include "media/windows/d3d11/d3d11_shaders.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "media/windows/d3d11/d3d11_target_window.h"
#include "media/windows/d3d11/d3d11_vertex_batch.h"

namespace DiVod {

namespace {

bool ExclusiveFullScreen() {
  return Window_IsWindowedMode() == 0 && ScreenMode_GetFullScreenResolutionPolicy() != 0;
}

}  // namespace

int Graphics_D3D11_Startup() {
  // Each step logs its own failure; the first one that fails tears down what was made.
  const bool ok =
      D3D11_LoadDll() >= 0 && DXGI_LoadDll(1) >= 0 && Graphics_D3D11_ChooseFormats() == 0 &&
      Graphics_D3D11_VertexBatch_CreateBuffer() == 0 && Graphics_D3D11_CreateBaseShaders() == 0 &&
      Graphics_D3D11_ConstantBuffer_CreateBase() == 0 && Graphics_D3D11_InputLayout_CreateBuiltIn() == 0 &&
      // The brightness volume is optional: the model drawing goes without it.
      (Graphics_D3D11_CreateBrightnessVolume(), true) && Graphics_D3D11_SimpleBlit_Setup() == 0 &&
      Graphics_D3D11_DepthBuffer_Create() == 0 &&
      // In exclusive full screen the screen is drawn into the sub back buffer from the first frame.
      (!ExclusiveFullScreen() || Graphics_D3D11_SubBackBuffer_Setup() == 0);
  if (!ok) {
    Graphics_D3D11_Teardown();
    return -1;
  }
  g_GraphicsSystem.hardwareInUse = 1;
  return 0;
}

int Graphics_D3D11_Teardown() {
  MV1_ReleaseAllVertexBuffers();
  Graphics_D3D11_SimpleBlit_Terminate();
  Graphics_D3D11_Texture_ReleaseCommonBuffer();
  Graphics_D3D11_StateCache_ReleaseSamplerObjects();
  Graphics_D3D11_StateCache_ReleaseRasterizerObjects();
  Graphics_D3D11_StateCache_ReleaseDepthStencilObjects();
  Graphics_D3D11_StateCache_ReleaseBlendObjects();
  Graphics_D3D11_VertexBatch_Release();
  if (g_GraphicsApi.device != nullptr) {
    Graphics_D3D11_InputLayout_ReleaseBuiltIn();
    Graphics_D3D11_InputLayout_ReleaseModel();
    Graphics_D3D11_ReleaseBaseShaders();
  }
  Graphics_D3D11_ConstantBuffer_ReleaseBase();
  D3D11TargetWindow& main = g_D3D11TargetWindows[g_D3D11MainTargetIndex];
  if (g_D3D11MainTargetFullScreen && main.SwapChain != nullptr) {
    g_D3D11MainTargetFullScreen = 0;
    DXGISwapChain_SetFullscreenState(main.SwapChain, FALSE, nullptr);
  }
  Graphics_D3D11_DepthBuffer_Release();
  Graphics_D3D11_SubBackBuffer_Release();
  Graphics_D3D11_ReleaseBrightnessVolume();
  for (int index = 0; index < D3D11MaxTargetWindows; ++index) Graphics_D3D11_TargetWindow_Release(nullptr, index);
  D3D11Dev_ReleaseAll();
  DXGI_ReleaseFactory();
  D3D11_FreeDll();
  DXGI_FreeDll(1);
  D3D11_LogLiveObjects();
  Graphics_D3D11_StateCache_ForgetBindings();
  return 0;
}

int GraphicsSystem_D3D11_InitializeDevice_PF() {
  // A first start begins from zeroed constants; only a rebuild carries them over.
  Graphics_D3D11_ConstantBuffer_ForgetKeptBase();
  return Graphics_D3D11_Startup() == -1 ? -1 : 0;
}

int GraphicsSystem_D3D11_SetupAfterInit_PF() {
  Graphics_D3D11_StateCache_ReapplyAll();
  // The new targets hold whatever the device left in them: the screen starts from the background.
  Graphics_Hardware_D3D11_ClearDrawTargets_PF(nullptr);
  return 0;
}

int Graphics_Hardware_D3D11_InitDeviceStateDefaults_PF() {
  Graphics_D3D11_VertexBatch_Reset();
  return Graphics_D3D11_StateCache_ResetToDefaults();
}

int GraphicsSystem_D3D11_TerminateDevice_PF() {
  Graphics_D3D11_Teardown();
  Graphics_D3D11_ConstantBuffer_ForgetKeptBase();
  Graphics_D3D11_ShaderArchive_ReleaseBase();
  Graphics_D3D11_ShaderArchive_ReleaseLater();
  return 0;
}

int Graphics_D3D11_ReleaseHandleObjects() {
  ForEachHandle<GraphHandleData>(HandleType_Graph, true, [](GraphHandleData& graph) {
    if (graph.orig == nullptr) return;
    Graphics_Hardware_ReleaseGraphTextures_PF(graph.orig);
    // The movie fills its new textures at its next frame.
    if (graph.orig->movieHandle != -1) Movie_RequestTheoraRefresh(graph.orig->movieHandle);
  });
  ForEachHandle<ShadowMapHandleData>(HandleType_ShadowMap, true, [](ShadowMapHandleData& map) {
    Graphics_Hardware_D3D11_ReleaseShadowMapTextures_PF(&map);
  });
  const auto releaseBuffer = [](BufferHandleData& buffer) { Graphics_Hardware_D3D11_ReleaseBufferObject_PF(&buffer); };
  ForEachHandle<BufferHandleData>(HandleType_VertexBuffer, true, releaseBuffer);
  ForEachHandle<BufferHandleData>(HandleType_IndexBuffer, true, releaseBuffer);
  ForEachHandle<ShaderHandleData>(HandleType_Shader, true, [](ShaderHandleData& shader) {
    Graphics_Hardware_D3D11_ReleaseUserShader_PF(&shader);
  });
  D3D11StateCache& cache = g_D3D11StateCache;
  std::memset(cache.pixelResources, 0, sizeof(cache.pixelResources));
  // The draw textures were graphs' textures: none is sent to the next device.
  D3D11DrawParams& params = g_D3D11DrawParams;
  params.texture = params.blendTexture = nullptr;
  params.textureView = params.blendTextureView = nullptr;
  cache.vertexShader = nullptr;
  cache.pixelShader = nullptr;
  cache.indexBuffer = nullptr;
  cache.inputLayout = nullptr;
  cache.vertexBuffer = nullptr;
  std::memset(cache.renderTargets, 0, sizeof(cache.renderTargets));
  std::memset(cache.renderTargetViews, 0, sizeof(cache.renderTargetViews));
  cache.depthStencilTexture = nullptr;
  cache.depthStencilView = nullptr;
  return 0;
}

int Graphics_D3D11_RecreateHandleObjects() {
  if (g_GraphicsApi.device == nullptr) return -1;
  ForEachHandle<GraphHandleData>(HandleType_Graph, false, [](GraphHandleData& graph) {
    if (graph.orig != nullptr) Graphics_Hardware_CreateGraphTextures_PF(graph.orig, 0);
  });
  ForEachHandle<ShadowMapHandleData>(HandleType_ShadowMap, false,
                                     [](ShadowMapHandleData& map) { Graphics_D3D11_ShadowMap_CreateTextures(&map, 0); });
  // Buffers are filled again from their system copies; one that cannot be made stays without one.
  ForEachHandle<BufferHandleData>(HandleType_VertexBuffer, false, [](BufferHandleData& buffer) {
    if (Graphics_D3D11_BufferObject_Create(&buffer, 0, 0) != 0)
      Log_AddUtf16(L"頂点バッファハンドル用の頂点バッファの作成に失敗しました\n");
  });
  ForEachHandle<BufferHandleData>(HandleType_IndexBuffer, false, [](BufferHandleData& buffer) {
    if (Graphics_D3D11_BufferObject_Create(&buffer, 1, 0) != 0)
      Log_AddUtf16(L"インデックスバッファハンドル用のインデックスバッファの作成に失敗しました\n");
  });
  ForEachHandle<ShaderHandleData>(HandleType_Shader, false,
                                  [](ShaderHandleData& shader) { Graphics_D3D11_RecreateUserShader(&shader); });
  return 0;
}

int GraphicsSystem_D3D11_ReleaseDevice_PF() {
  // The mask's textures belong to this device: the rebuild makes them anew on the next one.
  MaskScreen_FreeBuffers();
  Graphics_D3D11_ReleaseHandleObjects();
  return Graphics_D3D11_Teardown();
}

int GraphicsSystem_D3D11_ReapplyDeviceState_PF() {
  if (g_GraphicsApi.device == nullptr) return -1;
  Graphics_D3D11_StateCache_ReapplyAll();
  // What the cache was made to hold behind the draw settings (a filter pass, a model draw, a
  // user shader) does not outlive the frame: the kept blend settings and the preparation of a
  // plain draw go to the device again, whatever the cache holds.
  D3D11StateCache& cache = g_D3D11StateCache;
  const D3D11DrawParams kept = g_D3D11DrawParams;
  cache.ForceReapply = 1;
  Graphics_D3D11_DrawParams_SetBlendMode(kept.blendMode, kept.customBlend, kept.alphaTestTexture,
                                         kept.useTextureAlpha);
  Graphics_D3D11_PrepareDraw(0);
  cache.ForceReapply = 0;
  return 0;
}

int GraphicsSystem_D3D11_RebuildDevice_PF(int mode, int width, int height, int colourBits, int refreshRate) {
  GraphicsSystem_D3D11_ReleaseDevice_PF();
  GraphicsSystemState& gs = g_GraphicsSystem;
  if (mode == 1) {
    // Through the setter, so the model maths take the new screen's shape too.
    ScreenMode_SetMainScreenSize(width, height);
    gs.colorBits = colourBits;
    gs.refreshRate = refreshRate;
  }
  gs.resolutionPolicyInEffect = gs.resolutionPolicyRequested;
  // A rebuild that keeps the mode (width and height -1) keeps the screen size and the draw area
  // the game set; a new mode starts with the whole new screen.
  if (mode != 1) {
    width = gs.screenWidth;
    height = gs.screenHeight;
  }
  const IntRect area = mode == 1 ? IntRect{0, 0, width, height} : gs.drawTarget.area;
  // A start that fails has torn everything down: nothing below may touch the missing device,
  // factory or swap chain.
  if (Graphics_D3D11_Startup() < 0) {
    Log_AddUtf16(L"Direct3D 11 の再初期化に失敗しました\n");
    return -1;
  }
  Graphics_D3D11_RecreateHandleObjects();
  // The filter shaders and the level filter's curve graph are made again on their next use.
  Filter_ResetShaderHandles();
  MaskScreen_Recreate();
  const int main = g_D3D11MainTargetIndex;
  if (Window_IsWindowedMode() && !ExclusiveFullScreen()) {
    Graphics_D3D11_TargetWindow_ResizeBuffers(main, width, height);
  } else {
    Graphics_D3D11_TargetWindow_Rebuild(main);
  }
  // The graph textures were made again empty: the library's own graphs are made anew when next
  // used, and the restore function fills the others.
  GraphHandle_DeleteLibraryInternal();
  GraphicsSystem_RunRestoreCallback();
  MV1_SetupAllVertexBuffers(0);
  // The teardown forgot the lights the device had: the next use sends every one again.
  gs.transform.lights.lightingChanged = 1;
  gs.transform.lights.forceResend = 1;
  // The new device has no target, constant buffers or states bound yet: the current draw target
  // and the cached state go to it, as after a first start.
  const int target = gs.drawTarget.target;
  ShadowMapHandleData* shadowMap =
      ShadowMapHandle_IsShadowMap(target) ? ShadowMapHandle_GetRecord(target, 0) : nullptr;
  GraphHandleData* graph = shadowMap == nullptr && target >= 0 ? GraphHandle_GetRecord(target, 0) : nullptr;
  Graphics_D3D11_BindDrawTarget(graph != nullptr && graph->orig != nullptr ? graph : nullptr, nullptr,
                                shadowMap, nullptr, 0);
  // The old device's pixel shader went with it: the next draw chooses its shader again.
  g_D3D11DrawParams.shaderChoiceDirty = 1;
  DrawState_SetDrawArea(area.left, area.top, area.right, area.bottom);
  Graphics_D3D11_StateCache_ReapplyAll();
  return 0;
}

int Graphics_Hardware_D3D11_GetShaderModel_PF() {
  switch (g_D3D11FormatSet.FeatureLevel) {
    case D3D_FEATURE_LEVEL_9_1:
    case D3D_FEATURE_LEVEL_9_2:
    case D3D_FEATURE_LEVEL_9_3:
      return 200;
    case D3D_FEATURE_LEVEL_10_0:
    case D3D_FEATURE_LEVEL_10_1:
      return 400;
    case D3D_FEATURE_LEVEL_11_0:
    case D3D_FEATURE_LEVEL_11_1:
      return 500;
    default:
      return 0;
  }
}
int Graphics_Hardware_D3D11_IsDeviceCreated_PF() { return D3D11Dev_IsCreated(); }

}  // namespace DiVod
