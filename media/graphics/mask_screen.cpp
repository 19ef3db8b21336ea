// The mask screen and its software half (see mask_screen.h).
#include "media/graphics/mask_screen.h"

#include <algorithm>
#include <cstring>

#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/model/model_draw.h"
#include "media/system/window.h"

namespace DiVod {

// Static storage starts zeroed, so the functions that test initialised refuse to work until
// MaskSystem_Initialize has run.
MaskScreenState g_MaskScreen;

namespace {

MaskScreenState& Mask() { return g_MaskScreen; }

int PitchOf(int width) { return (width + 3) / 4 * 4; }

IntRect DrawArea() { return g_GraphicsSystem.drawTarget.area; }

// The image the draw target's pixels are in: the target graph's image, else the main screen.
MEMIMG* DrawTargetImage() {
  // A target handle whose record cannot be found also falls back to the main screen, so the result
  // is never null.
  GraphicsSystemState& g = g_GraphicsSystem;
  const int target = g.drawTarget.target;
  if (target >= 0) {
    if (GraphHandleData* record = GraphHandle_GetRecord(target, 0)) return &record->memImage;
  }
  return &g.screenImages[SoftScreen_Main];
}

// The mask can be in effect without a work image, because MakeTargets lets its creation fail;
// software paths therefore test this as well as useInEffect.
bool WorkImageReady() { return Mask().workImageMade && MemImg_IsValid(&Mask().workImage); }

// Software drawing writes into the work image while the mask is in effect, else into the target.
void PointSoftwareTarget() {
  // Must run again whenever useInEffect or the work image changes, since softTarget is a stored
  // pointer that does not follow them by itself.
  GraphicsSystemState& g = g_GraphicsSystem;
  if (g.hardwareInUse) return;
  g.softTarget = Mask().useInEffect && WorkImageReady() ? &Mask().workImage : DrawTargetImage();
}

void ReleaseWorkImage() {
  MaskScreenState& m = Mask();
  if (m.workImageMade) MemImg_Release(&m.workImage);
  std::memset(&m.workImage, 0, sizeof(m.workImage));
  m.workImageMade = 0;
}

// Leaves created, useRequested and useInEffect alone, which is what lets MaskScreen_Recreate bring
// the same state back afterwards.
void FreeBuffersCore() {
  MaskScreenState& m = Mask();
  Mem_Free(m.maskBuffer);
  m.maskBuffer = nullptr;
  m.maskWidth = m.maskHeight = m.pitch = 0;
  ReleaseWorkImage();
  MaskScreen_Hardware_ReleaseTargets_PF();
  // Drawing must not go on into the released work image.
  PointSoftwareTarget();
}

// Copies each pixel of `area` whose mask byte is 0 from the work image into the target.
void MergeThroughMask(const IntRect& area) {
  const MaskScreenState& m = Mask();
  MEMIMG* target = DrawTargetImage();
  const MEMIMG& work = m.workImage;
  if (!MemImg_IsValid(target) || !MemImg_IsValid(&work)) return;
  const int bytes = target->base->bytesPerPixel;
  // Pixels are copied raw, so both images must have the same pixel size, 2 or 4 bytes; otherwise
  // nothing is merged.
  if ((bytes != 2 && bytes != 4) || work.base->bytesPerPixel != bytes) return;
  // The smallest of the four limits keeps every access inside the target, the work image and the
  // mask buffer, whose sizes can differ. Left and top come in already clipped to the draw area.
  const int right = std::min({area.right, target->width, work.width, m.maskWidth});
  const int bottom = std::min({area.bottom, target->height, work.height, m.maskHeight});
  for (int y = area.top; y < bottom; ++y) {
    const uint8_t* maskRow = m.maskBuffer + static_cast<intptr_t>(y) * m.pitch;
    uint8_t* to = target->pixels + static_cast<intptr_t>(y) * target->base->pitch;
    const uint8_t* from = work.pixels + static_cast<intptr_t>(y) * work.base->pitch;
    for (int x = area.left; x < right; ++x) {
      if (maskRow[x] == 0) std::memcpy(to + x * bytes, from + x * bytes, bytes);
    }
  }
}

// The part of CreateBuffers that makes the work image; -1 only for a failing hardware target.
int MakeTargets(int width, int height) {
  MaskScreenState& m = Mask();
  if (!g_GraphicsSystem.hardwareInUse) {
    // A work image that is still valid is kept, as when the buffers are requested again without
    // growing. If the setup fails the answer is still 0: the mask buffer remains, and drawing goes
    // straight into the target.
    if (!MemImg_IsValid(&m.workImage)) {
      if (MemImg_SetupOfType(&m.workImage, width, height, -1) < 0) {
        Log_AddUtf16(u"マスク用 MEMIMG の作成に失敗しました");
        std::memset(&m.workImage, 0, sizeof(m.workImage));
        return 0;
      }
      m.workImageMade = 1;
    }
    return 0;
  }
  return MaskScreen_Hardware_CreateTargets_PF(width, height) < 0 ? -1 : 0;
}

}  // namespace

int MaskSystem_Initialize() {
  MaskScreenState& m = Mask();
  if (m.initialised) return -1;
  if (Handle_RegisterType(HandleType_Mask, sizeof(MaskHandleData), kMaskHandleMax, nullptr, MaskHandle_OnDelete,
                          nullptr, L"Mask") < 0)
    return -1;
  m.initialised = 1;
  return 0;
}

int MaskSystem_Terminate() {
  MaskScreenState& m = Mask();
  if (!m.initialised) return -1;
  // The screen goes first, while initialised is still set, because MaskScreen_Delete and
  // MaskScreen_SetUse refuse to run without it. The handles are deleted before their type is
  // unregistered.
  MaskScreen_Delete();
  Handle_DeleteAllOfType(HandleType_Mask, nullptr);
  m.initialised = 0;
  Handle_UnregisterType(HandleType_Mask);
  return 0;
}

int MaskScreen_Create() {
  MaskScreenState& m = Mask();
  if (!m.initialised) return -1;
  Window_WaitIfInactive();
  if (MaskScreen_CreateBuffers(1, g_GraphicsSystem.screenWidth, g_GraphicsSystem.screenHeight) < 0) return -1;
  // created has to be set before MaskScreen_SetUse, which puts the mask into effect only when it
  // is. useInEffect is refreshed here because that call first closes a pending masked draw, which
  // reads it.
  m.created = 1;
  m.useInEffect = m.useRequested != 0;
  MaskScreen_SetUse(1);
  return 0;
}

int MaskScreen_Delete() {
  MaskScreenState& m = Mask();
  if (!m.initialised) return -1;
  // Use is switched off while the buffers still exist: MaskScreen_SetUse fails without a mask
  // buffer, and a pending masked draw needs the work image for its merge. Brackets still open are
  // then dropped by zeroing nesting.
  if (m.useRequested) MaskScreen_SetUse(0);
  m.created = 0;
  m.useInEffect = 0;
  m.nesting = 0;
  FreeBuffersCore();
  return 0;
}

int MaskScreen_FreeBuffers() {
  if (!Mask().initialised) return -1;
  FreeBuffersCore();
  return 0;
}

int MaskScreen_Recreate() {
  MaskScreenState& m = Mask();
  if (!m.initialised) return -1;
  const DrawTargetBlock& target = g_GraphicsSystem.drawTarget;
  // With created at 0 this makes nothing and answers 0. Setting the use again points drawing at
  // the new buffers.
  const int result = MaskScreen_CreateBuffers(m.created, target.width, target.height);
  if (m.useRequested) MaskScreen_SetUse(1);
  return result < 0 ? -1 : 0;
}

int MaskScreen_CreateBuffers(int create, int width, int height) {
  MaskScreenState& m = Mask();
  if (!m.initialised) return -1;
  if (!create) return 0;
  const bool hadBuffer = m.maskBuffer != nullptr;
  bool grew = false;
  uint8_t* oldBuffer = nullptr;
  const int oldPitch = m.pitch, oldWidth = m.maskWidth, oldHeight = m.maskHeight;
  MEMIMG oldWork = {};
  const int oldWorkMade = m.workImageMade;
  if (hadBuffer) {
    // Each side grows on its own: a 640 x 480 buffer asked for 320 x 600 becomes 640 x 600. When
    // neither side is larger, the existing buffer is reused.
    width = std::max(width, m.maskWidth);
    height = std::max(height, m.maskHeight);
    grew = width > m.maskWidth || height > m.maskHeight;
    if (grew) {
      // The old buffer and work image are set aside rather than freed, because their contents are
      // carried over once the new ones exist.
      oldBuffer = m.maskBuffer;
      oldWork = m.workImage;
      m.maskBuffer = nullptr;
      std::memset(&m.workImage, 0, sizeof(m.workImage));
      m.workImageMade = 0;
      MaskScreen_Hardware_StashTargets_PF();
    }
  }
  if (m.maskBuffer == nullptr) {
    const int pitch = PitchOf(width);
    auto* buffer = static_cast<uint8_t*>(DV_ALLOC_ZERO(static_cast<size_t>(pitch) * (height > 0 ? height : 1)));
    if (buffer == nullptr) {
      // Without a larger buffer the mask keeps what it had.
      Log_AddUtf16(u"マスク用バッファの作成に失敗しました");
      if (grew) {
        m.maskBuffer = oldBuffer;
        m.workImage = oldWork;
        m.workImageMade = oldWorkMade;
      }
      return -1;
    }
    m.maskBuffer = buffer;
    m.pitch = pitch;
  }
  m.maskWidth = width;
  m.maskHeight = height;
  const int made = MakeTargets(width, height);
  if (grew) {
    // Copied row by row because the pitch changes: growing from 5 to 10 columns moves row 1 from
    // offset 8 to offset 12.
    for (int y = 0; y < oldHeight; ++y)
      std::memcpy(m.maskBuffer + static_cast<intptr_t>(y) * m.pitch, oldBuffer + static_cast<intptr_t>(y) * oldPitch,
                  oldWidth);
    Mem_Free(oldBuffer);
    if (!g_GraphicsSystem.hardwareInUse) {
      // A plain copy: the drawing state (blend mode, draw area) must not change what is carried.
      if (WorkImageReady() && MemImg_IsValid(&oldWork)) MemImg_CopyRect(&m.workImage, &oldWork, nullptr, 0, 0);
      if (oldWorkMade) MemImg_Release(&oldWork);
      // If the new work image could not be made, softTarget would still point at the emptied one;
      // this sends drawing back to the target.
      PointSoftwareTarget();
    } else if (made >= 0 && MaskScreen_Hardware_CarryOverTargets_PF(oldWidth, oldHeight) < 0) {
      return -1;
    }
  }
  return made;
}

int MaskScreen_SetUse(int on) {
  MaskScreenState& m = Mask();
  if (!m.initialised || m.maskBuffer == nullptr) return -1;
  // The pending draw has to end under the old useInEffect, or its pixels would not be merged. On
  // hardware, deferred model drawing is flushed before the render target is bound anew for the
  // same reason of order.
  MaskScreen_ClosePendingMaskedDraw();
  m.useRequested = on;
  m.useInEffect = on != 0 && m.created;
  if (g_GraphicsSystem.hardwareInUse) {
    MV1_FlushDeferredDraw();
    MaskScreen_Hardware_BindRenderTarget_PF();
  } else {
    PointSoftwareTarget();
  }
  return 0;
}

// Answers the requested state, not the effective one, so it stays set while the buffers are freed
// for a rebuild.
int MaskScreen_IsInUse() { return Mask().initialised ? Mask().useRequested : 0; }

int MaskScreen_ClosePendingMaskedDraw() {
  MaskScreenState& m = Mask();
  if (!m.pendingMaskedDrawEnd) return 0;
  // Ending the draw also takes back its nesting level. It cannot recurse, as
  // MaskScreen_EndMaskedDraw does not call back here.
  if (m.useInEffect) {
    const IntRect area = DrawArea();
    MaskScreen_EndMaskedDraw(area.left, area.top, area.right, area.bottom);
  }
  m.pendingMaskedDrawEnd = 0;
  return 0;
}

int MaskScreen_Fill(int fill) {
  MaskScreenState& m = Mask();
  if (!m.initialised || m.maskBuffer == nullptr) return -1;
  Window_WaitIfInactive();
  // A nonzero fill writes 0xff, which blocks drawing everywhere; 0 lets it through. Only the rows
  // the draw target has are filled, at full pitch.
  const int rows = std::min(g_GraphicsSystem.drawTarget.height, m.maskHeight);
  if (rows > 0) std::memset(m.maskBuffer, fill ? 0xff : 0, static_cast<size_t>(m.pitch) * rows);
  if (g_GraphicsSystem.hardwareInUse) MaskScreen_Hardware_Fill_PF(fill);
  return 0;
}

int MaskScreen_BeginMaskedDraw(int left, int top, int right, int bottom) {
  MaskScreenState& m = Mask();
  if (!m.initialised) return -1;
  // Closed before nesting is counted; otherwise the open draw would make this bracket an inner
  // one, and its rectangle would not be copied.
  MaskScreen_ClosePendingMaskedDraw();
  if (m.nesting++ > 0) return 0;
  IntRect rect = {left, top, right, bottom};
  const IntRect area = DrawArea();
  Rect_ClipToRect(&rect, &area);
  if (g_GraphicsSystem.hardwareInUse) return MaskScreen_Hardware_BeginMaskedDraw_PF(&rect) < 0 ? -1 : 0;
  // The work image must start as a copy of the target: the merge takes every pixel where the mask
  // is 0, including those the draw leaves untouched.
  if (m.useInEffect && WorkImageReady() && rect.left < rect.right && rect.top < rect.bottom)
    MemImg_CopyRect(&m.workImage, DrawTargetImage(), &rect, rect.left, rect.top);
  return 0;
}

int MaskScreen_EndMaskedDraw(int left, int top, int right, int bottom) {
  MaskScreenState& m = Mask();
  if (!m.initialised) return -1;
  // An end without a begin leaves the nesting at 0.
  if (m.nesting <= 0) return 0;
  // Only the step from 1 to 0 merges; going from 2 to 1 just counts. The merge covers the
  // rectangle given here, so an inner draw that reaches outside the outermost rectangle does not
  // show there.
  if (m.nesting-- != 1) return 0;
  IntRect rect = {left, top, right, bottom};
  const IntRect area = DrawArea();
  Rect_ClipToRect(&rect, &area);
  if (rect.left >= rect.right || rect.top >= rect.bottom) return 0;
  if (g_GraphicsSystem.hardwareInUse) return MaskScreen_Hardware_EndMaskedDraw_PF(&rect) < 0 ? -1 : 0;
  if (m.useInEffect && WorkImageReady() && m.maskBuffer != nullptr) MergeThroughMask(rect);
  return 0;
}

int MaskScreen_TextureFitsTarget(int textureWidth, int textureHeight, const MaskTargetShape* target) {
  if (target == nullptr || target->samples > 1 || target->level != 0) return 0;
  if (target->width > textureWidth || target->height > textureHeight) return 0;
  // With a 1024 x 512 texture, an 800 x 480 target fits without depth or with a 1024 x 512 depth
  // buffer, but not with an 800 x 480 one. Negative depth sides match neither case.
  const bool noDepth = target->depthWidth == 0 && target->depthHeight == 0;
  return noDepth || (target->depthWidth == textureWidth && target->depthHeight == textureHeight) ? 1 : 0;
}

MaskScreenMode MaskScreen_CurrentMode() {
  const GraphicsSystemState& g = g_GraphicsSystem;
  return {g.screenWidth, g.screenHeight, g.colorBits};
}

int MaskScreen_SameMode(const MaskScreenMode* a, const MaskScreenMode* b) {
  return a->width == b->width && a->height == b->height && a->colorBits == b->colorBits ? 1 : 0;
}

}  // namespace DiVod
