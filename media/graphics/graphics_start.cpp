/*
 * Brings the graphics front end up and down, and holds the options and queries around it. The
 * configuration calls write flags that the device start works from, so they are refused once the
 * library has started. The start fills in a missing screen mode, registers the handle types,
 * starts the device and then sets up the modules that draw; a failure on the way runs the end as
 * its clean-up. The end deletes the handles before the device and the handle types they depend on.
 * Nearly everything is shared through g_GraphicsSystem, which the small query functions read.
 */
#include "media/graphics/graphics_start.h"

#include "media/base/handle.h"
#include "media/font/font_handle.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_movie.h"
#include "media/graphics/shader_handles.h"
#include "media/graphics/mask_screen.h"
#include "media/model/matrix_math.h"
#include "media/model/live2d_system.h"
#include "media/model/model_system.h"
#include "media/soft/mem_image.h"
#include "media/soft/mem_image_draw_state.h"
#include "media/system/system_core.h"

namespace DiVod {

namespace {

// The no-Direct3D-11 flag beside g_GraphicsApiType: 0 at load, so Direct3D 11 is tried first.
int noDirect3D11 = 0;

// The handle types of the front end, registered by the start in this order.
struct HandleTypeRegistration {
  // The entries below are filled by position, so a field added or moved here shifts the values of
  // each row.
  int type;
  const wchar_t* name;
  int maximum;
  int recordSize;
  HandleInitCallback init;
  HandleTerminateCallback terminate;
  HandleDumpCallback dump;
};

// Graphs have no creation callback and are the one type with a dump line; the two buffer types
// share their callbacks. The record size must be that of the struct the type's callbacks work on.
const HandleTypeRegistration kHandleTypes[] = {
    {HandleType_Graph, L"Graph", kGraphHandleMax, static_cast<int>(sizeof(GraphHandleData)), nullptr,
     GraphHandle_OnDelete, GraphHandle_DumpLine},
    {HandleType_Shader, L"Shader", 4096, static_cast<int>(sizeof(ShaderHandleData)), ShaderHandle_OnCreate,
     ShaderHandle_OnDelete, nullptr},
    {HandleType_ShaderConstantBuffer, L"ShaderConstantBuffer", 32768,
     static_cast<int>(sizeof(ShaderConstantBufferHandleData)), ShaderConstantBuffer_OnCreate,
     ShaderConstantBuffer_OnDelete, nullptr},
    {HandleType_VertexBuffer, L"VertexBuffer", 16384, static_cast<int>(sizeof(VertexBufferHandleData)),
     BufferHandle_OnCreate, BufferHandle_OnDelete, nullptr},
    {HandleType_IndexBuffer, L"IndexBuffer", 16384, static_cast<int>(sizeof(IndexBufferHandleData)),
     BufferHandle_OnCreate, BufferHandle_OnDelete, nullptr},
    {HandleType_ShadowMap, L"ShadowMap", 8192, static_cast<int>(sizeof(ShadowMapHandleData)),
     ShadowMapHandle_OnCreate, ShadowMapHandle_OnDelete, nullptr},
};

// The end unregisters in its own order.
const int kUnregisterOrder[] = {HandleType_ShadowMap, HandleType_VertexBuffer,         HandleType_IndexBuffer,
                                HandleType_Shader,    HandleType_ShaderConstantBuffer, HandleType_Graph};

void RegisterHandleTypes() {
  for (const HandleTypeRegistration& entry : kHandleTypes) {
    // The size and the maximum are passed in the opposite order to the fields. Both are int, so a
    // swap would compile without a word.
    Handle_RegisterType(entry.type, entry.recordSize, entry.maximum, entry.init, entry.terminate, entry.dump,
                        entry.name);
  }
}

// Goes by kUnregisterOrder, not by the registration table: a type added to one list must be added
// to the other, or it stays registered after the end.
void UnregisterHandleTypes() {
  for (int type : kUnregisterOrder) Handle_UnregisterType(type);
}

// The gate of the options is the started flag of the whole library, not the initialised flag of
// the graphics state.
int LibraryStarted() { return System_State().started; }

void ReleaseScreenImages() {
  GraphicsSystemState& gs = g_GraphicsSystem;
  for (MEMIMG& image : gs.screenImages) MemImg_Release(&image);
  // The target can point at one of the images just released, so it must not outlive them.
  gs.softTarget = nullptr;
}

}  // namespace

int GraphicsSystem_Initialize() {
  GraphicsSystemState& gs = g_GraphicsSystem;
  if (gs.initialised) return 0;
  // One missing dimension replaces both: a width of 800 with a height of 0 becomes 640 x 480, not
  // 800 x 480.
  if (gs.screenWidth == 0 || gs.screenHeight == 0) {
    gs.screenWidth = gs.mainScreenWidth = 640;
    gs.screenHeight = gs.mainScreenHeight = 480;
    Math_SetScreenSize(640, 480);
  }
  if (gs.colorBits == 0) {
    gs.colorBits = 16;
    MemImg_SetDefaultColorType(0);
  }
  // The types come before the device start, so handles can already be created while the device is
  // being set up.
  RegisterHandleTypes();
  if (g_GraphicsInitializeDevice() < 0) goto failed;
  // Set as soon as the device is up. A later failure then makes GraphicsSystem_Terminate undo
  // everything; before this point it returns right after the fonts.
  gs.initialised = 1;
  if (gs.hardwareInUse) {
    Graphics_Hardware_InitDeviceStateDefaults_PF();
  } else if (SoftScreen_Create() < 0) {
    // Without its screens the software renderer would draw into nothing.
    goto failed;
  }
  DrawState_ResetDefaults();
  MemImg_InitTables();
  Font_Initialize();
  GraphMovie_InstallDecoderServices();
  MaskSystem_Initialize();
  if (GraphicsSystem_SetupAfterInit_PF() < 0) goto failed;
  for (int round = 0; round < 6; ++round) {
    DrawScreen_Clear(nullptr);
    // The flag is up only around the present, not during the clear, and GraphicsSystem_IsBusy
    // reports it.
    gs.inFlip = 1;
    DrawScreen_Present_PF();
    gs.inFlip = 0;
  }
  return 0;

failed:
  GraphicsSystem_Terminate();
  // A device start that failed before the state was marked started leaves the terminate nothing
  // to undo; the handle types must still go, or the next start could not register them.
  UnregisterHandleTypes();
  return -1;
}

int GraphicsSystem_Terminate() {
  GraphicsSystemState& gs = g_GraphicsSystem;
  // Stands before the check, so the fonts are ended even when the graphics never came up.
  Font_Terminate();
  if (!gs.initialised) return 0;
  gs.terminating = 1;
  MaskSystem_Terminate();
  MV1_DeleteAllModels();
  MV1_DeleteAllModelBases();
  Live2D_DeleteAllModels();
  Handle_DeleteAllOfType(HandleType_Graph, GraphHandle_KeepOnDeleteAll);
  // After the graphs: a movie deleted with its graph gives its Y and UV graphs back through them.
  GraphMovie_RemoveDecoderServices();
  Handle_DeleteAllOfType(HandleType_ShadowMap, nullptr);
  Graphics_Hardware_ReleaseSysMemPools_PF();
  Handle_DeleteAllOfType(HandleType_VertexBuffer, nullptr);
  Handle_DeleteAllOfType(HandleType_IndexBuffer, nullptr);
  if (gs.initialised) Handle_DeleteAllOfType(HandleType_ShaderConstantBuffer, nullptr);
  if (gs.initialised) Handle_DeleteAllOfType(HandleType_Shader, nullptr);
  Light_DeleteAllAndDefault();
  ReleaseScreenImages();
  // The device goes only after the graphs, shadow maps, buffers and shaders have been deleted.
  GraphicsSystem_TerminateDevice_PF();
  DrawWork_FreeBuffers();
  GraphCreate_FreeWorkBuffers();
  UnregisterHandleTypes();
  // The device's answers go with it: a next start on the software renderer, which answers
  // nothing, must not inherit a texture limit or a forced value of the device before.
  gs.deviceCaps = GraphicsDeviceCaps{};
  gs.nativeSubtractBlend = 0;
  gs.shaderSupport = 0;
  gs.terminating = 0;
  // Cleared last, so the deletions above still find the system initialised; a second call stops at
  // the check near the top.
  gs.initialised = 0;
  return 0;
}

int GraphicsConfig_SetUseHardware(int useHardware) {
  if (LibraryStarted()) return -1;
  // Kept inverted, so the zeroed state at load means that hardware is wanted. The Direct3D 11
  // choice is left alone.
  g_GraphicsSystem.softwareOnly = useHardware == 0 ? 1 : 0;
  return 0;
}

int GraphicsConfig_SetUseDirect3D11(int allow) {
  if (LibraryStarted()) return -1;
  noDirect3D11 = allow == 0 ? 1 : 0;
  return 0;
}

int GraphicsConfig_SetHardwareAcceleration(int on) {
  if (LibraryStarted()) return -1;
  if (on == 0) {
    // Chooses Direct3D 9 as the selection of API 1 does, but software only stays: asking for
    // no acceleration must not end with acceleration.
    GraphicsConfig_SelectGraphicsApi(1);
  }
  // Must follow the selection above, which turns hardware back on through
  // GraphicsConfig_SetUseHardware(1). With a non-zero argument only this flag changes and the API
  // chosen earlier stays.
  g_GraphicsSystem.softwareOnly = on == 0 ? 1 : 0;
  return 0;
}

int GraphicsConfig_SelectGraphicsApi(int api) {
  if (LibraryStarted()) return -1;
  switch (api) {
    case 0:
      // The software renderer: no Direct3D API is tried.
      GraphicsConfig_SelectGraphicsApi(1);
      // Selecting API 1 has just set this flag to 0, so it is written after that call.
      g_GraphicsSystem.softwareOnly = 1;
      noDirect3D11 = 1;
      return 0;
    case 1:
      GraphicsConfig_SetUseHardware(1);
      // This call also turns Direct3D 11 off, which is why cases 1 and 2 do not write noDirect3D11
      // themselves.
      Graphics_D3D9_ChooseDirect3D9Ex(0);
      return 0;
    case 2:
      GraphicsConfig_SetUseHardware(1);
      Graphics_D3D9_ChooseDirect3D9Ex(1);
      return 0;
    case 3:
      GraphicsConfig_SetUseHardware(1);
      g_GraphicsSystem.softwareOnly = 0;
      noDirect3D11 = 0;
      return 0;
    default:
      // An unknown number changes nothing.
      return -1;
  }
}

int GraphicsConfig_SetWaitVSync(int wait) {
  if (LibraryStarted()) return -1;
  // Kept inverted, so waiting for the vertical sync is what an untouched state gives.
  g_GraphicsSystem.vsyncOff = wait == 0 ? 1 : 0;
  return 0;
}

int GraphicsConfig_GetWaitVSync() { return g_GraphicsSystem.vsyncOff ? 0 : 1; }

int GraphicsConfig_GetNoDirect3D11() { return noDirect3D11; }

// The start calls the device through this pointer, so another function can be put in its place
// before GraphicsSystem_Initialize runs.
GraphicsDeviceStart g_GraphicsInitializeDevice = GraphicsSystem_InitializeDevice_PF;

int GraphicsCaps_UsesHardware() {
  // Before the start this answers from the option, afterwards from what really came up. The answer
  // can change from 1 to 0 when hardware was allowed but no Direct3D back end started.
  if (!LibraryStarted()) return g_GraphicsSystem.softwareOnly ? 0 : 1;
  return g_GraphicsSystem.hardwareInUse;
}

int GraphicsCaps_SkipsHalfPixelOffset() { return g_GraphicsSystem.skipsHalfPixelOffset; }
int GraphicsCaps_GetShaderModel() { return Graphics_Hardware_GetShaderModel_PF(); }
int GraphicsCaps_GetMaxTextureSize() { return g_GraphicsSystem.deviceCaps.maxTextureSize; }
int GraphicsCaps_RequiresPowerOfTwo() { return g_GraphicsSystem.deviceCaps.powerOfTwoRequired; }
int GraphicsCaps_AllowsNonPowerOfTwoConditional() {
  return g_GraphicsSystem.deviceCaps.nonPowerOfTwoConditional;
}
int GraphicsCaps_RequiresSquare() { return g_GraphicsSystem.deviceCaps.squareRequired; }
int GraphicsCaps_HasNativeSubtractBlend() { return g_GraphicsSystem.nativeSubtractBlend; }
int GraphicsCaps_HasShaderSupport() { return g_GraphicsSystem.shaderSupport; }
// The software renderer and Direct3D 11 both give 1.
int GraphicsCaps_CanChangeVSync() {
  // The Direct3D 9 device takes its present interval when it is made.
  return g_GraphicsSystem.hardwareInUse && g_GraphicsApiType == GraphicsApi_D3D9 ? 0 : 1;
}
int GraphicsCaps_HardwareActive() {
  return g_GraphicsSystem.hardwareInUse && !g_GraphicsSystem.softwareOnly &&
                 g_GraphicsApiType != GraphicsApi_None
             ? 1
             : 0;
}

int GraphicsSystem_IsSoftwareRendererConfigured() { return g_GraphicsSystem.softwareOnly; }
int GraphicsSystem_IsHardwareInUse() { return g_GraphicsSystem.hardwareInUse; }
int GraphicsSystem_IsBusy() { return g_GraphicsSystem.inFlip; }
int GraphicsSystem_GetApiType() { return g_GraphicsApiType; }
int GraphicsSystem_IsModeChanging() { return g_GraphicsSystem.changingMode; }
// The sizes are stored by GraphicsSystem_ChangeScreenMode once it finds a real change, and they
// stay after it has ended. Either pointer may be null.
int GraphicsSystem_GetSizeBeforeModeChange(int* width, int* height) {
  if (width != nullptr) *width = g_GraphicsSystem.previousScreenWidth;
  if (height != nullptr) *height = g_GraphicsSystem.previousScreenHeight;
  return 0;
}
int GraphicsSystem_IsEmulation320() { return g_GraphicsSystem.emulation320; }
int GraphicsSystem_GetBackgroundColor(int* red, int* green, int* blue) {
  const GraphicsSystemState& gs = g_GraphicsSystem;
  if (red != nullptr) *red = gs.backgroundRed;
  if (green != nullptr) *green = gs.backgroundGreen;
  if (blue != nullptr) *blue = gs.backgroundBlue;
  // Black counts as no background colour: 0, 0, 0 gives 0 and 0, 0, 64 gives 1. The components are
  // written in both cases.
  return (gs.backgroundRed | gs.backgroundGreen | gs.backgroundBlue) != 0 ? 1 : 0;
}

}  // namespace DiVod
