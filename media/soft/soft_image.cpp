/*
 * Manages software images through the shared handle table. Registration installs the delete
 * callback that frees an image's pixels, so it must come before any handle is created. Calls that
 * take a handle go through ValidRecord, which checks it and finishes a pending load before the
 * image is touched.
 */
#include "media/soft/soft_image.h"

#include "media/base/async_load.h"
#include "media/graphics/draw_screen_capture.h"

namespace DiVod {

namespace {

int typeRegistered = 0;

// The record of a valid SoftImage handle whose pending loads are finished, or null.
SoftImageHandleData* ValidRecord(HandleId handle) {
  const HandleTypeEntry& entry = HandleTypeTable[HandleType_SoftImage];
  // Also stops the -1 that a failed SoftImage_NewXRGB8 returns.
  if (!entry.registered || handle < 0) return nullptr;
  if ((handle & HandleTypeMask) != entry.typeBits) return nullptr;
  HandleHeader* record = Handle_LookupNoLock(handle);
  if (!record) return nullptr;
  if (record->pendingLoads > 0) {
    if (ASyncLoad_CompleteNow(record->loadIndex) < 0) return nullptr;
    // Looked up again because the pointer from before the load completed may no longer hold.
    record = Handle_LookupNoLock(handle);
    if (!record) return nullptr;
  }
  return reinterpret_cast<SoftImageHandleData*>(record);
}

}  // namespace

int SoftImage_OnDelete(HandleHeader* record) {
  BaseImage_Free(&reinterpret_cast<SoftImageHandleData*>(record)->image);
  return 0;
}

int SoftImage_RegisterType() {
  // A second registration without an unregister between gets -1 and leaves the type as it is.
  if (typeRegistered) return -1;
  Handle_RegisterType(HandleType_SoftImage, static_cast<int>(sizeof(SoftImageHandleData)), SoftImageMaximum,
                      nullptr, SoftImage_OnDelete, nullptr, L"SoftImage");
  typeRegistered = 1;
  return 0;
}

int SoftImage_UnregisterType() {
  if (!typeRegistered) return -1;
  typeRegistered = 0;
  Handle_UnregisterType(HandleType_SoftImage);
  return 0;
}

HandleId SoftImage_NewXRGB8(int width, int height) {
  HandleId handle = Handle_Create(HandleType_SoftImage, 0, -1);
  if (handle < 0) return -1;
  auto* record = reinterpret_cast<SoftImageHandleData*>(Handle_LookupNoLock(handle));
  if (!record || BaseImage_AllocXRGB8(width, height, &record->image) < 0) {
    // The handle exists before its pixels do, so a failed allocation must give it back.
    Handle_Delete(handle);
    return -1;
  }
  return handle;
}

int SoftImage_CaptureScreen(int x1, int y1, int x2, int y2, HandleId handle) {
  SoftImageHandleData* record = ValidRecord(handle);
  if (!record) return -1;
  return DrawScreen_CaptureToBaseImage(x1, y1, x2, y2, &record->image);
}

int SoftImage_Free(HandleId handle) {
  // Refuses handles of other types, which Handle_Delete would otherwise be handed.
  if (!ValidRecord(handle)) return -1;
  return Handle_Delete(handle);
}

int SoftImage_DeleteAll() { return Handle_DeleteAllOfType(HandleType_SoftImage, nullptr); }

// The pointer leads into the handle's own record, so it must not be kept past the handle's
// deletion.
BASEIMAGE* SoftImage_GetImage(HandleId handle) {
  SoftImageHandleData* record = ValidRecord(handle);
  return record ? &record->image : nullptr;
}

}  // namespace DiVod
