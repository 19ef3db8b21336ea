// Cut and bit-flipped copies of every BMP, TGA, DDS, BGRA and DBIM fixture through the readers:
// each must answer without crashing or hanging, and whatever it allocated must come back.
#include <gtest/gtest.h>

#include <cstring>

#include "media/base/memory.h"
#include "media/image/base_image.h"
#include "media/image/dds_image.h"
#include "media/image/image_loader.h"
#include "media/image/pixel_access.h"
#include "tests/support/image_fixtures.h"

namespace {

using namespace DiVod;
using TestSupport::Bytes;

// The readers of these formats and what is done with an image one of them accepts: decoded and
// every pixel read, as the graph code would.
void OfferToReaders(const Bytes& bytes, int* accepted) {
  const ImageLoaderProc readers[] = {ImageLoader_Bmp, ImageLoader_Tga, ImageLoader_Dds, ImageLoader_Bgra,
                                     ImageLoader_Dbim};
  for (ImageLoaderProc reader : readers) {
    for (int headerOnly : {0, 1}) {
      BASEIMAGE img;
      if (TestSupport::RunReader(reader, bytes, &img, headerOnly) != 0) {
        EXPECT_EQ(img.pixels, nullptr);
        continue;
      }
      ++*accepted;
      if (!headerOnly && img.pixels != nullptr && BaseImage_DecodeDxt(&img, 1) == 0 &&
          img.format.formatKind == kColorFormatPlain && img.format.bytesPerPixel != 0) {
        // Every pixel of a small image; the corners and the middle of a large one.
        uint32_t sum = 0;
        if (int64_t{img.width} * img.height <= 0x10000) {
          for (int y = 0; y < img.height; ++y) {
            for (int x = 0; x < img.width; ++x) sum += BaseImage_ReadPixelARGB(&img, x, y);
          }
        } else {
          for (int y : {0, img.height / 2, img.height - 1}) {
            for (int x : {0, img.width / 2, img.width - 1}) sum += BaseImage_ReadPixelARGB(&img, x, y);
          }
        }
        EXPECT_GE(sum, 0u);
      }
      BaseImage_Free(&img);
    }
  }
}

// A raw-format pair made here: the committed fixtures hold no BGRA or DBIM files of their own
// besides the references.
Bytes DbimOf(const Bytes& bgraReference) {
  BASEIMAGE img;
  if (TestSupport::RunReader(ImageLoader_Bgra, bgraReference, &img) != 0) return {};
  Bytes b = {'D', 'B', 'I', 'M'};
  for (int v : {img.width, img.height, img.pitch, 0, 0}) TestSupport::PutU32(b, static_cast<uint32_t>(v));
  TestSupport::PutU32(b, 72);
  TestSupport::PutU32(b, static_cast<uint32_t>(img.pitch * img.height));
  TestSupport::PutU32(b, 0);
  const uint8_t* format = reinterpret_cast<const uint8_t*>(&img.format);
  b.insert(b.end(), format, format + 36);
  b.insert(b.end(), img.pixels, img.pixels + img.pitch * img.height);
  BaseImage_Free(&img);
  return b;
}

// Cut and flipped copies of the fixtures whose names start with prefix (and, for the reference
// files, a DBIM copy of each).
void Sweep(const std::string& prefix, int minimumVariants) {
  std::vector<Bytes> files;
  for (const std::string& name : TestSupport::ImageFixtureNames()) {
    const bool reference = name.size() > 4 && name.substr(name.size() - 4) == ".ref";
    if (reference || name.rfind(prefix, 0) != 0) continue;
    files.push_back(TestSupport::ImageFixture(name));
  }
  if (prefix == "ref") {
    for (const std::string& name : TestSupport::ImageFixtureNames()) {
      if (name.size() > 4 && name.substr(name.size() - 4) == ".ref") {
        files.push_back(TestSupport::ImageFixture(name));
        files.push_back(DbimOf(files.back()));
      }
    }
  }
  ASSERT_GE(files.size(), 4u);
  const int blocks = Mem_GetBlockCount();
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  int variants = 0, accepted = 0;
  for (const Bytes& file : files) {
    if (file.empty()) continue;
    // Cuts: through the headers, then a few further in.
    for (size_t length = 0; length < file.size(); length += length < 140 ? 5 : 1 + file.size() / 6) {
      OfferToReaders(Bytes(file.begin(), file.begin() + length), &accepted);
      ++variants;
    }
    // Flips: single bits anywhere, weighted towards the headers, and whole bytes set to extremes.
    for (int i = 0; i < 24; ++i) {
      Bytes flipped = file;
      const size_t span = i % 2 ? file.size() : std::min<size_t>(file.size(), 128);
      const size_t at = next() % span;
      if (i % 4 == 3) {
        flipped[at] = (next() & 1) ? 0xFF : 0x00;
      } else {
        flipped[at] ^= static_cast<uint8_t>(1u << (next() % 8));
      }
      OfferToReaders(flipped, &accepted);
      ++variants;
    }
  }
  EXPECT_GE(variants, minimumVariants);
  EXPECT_GT(accepted, 0);
  EXPECT_EQ(Mem_GetBlockCount(), blocks) << "every reader frees what it allocated";
}

TEST(ImageCorruption, BmpFiles) { Sweep("bmp_", 900); }
TEST(ImageCorruption, ImageMagickBmpFiles) { Sweep("im_", 200); }
TEST(ImageCorruption, TgaFiles) { Sweep("tga_", 1000); }
TEST(ImageCorruption, DdsFiles) { Sweep("dds_", 100); }
TEST(ImageCorruption, BgraAndDbimFiles) { Sweep("ref", 2000); }

}  // namespace
