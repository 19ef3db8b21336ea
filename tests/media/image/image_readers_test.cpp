// Every sample image of the outside libraries and every committed format fixture through the
// readers: which reader takes each file is logged, nothing crashes or leaks, and BMP files agree
// with the platform reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "media/base/memory.h"
#include "media/image/base_image.h"
#include "media/image/image_loader.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/scratch_files.h"
#include "tests/support/source_folder.h"

namespace {

using namespace DiVod;
using TestSupport::Bytes;
using TestSupport::OwnedImage;
using TestSupport::PixelArgb;

struct NamedReader {
  const char* name;
  ImageLoaderProc reader;
};

const NamedReader kReaders[] = {
    {"bmp", ImageLoader_Bmp},      {"jpeg", ImageLoader_Jpeg}, {"memory-png", ImageLoader_MemoryPng},
    {"png", ImageLoader_Png},      {"tga", ImageLoader_Tga},   {"dds", ImageLoader_Dds},
    {"tiff", ImageLoader_Tiff},    {"bgra", ImageLoader_Bgra}, {"dbim", ImageLoader_Dbim},
    {"platform", ImageLoader_Wic},
};

// The reader the chain would settle on (null when none), its image in out.
const NamedReader* FirstReader(const Bytes& bytes, BASEIMAGE* out, bool withPlatform) {
  for (const NamedReader& r : kReaders) {
    if (r.reader == ImageLoader_Wic && !withPlatform) break;
    if (TestSupport::RunReader(r.reader, bytes, out) == 0) return &r;
  }
  return nullptr;
}

std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

std::string Extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

class ImageReaders : public testing::Test {
 protected:
  static void SetUpTestSuite() { BaseImage_InitSystem(); }
  static void TearDownTestSuite() { BaseImage_TerminateSystem(); }

  // Offers every file below the folder; returns how many a reader took.
  int ReadAll(const std::wstring& folder, const char* set) {
    const std::vector<std::wstring> files = TestSupport::FilesBelow(folder);
    EXPECT_FALSE(files.empty()) << set << ": no files in " << Narrow(folder);
    int taken = 0;
    for (const std::wstring& file : files) {
      const std::string name = Narrow(file);
      SCOPED_TRACE(name);
      const Bytes bytes = TestSupport::ReadFileBytes(folder + L"\\" + file);
      OwnedImage img;
      // libpng's crashers keep the test system's platform decoder busy for seconds each (huge
      // chunk lengths); they are for the built-in readers.
      const bool crasher = name.rfind("crashers\\", 0) == 0;
      const NamedReader* reader = FirstReader(bytes, img.get(), !crasher);
      std::printf("%-10s %-10s %s\n", set, reader != nullptr ? reader->name : "-", name.c_str());
      if (reader == nullptr) continue;
      ++taken;
      EXPECT_GT(img->width, 0);
      EXPECT_GT(img->height, 0);
      if (Extension(name) == "bmp") CompareWithPlatform(bytes, img.get());
    }
    return taken;
  }

  // A BMP file read by the BMP reader agrees with the platform reader, where that one reads it.
  void CompareWithPlatform(const Bytes& bytes, BASEIMAGE* ours) {
    // The platform reader ignores the sign of the height of RLE data (top-down RLE is not a
    // Windows bitmap); the format tests check those files against their bottom-up twins.
    if (bytes.size() >= 34 && (bytes[30] == 1 || bytes[30] == 2) && (bytes[25] & 0x80)) return;
    OwnedImage wic;
    if (TestSupport::RunReader(ImageLoader_Wic, bytes, wic.get()) != 0) return;
    ASSERT_EQ(ours->width, wic->width);
    ASSERT_EQ(ours->height, wic->height);
    const int tolerance = ours->format.colorBitDepth == 16 ? 8 : 0;
    for (int y = 0; y < ours->height; ++y) {
      for (int x = 0; x < ours->width; ++x) {
        const uint32_t a = PixelArgb(ours, x, y), b = PixelArgb(wic.get(), x, y);
        for (int shift = 0; shift < 24; shift += 8) {
          ASSERT_LE(std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)), tolerance)
              << x << "," << y;
        }
      }
    }
  }
};

TEST_F(ImageReaders, TheProjectsFormatFixtures) {
  const int blocks = Mem_GetBlockCount();
  const std::wstring folder = TestSupport::SourceFolderW() + L"\\tests\\fixtures\\image\\formats";
  const size_t count = TestSupport::FilesBelow(folder).size();
  EXPECT_EQ(ReadAll(folder, "fixtures"), static_cast<int>(count)) << "every fixture is read";
  EXPECT_EQ(Mem_GetBlockCount(), blocks);
}

TEST_F(ImageReaders, LibpngSuite) {
  const int blocks = Mem_GetBlockCount();
  ReadAll(TestSupport::DepsTestDataFolder() + L"\\png\\pngsuite", "pngsuite");
  EXPECT_EQ(Mem_GetBlockCount(), blocks);
}

TEST_F(ImageReaders, LibpngTestImages) {
  const int blocks = Mem_GetBlockCount();
  ReadAll(TestSupport::DepsTestDataFolder() + L"\\png\\testpngs", "testpngs");
  EXPECT_EQ(Mem_GetBlockCount(), blocks);
}

TEST_F(ImageReaders, LibjpegTestImages) {
  const int blocks = Mem_GetBlockCount();
  ReadAll(TestSupport::DepsTestDataFolder() + L"\\jpeg", "jpeg");
  EXPECT_EQ(Mem_GetBlockCount(), blocks);
}

TEST_F(ImageReaders, LibtiffTestImages) {
  const int blocks = Mem_GetBlockCount();
  ReadAll(TestSupport::DepsTestDataFolder() + L"\\tiff", "tiff");
  EXPECT_EQ(Mem_GetBlockCount(), blocks);
}

}  // namespace
