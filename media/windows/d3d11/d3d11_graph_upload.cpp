// Image upload into graph textures (see d3d11_graph_upload.h).
#include "media/windows/d3d11/d3d11_graph_upload.h"

#include <cstdint>
#include <cstring>

#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/graph_handle.h"
#include "media/image/base_image.h"
#include "media/image/pixel_convert.h"
#include "media/model/model_draw.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_formats.h"
#include "media/windows/d3d11/d3d11_graph_texture.h"

namespace DiVod {

// Sends images into the textures of a graph. The entry point at the end flushes pending draws,
// clips the source against each piece and hands every overlap to the single-level or the mip-chain
// upload. Those pass image memory straight to Direct3D when its layout already fits, and otherwise
// convert it in scratch memory first. The scratch is this one shared buffer on the main thread,
// which grows and is reused, and a private block on a loader thread, so the two never write to the
// same memory.
D3D11CommonTransferBuffer g_D3D11CommonTransferBuffer = {};

namespace {

constexpr char16_t kBlockMismatch[] = u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n";

// A range test: it counts on the block-compressed kinds being numbered without gaps from
// kColorFormatDxt1 to kColorFormatBc7Srgb.
bool IsBlock(const BASEIMAGE* image) {
  return image->format.formatKind >= kColorFormatDxt1 && image->format.formatKind <= kColorFormatBc7Srgb;
}

// The tag the back end's transfer memory is listed under.
constexpr char kTransferBufferTag[] = "RoDiduzavuV3O11";

// The scratch memory of one upload: the common buffer on the main thread, a block of its own
// for a loader thread, freed with the holder.
struct Scratch {
  uint8_t* data = nullptr;
  // True only for a loader thread's block. The shared buffer outlives the upload and mustn't be
  // freed by the destructor.
  bool own = false;
  ~Scratch() {
    if (own) Mem_Free(data);
  }
  // Returns 0 with `data` set, or -1 after logging. Call it once per holder: a second call on a
  // loader thread would overwrite the pointer to the first block.
  int Get(size_t size, int loaderThread, const char16_t* privateFailure) {
    if (loaderThread) {
      data = static_cast<uint8_t*>(Mem_AllocTagged(size, kTransferBufferTag, __LINE__));
      if (data == nullptr) {
        Log_AddFormatUtf16(privateFailure);
        return -1;
      }
      own = true;
      return 0;
    }
    if (Graphics_D3D11_Texture_SetupCommonBuffer(size) < 0) return -1;
    // Read after the setup call, because growing the shared buffer replaces its memory.
    data = static_cast<uint8_t*>(g_D3D11CommonTransferBuffer.data);
    return 0;
  }
};

// Converts the imageRect part of one face to the texture's layout and writes it from the start of
// `buffer`, not at its place in the texture. The callers give the place later, in the upload box.
int ConvertInto(uint8_t* buffer, int pitch, const ColorData* textureFormat, const GraphOrigData* orig,
                const BASEIMAGE* image, const BASEIMAGE* alpha, int face, const IntRect& imageRect, int blendImage,
                int transparentFlag) {
  const bool hasAlphaImage = alpha != nullptr && alpha->pixels != nullptr;
  // Faces lie one below another in the image memory. With a height of 64 and a pitch of 256 bytes,
  // face 2 starts at 2 * 64 * 256 = 32768.
  const uint8_t* source = image->pixels + static_cast<ptrdiff_t>(face) * image->height * image->pitch;
  const uint8_t* alphaPixels =
      hasAlphaImage ? alpha->pixels + static_cast<ptrdiff_t>(face) * alpha->height * alpha->pitch : nullptr;
  const PixelRect rect = {imageRect.left, imageRect.top, imageRect.right, imageRect.bottom};
  // The transparent colour matters only when the texture has alpha bits to hold the result and no
  // alpha image supplies the values.
  const int key = transparentFlag && textureFormat->alphaWidth != 0 && !hasAlphaImage ? 1 : 0;
  // A blend image takes its value from the red channel into the alpha.
  return Pixels_ConvertBlt(buffer, pitch, textureFormat, source, image->pitch, &image->format, alphaPixels,
                           hasAlphaImage ? alpha->pitch : 0, hasAlphaImage ? &alpha->format : nullptr, 0, 0, &rect,
                           0, key, orig->transparentColor, kDitherNone, 0, blendImage, 0, 0);
}

// Repeats the last written column and row outward to fill a width x height block.
void ExtendEdges(uint8_t* buffer, int pitch, int bytesPerPixel, int written, int writtenRows, int width, int height) {
  // Columns come first, so the last row is already full width when it's copied down and the corner
  // gets filled too. Growing 5 x 3 to 8 x 4 copies column 4 into columns 5 to 7, then row 2 into
  // row 3. At least one column and one row must have been written, as the copies start from the
  // last of each.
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

// Bytes of one 4 x 4 block: 16 pixels times the bit depth, divided by 8. A depth of 4 bits gives 8
// bytes and one of 8 bits gives 16.
int BlockBytes(const BASEIMAGE* image) { return image->format.colorBitDepth * 2; }

// Whether pixels of one layout can go into a texture of the other byte for byte.
bool SameLayout(const ColorData& a, const ColorData& b) {
  // The masks have to be compared as well, since ARGB and RGBA agree in channel count and size and
  // differ only in where each channel sits.
  return a.formatKind == b.formatKind && a.channelCount == b.channelCount && a.channelBits == b.channelBits &&
         a.floatFlag == b.floatFlag && a.bytesPerPixel == b.bytesPerPixel && a.redMask == b.redMask &&
         a.greenMask == b.greenMask && a.blueMask == b.blueMask && a.alphaMask == b.alphaMask;
}

}  // namespace

// Makes the shared buffer at least `size` bytes. It never shrinks: after a request for 4096, one
// for 1024 keeps the larger block. Growing throws the old contents away, so no pointer into the
// buffer may be kept across a call.
int Graphics_D3D11_Texture_SetupCommonBuffer(size_t size) {
  D3D11CommonTransferBuffer& common = g_D3D11CommonTransferBuffer;
  if (common.size >= size) return 0;
  Mem_Free(common.data);
  common.data = nullptr;
  // Pointer and size are cleared before the allocation, so a failure leaves an empty buffer and
  // the next call tries again.
  common.size = 0;
  common.data = Mem_AllocTagged(size, kTransferBufferTag, __LINE__);
  if (common.data == nullptr) {
    Log_AddFormatUtf16(
        u"テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_Texture_SetupCommonBuffer]\n");
    return -1;
  }
  common.size = size;
  return 0;
}

// Resetting the size along with the pointer makes the next setup call allocate afresh.
int Graphics_D3D11_Texture_ReleaseCommonBuffer() {
  Mem_Free(g_D3D11CommonTransferBuffer.data);
  g_D3D11CommonTransferBuffer = {};
  return 0;
}

// Uploads to a texture with one level. A block-compressed image goes in unconverted and has to
// cover the whole texture; any other is converted to scratch memory, widened by one edge texel
// where the used area ends inside the texture, and sent face by face.
int Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(const GraphOrigData* orig, const IntRect& imageRect,
                                                         const IntRect& textureRect, ID3D11Texture2D* texture,
                                                         int textureWidth, int textureHeight, int usedWidth,
                                                         int usedHeight, const BASEIMAGE* image, const BASEIMAGE* alpha,
                                                         const ColorData* textureFormat, int blendImage,
                                                         int transparentFlag, int loaderThread) {
  const int faces = orig->format.cubeMapFlag ? 6 : 1;
  const bool block = IsBlock(image);
  const bool whole = textureRect.left == 0 && textureRect.top == 0 && textureRect.right == textureWidth &&
                     textureRect.bottom == textureHeight;
  if (block) {
    // Blocks go only whole: a part of a compressed texture cannot take converted pixels.
    if (!whole) {
      Log_AddUtf16(kBlockMismatch);
      return -1;
    }
    const int bitDepth = image->format.colorBitDepth;
    const size_t faceBytes = static_cast<size_t>(image->width) * image->height * bitDepth / 8;
    for (int face = 0; face < faces; ++face) {
      const D3D11_BOX box = {0, 0, 0, static_cast<UINT>(textureWidth), static_cast<UINT>(textureHeight), 1};
      // The pitch is that of a row of blocks, four pixel rows at once: with 4 bits and a width of
      // 256 it's 4 * 4 / 8 * 256 = 512 bytes, or 64 blocks of 8. The texture has one level, so the
      // face number is also the subresource number.
      D3D11Ctx_UpdateSubresource_AnyThread(texture, face, &box, image->pixels + face * faceBytes,
                                           bitDepth * 4 / 8 * textureWidth, 0, loaderThread);
    }
    return 0;
  }
  if (textureFormat == nullptr) return -1;
  const int bytesPerPixel = textureFormat->bytesPerPixel;
  // Padding applies only when this rectangle reaches the end of the used area and the texture goes
  // on beyond it. With 100 of 128 columns used, a rectangle ending at 100 is sent up to 101, while
  // one ending at 60 gets no padding.
  const int padRight = usedWidth < textureWidth && textureRect.right == usedWidth ? 1 : 0;
  const int padBottom = usedHeight < textureHeight && textureRect.bottom == usedHeight ? 1 : 0;
  // The scratch rows are as wide as the whole used area, even for a smaller rectangle, so one size
  // serves any rectangle within it.
  const int pitch = (usedWidth + padRight) * bytesPerPixel;
  Scratch scratch;
  if (scratch.Get(static_cast<size_t>(usedHeight + padBottom) * pitch, loaderThread,
                  u"テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt]\n") <
      0)
    return -1;
  const int width = textureRect.right - textureRect.left, height = textureRect.bottom - textureRect.top;
  for (int face = 0; face < faces; ++face) {
    ConvertInto(scratch.data, pitch, textureFormat, orig, image, alpha, face, imageRect, blendImage, transparentFlag);
    // The rows and columns beyond the used area repeat its edge, for filtering.
    const int copiedBytes = width * bytesPerPixel;
    // The bottom row is copied before the right column, whose loop also runs over this new row and
    // so fills the corner.
    if (padBottom) {
      uint8_t* row = scratch.data + static_cast<ptrdiff_t>(height) * pitch;
      std::memcpy(row, row - pitch, copiedBytes);
    }
    if (padRight && (bytesPerPixel == 2 || bytesPerPixel == 4)) {
      for (int row = 0; row < height + padBottom; ++row) {
        uint8_t* pixel = scratch.data + static_cast<ptrdiff_t>(row) * pitch + copiedBytes;
        std::memcpy(pixel, pixel - bytesPerPixel, bytesPerPixel);
      }
    }
    const D3D11_BOX box = {static_cast<UINT>(textureRect.left), static_cast<UINT>(textureRect.top), 0,
                           static_cast<UINT>(textureRect.right + padRight),
                           static_cast<UINT>(textureRect.bottom + padBottom), 1};
    D3D11Ctx_UpdateSubresource_AnyThread(texture, face, &box, scratch.data, pitch, 0, loaderThread);
  }
  return 0;
}

// Uploads to a texture with several levels, by one of three routes. An image that holds the levels
// itself is converted level by level or sent as it stands, depending on its layout. Any other
// image is converted once, and the smaller levels are made by halving. The first two routes need
// the rectangle to cover the whole texture.
int Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(const GraphOrigData* orig, const IntRect& imageRect,
                                                       const IntRect& textureRect, ID3D11Texture2D* texture,
                                                       int textureWidth, int textureHeight, const BASEIMAGE* image,
                                                       const BASEIMAGE* alpha, const ColorData* textureFormat,
                                                       int blendImage, int transparentFlag, int loaderThread) {
  const int mips = orig->mipLevelCount;
  const int faces = orig->format.cubeMapFlag ? 6 : 1;
  const bool block = IsBlock(image);
  const bool whole = textureRect.left == 0 && textureRect.top == 0 && textureRect.right == textureWidth &&
                     textureRect.bottom == textureHeight;
  // An image that holds every level in another layout (a DDS file's ARGB chain for an RGBA
  // texture) has each of its own levels converted, as a single level would be.
  if (whole && image->mipmapCount >= mips && !block && textureFormat != nullptr &&
      !SameLayout(image->format, *textureFormat)) {
    const int textureBytes = textureFormat->bytesPerPixel, imageBytes = image->format.bytesPerPixel;
    Scratch scratch;
    // Sized for the top level; every smaller level reuses the same memory, since each is uploaded
    // before the next is converted.
    if (scratch.Get(static_cast<size_t>(textureWidth) * textureBytes * textureHeight, loaderThread,
                    u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n") < 0)
      return -1;
    const uint8_t* read = image->pixels;
    const int key = transparentFlag && textureFormat->alphaWidth != 0 ? 1 : 0;
    for (int face = 0; face < faces; ++face) {
      int w = textureWidth, h = textureHeight;
      for (int level = 0; level < mips; ++level) {
        const PixelRect rect = {0, 0, w, h};
        Pixels_ConvertBlt(scratch.data, w * textureBytes, textureFormat, read, w * imageBytes, &image->format, nullptr,
                          0, nullptr, 0, 0, &rect, 0, key, orig->transparentColor, kDitherNone, 0, blendImage, 0, 0);
        const D3D11_BOX box = {0, 0, 0, static_cast<UINT>(w), static_cast<UINT>(h), 1};
        D3D11Ctx_UpdateSubresource_AnyThread(texture, face * mips + level, &box, scratch.data,
                                             static_cast<UINT>(w * textureBytes), 0, loaderThread);
        // The levels follow each other without gaps, so the read position moves by exactly this
        // level's pixels.
        read += static_cast<size_t>(h) * w * imageBytes;
        // A side that has reached 1 stays there while the other goes on shrinking: 8 x 2, 4 x 1, 2
        // x 1, 1 x 1.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
      }
    }
    return 0;
  }
  if (whole && image->mipmapCount >= mips) {
    // Every level is in the image already, in the texture's format.
    const uint8_t* read = image->pixels;
    for (int face = 0; face < faces; ++face) {
      int w = textureWidth, h = textureHeight;
      for (int level = 0; level < mips; ++level) {
        size_t size;
        UINT rowPitch;
        D3D11_BOX box = {0, 0, 0, 0, 0, 1};
        if (block) {
          // Sides are rounded up to whole blocks, since a small level still takes a full one. A
          // level 6 wide has (6 + 3) / 4 = 2 blocks per row and a box reaching to 8; one 2 wide
          // has 1 block and a box to 4. Direct3D requires box edges on block borders for these
          // formats.
          rowPitch = static_cast<UINT>((w + 3) / 4 * BlockBytes(image));
          size = static_cast<size_t>((h + 3) / 4) * rowPitch;
          box.right = static_cast<UINT>((w + 3) & ~3);
          box.bottom = static_cast<UINT>((h + 3) & ~3);
        } else {
          rowPitch = static_cast<UINT>(w * image->format.bytesPerPixel);
          size = static_cast<size_t>(h) * rowPitch;
          box.right = static_cast<UINT>(w);
          box.bottom = static_cast<UINT>(h);
        }
        // Subresources run through all levels of a face before the next face: with 5 levels, face
        // 2, level 1 is number 11.
        D3D11Ctx_UpdateSubresource_AnyThread(texture, face * mips + level, &box, read, rowPitch, 0, loaderThread);
        read += size;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
      }
    }
    return 0;
  }
  // What is left needs pixels that can be converted and halved, and compressed blocks can't be
  // handled that way.
  if (block) {
    Log_AddUtf16(kBlockMismatch);
    return -1;
  }
  if (textureFormat == nullptr) return -1;
  const int width = textureRect.right - textureRect.left, height = textureRect.bottom - textureRect.top;
  // Smallest power of two not below the size: 100 gives 128 and 64 stays 64. Each halving then
  // divides evenly until a side reaches 1.
  auto powerOfTwo = [](int size) {
    int power = 1;
    while (power < size) power *= 2;
    return power;
  };
  const int pw = powerOfTwo(width), ph = powerOfTwo(height);
  const int bytesPerPixel = textureFormat->bytesPerPixel;
  const int rowBytes = pw * bytesPerPixel;
  // Room for two full-size blocks. A level is made by reading one and writing the other, so source
  // and target never overlap.
  const size_t half = static_cast<size_t>(rowBytes) * ph;
  Scratch scratch;
  if (scratch.Get(2 * half, loaderThread, u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n") < 0)
    return -1;
  uint8_t* halves[2] = {scratch.data, scratch.data + half};
  for (int face = 0; face < faces; ++face) {
    ConvertInto(halves[0], rowBytes, textureFormat, orig, image, alpha, face, imageRect, blendImage, transparentFlag);
    // The power-of-two block beyond the rectangle repeats its edges, so halving never averages
    // in memory that holds no image.
    ExtendEdges(halves[0], rowBytes, bytesPerPixel, width, height, pw, ph);
    int sourceWidth = pw, sourceHeight = ph;
    for (int level = 0; level < mips; ++level) {
      // The two blocks take turns: level 0 lies in the first, level 1 in the second, level 2 in
      // the first again.
      uint8_t* holder = halves[level & 1];
      if (level > 0) {
        Pixels_HalfScaleBlt(textureFormat, holder, rowBytes, halves[(level - 1) & 1], rowBytes, 0, 0, 0, 0,
                            sourceWidth, sourceHeight);
        // Updated after the halving, so that sourceWidth and sourceHeight give the size of what
        // `holder` now contains, which is the source of the next level. The row pitch stays at
        // rowBytes for all levels.
        sourceWidth = sourceWidth > 1 ? sourceWidth / 2 : 1;
        sourceHeight = sourceHeight > 1 ? sourceHeight / 2 : 1;
      }
      // The level's box starts at the halved corner and spans the halved content, at least one
      // texel and never past the level's edge.
      const int levelWidth = textureWidth >> level > 0 ? textureWidth >> level : 1;
      const int levelHeight = textureHeight >> level > 0 ? textureHeight >> level : 1;
      const int left = textureRect.left >> level, top = textureRect.top >> level;
      // The content width is rounded up. A rectangle from 10 with width 5 goes to 5 up to 5 + 3 =
      // 8 on level 1, and to 1 up to 1 + 1 = 2 on level 3.
      int right = left + ((width + (1 << level) - 1) >> level);
      int bottom = top + ((height + (1 << level) - 1) >> level);
      if (right > levelWidth) right = levelWidth;
      if (bottom > levelHeight) bottom = levelHeight;
      if (right <= left) right = left + 1;
      if (bottom <= top) bottom = top + 1;
      // Rounding can push the corner off a level: in a texture 5 wide, column 4 becomes 2 on level
      // 1, which is only 2 wide. The level has already been halved into `holder` by now, so
      // skipping its upload doesn't break the ones after it.
      if (left >= levelWidth || top >= levelHeight) continue;
      const D3D11_BOX box = {static_cast<UINT>(left), static_cast<UINT>(top), 0, static_cast<UINT>(right),
                             static_cast<UINT>(bottom), 1};
      D3D11Ctx_UpdateSubresource_AnyThread(texture, face * mips + level, &box, holder, rowBytes, 0, loaderThread);
    }
  }
  return 0;
}

// Entry point of the upload. sourceRect is the part of the image to send, and destX and destY say
// where it goes in the graph. Returns -1 without a device, for an unknown graph or when a piece
// fails; pieces sent before the failure keep their new contents.
int Graphics_Hardware_D3D11_BltBmpOrBaseImageToGraph3_PF(const IntRect* sourceRect, int destX, int destY, int graph,
                                                          const BASEIMAGE* image, const BASEIMAGE* alpha,
                                                          int blendImage, int transparentFlag, int texturePieces,
                                                          int loaderThread) {
  if (g_GraphicsApi.device == nullptr) return -1;
  // Draws that are still queued may use the old contents of these textures, so they're sent before
  // anything is overwritten.
  Graphics_Hardware_FlushPendingVertices_PF(loaderThread);
  MV1_FlushDeferredDraw();
  const bool block = IsBlock(image);
  const int width = sourceRect->right - sourceRect->left, height = sourceRect->bottom - sourceRect->top;
  // An empty or reversed rectangle counts as success, though the flush above has already happened.
  if (width <= 0 || height <= 0) return 0;
  GraphHandleData* record = GraphHandle_GetRecord(graph, loaderThread);
  if (record == nullptr || record->orig == nullptr) return -1;
  const GraphOrigData* orig = record->orig;
  // May be null when the format code is outside the table. The routes that send blocks unconverted
  // do without it, and those that convert return -1.
  const ColorData* textureFormat =
      orig->formatCode >= 0 && orig->formatCode < D3D11ColourFormatCodes
          ? Graphics_D3D11_GetColorDataOfFormat(g_D3D11FormatSet.TextureFormat[orig->formatCode])
          : nullptr;
  const int offset[2] = {sourceRect->left, sourceRect->top};
  const bool mipMapped = orig->mipLevelCount > 1;
  // Sends one clipped rectangle to one piece. The level count of the image, not of the source
  // picture, picks the route. A piece with no texture behind it is an error.
  auto send = [&](const GraphTexturePiece* piece, const IntRect& textureRect, const IntRect& imageRect) {
    const D3D11GraphTexture* texture = D3D11GraphTexture_Of(piece);
    if (texture == nullptr || texture->Texture == nullptr) return -1;
    if (mipMapped) {
      return Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(orig, imageRect, textureRect, texture->Texture,
                                                                piece->textureWidth, piece->textureHeight, image, alpha,
                                                                textureFormat, blendImage, transparentFlag, loaderThread);
    }
    return Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(
        orig, imageRect, textureRect, texture->Texture, piece->textureWidth, piece->textureHeight, piece->usedWidth,
        piece->usedHeight, image, alpha, textureFormat, blendImage, transparentFlag, loaderThread);
  };
  IntRect textureRect, imageRect;
  // With 1 the loop goes over the texture pieces of the underlying image; otherwise it goes over
  // this graph's own draw pieces, each of which leads to its texture through piece->piece.
  if (texturePieces == 1) {
    for (int index = 0; index < orig->pieceCount; ++index) {
      const GraphTexturePiece* piece = &orig->pieces[index];
      // A negative result skips the piece and isn't an error. Otherwise textureRect and imageRect
      // are the matching areas in the piece and in the image.
      if (GraphTexture_ClipToDrawPiece(piece, offset, width, height, destX, destY, &textureRect, &imageRect,
                                       block ? 1 : 0) < 0)
        continue;
      if (send(piece, textureRect, imageRect) < 0) return -1;
    }
  } else {
    for (int index = 0; index < record->drawPieceCount; ++index) {
      const GraphDrawPiece* piece = &record->drawPieces[index];
      if (GraphTexture_ClipToOrigPiece(piece, offset, width, height, destX, destY, &textureRect, &imageRect,
                                       block ? 1 : 0) < 0)
        continue;
      if (send(piece->piece, textureRect, imageRect) < 0) return -1;
    }
  }
  return 0;
}

}  // namespace DiVod
