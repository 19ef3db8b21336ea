// Saves of the draw target and of graphs, and the pixel read (see screen_save.h).
#include "media/graphics/screen_save.h"

#include <cstring>

#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_texture.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/wide_name.h"
#include "media/image/base_image_edit.h"
#include "media/image/bmp_image.h"
#include "media/image/dds_image.h"

namespace DiVod {

namespace {

// 0 written, -1 when the writer failed or the type writes nothing.
int WriteByType(const wchar_t* name, BASEIMAGE* image, int type, int quality, int jpegOption, int pngLevel) {
  switch (type) {
    case ScreenSave_Bmp:
      return BaseImage_WriteBmp(name, image) < 0 ? -1 : 0;
    case ScreenSave_Jpeg:
      return BaseImage_WriteJpeg(name, image, quality, jpegOption) < 0 ? -1 : 0;
    case ScreenSave_Png:
      return BaseImage_WritePng(name, image, pngLevel) < 0 ? -1 : 0;
    case ScreenSave_Dds:
      // The last two values stand for no cube map and a single level, as in the whole-texture save
      // below.
      return BaseImage_WriteDds(name, image, 0, 1) < 0 ? -1 : 0;
    default:
      return -1;
  }
}

// Right and bottom are exclusive and the area may not be empty or reversed: 0, 0, 640, 480 fits a
// 640 x 480 image, 0, 0, 641, 480 does not.
bool RectInside(int x1, int y1, int x2, int y2, int width, int height) {
  return 0 <= x1 && x1 < x2 && x2 <= width && 0 <= y1 && y1 < y2 && y2 <= height;
}

// The image describes the locked pixels, so the file is written before the unlock. The unlock runs
// whether or not the writer succeeded, but not after a failed lock, which holds nothing.
int SaveLocked(const IntRect& rect, int target, const wchar_t* name, int type, int quality, int jpegOption,
               int pngLevel) {
  BASEIMAGE image{};
  if (DrawScreen_LockRead(&rect, &image, target, 0, 0, 1, 0) < 0) return -1;
  const int written = WriteByType(name, &image, type, quality, jpegOption, pngLevel);
  DrawScreen_UnlockRead();
  return written;
}

// The count is that of finished copies, so after an early failure the untouched entries are
// skipped while the array itself is still freed.
void FreeImages(BASEIMAGE* images, int count) {
  for (int i = 0; i < count; ++i) BaseImage_Free(&images[i]);
  Mem_Free(images);
}

// Every face and level of a texture graph, written as one DDS file.
int SaveWholeTextureAsDds(int graph, const GraphOrigData* orig, int width, int height, const wchar_t* name) {
  // The images lie face by face with all levels of a face together: a cube map of 3 levels makes
  // 18, and face 1 starts at index 3. A level count of 0 is taken as 1.
  const int faces = orig->format.cubeMapFlag ? 6 : 1;
  const int levels = orig->format.mipLevelCount > 0 ? orig->format.mipLevelCount : 1;
  auto* images = static_cast<BASEIMAGE*>(DV_ALLOC_ZERO(sizeof(BASEIMAGE) * faces * levels));
  if (images == nullptr) {
    Log_AddUtf16(
        u"描画対象にできるグラフィックハンドル保存処理で使用する BASEIMAGE 構造体配列を保存するためのメモリの確保に失敗しました\n");
    return -1;
  }
  int made = 0;
  for (int face = 0; face < faces; ++face) {
    for (int level = 0; level < levels; ++level) {
      int levelWidth = width, levelHeight = height;
      Texture_CalcMipLevelSize(width, height, level, &levelWidth, &levelHeight);
      const IntRect rect = {0, 0, levelWidth, levelHeight};
      BASEIMAGE locked{};
      if (DrawScreen_LockRead(&rect, &locked, graph, face, level, 1, 0) < 0) {
        FreeImages(images, made);
        return -1;
      }
      // Each locked level is copied because its lock ends before the next one starts, while the
      // DDS writer needs all of them at once.
      BASEIMAGE& copy = images[made];
      if (BaseImage_AllocFormat(levelWidth, levelHeight, &locked.format, &copy) < 0) {
        Log_AddUtf16(u"描画対象にできるグラフィックハンドル保存処理で使用するメモリの確保に失敗しました\n");
        // The lock is still held here and has to be released on this way out too.
        DrawScreen_UnlockRead();
        FreeImages(images, made);
        return -1;
      }
      BaseImage_CopyAt(0, 0, &locked, &copy);
      DrawScreen_UnlockRead();
      // Counted once the copy is filled, so the cleanup covers exactly the images that own memory.
      ++made;
    }
  }
  const int result = BaseImage_WriteDds(name, images, orig->format.cubeMapFlag ? 1 : 0, levels);
  FreeImages(images, made);
  return result < 0 ? -1 : 0;
}

}  // namespace

int DrawScreen_SaveJpeg(int x1, int y1, int x2, int y2, const char* fileName, int quality, int jpegOption) {
  // The -1 fills the PNG level, which the JPEG writer is not given.
  return DrawScreen_SaveToFile(x1, y1, x2, y2, fileName, ScreenSave_Jpeg, quality, jpegOption, -1);
}

int DrawScreen_SaveToFile(int x1, int y1, int x2, int y2, const char* fileName, int type, int jpegQuality,
                          int jpegOption, int pngLevel) {
  WideName name(fileName);
  // A name that yields no wide string fails before anything is locked.
  if (name.get() == nullptr) return -1;
  return DrawScreen_SaveToFileW(x1, y1, x2, y2, name.get(), type, jpegQuality, jpegOption, pngLevel);
}

int DrawScreen_SaveToFileW(int x1, int y1, int x2, int y2, const wchar_t* fileName, int type, int jpegQuality,
                           int jpegOption, int pngLevel) {
  const DrawTargetBlock& target = g_GraphicsSystem.drawTarget;
  if (fileName == nullptr || !RectInside(x1, y1, x2, y2, target.width, target.height)) return -1;
  // Target -1 makes the lock read the current draw target, whose size the area was just checked
  // against.
  return SaveLocked(IntRect{x1, y1, x2, y2}, -1, fileName, type, jpegQuality, jpegOption, pngLevel);
}

int DrawScreen_SaveGraphPng(int graph, int x1, int y1, int x2, int y2, const char* fileName,
                            int compressionLevel) {
  // The 80 and the 1 fill the JPEG parameters, which play no part in a PNG.
  return GraphHandle_SaveToFile(graph, x1, y1, x2, y2, fileName, ScreenSave_Png, 80, 1, compressionLevel);
}

int GraphHandle_SaveToFile(int graph, int x1, int y1, int x2, int y2, const char* fileName, int type,
                           int jpegQuality, int jpegOption, int pngLevel) {
  WideName name(fileName);
  if (name.get() == nullptr) return -1;
  return GraphHandle_SaveToFileW(graph, x1, y1, x2, y2, name.get(), type, jpegQuality, jpegOption, pngLevel);
}

int GraphHandle_SaveToFileW(int graph, int x1, int y1, int x2, int y2, const wchar_t* fileName, int type,
                            int jpegQuality, int jpegOption, int pngLevel) {
  const GraphHandleData* record = GraphHandle_GetRecord(graph, 0);
  if (record == nullptr || record->orig == nullptr || fileName == nullptr) return -1;
  // Just the full area of a texture graph saved as DDS keeps its faces and levels. Any smaller
  // area or other type goes through SaveLocked, which reads face 0 at level 0.
  if (x1 == 0 && y1 == 0 && x2 == record->width && y2 == record->height && type == ScreenSave_Dds &&
      GraphOrig_IsTexture(record->orig))
    return SaveWholeTextureAsDds(graph, record->orig, record->width, record->height, fileName);
  if (!RectInside(x1, y1, x2, y2, record->width, record->height)) return -1;
  return SaveLocked(IntRect{x1, y1, x2, y2}, graph, fileName, type, jpegQuality, jpegOption, pngLevel);
}

// Gives the pixel in the screen's own format, not split into red, green and blue. In software
// drawing it comes from the draw-target graph's image, or from the main screen when no such graph
// has a record.
int DrawScreen_GetPixel(int x, int y, uint32_t* color) {
  GraphicsSystemState& g = g_GraphicsSystem;
  const DrawTargetBlock& target = g.drawTarget;
  if (x < 0 || y < 0 || x >= target.width || y >= target.height) return -1;
  if (g.hardwareInUse) return Graphics_Hardware_ReadDrawScreenPixel_PF(x, y, color);
  const MEMIMG* image = &g.screenImages[SoftScreen_Main];
  if (target.target >= 0) {
    if (const GraphHandleData* record = GraphHandle_GetRecord(target.target, 0)) image = &record->memImage;
  }
  // The position is tested against the image as well as the draw target, since the read below
  // indexes the image's own rows.
  if (!MemImg_IsValid(image) || x >= image->width || y >= image->height) return -1;
  // An 8-bit screen, drawn in 32-bit images, has no pixel of its own depth to give.
  if (g.colorBits != 16 && g.colorBits != 32) return -1;
  const int bytes = image->base->bytesPerPixel;
  if (bytes != 2 && bytes != 4) return -1;
  // Starts at 0 because a 16-bit pixel fills just two of the four bytes.
  uint32_t value = 0;
  // The row offset is widened before the multiplication by the pitch. At x 10, y 2 with pitch 1280
  // and 2 bytes per pixel, the read starts at byte 2580; memcpy needs no alignment there.
  std::memcpy(&value, image->pixels + static_cast<intptr_t>(y) * image->base->pitch + x * bytes, bytes);
  if (color != nullptr) *color = value;
  return 0;
}

}  // namespace DiVod
