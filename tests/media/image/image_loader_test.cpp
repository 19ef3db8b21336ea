/*
 * Tests for the image loading chain: the order in which readers are offered a file, the changes
 * made to the picture afterwards (mirroring, transparent colour, premultiplied alpha), the alpha
 * image beside a colour image, and DIB output. Input is either a tiny BMP or BGRA file built in
 * memory, where expected pixels can be worked out by hand, or a stored fixture that is compared
 * with what a single reader gives. Tests in the ImageLoadChain fixture share one set of load
 * parameters and must give back whatever blocks they cause to be allocated, because the block
 * count is compared before and after.
 */
#include "media/image/image_loader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <thread>

#include "media/base/memory.h"
#include "media/image/base_image.h"
#include "media/image/bmp_image.h"
#include "media/image/pixel_access.h"
#include "media/windows/image/dib_bitmap.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/image_test_files.h"
#include "tests/support/scratch_files.h"

namespace {

using namespace DiVod;
using TestSupport::Bytes;
using TestSupport::OwnedImage;
using TestSupport::PixelArgb;
using TestSupport::PutU32;
using TestSupport::RunReader;

// A top-down 24-bit BMP of one row.
Bytes BmpRow(const std::vector<uint32_t>& rgb) {
  // Pixels are given as 0xRRGGBB and stored low byte first, so 0x102030 becomes the bytes 30 20
  // 10. BMP rows are padded to a multiple of four bytes: two pixels take 6 bytes and get 2 of
  // padding.
  Bytes data;
  for (uint32_t c : rgb) data.insert(data.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
  while (data.size() % 4) data.push_back(0);
  return TestSupport::MakeBmp(static_cast<int>(rgb.size()), -1, 24, 0, {}, data);
}

// Builds a BGRA file: the four-letter tag, three header values, then one 32-bit value per pixel.
// Nothing checks that argb holds width * height values, so the caller has to match them.
Bytes BgraFile(int width, int height, const std::vector<uint32_t>& argb) {
  Bytes b = {'B', 'G', 'R', 'A'};
  PutU32(b, 0x08080808);
  PutU32(b, static_cast<uint32_t>(width));
  PutU32(b, static_cast<uint32_t>(height));
  for (uint32_t c : argb) PutU32(b, c);
  return b;
}

// Runs the chain on bytes in memory: no path, and 1 after the size to select the memory source,
// where the tests that load from a path pass 0. The 0 after it asks for a BASEIMAGE, not a DIB, so
// the last two outputs stay null.
int LoadMemory(ImageLoadParams* p, const Bytes& bytes, BASEIMAGE* out, int reverse = 0, int keep = 0) {
  return ImageLoad_Run(p, nullptr, bytes.data(), static_cast<int>(bytes.size()), 1, 0, reverse, keep, out,
                       nullptr, nullptr);
}

// Fixture that sets the image system up once for the suite and checks for leaked blocks around
// each test. Locals of a test body are destroyed before TearDown runs, so images held there are
// already gone when the blocks are counted; an image in a plain BASEIMAGE that received pixels
// must be freed by the test itself.
class ImageLoadChain : public testing::Test {
 protected:
  static void SetUpTestSuite() { BaseImage_InitSystem(); }
  static void TearDownTestSuite() { BaseImage_TerminateSystem(); }
  void SetUp() override {
    // The second argument is 0 for a full load and 1 for headers only. The count is taken after
    // this call, so only what happens later in the test can change the balance.
    ImageLoad_InitParams(&params_, 0);
    blocks_ = Mem_GetBlockCount();
  }
  void TearDown() override { EXPECT_EQ(Mem_GetBlockCount(), blocks_) << "every block is freed"; }

  ImageLoadParams params_;
  int blocks_ = 0;
};

// Order is behaviour here, because the first reader that accepts a file decides the result. The
// null entry after the nine readers matters as well: code that walks the table stops at it.
TEST(ImageLoadTables, BuiltInReadersInTheirOrder) {
  const ImageLoaderProc expected[] = {ImageLoader_Bmp,  ImageLoader_Jpeg, ImageLoader_MemoryPng,
                                      ImageLoader_Png,  ImageLoader_Tga,  ImageLoader_Dds,
                                      ImageLoader_Tiff, ImageLoader_Bgra, ImageLoader_Dbim};
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(ImageLoaderTable_BuiltIn[i], expected[i]) << i;
  EXPECT_EQ(ImageLoaderTable_BuiltIn[9], nullptr);
  EXPECT_EQ(ImageLoaderTable_Platform[0], ImageLoader_Wic);
  EXPECT_EQ(ImageLoaderTable_Platform[1], nullptr);
}

TEST_F(ImageLoadChain, UserLoadersComeFirstOnARewoundStream) {
  // Static because the loaders are plain function pointers, and a lambda that captures a local
  // cannot be converted to one.
  static int seenFirstByte = -1;
  // This loader declines after moving the stream to offset 5. The next one can read 'B', the first
  // byte of a BMP, only if the chain rewinds between loaders.
  params_.userLoaders[0] = [](StreamSource* src, BASEIMAGE*) {
    src->functions.Seek(src->stream, 5, 0);
    return -1;
  };
  params_.userLoaders[1] = [](StreamSource* src, BASEIMAGE* out) {
    uint8_t first = 0;
    src->functions.Read(&first, 1, 1, src->stream);
    seenFirstByte = first;
    // The file is one pixel wide, so a width of 77 can only come from this loader and not from the
    // BMP reader. No pixels are allocated, so the image needs no freeing.
    out->width = 77;
    return 0;
  };
  params_.userLoaderCount = 2;
  BASEIMAGE img;
  ASSERT_EQ(LoadMemory(&params_, BmpRow({1}), &img), 0);
  EXPECT_EQ(img.width, 77);
  EXPECT_EQ(seenFirstByte, 'B');
}

// A PNG is offered to the memory decoder first and then to libpng: the decoder leaves interlaced
// files to libpng, and reads files libpng refuses (a damaged CRC) on its own.
TEST_F(ImageLoadChain, PngGoesToTheMemoryDecoderBeforeLibpng) {
  struct Case {
    const wchar_t* name;
    ImageLoaderProc reader;  // the reader whose pixels the chain must give
    ImageLoaderProc refuser;  // the reader that refuses the file alone
  };
  const Case cases[] = {
      {L"edge-interlaced.png", ImageLoader_Png, ImageLoader_MemoryPng},
      {L"edge-bad-crc.png", ImageLoader_MemoryPng, ImageLoader_Png},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(TestSupport::Narrow(c.name));
    const Bytes file = TestSupport::ReadFileBytes(TestSupport::ImageFixtureFolder(L"png") + L"\\" + c.name);
    ASSERT_FALSE(file.empty());
    OwnedImage refused, alone, chained;
    // With the refuser shown to fail on its own, a chain result equal to the other reader's proves
    // that the chain got past the refusal.
    EXPECT_EQ(RunReader(c.refuser, file, refused.get()), -1);
    ASSERT_EQ(RunReader(c.reader, file, alone.get()), 0);
    ASSERT_EQ(LoadMemory(&params_, file, chained.get()), 0);
    ASSERT_EQ(chained->width, alone->width);
    ASSERT_EQ(chained->height, alone->height);
    EXPECT_EQ(chained->format.bytesPerPixel, alone->format.bytesPerPixel);
    for (int y = 0; y < alone->height; ++y) {
      for (int x = 0; x < alone->width; ++x) ASSERT_EQ(PixelArgb(chained.get(), x, y), PixelArgb(alone.get(), x, y));
    }
  }
}

// Two different pixels make mirroring visible: reverse 1 brings 0x040506 to the front, while 0 and
// 2 leave 0x010203 there. The top byte is masked off because a 24-bit file stores no alpha.
TEST_F(ImageLoadChain, OnlyReverseOneMirrors) {
  const Bytes file = BmpRow({0x010203, 0x040506});
  for (int reverse : {0, 1, 2}) {
    OwnedImage img;
    ASSERT_EQ(LoadMemory(&params_, file, img.get(), reverse), 0);
    EXPECT_EQ(PixelArgb(img.get(), 0, 0) & 0xFFFFFF, reverse == 1 ? 0x040506u : 0x010203u) << reverse;
  }
}

TEST_F(ImageLoadChain, ReverseDecodesCompressedImagesFirst) {
  Bytes dds = TestSupport::ImageFixture("dds_dxt1_13x7.dds");
  OwnedImage plain, mirrored;
  ASSERT_EQ(LoadMemory(&params_, dds, plain.get()), 0);
  EXPECT_EQ(plain->format.formatKind, kColorFormatDxt1);
  ASSERT_EQ(LoadMemory(&params_, dds, mirrored.get(), 1), 0);
  ASSERT_EQ(mirrored->format.formatKind, kColorFormatPlain);
  // The picture is 13 pixels wide, so column 0 of the mirrored image is column 12 of the plain
  // one. DXT1 stores blocks of 4 by 4, so the data covers 16 columns; mirroring by that width
  // would bring a padding column to the front.
  EXPECT_EQ(PixelArgb(mirrored.get(), 0, 0), PixelArgb(plain.get(), 12, 0));
}

TEST_F(ImageLoadChain, TransparentColourBecomesZeroWithPremultipliedAlpha) {
  params_.premultipliedAlpha = 1;
  params_.transColorMode = 1;
  params_.transColor = 0xFF00FF;
  OwnedImage img;
  // The BMP has no alpha, yet the result must have an alpha mask: the pixel equal to transColor
  // turns into 0, and the other keeps its colour and becomes opaque, 0xFF123456.
  ASSERT_EQ(LoadMemory(&params_, BmpRow({0xFF00FF, 0x123456}), img.get()), 0);
  EXPECT_EQ(img->format.alphaMask, 0xFF000000u);
  EXPECT_EQ(PixelArgb(img.get(), 0, 0), 0u);
  EXPECT_EQ(PixelArgb(img.get(), 1, 0), 0xFF123456u);
  OwnedImage kept;
  ASSERT_EQ(LoadMemory(&params_, BmpRow({0xFF00FF}), kept.get(), 0, 1), 0);
  EXPECT_NE(PixelArgb(kept.get(), 0, 0) & 0xFFFFFF, 0u) << "keepTransparentColour premultiplies instead";
}

TEST_F(ImageLoadChain, PremultipliesAlpha) {
  params_.premultipliedAlpha = 1;
  OwnedImage img;
  ASSERT_EQ(LoadMemory(&params_, BgraFile(1, 1, {0x80FF0000}), img.get()), 0);
  // Red is scaled by alpha: 0xFF * 0x80 / 0xFF = 0x80. Alpha itself stays 0x80, which gives
  // 0x80800000.
  EXPECT_EQ(PixelArgb(img.get(), 0, 0), 0x80800000u);
}

TEST_F(ImageLoadChain, HeaderOnlyLeavesOutPixelsExceptFromThePlatformReader) {
  ImageLoad_InitParams(&params_, 1);
  BASEIMAGE dds;
  ASSERT_EQ(LoadMemory(&params_, TestSupport::ImageFixture("dds_dxt5_16x8_mips.dds"), &dds), 0);
  EXPECT_EQ(dds.width, 16);
  EXPECT_EQ(dds.pixels, nullptr);
  // Unlike the DDS image above, this one does receive pixels even for a header-only load, so it is
  // held in an OwnedImage and not in a plain BASEIMAGE.
  OwnedImage gif;
  ASSERT_EQ(LoadMemory(&params_, TestSupport::ImageFixture("platform_only.gif"), gif.get()), 0);
  EXPECT_NE(gif->pixels, nullptr);
}

TEST_F(ImageLoadChain, DataNoReaderTakesFailsAndLeavesOutAlone) {
  BASEIMAGE out;
  // The pattern shows whether a failed load wrote to the output: an untouched width still reads
  // 0x5A5A5A5A. The pointers in it are garbage too, so this image must not be freed.
  std::memset(&out, 0x5A, sizeof(out));
  const Bytes noise = TestSupport::RandomBytes(300, 7);
  EXPECT_EQ(LoadMemory(&params_, noise, &out), -1);
  EXPECT_EQ(out.width, 0x5A5A5A5A);
  EXPECT_EQ(ImageLoad_Run(&params_, nullptr, nullptr, 0, 1, 0, 0, 0, &out, nullptr, nullptr), -1);
}

// A GIF is read by the platform reader alone, on the main thread and on a thread of its own.
TEST_F(ImageLoadChain, GifLoadsOnlyThroughThePlatformReader) {
  const Bytes gif = TestSupport::ImageFixture("platform_only.gif");
  for (const ImageLoaderProc* reader = ImageLoaderTable_BuiltIn; *reader != nullptr; ++reader) {
    BASEIMAGE img;
    EXPECT_EQ(RunReader(*reader, gif, &img), -1);
  }
  OwnedImage ref;
  ASSERT_EQ(RunReader(ImageLoader_Bgra, TestSupport::ImageFixture("platform_only.gif.ref"), ref.get()), 0);
  // Counts failures instead of using test assertions, so the same code can run on either thread
  // and report through its pointer. It makes its own parameters and only reads gif and ref, which
  // outlive the thread because it is joined below.
  auto check = [&](int* failures) {
    ImageLoadParams p;
    ImageLoad_InitParams(&p, 0);
    OwnedImage img;
    // A failed load or a wrong size counts as one failure and returns early, since the loops below
    // use the size of ref and would read outside a smaller image.
    if (LoadMemory(&p, gif, img.get()) != 0 || img->width != ref->width || img->height != ref->height) {
      ++*failures;
      return;
    }
    for (int y = 0; y < ref->height; ++y) {
      for (int x = 0; x < ref->width; ++x)
        *failures += PixelArgb(img.get(), x, y) != PixelArgb(ref.get(), x, y);
    }
  };
  int mainFailures = 0, threadFailures = 0;
  check(&mainFailures);
  // WIC is built on COM, which is set up per thread. The test does no COM setup on this new
  // thread, so the load has to work without it.
  std::thread loader(check, &threadFailures);
  loader.join();
  EXPECT_EQ(mainFailures, 0);
  EXPECT_EQ(threadFailures, 0);
}

// The platform reader as a second opinion on every BMP fixture.
TEST_F(ImageLoadChain, BmpFixturesMatchThePlatformReader) {
  int compared = 0;
  for (const std::string& name : TestSupport::ImageFixtureNames()) {
    // The length test comes first because size() - 4 would wrap round for a shorter name and make
    // substr throw. Reference files end in ".ref" and are passed over here.
    if (name.size() < 4 || name.substr(name.size() - 4) != ".bmp") continue;
    SCOPED_TRACE(name);
    const Bytes file = TestSupport::ImageFixture(name);
    OwnedImage ours, wic;
    // 2-bit rows are no Windows bitmap: the BMP reader declines them and the chain goes on to the
    // platform reader.
    BASEIMAGE direct;
    EXPECT_EQ(RunReader(ImageLoader_Bmp, file, &direct) == 0, name != "bmp_2bit.bmp");
    BaseImage_Free(&direct);
    ASSERT_EQ(LoadMemory(&params_, file, ours.get()), 0);
    // Files the platform reader does not take (these bit fields) or reads otherwise (it ignores
    // the top-down sign of RLE data) are compared with a fixture of the same picture.
    const std::map<std::string, std::string> sameAs = {{"bmp_16_444_bitfields.bmp", "bmp_24.bmp"},
                                                       {"bmp_32_bitfields_high.bmp", "bmp_24.bmp"},
                                                       {"bmp_rle8_topdown.bmp", "bmp_rle8.bmp"}};
    const auto other = sameAs.find(name);
    if (other == sameAs.end()) {
      ASSERT_EQ(RunReader(ImageLoader_Wic, file, wic.get()), 0);
    } else {
      // For these names wic holds what our own BMP reader makes of the matching fixture, not
      // output of the platform reader.
      ASSERT_EQ(RunReader(ImageLoader_Bmp, TestSupport::ImageFixture(other->second), wic.get()), 0);
    }
    ASSERT_EQ(ours->width, wic->width);
    ASSERT_EQ(ours->height, wic->height);
    // Five- and six-bit channels widen differently; everything else is exact.
    const int tolerance = name == "bmp_16_444_bitfields.bmp" ? 15 : ours->format.colorBitDepth == 16 ? 8 : 0;
    for (int y = 0; y < ours->height; ++y) {
      for (int x = 0; x < ours->width; ++x) {
        const uint32_t a = PixelArgb(ours.get(), x, y), b = PixelArgb(wic.get(), x, y);
        // Shifts 0, 8 and 16 cover the three colour channels; alpha is not compared.
        for (int shift = 0; shift < 24; shift += 8) {
          ASSERT_LE(std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)), tolerance)
              << x << "," << y << " ours " << std::hex << a << " platform " << b;
        }
      }
    }
    ++compared;
  }
  // Guards against a missing or partly filled fixture folder, where the loop would pass without
  // comparing anything. The number has to change when a BMP fixture is added or removed.
  EXPECT_EQ(compared, 22);
}

TEST_F(ImageLoadChain, FilesAreReadWhole) {
  TestSupport::ScratchFolder folder(L"chain");
  const std::wstring path = folder.File(L"pic.bmp");
  ASSERT_TRUE(TestSupport::WriteFileBytes(path, BmpRow({0xABCDEF})));
  OwnedImage img;
  ASSERT_EQ(ImageLoad_Run(&params_, path.c_str(), nullptr, 0, 0, 0, 0, 0, img.get(), nullptr, nullptr), 0);
  EXPECT_EQ(PixelArgb(img.get(), 0, 0) & 0xFFFFFF, 0xABCDEFu);
  BASEIMAGE missing;
  EXPECT_EQ(ImageLoad_Run(&params_, folder.File(L"none.bmp").c_str(), nullptr, 0, 0, 0, 0, 0, &missing,
                          nullptr, nullptr),
            -1);
}

// The result is 0 when both images load, 1 when only the colour image does, and -1 when the colour
// image fails. The value after the alpha data and its size chooses the source: 0 looks for a file
// beside the colour image, 1 takes the bytes passed in, and 2 asks for no alpha image.
TEST_F(ImageLoadChain, AlphaImagesBesideTheColourImage) {
  TestSupport::ScratchFolder folder(L"alpha");
  const std::wstring colour = folder.File(L"pic.bmp");
  ASSERT_TRUE(TestSupport::WriteFileBytes(colour, BmpRow({0x112233})));
  OwnedImage c1, a1;
  EXPECT_EQ(ImageLoad_WithAlphaImage(&params_, colour.c_str(), nullptr, 0, 0, nullptr, 0, 0, c1.get(),
                                     a1.get(), 0, 0),
            1)
      << "no alpha file yet";
  ASSERT_TRUE(TestSupport::WriteFileBytes(folder.File(L"pic_a.bmp"), BmpRow({0x808080})));
  OwnedImage c2, a2;
  EXPECT_EQ(ImageLoad_WithAlphaImage(&params_, colour.c_str(), nullptr, 0, 0, nullptr, 0, 0, c2.get(),
                                     a2.get(), 0, 0),
            0);
  EXPECT_EQ(PixelArgb(a2.get(), 0, 0) & 0xFF, 0x80u);
  const Bytes alpha = BmpRow({0x404040});
  OwnedImage c3, a3;
  EXPECT_EQ(ImageLoad_WithAlphaImage(&params_, colour.c_str(), nullptr, 0, 0, alpha.data(),
                                     static_cast<int>(alpha.size()), 1, c3.get(), a3.get(), 0, 0),
            0);
  OwnedImage c4;
  // Starts zeroed so that the null check below means something. pic_a.bmp still exists at this
  // point, so the result 1 comes from the mode and not from a missing file.
  BASEIMAGE a4{};
  EXPECT_EQ(
      ImageLoad_WithAlphaImage(&params_, colour.c_str(), nullptr, 0, 0, nullptr, 0, 2, c4.get(), &a4, 0, 0),
      1);
  EXPECT_EQ(a4.pixels, nullptr);
  BASEIMAGE none;
  EXPECT_EQ(ImageLoad_WithAlphaImage(&params_, folder.File(L"x.bmp").c_str(), nullptr, 0, 0, nullptr, 0, 0,
                                     &none, nullptr, 0, 0),
            -1);
}

// The suffix goes before the last dot, but only if that dot follows the last separator, with both
// slashes counting as separators. In "a/b.c/pic" the dot belongs to the folder, so "_a" is added
// at the end.
TEST(ImageLoadAlphaFileName, ExtensionOfTheFileNameOnly) {
  struct Case {
    const wchar_t* path;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"pic.png", L"pic_a.png"},
      {L"img/pic", L"img/pic_a"},
      {L"a/b.c/pic", L"a/b.c/pic_a"},
      {L"a\\b.c\\pic.x.bmp", L"a\\b.c\\pic.x_a.bmp"},
      {L"", L"_a"},
  };
  for (const Case& c : cases) {
    wchar_t buffer[64];
    EXPECT_EQ(ImageLoad_AlphaFileName(c.path, buffer, sizeof(buffer)), 0);
    EXPECT_STREQ(buffer, c.expected);
  }
  // The size is passed in bytes, not characters. Four wide characters leave room for three and the
  // terminator, so the name is cut to "pic" and the suffix is lost.
  wchar_t small[4];
  ImageLoad_AlphaFileName(L"picture.png", small, sizeof(small));
  EXPECT_STREQ(small, L"pic");
}

TEST_F(ImageLoadChain, DibOutputAndBitmaps) {
  DibInfo* info = nullptr;
  uint8_t* bits = nullptr;
  const Bytes file = BmpRow({0x102030, 0x405060});
  ASSERT_EQ(ImageLoad_Run(&params_, nullptr, file.data(), static_cast<int>(file.size()), 1, 1, 0, 0, nullptr,
                          &info, &bits),
            0);
  EXPECT_EQ(info->header.bitCount, 24);
  EXPECT_EQ(info->header.height, -1);
  // Pixels take three bytes each, so byte 3 is the low byte of the second pixel, 0x405060. The
  // header height of -1 shows that the top-down order of the file is kept.
  EXPECT_EQ(bits[3], 0x60);
  // The header and the pixels are separate blocks that now belong to the caller; both must be
  // freed or the count in TearDown is off.
  Mem_Free(bits);
  Mem_Free(info);
  HBITMAP bitmap = ImageLoad_ToDib(nullptr, file.data(), static_cast<int>(file.size()), 1, 1, nullptr);
  ASSERT_NE(bitmap, nullptr);
  BITMAP object{};
  ASSERT_EQ(GetObjectW(bitmap, sizeof(object), &object), static_cast<int>(sizeof(object)));
  EXPECT_EQ(object.bmWidth, 2);
  // GetObjectW fills bmBits only for a DIB section. The memory belongs to the bitmap, so the
  // pixels have to be read before DeleteObject.
  const uint8_t* pixels = static_cast<const uint8_t*>(object.bmBits);
  EXPECT_EQ(pixels[0], 0x60) << "mirrored: the second pixel comes first";
  DeleteObject(bitmap);
}

}  // namespace
