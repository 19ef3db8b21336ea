#pragma once

// The graphics front end's process-wide state: which graphics API draws, the options that shape
// the device, the screen, and the blocks of draw settings, draw target and transforms that every
// drawing call reads. One record, all zero at load; GraphicsSystem_Initialize and
// GraphicsSystem_Terminate (graphics_start.h) bring the front end up and down.

#include <cstdint>

#include "media/graphics/draw_settings.h"
#include "media/graphics/draw_work_buffers.h"
#include "media/graphics/rect_clip.h"
#include "media/graphics/transform_state.h"
#include "media/soft/mem_image.h"

namespace DiVod {

struct DisplayInfo;

// The API chosen at each start of the graphics system: Direct3D 11 first unless turned off,
// then Direct3D 9, then none (the software renderer). Held in g_GraphicsApiType.
enum GraphicsApiType : int {
  GraphicsApi_None = 0,
  GraphicsApi_D3D9 = 1,
  GraphicsApi_D3D11 = 2,
};

// Written only by GraphicsSystem_InitializeDevice_PF; keeps its value after the end.
extern int g_GraphicsApiType;

using GraphicsRestoreFunction = void (*)();

// The four software screens: the main screen, an auxiliary screen and two work images.
enum SoftScreenIndex : int {
  SoftScreen_Main = 0,
  SoftScreen_Sub = 1,
  SoftScreen_Work1 = 2,
  SoftScreen_Work2 = 3,
  SoftScreen_Count = 4,
};

// What the device offers beyond the flags of the state record, as the back end found it at its
// start. Readers go through the GraphicsCaps_ queries.
struct GraphicsDeviceCaps {
  int maxTextureSize;            // 0: no limit known
  int powerOfTwoRequired;        // textures must be power-of-two sized
  int nonPowerOfTwoConditional;  // non-power-of-two textures allowed under conditions
  int squareRequired;            // textures must be square
  int maxPrimitiveCount;         // primitives one draw call may hold (0: not reported)
  int maxVertexIndex;            // the largest vertex index a draw may use (0: not reported)
  int separateAlphaBlend;        // alpha can be blended with factors of its own
  int probeFlags[2];             // two further capabilities the Direct3D 9 probe sets to 1
};

struct GraphicsSystemState {
  int initialised;
  int terminating;
  GraphicsRestoreFunction restoreFunction;
  // 1 when the last start brought up a Direct3D back end.
  int hardwareInUse;
  // 1: do not try any Direct3D API.
  int softwareOnly;
  int nativeSubtractBlend;
  int renderTargetSlotCount;
  // The render-target slots: slot 0 is the draw target.
  int renderTargetGraph[8], renderTargetSurface[8], renderTargetMip[8];
  // The ShadowMap handles drawing uses (0 = none), their count, and the set-up in progress.
  int shadowMapSlots[3];
  int shadowMapSlotCount;
  int shadowMapSetup;
  int shadowMapInSetup;
  int shaderSupport;
  int skipsHalfPixelOffset;
  // 1 while a present runs inside start-up or a flip; the window code does not hold the caller
  // back for an inactive window meanwhile.
  int inFlip;
  MEMIMG screenImages[SoftScreen_Count];
  MEMIMG* softTarget;  // where software drawing writes
  int screenWidth, screenHeight;
  int mainScreenWidth, mainScreenHeight;
  // Screen colour depth: 8, 16 or 32.
  int colorBits;
  int refreshRate;  // Hz, 0 = any
  int emulation320;
  int resolutionPolicyRequested, resolutionPolicyInEffect;
  // 1 after the software full screen changed the display mode; the Direct3D 9 teardown puts the
  // desktop mode back.
  int displayModeChanged;
  int scalingMode, scalingFit;
  int fullScreenWidth, fullScreenHeight, fullScreenBits, fullScreenRefresh;
  IntRect scaledRect;
  int vsyncOff;
  int backgroundRed, backgroundGreen, backgroundBlue, backgroundAlpha;
  int changingMode;
  int previousScreenWidth, previousScreenHeight;
  int displayChosen, displayIndex;
  int primaryDisplayIndex;
  int displayCount;
  DisplayInfo* displayList;
  DrawWorkBuffers drawWork;
  DrawSettingsBlock drawSettings;
  DrawTargetBlock drawTarget;
  TransformBlock transform;
  // Non-zero: compact model matrices are held as Mat3x4D, else as Mat3x4F. Kept by the draw
  // settings reset.
  int doublePrecisionMatrix;
  GraphicsDeviceCaps deviceCaps;
  // Multisampling of the screen as the hardware back end fitted it (count 1: none).
  int multisampleCount, multisampleQuality;
  // 1 when the device takes vertex colours in B8G8R8A8 order.
  int vertexColourBgra;
  int maxTextureWidth, maxTextureHeight;
  // Draw calls the hardware back end has sent since the start.
  int drawCallCount;
  // 1 while the draw target is a hardware graph with an alpha channel.
  int drawTargetAlpha;
  // The monitor rectangle of the display in use, in exclusive full screen.
  IntRect displayRect;
};

extern GraphicsSystemState g_GraphicsSystem;

// Capability queries: every reader of these capabilities asks here.
int GraphicsCaps_UsesHardware();
int GraphicsCaps_SkipsHalfPixelOffset();
int GraphicsCaps_GetShaderModel();
int GraphicsCaps_GetMaxTextureSize();
int GraphicsCaps_RequiresPowerOfTwo();
int GraphicsCaps_AllowsNonPowerOfTwoConditional();
int GraphicsCaps_RequiresSquare();
int GraphicsCaps_HasNativeSubtractBlend();
int GraphicsCaps_HasShaderSupport();
// The device in use takes the vertical-sync flag at each present (1), or fixed it when it was made.
int GraphicsCaps_CanChangeVSync();
// Hardware drawing is in use: a Direct3D back end started and the software renderer not forced.
int GraphicsCaps_HardwareActive();

}  // namespace DiVod
