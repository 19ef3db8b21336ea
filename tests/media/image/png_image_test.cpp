/*
 * Runs PNG bytes through two image readers and a writer and checks pixels, palettes, header
 * fields, return codes, allocation counts and messages. A small chunk walker supplies the facts of
 * a file, and libpng's simplified API, fed the same bytes without colour-space chunks, supplies
 * the expected pixels. Reader tests mostly go through ReadChecked, which checks what a refusal
 * leaves behind, and then through ExpectMatchesOracle or a direct look at the pixels. Writer tests
 * build a patterned image, write it to a scratch folder and inspect or read back the result.
 * Images own their pixels by hand, so a successful read or allocation has to be paired with
 * BaseImage_Free.
 */
#include "media/image/png_image.h"

#include <gtest/gtest.h>
#include <png.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "media/base/file_stream.h"
#include "media/base/memory.h"
#include "media/image/base_image.h"
#include "media/image/bmp_image.h"
#include "media/image/pixel_access.h"
#include "media/image/png_decoder.h"
#include "tests/support/image_test_files.h"
#include "tests/support/scratch_files.h"
#include "tests/support/stderr_capture.h"

namespace {

using namespace DiVod;
using TestSupport::ImageArgbAt;
using TestSupport::ReadImageBytes;

// A position in the byte vector it was made from, not a copy of the chunk. The data starts at
// offset + 8, the CRC at offset + 8 + length, and the next chunk at offset + length + 12.
struct PngChunkView {
  std::string type;
  size_t offset;  // of the length field
  uint32_t length;
};

// Needs four readable bytes at p. The casts come before the shifts because a plain unsigned char
// is promoted to int, where a first byte of 0x80 or more would be shifted into the sign bit. The
// bytes 00 00 00 0D give 13.
uint32_t BigEndian32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Lists the chunks in file order up to the first one that does not fit, without an error. CRCs are
// not compared, so a chunk with a bad one is still listed.
std::vector<PngChunkView> Chunks(const std::vector<unsigned char>& bytes) {
  std::vector<PngChunkView> chunks;
  // Skips the eight signature bytes without looking at them. Input shorter than 20 bytes gives an
  // empty list, since the loop then never starts.
  size_t at = 8;
  // A chunk takes at least 12 bytes: four each for length, type and CRC.
  while (at + 12 <= bytes.size()) {
    const uint32_t length = BigEndian32(&bytes[at]);
    // The loop condition keeps this subtraction from wrapping. Comparing at + length + 12 with the
    // size instead could overflow a 32-bit size_t when a damaged file claims a huge length.
    if (length > bytes.size() - at - 12) break;
    chunks.push_back({std::string(reinterpret_cast<const char*>(&bytes[at + 4]), 4), at, length});
    // A 13-byte IHDR at offset 8 puts the next chunk at 8 + 13 + 12 = 33.
    at += length + 12;
  }
  return chunks;
}

// The file without its colour-space chunks, so libpng's simplified decode applies no gamma and
// its 8-bit output is the stored samples.
std::vector<unsigned char> WithoutColorSpace(const std::vector<unsigned char>& bytes) {
  // Without this, begin() + 8 below would run past the end of a shorter vector.
  if (bytes.size() < 8) return bytes;
  std::vector<unsigned char> out(bytes.begin(), bytes.begin() + 8);
  size_t end = 8;
  for (const PngChunkView& chunk : Chunks(bytes)) {
    // Moves on for dropped chunks too; otherwise a colour-space chunk in last place would come
    // back with the tail copied after the loop.
    end = chunk.offset + chunk.length + 12;
    if (chunk.type == "gAMA" || chunk.type == "cHRM" || chunk.type == "sRGB" || chunk.type == "iCCP") continue;
    // Copies from the length field through the CRC, so the kept chunks remain valid without
    // computing any checksum.
    out.insert(out.end(), bytes.begin() + static_cast<long>(chunk.offset), bytes.begin() + static_cast<long>(end));
  }
  // Whatever the walker could not parse, such as a chunk cut short, is kept as it stands, so
  // libpng still meets the damage and can refuse the file.
  out.insert(out.end(), bytes.begin() + static_cast<long>(end), bytes.end());
  return out;
}

// Everything stays 0 when the bytes hold no complete IHDR.
struct PngFacts {
  int depth = 0, colorType = 0, interlaced = 0, hasTrns = 0;
};

PngFacts FactsOf(const std::vector<unsigned char>& bytes) {
  PngFacts facts;
  for (const PngChunkView& chunk : Chunks(bytes)) {
    // The IHDR data begins at offset + 8 with four bytes each of width and height. Depth therefore
    // sits at + 16, colour type at + 17 and, after the compression and filter bytes, interlace at
    // + 20. The length check keeps these reads inside the chunk.
    if (chunk.type == "IHDR" && chunk.length >= 13) {
      facts.depth = bytes[chunk.offset + 16];
      facts.colorType = bytes[chunk.offset + 17];
      facts.interlaced = bytes[chunk.offset + 20];
    }
    if (chunk.type == "tRNS") facts.hasTrns = 1;
  }
  return facts;
}

// libpng's simplified decode as 0xAARRGGBB pixels; false when libpng refuses the file.
bool OracleDecode(const std::vector<unsigned char>& bytes, int* width, int* height, std::vector<uint32_t>* pixels) {
  // Has to outlive the finish call below, because libpng goes on reading from this memory after
  // the begin call returns.
  const std::vector<unsigned char> plain = WithoutColorSpace(bytes);
  png_image image;
  // The simplified API expects a zeroed structure with its version set before the first call.
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, plain.data(), plain.size())) return false;
  // Bytes in the order B, G, R, A read as a little-endian uint32_t give 0xAARRGGBB, the layout the
  // comparisons use.
  image.format = PNG_FORMAT_BGRA;
  // Makes libpng take 16-bit samples without gamma information as sRGB encoded. It would otherwise
  // treat them as linear and convert them, and the output would no longer be the stored values.
  image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  pixels->assign(static_cast<size_t>(image.width) * image.height, 0);
  // The stride of 0 means tightly packed rows, which is what the vector was sized for. If this
  // call fails, the vector already has its new size while width and height are untouched, so
  // callers must go by the return value.
  if (!png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return true;
}

// Largest absolute difference over the byte channels that mask selects. Comparing 0x00102030 with
// 0x00112E30 under 0x00FFFFFF gives differences 0, 14 and 1, so 14. Working byte by byte keeps a
// borrow in one channel from leaking into the next.
int ChannelDistance(uint32_t a, uint32_t b, uint32_t mask) {
  int worst = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    if (((mask >> shift) & 0xFF) == 0) continue;
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    worst = std::max(worst, d < 0 ? -d : d);
  }
  return worst;
}

// The reader's image matches the oracle: exact for 8 bits and below, within 1 for 16-bit
// samples (libpng rounds, the readers keep the high byte). 16-bit keys compare by high bytes
// in the readers, so there only the oracle's transparent pixels must be transparent too.
void ExpectMatchesOracle(const BASEIMAGE& image, const std::vector<unsigned char>& bytes, const std::string& what) {
  // The ASSERT macros return from this helper only; the calling test carries on and still reaches
  // its BaseImage_Free calls. Size and pixel pointer are settled first because the loops index
  // both images by the oracle's width and height.
  int width = 0, height = 0;
  std::vector<uint32_t> expected;
  ASSERT_TRUE(OracleDecode(bytes, &width, &height, &expected)) << what;
  ASSERT_EQ(image.width, width) << what;
  ASSERT_EQ(image.height, height) << what;
  ASSERT_NE(image.pixels, nullptr) << what;
  const PngFacts facts = FactsOf(bytes);
  const int tolerance = facts.depth == 16 ? 1 : 0;
  // Colour type 3 is left out because tRNS there holds alphas for palette entries, not a key
  // colour.
  const bool keyed16 = facts.depth == 16 && facts.hasTrns && facts.colorType != 3;
  int mismatches = 0;
  // Both loops stop at five mismatches, so one badly decoded file does not flood the log.
  for (int y = 0; y < height && mismatches < 5; ++y) {
    for (int x = 0; x < width && mismatches < 5; ++x) {
      const uint32_t got = ImageArgbAt(image, x, y), want = expected[static_cast<size_t>(y) * width + x];
      bool ok = ChannelDistance(got, want, 0x00FFFFFF) <= tolerance;
      if (keyed16) {
        // Checks one direction only. With key 0x12AB a sample of 0x12FF is opaque for the oracle
        // but transparent for a reader that compares high bytes, and that passes; a transparent
        // oracle pixel that the reader shows as opaque fails.
        ok = ok && ((want >> 24) != 0 || (got >> 24) == 0);
      } else {
        ok = ok && ChannelDistance(got, want, 0xFF000000) <= tolerance;
      }
      if (!ok) {
        ++mismatches;
        ADD_FAILURE() << what << " at (" << x << ", " << y << "): got " << std::hex << got << " want " << want;
      }
    }
  }
}

std::vector<unsigned char> ReadFile(const std::wstring& folder, const std::wstring& name) {
  return TestSupport::ReadFileBytes(folder + L"\\" + name);
}

// Has no destructor, so whoever receives it must pass the image to BaseImage_Free after a
// successful read.
struct ReadOutcome {
  int result;
  BASEIMAGE image;
};

// Reads and checks that a refusal leaves nothing allocated and no pixel pointer.
ReadOutcome ReadChecked(ImageLoaderProc reader, const std::vector<unsigned char>& bytes, const std::string& what,
                        int headerOnly = 0) {
  // Taken before the read and compared only after a refusal, since a successful full read rightly
  // keeps its pixel block.
  const int blocks = Mem_GetBlockCount();
  // Zeroing the image makes the null pixel check below meaningful: a reader that fails early and
  // never touches the image passes it.
  ReadOutcome outcome{};
  outcome.result = ReadImageBytes(reader, bytes, &outcome.image, headerOnly);
  if (outcome.result != 0) {
    EXPECT_EQ(outcome.image.pixels, nullptr) << what;
    EXPECT_EQ(Mem_GetBlockCount(), blocks) << what << ": a refusal left blocks allocated";
  }
  return outcome;
}

struct SampleSet {
  const wchar_t* folder;
  bool generated;
};

// Every file of libpng's sets and of the generated sweep through both readers. The decoder
// declines interlaced files and may decline others; what it reads must match. What libpng's
// simplified decode refuses, the libpng reader refuses too.
TEST(PngReaders, SampleSetsMatchLibpngSimplifiedDecode) {
  const std::wstring folders[] = {TestSupport::TestDataFolder(L"png/pngsuite"),
                                  TestSupport::TestDataFolder(L"png/testpngs"),
                                  TestSupport::ImageFixtureFolder(L"png")};
  int files = 0, decoded = 0;
  for (const std::wstring& folder : folders) {
    for (const std::wstring& name : TestSupport::ListFiles(folder, L".png")) {
      if (name.rfind(L"edge-", 0) == 0) continue;  // the edge files have their own expectations
      const std::string what = TestSupport::Narrow(name);
      const std::vector<unsigned char> bytes = ReadFile(folder, name);
      // An empty vector would look like a file that libpng refuses, so a failed load could pass
      // unnoticed without this.
      ASSERT_FALSE(bytes.empty()) << what;
      ++files;
      int w = 0, h = 0;
      std::vector<uint32_t> expected;
      // Only the verdict is used here. ExpectMatchesOracle decodes again, possibly from other
      // bytes.
      const bool valid = OracleDecode(bytes, &w, &h, &expected);
      // libpng's simplified decode of interlaced 16-bit files disagrees with the same images
      // stored plain (and with PIL); those are checked against their plain twin of the set.
      const PngFacts facts = FactsOf(bytes);
      std::vector<unsigned char> oracleBytes = bytes;
      // The twin's name is the interlaced name without its leading i, so an ix.png would be
      // compared with x.png. The readers still get the interlaced bytes; only the expected pixels
      // change.
      if (facts.interlaced && facts.depth == 16 && name[0] == L'i') oracleBytes = ReadFile(folder, name.substr(1));
      ReadOutcome viaLibpng = ReadChecked(ImageLoader_Png, bytes, what);
      ReadOutcome viaDecoder = ReadChecked(ImageLoader_MemoryPng, bytes, what);
      // For a file libpng refuses, the decoder's result is left open, because it may accept damage
      // that libpng does not. ReadChecked has still checked it for leftovers if it refused.
      if (!valid) {
        EXPECT_NE(viaLibpng.result, 0) << what << ": libpng reader accepted a file libpng refuses";
      } else {
        EXPECT_EQ(viaLibpng.result, 0) << what;
        if (viaLibpng.result == 0) ExpectMatchesOracle(viaLibpng.image, oracleBytes, what + " (libpng reader)");
        if (facts.interlaced) {
          EXPECT_NE(viaDecoder.result, 0) << what << ": the decoder must leave interlaced images to libpng";
        }
        // A refusal of a file that is not interlaced is no failure here; the minimum for decoded
        // after the loops keeps the decoder from declining nearly everything.
        if (viaDecoder.result == 0) {
          ++decoded;
          ExpectMatchesOracle(viaDecoder.image, bytes, what + " (decoder)");
        }
      }
      BaseImage_Free(&viaLibpng.image);
      BaseImage_Free(&viaDecoder.image);
    }
  }
  // Lower bounds, so empty or missing sample folders cannot turn the test into a pass that checked
  // nothing.
  EXPECT_GT(files, 400);
  EXPECT_GT(decoded, 300);
}

// The generated sweep is plain valid PNG: the decoder takes every file of it.
TEST(MemoryPngDecoder, ReadsEveryGeneratedSweepFile) {
  const std::wstring folder = TestSupport::ImageFixtureFolder(L"png");
  int count = 0;
  for (const std::wstring& name : TestSupport::ListFiles(folder, L".png")) {
    if (name.rfind(L"sweep-", 0) != 0) continue;
    ReadOutcome outcome = ReadChecked(ImageLoader_MemoryPng, ReadFile(folder, name), TestSupport::Narrow(name));
    EXPECT_EQ(outcome.result, 0) << TestSupport::Narrow(name);
    BaseImage_Free(&outcome.image);
    ++count;
  }
  // An exact total of 255 + 119 = 374, so a file missing from the sweep or added to it fails the
  // test as well.
  EXPECT_EQ(count, 17 * 15 + 17 * 7);
}

// Row by row from y = 0, so pixel (x, y) is at index y * width + x, the order in which expected
// lists have to be written.
std::vector<uint32_t> ImagePixels(const BASEIMAGE& image) {
  std::vector<uint32_t> out;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) out.push_back(ImageArgbAt(image, x, y));
  }
  return out;
}

// Pins down where the two readers differ. A bad CRC or an unknown filter type stops the libpng
// reader but not the decoder, while an empty IDAT or interlacing stops the decoder but not the
// libpng reader.
TEST(PngReaders, EdgeFilesGiveTheirResults) {
  const std::wstring folder = TestSupport::ImageFixtureFolder(L"png");
  const std::vector<unsigned char> reference = ReadFile(folder, L"edge-several-idat.png");
  struct Case {
    const wchar_t* name;
    int decoderResult;  // 0 read, -1 declined
    int libpngResult;
    bool sameAsReference;  // the decoder's pixels are those of edge-several-idat.png
  };
  const Case cases[] = {
      {L"edge-several-idat.png", 0, 0, true},
      {L"edge-empty-idat.png", -1, 0, false},
      {L"edge-cut-chunk.png", -1, -1, false},
      {L"edge-bad-crc.png", 0, -1, true},
      {L"edge-filter-7.png", 0, -1, true},
      {L"edge-huge-header.png", -1, -1, false},
      {L"edge-interlaced.png", -1, 0, false},
      {L"edge-plte-300.png", 0, -1, false},
  };
  for (const Case& c : cases) {
    const std::string what = TestSupport::Narrow(c.name);
    const std::vector<unsigned char> bytes = ReadFile(folder, c.name);
    ASSERT_FALSE(bytes.empty()) << what;
    ReadOutcome decoder = ReadChecked(ImageLoader_MemoryPng, bytes, what);
    ReadOutcome libpng = ReadChecked(ImageLoader_Png, bytes, what);
    EXPECT_EQ(decoder.result, c.decoderResult) << what << " (decoder)";
    EXPECT_EQ(libpng.result, c.libpngResult) << what << " (libpng reader)";
    if (libpng.result == 0) ExpectMatchesOracle(libpng.image, bytes, what);
    // The damaged files marked this way cannot serve as their own oracle, because libpng refuses
    // them; the intact reference file supplies the pixels instead. The 300-entry palette file fits
    // neither branch, so only its return codes are checked here.
    if (c.sameAsReference && decoder.result == 0) {
      ExpectMatchesOracle(decoder.image, reference, what);
    } else if (decoder.result == 0 && c.libpngResult == 0) {
      ExpectMatchesOracle(decoder.image, bytes, what);
    }
    BaseImage_Free(&decoder.image);
    BaseImage_Free(&libpng.image);
  }
}

TEST(PngReaders, SixteenBitKeysCompareHighBytes) {
  const std::wstring folder = TestSupport::ImageFixtureFolder(L"png");
  struct Case {
    const wchar_t* name;
    std::vector<int> transparent;  // 1 where alpha must be 0, row by row
  };
  const Case cases[] = {
      // Key 0x12AB / 0x0000 / 0xFFFF: the pixels with high bytes 12 00 FF, whatever their low bytes.
      {L"edge-key16-rgb.png", {1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1}},
      // Key 0x01FF: samples 0x0100 + x and 0x01FF share its high byte.
      {L"edge-key16-gray.png", {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    const std::vector<unsigned char> bytes = ReadFile(folder, c.name);
    for (ImageLoaderProc reader : {ImageLoader_MemoryPng, ImageLoader_Png}) {
      const std::string what = TestSupport::Narrow(c.name) + (reader == ImageLoader_Png ? " (libpng)" : " (decoder)");
      ReadOutcome outcome = ReadChecked(reader, bytes, what);
      ASSERT_EQ(outcome.result, 0) << what;
      const std::vector<uint32_t> pixels = ImagePixels(outcome.image);
      // Guards the indexing of c.transparent below against an image of another size.
      ASSERT_EQ(pixels.size(), c.transparent.size()) << what;
      for (size_t i = 0; i < pixels.size(); ++i) {
        EXPECT_EQ(pixels[i] >> 24, c.transparent[i] ? 0u : 255u) << what << " pixel " << i;
      }
      BaseImage_Free(&outcome.image);
    }
  }
}

TEST(PngReaders, GreyBelowEightBitsIsStretchedWithOrWithoutKey) {
  const std::wstring folder = TestSupport::ImageFixtureFolder(L"png");
  for (const wchar_t* name : {L"sweep-c0-d01-w09.png", L"sweep-c0-d02-w09.png", L"sweep-c0-d04-w09.png",
                              L"sweep-c0-d01-w09-key.png", L"sweep-c0-d02-w09-key.png", L"sweep-c0-d04-w09-key.png"}) {
    const std::vector<unsigned char> bytes = ReadFile(folder, name);
    const int depth = FactsOf(bytes).depth;
    for (ImageLoaderProc reader : {ImageLoader_MemoryPng, ImageLoader_Png}) {
      const std::string what = TestSupport::Narrow(name) + (reader == ImageLoader_Png ? " (libpng)" : " (decoder)");
      ReadOutcome outcome = ReadChecked(reader, bytes, what);
      ASSERT_EQ(outcome.result, 0) << what;
      for (uint32_t pixel : ImagePixels(outcome.image)) {
        const uint32_t grey = pixel & 0xFF;
        // The step between grey levels is 255 at depth 1, 85 at depth 2 and 17 at depth 4. A 4-bit
        // sample of 5 must come out as 85; left unstretched it would give 5 % 17 = 5 and fail.
        // Only the lowest byte of the pixel is looked at.
        EXPECT_EQ(grey % (255 / ((1u << depth) - 1)), 0u) << what << ": grey " << grey << " not stretched";
      }
      BaseImage_Free(&outcome.image);
    }
  }
}

// The palette of the decoder follows the PLTE count (highest index count - 1; without tRNS
// alpha 0, with tRNS the chunk's alphas then 255); the libpng reader's keeps 255 and gives the
// entries past the file's count alpha 0.
TEST(PngReaders, PaletteEntriesFollowPlteAndTrns) {
  const std::wstring folder = TestSupport::ImageFixtureFolder(L"png");
  int checked = 0;
  for (const std::wstring& name : TestSupport::ListFiles(folder, L".png")) {
    if (name.rfind(L"sweep-c3-", 0) != 0) continue;
    const std::vector<unsigned char> bytes = ReadFile(folder, name);
    std::vector<unsigned char> plte, trns;
    bool hasTrns = false;
    for (const PngChunkView& chunk : Chunks(bytes)) {
      // Steps over the four length bytes and four type bytes to the chunk's data.
      const auto data = bytes.begin() + static_cast<long>(chunk.offset + 8);
      if (chunk.type == "PLTE") plte.assign(data, data + chunk.length);
      if (chunk.type == "tRNS") {
        trns.assign(data, data + chunk.length);
        hasTrns = true;
      }
    }
    // Three bytes per palette entry.
    const int count = static_cast<int>(plte.size() / 3);
    const std::string what = TestSupport::Narrow(name);
    ReadOutcome decoder = ReadChecked(ImageLoader_MemoryPng, bytes, what);
    ReadOutcome libpng = ReadChecked(ImageLoader_Png, bytes, what);
    ASSERT_EQ(decoder.result, 0) << what;
    ASSERT_EQ(libpng.result, 0) << what;
    EXPECT_EQ(decoder.image.format.maxPaletteIndex, count - 1) << what;
    EXPECT_EQ(libpng.image.format.maxPaletteIndex, 255) << what;
    EXPECT_EQ(decoder.image.format.alphaWidth, hasTrns ? 8 : 0) << what;
    EXPECT_EQ(libpng.image.format.alphaWidth, hasTrns ? 8 : 0) << what;
    for (int i = 0; i < 256; ++i) {
      const uint32_t decoderEntry = decoder.image.format.palette[i], libpngEntry = libpng.image.format.palette[i];
      uint32_t decoderAlpha = 0, libpngAlpha = 0;
      if (hasTrns) {
        // tRNS may be shorter than the palette. With 16 colours and 4 alphas, entry 3 takes the
        // chunk's value and entry 10 is 255 for both readers, while entry 20 is 255 for the
        // decoder and 0 for the libpng reader.
        decoderAlpha = i < static_cast<int>(trns.size()) ? trns[static_cast<size_t>(i)] : 255;
        libpngAlpha = i < count ? decoderAlpha : 0;
      }
      EXPECT_EQ(decoderEntry >> 24, decoderAlpha) << what << " entry " << i;
      // Without tRNS, the libpng reader's entries past the file's count are not checked.
      if (hasTrns || i < count) {
        EXPECT_EQ(libpngEntry >> 24, libpngAlpha) << what << " entry " << i;
      }
      if (i < count) {
        const uint32_t rgb = static_cast<uint32_t>(plte[3 * i]) << 16 | plte[3 * i + 1] << 8 | plte[3 * i + 2];
        EXPECT_EQ(decoderEntry & 0xFFFFFF, rgb) << what << " entry " << i;
        EXPECT_EQ(libpngEntry & 0xFFFFFF, rgb) << what << " entry " << i;
      }
    }
    BaseImage_Free(&decoder.image);
    BaseImage_Free(&libpng.image);
    ++checked;
  }
  EXPECT_EQ(checked, 17 * 4);

  // 300 entries: the first 256 are used, the highest index is 255.
  const std::vector<unsigned char> bytes = ReadFile(folder, L"edge-plte-300.png");
  ReadOutcome decoder = ReadChecked(ImageLoader_MemoryPng, bytes, "edge-plte-300");
  ASSERT_EQ(decoder.result, 0);
  EXPECT_EQ(decoder.image.format.maxPaletteIndex, 255);
  // Relies on PLTE directly following IHDR in this file; the type is asserted before the offset is
  // used.
  const PngChunkView plte = Chunks(bytes)[1];
  ASSERT_EQ(plte.type, "PLTE");
  // Entry 255 starts 765 bytes into the chunk's data, well inside the 900 bytes that 300 entries
  // take.
  const unsigned char* last = &bytes[plte.offset + 8 + 3 * 255];
  // Compares the whole entry, and the expected value has a zero top byte, so alpha 0 is required
  // as well.
  EXPECT_EQ(decoder.image.format.palette[255], static_cast<uint32_t>(last[0]) << 16 | last[1] << 8 | last[2]);
  BaseImage_Free(&decoder.image);
}

// Header-only gives the full read's description without pixels; the decoder does not inflate,
// so damaged image data still gives 0 there.
TEST(PngReaders, HeaderOnlyDescribesWithoutPixels) {
  const std::wstring folder = TestSupport::ImageFixtureFolder(L"png");
  for (const wchar_t* name : {L"sweep-c2-d08-w05-key.png", L"sweep-c0-d01-w03.png", L"sweep-c3-d04-w07.png",
                              L"sweep-c6-d16-w02.png", L"sweep-c4-d08-w11.png"}) {
    const std::vector<unsigned char> bytes = ReadFile(folder, name);
    for (ImageLoaderProc reader : {ImageLoader_MemoryPng, ImageLoader_Png}) {
      const std::string what = TestSupport::Narrow(name);
      const int blocks = Mem_GetBlockCount();
      ReadOutcome header = ReadChecked(reader, bytes, what, 1);
      // ReadChecked compares block counts only for refusals, so a successful header-only read
      // needs its own check, made before the full read allocates pixels.
      EXPECT_EQ(Mem_GetBlockCount(), blocks) << what << ": header-only allocated";
      ReadOutcome full = ReadChecked(reader, bytes, what);
      ASSERT_EQ(header.result, 0) << what;
      ASSERT_EQ(full.result, 0) << what;
      EXPECT_EQ(header.image.pixels, nullptr) << what;
      EXPECT_EQ(header.image.width, full.image.width) << what;
      EXPECT_EQ(header.image.height, full.image.height) << what;
      EXPECT_EQ(header.image.pitch, full.image.pitch) << what;
      // A bytewise comparison covers the entire description, including palette entries past the
      // file's count.
      EXPECT_EQ(std::memcmp(&header.image.format, &full.image.format, sizeof(ColorData)), 0) << what;
      BaseImage_Free(&full.image);
    }
  }
  BASEIMAGE image{};
  // EdgeFilesGiveTheirResults expects the decoder to decline this same file in a full read.
  EXPECT_EQ(ReadImageBytes(ImageLoader_MemoryPng, ReadFile(folder, L"edge-empty-idat.png"), &image, 1), 0);
  EXPECT_EQ(image.pixels, nullptr);
}

// Behaves exactly like MemStream_Read but has another address, so the data cannot be what makes
// the decoder decline.
int64_t ForwardRead(void* buffer, size_t elementSize, size_t count, void* stream) {
  return MemStream_Read(buffer, elementSize, count, stream);
}

TEST(MemoryPngDecoder, DeclinesWhatIsNotAMemoryStreamOrNotPng) {
  const std::vector<unsigned char> bytes = ReadFile(TestSupport::ImageFixtureFolder(L"png"), L"sweep-c2-d08-w04.png");
  MemStream* stream = MemStream_Open(bytes.data(), static_cast<uint32_t>(bytes.size()));
  StreamSource source{*File_GetMemStreamFunctions(), stream};
  source.functions.Read = ForwardRead;  // same data, but not the memory stream's own Read
  BASEIMAGE image{};
  EXPECT_EQ(ImageLoader_MemoryPng(&source, &image, 0), -1);
  // Nothing rewinds the stream between the two calls, so the decoder's refusal has to leave it fit
  // for the second reader.
  EXPECT_EQ(ImageLoader_Png(&source, &image, 0), 0) << "the libpng reader reads any stream";
  BaseImage_Free(&image);
  MemStream_Close(stream);

  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
  };
  // The signature is eight bytes long. The third case differs from it only in the last byte, 0x0B
  // for 0x0A, and has four bytes after it so that it is not refused merely for being short; the
  // fourth has the right signature but no chunk.
  const Case cases[] = {
      {"empty", {}},
      {"seven bytes of signature", {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A}},
      {"wrong signature", {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0B, 0, 0, 0, 0}},
      {"signature only", {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}},
  };
  for (const Case& c : cases) {
    for (ImageLoaderProc reader : {ImageLoader_MemoryPng, ImageLoader_Png}) {
      ReadOutcome outcome = ReadChecked(reader, c.bytes, c.name);
      EXPECT_EQ(outcome.result, -1) << c.name;
    }
  }
}

// ---- Writer ----

BASEIMAGE MakeImage(int (*alloc)(int, int, BASEIMAGE*), int width, int height) {
  // The caller owns the returned image and must free it.
  BASEIMAGE image{};
  // EXPECT rather than ASSERT, because ASSERT macros work only in functions that return void.
  EXPECT_EQ(alloc(width, height, &image), 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Each channel follows its own formula, so swapped channels, rows or columns show up as
      // differences. Pixel (2, 1) gets 75, 53, 14 and 61. The masks keep values in a byte: at (7,
      // 0) the first is 259, stored as 3.
      BaseImage_SetPixel(&image, x, y, (x * 37 + y) & 0xFF, (y * 53) & 0xFF, (x * y * 7) & 0xFF, (x * 29 + 3) & 0xFF);
    }
  }
  return image;
}

TEST(PngWriter, WritesRgbOrRgbaAndReadsBack) {
  TestSupport::ScratchFolder scratch(L"png_writer");
  struct Case {
    const char* name;
    int (*alloc)(int, int, BASEIMAGE*);
    int colorType;
  };
  const Case cases[] = {
      {"ARGB8 keeps alpha", BaseImage_AllocARGB8, 6},
      {"XRGB8 has none", BaseImage_AllocXRGB8, 2},
      {"RGB8 has none", BaseImage_AllocRGB8, 2},
  };
  for (const Case& c : cases) {
    BASEIMAGE image = MakeImage(c.alloc, 13, 7);
    const std::wstring path = scratch.File(L"out.png");
    ASSERT_EQ(Png_WriteImage(path.c_str(), nullptr, &image, 6), 0) << c.name;
    const std::vector<unsigned char> bytes = TestSupport::ReadFileBytes(path);
    // Signature plus the complete IHDR chunk make 8 + 25 = 33 bytes, which covers the two fixed
    // positions read next: depth at 24 and colour type at 25.
    ASSERT_GT(bytes.size(), 33u) << c.name;
    EXPECT_EQ(bytes[24], 8) << c.name << ": bit depth";
    EXPECT_EQ(bytes[25], c.colorType) << c.name;
    for (const PngChunkView& chunk : Chunks(bytes)) {
      // Ancillary chunks such as gAMA or tEXt are not allowed in the output.
      EXPECT_TRUE(chunk.type == "IHDR" || chunk.type == "IDAT" || chunk.type == "IEND") << chunk.type;
    }
    BASEIMAGE back{};
    ASSERT_EQ(ReadImageBytes(ImageLoader_MemoryPng, bytes, &back), 0) << c.name;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) ASSERT_EQ(ImageArgbAt(back, x, y), ImageArgbAt(image, x, y)) << c.name;
    }
    BaseImage_Free(&back);
    BaseImage_Free(&image);
  }
}

TEST(PngWriter, NarrowPathIsUsedWhenTheWideOneIsNull) {
  TestSupport::ScratchFolder scratch(L"png_writer_narrow");
  BASEIMAGE image = MakeImage(BaseImage_AllocARGB8, 3, 2);
  const std::string narrow = TestSupport::Narrow(scratch.File(L"narrow.png"));
  ASSERT_EQ(Png_WriteImage(nullptr, narrow.c_str(), &image, 9), 0);
  // Looks the file up by its wide path, which shows that the narrow path led to the same place.
  EXPECT_FALSE(TestSupport::ReadFileBytes(scratch.File(L"narrow.png")).empty());
  BaseImage_Free(&image);
}

// The save as PNG writes through the PNG writer: the file reads back through libpng unchanged,
// and the level reaches zlib (level 0 stores, so the file is larger).
TEST(PngWriter, SaveAsPngRoundTrips) {
  TestSupport::ScratchFolder scratch(L"png_save");
  BASEIMAGE image = MakeImage(BaseImage_AllocARGB8, 24, 9);
  const std::wstring stored = scratch.File(L"stored.png"), packed = scratch.File(L"packed.png");
  ASSERT_EQ(BaseImage_WritePng(stored.c_str(), &image, 0), 0);
  ASSERT_EQ(BaseImage_WritePng(packed.c_str(), &image, 9), 0);
  EXPECT_GT(TestSupport::ReadFileBytes(stored).size(), TestSupport::ReadFileBytes(packed).size());
  BASEIMAGE back{};
  ASSERT_EQ(ReadImageBytes(ImageLoader_Png, TestSupport::ReadFileBytes(packed), &back), 0);
  // The sizes are asserted first because the loops below index back by the dimensions of image.
  ASSERT_EQ(back.width, image.width);
  ASSERT_EQ(back.height, image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) ASSERT_EQ(ImageArgbAt(back, x, y), ImageArgbAt(image, x, y)) << x << "," << y;
  }
  EXPECT_EQ(BaseImage_WritePng(scratch.File(L"no such folder\\x.png").c_str(), &image, 6), -1);
  BaseImage_Free(&back);
  BaseImage_Free(&image);
}

// A libpng error after the file was created (an empty image) deletes the partial file.
TEST(PngWriter, FailureLeavesNoFile) {
  TestSupport::ScratchFolder scratch(L"png_writer_fail");
  BASEIMAGE image = MakeImage(BaseImage_AllocARGB8, 4, 4);
  // A member-wise copy that shares the pixel pointer with image. Only image is freed at the end;
  // freeing both would release the same block twice.
  BASEIMAGE empty = image;
  empty.width = 0;
  // Taken after MakeImage, so the image's own block is part of the baseline.
  const int blocks = Mem_GetBlockCount();
  const std::wstring path = scratch.File(L"bad.png");
  EXPECT_EQ(Png_WriteImage(path.c_str(), nullptr, &empty, 6), -1);
  // The attribute query fails when no file exists, so this value means that the partial file is
  // gone.
  EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(Mem_GetBlockCount(), blocks);
  EXPECT_EQ(Png_WriteImage(scratch.File(L"no such folder\\x.png").c_str(), nullptr, &image, 6), -1);
  EXPECT_EQ(Png_WriteImage(nullptr, nullptr, &image, 6), -1);
  BaseImage_Free(&image);
}

// A write that stops part way (a full disk) fails the writer, which deletes the partial file.
TEST(PngWriter, FailedWriteDeletesThePartialFile) {
  TestSupport::ScratchFolder scratch(L"png_writer_short");
  BASEIMAGE image = MakeImage(BaseImage_AllocARGB8, 64, 64);
  const std::wstring path = scratch.File(L"short.png");
  // The limits stop the write at the very start, right after the eight signature bytes, and
  // further in. Level 0 stores the 64 x 64 x 4 = 16384 pixel bytes uncompressed, so even 2000
  // bytes cannot hold the file.
  for (size_t allowed : {size_t{0}, size_t{8}, size_t{100}, size_t{2000}}) {
    const int blocks = Mem_GetBlockCount();
    {
      // Lives only until the end of the inner block, so the checks after it and the last write of
      // the test run without the limit.
      TestSupport::FailingFileOut full(allowed);
      EXPECT_EQ(Png_WriteImage(path.c_str(), nullptr, &image, 0), -1) << allowed << " bytes written";
    }
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << allowed << " bytes written";
    EXPECT_EQ(Mem_GetBlockCount(), blocks) << allowed << " bytes written";
  }
  // The same call to the same path succeeds without the limit, which ties the failures above to
  // the limit alone.
  EXPECT_EQ(Png_WriteImage(path.c_str(), nullptr, &image, 0), 0);
  BaseImage_Free(&image);
}

// libpng's own messages go to its default output, the C runtime's standard error, for the reader
// and the writer alike. An interlaced image is left to png_read_image, which turns libpng's
// interlace handling on itself and warns that it did.
TEST(PngReaders, LibpngMessagesGoToItsDefaultOutput) {
  const std::wstring folder = TestSupport::ImageFixtureFolder(L"png");
  TestSupport::ScratchFolder scratch(L"png_messages");
  // Frees the image after a refusal too, so that the cases need to hand back only the result code.
  auto read = [&folder](const wchar_t* name) {
    BASEIMAGE image{};
    const int result = ReadImageBytes(ImageLoader_Png, ReadFile(folder, name), &image);
    BaseImage_Free(&image);
    return result;
  };
  struct Case {
    const char* what;
    // The lambdas in the table have different closure types, and std::function lets them share one
    // field. They capture locals by reference, so they must run before this test returns.
    std::function<int()> run;
    int result;
    const char* message;
  };
  const Case cases[] = {
      {"a header with a bad CRC", [&] { return read(L"edge-bad-crc.png"); }, -1, "libpng error: IHDR: CRC error"},
      {"an interlaced image", [&] { return read(L"edge-interlaced.png"); }, 0,
       "libpng warning: Interlace handling should be turned on when using png_read_image"},
      {"writing an image of width 0",
       [&] {
         BASEIMAGE image = MakeImage(BaseImage_AllocARGB8, 4, 4);
         BASEIMAGE empty = image;
         empty.width = 0;
         const int result = Png_WriteImage(scratch.File(L"empty.png").c_str(), nullptr, &empty, 6);
         BaseImage_Free(&image);
         return result;
       },
       -1, "libpng error: Invalid IHDR data"},
  };
  for (const Case& c : cases) {
    // Starts at 1, which no case expects, so a run that never took place cannot pass.
    int result = 1;
    const std::string text = TestSupport::CaptureStandardError([&] { result = c.run(); });
    EXPECT_EQ(result, c.result) << c.what;
    // Searches for the message instead of comparing the whole text, so other output on standard
    // error does no harm.
    EXPECT_NE(text.find(c.message), std::string::npos) << c.what << ": standard error held \"" << text << "\"";
  }
}

}  // namespace
