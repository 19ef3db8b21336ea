#pragma once

// The common shape of every image format reader. The loading chain offers the image to the
// readers in a fixed order until one accepts it; each reader reads from the stream's current
// position, returns 0 when it recognised and read the image, anything else when the data is
// not its format or could not be read. On success `out` is complete and owns its pixels (in
// header-only mode a reader may leave the pixels out).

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

}  // namespace DiVod
