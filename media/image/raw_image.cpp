// The library's two raw image formats: BGRA (a 16-byte header and 32- or 64-bit pixels) and
// DBIM (a BASEIMAGE dumped field by field).
#include <cstring>

#include "media/base/memory.h"
#include "media/image/base_image.h"
#include "media/image/image_loader.h"
#include "media/image/image_size.h"

namespace DiVod {

namespace {

bool ReadOne(StreamSource* src, void* buffer, size_t bytes) {
  return src->functions.Read(buffer, bytes, 1, src->stream) != 0;
}

constexpr uint32_t kBgraChannels8 = 0x08080808;
constexpr uint32_t kBgraChannels16 = 0x10101010;

}  // namespace

int ImageLoader_Bgra(StreamSource* src, BASEIMAGE* out, int headerOnly) {
  uint8_t header[16];
  if (!ReadOne(src, header, sizeof(header))) return -1;
  uint32_t channels;
  int32_t width, height;
  std::memcpy(&channels, header + 4, 4);
  std::memcpy(&width, header + 8, 4);
  std::memcpy(&height, header + 12, 4);
  if (std::memcmp(header, "BGRA", 4) != 0) return -1;
  if (channels != kBgraChannels8 && channels != kBgraChannels16) return -1;
  const int64_t bytes = ImageSize_Product(width, height, 4);
  const int64_t rowBytes16 = ImageSize_Product(width, 8);
  if (bytes < 0 || rowBytes16 < 0) return -1;
  uint8_t* pixels = nullptr;
  if (!headerOnly) {
    // Bytes a file cut short inside the pixel area does not fill are left as allocated.
    pixels = static_cast<uint8_t*>(DV_ALLOC(bytes == 0 ? 1 : static_cast<size_t>(bytes)));
    if (pixels == nullptr) return -1;
    bool ok = true;
    if (channels == kBgraChannels8) {
      ok = bytes == 0 || ReadOne(src, pixels, static_cast<size_t>(bytes));
    } else {
      uint8_t* row = static_cast<uint8_t*>(DV_ALLOC(rowBytes16 == 0 ? 1 : static_cast<size_t>(rowBytes16)));
      ok = row != nullptr;
      for (int y = 0; ok && y < height; ++y) {
        if (rowBytes16 > 0) std::memset(row, 0, static_cast<size_t>(rowBytes16));
        ok = rowBytes16 == 0 || ReadOne(src, row, static_cast<size_t>(rowBytes16));
        uint8_t* dst = pixels + static_cast<size_t>(y) * width * 4;
        // Each u16 channel keeps its high byte.
        for (int i = 0; ok && i < width * 4; ++i) dst[i] = row[i * 2 + 1];
      }
      DV_FREE(row);
    }
    if (!ok) {
      DV_FREE(pixels);
      return -1;
    }
  }
  out->width = width;
  out->height = height;
  out->pitch = width * 4;
  out->pixels = pixels;
  ColorData_SetARGB8(&out->format);
  return 0;
}

namespace {

// The stored shifts and widths are those of the masks: pixel access shifts by them.
bool ChannelsMatchMasks(const ColorData& cd) {
  const uint32_t masks[4] = {cd.redMask, cd.greenMask, cd.blueMask, cd.alphaMask};
  const uint8_t shifts[4] = {cd.redShift, cd.greenShift, cd.blueShift, cd.alphaShift};
  const uint8_t widths[4] = {cd.redWidth, cd.greenWidth, cd.blueWidth, cd.alphaWidth};
  for (int i = 0; i < 4; ++i) {
    uint8_t shift, width;
    ColorData_MaskRun(masks[i], &shift, &width);
    if (shift != shifts[i] || width != widths[i]) return false;
  }
  return cd.spareShift + cd.spareWidth <= 32;
}

// Bytes of pixel data the fields of a DBIM image imply; -1 when they describe no image.
int64_t DbimImpliedSize(const BASEIMAGE& img) {
  if (img.width < 0 || img.height < 0 || img.pitch < 0) return -1;
  // More levels than halvings of an int-sized image, or a face count other than one or a cube.
  if (img.mipmapCount < 0 || img.mipmapCount > 32 || (img.imageCount != 0 && img.imageCount != 6)) return -1;
  const ColorData& cd = img.format;
  if (cd.formatKind > kColorFormatBc7Srgb) return -1;
  if (cd.formatKind == kColorFormatPlain) {
    if (cd.channelCount != 0 && cd.channelBits != 0) {
      if (cd.channelCount > 4 || (cd.channelBits != 8 && cd.channelBits != 16 && cd.channelBits != 32) ||
          cd.bytesPerPixel != cd.channelCount * cd.channelBits / 8) {
        return -1;
      }
    } else if (cd.bytesPerPixel < 1 || cd.bytesPerPixel > 4 || cd.colorBitDepth > 32 ||
               !ChannelsMatchMasks(cd)) {
      return -1;
    }
    const int64_t rowBytes = ImageSize_Product(img.width, cd.bytesPerPixel);
    if (rowBytes < 0 || img.pitch < rowBytes) return -1;
  }
  const int face = BaseImage_DataSize(&img);
  if (face < 0) return -1;
  return ImageSize_Product(face, img.imageCount == 0 ? 1 : img.imageCount);
}

}  // namespace

int ImageLoader_Dbim(StreamSource* src, BASEIMAGE* out, int headerOnly) {
  char magic[4];
  if (!ReadOne(src, magic, 4) || std::memcmp(magic, "DBIM", 4) != 0) return -1;
  std::memset(out, 0, sizeof(*out));
  int32_t sizes[3], counts[2];
  uint32_t dataOffset;
  uint32_t dataSize[2];
  uint8_t* format = reinterpret_cast<uint8_t*>(&out->format);
  if (!ReadOne(src, sizes, 12) || !ReadOne(src, counts, 8) || !ReadOne(src, &dataOffset, 4) ||
      !ReadOne(src, dataSize, 8) || !ReadOne(src, format, 5)) {
    return -1;
  }
  out->width = sizes[0];
  out->height = sizes[1];
  out->pitch = sizes[2];
  out->mipmapCount = counts[0];
  out->imageCount = counts[1];
  ColorData& cd = out->format;
  if (cd.formatKind == kColorFormatPlain && (cd.channelCount == 0 || cd.channelBits == 0)) {
    if (!ReadOne(src, format + 5, 31)) return -1;
    if (cd.colorBitDepth <= 8) {
      if (!ReadOne(src, &cd.maxPaletteIndex, 4)) return -1;
      if (!ReadOne(src, cd.palette, 4u << cd.colorBitDepth)) return -1;
    }
  }
  // The stored fields must describe an image and the data must hold all of it: pixel access
  // trusts them.
  const int64_t implied = DbimImpliedSize(*out);
  if (implied < 0 || dataSize[0] > static_cast<uint32_t>(kImageSizeLimit) || dataSize[0] < implied) {
    std::memset(out, 0, sizeof(*out));
    return -1;
  }
  if (headerOnly) return 0;
  src->functions.Seek(src->stream, dataOffset, 0);
  out->pixels = static_cast<uint8_t*>(DV_ALLOC(dataSize[0] == 0 ? 1 : dataSize[0]));
  if (out->pixels == nullptr) return -1;
  if (dataSize[0] > 0 && !ReadOne(src, out->pixels, dataSize[0])) {
    DV_FREE(out->pixels);
    out->pixels = nullptr;
    return -1;
  }
  return 0;
}

}  // namespace DiVod
