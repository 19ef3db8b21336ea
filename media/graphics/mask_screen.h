#pragma once

// The mask screen and mask handles. The mask screen is an 8-bit buffer covering the draw target:
// where it holds 0 a draw reaches the target, elsewhere the target keeps its pixels. While it is
// in use every drawing call brackets its work with MaskScreen_BeginMaskedDraw and
// MaskScreen_EndMaskedDraw over the rectangle it touches; only the outermost bracket copies the
// target into the work image and merges the drawn pixels back through the mask. Mask handles
// (HandleType_Mask) are 8-bit images loaded from files and combined into the mask buffer.
// The buffers only grow, and keep their bytes when they do.

#include <cstdint>

#include "media/base/handle.h"
#include "media/graphics/rect_clip.h"
#include "media/soft/mem_image.h"

namespace DiVod {

struct MaskScreenState {
  int initialised;
  int maskWidth, maskHeight;
  uint8_t* maskBuffer;  // pitch x maskHeight bytes; 0 = a draw shows
  int pitch;            // maskWidth rounded up to a multiple of 4
  int hardwareWord;
  // A masked draw begun over the whole draw area by the model drawing and not ended yet.
  int pendingMaskedDrawEnd;
  int created;
  int useRequested;
  int useInEffect;  // use requested and created
  int nesting;
  int workImageMade;
  MEMIMG workImage;  // software renderer: where drawing goes while the mask is in effect
};

extern MaskScreenState g_MaskScreen;

struct MaskHandleData {
  HandleHeader header;
  uint8_t* bits;
  int pitch;
  int width;
  int height;
};

constexpr int kMaskHandleMax = 0x8000;

int MaskSystem_Initialize();
int MaskSystem_Terminate();

int MaskScreen_Create();
int MaskScreen_Delete();
// Frees the buffers before a device rebuild, keeping the created and use flags.
int MaskScreen_FreeBuffers();
// Makes the buffers again at the draw target's size after a rebuild.
int MaskScreen_Recreate();
int MaskScreen_CreateBuffers(int create, int width, int height);
int MaskScreen_SetUse(int on);
int MaskScreen_IsInUse();
int MaskScreen_Fill(int fill);
int MaskScreen_BeginMaskedDraw(int left, int top, int right, int bottom);
int MaskScreen_EndMaskedDraw(int left, int top, int right, int bottom);
// Ends a masked draw the model drawing left open over the whole draw area.
int MaskScreen_ClosePendingMaskedDraw();

int MaskHandle_LoadFile(const char* fileName);
int MaskHandle_LoadFileW(const wchar_t* fileName, int async);
int MaskHandle_GetSize(int* width, int* height, int handle);
// Mode 0 ANDs the mask's bytes into the mask buffer, 1 ORs them, 2 copies them; others change
// nothing.
int MaskHandle_DrawToMaskScreen(int x, int y, int handle, int mode);
int MaskHandle_DeleteAll();
int MaskHandle_OnDelete(HandleHeader* record);
// Deletes a handle of any kind: mask handles and the other kinds share this delete call.
int AnyHandle_Delete(int handle);

// What a draw target offers the mask screen texture: its size, its samples a pixel, the mip level
// drawn into, and the depth buffer that would go beside the texture in its place (0 x 0: none; a
// negative side: one the binding cannot keep beside it).
struct MaskTargetShape {
  int width, height;
  int samples;
  int level;
  int depthWidth, depthHeight;
};
// Whether drawing into the target goes into the mask screen texture of the given sides itself
// rather than into a mask screen of the target's own shape: a one-sample target at its largest
// level whose rectangle the texture covers, beside no depth buffer or one of the texture's own
// size (a render target larger or smaller than its depth buffer loses the depth test).
int MaskScreen_TextureFitsTarget(int textureWidth, int textureHeight, const MaskTargetShape* target);
// The screen mode as a back end records it beside a mask screen shape the device refused: the
// refusal holds until the mode changes, so that no bind of a frame asks for it again.
struct MaskScreenMode {
  int width, height, colorBits;
};
MaskScreenMode MaskScreen_CurrentMode();
int MaskScreen_SameMode(const MaskScreenMode* a, const MaskScreenMode* b);
// The hardware halves: each switches on the graphics API; the software renderer needs none.
int MaskScreen_Hardware_StashTargets_PF();
int MaskScreen_Hardware_CreateTargets_PF(int width, int height);
int MaskScreen_Hardware_CarryOverTargets_PF(int oldWidth, int oldHeight);
int MaskScreen_Hardware_BeginMaskedDraw_PF(const IntRect* rect);
int MaskScreen_Hardware_EndMaskedDraw_PF(const IntRect* rect);
int MaskScreen_Hardware_Fill_PF(int fill);
int MaskScreen_Hardware_UploadMaskBits_PF(const IntRect* rect);
int MaskScreen_Hardware_BindRenderTarget_PF();
int MaskScreen_Hardware_ReleaseTargets_PF();

}  // namespace DiVod
