// Damaged files through every codec reader: cut at many lengths, single bits flipped, bytes
// overwritten. No reader may crash or hang; a refusal leaves no pixels, an acceptance owns its
// pixels, and afterwards every block of the library allocator is back.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "media/base/memory.h"
#include "media/image/base_image.h"
#include "media/image/jpeg_image.h"
#include "media/image/png_decoder.h"
#include "media/image/png_image.h"
#include "media/image/tiff_image.h"
#include "tests/support/image_test_files.h"
#include "tests/support/scratch_files.h"

namespace {

using namespace DiVod;

struct Seed {
  const wchar_t* folder;  // under tests/fixtures/image, or testdata when `testdata`
  const wchar_t* name;
  bool testdata;
};

std::vector<std::vector<unsigned char>> Variants(const std::vector<unsigned char>& bytes, unsigned seed) {
  std::vector<std::vector<unsigned char>> variants;
  std::mt19937 random(seed);
  // Every cut in the headers, then cuts spread over the rest.
  for (size_t length = 0; length < bytes.size() && length < 96; ++length) {
    variants.emplace_back(bytes.begin(), bytes.begin() + static_cast<long>(length));
  }
  for (int k = 1; k < 40; ++k) {
    const size_t length = bytes.size() * static_cast<size_t>(k) / 40;
    variants.emplace_back(bytes.begin(), bytes.begin() + static_cast<long>(length));
  }
  // Flips and overwrites, half of them inside the first 128 bytes where the headers are.
  for (int k = 0; k < 240; ++k) {
    std::vector<unsigned char> damaged = bytes;
    const size_t span = (k % 2 == 0 && bytes.size() > 128) ? 128 : bytes.size();
    const size_t at = random() % span;
    if (k % 4 == 3) {
      damaged[at] = static_cast<unsigned char>(random());
    } else {
      damaged[at] ^= static_cast<unsigned char>(1u << (random() % 8));
    }
    variants.push_back(std::move(damaged));
  }
  return variants;
}

TEST(CodecCorruption, CodecReadersSurviveDamagedFiles) {
  const Seed seeds[] = {
      {L"png", L"sweep-c2-d08-w09.png", false},     {L"png", L"sweep-c3-d04-w07.png", false},
      {L"png", L"sweep-c0-d01-w09-key.png", false}, {L"png", L"sweep-c6-d16-w05.png", false},
      {L"png", L"edge-interlaced.png", false},       {L"jpeg", L"testimg-grey.jpg", false},
      {L"jpeg", L"cmyk.jpg", false},                 {L"tiff", L"minisblack-2c-8b-alpha.tiff", true},
      {L"tiff", L"custom_dir_EXIF_GPS.tiff", true},  {L"tiff", L"palette-1c-8b-r2.tiff", false},
  };
  const ImageLoaderProc readers[] = {ImageLoader_MemoryPng, ImageLoader_Png, ImageLoader_Jpeg, ImageLoader_Tiff};
  const int blocksAtStart = Mem_GetBlockCount();
  int reads = 0, accepted = 0;
  unsigned seedNumber = 1;
  for (const Seed& seed : seeds) {
    const std::wstring folder = seed.testdata ? TestSupport::TestDataFolder(seed.folder) : TestSupport::ImageFixtureFolder(seed.folder);
    const std::vector<unsigned char> bytes = TestSupport::ReadFileBytes(folder + L"\\" + seed.name);
    ASSERT_FALSE(bytes.empty()) << TestSupport::Narrow(seed.name);
    int variantIndex = 0;
    for (const std::vector<unsigned char>& variant : Variants(bytes, seedNumber++)) {
      for (ImageLoaderProc reader : readers) {
        // Header-only reads on every fourth variant: the same parsing, a quarter of the time.
        for (int headerOnly = 0; headerOnly < (variantIndex % 4 == 0 ? 2 : 1); ++headerOnly) {
          BASEIMAGE image{};
          const int result = TestSupport::ReadImageBytes(reader, variant, &image, headerOnly);
          ++reads;
          if (result == 0) {
            ++accepted;
            if (headerOnly) {
              EXPECT_EQ(image.pixels, nullptr);
            }
            BaseImage_Free(&image);
          } else {
            ASSERT_EQ(image.pixels, nullptr) << TestSupport::Narrow(seed.name) << " variant " << variantIndex;
          }
        }
      }
      ASSERT_EQ(Mem_GetBlockCount(), blocksAtStart) << TestSupport::Narrow(seed.name) << " variant " << variantIndex;
      ++variantIndex;
    }
  }
  EXPECT_GT(reads, 15000);
  EXPECT_GT(accepted, 1000);
}

}  // namespace
