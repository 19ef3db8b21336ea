/*
 * Exercises the JPEG reader and writer against libjpeg itself and against pictures kept on disk.
 * Reader tests pass file bytes to ImageLoader_Jpeg through ReadImageBytes, where 0 means loaded
 * and -1 refused. Writer tests take a picture from ReadPpm or paint one, write it into a scratch
 * folder and read the result back with the same reader, and Psnr measures how far the copy has
 * drifted from the original. A loaded or allocated image owns pixel memory until BaseImage_Free,
 * and tests that compare Mem_GetBlockCount before and after a call turn a leak into a failure.
 */
#include "media/image/jpeg_image.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "media/base/memory.h"
#include "media/image/base_image.h"
#include "media/image/bmp_image.h"
#include "media/image/pixel_access.h"
#include "tests/support/image_test_files.h"
#include "tests/support/scratch_files.h"
#include "tests/support/stderr_capture.h"

namespace {

using namespace DiVod;
using TestSupport::ReadImageBytes;

// libjpeg 9's test images (baseline and progressive), a cut copy and greyscale and arithmetic-coded
// ones decode byte for byte as libjpeg 9's own djpeg decodes them; a frame of 12-bit samples is
// refused.
TEST(JpegReader, MatchesDjpegByteForByte) { TestSupport::ExpectMatchesCodecOracles("jpeg", ImageLoader_Jpeg, 9); }

// The final argument 1 asks for the header alone. The size is filled in, while pitch, pixels and
// format keep the zeros they were initialised with.
TEST(JpegReader, HeaderOnlyGivesTheSizeAlone) {
  const std::vector<unsigned char> bytes = TestSupport::ReadFileBytes(TestSupport::TestDataFolder(L"jpeg\\testorig.jpg"));
  const int blocks = Mem_GetBlockCount();
  BASEIMAGE image{};
  ASSERT_EQ(ReadImageBytes(ImageLoader_Jpeg, bytes, &image, 1), 0);
  // Compared without freeing the image first: a header-only read must leave nothing allocated, so
  // its caller has nothing to release.
  EXPECT_EQ(Mem_GetBlockCount(), blocks);
  EXPECT_EQ(image.width, 227);
  EXPECT_EQ(image.height, 149);
  EXPECT_EQ(image.pitch, 0);
  EXPECT_EQ(image.pixels, nullptr);
  const ColorData zero{};
  EXPECT_EQ(std::memcmp(&image.format, &zero, sizeof(ColorData)), 0);
}

// The inputs stop the reader at different depths: no bytes at all, a wrong first byte, 0xFF
// followed by 0x00 instead of a marker code, a valid start marker with nothing behind it, and a
// stream that ends inside its first marker.
TEST(JpegReader, RefusesWhatIsNotJpeg) {
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"first byte not 0xFF", {0xFE, 0xD8, 0xFF, 0xE0}},
      {"0xFF then no marker", {0xFF, 0x00, 0x12, 0x34, 0x56}},
      {"start of image alone", {0xFF, 0xD8}},
      {"a lone 0xFF", {0xFF}},
  };
  for (const Case& c : cases) TestSupport::ExpectRefusedCleanly(ImageLoader_Jpeg, c.bytes, c.name);
}

// libjpeg's messages keep its default output (the C runtime's standard error): the error that
// refuses a stream and the warning of a stream cut short, which still loads.
TEST(JpegReader, MessagesGoToLibjpegsDefaultOutput) {
  const std::vector<unsigned char> whole = TestSupport::ReadFileBytes(TestSupport::TestDataFolder(L"jpeg\\testorig.jpg"));
  // The second case keeps half of these bytes and has to end inside the compressed scan, after the
  // headers. A short or empty file would end it earlier and test something else.
  ASSERT_GT(whole.size(), 2000u);
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    int result;
    const char* message;
  };
  const Case cases[] = {
      {"0xFF then no marker", {0xFF, 0x00, 0x12, 0x34, 0x56}, -1, "Not a JPEG file"},
      {"cut inside the scan", std::vector<unsigned char>(whole.begin(), whole.begin() + whole.size() / 2), 0,
       "Premature end of JPEG file"},
  };
  for (const Case& c : cases) {
    BASEIMAGE image{};
    // Starts at 1, which neither case expects, so a lambda that did not run could not pass for a
    // load or a refusal.
    int result = 1;
    const std::string text =
        TestSupport::CaptureStandardError([&] { result = ReadImageBytes(ImageLoader_Jpeg, c.bytes, &image); });
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_NE(text.find(c.message), std::string::npos) << c.name << ": libjpeg said \"" << text << "\"";
    // Runs after the refused stream too, so freeing has to cope with an image whose load failed.
    BaseImage_Free(&image);
  }
}

// libjpeg's own four components of the CMYK file, folded by the reader's rule: blue = c2 x c3
// / 255, green = c1 x c3 / 255, red = c0 x c3 / 255, rounded down.
TEST(JpegReader, FoldsFourComponentsByTheFourth) {
  const std::vector<unsigned char> bytes = TestSupport::ReadFileBytes(TestSupport::ImageFixtureFolder(L"jpeg\\cmyk.jpg"));
  ASSERT_FALSE(bytes.empty());
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr error;
  // The error manager goes in before jpeg_create_decompress, which may already report through it.
  // libjpeg's standard manager ends the process on a fatal error, so this direct decode needs an
  // intact fixture.
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  // No output colour space was chosen between header and start, so libjpeg's default applies. The
  // buffer size and the row stride below both count on four samples per pixel.
  ASSERT_EQ(cinfo.output_components, 4);
  std::vector<unsigned char> components(static_cast<size_t>(cinfo.output_width) * cinfo.output_height * 4);
  // jpeg_read_scanlines advances output_scanline, which both ends the loop and places the next
  // row, so the row pointer is worked out again before each call.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = components.data() + static_cast<size_t>(cinfo.output_scanline) * cinfo.output_width * 4;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);

  BASEIMAGE image{};
  ASSERT_EQ(ReadImageBytes(ImageLoader_Jpeg, bytes, &image), 0);
  EXPECT_EQ(image.format.bytesPerPixel, 3);
  EXPECT_EQ(image.pitch, image.width * 3);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // The reference rows are packed without padding. The index uses the reader's width, so it
      // finds the right pixel only while that equals libjpeg's output width.
      const unsigned char* c = &components[(static_cast<size_t>(y) * image.width + x) * 4];
      const uint8_t* p = image.pixels + y * image.pitch + x * 3;
      // Pixels are stored blue, green, red. With c[2] = 200 and c[3] = 128 the blue byte is 25600
      // / 255 = 100, the fraction dropped by integer division.
      ASSERT_EQ(p[0], c[2] * c[3] / 255) << x << "," << y;
      ASSERT_EQ(p[1], c[1] * c[3] / 255) << x << "," << y;
      ASSERT_EQ(p[2], c[0] * c[3] / 255) << x << "," << y;
    }
  }
  BaseImage_Free(&image);
}

// ---- Writer ----

BASEIMAGE ReadPpm(const std::vector<unsigned char>& bytes) {
  // Stays all zero when the header does not parse, so callers check pixels for null before using
  // the picture.
  BASEIMAGE image{};
  int width = 0, height = 0, maxValue = 0, consumed = 0;
  // %n is not counted in the return value, so 3 means that width, height and maximum were all
  // read. It leaves in consumed the offset just behind the maximum.
  if (std::sscanf(reinterpret_cast<const char*>(bytes.data()), "P6 %d %d %d%n", &width, &height, &maxValue, &consumed) != 3) {
    return image;
  }
  // One whitespace byte separates header and samples: "P6 227 149 255" is 14 characters, so the
  // samples start at offset 15. The maximum is not used for scaling; samples are taken as bytes
  // from 0 to 255.
  const unsigned char* samples = bytes.data() + consumed + 1;
  BaseImage_AllocRGB8(width, height, &image);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x, samples += 3) BaseImage_SetPixel(&image, x, y, samples[0], samples[1], samples[2], 255);
  }
  return image;
}

// Peak signal-to-noise ratio in decibels over red, green and blue; the shifts stop before alpha.
// The loops use the size of a, so b must be at least as large.
double Psnr(const BASEIMAGE& a, const BASEIMAGE& b) {
  double squares = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const uint32_t p = TestSupport::ImageArgbAt(a, x, y), q = TestSupport::ImageArgbAt(b, x, y);
      for (int shift = 0; shift < 24; shift += 8) {
        const double d = static_cast<double>((p >> shift) & 0xFF) - static_cast<double>((q >> shift) & 0xFF);
        squares += d * d;
      }
    }
  }
  const double mean = squares / (3.0 * a.width * a.height);
  // An error of 1 in each sample gives a mean of 1 and about 48.1 dB. Identical pictures give a
  // mean of 0 and an infinite result, which passes the lower bounds used here.
  return 10.0 * std::log10(255.0 * 255.0 / mean);
}

// libjpeg 9 ships testimg.ppm as its own decode of testorig.jpg: the reader gives those samples.
TEST(JpegReader, DecodesTestorigAsLibjpegsReferencePicture) {
  BASEIMAGE reference = ReadPpm(TestSupport::ReadFileBytes(TestSupport::TestDataFolder(L"jpeg\\testimg.ppm")));
  ASSERT_NE(reference.pixels, nullptr);
  BASEIMAGE decoded{};
  ASSERT_EQ(ReadImageBytes(ImageLoader_Jpeg, TestSupport::ReadFileBytes(TestSupport::TestDataFolder(L"jpeg\\testorig.jpg")),
                           &decoded),
            0);
  ASSERT_EQ(decoded.width, reference.width);
  ASSERT_EQ(decoded.height, reference.height);
  int differing = 0;
  for (int y = 0; y < reference.height; ++y) {
    for (int x = 0; x < reference.width; ++x) {
      // The XOR is non-zero where any bit differs, and the mask leaves alpha out. Counting pixels
      // gives one failure with a total instead of one per pixel.
      differing += ((TestSupport::ImageArgbAt(decoded, x, y) ^ TestSupport::ImageArgbAt(reference, x, y)) & 0xFFFFFF) != 0;
    }
  }
  EXPECT_EQ(differing, 0);
  BaseImage_Free(&decoded);
  BaseImage_Free(&reference);
}

// At quality 75 the writer's file is the one libjpeg 9's cjpeg writes from the same picture
// (its defaults are the library's), and it keeps the quality of that setting.
TEST(JpegWriter, ReachesCjpegQualityAtEqualSetting) {
  TestSupport::ScratchFolder scratch(L"jpeg_writer");
  BASEIMAGE original = ReadPpm(TestSupport::ReadFileBytes(TestSupport::TestDataFolder(L"jpeg\\testimg.ppm")));
  ASSERT_NE(original.pixels, nullptr);
  const std::wstring path = scratch.File(L"q75.jpg");
  ASSERT_EQ(Jpeg_WriteImage(path.c_str(), nullptr, &original, 75, 0), 0);
  BASEIMAGE ours{}, theirs{};
  ASSERT_EQ(ReadImageBytes(ImageLoader_Jpeg, TestSupport::ReadFileBytes(path), &ours), 0);
  ASSERT_EQ(ReadImageBytes(ImageLoader_Jpeg,
                           TestSupport::ReadFileBytes(TestSupport::ImageFixtureFolder(L"jpeg\\testimg-q75.jpg")), &theirs),
            0);
  // Not fatal: if the bytes differ, the quality comparison below still runs and shows whether the
  // picture suffered or just its encoding changed.
  EXPECT_TRUE(TestSupport::ReadFileBytes(path) ==
              TestSupport::ReadFileBytes(TestSupport::ImageFixtureFolder(L"jpeg\\testimg-q75.jpg")));
  const double oursPsnr = Psnr(original, ours), theirsPsnr = Psnr(original, theirs);
  EXPECT_GE(oursPsnr, theirsPsnr - 0.01) << "ours " << oursPsnr << " dB, cjpeg " << theirsPsnr << " dB";
  // 30 dB corresponds to a mean squared error of about 65, roughly 8 levels per sample.
  EXPECT_GT(oursPsnr, 30.0);
  BaseImage_Free(&ours);
  BaseImage_Free(&theirs);
  BaseImage_Free(&original);
}

TEST(JpegWriter, DropsAlphaAndKeepsColours) {
  TestSupport::ScratchFolder scratch(L"jpeg_writer_alpha");
  BASEIMAGE image{};
  ASSERT_EQ(BaseImage_AllocARGB8(16, 16, &image), 0);
  for (int y = 0; y < 16; ++y) {
    // Colour is constant while alpha climbs from 0 to 240. If alpha were multiplied in, the pixel
    // read back at (8, 8), with alpha 128, would have red near 100 instead of 200.
    for (int x = 0; x < 16; ++x) BaseImage_SetPixel(&image, x, y, 200, 40, 90, x * 16);
  }
  const std::string narrow = TestSupport::Narrow(scratch.File(L"alpha.jpg"));
  // Passes the path as a narrow string with the wide one null, the reverse of the other writer
  // calls.
  ASSERT_EQ(Jpeg_WriteImage(nullptr, narrow.c_str(), &image, 95, 0), 0);
  BASEIMAGE back{};
  ASSERT_EQ(ReadImageBytes(ImageLoader_Jpeg, TestSupport::ReadFileBytes(scratch.File(L"alpha.jpg")), &back), 0);
  EXPECT_EQ(back.format.bytesPerPixel, 3);
  const uint32_t centre = TestSupport::ImageArgbAt(back, 8, 8);
  // A few levels of slack, because JPEG rounds in its colour conversion and its quantisation.
  EXPECT_NEAR(static_cast<int>((centre >> 16) & 0xFF), 200, 3);
  EXPECT_NEAR(static_cast<int>((centre >> 8) & 0xFF), 40, 3);
  EXPECT_NEAR(static_cast<int>(centre & 0xFF), 90, 3);
  BaseImage_Free(&back);
  BaseImage_Free(&image);
}

// The save as JPEG writes through the JPEG writer with the quality given: the same bytes as the
// writer itself, a lower quality a smaller file, and the image reads back close to the original.
TEST(JpegWriter, SaveAsJpegRoundTrips) {
  TestSupport::ScratchFolder scratch(L"jpeg_save");
  BASEIMAGE original = ReadPpm(TestSupport::ReadFileBytes(TestSupport::TestDataFolder(L"jpeg\\testimg.ppm")));
  ASSERT_NE(original.pixels, nullptr);
  const std::wstring saved = scratch.File(L"saved.jpg"), direct = scratch.File(L"direct.jpg"),
                     low = scratch.File(L"low.jpg");
  ASSERT_EQ(BaseImage_WriteJpeg(saved.c_str(), &original, 90, 0), 0);
  ASSERT_EQ(Jpeg_WriteImage(direct.c_str(), nullptr, &original, 90, 0), 0);
  ASSERT_EQ(BaseImage_WriteJpeg(low.c_str(), &original, 20, 1), 0);
  const std::vector<unsigned char> bytes = TestSupport::ReadFileBytes(saved);
  EXPECT_EQ(bytes, TestSupport::ReadFileBytes(direct));
  EXPECT_LT(TestSupport::ReadFileBytes(low).size(), bytes.size());
  BASEIMAGE back{};
  ASSERT_EQ(ReadImageBytes(ImageLoader_Jpeg, bytes, &back), 0);
  ASSERT_EQ(back.width, original.width);
  ASSERT_EQ(back.height, original.height);
  EXPECT_GT(Psnr(original, back), 30.0);
  // The folder "missing" does not exist in the scratch folder, so the file cannot be created and
  // the save reports -1.
  EXPECT_EQ(BaseImage_WriteJpeg(scratch.File(L"missing\\x.jpg").c_str(), &original, 75, 0), -1);
  BaseImage_Free(&back);
  BaseImage_Free(&original);
}

TEST(JpegWriter, FailureLeavesNoFile) {
  TestSupport::ScratchFolder scratch(L"jpeg_writer_fail");
  BASEIMAGE image{};
  ASSERT_EQ(BaseImage_AllocRGB8(4, 4, &image), 0);
  // A copy of the struct that shares the pixel pointer of image. Just one of the two is freed at
  // the end; freeing both would release the same memory twice.
  BASEIMAGE empty = image;
  empty.height = 0;
  // Taken after the allocation, so the picture's own memory is part of the baseline.
  const int blocks = Mem_GetBlockCount();
  const std::wstring path = scratch.File(L"bad.jpg");
  EXPECT_EQ(Jpeg_WriteImage(path.c_str(), nullptr, &empty, 75, 0), -1);
  EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(Mem_GetBlockCount(), blocks);
  EXPECT_EQ(Jpeg_WriteImage(scratch.File(L"missing\\x.jpg").c_str(), nullptr, &image, 75, 0), -1);
  BaseImage_Free(&image);
}

// A write that stops part way (a full disk), inside the first buffer or a later one, fails the
// writer, which deletes the partial file.
TEST(JpegWriter, FailedWriteDeletesThePartialFile) {
  TestSupport::ScratchFolder scratch(L"jpeg_writer_short");
  BASEIMAGE original = ReadPpm(TestSupport::ReadFileBytes(TestSupport::TestDataFolder(L"jpeg\\testimg.ppm")));
  ASSERT_NE(original.pixels, nullptr);
  const std::wstring path = scratch.File(L"short.jpg");
  for (size_t allowed : {size_t{0}, size_t{100}, size_t{5000}, size_t{9000}}) {
    const int blocks = Mem_GetBlockCount();
    {
      // The inner block ends the failing output before the file and memory checks, and before the
      // final write, which has to succeed.
      TestSupport::FailingFileOut full(allowed);
      EXPECT_EQ(Jpeg_WriteImage(path.c_str(), nullptr, &original, 98, 0), -1) << allowed << " bytes written";
    }
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << allowed << " bytes written";
    EXPECT_EQ(Mem_GetBlockCount(), blocks) << allowed << " bytes written";
  }
  ASSERT_EQ(Jpeg_WriteImage(path.c_str(), nullptr, &original, 98, 0), 0);
  // Proves that the largest allowance, 9000 bytes, was really short of a whole file, so each limit
  // above did interrupt the write.
  EXPECT_GT(TestSupport::ReadFileBytes(path).size(), 9000u);
  BaseImage_Free(&original);
}

}  // namespace
