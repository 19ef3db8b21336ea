#include "media/windows/d3d9/d3d9_startup.h"

#include <cstring>

#include "media/base/log.h"
#include "media/base/win_api.h"
#include "media/graphics/draw_shapes.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_rebuild.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/screen_mode.h"
#include "media/graphics/screen_save.h"
#include "media/graphics/shader_handles.h"
#include "media/graphics/transform.h"
#include "media/image/color_value.h"
#include "media/image/graph_filter.h"
#include "media/model/model_system.h"
#include "media/soft/mem_image.h"
#include "media/system/input.h"
#include "media/system/system_core.h"
#include "media/system/window.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d11/d3d11_brightness_volume.h"
#include "media/windows/d3d9/d3d9_const_bank.h"
#include "media/windows/d3d9/d3d9_ddraw7.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_draw_params.h"
#include "media/windows/d3d9/d3d9_present.h"
#include "media/windows/d3d9/d3d9_shaders.h"
#include "media/windows/d3d9/d3d9_graph_texture.h"
#include "media/windows/d3d9/d3d9_upload_pool.h"
#include "media/windows/d3d9/d3d9_state_cache.h"
#include "media/windows/d3d9/d3d9_vertex_decls.h"

namespace DiVod {

namespace {

template <typename Object>
void ReleaseField(Object*& object) {
  if (object == nullptr) return;
  g_D3D9Calls.Release(object);
  object = nullptr;
}

// What the failed start had made, released in the order it was made.
int FailStartup() {
  ReleaseField(g_D3D9Renderer.depthSurface);
  // The probe's hold on the back buffer ends with the device it came from.
  ReleaseField(g_D3D9Renderer.backBuffer);
  D3D9Dev_ReleaseDevice();
  g_D3D9StateCache.inScene = 0;
  D3D9_ReleaseInterface();
  D3D9_FreeLibrary();
  DDraw7_ReleaseObject();
  return -1;
}

// The calibration drawing: a filled white circle, its two pixels left and right of the rim at
// the centre row, then the test erased. "Lit" compares the colour bits with the background, so
// a black background that reads back with full alpha still counts as dark.
struct SpanTest {
  bool leftLit, rightLit;
};
SpanTest DrawSpanTest() {
  const GraphicsSystemState& g = g_GraphicsSystem;
  const uint32_t background = Color_PackScreen(g.backgroundRed, g.backgroundGreen, g.backgroundBlue);
  Draw2D_Circle(16, 16, 10, Color_PackScreen(255, 255, 255), 1, 1);
  uint32_t left = 0, right = 0;
  DrawScreen_GetPixel(5, 16, &left);
  DrawScreen_GetPixel(26, 16, &right);
  Draw2D_Box(5, 5, 28, 28, background, 1);
  const auto lit = [background](uint32_t pixel) { return (pixel & 0xFFFFFF) != (background & 0xFFFFFF); };
  return {lit(left), lit(right)};
}

// The draw area and matrices a lost device's rebuild puts back.
struct KeptView {
  IntRect drawArea;
  Mat4D world, view, projection, viewport;
};

}  // namespace

// The option is the back end's own and holds whether or not the device exists.
int Graphics_D3D9_ChooseDirect3D9Ex(int allow9Ex) {
  if (System_State().started) return -1;
  GraphicsConfig_SetHardwareAcceleration(1);
  GraphicsConfig_SetUseDirect3D11(0);
  g_D3D9Api.no9Ex = allow9Ex == 0 ? 1 : 0;
  return 0;
}
int Graphics_D3D9_GetNo9ExFlag() { return g_D3D9Api.no9Ex; }

int Graphics_D3D9_Startup() {
  GraphicsSystemState& g = g_GraphicsSystem;
  g.hardwareInUse = 0;
  if (D3D9_LoadLibrary() != 0) return FailStartup();
  if (DDraw7_CreateObject() != 0) return FailStartup();
  // A 9Ex device that cannot be made asks once for a plain interface (-2).
  for (;;) {
    if (D3D9_CreateInterface() != 0) return FailStartup();
    const int result = Graphics_D3D9_CreateDeviceAndProbe();
    if (result == -2) continue;
    if (result != 0) return FailStartup();
    break;
  }
  if (Graphics_D3D9_DepthBuffer_Create() != 0) return FailStartup();
  // A new device draws into its back buffer until a target is set.
  g_D3D9StateCache.renderTargets[0] = g_D3D9Renderer.backBuffer;
  Graphics_D3D9_CreateBaseShaders();
  if (g.shaderSupport) {
    Graphics_D3D9_CreateVertexDeclarations();
    Graphics_D3D9_CreateBrightnessVolume();
    if (Window_IsWindowedMode() == 0 && ScreenMode_GetFullScreenResolutionPolicy() != 0)
      Graphics_D3D9_SubBackBuffer_Create();
  }
  g.hardwareInUse = 1;
  return 0;
}

int Graphics_D3D9_Teardown() {
  D3D9RendererGlobals& r = g_D3D9Renderer;
  MV1_ReleaseAllVertexBuffers();
  Graphics_D3D9_ReleaseVertexDeclarations();
  Graphics_D3D9_ReleaseShaders();
  if (g_GraphicsSystem.displayModeChanged) {
    g_GraphicsSystem.displayModeChanged = 0;
    WinApi_EnsureLoaded();
    WinApi.ChangeDisplaySettingsA(nullptr, 0);
  }
  ReleaseField(r.depthSurface);
  ReleaseField(r.subBackBuffer);
  ReleaseField(r.subBackBufferTexture);
  ReleaseField(r.backBuffer);
  ReleaseField(r.brightnessVolume);
  D3D9Dev_ReleaseDevice();
  g_D3D9StateCache.inScene = 0;
  D3D9_ReleaseInterface();
  DDraw7_ReleaseObject();
  D3D9_FreeLibrary();
  DisplayInfo_FreeList();
  // Nothing the cache names outlives the device.
  Graphics_D3D9_StateCache_ForgetBindings();
  return 0;
}

int Graphics_D3D9_DepthBuffer_Create() {
  D3D9RendererGlobals& r = g_D3D9Renderer;
  if (!D3D9Dev_IsCreated()) return -1;
  ReleaseField(r.depthSurface);
  Log_AddUtf16(L"Ｚバッファを作成します.... ");
  r.depthWidth = D3D9_PowerOfTwoNotBelow(g_GraphicsSystem.screenWidth);
  r.depthHeight = D3D9_PowerOfTwoNotBelow(g_GraphicsSystem.screenHeight);
  if (D3D9Dev_CreateDepthStencilSurface(r.depthWidth, r.depthHeight, r.textureFormats[51], D3DMULTISAMPLE_NONE, 0,
                                        TRUE, &r.depthSurface, nullptr) != D3D_OK) {
    r.depthSurface = nullptr;
    Log_AddUtf16(L"Ｚバッファの作成に失敗しました\n");
    return -1;
  }
  D3D9Dev_SetDepthStencilSurface(r.depthSurface);
  D3D9Dev_Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  Log_AddUtf16(L"成功\n");
  return 0;
}

int Graphics_D3D9_CreateBrightnessVolume() {
  D3D9RendererGlobals& r = g_D3D9Renderer;
  if (!D3D9Dev_IsCreated()) return -1;
  constexpr int kSide = 128;
  IDirect3DVolumeTexture9* source = nullptr;
  const auto fail = [&](const wchar_t* line) {
    Log_AddUtf16(line);
    ReleaseField(source);
    ReleaseField(r.brightnessVolume);
    return -1;
  };
  ReleaseField(r.brightnessVolume);
  if (D3D9Dev_CreateVolumeTexture(kSide, kSide, kSide, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &r.brightnessVolume,
                                  nullptr) != D3D_OK) {
    r.brightnessVolume = nullptr;
    return fail(L"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
  }
  if (D3D9Dev_CreateVolumeTexture(kSide, kSide, kSide, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &source, nullptr) !=
      D3D_OK) {
    source = nullptr;
    return fail(L"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャの作成に失敗しました\n");
  }
  const D3DBOX box = {0, 0, kSide, kSide, 0, kSide};
  D3DLOCKED_BOX locked = {};
  if (D3D9Vol_LockBox(source, 0, &locked, &box, 0) != D3D_OK) {
    return fail(L"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャのロックに失敗しました\n");
  }
  for (int z = 0; z < kSide; ++z) {
    for (int y = 0; y < kSide; ++y) {
      uint8_t* row = static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(z) * locked.SlicePitch +
                     static_cast<size_t>(y) * locked.RowPitch;
      for (int x = 0; x < kSide; ++x) {
        uint8_t* texel = row + x * 4;
        if (x < 8 && y < 8 && z < 8) {
          texel[0] = texel[1] = texel[2] = 255;
        } else {
          Graphics_MaximizeRgbBrightness(2 * x, 2 * y, 2 * z, &texel[2], &texel[1], &texel[0]);
        }
        texel[3] = 255;
      }
    }
  }
  D3D9Vol_UnlockBox(source, 0);
  D3D9Dev_UpdateTexture(source, r.brightnessVolume);
  ReleaseField(source);
  return 0;
}

void Graphics_D3D9_Scene_Begin() {
  D3D9StateCache& c = g_D3D9StateCache;
  if (!D3D9_IsCreated() || c.inScene) return;
  D3D9Dev_BeginScene();
  c.inScene = 1;
  Graphics_D3D9_DrawParams_ForgetPrepareFlags();
}

void Graphics_D3D9_Scene_End() {
  D3D9StateCache& c = g_D3D9StateCache;
  if (!D3D9_IsCreated() || !c.inScene) return;
  D3D9Dev_EndScene();
  c.inScene = 0;
}

int GraphicsSystem_D3D9_InitializeDevice_PF() {
  if (Graphics_D3D9_Startup() == -1) return -1;
  Graphics_D3D9_ShaderConstBank_Init(&g_D3D9ShaderConstBank);
  Graphics_D3D9_ShaderConstBank_SetActiveSets(&g_D3D9ShaderConstBank, 1);
  return 0;
}

int GraphicsSystem_D3D9_SetupAfterInit_PF() {
  D3D9RendererGlobals& r = g_D3D9Renderer;
  Graphics_D3D9_StateCache_ReapplyAll();
  r.spanStart = r.spanEnd = -0.5f;
  SpanTest test = DrawSpanTest();
  if (!test.leftLit && test.rightLit) return 0;
  r.spanStart = -0.1f;
  test = DrawSpanTest();
  if (test.leftLit || !test.rightLit) r.spanStart = 0.0f;
  return 0;
}

int GraphicsSystem_D3D9_ReleaseDevice_PF() {
  MaskScreen_FreeBuffers();
  Graphics_D3D9_ReleaseHandleObjects();
  return Graphics_D3D9_Teardown();
}

int GraphicsSystem_D3D9_TerminateDevice_PF() {
  // The pooled objects go with the device; a rebuild keeps the entries and makes them again.
  Graphics_Hardware_D3D9_ReleaseSysMemPools_PF();
  Graphics_D3D9_Teardown();
  Graphics_D3D9_ShaderArchive_Release();
  return 0;
}

int GraphicsSystem_D3D9_RebuildDevice_PF(int changeMode, int width, int height, int colorBits, int refreshRate) {
  GraphicsSystemState& g = g_GraphicsSystem;
  const bool lost = changeMode == 0;
  GraphicsSystem_ReleaseDevice_PF();
  if (lost) {
    Input_Terminate();
    Input_Initialize();
  } else {
    ScreenMode_SetMainScreenSize(width, height);
    g.refreshRate = refreshRate;
    g.colorBits = colorBits;
    MemImg_SetDefaultColorType(colorBits == 32 ? 1 : 0);
  }
  g.resolutionPolicyInEffect = g.resolutionPolicyRequested;
  // A device that cannot be made again fails the rebuild, so that a mode change tries its
  // fallbacks; they stay on this renderer, as a failed Direct3D 11 rebuild's do (the failed start
  // cleared the hardware flag, which would send the next try to the software renderer's rebuild).
  if (Graphics_D3D9_Startup() < 0) {
    g.hardwareInUse = 1;
    return -1;
  }
  Graphics_D3D9_RecreateHandleObjects();
  // The filter shaders and the level filter's lookup graph are made again on their next use.
  Filter_ResetShaderHandles();
  MaskScreen_Recreate();
  // The restore function may set matrices of its own; a lost device gets the caller's back.
  const TransformMatrices& m = g.transform.matrices;
  const KeptView kept = {g.drawTarget.area, m.world, m.view, m.projection, m.viewport};
  // The face and the level bound to slot 0 stay the draw target, at that level's size.
  DrawScreen_SetRenderTargetSlot(0, g.renderTargetGraph[0], g.renderTargetSurface[0], g.renderTargetMip[0]);
  Graphics_D3D9_RestoreStates();
  GraphHandle_DeleteLibraryInternal();
  GraphicsSystem_RunRestoreCallback();
  Graphics_D3D9_StateCache_ReapplyAll();
  MV1_SetupAllVertexBuffers(0);
  g.transform.lights.lightingChanged = 1;
  if (lost) {
    DrawState_SetDrawArea(kept.drawArea.left, kept.drawArea.top, kept.drawArea.right, kept.drawArea.bottom);
    Transform_SetWorldMatrix(&kept.world);
    Transform_SetViewMatrix(&kept.view);
    Transform_SetUserProjectionMatrix(&kept.projection);
    Transform_SetViewportMatrix(&kept.viewport);
  }
  for (int slot = 1; slot < g.renderTargetSlotCount && slot < 8; ++slot)
    DrawScreen_SetRenderTargetSlot(slot, g.renderTargetGraph[slot], g.renderTargetSurface[slot],
                                   g.renderTargetMip[slot]);
  return 0;
}

int GraphicsSystem_D3D9_CheckDeviceLost_PF() {
  if (!D3D9Dev_IsCreated()) return 0;
  Graphics_D3D9_Scene_End();
  if (D3D9Dev_TestCooperativeLevel() != 0) GraphicsSystem_RestoreDevice();
  return 0;
}

int GraphicsSystem_D3D9_ReapplyDeviceState_PF() {
  if (!D3D9Dev_IsCreated()) return -1;
  D3D9StateCache& c = g_D3D9StateCache;
  Graphics_D3D9_StateCache_ReapplyAll();
  c.forceReapply = 1;
  Graphics_D3D9_DrawParams_ResendBlendMode();
  Graphics_D3D9_PrepareDraw(0);
  c.forceReapply = 0;
  return 0;
}

int GraphicsSystem_D3D9_SetDialogBoxMode_PF(int flag) {
  if (!D3D9Dev_IsCreated()) return 0;
  Graphics_D3D9_Scene_End();
  D3D9Dev_SetDialogBoxMode(flag);
  return 0;
}

int Graphics_Hardware_D3D9_InitDeviceStateDefaults_PF() { return Graphics_D3D9_StateCache_ResetToDefaults(); }
int Graphics_Hardware_D3D9_IsDeviceCreated_PF() { return D3D9Dev_IsCreated(); }

int Graphics_Hardware_D3D9_GetShaderModel_PF() {
  if (!D3D9_IsCreated() || !D3D9Dev_IsCreated() || !g_GraphicsSystem.shaderSupport) return 0;
  D3DCAPS9 caps = {};
  const UINT adapter = g_GraphicsSystem.displayChosen ? static_cast<UINT>(g_GraphicsSystem.displayIndex) : 0;
  if (D3D9_GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &caps) != D3D_OK) return 0;
  const DWORD vs = caps.VertexShaderVersion & 0xFFFF, ps = caps.PixelShaderVersion & 0xFFFF;
  if (vs < 0x200 && ps < 0x200) return 0;
  return vs >= 0x300 && ps >= 0x300 ? 300 : 200;
}

}  // namespace DiVod
