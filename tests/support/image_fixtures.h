#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/image/base_image.h"
#include "media/image/image_loader.h"

// Image reader tests: the committed format fixtures, readers run over memory bytes, and pixels
// read back as 0xAARRGGBB.
namespace TestSupport {

using Bytes = std::vector<unsigned char>;

// A file of tests/fixtures/image/formats (empty when missing).
Bytes ImageFixture(const std::string& name);
std::vector<std::string> ImageFixtureNames();

// The outside libraries' sample images (png/pngsuite, png/testpngs, jpeg, tiff below it), as a
// Windows path.
std::wstring DepsTestDataFolder();
// Every file below the folder, with paths relative to it (backslashes).
std::vector<std::wstring> FilesBelow(const std::wstring& folder);

// Runs one reader over the bytes as the loading chain does (a memory stream at its start, the
// record zeroed); the reader's result.
int RunReader(DiVod::ImageLoaderProc reader, const Bytes& bytes, DiVod::BASEIMAGE* out, int headerOnly = 0);

// A BASEIMAGE that frees its pixels.
struct OwnedImage {
  DiVod::BASEIMAGE image{};
  ~OwnedImage() { DiVod::BaseImage_Free(&image); }
  DiVod::BASEIMAGE* operator->() { return &image; }
  DiVod::BASEIMAGE* get() { return &image; }
};

uint32_t PixelArgb(DiVod::BASEIMAGE* img, int x, int y);

// A BMP file: the 14-byte file header, the 40-byte header, extra (palette or masks), the data.
Bytes MakeBmp(int width, int height, int bits, int compression, const Bytes& extra, const Bytes& data);

// Little-endian helpers for building files in tests.
void PutU16(Bytes& b, uint32_t v);
void PutU32(Bytes& b, uint32_t v);

}  // namespace TestSupport
