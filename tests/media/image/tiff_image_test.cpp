#include "media/image/tiff_image.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "media/base/memory.h"
#include "media/image/base_image.h"
#include "tests/support/image_test_files.h"
#include "tests/support/scratch_files.h"

namespace {

using namespace DiVod;
using TestSupport::ReadImageBytes;

// libtiff's images (palette, grey 8/16, RGB 8/16, LZW, deflate, old-JPEG, fax), tiffcp copies of
// one and two rows per strip and RowsPerStrip patched to 0xFFFFFFFF decode as tiff2rgba -c none
// does; tiled files and what tiff2rgba refuses are refused with nothing left allocated.
TEST(TiffReader, MatchesTiff2rgba) { TestSupport::ExpectMatchesCodecOracles("tiff", ImageLoader_Tiff, 30); }

TEST(TiffReader, HeaderOnlyAllocatesNothing) {
  const std::vector<unsigned char> bytes = TestSupport::ReadFileBytes(TestSupport::TestDataFolder(L"tiff\\rgb-3c-8b.tiff"));
  const int blocks = Mem_GetBlockCount();
  BASEIMAGE image{};
  ASSERT_EQ(ReadImageBytes(ImageLoader_Tiff, bytes, &image, 1), 0);
  EXPECT_EQ(Mem_GetBlockCount(), blocks);
  EXPECT_EQ(image.width, 157);
  EXPECT_EQ(image.height, 151);
  EXPECT_EQ(image.pitch, 157 * 4);
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(image.format.bytesPerPixel, 4);
  EXPECT_EQ(image.format.alphaWidth, 8);
}

TEST(TiffReader, RefusesWhatIsNotTiff) {
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"one byte", {'I'}},
      {"IM", {'I', 'M', 42, 0, 8, 0, 0, 0}},
      {"MI", {'M', 'I', 0, 42, 0, 0, 0, 8}},
      {"II header without directory", {'I', 'I', 42, 0, 8, 0, 0, 0}},
      {"MM wrong magic", {'M', 'M', 0, 43, 0, 0, 0, 8}},
  };
  for (const Case& c : cases) TestSupport::ExpectRefusedCleanly(ImageLoader_Tiff, c.bytes, c.name);
}

// libtiff's errors and warnings reach its process-wide handlers (by default its own, which print
// them), whatever thread reads: a file libtiff cannot read is reported there.
std::vector<std::string> tiffErrors;
void NoteTiffError(const char* module, const char*, va_list) { tiffErrors.push_back(module ? module : ""); }

TEST(TiffReader, LibtiffsErrorsReachItsOwnHandlers) {
  tiffErrors.clear();
  const TIFFErrorHandler previous = TIFFSetErrorHandler(NoteTiffError);
  TestSupport::ExpectRefusedCleanly(ImageLoader_Tiff, {'I', 'I', 42, 0, 8, 0, 0, 0}, "a header without directory");
  TIFFSetErrorHandler(previous);
  EXPECT_FALSE(tiffErrors.empty()) << "libtiff's error went nowhere";
}

TEST(TiffReader, StripHeightFallsBackToTheImageHeight) {
  struct Case {
    const char* name;
    uint32_t rowsPerStrip, height, expected;
  };
  const Case cases[] = {
      {"ordinary strips", 17, 151, 17},
      {"one row", 1, 151, 1},
      {"zero counts as the height", 0, 151, 151},
      {"above the height counts as the height", 0xFFFFFFFFu, 151, 151},
      {"exactly the height", 151, 151, 151},
  };
  for (const Case& c : cases) EXPECT_EQ(Tiff_StripRows(c.rowsPerStrip, c.height), c.expected) << c.name;
}

}  // namespace
