#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/image/base_image.h"
#include "media/image/image_loader.h"

// Test sets of the image readers and the calls every reader test makes: the libraries' sample
// images and the committed fixtures by folder, a reader run over a memory stream, and pixels
// resolved to 0xAARRGGBB whatever the format.
namespace TestSupport {

// Folder of the outside libraries' sample images ("png/pngsuite", "jpeg", "tiff", ...).
std::wstring TestDataFolder(const std::wstring& sub);
// Folder under tests/fixtures/image of the repository.
std::wstring ImageFixtureFolder(const std::wstring& sub);

// File names (not paths) in the folder ending in `extension` (case-insensitive), sorted.
std::vector<std::wstring> ListFiles(const std::wstring& folder, const std::wstring& extension);

std::string Narrow(const std::wstring& text);

// Runs the reader over a memory stream of the bytes. `out` is zeroed first.
int ReadImageBytes(DiVod::ImageLoaderProc reader, const std::vector<unsigned char>& bytes, DiVod::BASEIMAGE* out,
                   int headerOnly = 0);

// The pixel as 0xAARRGGBB: palette formats through their palette, alpha 255 for formats without
// alpha.
uint32_t ImageArgbAt(const DiVod::BASEIMAGE& image, int x, int y);

}  // namespace TestSupport
