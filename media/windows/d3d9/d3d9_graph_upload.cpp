// Image transfer into graph textures (see d3d9_graph_upload.h).
#include "media/windows/d3d9/d3d9_graph_upload.h"

#include <cstdint>
#include <cstring>

#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/graph_handle.h"
#include "media/image/base_image.h"
#include "media/image/pixel_convert.h"
#include "media/model/model_draw.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_graph_texture.h"
#include "media/windows/d3d9/d3d9_upload_pool.h"

namespace DiVod {

namespace {

// Moves a rectangle of an image in system memory into the Direct3D 9 textures of one graph, either
// converted to the texture's pixel format or copied as ready-made blocks or levels. The entry
// point at the end issues queued drawing first, then clips the rectangle against the graph's
// pieces and sends each overlap. A drawable graph has the rectangle staged once per face in
// system-memory surfaces, from which its pieces are updated. Other graphs are written through a
// lock that closes itself at scope end, on the texture itself or on an entry borrowed from the
// shared system-memory pool. Borrowed entries go back on failure as well as on success.
constexpr char16_t kBlockMismatch[] = u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n";
constexpr char16_t kStagingFailure[] = u"画像転送用のシステムメモリテクスチャの作成に失敗しました\n";
constexpr char16_t kMipLockFailure[] = u"ミップマップテクスチャのロックに失敗しました\n";
constexpr char16_t kCubeMipLockFailure[] = u"キューブマップミップマップテクスチャのロックに失敗しました\n";

// Gives the image's block-compressed format code, or 0 for any format outside the DXT1 to DXT5
// range, so callers can use it as a yes/no test too.
int ImageBlockKind(const BASEIMAGE* image) {
  const int kind = image->format.formatKind;
  return kind >= kColorFormatDxt1 && kind <= kColorFormatDxt5 ? kind : 0;
}

// ChooseBlockCopy compares this number directly with ImageBlockKind's result, so the two
// numberings have to agree. 0 stands for every format that is not DXT1 to DXT5.
int TextureBlockKind(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_DXT1: return 1;
    case D3DFMT_DXT2: return 2;
    case D3DFMT_DXT3: return 3;
    case D3DFMT_DXT4: return 4;
    case D3DFMT_DXT5: return 5;
    default: return 0;
  }
}

// Halves once per level, rounding down, and never goes below 1, because a mip chain keeps a side
// of 1 once it gets there. A side of 20 gives 20, 10, 5, 2, 1, 1.
int LevelSide(int size, int level) { return size >> level > 0 ? size >> level : 1; }

// Converts imageRect of one face to the top-left corner of destination, so the caller passes a
// pointer that is already at the target position. textureFormat must not be null; ChooseBlockCopy,
// or the drawable check in the entry point, rules that out beforehand.
int ConvertInto(uint8_t* destination, int pitch, const ColorData* textureFormat, const GraphOrigData* orig,
                const BASEIMAGE* image, const BASEIMAGE* alpha, int face, const IntRect& imageRect, int conversion,
                int alphaFill) {
  const bool hasAlphaImage = alpha != nullptr && alpha->pixels != nullptr;
  // The faces of a cube image lie one below another in the same buffer, so face 2 of a 64-row
  // image starts 128 rows down. The alpha image is stepped by its own height and pitch.
  const uint8_t* source = image->pixels + static_cast<ptrdiff_t>(face) * image->height * image->pitch;
  const uint8_t* alphaPixels =
      hasAlphaImage ? alpha->pixels + static_cast<ptrdiff_t>(face) * alpha->height * alpha->pitch : nullptr;
  const PixelRect rect = {imageRect.left, imageRect.top, imageRect.right, imageRect.bottom};
  // The transparent colour key is switched on only when the caller asks for it, the texture format
  // has alpha bits to hold the result, and no separate alpha image supplies the alpha.
  const int key = alphaFill && textureFormat->alphaWidth != 0 && !hasAlphaImage ? 1 : 0;
  return Pixels_ConvertBlt(destination, pitch, textureFormat, source, image->pitch, &image->format, alphaPixels,
                           hasAlphaImage ? alpha->pitch : 0, hasAlphaImage ? &alpha->format : nullptr, 0, 0, &rect, 0,
                           key, orig->transparentColor, kDitherNone, 0, conversion, 0, 0);
}

// Repeats the last written column and row outward to fill a width x height block.
void ExtendEdges(uint8_t* buffer, int pitch, int bytesPerPixel, int written, int writtenRows, int width, int height) {
  // Columns come first, so that the last written row is already full width when the second loop
  // copies it downward. That also fills the bottom-right corner. At least one written column and
  // row are needed, since written - 1 and writtenRows - 1 are read.
  for (int row = 0; row < writtenRows; ++row) {
    uint8_t* line = buffer + static_cast<ptrdiff_t>(row) * pitch;
    const uint8_t* last = line + static_cast<ptrdiff_t>(written - 1) * bytesPerPixel;
    for (int column = written; column < width; ++column)
      std::memcpy(line + static_cast<ptrdiff_t>(column) * bytesPerPixel, last, bytesPerPixel);
  }
  const uint8_t* lastRow = buffer + static_cast<ptrdiff_t>(writtenRows - 1) * pitch;
  for (int row = writtenRows; row < height; ++row)
    std::memcpy(buffer + static_cast<ptrdiff_t>(row) * pitch, lastRow, static_cast<size_t>(width) * bytesPerPixel);
}

void CopyRows(uint8_t* destination, int destinationPitch, const uint8_t* source, int sourcePitch, int rowBytes,
              int rows) {
  // Rows are copied one at a time because a locked area's pitch may be wider than the bytes in
  // use; the padding is left alone.
  for (int row = 0; row < rows; ++row)
    std::memcpy(destination + static_cast<ptrdiff_t>(row) * destinationPitch,
                source + static_cast<ptrdiff_t>(row) * sourcePitch, static_cast<size_t>(rowBytes));
}

// One level (of one face) of a texture opened for writing: locked in place, or, staging, a
// pooled surface locked with discard and sent into the level with UpdateSurface at the close.
class LevelWrite {
 public:
  // Takes no reference on the texture, so the caller keeps it alive until this object is gone.
  // Nothing is locked until Open.
  LevelWrite(IDirect3DBaseTexture9* texture, bool cube, bool staging, D3DFORMAT format, int loaderThread)
      : texture_(texture), cube_(cube), staging_(staging), format_(format), loaderThread_(loaderThread) {}
  // Closing here lets callers leave a loop body or return early without leaving a level locked or
  // a pool entry taken.
  ~LevelWrite() { Close(); }

  // 0, -1 when the lock fails, -2 when the wait for a pool surface ends with the program.
  int Open(int face, int level, const RECT& rect, int levelWidth, int levelHeight) {
    // The position is kept because Close needs the same face, level and rectangle to unlock or to
    // send the data.
    face_ = face;
    level_ = level;
    rect_ = rect;
    HRESULT result;
    // Staging is for textures that cannot be locked themselves, as with ordinary default-pool
    // textures in Direct3D 9. The pool is asked for a surface by the size of the whole level, so
    // the rectangle has the same coordinates in both.
    if (staging_) {
      poolIndex_ = Graphics_D3D9_SysMemPool_WaitSurface(levelWidth, levelHeight, format_, loaderThread_);
      // No entry was taken here, so there is nothing to give back. The separate code lets callers
      // tell an ended wait from a failed lock.
      if (poolIndex_ < 0) return -2;
      poolSurface_ = g_D3D9SysMemPool.surfaces[poolIndex_].surface;
      result = D3D9Surf_LockRect_AnyThread(poolSurface_, &locked_, &rect_, D3DLOCK_DISCARD, loaderThread_);
    } else if (cube_) {
      result = D3D9Cube_LockRect_AnyThread(static_cast<IDirect3DCubeTexture9*>(texture_),
                                           static_cast<D3DCUBEMAP_FACES>(face), level, &locked_, &rect_, 0,
                                           loaderThread_);
    } else {
      result = D3D9Tex_LockRect_AnyThread(static_cast<IDirect3DTexture9*>(texture_), level, &locked_, &rect_, 0,
                                          loaderThread_);
    }
    if (result != D3D_OK) {
      // open_ is still false, so Close would return at once and the pool entry would stay taken;
      // it has to go back here. For an in-place lock this does nothing.
      ReturnPoolEntry();
      return -1;
    }
    open_ = true;
    return 0;
  }

  // Points at the top-left corner of the locked rectangle, not of the level, so writers start at
  // offset 0. Valid only between a successful Open and Close.
  uint8_t* Bits() const { return static_cast<uint8_t*>(locked_.pBits); }
  int Pitch() const { return locked_.Pitch; }

  void Close() {
    // Makes a second call harmless, and also the destructor's call after a failed Open.
    if (!open_) return;
    open_ = false;
    if (!staging_) {
      if (cube_) {
        D3D9Cube_UnlockRect_AnyThread(static_cast<IDirect3DCubeTexture9*>(texture_),
                                      static_cast<D3DCUBEMAP_FACES>(face_), level_, loaderThread_);
      } else {
        D3D9Tex_UnlockRect_AnyThread(static_cast<IDirect3DTexture9*>(texture_), level_, loaderThread_);
      }
      return;
    }
    // The unlock has to come before UpdateSurface, which does not accept a locked source surface.
    D3D9Surf_UnlockRect_AnyThread(poolSurface_, loaderThread_);
    IDirect3DSurface9* levelSurface = nullptr;
    const HRESULT got =
        cube_ ? D3D9Cube_GetCubeMapSurface_AnyThread(static_cast<IDirect3DCubeTexture9*>(texture_),
                                                     static_cast<D3DCUBEMAP_FACES>(face_), level_, &levelSurface,
                                                     loaderThread_)
              : D3D9Tex_GetSurfaceLevel_AnyThread(static_cast<IDirect3DTexture9*>(texture_), level_, &levelSurface,
                                                  loaderThread_);
    if (got == D3D_OK && levelSurface != nullptr) {
      // Source rectangle and destination corner use the same coordinates: a rectangle at (32, 16)
      // in the pool surface lands at (32, 16) in the level, and the rest of the level keeps its
      // pixels.
      const POINT corner = {rect_.left, rect_.top};
      D3D9Dev_UpdateSurface_AnyThread(poolSurface_, &rect_, levelSurface, &corner, loaderThread_);
      // Fetching the level's surface added a reference, which is dropped here; the texture keeps
      // the level alive.
      D3D9Obj_Release_AnyThread(levelSurface, loaderThread_);
    }
    // The entry goes back only after the copy was issued, and also when the level's surface could
    // not be fetched.
    ReturnPoolEntry();
  }

 private:
  void ReturnPoolEntry() {
    // The index doubles as the ownership mark. Setting it to -1 afterwards keeps one entry from
    // being released twice.
    if (poolIndex_ >= 0) Graphics_D3D9_SysMemPool_ReleaseSurface(poolIndex_, loaderThread_);
    poolIndex_ = -1;
    poolSurface_ = nullptr;
  }

  IDirect3DBaseTexture9* texture_;
  bool cube_, staging_;
  D3DFORMAT format_;
  int loaderThread_;
  int face_ = 0, level_ = 0;
  RECT rect_ = {};
  D3DLOCKED_RECT locked_ = {};
  bool open_ = false;
  int poolIndex_ = -1;
  IDirect3DSurface9* poolSurface_ = nullptr;
};

// The work area of mip building, freed with its holder.
struct WorkArea {
  // Null until the allocation succeeds. The destructor frees it on every return path of
  // BuildLevels.
  uint8_t* data = nullptr;
  ~WorkArea() { Mem_Free(data); }
};

// 100 gives 128, 64 stays 64, and 1 or less gives 1.
int PowerOfTwoNotBelow(int size) {
  int power = 1;
  while (power < size) power *= 2;
  return power;
}

// Block data with every level in it, copied unchanged level by level.
int CopyBlockLevels(const GraphOrigData* orig, IDirect3DBaseTexture9* texture, bool staging, D3DFORMAT format,
                    int textureWidth, int textureHeight, const BASEIMAGE* image, int loaderThread) {
  const bool cube = orig->format.cubeMapFlag != 0;
  const int faces = cube ? 6 : 1, levels = orig->mipLevelCount;
  // A block covers 4 x 4 pixels, so its size is 16 times the bit depth over 8, or twice the bit
  // depth: 8 bytes at 4 bits per pixel, 16 bytes at 8.
  const int blockBytes = image->format.colorBitDepth * 2;
  // The read position is never reset: the data is taken as tightly packed, with all levels of face
  // 0 first, then those of face 1, and so on.
  const uint8_t* read = image->pixels;
  for (int face = 0; face < faces; ++face) {
    for (int level = 0; level < levels; ++level) {
      const int width = LevelSide(textureWidth, level), height = LevelSide(textureHeight, level);
      // Partial blocks count as whole ones. A level 6 pixels wide has (6 + 3) / 4 = 2 blocks per
      // row, and a 1 x 1 level still takes one block.
      const int rowBytes = (width + 3) / 4 * blockBytes, rows = (height + 3) / 4;
      // Declared inside the loop, so each level is unlocked, and sent if staged, before the next
      // one opens.
      LevelWrite write(texture, cube, staging, format, loaderThread);
      const RECT whole = {0, 0, width, height};
      const int opened = write.Open(face, level, whole, width, height);
      if (opened == -2) return -1;
      if (opened < 0) {
        Log_AddUtf16(cube ? kCubeMipLockFailure : kMipLockFailure);
        return -1;
      }
      // rowBytes is also the source pitch, since the stored block rows have no padding between
      // them.
      CopyRows(write.Bits(), write.Pitch(), read, rowBytes, rowBytes, rows);
      read += static_cast<size_t>(rowBytes) * rows;
    }
  }
  return 0;
}

// Levels the image holds already in the texture's format, copied row by row.
int CopyStoredLevels(const GraphOrigData* orig, IDirect3DBaseTexture9* texture, bool staging, D3DFORMAT format,
                     int textureWidth, int textureHeight, const BASEIMAGE* image, int loaderThread) {
  const bool cube = orig->format.cubeMapFlag != 0;
  const int faces = cube ? 6 : 1, levels = orig->mipLevelCount;
  const int bytesPerPixel = image->format.bytesPerPixel;
  const uint8_t* read = image->pixels;
  for (int face = 0; face < faces; ++face) {
    for (int level = 0; level < levels; ++level) {
      const int width = LevelSide(textureWidth, level), height = LevelSide(textureHeight, level);
      LevelWrite write(texture, cube, staging, format, loaderThread);
      const RECT whole = {0, 0, width, height};
      const int opened = write.Open(face, level, whole, width, height);
      if (opened == -2) return -1;
      if (opened < 0) {
        Log_AddUtf16(kMipLockFailure);
        return -1;
      }
      const int rowBytes = width * bytesPerPixel;
      CopyRows(write.Bits(), write.Pitch(), read, rowBytes, rowBytes, height);
      // Moves on by exactly what this level used, which relies on rows stored without padding: a
      // 16 x 16 level of 4 bytes per pixel takes 1024 bytes.
      read += static_cast<size_t>(rowBytes) * height;
    }
  }
  return 0;
}

// Makes each level by halving the one before it and writes it at the rectangle's position shifted
// down to that level. Only level 0 is converted from the image, so the halving works on pixels
// already in the texture's format.
int BuildLevels(const GraphOrigData* orig, const IntRect& imageRect, const IntRect& textureRect, bool staging,
                IDirect3DBaseTexture9* texture, D3DFORMAT format, int textureWidth, int textureHeight,
                const BASEIMAGE* image, const BASEIMAGE* alpha, const ColorData* textureFormat, int conversion,
                int alphaFill, int loaderThread) {
  const bool cube = orig->format.cubeMapFlag != 0;
  const int faces = cube ? 6 : 1, levels = orig->mipLevelCount;
  const int width = textureRect.right - textureRect.left, height = textureRect.bottom - textureRect.top;
  // Sides are rounded up to powers of two so that each halving is exact until a side reaches 1. A
  // 100 x 60 rectangle works in a 128 x 64 block.
  const int blockWidth = PowerOfTwoNotBelow(width), blockHeight = PowerOfTwoNotBelow(height);
  const int bytesPerPixel = textureFormat->bytesPerPixel;
  const int pitch = blockWidth * bytesPerPixel;
  // Each half can hold a full level 0 block. For a 128 x 64 block at 4 bytes per pixel the pitch
  // is 512 and a half is 32768 bytes, so 65536 are allocated.
  const size_t half = static_cast<size_t>(pitch) * blockHeight;
  WorkArea work;
  work.data = static_cast<uint8_t*>(DV_ALLOC(2 * half));
  if (work.data == nullptr) {
    Log_AddUtf16(u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n");
    return -1;
  }
  // The two halves take turns: level 1 is read from the first and written to the second, level 2
  // goes back the other way. Only the previous level is needed, so two are enough for any level
  // count.
  uint8_t* images[2] = {work.data, work.data + half};
  for (int face = 0; face < faces; ++face) {
    for (int level = 0; level < levels; ++level) {
      uint8_t* holder = images[level & 1];
      const int levelBlockWidth = LevelSide(blockWidth, level), levelBlockHeight = LevelSide(blockHeight, level);
      if (level == 0) {
        ConvertInto(holder, pitch, textureFormat, orig, image, alpha, face, imageRect, conversion, alphaFill);
        // The block beyond the rectangle repeats its edges, so halving never averages in memory
        // that holds no image.
        ExtendEdges(holder, pitch, bytesPerPixel, width, height, blockWidth, blockHeight);
      } else {
        // The level 0 pitch is kept for every level, so smaller levels fill just the left part of
        // each row. The sizes passed are those of the source, the level before.
        Pixels_HalfScaleBlt(textureFormat, holder, pitch, images[(level - 1) & 1], pitch, 0, 0, 0, 0,
                            LevelSide(blockWidth, level - 1), LevelSide(blockHeight, level - 1));
      }
      // The level's block from the shifted corner, kept inside the level.
      const int levelWidth = LevelSide(textureWidth, level), levelHeight = LevelSide(textureHeight, level);
      // The corner moves with the level: a left edge of 64 becomes 8 at level 3. In a 256-wide
      // texture that level is 32 wide, and a 128-wide block has shrunk to 16, so columns 8 to 24
      // are written.
      const int left = textureRect.left >> level, top = textureRect.top >> level;
      // Rounding can push the corner off a small level when sides are not powers of two: left 5 in
      // a 6-wide texture gives 5 >> 2 = 1 at level 2, which is only 1 wide. The halving above has
      // already run, so the next level still finds its source.
      if (left >= levelWidth || top >= levelHeight) continue;
      // The rounded-up block may reach past the texture's edge, and a lock outside the level would
      // be invalid, so the right and bottom sides are cut to the level.
      const int right = left + levelBlockWidth < levelWidth ? left + levelBlockWidth : levelWidth;
      const int bottom = top + levelBlockHeight < levelHeight ? top + levelBlockHeight : levelHeight;
      LevelWrite write(texture, cube, staging, format, loaderThread);
      const RECT rect = {left, top, right, bottom};
      const int opened = write.Open(face, level, rect, levelWidth, levelHeight);
      if (opened == -2) {
        Log_AddUtf16(u"ミップマップテクスチャ用のメモリサーフェスの取得に失敗しました\n");
        return -1;
      }
      if (opened < 0) {
        Log_AddUtf16(cube && !staging ? kCubeMipLockFailure : kMipLockFailure);
        return -1;
      }
      CopyRows(write.Bits(), write.Pitch(), holder, pitch, (right - left) * bytesPerPixel, bottom - top);
    }
  }
  return 0;
}

// Whether blocks go in unchanged (a whole texture of the image's own block format), and whether
// the pair can be written at all: a block texture takes no converted pixels and block data goes
// nowhere else. -1 (logged) for a pair that cannot.
int ChooseBlockCopy(bool wholeTexture, D3DFORMAT format, const BASEIMAGE* image, const ColorData* textureFormat,
                    bool* blockCopy) {
  // Blocks are copied only for a whole texture of the same kind.
  const int imageKind = ImageBlockKind(image);
  *blockCopy = wholeTexture && imageKind != 0 && imageKind == TextureBlockKind(format);
  if (*blockCopy) return 0;
  // A block image also ends up here when it covers only part of the texture, since blocks are
  // never decoded or cut. A return of 0 without block copy therefore guarantees a non-null
  // textureFormat for the conversion.
  if (imageKind != 0 || TextureBlockKind(format) != 0 || textureFormat == nullptr) {
    Log_AddUtf16(kBlockMismatch);
    return -1;
  }
  return 0;
}

// Writes one face's content into a locked area: unchanged blocks, or converted pixels with the
// edge column and row repeated.
void WriteFace(uint8_t* bits, int pitch, bool blockCopy, const GraphOrigData* orig, const IntRect& imageRect,
               const BASEIMAGE* image, const BASEIMAGE* alpha, const ColorData* textureFormat, int face, int conversion,
               int alphaFill, bool extraColumn, bool extraRow) {
  if (blockCopy) {
    // Bytes of one face, used to step to its data. A 64 x 64 face at 4 bits per pixel takes 4 * 64
    // * 64 / 8 = 2048 bytes, which matches 16 block rows of 128 bytes.
    const size_t faceBytes = static_cast<size_t>(image->format.colorBitDepth) * image->width * image->height / 8;
    const int rowBytes = (image->width + 3) / 4 * image->format.colorBitDepth * 2;
    CopyRows(bits, pitch, image->pixels + face * faceBytes, rowBytes, rowBytes, (image->height + 3) / 4);
    return;
  }
  // The flags for the extra edges are not looked at for blocks: those fill the whole texture,
  // which leaves no texel past the used area.
  ConvertInto(bits, pitch, textureFormat, orig, image, alpha, face, imageRect, conversion, alphaFill);
  const int width = imageRect.right - imageRect.left, height = imageRect.bottom - imageRect.top;
  const int bytesPerPixel = textureFormat->bytesPerPixel;
  // The locked area must include the extra row and column when their flags are set, as the
  // caller's lockRect does.
  if (extraRow) {
    uint8_t* row = bits + static_cast<ptrdiff_t>(height) * pitch;
    std::memcpy(row, row - pitch, static_cast<size_t>(width) * bytesPerPixel);
  }
  // Only 2-byte and 4-byte pixels get the repeated column; for other sizes the column and the
  // corner stay as they were.
  if (extraColumn && (bytesPerPixel == 2 || bytesPerPixel == 4)) {
    for (int row = 0; row < height; ++row) {
      uint8_t* pixel = bits + static_cast<ptrdiff_t>(row) * pitch + static_cast<ptrdiff_t>(width) * bytesPerPixel;
      std::memcpy(pixel, pixel - bytesPerPixel, bytesPerPixel);
    }
    // The row copy covers just the rectangle's width, so the corner texel needs its own copy,
    // taken diagonally from the last pixel.
    if (extraRow) {
      uint8_t* corner = bits + static_cast<ptrdiff_t>(height) * pitch + static_cast<ptrdiff_t>(width) * bytesPerPixel;
      std::memcpy(corner, corner - pitch - bytesPerPixel, bytesPerPixel);
    }
  }
}

// The drawable path's system-memory surfaces, one per face, each holding the source rectangle.
struct StagedFaces {
  IDirect3DSurface9* surfaces[6] = {};
  // Has to be set before the first surface is stored, because the destructor passes it on when
  // releasing.
  int loaderThread = 0;
  ~StagedFaces() {
    for (IDirect3DSurface9* surface : surfaces) {
      if (surface != nullptr) D3D9Obj_Release_AnyThread(surface, loaderThread);
    }
  }
};

// Fills one surface per face with the converted source rectangle, its corner at (0, 0). Returns -1
// at the first failure; surfaces made so far stay in staged, whose destructor releases them.
int StageFaces(StagedFaces& staged, int faces, const GraphOrigData* orig, const IntRect& sourceRect, D3DFORMAT format,
               const BASEIMAGE* image, const BASEIMAGE* alpha, const ColorData* textureFormat, int conversion,
               int alphaFill, int loaderThread) {
  const int width = sourceRect.right - sourceRect.left, height = sourceRect.bottom - sourceRect.top;
  for (int face = 0; face < faces; ++face) {
    IDirect3DSurface9*& surface = staged.surfaces[face];
    if (D3D9Dev_CreateOffscreenPlainSurface_AnyThread(width, height, format, D3DPOOL_SYSTEMMEM, &surface, nullptr,
                                                      loaderThread) != D3D_OK) {
      // Keeps the slot null after a failed creation, so the destructor does not release it.
      surface = nullptr;
      return -1;
    }
    D3DLOCKED_RECT locked = {};
    if (D3D9Surf_LockRect_AnyThread(surface, &locked, nullptr, D3DLOCK_DISCARD, loaderThread) != D3D_OK) return -1;
    ConvertInto(static_cast<uint8_t*>(locked.pBits), locked.Pitch, textureFormat, orig, image, alpha, face, sourceRect,
                conversion, alphaFill);
    D3D9Surf_UnlockRect_AnyThread(surface, loaderThread);
  }
  return 0;
}

// One face and one piece whose staging surface could not be made: a temporary texture of the
// piece's size takes the rectangle at its origin and replaces the piece's texture.
int TransferThroughTemporaryTexture(const GraphOrigData* orig, const GraphTexturePiece* piece, const IntRect& sourceRect,
                                    D3DFORMAT format, const BASEIMAGE* image, const BASEIMAGE* alpha,
                                    const ColorData* textureFormat, int conversion, int alphaFill, int loaderThread) {
  const D3D9GraphTexture* target = piece != nullptr ? D3D9GraphTexture_Of(piece) : nullptr;
  IDirect3DTexture9* temporary = nullptr;
  if (target == nullptr || target->texture == nullptr ||
      D3D9Dev_CreateTexture_AnyThread(piece->textureWidth, piece->textureHeight, 1, 0, format, D3DPOOL_SYSTEMMEM,
                                      &temporary, nullptr, loaderThread) != D3D_OK) {
    Log_AddUtf16(kStagingFailure);
    return -1;
  }
  D3DLOCKED_RECT locked = {};
  int result = 0;
  if (D3D9Tex_LockRect_AnyThread(temporary, 0, &locked, nullptr, D3DLOCK_DISCARD, loaderThread) == D3D_OK) {
    ConvertInto(static_cast<uint8_t*>(locked.pBits), locked.Pitch, textureFormat, orig, image, alpha, 0, sourceRect,
                conversion, alphaFill);
    D3D9Tex_UnlockRect_AnyThread(temporary, 0, loaderThread);
    D3D9Dev_UpdateTexture_AnyThread(temporary, target->texture, loaderThread);
  } else {
    result = -1;
  }
  // Released whether or not the lock worked, since the texture exists from here back to its
  // creation.
  D3D9Obj_Release_AnyThread(temporary, loaderThread);
  return result;
}

}  // namespace

int Graphics_D3D9_BltBmpOrBaseImageToGraph3_NoMipMapBlt(const GraphOrigData* orig, const IntRect& imageRect,
                                                        const IntRect& textureRect, int staging,
                                                        IDirect3DBaseTexture9* texture, int textureWidth,
                                                        int textureHeight, int usedWidth, int usedHeight,
                                                        const BASEIMAGE* image, const BASEIMAGE* alpha,
                                                        const ColorData* textureFormat, int conversion, int alphaFill,
                                                        int loaderThread) {
  const bool cube = orig->format.cubeMapFlag != 0;
  const D3DFORMAT format = Graphics_D3D9_GraphTextureFormat(orig);
  // The texel past the used area repeats the edge, for filtering.
  const bool extraColumn = usedWidth < textureWidth && usedWidth == textureRect.right;
  // Only a rectangle that ends exactly at the used area's edge repeats it; one ending earlier
  // would overwrite a real pixel. With 100 of 128 columns used, a rectangle ending at 100 locks up
  // to 101.
  const bool extraRow = usedHeight < textureHeight && usedHeight == textureRect.bottom;
  const RECT lockRect = {textureRect.left, textureRect.top, textureRect.right + (extraColumn ? 1 : 0),
                         textureRect.bottom + (extraRow ? 1 : 0)};
  const bool whole = textureRect.left == 0 && textureRect.top == 0 && textureRect.right == textureWidth &&
                     textureRect.bottom == textureHeight;
  bool blockCopy = false;
  if (ChooseBlockCopy(whole, format, image, textureFormat, &blockCopy) < 0) return -1;
  for (int face = 0; face < (cube ? 6 : 1); ++face) {
    // One lock per face, closed at the end of each pass, so a cube map never has two faces open
    // here.
    LevelWrite write(texture, cube, staging != 0, format, loaderThread);
    const int opened = write.Open(face, 0, lockRect, textureWidth, textureHeight);
    if (opened == -2) return -1;
    if (opened < 0) {
      Log_AddUtf16(u"テクスチャのロックに失敗しました\n");
      return -1;
    }
    WriteFace(write.Bits(), write.Pitch(), blockCopy, orig, imageRect, image, alpha, textureFormat, face, conversion,
              alphaFill, extraColumn, extraRow);
  }
  return 0;
}

int Graphics_D3D9_BltBmpOrBaseImageToGraph3_MipMapBlt(const GraphOrigData* orig, const IntRect& imageRect,
                                                      const IntRect& textureRect, int staging,
                                                      IDirect3DBaseTexture9* texture, int textureWidth,
                                                      int textureHeight, const BASEIMAGE* image,
                                                      const BASEIMAGE* alpha, const ColorData* textureFormat,
                                                      int conversion, int alphaFill, int loaderThread) {
  const D3DFORMAT format = Graphics_D3D9_GraphTextureFormat(orig);
  const bool whole = textureRect.left == 0 && textureRect.top == 0 && textureRect.right == textureWidth &&
                     textureRect.bottom == textureHeight;
  bool blockCopy = false;
  // Blocks can be copied only if the image brings at least as many levels as the texture has,
  // because smaller block levels cannot be built by halving.
  if (ChooseBlockCopy(whole && orig->mipLevelCount <= image->mipmapCount, format, image, textureFormat, &blockCopy) < 0)
    return -1;
  if (blockCopy)
    return CopyBlockLevels(orig, texture, staging != 0, format, textureWidth, textureHeight, image, loaderThread);
  // The image lacks some levels, so the whole chain is made anew from its level 0, and any smaller
  // levels it does hold are not used.
  if (image->mipmapCount < orig->mipLevelCount)
    return BuildLevels(orig, imageRect, textureRect, staging != 0, texture, format, textureWidth, textureHeight, image,
                       alpha, textureFormat, conversion, alphaFill, loaderThread);
  return CopyStoredLevels(orig, texture, staging != 0, format, textureWidth, textureHeight, image, loaderThread);
}

// Returns 0 on success and for an empty rectangle, -1 on failure. With texturePieces equal to 1 it
// writes through the graph's texture pieces, otherwise through the handle's draw pieces.
// sourceRect is in image pixels; destX and destY place it in the graph.
int Graphics_Hardware_D3D9_BltBmpOrBaseImageToGraph3_PF(const IntRect* sourceRect, int destX, int destY, int graph,
                                                         const BASEIMAGE* image, const BASEIMAGE* alpha,
                                                         int conversion, int alphaFill, int texturePieces,
                                                         int loaderThread) {
  if (!D3D9Dev_IsCreated()) return -1;
  // Drawing already queued may use this graph, so it is issued before the pixels change. Without
  // this, earlier draws would show the new picture.
  Graphics_Hardware_FlushPendingVertices_PF(loaderThread);
  MV1_FlushDeferredDraw();
  const bool block = ImageBlockKind(image) != 0;
  const int width = sourceRect->right - sourceRect->left, height = sourceRect->bottom - sourceRect->top;
  // Checked after the flushes, so even an empty transfer issues the queued drawing.
  if (width < 1 || height < 1) return 0;
  GraphHandleData* record = GraphHandle_GetRecord(graph, loaderThread);
  if (record == nullptr || record->orig == nullptr) return -1;
  const GraphOrigData* orig = record->orig;
  const D3DFORMAT format = Graphics_D3D9_GraphTextureFormat(orig);
  const ColorData* textureFormat = Graphics_D3D9_GetColorDataOfFormat(format);
  const int offset[2] = {sourceRect->left, sourceRect->top};
  const bool drawable = orig->format.drawableFlag != 0;
  const bool walkTexturePieces = texturePieces == 1;

  // Lives until the function returns, because send reads from it for every piece. For graphs that
  // are not drawable its slots stay null.
  StagedFaces staged;
  staged.loaderThread = loaderThread;
  // The texture of a drawable graph is a render target, which cannot be locked, so the pixels are
  // prepared in system memory and copied over. Converting once here also serves all pieces.
  if (drawable) {
    if (block || textureFormat == nullptr) {
      Log_AddUtf16(kBlockMismatch);
      return -1;
    }
    // An image count of 0 is treated as a single face.
    const int faces = image->imageCount > 0 ? image->imageCount : 1;
    if (StageFaces(staged, faces, orig, *sourceRect, format, image, alpha, textureFormat, conversion, alphaFill,
                   loaderThread) < 0) {
      // The fallback fills one texture from face 0 alone, so a cube image or a graph split into
      // several pieces has to fail here.
      if (faces > 1 || orig->pieceCount > 1) {
        Log_AddUtf16(kStagingFailure);
        return -1;
      }
      // Picks the texture piece behind the first draw piece, or the graph's first one when walking
      // texture pieces or when the handle has no draw pieces.
      const GraphTexturePiece* piece =
          walkTexturePieces || record->drawPieceCount < 1 ? &orig->pieces[0] : record->drawPieces[0].piece;
      return TransferThroughTemporaryTexture(orig, piece, *sourceRect, format, image, alpha, textureFormat, conversion,
                                             alphaFill, loaderThread);
    }
  }

  // Sends one clipped overlap to one texture piece. textureRect is in that piece's texels and
  // imageRect in image pixels; both have the same size. The drawable branch copies from the staged
  // faces, the other converts directly from the image.
  const auto send = [&](const GraphTexturePiece* piece, const IntRect& textureRect, const IntRect& imageRect,
                        bool reportFailure) -> int {
    D3D9GraphTexture* objects = D3D9GraphTexture_Of(piece);
    if (objects == nullptr || objects->texture == nullptr) return -1;
    if (drawable) {
      const POINT corner = {textureRect.left, textureRect.top};
      // The staged surface starts at the source rectangle's corner, so image coordinates are
      // shifted by it. With sourceRect.left 10, image columns 42 to 74 are staged columns 32 to
      // 64.
      const RECT fromStage = {imageRect.left - sourceRect->left, imageRect.top - sourceRect->top,
                              imageRect.right - sourceRect->left, imageRect.bottom - sourceRect->top};
      // Stops at the first empty stage slot, so a single image updates face 0 only. A face with no
      // surface in the target is passed over.
      for (int face = 0; face < 6 && staged.surfaces[face] != nullptr; ++face) {
        if (objects->surfaces[face] == nullptr) continue;
        if (D3D9Dev_UpdateSurface_AnyThread(staged.surfaces[face], &fromStage, objects->surfaces[face], &corner,
                                            loaderThread) != D3D_OK &&
            reportFailure) {
          Log_AddUtf16(u"描画可能テクスチャへの画像の転送に失敗しました\n");
          return -1;
        }
      }
      // The multisample surface shows the same picture until it is drawn into.
      if (walkTexturePieces && objects->multisampleSurface != nullptr)
        D3D9Dev_UpdateSurface_AnyThread(staged.surfaces[0], &fromStage, objects->multisampleSurface, &corner,
                                        loaderThread);
      return 0;
    }
    // Three routes follow. A managed texture is locked in place. A whole unmanaged one is filled
    // as a pool texture and sent with one UpdateTexture. A partial unmanaged one goes level by
    // level through pool surfaces.
    const bool managed = orig->format.managedFlag != 0;
    const bool whole = textureRect.right - textureRect.left == piece->textureWidth &&
                       textureRect.bottom - textureRect.top == piece->textureHeight;
    int poolIndex = -1;
    IDirect3DBaseTexture9* target = objects->texture;
    // UpdateTexture works on whole textures, so this route is only for a rectangle that covers all
    // texels; used for a part, it would also overwrite the texels around it.
    if (whole && !managed) {
      poolIndex = Graphics_D3D9_SysMemPool_WaitTexture(orig, piece, loaderThread);
      if (poolIndex < 0) return -1;
      target = g_D3D9SysMemPool.textures[poolIndex].texture;
    }
    // When a pool texture stands in as the target, staging stays 0, since system memory can be
    // locked directly.
    const int staging = !whole && !managed ? 1 : 0;
    int result;
    // A single level goes to the simpler path, the one that repeats the edge texels past the used
    // area.
    if (orig->mipLevelCount < 2) {
      result = Graphics_D3D9_BltBmpOrBaseImageToGraph3_NoMipMapBlt(
          orig, imageRect, textureRect, staging, target, piece->textureWidth, piece->textureHeight, piece->usedWidth,
          piece->usedHeight, image, alpha, textureFormat, conversion, alphaFill, loaderThread);
    } else {
      result = Graphics_D3D9_BltBmpOrBaseImageToGraph3_MipMapBlt(orig, imageRect, textureRect, staging, target,
                                                                 piece->textureWidth, piece->textureHeight, image,
                                                                 alpha, textureFormat, conversion, alphaFill,
                                                                 loaderThread);
    }
    if (poolIndex >= 0) {
      // A failed fill is not sent, so half-written content never reaches the real texture, but the
      // pool entry is given back either way.
      if (result >= 0) D3D9Dev_UpdateTexture_AnyThread(target, objects->texture, loaderThread);
      Graphics_D3D9_SysMemPool_ReleaseTexture(poolIndex, loaderThread);
    }
    return result < 0 ? -1 : 0;
  };

  IntRect textureRect, imageRect;
  if (walkTexturePieces) {
    for (int index = 0; index < orig->pieceCount; ++index) {
      const GraphTexturePiece* piece = &orig->pieces[index];
      // A negative result means this piece gets nothing from the rectangle, and the walk moves on.
      // The last argument tells the clipping that the image is made of blocks.
      if (GraphTexture_ClipToDrawPiece(piece, offset, width, height, destX, destY, &textureRect, &imageRect,
                                       block ? 1 : 0) < 0)
        continue;
      // The texture-piece walk (a whole image, restores included) goes on past a failing
      // drawable update.
      if (send(piece, textureRect, imageRect, false) < 0 && !drawable) return -1;
    }
  } else {
    // Draw pieces describe what this handle shows, so the transfer is clipped to them and then
    // written to the texture piece each one refers to.
    for (int index = 0; index < record->drawPieceCount; ++index) {
      const GraphDrawPiece* piece = &record->drawPieces[index];
      if (GraphTexture_ClipToOrigPiece(piece, offset, width, height, destX, destY, &textureRect, &imageRect,
                                       block ? 1 : 0) < 0)
        continue;
      // The first failure ends the transfer; pieces sent before it keep their new pixels.
      if (send(piece->piece, textureRect, imageRect, true) < 0) return -1;
    }
  }
  return 0;
}

}  // namespace DiVod
