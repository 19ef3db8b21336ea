// The image loading chain: an image file or memory block offered to the readers in a fixed
// order until one accepts it, then adjusted as the caller asked.
#include "media/image/image_loader.h"

#include <cstring>

#include "media/base/memory.h"
#include "media/image/base_image.h"
#include "media/image/base_image_edit.h"
#include "media/image/bmp_image.h"
#include "media/image/dds_image.h"
#include "media/image/wic_factory.h"

namespace DiVod {

// Order decides the result when more than one reader would accept the same data: the first to
// return 0 wins. The closing null is what ends the walk in TryTable.
const ImageLoaderProc ImageLoaderTable_BuiltIn[] = {
    ImageLoader_Bmp, ImageLoader_Jpeg, ImageLoader_MemoryPng, ImageLoader_Png,  ImageLoader_Tga,
    ImageLoader_Dds, ImageLoader_Tiff, ImageLoader_Bgra,      ImageLoader_Dbim, nullptr,
};

const ImageLoaderProc ImageLoaderTable_Platform[] = {ImageLoader_Wic, nullptr};

// The static is zeroed when first used and handed out by reference, so an assignment through it
// changes what later ImageLoad_InitParams calls copy, not params already filled.
ImageLoadSettings& ImageLoad_Settings() {
  static ImageLoadSettings settings{};
  return settings;
}

// Copies the whole array, empty slots included; ImageLoad_TryLoaders skips the null ones.
int ImageLoad_InitUserLoaders(ImageLoadParams* p, int headerOnly) {
  const ImageLoadSettings& s = ImageLoad_Settings();
  std::memcpy(p->userLoaders, s.userLoaders, sizeof(p->userLoaders));
  p->userLoaderCount = s.userLoaderCount;
  p->headerOnly = headerOnly;
  return 0;
}

int ImageLoad_InitParams(ImageLoadParams* p, int headerOnly) {
  ImageLoad_InitUserLoaders(p, headerOnly);
  p->fileAccess = *File_GetAccessFunctions();
  p->fileStream = *File_GetStreamFunctions();
  p->memStream = *File_GetMemStreamFunctions();
  const ImageLoadSettings& s = ImageLoad_Settings();
  p->premultipliedAlpha = s.premultipliedAlpha;
  p->convertCompressed = s.convertCompressed;
  p->transColorMode = s.transColorMode;
  p->transColor = s.transColor;
  return 0;
}

namespace {

// Undoes what a refusing reader left behind: the moved stream position and a half-filled image.
// Clearing the image also drops any pixel pointer in it, so a reader has to free its own pixels
// before it refuses.
void Rewind(StreamSource* src, BASEIMAGE* out) {
  src->functions.Seek(src->stream, 0, 0);
  std::memset(out, 0, sizeof(*out));
}

bool TryTable(const ImageLoaderProc* table, int headerOnly, StreamSource* src, BASEIMAGE* out) {
  for (; *table != nullptr; ++table) {
    Rewind(src, out);
    if ((*table)(src, out, headerOnly) == 0) return true;
  }
  return false;
}

// The keying loop compares whole 32-bit pixels, so the masks must match exactly; an image with the
// same depth but another channel order has to be converted first.
bool IsExactlyArgb8(const ColorData& cd) {
  return cd.formatKind == kColorFormatPlain && cd.channelCount == 0 && cd.channelBits == 0 &&
         cd.colorBitDepth == 32 && cd.bytesPerPixel == 4 && cd.floatFlag == 0 && cd.spareMask == 0 &&
         cd.alphaMask == 0xFF000000u && cd.redMask == 0xFF0000u && cd.greenMask == 0xFF00u &&
         cd.blueMask == 0xFFu;
}

// The transparent colour keyed out of an image without alpha: everything becomes ARGB8 and the
// pixels of that colour fully transparent.
int KeyOutTransparentColour(BASEIMAGE* img, uint32_t colour) {
  if (BaseImage_DecodeDxt(img, 1) != 0) return -1;
  if (!IsExactlyArgb8(img->format)) {
    // The shallow copy keeps hold of the old pixels while img receives a new block. If the
    // allocation fails, img gets the old pixels back, so the caller still has one valid image to
    // free.
    BASEIMAGE copy = *img;
    if (BaseImage_AllocARGB8(copy.width, copy.height, img) != 0) {
      *img = copy;
      return -1;
    }
    BaseImage_CopyAt(0, 0, &copy, img);
    BaseImage_Free(&copy);
  }
  // The setting carries no alpha, so full alpha is added: 0x00FF00FF matches only pixels equal to
  // 0xFFFF00FF. A match becomes 0 in all four channels, because premultiplied colour under zero
  // alpha must be zero too.
  const uint32_t key = colour | 0xFF000000u;
  for (int y = 0; y < img->height; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(img->pixels + static_cast<size_t>(y) * img->pitch);
    for (int x = 0; x < img->width; ++x) {
      if (row[x] == key) row[x] = 0;
    }
  }
  return 0;
}

// Moves the image into a DIB. The two output pointers are written only on success, and on -1 the
// image is not freed here but by ImageLoad_Run's failure branch.
int HandOverAsDib(BASEIMAGE* img, DibInfo** dibInfo, uint8_t** dibBits) {
  BaseImage_DecodeDxt(img, 1);
  DibInfo* info = static_cast<DibInfo*>(DV_ALLOC(sizeof(DibInfo)));
  if (info == nullptr) return -1;
  uint8_t* bits = nullptr;
  const int result = BaseImage_ToDibInfo(img, info, &bits, 0, 0);
  if (result == -1) {
    DV_FREE(info);
    return -1;
  }
  // Only a result of 1 releases the image's pixels here; after any other success they are left
  // alone.
  if (result == 1) BaseImage_Free(img);
  *dibInfo = info;
  *dibBits = bits;
  return 0;
}

}  // namespace

// Registered loaders come first and are not told about header-only mode, since their signature has
// no argument for it. The loop stops at the array size even if the count is larger.
int ImageLoad_TryLoaders(ImageLoadParams* p, StreamSource* src, BASEIMAGE* out) {
  std::memset(out, 0, sizeof(*out));
  for (int i = 0; i < p->userLoaderCount && i < kImageUserLoaderMax; ++i) {
    Rewind(src, out);
    if (p->userLoaders[i] != nullptr && p->userLoaders[i](src, out) == 0) return 0;
  }
  // Read once, so both tests below see the same answer and the platform table is tried exactly
  // once, either before or after the built-in readers.
  const int builtInFirst = Wic_IsBuiltInFirst();
  if (!builtInFirst && TryTable(ImageLoaderTable_Platform, p->headerOnly, src, out)) return 0;
  if (TryTable(ImageLoaderTable_BuiltIn, p->headerOnly, src, out)) return 0;
  if (builtInFirst && TryTable(ImageLoaderTable_Platform, p->headerOnly, src, out)) return 0;
  return -1;
}

namespace {

// The whole file in a library block; null when it cannot be opened, sized or read.
uint8_t* ReadWholeFile(const FileAccessFunctions& access, const wchar_t* path, uint32_t* size) {
  void* file = access.Open(path, 0, 1, 0);
  if (file == nullptr) return nullptr;
  // The position at the end of the file is its length; the second seek returns to the start for
  // the read.
  access.Seek(file, 0, 2);
  const int64_t length = access.Tell(file);
  access.Seek(file, 0, 0);
  uint8_t* buffer = nullptr;
  // An empty file still gets a one-byte block, so null always means failure. The read asks for one
  // item of the full length, so a short read does not return 1 and the block is dropped.
  if (length >= 0 && length <= 0x7FFFFFFF) {
    buffer = static_cast<uint8_t*>(DV_ALLOC(length == 0 ? 1 : static_cast<size_t>(length)));
    if (buffer != nullptr && length > 0 && access.Read(buffer, static_cast<size_t>(length), 1, file) != 1) {
      DV_FREE(buffer);
      buffer = nullptr;
    }
  }
  access.Close(file);
  *size = static_cast<uint32_t>(length);
  return buffer;
}

}  // namespace

// Runs one request from bytes to finished image: get the data into memory, let the readers decode
// it, adjust the image, then hand it over. The file buffer stays alive until the end and is freed
// on each path that leaves after it was read.
int ImageLoad_Run(ImageLoadParams* p, const wchar_t* path, const void* data, int size, int fromMemory,
                  int wantDib, int reverse, int keepTransparentColour, BASEIMAGE* out, DibInfo** dibInfo,
                  uint8_t** dibBits) {
  uint8_t* fileBuffer = nullptr;
  uint32_t length = 0;
  if (!fromMemory) {
    if (path == nullptr) return -1;
    fileBuffer = ReadWholeFile(p->fileAccess, path, &length);
    if (fileBuffer == nullptr) return -1;
    data = fileBuffer;
  } else {
    if (data == nullptr || size < 0) return -1;
    length = static_cast<uint32_t>(size);
  }
  void* stream = MemStream_Open(data, length);
  if (stream == nullptr) {
    DV_FREE(fileBuffer);
    return -1;
  }
  StreamSource src{p->memStream, stream};
  BASEIMAGE img;
  const int found = ImageLoad_TryLoaders(p, &src, &img);
  p->memStream.Close(stream);
  if (found != 0) {
    DV_FREE(fileBuffer);
    return -1;
  }
  int result = 0;
  // Header-only results skip every adjustment and the DIB, as the image may have no pixels to work
  // on.
  if (p->headerOnly) {
    if (out != nullptr) *out = img;
  } else {
    // Mirroring moves single pixels, so compressed blocks are decoded first, whatever
    // convertCompressed says.
    if (reverse == 1) {
      BaseImage_DecodeDxt(&img, 1);
      // Blocks of a format that stays compressed are not pixels: such an image is not mirrored.
      if (img.format.formatKind == kColorFormatPlain) BaseImage_MirrorX(&img);
    }
    if (p->convertCompressed) BaseImage_DecodeDxt(&img, 1);
    if (p->premultipliedAlpha) {
      // Keying replaces premultiplication only when the image has no alpha, the mode is exactly 1
      // and the caller did not ask to keep the colour. In all other cases the alpha is multiplied
      // in.
      if (img.format.alphaWidth == 0 && p->transColorMode == 1 && !keepTransparentColour) {
        result = KeyOutTransparentColour(&img, p->transColor);
      } else {
        result = BaseImage_PremultiplyAlpha(&img);
      }
    }
    // The image has one owner afterwards: the DIB, out, or nobody, in which case it is freed. On
    // failure out is never written.
    if (result == 0 && wantDib) {
      result = HandOverAsDib(&img, dibInfo, dibBits);
    } else if (result == 0 && out != nullptr) {
      *out = img;
    } else if (result == 0) {
      BaseImage_Free(&img);
    }
    if (result != 0) {
      BaseImage_Free(&img);
      result = -1;
    }
  }
  DV_FREE(fileBuffer);
  return result;
}

int ImageLoad_RunDefault(const wchar_t* path, const void* data, int size, int fromMemory, int wantDib,
                         int reverse, int keepTransparentColour, BASEIMAGE* out, DibInfo** dibInfo,
                         uint8_t** dibBits) {
  ImageLoadParams p;
  ImageLoad_InitParams(&p, 0);
  return ImageLoad_Run(&p, path, data, size, fromMemory, wantDib, reverse, keepTransparentColour, out,
                       dibInfo, dibBits);
}

// Loads the colour image first, and only its failure is an error. A missing or unreadable alpha
// image, or an unknown alphaKind, yields 1 with the colour image kept.
int ImageLoad_WithAlphaImage(ImageLoadParams* p, const wchar_t* colourPath, const void* colourData,
                             int colourSize, int colourFromMemory, const void* alphaData, int alphaSize,
                             int alphaKind, BASEIMAGE* colourOut, BASEIMAGE* alphaOut, int reverse,
                             int keepTransparentColour) {
  if (ImageLoad_Run(p, colourPath, colourData, colourSize, colourFromMemory, 0, reverse,
                    keepTransparentColour, colourOut, nullptr, nullptr) != 0) {
    return -1;
  }
  if (alphaOut == nullptr) return 1;
  int loaded = -1;
  if (alphaKind == 0) {
    // Without a path there is no name to derive the alpha file from. A colour image read from
    // memory can still have one if its path is passed along.
    if (colourPath == nullptr) return 1;
    wchar_t name[3072 / sizeof(wchar_t)];
    ImageLoad_AlphaFileName(colourPath, name, sizeof(name));
    // The alpha image is mirrored like the colour image so the two stay aligned, but the caller's
    // keepTransparentColour is not applied to it.
    loaded = ImageLoad_Run(p, name, nullptr, 0, 0, 0, reverse, 0, alphaOut, nullptr, nullptr);
  } else if (alphaKind == 1) {
    loaded = ImageLoad_Run(p, nullptr, alphaData, alphaSize, 1, 0, reverse, 0, alphaOut, nullptr, nullptr);
  }
  return loaded == 0 ? 0 : 1;
}

// Finds where the extension starts, then writes stem, "_a" and extension. For img.d/pic the dot at
// index 3 is forgotten at the slash, so the stem is all 9 characters and the result is
// img.d/pic_a.
int ImageLoad_AlphaFileName(const wchar_t* path, wchar_t* buffer, int bufferBytes) {
  const int capacity = bufferBytes / static_cast<int>(sizeof(wchar_t));
  if (capacity <= 0) return 0;
  // The extension is the file name's own: a dot in a folder name does not count.
  int dot = -1;
  int length = 0;
  for (; path[length] != L'\0'; ++length) {
    if (path[length] == L'.') dot = length;
    if (path[length] == L'\\' || path[length] == L'/') dot = -1;
  }
  const int stem = dot < 0 ? length : dot;
  int written = 0;
  // Characters that no longer fit are dropped, with one place kept for the terminator: with room
  // for 8, pic.png becomes pic_a.p.
  auto put = [&](wchar_t c) {
    if (written < capacity - 1) buffer[written++] = c;
  };
  for (int i = 0; i < stem; ++i) put(path[i]);
  put(L'_');
  put(L'a');
  for (int i = stem; i < length; ++i) put(path[i]);
  buffer[written] = L'\0';
  return 0;
}

}  // namespace DiVod
