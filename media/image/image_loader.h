#pragma once

// The common shape of every image format reader. The loading chain offers the image to the
// readers in a fixed order until one accepts it; each reader reads from the stream's current
// position, returns 0 when it recognised and read the image, anything else when the data is
// not its format or could not be read. On success `out` is complete and owns its pixels (in
// header-only mode a reader may leave the pixels out).

#include <cstdint>

#include "media/base/file_stream.h"

namespace DiVod {

struct BASEIMAGE;

// What a reader reads from: a copy of the stream functions and the stream they work on. The
// chain always hands the readers a memory stream.
struct StreamSource {
  StreamFunctions functions;
  void* stream;
};

using ImageLoaderProc = int (*)(StreamSource* src, BASEIMAGE* out, int headerOnly);

// The built-in readers, in the chain's order.
int ImageLoader_Bmp(StreamSource* src, BASEIMAGE* out, int headerOnly);
int ImageLoader_Jpeg(StreamSource* src, BASEIMAGE* out, int headerOnly);
int ImageLoader_MemoryPng(StreamSource* src, BASEIMAGE* out, int headerOnly);
int ImageLoader_Png(StreamSource* src, BASEIMAGE* out, int headerOnly);
int ImageLoader_Tga(StreamSource* src, BASEIMAGE* out, int headerOnly);
int ImageLoader_Dds(StreamSource* src, BASEIMAGE* out, int headerOnly);
int ImageLoader_Tiff(StreamSource* src, BASEIMAGE* out, int headerOnly);
int ImageLoader_Bgra(StreamSource* src, BASEIMAGE* out, int headerOnly);
int ImageLoader_Dbim(StreamSource* src, BASEIMAGE* out, int headerOnly);

// The platform reader (Windows Imaging Component), tried after the built-in ones once the
// base-image module has started.
int ImageLoader_Wic(StreamSource* src, BASEIMAGE* out, int headerOnly);

// Null-terminated reader lists: the built-in readers in the order above, and the platform reader.
extern const ImageLoaderProc ImageLoaderTable_BuiltIn[];
extern const ImageLoaderProc ImageLoaderTable_Platform[];

// A loader the program registers itself; tried before every table.
using UserImageLoaderProc = int (*)(StreamSource* src, BASEIMAGE* out);

constexpr int kImageUserLoaderMax = 10;

// Everything one load request needs, copied when the request is made so later setting changes
// never reach a queued load.
struct ImageLoadParams {
  UserImageLoaderProc userLoaders[kImageUserLoaderMax];
  int32_t userLoaderCount;
  int32_t headerOnly;
  FileAccessFunctions fileAccess;
  StreamFunctions fileStream;
  StreamFunctions memStream;
  int32_t premultipliedAlpha;
  int32_t convertCompressed;
  // 1: with premultiplied alpha, pixels of the transparent colour become fully transparent.
  int32_t transColorMode;
  uint32_t transColor;  // 0x00RRGGBB
};

// The process-wide values ImageLoad_InitParams copies; all 0 at load.
struct ImageLoadSettings {
  UserImageLoaderProc userLoaders[kImageUserLoaderMax];
  int32_t userLoaderCount;
  int32_t premultipliedAlpha;
  int32_t convertCompressed;
  int32_t transColorMode;
  uint32_t transColor;
};

ImageLoadSettings& ImageLoad_Settings();

struct DibInfo;

int ImageLoad_InitUserLoaders(ImageLoadParams* p, int headerOnly);
int ImageLoad_InitParams(ImageLoadParams* p, int headerOnly);
// 0 when a reader accepted the stream (out filled), else -1.
int ImageLoad_TryLoaders(ImageLoadParams* p, StreamSource* src, BASEIMAGE* out);
// Loads the file at path (fromMemory 0) or the size bytes at data, then mirrors (reverse exactly
// 1), decodes, premultiplies or keys out the transparent colour, and hands the image over as a
// BASEIMAGE or, with wantDib, as a top-down DIB (dibInfo and dibBits become the caller's).
int ImageLoad_Run(ImageLoadParams* p, const wchar_t* path, const void* data, int size, int fromMemory,
                  int wantDib, int reverse, int keepTransparentColour, BASEIMAGE* out, DibInfo** dibInfo,
                  uint8_t** dibBits);
int ImageLoad_RunDefault(const wchar_t* path, const void* data, int size, int fromMemory, int wantDib,
                         int reverse, int keepTransparentColour, BASEIMAGE* out, DibInfo** dibInfo,
                         uint8_t** dibBits);
// 0 both images loaded, 1 the colour image only, -1 the colour image failed. alphaKind 0: the
// alpha image is the file named by ImageLoad_AlphaFileName; 1: the alphaSize bytes at alphaData.
int ImageLoad_WithAlphaImage(ImageLoadParams* p, const wchar_t* colourPath, const void* colourData,
                             int colourSize, int colourFromMemory, const void* alphaData, int alphaSize,
                             int alphaKind, BASEIMAGE* colourOut, BASEIMAGE* alphaOut, int reverse,
                             int keepTransparentColour);
// "_a" before the extension of the file name (pic.png -> pic_a.png, img/pic -> img/pic_a). Always 0.
int ImageLoad_AlphaFileName(const wchar_t* path, wchar_t* buffer, int bufferBytes);

}  // namespace DiVod
