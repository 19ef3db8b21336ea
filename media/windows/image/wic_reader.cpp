// The platform image reader: whatever Windows Imaging Component decodes (GIF, ICO, and the
// formats the built-in readers decline), read from memory streams only.
#include <wincodec.h>

#include <cstring>

#include "media/base/memory.h"
#include "media/base/win_api.h"
#include "media/image/base_image.h"
#include "media/image/image_loader.h"
#include "media/image/image_size.h"
#include "media/image/wic_factory.h"

namespace DiVod {

namespace {

// The identifiers are spelled out here so that no import library is needed for them.
constexpr GUID kClsidWicImagingFactory = {
    0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
constexpr GUID kIidWicImagingFactory = {
    0xec5ec8a9, 0xc395, 0x4314, {0x9c, 0x77, 0x54, 0xd7, 0xa9, 0x35, 0xff, 0x70}};
constexpr GUID WicPixelFormatBgrFamily(uint8_t last) {
  // These formats differ only in the last byte of their identifier, so it is the only part passed
  // in.
  return {0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, last}};
}
constexpr GUID kFormat32bppBGRA = WicPixelFormatBgrFamily(0x0f);
constexpr GUID kFormat32bppBGR = WicPixelFormatBgrFamily(0x0e);
constexpr GUID kFormat24bppBGR = WicPixelFormatBgrFamily(0x0c);
constexpr GUID kFormat24bppRGB = WicPixelFormatBgrFamily(0x0d);
constexpr GUID kFormat32bppRGBA = {
    0xf5c7ad2d, 0x6a8d, 0x43dd, {0xa7, 0xa8, 0xa2, 0x99, 0x35, 0x26, 0x1a, 0xe9}};
constexpr GUID kFormat32bppRGB = {
    0xd98c6b95, 0x3efe, 0x47d6, {0xbb, 0x25, 0xeb, 0x17, 0x48, 0xab, 0x0c, 0xf1}};

// Shared by all threads that decode. It stays null until Wic_CreateFactory succeeds, and while it
// is null ImageLoader_Wic declines every image.
IWICImagingFactory* g_factory = nullptr;
// Set by Wic_CreateFactory even when no factory could be made, and not cleared by
// Wic_ReleaseFactory.
int g_builtInFirst = 0;

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// COM is set up once on every thread that decodes (the loader threads included); a thread whose
// apartment is already set keeps it.
void EnsureComOnThisThread() {
  thread_local bool initialised = false;
  if (initialised) return;
  // Set before the call, so a failed attempt is not repeated on this thread.
  initialised = true;
  if (WinApi.CoInitializeEx != nullptr) WinApi.CoInitializeEx(nullptr, COINIT_MULTITHREADED);
}

// Takes the pointer by reference to clear it after the release. Null is accepted, so the clean-up
// can run after any step of a decode.
template <typename T>
void ReleaseCom(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

}  // namespace

int Wic_CreateFactory() {
  WinApi_EnsureLoaded();
  EnsureComOnThisThread();
  // The entry point is tested because it may not have been loaded. The result is 0 either way;
  // only g_factory shows whether a factory exists.
  if (WinApi.CoCreateInstance != nullptr) {
    WinApi.CoCreateInstance(kClsidWicImagingFactory, nullptr, CLSCTX_INPROC_SERVER, kIidWicImagingFactory,
                            reinterpret_cast<void**>(&g_factory));
  }
  g_builtInFirst = 1;
  return 0;
}

int Wic_ReleaseFactory() {
  ReleaseCom(g_factory);
  return 0;
}

int Wic_IsBuiltInFirst() { return g_builtInFirst; }

// Runs the decode as a single pass of a do-while loop: a failed step breaks out to the shared
// clean-up with result still -1. out gets its size and pixels only after everything has succeeded,
// but its format may already have changed on a failure. Pixels are decoded for a header request
// too.
int ImageLoader_Wic(StreamSource* src, BASEIMAGE* out, int /*headerOnly*/) {
  // The read function serves as the type check: only a memory stream has this one, and the cast to
  // MemStream below depends on it.
  if (g_factory == nullptr || src->functions.Read != File_GetMemStreamFunctions()->Read) return -1;
  EnsureComOnThisThread();
  const MemStream* memory = static_cast<const MemStream*>(src->stream);
  IWICStream* stream = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICFormatConverter* converter = nullptr;
  uint8_t* pixels = nullptr;
  int result = -1;
  do {
    if (FAILED(g_factory->CreateStream(&stream))) break;
    // The WIC stream reads the caller's memory in place without copying it, so it must be released
    // before that memory goes away; this happens before the return.
    if (FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(memory->data), memory->size))) break;
    if (FAILED(g_factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)))
      break;
    // Only frame 0 is read, so an animated GIF gives its first picture.
    if (FAILED(decoder->GetFrame(0, &frame))) break;
    UINT width = 0, height = 0;
    WICPixelFormatGUID format{};
    if (FAILED(frame->GetSize(&width, &height)) || FAILED(frame->GetPixelFormat(&format))) break;
    bool convert = false;
    ColorData& cd = out->format;
    if (SameGuid(format, kFormat32bppBGRA)) {
      ColorData_SetARGB8(&cd);
    } else if (SameGuid(format, kFormat32bppRGBA)) {
      // The names run in opposite directions: bytes stored as R, G, B, A read as a little-endian
      // 32-bit value with alpha on top and red at the bottom, which is ABGR.
      ColorData_SetABGR8(&cd);
    } else if (SameGuid(format, kFormat32bppBGR)) {
      ColorData_SetXRGB8(&cd);
    } else if (SameGuid(format, kFormat32bppRGB)) {
      ColorData_FromMasks(&cd, 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 0);
    } else if (SameGuid(format, kFormat24bppBGR)) {
      ColorData_SetRGB8(&cd);
    } else if (SameGuid(format, kFormat24bppRGB)) {
      ColorData_SetBGR8(&cd);
    } else {
      ColorData_SetARGB8(&cd);
      // Any other format, such as the palette indices of a GIF, is converted to 32bppBGRA, the
      // layout that ColorData_SetARGB8 describes.
      convert = true;
    }
    // Rows are packed without padding: 5 pixels of 24 bits take 15 bytes. CopyPixels is given the
    // same pitch.
    const int64_t pitch = ImageSize_Product(cd.bytesPerPixel, width);
    const int64_t bytes = ImageSize_Product(pitch, height);
    // Besides a size reported as negative, this turns away an image with no pixels, so the
    // allocation is never for 0 bytes.
    if (pitch < 0 || bytes <= 0) break;
    pixels = static_cast<uint8_t*>(DV_ALLOC(static_cast<size_t>(bytes)));
    if (pixels == nullptr) break;
    // Borrowed from frame or converter without a reference of its own, so it is not released
    // below.
    IWICBitmapSource* source = frame;
    if (convert) {
      BOOL can = FALSE;
      if (FAILED(g_factory->CreateFormatConverter(&converter))) break;
      if (FAILED(converter->CanConvert(format, kFormat32bppBGRA, &can)) || !can) break;
      if (FAILED(converter->Initialize(frame, kFormat32bppBGRA, WICBitmapDitherTypeErrorDiffusion, nullptr,
                                       0.0, WICBitmapPaletteTypeMedianCut))) {
        break;
      }
      source = converter;
    }
    const WICRect whole{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
    if (FAILED(source->CopyPixels(&whole, static_cast<UINT>(pitch), static_cast<UINT>(bytes), pixels))) break;
    out->width = static_cast<int>(width);
    out->height = static_cast<int>(height);
    out->pitch = static_cast<int>(pitch);
    out->pixels = pixels;
    out->mipmapCount = 0;
    out->imageCount = 0;
    // The pixels now belong to out. Clearing the local pointer keeps the clean-up below from
    // freeing them.
    pixels = nullptr;
    result = 0;
  } while (false);
  DV_FREE(pixels);
  // Released in reverse order of creation, so each object goes before the one it reads from.
  ReleaseCom(converter);
  ReleaseCom(frame);
  ReleaseCom(decoder);
  ReleaseCom(stream);
  return result;
}

}  // namespace DiVod
