// Each outside library the player links is driven through a real encode and decode,
// so a broken cross build (wrong archive, missing codec, bad SIMD path) fails here
// rather than deep inside the media code.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>
#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>
#include <ogg/ogg.h>
#include <opus/opus.h>
#include <opus/opusfile.h>
#include <png.h>
#include <theora/theoradec.h>
#include <theora/theoraenc.h>
#include <tiffio.h>
#include <vorbis/vorbisenc.h>
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>
#include <zlib.h>

namespace {

using Bytes = std::vector<uint8_t>;

// An RGB test picture with gradients in each channel: smooth enough for the
// lossy codecs, varied enough that a swapped channel or row shows.
Bytes MakeRgbPicture(int width, int height) {
  // Both dimensions must be at least 2, because each gradient divides by the dimension minus one.
  Bytes rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* pixel = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      // Integer scaling puts 0 on the left edge and 255 on the right: with width 64, x = 32 gives
      // 32 * 255 / 63 = 129 and x = 63 gives 255. Red follows the column, green the row and blue
      // the diagonal.
      pixel[0] = static_cast<uint8_t>(x * 255 / (width - 1));
      pixel[1] = static_cast<uint8_t>(y * 255 / (height - 1));
      pixel[2] = static_cast<uint8_t>((x + y) * 255 / (width + height - 2));
    }
  }
  return rgb;
}

double MeanAbsoluteDifference(const Bytes& expected, const Bytes& actual) {
  // A size mismatch or an empty picture returns a value far above the limits the tests allow, so a
  // short decode fails the comparison instead of being read out of bounds.
  if (expected.size() != actual.size() || expected.empty()) return 1e9;
  double sum = 0;
  // The bytes promote to int before the subtraction, so the difference is signed and does not wrap
  // around.
  for (size_t i = 0; i < expected.size(); ++i) sum += std::abs(expected[i] - actual[i]);
  return sum / static_cast<double>(expected.size());
}

// Interleaved sine, a different pitch per channel so swapped channels show.
std::vector<float> MakeSine(int frames, int channels, int sampleRate) {
  std::vector<float> samples(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      // Channel 0 gets 440 Hz and channel 1 gets 880 Hz.
      const double hertz = 440.0 * (c + 1);
      samples[static_cast<size_t>(i) * channels + c] =
          static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hertz * i / sampleRate));
    }
  }
  return samples;
}

// Signal-to-noise ratio in dB of `decoded` against `original`, skipping `margin`
// samples at each end where the codecs' windows ramp in and out.
double SignalToNoiseDb(const std::vector<float>& original, const std::vector<float>& decoded,
                       size_t margin) {
  // Streams of different length, or too short to leave anything between the margins, score far
  // below any passing ratio. The margin counts interleaved samples, so 2048 on a stereo stream
  // skips 1024 frames at each end.
  if (original.size() != decoded.size() || original.size() <= 2 * margin) return -1e9;
  double signal = 0;
  double noise = 0;
  for (size_t i = margin; i < original.size() - margin; ++i) {
    signal += original[i] * original[i];
    noise += (original[i] - decoded[i]) * (original[i] - decoded[i]);
  }
  // The floor under the noise avoids a division by zero when the decode is exact. A result of 30
  // dB means the noise holds a thousandth of the signal's power.
  return 10 * std::log10(signal / std::max(noise, 1e-20));
}

// Copies header and body at once because the page only points into libogg's own buffers, which
// later calls on the stream may reuse.
void AppendPage(Bytes& stream, const ogg_page& page) {
  stream.insert(stream.end(), page.header, page.header + page.header_len);
  stream.insert(stream.end(), page.body, page.body + page.body_len);
}

// A file name no other test process uses at the same time.
std::filesystem::path UniqueTempPath(const std::string& stem) {
  // The clock value separates processes and the counter separates calls within one process, even
  // two that land on the same tick. The suffix follows the whole stem, so a stem ending in ".tif"
  // does not leave the file with that extension.
  static std::atomic<int> counter{0};
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  return std::filesystem::temp_directory_path() /
         (stem + "_" + std::to_string(ticks) + "_" + std::to_string(counter++));
}

// ---------------------------------------------------------------------------

TEST(Zlib, DeflateThenInflateGivesBackTheData) {
  Bytes original(100000);
  // 7 and 61 share no factor, so the bytes repeat every 61 positions. That makes the data highly
  // compressible, which the size check below relies on.
  for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>((i * 7) % 61);

  // The size is passed both ways: it goes in as the buffer's capacity, here zlib's worst case, and
  // comes back as the number of bytes written. The vector keeps its full capacity, so later calls
  // must use packedSize and not packed.size().
  uLongf packedSize = compressBound(static_cast<uLong>(original.size()));
  Bytes packed(packedSize);
  ASSERT_EQ(compress2(packed.data(), &packedSize, original.data(),
                      static_cast<uLong>(original.size()), Z_BEST_COMPRESSION),
            Z_OK);
  // 100000 bytes must shrink below 10000, so a build that merely stores the data would fail even
  // though its round trip succeeds.
  EXPECT_LT(packedSize, original.size() / 10);

  uLongf unpackedSize = static_cast<uLongf>(original.size());
  Bytes unpacked(unpackedSize);
  ASSERT_EQ(uncompress(unpacked.data(), &unpackedSize, packed.data(), packedSize), Z_OK);
  EXPECT_EQ(unpackedSize, original.size());
  EXPECT_EQ(unpacked, original);

  // A truncated stream is reported, not read past its end.
  unpackedSize = static_cast<uLongf>(unpacked.size());
  // Only half of the packed bytes are offered while the output buffer keeps its full size, so the
  // missing input is the one cause of failure.
  EXPECT_NE(uncompress(unpacked.data(), &unpackedSize, packed.data(), packedSize / 2), Z_OK);
}

// ---------------------------------------------------------------------------

TEST(Png, MemoryRoundTripKeepsEveryPixel) {
  const int width = 37;
  const int height = 21;
  Bytes rgba(static_cast<size_t>(width) * height * 4);
  // The pattern varies the alpha byte too, so dropping or premultiplying alpha would show in the
  // exact comparison.
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 13 + i / 7);

  png_image image{};
  // The simplified libpng API needs a zeroed structure with its version filled in before the first
  // call.
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t encodedSize = 0;
  // This first pass only measures the encoded size; the second one writes into a buffer of that
  // size. A row stride of 0 means tightly packed rows.
  ASSERT_TRUE(png_image_write_get_memory_size(image, encodedSize, 0, rgba.data(), 0, nullptr));
  Bytes encoded(encodedSize);
  ASSERT_TRUE(png_image_write_to_memory(&image, encoded.data(), &encodedSize, 0, rgba.data(), 0,
                                        nullptr))
      << image.message;
  // The write call stores the real byte count in encodedSize, so the vector is cut to it before
  // its size is handed to the reader.
  encoded.resize(encodedSize);
  ASSERT_EQ(std::memcmp(encoded.data(), "\x89PNG\r\n\x1a\n", 8), 0);

  png_image decoded{};
  decoded.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&decoded, encoded.data(), encoded.size()))
      << decoded.message;
  EXPECT_EQ(decoded.width, static_cast<png_uint_32>(width));
  EXPECT_EQ(decoded.height, static_cast<png_uint_32>(height));
  // Reading the header fills in the file's own format, so the wanted format must be set after it
  // and before PNG_IMAGE_SIZE, which depends on it. Here the size is 37 * 21 * 4 = 3108 bytes.
  decoded.format = PNG_FORMAT_RGBA;
  Bytes pixels(PNG_IMAGE_SIZE(decoded));
  ASSERT_TRUE(png_image_finish_read(&decoded, nullptr, pixels.data(), 0, nullptr))
      << decoded.message;
  EXPECT_EQ(pixels, rgba);
}

TEST(Png, RejectsCorruptedData) {
  // The signature is correct and an IHDR chunk of 13 bytes is announced, but the data stops before
  // its contents. The failure therefore comes from parsing the header, not from the signature
  // check.
  Bytes garbage = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_FALSE(png_image_begin_read_from_memory(&image, garbage.data(), garbage.size()));
  png_image_free(&image);
}

// ---------------------------------------------------------------------------

// libjpeg reports errors by calling error_exit, which must not return; it jumps
// back here. The helpers keep C++ objects out of the frames the jump crosses.
struct JpegErrorManager {
  // Must stay the first member: libjpeg keeps a pointer to this part only, and JpegErrorExit casts
  // it back to the whole structure.
  jpeg_error_mgr base;
  std::jmp_buf resume;
};

void JpegErrorExit(j_common_ptr info) {
  // The 1 makes the matching setjmp return nonzero, which selects the cleanup branch in the helper
  // that made the failing call. That helper's frame must still be active.
  std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->resume, 1);
}

// Returns a malloc'ed buffer (caller frees) or null.
unsigned char* CompressJpeg(const uint8_t* rgb, int width, int height, int quality,
                            size_t* size) {
  jpeg_compress_struct info;
  JpegErrorManager errors;
  unsigned char* output = nullptr;
  *size = 0;
  // The error manager is installed before the compressor is created because creation can itself
  // report an error. jpeg_std_error fills in the default handlers, so the override of error_exit
  // has to come after it.
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = JpegErrorExit;
  // The direct call returns 0 and falls through; a libjpeg error below comes back here with 1.
  if (setjmp(errors.resume)) {
    jpeg_destroy_compress(&info);
    std::free(output);
    return nullptr;
  }
  jpeg_create_compress(&info);
  // Starting from a null output makes libjpeg allocate the buffer with malloc and enlarge it as
  // needed, which is why it is released with free.
  jpeg_mem_dest(&info, &output, size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set first. They also reset the
  // quantisation tables, so the quality comes after.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  // libjpeg advances next_scanline itself as rows are accepted, so it serves both as the loop
  // counter and as the row index into the picture.
  while (info.next_scanline < info.image_height) {
    // JSAMPROW is not const, hence the cast; the compressor only reads the row.
    JSAMPROW row = const_cast<uint8_t*>(rgb + static_cast<size_t>(info.next_scanline) * width * 3);
    jpeg_write_scanlines(&info, &row, 1);
  }
  // Finishing flushes the remaining data and stores the final pointer and length in output and
  // size, so neither is complete before this call.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return output;
}

// Decodes into `rgb` (width*height*3 bytes); false on any error or size mismatch.
bool DecompressJpeg(const unsigned char* data, size_t size, int width, int height,
                    uint8_t* rgb) {
  jpeg_decompress_struct info;
  JpegErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = JpegErrorExit;
  if (setjmp(errors.resume)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, size);
  jpeg_read_header(&info, TRUE);
  // Reading the header picks a default output colour space, so the choice of RGB has to sit
  // between that call and the start of decompression.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  // The caller sized the buffer for width * height * 3 bytes, so the real dimensions are compared
  // before any row is written; a larger image would run past its end.
  if (info.output_width != static_cast<JDIMENSION>(width) ||
      info.output_height != static_cast<JDIMENSION>(height) || info.output_components != 3) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = rgb + static_cast<size_t>(info.output_scanline) * width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

TEST(Jpeg, CompressThenDecompressStaysCloseToThePicture) {
  const int width = 64;
  const int height = 48;
  const Bytes rgb = MakeRgbPicture(width, height);

  size_t encodedSize = 0;
  // The buffer comes from malloc inside libjpeg, so the pointer carries std::free as its deleter
  // instead of the default delete.
  std::unique_ptr<unsigned char, decltype(&std::free)> encoded(
      CompressJpeg(rgb.data(), width, height, 90, &encodedSize), &std::free);
  ASSERT_NE(encoded, nullptr);
  ASSERT_GT(encodedSize, 4u);
  // FF D8 is the start-of-image marker that opens a JPEG stream.
  EXPECT_EQ(encoded.get()[0], 0xFF);
  EXPECT_EQ(encoded.get()[1], 0xD8);

  Bytes decoded(rgb.size());
  ASSERT_TRUE(DecompressJpeg(encoded.get(), encodedSize, width, height, decoded.data()));
  // Even at quality 90 the codec is lossy, so the pictures are compared by mean difference: on
  // average a channel value may be off by less than 2 out of 255.
  EXPECT_LT(MeanAbsoluteDifference(rgb, decoded), 2.0);
}

// The JPEG library is libjpeg 9 (interface version 90), headers and linked code alike: its
// message table starts its version text with "9".
TEST(Jpeg, IsLibjpeg9) {
  // This constant comes from the header at compile time, while the message table below is filled
  // in by the linked library. Checking both catches a header paired with another version's
  // archive.
  EXPECT_EQ(JPEG_LIB_VERSION, 90);
  jpeg_error_mgr errors;
  jpeg_std_error(&errors);
  // Makes sure the index lies inside the table before it is read.
  ASSERT_GT(errors.last_jpeg_message, static_cast<int>(JMSG_VERSION));
  const std::string version = errors.jpeg_message_table[JMSG_VERSION];
  EXPECT_EQ(version.substr(0, 1), "9") << version;
}

TEST(Jpeg, TruncatedDataIsReportedNotCrashed) {
  // The APP0 segment announces 16 bytes, but the data ends after the four letters. When its input
  // runs out, libjpeg's memory source supplies an end-of-image marker, so reading the header finds
  // no image and leaves through JpegErrorExit, giving false.
  Bytes header = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'};
  Bytes decoded(16 * 16 * 3);
  EXPECT_FALSE(DecompressJpeg(header.data(), header.size(), 16, 16, decoded.data()));
}

// ---------------------------------------------------------------------------

struct TiffCase {
  const char* name;
  uint16_t compression;
  // Largest mean difference per channel value that passes. It is 0 for the lossless codecs, which
  // is why the check at the end uses "less or equal".
  double allowedMeanDifference;
};

TEST(Tiff, FileRoundTripKeepsThePictureForEachCodec) {
  const int width = 48;
  const int height = 32;
  const Bytes rgb = MakeRgbPicture(width, height);
  const TiffCase cases[] = {
      {"none", COMPRESSION_NONE, 0.0},
      {"deflate", COMPRESSION_ADOBE_DEFLATE, 0.0},
      {"lzw", COMPRESSION_LZW, 0.0},
      {"jpeg", COMPRESSION_JPEG, 2.0},
  };
  for (const TiffCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Checks that the codec was built into libtiff, so a missing one is reported by name rather
    // than as a failed write.
    ASSERT_TRUE(TIFFIsCODECConfigured(c.compression));
    const std::filesystem::path path = UniqueTempPath(std::string("tiff_") + c.name + ".tif");

    TIFF* out = TIFFOpen(path.string().c_str(), "w");
    ASSERT_NE(out, nullptr);
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(out, TIFFTAG_COMPRESSION, c.compression);
    // 32 rows make two strips, so the codecs also have to restart at a strip boundary. JPEG strips
    // need a row count that is a multiple of the block height, which 16 satisfies.
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, 16);
    // The quality tag belongs to the JPEG codec and exists only once the compression tag has
    // selected it, so this must follow that line.
    if (c.compression == COMPRESSION_JPEG) TIFFSetField(out, TIFFTAG_JPEGQUALITY, 90);
    bool written = true;
    for (int y = 0; y < height; ++y) {
      // Each row is copied because TIFFWriteScanline takes a non-const buffer and the source
      // picture must stay intact for the comparison.
      Bytes row(rgb.begin() + static_cast<ptrdiff_t>(y) * width * 3,
                rgb.begin() + static_cast<ptrdiff_t>(y + 1) * width * 3);
      // After the first failed row the short circuit skips further writes, and the failure is
      // reported once the file is closed.
      written = written && TIFFWriteScanline(out, row.data(), static_cast<uint32_t>(y), 0) == 1;
    }
    // Closing writes out the last strip and the directory, so it must happen before the file is
    // opened for reading.
    TIFFClose(out);
    EXPECT_TRUE(written);

    TIFF* in = TIFFOpen(path.string().c_str(), "r");
    ASSERT_NE(in, nullptr);
    uint32_t readWidth = 0;
    uint32_t readHeight = 0;
    uint16_t readCompression = 0;
    TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &readWidth);
    TIFFGetField(in, TIFFTAG_IMAGELENGTH, &readHeight);
    TIFFGetField(in, TIFFTAG_COMPRESSION, &readCompression);
    EXPECT_EQ(readWidth, static_cast<uint32_t>(width));
    EXPECT_EQ(readHeight, static_cast<uint32_t>(height));
    EXPECT_EQ(readCompression, c.compression);
    // The generic RGBA reader is what picture loading uses; it returns rows bottom-up.
    std::vector<uint32_t> raster(static_cast<size_t>(width) * height);
    // Asking for a top-left origin puts the first picture row first in the raster, matching the
    // order of rgb.
    EXPECT_EQ(TIFFReadRGBAImageOriented(in, width, height, raster.data(), ORIENTATION_TOPLEFT, 0),
              1);
    TIFFClose(in);
    std::filesystem::remove(path);

    Bytes decoded;
    // Each raster entry packs four channels into one integer. The macros pick out red, green and
    // blue, and alpha is dropped to match the three-byte source layout.
    for (uint32_t pixel : raster) {
      decoded.push_back(static_cast<uint8_t>(TIFFGetR(pixel)));
      decoded.push_back(static_cast<uint8_t>(TIFFGetG(pixel)));
      decoded.push_back(static_cast<uint8_t>(TIFFGetB(pixel)));
    }
    EXPECT_LE(MeanAbsoluteDifference(rgb, decoded), c.allowedMeanDifference);
  }
}

// ---------------------------------------------------------------------------

// Reads an in-memory Ogg stream for vorbisfile.
struct MemoryReader {
  const Bytes* data;
  size_t position;
};

size_t MemoryRead(void* destination, size_t size, size_t count, void* source) {
  auto* reader = static_cast<MemoryReader*>(source);
  const size_t wanted = size * count;
  // Cannot underflow, because reads stop at the end of the data and MemorySeek refuses positions
  // beyond it.
  const size_t available = reader->data->size() - reader->position;
  const size_t copied = std::min(wanted, available);
  std::memcpy(destination, reader->data->data() + reader->position, copied);
  reader->position += copied;
  // Like fread, this returns whole items rather than bytes, and 0 at the end of the data. The test
  // for a zero size avoids dividing by it.
  return size == 0 ? 0 : copied / size;
}

int MemorySeek(void* source, ogg_int64_t offset, int whence) {
  auto* reader = static_cast<MemoryReader*>(source);
  // The base stays 0 for SEEK_SET. For 1000 bytes of data, SEEK_END with offset -100 gives 900.
  ogg_int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<ogg_int64_t>(reader->position);
  if (whence == SEEK_END) base = static_cast<ogg_int64_t>(reader->data->size());
  const ogg_int64_t target = base + offset;
  // The position just past the last byte is allowed, since seeking to the end is how the length is
  // found. A refused seek leaves the position unchanged.
  if (target < 0 || target > static_cast<ogg_int64_t>(reader->data->size())) return -1;
  reader->position = static_cast<size_t>(target);
  return 0;
}

long MemoryTell(void* source) { return static_cast<long>(static_cast<MemoryReader*>(source)->position); }

Bytes EncodeOggVorbis(const std::vector<float>& interleaved, int channels, int sampleRate) {
  vorbis_info info;
  vorbis_info_init(&info);
  Bytes stream;
  // The quality argument asks for variable bit rate. On failure the stream is returned empty,
  // which the test's size check turns into a failure.
  if (vorbis_encode_init_vbr(&info, channels, sampleRate, 0.5f) != 0) {
    vorbis_info_clear(&info);
    return stream;
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block block;
  vorbis_block_init(&dsp, &block);
  ogg_stream_state ogg;
  ogg_stream_init(&ogg, 1234);
  ogg_page page;

  ogg_packet header;
  ogg_packet commentHeader;
  ogg_packet codeHeader;
  // The three header packets must lead the stream, in this order. They are flushed to pages of
  // their own so that audio starts on a fresh page.
  vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
  ogg_stream_packetin(&ogg, &header);
  ogg_stream_packetin(&ogg, &commentHeader);
  ogg_stream_packetin(&ogg, &codeHeader);
  while (ogg_stream_flush(&ogg, &page)) AppendPage(stream, page);

  // Analyses what has been written so far and pages out the packets it yields.
  auto drain = [&] {
    // A block comes out only when enough samples have gathered, so a chunk may yield none or
    // several. Packets are fetched through the bitrate calls, which is why vorbis_analysis gets no
    // packet to fill.
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
        ogg_stream_packetin(&ogg, &packet);
        while (ogg_stream_pageout(&ogg, &page)) AppendPage(stream, page);
      }
    }
  };
  const int frames = static_cast<int>(interleaved.size()) / channels;
  const int chunk = 1024;
  for (int start = 0; start < frames; start += chunk) {
    // 22050 frames split into 21 full chunks, 21504 frames, and a last one of 546.
    const int count = std::min(chunk, frames - start);
    // The encoder lends one buffer per channel, so the interleaved input is split here. The
    // samples count only once vorbis_analysis_wrote is told how many were filled in.
    float** buffers = vorbis_analysis_buffer(&dsp, count);
    for (int i = 0; i < count; ++i) {
      for (int c = 0; c < channels; ++c) {
        buffers[c][i] = interleaved[static_cast<size_t>(start + i) * channels + c];
      }
    }
    vorbis_analysis_wrote(&dsp, count);
    drain();
  }
  vorbis_analysis_wrote(&dsp, 0);  // end of input
  // The end mark releases the samples still held back, so a second drain is needed to collect the
  // final packets before the last page is flushed.
  drain();
  while (ogg_stream_flush(&ogg, &page)) AppendPage(stream, page);

  // The block and analysis state refer to the info structure, so it is cleared last.
  ogg_stream_clear(&ogg);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return stream;
}

TEST(OggVorbis, EncodedSineDecodesWithVorbisfile) {
  const int channels = 2;
  const int sampleRate = 44100;
  const int frames = sampleRate / 2;
  const std::vector<float> original = MakeSine(frames, channels, sampleRate);
  const Bytes stream = EncodeOggVorbis(original, channels, sampleRate);
  ASSERT_GT(stream.size(), 4u);
  ASSERT_EQ(std::memcmp(stream.data(), "OggS", 4), 0);

  MemoryReader reader{&stream, 0};
  // The close callback is null because the reader lives on the test's stack and there is nothing
  // to release. Supplying seek and tell makes the stream seekable, which the total length below
  // requires.
  const ov_callbacks callbacks{MemoryRead, MemorySeek, nullptr, MemoryTell};
  OggVorbis_File file;
  ASSERT_EQ(ov_open_callbacks(&reader, &file, nullptr, 0, callbacks), 0);
  const vorbis_info* info = ov_info(&file, -1);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->channels, channels);
  EXPECT_EQ(info->rate, sampleRate);
  EXPECT_TRUE(ov_seekable(&file));
  // The total matches the input exactly only if the last page's granule position trims the padding
  // of the final block.
  EXPECT_EQ(ov_pcm_total(&file, -1), frames);

  std::vector<float> decoded;
  for (;;) {
    float** pcm = nullptr;
    int section = 0;
    // Returns frames per channel, 0 at the end and a negative value on error. The samples stay in
    // the library's buffers, one array per channel, so they are interleaved again for the
    // comparison.
    const long got = ov_read_float(&file, &pcm, 4096, &section);
    ASSERT_GE(got, 0);
    if (got == 0) break;
    for (long i = 0; i < got; ++i) {
      for (int c = 0; c < channels; ++c) decoded.push_back(pcm[c][i]);
    }
  }
  ov_clear(&file);
  EXPECT_GT(SignalToNoiseDb(original, decoded, 2048), 30.0);
}

TEST(OggVorbis, GarbageIsRejectedByVorbisfile) {
  // No "OggS" page marker can occur in one repeated byte, so opening has to fail.
  const Bytes garbage(4096, 0x5A);
  MemoryReader reader{&garbage, 0};
  const ov_callbacks callbacks{MemoryRead, MemorySeek, nullptr, MemoryTell};
  OggVorbis_File file;
  EXPECT_LT(ov_open_callbacks(&reader, &file, nullptr, 0, callbacks), 0);
}

// ---------------------------------------------------------------------------

void PutLe16(Bytes& out, uint16_t value) {
  // Low byte first: through PutLe32, 48000 (0xBB80) becomes 80 BB 00 00.
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutLe32(Bytes& out, uint32_t value) {
  PutLe16(out, static_cast<uint16_t>(value));
  PutLe16(out, static_cast<uint16_t>(value >> 16));
}

// The terminating zero is left out, because these fields have either a fixed length or a length
// prefix.
void PutText(Bytes& out, const char* text) { out.insert(out.end(), text, text + std::strlen(text)); }

// Adds a packet to the stream; `flush` closes the page after it (each Opus header
// packet sits on a page of its own).
void AddPacket(ogg_stream_state& ogg, Bytes& stream, Bytes& packetData, int64_t packetNumber,
               int64_t granule, bool first, bool last, bool flush) {
  ogg_packet packet{};
  packet.packet = packetData.data();
  packet.bytes = static_cast<long>(packetData.size());
  packet.b_o_s = first ? 1 : 0;
  packet.e_o_s = last ? 1 : 0;
  packet.granulepos = granule;
  packet.packetno = packetNumber;
  // libogg copies the payload here, so the caller's buffer may be a temporary one.
  ogg_stream_packetin(&ogg, &packet);
  ogg_page page;
  if (flush) {
    while (ogg_stream_flush(&ogg, &page)) AppendPage(stream, page);
  } else {
    while (ogg_stream_pageout(&ogg, &page)) AppendPage(stream, page);
  }
}

// Encodes with libopus and wraps the packets in an Ogg Opus stream by hand.
Bytes EncodeOggOpus(const std::vector<float>& interleaved, int channels) {
  const int sampleRate = 48000;
  const int frameSize = 960;  // 20 ms
  int error = 0;
  OpusEncoder* encoder = opus_encoder_create(sampleRate, channels, OPUS_APPLICATION_AUDIO, &error);
  if (encoder == nullptr || error != OPUS_OK) return {};
  opus_encoder_ctl(encoder, OPUS_SET_BITRATE(128000));
  opus_int32 preSkip = 0;
  // The look-ahead is counted in samples at the encoder's rate. At 48 kHz that is also the unit of
  // the header's pre-skip field, so the value is written without conversion.
  opus_encoder_ctl(encoder, OPUS_GET_LOOKAHEAD(&preSkip));

  Bytes stream;
  ogg_stream_state ogg;
  ogg_stream_init(&ogg, 4321);

  Bytes head;
  PutText(head, "OpusHead");
  head.push_back(1);  // version
  head.push_back(static_cast<uint8_t>(channels));
  PutLe16(head, static_cast<uint16_t>(preSkip));
  PutLe32(head, sampleRate);
  PutLe16(head, 0);   // output gain
  head.push_back(0);  // channel mapping family: mono or stereo
  AddPacket(ogg, stream, head, 0, 0, true, false, true);

  Bytes tags;
  PutText(tags, "OpusTags");
  const char* vendor = "outside libraries test";
  PutLe32(tags, static_cast<uint32_t>(std::strlen(vendor)));
  PutText(tags, vendor);
  PutLe32(tags, 0);  // no user comments
  AddPacket(ogg, stream, tags, 1, 0, false, false, true);

  // The encoder's look-ahead delays the output, so feed pre-skip samples of silence
  // past the end. Granules count decoded samples including the pre-skip; the last
  // page's granule trims the stream back to the input length.
  const int64_t inputFrames = static_cast<int64_t>(interleaved.size()) / channels;
  const int64_t paddedFrames = inputFrames + preSkip;
  // Rounds up to whole packets. With 24000 input frames and a look-ahead of 312, for example,
  // 24312 frames need 26 packets; these hold 24960 frames, and the last granule of 24312 trims the
  // extra 648.
  const int64_t packetCount = (paddedFrames + frameSize - 1) / frameSize;
  std::vector<float> pcm(static_cast<size_t>(frameSize) * channels);
  Bytes packet(4000);
  for (int64_t p = 0; p < packetCount; ++p) {
    for (int i = 0; i < frameSize; ++i) {
      const int64_t source = p * frameSize + i;
      for (int c = 0; c < channels; ++c) {
        // Past the input the frame is filled with silence, since the encoder takes only full
        // frames.
        pcm[static_cast<size_t>(i) * channels + c] =
            source < inputFrames ? interleaved[static_cast<size_t>(source) * channels + c] : 0.0f;
      }
    }
    const opus_int32 bytes = opus_encode_float(encoder, pcm.data(), frameSize, packet.data(),
                                               static_cast<opus_int32>(packet.size()));
    if (bytes < 0) {
      opus_encoder_destroy(encoder);
      ogg_stream_clear(&ogg);
      return {};
    }
    Bytes payload(packet.begin(), packet.begin() + bytes);
    const bool last = p == packetCount - 1;
    const int64_t granule = last ? preSkip + inputFrames : (p + 1) * frameSize;
    // Packet numbers start at 2 because the two header packets used 0 and 1. The last packet also
    // flushes, so that no partly filled page stays behind in libogg.
    AddPacket(ogg, stream, payload, p + 2, granule, false, last, last);
  }
  opus_encoder_destroy(encoder);
  ogg_stream_clear(&ogg);
  return stream;
}

TEST(OggOpus, HandWrittenStreamDecodesWithOpusfile) {
  const int channels = 2;
  const int frames = 48000 / 2;
  const std::vector<float> original = MakeSine(frames, channels, 48000);
  const Bytes stream = EncodeOggOpus(original, channels);
  ASSERT_GT(stream.size(), 4u);

  int error = 0;
  // opusfile reads straight from this memory, so the stream must outlive the file handle.
  OggOpusFile* file = op_open_memory(stream.data(), stream.size(), &error);
  ASSERT_NE(file, nullptr) << "opusfile error " << error;
  EXPECT_EQ(op_channel_count(file, -1), channels);
  EXPECT_TRUE(op_seekable(file));
  // The total leaves out the pre-skip, so it equals the input length only if the header field and
  // the last granule agree.
  EXPECT_EQ(op_pcm_total(file, -1), frames);
  const OpusTags* tags = op_tags(file, -1);
  ASSERT_NE(tags, nullptr);
  EXPECT_STREQ(tags->vendor, "outside libraries test");

  std::vector<float> decoded;
  // 5760 samples per channel are 120 ms at 48 kHz, the longest an Opus packet can last, so any
  // packet fits.
  std::vector<float> buffer(5760 * channels);
  for (;;) {
    // The capacity is given in floats over all channels, but the result counts samples per
    // channel, hence the multiplication when appending.
    const int got = op_read_float(file, buffer.data(), static_cast<int>(buffer.size()), nullptr);
    ASSERT_GE(got, 0);
    if (got == 0) break;
    decoded.insert(decoded.end(), buffer.begin(), buffer.begin() + got * channels);
  }
  op_free(file);
  EXPECT_GT(SignalToNoiseDb(original, decoded, 960), 30.0);
}

TEST(OggOpus, GarbageIsRejectedByOpusfile) {
  const Bytes garbage(4096, 0x33);
  int error = 0;
  OggOpusFile* file = op_open_memory(garbage.data(), garbage.size(), &error);
  EXPECT_EQ(file, nullptr);
  EXPECT_LT(error, 0);
  if (file != nullptr) op_free(file);
}

// ---------------------------------------------------------------------------

// Packets are copied out of the encoder, which reuses its buffer.
struct StoredPacket {
  Bytes data;
  ogg_packet meta;

  explicit StoredPacket(const ogg_packet& packet)
      : data(packet.packet, packet.packet + packet.bytes), meta(packet) {}
  ogg_packet* get() {
    // The pointer is set anew on each call because the copied metadata still points at the
    // encoder's buffer, and because copying the object, as a growing vector may do, puts the data
    // at another address.
    meta.packet = data.data();
    return &meta;
  }
};

struct YuvFrame {
  Bytes y;
  Bytes cb;
  Bytes cr;
};

YuvFrame MakeYuvFrame(int width, int height, int shift) {
  YuvFrame frame;
  frame.y.resize(static_cast<size_t>(width) * height);
  // Chroma has half the resolution in both directions, so width and height must be even. Both
  // planes hold one constant value, and the picture detail is in the luma alone.
  frame.cb.assign(static_cast<size_t>(width / 2) * (height / 2), 110);
  frame.cr.assign(frame.cb.size(), 150);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      frame.y[static_cast<size_t>(y) * width + x] =
          static_cast<uint8_t>(16 + ((x + shift) * 3 + y * 2) % 200);
    }
  }
  return frame;
}

void PointPlanes(th_ycbcr_buffer planes, YuvFrame& frame, int width, int height) {
  // The planes borrow the frame's memory, with a stride equal to the plane's width, so the frame
  // must stay alive and unresized while they are in use.
  planes[0] = {width, height, width, frame.y.data()};
  planes[1] = {width / 2, height / 2, width / 2, frame.cb.data()};
  planes[2] = {width / 2, height / 2, width / 2, frame.cr.data()};
}

TEST(Theora, EncodedFramesDecodeBackToThePictures) {
  const int width = 64;
  const int height = 48;
  const int frameCount = 4;

  th_info info;
  th_info_init(&info);
  // Theora codes frames in whole 16-pixel blocks, so the frame size must be a multiple of 16: 64
  // is 4 blocks and 48 is 3.
  info.frame_width = width;
  info.frame_height = height;
  info.pic_width = width;
  info.pic_height = height;
  info.pixel_fmt = TH_PF_420;
  info.colorspace = TH_CS_UNSPECIFIED;
  info.fps_numerator = 30;
  info.fps_denominator = 1;
  info.aspect_numerator = 1;
  info.aspect_denominator = 1;
  // 63 is the top of Theora's quality scale, which keeps the loss small enough for the tight luma
  // limit below.
  info.quality = 63;
  th_enc_ctx* encoder = th_encode_alloc(&info);
  th_info_clear(&info);
  ASSERT_NE(encoder, nullptr);

  std::vector<StoredPacket> headers;
  std::vector<StoredPacket> frames;
  std::vector<YuvFrame> pictures;
  th_comment comment;
  th_comment_init(&comment);
  ogg_packet packet;
  while (th_encode_flushheader(encoder, &comment, &packet) > 0) headers.emplace_back(packet);
  th_comment_clear(&comment);
  for (int f = 0; f < frameCount; ++f) {
    // The pictures are kept so that the decoded frames can be compared with them later; each is
    // shifted 2 pixels further than the one before.
    pictures.push_back(MakeYuvFrame(width, height, f * 2));
    th_ycbcr_buffer planes;
    PointPlanes(planes, pictures.back(), width, height);
    EXPECT_EQ(th_encode_ycbcr_in(encoder, planes), 0);
    while (th_encode_packetout(encoder, f == frameCount - 1, &packet) > 0) frames.emplace_back(packet);
  }
  th_encode_free(encoder);
  // Theora has exactly three headers: identification, comment and setup.
  ASSERT_EQ(headers.size(), 3u);
  ASSERT_EQ(frames.size(), static_cast<size_t>(frameCount));

  th_info decodedInfo;
  th_info_init(&decodedInfo);
  th_comment decodedComment;
  th_comment_init(&decodedComment);
  th_setup_info* setup = nullptr;
  for (StoredPacket& header : headers) {
    // A positive result means a header was accepted; 0 would mean that a video packet had already
    // been reached. The setup data is allocated along the way and passed to the decoder.
    EXPECT_GT(th_decode_headerin(&decodedInfo, &decodedComment, &setup, header.get()), 0);
  }
  EXPECT_EQ(decodedInfo.pic_width, static_cast<ogg_uint32_t>(width));
  EXPECT_EQ(decodedInfo.pic_height, static_cast<ogg_uint32_t>(height));
  th_dec_ctx* decoder = th_decode_alloc(&decodedInfo, setup);
  // The setup data is needed only while the decoder is being created, so it is freed straight
  // after, before the check that could leave the test.
  th_setup_free(setup);
  th_comment_clear(&decodedComment);
  th_info_clear(&decodedInfo);
  ASSERT_NE(decoder, nullptr);

  for (int f = 0; f < frameCount; ++f) {
    SCOPED_TRACE(f);
    ogg_int64_t granule = 0;
    EXPECT_EQ(th_decode_packetin(decoder, frames[f].get(), &granule), 0);
    th_ycbcr_buffer planes;
    ASSERT_EQ(th_decode_ycbcr_out(decoder, planes), 0);
    Bytes luma;
    for (int y = 0; y < height; ++y) {
      // The decoder's stride can differ from the width and can be negative, so rows are located
      // with signed arithmetic and copied one at a time.
      const uint8_t* row = planes[0].data + static_cast<ptrdiff_t>(y) * planes[0].stride;
      luma.insert(luma.end(), row, row + width);
    }
    EXPECT_LT(MeanAbsoluteDifference(pictures[f].y, luma), 2.0);
  }
  th_decode_free(decoder);
}

// ---------------------------------------------------------------------------

TEST(Bullet, DroppedSphereComesToRestOnThePlane) {
  // The world keeps pointers to these helpers, so they are declared before it and destroyed after
  // it.
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher(&configuration);
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
  world.setGravity(btVector3(0, -9.8f, 0));

  // The normal points up and the offset is 0, so the ground is the plane y = 0.
  btStaticPlaneShape groundShape(btVector3(0, 1, 0), 0);
  btDefaultMotionState groundMotion;
  // A mass of 0 makes the body static, so gravity does not move it.
  btRigidBody ground(btRigidBody::btRigidBodyConstructionInfo(0, &groundMotion, &groundShape));
  world.addRigidBody(&ground);

  const btScalar radius = 0.5f;
  btSphereShape sphereShape(radius);
  const btScalar mass = 1;
  btVector3 inertia(0, 0, 0);
  // A solid sphere has inertia 0.4 * mass * radius², here 0.1 about each axis. Left at zero, the
  // body would not respond to torque.
  sphereShape.calculateLocalInertia(mass, inertia);
  btDefaultMotionState sphereMotion(btTransform(btQuaternion::getIdentity(), btVector3(0, 5, 0)));
  btRigidBody::btRigidBodyConstructionInfo sphereInfo(mass, &sphereMotion, &sphereShape, inertia);
  sphereInfo.m_restitution = 0.2f;
  btRigidBody sphere(sphereInfo);
  world.addRigidBody(&sphere);

  // 600 steps simulate 10 seconds, each step being four substeps of 1/240 s. The centre falls 4.5
  // units to contact, which takes about 0.96 s, so most of the time is left for settling.
  for (int step = 0; step < 600; ++step) world.stepSimulation(1.0f / 60, 4, 1.0f / 240);

  btTransform transform;
  sphere.getMotionState()->getWorldTransform(transform);
  // At rest the centre sits one radius above the plane; the tolerance allows for slight
  // penetration or a contact gap.
  EXPECT_NEAR(transform.getOrigin().getY(), radius, 0.05f);
  EXPECT_NEAR(transform.getOrigin().getX(), 0, 0.01f);
  EXPECT_LT(sphere.getLinearVelocity().length(), 0.05f);

  // The bodies were declared after the world and so are destroyed before it. Removing them first
  // keeps the world from holding pointers to dead bodies when it is torn down.
  world.removeRigidBody(&sphere);
  world.removeRigidBody(&ground);
}

}  // namespace
