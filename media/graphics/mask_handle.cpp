// Mask handles: 8-bit masks loaded from image files and combined into the mask screen (see
// mask_screen.h).
#include <algorithm>
#include <cstring>

#include "media/base/async_load.h"
#include "media/base/file_stream.h"
#include "media/base/memory.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/wide_name.h"
#include "media/image/base_image_edit.h"
#include "media/image/dds_image.h"
#include "media/image/image_loader.h"
#include "media/system/system_core.h"
#include "media/system/window.h"

namespace DiVod {

namespace {

constexpr int kFullPathUnits = 2048;

// A nonzero noWait is what the loading job passes for its own handle, whose load is still pending
// while the job runs.
MaskHandleData* MaskRecord(int handle, int noWait = 0) {
  return reinterpret_cast<MaskHandleData*>(Handle_GetLoadedRecord(HandleType_Mask, handle, noWait));
}

// True when the first byte of a pixel in memory is blue, so that the mask bytes can be read
// without converting the image first.
bool IsPlainRgb8(const BASEIMAGE& image) {
  const ColorData& f = image.format;
  return f.formatKind == 0 && !f.floatFlag && (f.colorBitDepth == 24 || f.colorBitDepth == 32) &&
         f.redMask == 0xFF0000 && f.greenMask == 0xFF00 && f.blueMask == 0xFF;
}

// Each mask byte is the blue channel of the image pixel at (x + column, y + row).
int SetBitsFromImage(BASEIMAGE* image, int x, int y, MaskHandleData* mask) {
  // Stays zeroed when no conversion is needed, so the BaseImage_Free at the end serves both paths;
  // the caller's image is left for the caller to free.
  BASEIMAGE converted = {};
  const BASEIMAGE* source = image;
  if (!IsPlainRgb8(*image)) {
    if (BaseImage_AllocRGB8(image->width, image->height, &converted) < 0) return -1;
    if (BaseImage_CopyAt(0, 0, image, &converted) < 0) {
      BaseImage_Free(&converted);
      return -1;
    }
    source = &converted;
  }
  const int bytes = source->format.bytesPerPixel;
  // The copy stops where the mask or the image ends first: a mask 100 wide read from x = 30 of an
  // image 64 wide gets 34 columns. A count of 0 or less skips the loop.
  const int columns = std::min(mask->width, source->width - x);
  const int rows = std::min(mask->height, source->height - y);
  for (int row = 0; row < rows; ++row) {
    const uint8_t* from = source->pixels + static_cast<intptr_t>(y + row) * source->pitch + x * bytes;
    uint8_t* to = mask->bits + static_cast<intptr_t>(row) * mask->pitch;
    for (int column = 0; column < columns; ++column) to[column] = from[column * bytes];
  }
  BaseImage_Free(&converted);
  return 0;
}

// Answers the handle itself on success, not 0. On failure the handle is left alive; both callers
// delete it, and MaskHandle_OnDelete then frees any bits already stored in the record.
int LoadFileCore(int handle, const wchar_t* fileName, int loaderThread) {
  MaskHandleData* mask = MaskRecord(handle, loaderThread);
  if (mask == nullptr) return -1;
  BASEIMAGE image = {};
  if (ImageLoad_RunDefault(fileName, nullptr, 0, 0, 0, 0, 0, &image, nullptr, nullptr) < 0) return -1;
  if (BaseImage_DecodeDxt(&image, 1) < 0) {
    BaseImage_Free(&image);
    return -1;
  }
  // Rows are padded to a multiple of 4 bytes, so a width of 5 gives a pitch of 8.
  const int pitch = (image.width + 3) / 4 * 4;
  auto* bits = static_cast<uint8_t*>(DV_ALLOC_ZERO(static_cast<size_t>(pitch) * (image.height > 0 ? image.height : 1)));
  if (bits == nullptr) {
    BaseImage_Free(&image);
    return -1;
  }
  mask->bits = bits;
  mask->pitch = pitch;
  mask->width = image.width;
  mask->height = image.height;
  const int result = SetBitsFromImage(&image, 0, 0, mask);
  BaseImage_Free(&image);
  return result < 0 ? -1 : handle;
}

// Reads the parameters in the order MaskHandle_LoadFileW packed them, handle first, then path. The
// result is stored and the pending state ended before a failed handle is deleted.
int LoadFileJob(AsyncLoadData* job) {
  const unsigned char* parameters = ASyncLoad_Parameters(job);
  int offset = 0;
  const int handle = ASyncLoad_GetInt(parameters, &offset);
  const wchar_t* path = ASyncLoad_GetString(parameters, &offset);
  const int result = LoadFileCore(handle, path, 1);
  if (HandleHeader* header = Handle_LookupNoLock(handle)) header->resultWord = result;
  Handle_EndPendingLoad(handle);
  if (result < 0) Handle_Delete(handle);
  return result;
}

}  // namespace

int MaskHandle_LoadFile(const char* fileName) {
  WideName name(fileName);
  if (name.get() == nullptr) return -1;
  return MaskHandle_LoadFileW(name.get(), System_IsAsyncLoadOn());
}

int MaskHandle_LoadFileW(const wchar_t* fileName, int async) {
  if (!g_MaskScreen.initialised || fileName == nullptr) return -1;
  Window_WaitIfInactive();
  const int handle = Handle_Create(HandleType_Mask, 0, -1);
  if (handle < 0) return -1;
  if (async) {
    // The job may run after the current directory has changed, so the path is made absolute now;
    // if that fails, the name goes in as given.
    wchar_t fullPath[kFullPathUnits];
    const wchar_t* path =
        File_ToFullPathW(fileName, fullPath, sizeof(fullPath), nullptr) < 0 ? fileName : fullPath;
    const int queued = ASyncLoad_QueuePacked(handle, LoadFileJob, [&](unsigned char* buffer, int* offset) {
      ASyncLoad_PutInt(buffer, offset, handle);
      return ASyncLoad_PutString(buffer, offset, path) < 0 ? -1 : 0;
    });
    // The handle is returned without waiting for the file; if the load fails later, the job
    // deletes it.
    if (queued == 0) return handle;
  } else if (LoadFileCore(handle, fileName, 0) >= 0) {
    return handle;
  }
  Handle_Delete(handle);
  return -1;
}

int MaskHandle_GetSize(int* width, int* height, int handle) {
  if (!g_MaskScreen.initialised) return -1;
  const MaskHandleData* mask = MaskRecord(handle);
  if (mask == nullptr) return -1;
  if (width != nullptr) *width = mask->width;
  if (height != nullptr) *height = mask->height;
  return 0;
}

int MaskHandle_DrawToMaskScreen(int x, int y, int handle, int mode) {
  MaskScreenState& m = g_MaskScreen;
  if (!m.initialised) return -1;
  const MaskHandleData* mask = MaskRecord(handle);
  if (mask == nullptr) return -1;
  // Without a mask screen there is nothing to combine into, which counts as success.
  if (m.maskBuffer == nullptr) return 0;
  IntRect rect = {x, y, x + mask->width, y + mask->height};
  IntRect area = g_GraphicsSystem.drawTarget.area;
  // The draw area can reach past the mask buffer, so it is cut to the buffer's sides before the
  // clip.
  area.right = std::min(area.right, m.maskWidth);
  area.bottom = std::min(area.bottom, m.maskHeight);
  Rect_ClipToRect(&rect, &area);
  if (rect.left >= rect.right || rect.top >= rect.bottom) return 0;
  const int width = rect.right - rect.left;
  for (int row = rect.top; row < rect.bottom; ++row) {
    // The source start skips what the clip removed: x = -3 with a mask 10 wide leaves screen
    // columns 0 to 6, read from mask column 3 on.
    const uint8_t* from = mask->bits + static_cast<intptr_t>(row - y) * mask->pitch + (rect.left - x);
    uint8_t* to = m.maskBuffer + static_cast<intptr_t>(row) * m.pitch + rect.left;
    int column = 0;
    switch (mode) {
      case 0:
      case 1:
        // Four bytes at a time, then the rest.
        for (; column + 4 <= width; column += 4) {
          // Going through memcpy allows unaligned rows. AND and OR act on each bit alone, so four
          // bytes at once give the same result as one at a time.
          uint32_t a, b;
          std::memcpy(&a, to + column, 4);
          std::memcpy(&b, from + column, 4);
          a = mode == 0 ? (a & b) : (a | b);
          std::memcpy(to + column, &a, 4);
        }
        for (; column < width; ++column) to[column] = mode == 0 ? (to[column] & from[column]) : (to[column] | from[column]);
        break;
      case 2:
        std::memcpy(to, from, width);
        break;
      default:
        break;
    }
  }
  // Only the clipped rectangle is handed on, since no byte outside it was touched.
  if (g_GraphicsSystem.hardwareInUse) MaskScreen_Hardware_UploadMaskBits_PF(&rect);
  return 0;
}

int MaskHandle_DeleteAll() {
  if (!g_MaskScreen.initialised) return -1;
  return Handle_DeleteAllOfType(HandleType_Mask, nullptr);
}

int MaskHandle_OnDelete(HandleHeader* record) {
  auto* mask = reinterpret_cast<MaskHandleData*>(record);
  Mem_Free(mask->bits);
  mask->bits = nullptr;
  return 0;
}

int AnyHandle_Delete(int handle) {
  if (handle < 0) return -1;
  return Handle_Delete(handle);
}

}  // namespace DiVod
