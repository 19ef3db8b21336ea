/*
 * Checks how rows of pixels are converted between packed, palette, channel and 4-bit formats, and
 * how images are halved. PathOf asks which loop a pair of formats and options would take, and
 * ConvertRow runs the conversion on one row and returns the raw destination values. Many tests
 * assert the path first and compare values after, because several loops can produce the same pixel
 * and a right value alone would not show which one ran. The last tests send random rows through
 * two loops and require equal results, using a skip key that matches no pixel, or a switch for the
 * vector width, to choose the loop.
 */
#include "media/image/pixel_convert.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "media/image/color_value.h"
#include "media/image/pixel_access.h"
#include "media/image/pixel_convert_internal.h"

namespace {

using namespace DiVod;

// Builds a packed format from its depth and channel masks; a mask of 0 means that the format has
// no such channel.
ColorData MaskFormat(int depth, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
  ColorData cd;
  ColorData_FromMasks(&cd, depth, red, green, blue, alpha, 0, 0, 0);
  return cd;
}

// Builds a format of count equal channels of the given bits, without masks. floatFlag separates
// 16-bit halves from 16-bit integers.
ColorData Channels(int count, int bits, int floatFlag) {
  ColorData cd;
  ColorData_FromMasks(&cd, 0, 0, 0, 0, 0, count, bits, floatFlag);
  return cd;
}

// The entries are zeroed after ColorData_SetPal8, so a test's palette holds just the colours it
// sets and the remaining entries are black. The flag decides whether the entries' top byte counts
// as alpha.
ColorData Palette(bool alpha) {
  ColorData cd;
  std::memset(&cd, 0, sizeof(cd));
  ColorData_SetPal8(&cd, alpha ? 1 : 0);
  for (int i = 0; i < 256; ++i) cd.palette[i] = 0;
  return cd;
}

// The names list channels from the highest bits down. An X marks bits outside the masks, so the X
// and A variants of a layout differ in the alpha mask alone, and B8G8R8 holds red in its lowest
// byte.
const ColorData kR5G6B5 = MaskFormat(16, 0xF800, 0x07E0, 0x001F, 0);
const ColorData kX1R5G5B5 = MaskFormat(16, 0x7C00, 0x03E0, 0x001F, 0);
const ColorData kA1R5G5B5 = MaskFormat(16, 0x7C00, 0x03E0, 0x001F, 0x8000);
const ColorData kA4R4G4B4 = MaskFormat(16, 0x0F00, 0x00F0, 0x000F, 0xF000);
const ColorData kR5G5B5X1 = MaskFormat(16, 0xF800, 0x07C0, 0x003E, 0);
const ColorData kR5G5B5A1 = MaskFormat(16, 0xF800, 0x07C0, 0x003E, 0x0001);
const ColorData kR8G8B8 = MaskFormat(24, 0xFF0000, 0xFF00, 0xFF, 0);
const ColorData kB8G8R8 = MaskFormat(24, 0xFF, 0xFF00, 0xFF0000, 0);
const ColorData kX8R8G8B8 = MaskFormat(32, 0xFF0000, 0xFF00, 0xFF, 0);
const ColorData kA8R8G8B8 = MaskFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
const ColorData kX8B8G8R8 = MaskFormat(32, 0xFF, 0xFF00, 0xFF0000, 0);
const ColorData kA8B8G8R8 = MaskFormat(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
// These describe pixels by channel count and size instead of masks, and the conversions treat them
// apart from the packed formats.
const ColorData kGrey1 = Channels(1, 8, 0);
const ColorData kGrey2 = Channels(2, 8, 0);
const ColorData kFloat4 = Channels(4, 32, 1);
const ColorData kHalf4 = Channels(4, 16, 1);
const ColorData kWord4 = Channels(4, 16, 0);

int BytesOf(const ColorData& cd) { return cd.bytesPerPixel; }

// Options of one call beyond the formats.
struct Options {
  // With the defaults all options are off, so a test sets just what it studies. The one key serves
  // both colorKey and skip, which read it differently: as 0x00RRGGBB and as a raw source pixel.
  int mirror = 0, colorKey = 0;
  uint32_t key = 0;
  int dither = 0, clearColor = 0, alphaFromRed = 0, skip = 0, remap = 0;
};

// Converts a row of source values (one pixel each) and returns the destination values; the
// destination starts filled with `initial`.
struct RowResult {
  // The return value of the conversion: -1 for a refusal, otherwise 0 or, for a plain palette
  // copy, the largest index copied.
  int result;
  std::vector<uint32_t> values;
};

RowResult ConvertRow(const ColorData& dst, const ColorData& src, const std::vector<uint32_t>& pixels,
                     const Options& o = Options(), uint32_t initial = 0xDEADBEEF,
                     const ColorData* alphaFormat = nullptr,
                     const std::vector<uint32_t>* alphaPixels = nullptr) {
  const int width = static_cast<int>(pixels.size());
  const int sb = BytesOf(src), db = BytesOf(dst);
  // Both buffers get 8 spare bytes. Those of the destination hold 0xA5 and are checked at the end,
  // which catches a vector loop that stores past the last pixel.
  std::vector<uint8_t> s(static_cast<size_t>(width) * sb + 8), d(static_cast<size_t>(width) * db + 8, 0xA5);
  for (int x = 0; x < width; ++x) Pixel_Store(s.data() + x * sb, sb, pixels[x]);
  // Pixels that a conversion skips or refuses keep this value, so tests can tell "not written"
  // from "written as 0".
  for (int x = 0; x < width; ++x) Pixel_Store(d.data() + x * db, db, initial);
  std::vector<uint8_t> a;
  if (alphaPixels != nullptr) {
    const int ab = BytesOf(*alphaFormat);
    a.resize(static_cast<size_t>(width) * ab + 8);
    for (int x = 0; x < width; ++x) Pixel_Store(a.data() + x * ab, ab, (*alphaPixels)[x]);
  }
  // Right and bottom are exclusive, so this covers width pixels of a single row.
  const PixelRect rect = {0, 0, width, 1};
  RowResult r;
  r.result = Pixels_ConvertBlt(
      d.data(), width * db, &dst, s.data(), width * sb, &src, a.empty() ? nullptr : a.data(),
      width * (alphaFormat ? BytesOf(*alphaFormat) : 0), alphaFormat, 0, 0, &rect, o.mirror, o.colorKey,
      o.key, o.dither, o.clearColor, o.alphaFromRed, o.skip, o.remap);
  // Loads at most four bytes, so for wider pixels the returned value is just the first part of the
  // pixel.
  for (int x = 0; x < width; ++x) r.values.push_back(Pixel_Load(d.data() + x * db, db > 4 ? 4 : db));
  for (size_t i = static_cast<size_t>(width) * db; i < d.size(); ++i)
    EXPECT_EQ(d[i], 0xA5) << "written past the row";
  return r;
}

// Asks for the path without converting anything. The height is fixed at 2, and an alpha image,
// when requested, counts as R8G8B8.
PixelConvertPath PathOf(const ColorData& dst, const ColorData& src, const Options& o = Options(),
                        bool alphaImage = false, int width = 4) {
  return Pixels_ConvertBltPath(&dst, &src, alphaImage, alphaImage ? &kR8G8B8 : nullptr, width, 2, o.mirror,
                               o.colorKey, o.dither, o.clearColor, o.alphaFromRed, o.skip, o.remap);
}

TEST(PixelConvert, EachPairTakesItsPath) {
  using P = PixelConvertPath;
  ColorData otherPalette = Palette(false);
  // One differing entry is enough to make the palettes unequal, and so to turn a copy into a remap
  // when remap is on.
  otherPalette.palette[4] = 0x123456;
  Options key;
  key.colorKey = 1;
  Options skip;
  skip.skip = 1;
  Options mirror;
  mirror.mirror = 1;
  Options dither;
  dither.dither = kDitherOrdered;
  Options remap;
  remap.remap = 1;
  Options clearAndRed;
  clearAndRed.clearColor = 1;
  clearAndRed.alphaFromRed = 1;
  // A depth of 4 without masks: destination pixels are palette indices packed two to a byte.
  ColorData nibble = MaskFormat(4, 0, 0, 0, 0);
  struct Case {
    const char* name;
    ColorData dst, src;
    Options options;
    bool alphaImage;
    int width;
    P path;
  };
  // The formats alone do not settle the path. R8G8B8 to R5G6B5 has a table B loop, yet dither or
  // mirror sends it to the general conversion. A colour key counts only where it can clear
  // destination alpha: R5G6B5 has none, so that keyed pair stays in table B, and an ARGB8 source
  // brings its own alpha, so its key is ignored. A rectangle of width 0 is refused even for a
  // supported pair.
  const Case cases[] = {
      {"empty rectangle", kA8R8G8B8, kA8R8G8B8, {}, false, 0, P::kRefused},
      {"floats of one layout", kFloat4, kFloat4, {}, false, 4, P::kChannelRowCopy},
      {"16-bit channels of one layout", kWord4, kWord4, {}, false, 4, P::kChannelRowCopy},
      {"floats to ARGB8", kA8R8G8B8, kFloat4, {}, false, 4, P::kGeneral},
      {"ARGB8 to halves", kHalf4, kA8R8G8B8, {}, false, 4, P::kGeneral},
      {"floats with an alpha image", kFloat4, kFloat4, {}, true, 4, P::kChannelRowCopy},
      {"palette to 4 bits", nibble, Palette(false), {}, false, 4, P::kNibblePack},
      {"ARGB8 to 4 bits", nibble, kA8R8G8B8, {}, false, 4, P::kRefused},
      {"palettes that differ, remap on", otherPalette, Palette(false), remap, false, 4, P::kPaletteRemap},
      {"equal palettes, remap on", Palette(false), Palette(false), remap, false, 4, P::kPaletteCopy},
      {"palettes that differ, remap off", otherPalette, Palette(false), {}, false, 4, P::kPaletteCopy},
      {"R5G6B5 to a palette", Palette(false), kR5G6B5, {}, false, 4, P::kPackedToPalette},
      {"palette mirrored", Palette(false), Palette(false), mirror, false, 4, P::kSameLayout},
      {"ARGB8 to ARGB8", kA8R8G8B8, kA8R8G8B8, {}, false, 4, P::kSameLayout},
      {"R5G6B5 skipping the key", kR5G6B5, kR5G6B5, skip, false, 4, P::kSameLayout},
      {"XRGB8 to ARGB8 skipping the key", kA8R8G8B8, kX8R8G8B8, skip, false, 4, P::kSkipXrgbToArgb},
      {"R5G6B5 to ARGB8 skipping the key", kA8R8G8B8, kR5G6B5, skip, false, 4, P::kGeneral},
      {"XRGB8 to ARGB8 with the key", kA8R8G8B8, kX8R8G8B8, key, false, 4, P::kColorKeySameLayout},
      {"ARGB8 to ARGB8 with the key: alpha copied, key off", kA8R8G8B8, kA8R8G8B8, key, false, 4,
       P::kSameLayout},
      {"grey to grey", kGrey1, kGrey1, {}, false, 4, P::kTableA},
      {"grey to two channels", kGrey2, kGrey1, {}, false, 4, P::kTableA},
      {"grey to ABGR8", kA8B8G8R8, kGrey1, {}, false, 4, P::kTableA},
      {"two channels to XRGB8", kX8R8G8B8, kGrey2, {}, false, 4, P::kTableA},
      {"P8 to R5G6B5", kR5G6B5, Palette(false), {}, false, 4, P::kTableB},
      {"P8 to X8R8G8B8", kX8R8G8B8, Palette(true), {}, false, 4, P::kTableB},
      {"R8G8B8 to X1R5G5B5", kX1R5G5B5, kR8G8B8, {}, false, 4, P::kTableB},
      {"B8G8R8 to A1R5G5B5 (X1R5G5B5 colour masks)", kA1R5G5B5, kB8G8R8, {}, false, 4, P::kTableB},
      {"A8R8G8B8 to A8B8G8R8", kA8B8G8R8, kA8R8G8B8, {}, false, 4, P::kTableB},
      {"X1R5G5B5 to A4R4G4B4", kA4R4G4B4, kX1R5G5B5, {}, false, 4, P::kTableB},
      {"R5G5B5X1 to A8R8G8B8", kA8R8G8B8, kR5G5B5X1, {}, false, 4, P::kTableB},
      {"R5G6B5 to X8R8G8B8", kX8R8G8B8, kR5G6B5, {}, false, 4, P::kTableB},
      {"R5G6B5 to A8R8G8B8 is not listed", kA8R8G8B8, kR5G6B5, {}, false, 4, P::kGeneral},
      {"A8R8G8B8 to R5G6B5 is not listed", kR5G6B5, kA8R8G8B8, {}, false, 4, P::kGeneral},
      {"table B pair with dither", kR5G6B5, kR8G8B8, dither, false, 4, P::kGeneral},
      {"table B pair mirrored", kR5G6B5, kR8G8B8, mirror, false, 4, P::kGeneral},
      {"P8 to A8R8G8B8 with the key", kA8R8G8B8, Palette(false), key, false, 4, P::kTableC},
      {"R5G6B5 to R5G5B5A1 with the key", kR5G5B5A1, kR5G6B5, key, false, 4, P::kTableC},
      {"X1R5G5B5 to A8B8G8R8 with the key", kA8B8G8R8, kX1R5G5B5, key, false, 4, P::kTableC},
      {"R5G6B5 to A4R4G4B4 with the key", kA4R4G4B4, kR5G6B5, key, false, 4, P::kGeneral},
      {"key on a destination without alpha", kR5G6B5, kR8G8B8, key, false, 4, P::kTableB},
      {"XRGB8 with an alpha image", kA8R8G8B8, kX8R8G8B8, {}, true, 4, P::kGeneral},
      {"clear colour and alpha from red", kA8R8G8B8, kX8R8G8B8, clearAndRed, false, 4, P::kGeneral},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathOf(c.dst, c.src, c.options, c.alphaImage, c.width), c.path) << c.name;
  }
}

TEST(PixelConvert, DedicatedPairsFollowTheShiftRule) {
  ColorData p8 = Palette(false);
  // Both palettes hold the same entry with 0x12 in the top byte. Whether that byte reaches the
  // destination depends on the palette's alpha flag: without it A8R8G8B8 receives 0xFF.
  p8.palette[3] = 0x12FF8040;
  ColorData p8Alpha = Palette(true);
  p8Alpha.palette[3] = 0x12FF8040;
  struct Case {
    const char* name;
    ColorData dst, src;
    uint32_t pixel;
    uint32_t expected;
  };
  // Narrowing drops low bits without rounding: 0xFF8040 to R5G6B5 is 31 << 11 | 32 << 5 | 8 =
  // 0xFC08. Widening to 8 bits leaves the low bits 0, so white becomes F8FCF8. Spare bits belong
  // to the expected values and differ by pair: R8G8B8 to X1R5G5B5 leaves bit 15 clear and B8G8R8
  // sets it, so loops cannot be merged without changing results.
  const Case cases[] = {
      {"P8 to R5G6B5", kR5G6B5, p8, 3, 0xFC08},
      {"P8 to X1R5G5B5: spare bit 0", kX1R5G5B5, p8, 3, 0x7E08},
      {"P8 to X8R8G8B8: top byte set", kX8R8G8B8, p8, 3, 0xFFFF8040},
      {"P8 to A8R8G8B8: no entry alpha", kA8R8G8B8, p8, 3, 0xFFFF8040},
      {"P8 with alpha to A8R8G8B8", kA8R8G8B8, p8Alpha, 3, 0x12FF8040},
      {"P8 with alpha to A8B8G8R8", kA8B8G8R8, p8Alpha, 3, 0x124080FF},
      {"R8G8B8 to R5G6B5", kR5G6B5, kR8G8B8, 0xFF8040, 0xFC08},
      {"R8G8B8 to X1R5G5B5", kX1R5G5B5, kR8G8B8, 0xFF8040, 0x7E08},
      {"R8G8B8 to A8R8G8B8", kA8R8G8B8, kR8G8B8, 0xFF8040, 0xFFFF8040},
      {"R8G8B8 to X8B8G8R8", kX8B8G8R8, kR8G8B8, 0xFF8040, 0xFF4080FF},
      {"B8G8R8 to R5G6B5", kR5G6B5, kB8G8R8, 0x4080FF, 0xFC08},
      {"B8G8R8 to X1R5G5B5: bit 15 set", kX1R5G5B5, kB8G8R8, 0x4080FF, 0xFE08},
      {"B8G8R8 to A1R5G5B5", kA1R5G5B5, kB8G8R8, 0x4080FF, 0xFE08},
      {"B8G8R8 to A8R8G8B8", kA8R8G8B8, kB8G8R8, 0x4080FF, 0xFFFF8040},
      {"A8R8G8B8 to A8B8G8R8", kA8B8G8R8, kA8R8G8B8, 0x12FF8040, 0x124080FF},
      {"A8R8G8B8 to X8R8G8B8: value kept", kX8R8G8B8, kA8R8G8B8, 0x12FF8040, 0x12FF8040},
      {"A1R5G5B5 opaque to A8B8G8R8", kA8B8G8R8, kA1R5G5B5, 0xFE08, 0xFF4080F8},
      {"A1R5G5B5 clear to A8B8G8R8", kA8B8G8R8, kA1R5G5B5, 0x7E08, 0x004080F8},
      {"X8R8G8B8 to R5G6B5", kR5G6B5, kX8R8G8B8, 0x12FF8040, 0xFC08},
      {"X8R8G8B8 to A8B8G8R8", kA8B8G8R8, kX8R8G8B8, 0x12FF8040, 0xFF4080FF},
      {"X8B8G8R8 to A8R8G8B8", kA8R8G8B8, kX8B8G8R8, 0x004080FF, 0xFFFF8040},
      {"X8B8G8R8 to X1R5G5B5", kX1R5G5B5, kX8B8G8R8, 0x004080FF, 0x7E08},
      {"R5G6B5 white to X8R8G8B8: zero low bits, top byte 0", kX8R8G8B8, kR5G6B5, 0xFFFF, 0x00F8FCF8},
      {"R5G6B5 to R8G8B8", kR8G8B8, kR5G6B5, 0xFC08, 0xF88040},
      {"R5G6B5 to A8B8G8R8", kA8B8G8R8, kR5G6B5, 0xFC08, 0xFF4080F8},
      {"R5G6B5 to X1R5G5B5", kX1R5G5B5, kR5G6B5, 0xFC08, 0x7E08},
      {"R5G6B5 to A1R5G5B5", kA1R5G5B5, kR5G6B5, 0xFC08, 0xFE08},
      {"X1R5G5B5 green 1 to R5G6B5 repeats its low bit", kR5G6B5, kX1R5G5B5, 0x0020, 0x0060},
      {"X1R5G5B5 blue to R5G6B5", kR5G6B5, kX1R5G5B5, 0x001F, 0x001F},
      {"X1R5G5B5 to A1R5G5B5", kA1R5G5B5, kX1R5G5B5, 0x7E08, 0xFE08},
      {"X1R5G5B5 to A4R4G4B4", kA4R4G4B4, kX1R5G5B5, 0x7E08, 0xFF84},
      {"X1R5G5B5 to A8R8G8B8", kA8R8G8B8, kX1R5G5B5, 0x7E08, 0xFFF88040},
      {"R5G5B5X1 to R5G6B5: new green bit 0", kR5G6B5, kR5G5B5X1, 0xFC10, 0xFC08},
      {"R5G5B5X1 to A4R4G4B4", kA4R4G4B4, kR5G5B5X1, 0xFC10, 0xFF84},
      {"R5G5B5X1 to A8B8G8R8", kA8B8G8R8, kR5G5B5X1, 0xFC10, 0xFF4080F8},
  };
  for (const Case& c : cases) {
    // Fatal, because a value computed by another path would say nothing about the loop meant here.
    ASSERT_EQ(PathOf(c.dst, c.src), PixelConvertPath::kTableB) << c.name;
    // 19 pixels: the eight-pixel loops and their tails.
    const RowResult r = ConvertRow(c.dst, c.src, std::vector<uint32_t>(19, c.pixel));
    EXPECT_EQ(r.result, 0) << c.name;
    for (uint32_t v : r.values) EXPECT_EQ(v, c.expected) << c.name;
  }
}

TEST(PixelConvert, ColourKeyPairs) {
  ColorData p8 = Palette(false);
  p8.palette[1] = 0x00FF00FF;
  // Entry 1 has a top byte of 0 and can equal a key. The whole entry is compared, so the 0xFF in
  // entry 2 rules it out although its colour is the same.
  p8.palette[2] = 0xFFFF00FF;  // alpha byte set: never equals a key 0x00RRGGBB
  struct Case {
    const char* name;
    ColorData dst, src;
    uint32_t key, pixel, expected;
  };
  // The key is 0x00RRGGBB whatever the source layout, and it is cut to the precision that the loop
  // compares. 0xFC28 has green 33 and the key's 0x80 gives 32: in five bits both are 16, so the
  // A1R5G5B5 case matches, while the A8R8G8B8 case compares six bits and does not. A match keeps
  // the colour and clears the alpha.
  const Case cases[] = {
      {"P8 entry equals the key", kA8R8G8B8, p8, 0xFF00FF, 1, 0x00FF00FF},
      {"P8 entry with its alpha byte never matches", kA8R8G8B8, p8, 0xFF00FF, 2, 0xFFFF00FF},
      {"R8G8B8 match", kA1R5G5B5, kR8G8B8, 0xFF8040, 0xFF8040, 0x7E08},
      {"R8G8B8 compares all 8 bits", kA1R5G5B5, kR8G8B8, 0xFF8040, 0xFF8041, 0xFE08},
      {"B8G8R8 read as 0xRRGGBB", kA8R8G8B8, kB8G8R8, 0xFF8040, 0x4080FF, 0x00FF8040},
      {"R5G6B5 to A1R5G5B5 compares 5-5-5", kA1R5G5B5, kR5G6B5, 0xFF8040, 0xFC28, 0x7E08},
      {"R5G6B5 to R5G5B5A1: alpha bit 0 on a match", kR5G5B5A1, kR5G6B5, 0xFF8040, 0xFC08, 0xFC10},
      {"R5G6B5 to R5G5B5A1: alpha bit 1 otherwise", kR5G5B5A1, kR5G6B5, 0xFF8040, 0x0000, 0x0001},
      {"R5G6B5 to A8R8G8B8 compares 5-6-5", kA8R8G8B8, kR5G6B5, 0xFF8040, 0xFC08, 0x00F88040},
      {"R5G6B5 to A8R8G8B8 green differs", kA8R8G8B8, kR5G6B5, 0xFF8040, 0xFC28, 0xFFF88440},
      {"X1R5G5B5 ignores its spare bit", kA8B8G8R8, kX1R5G5B5, 0xFF8040, 0xFE08, 0x004080F8},
      {"X8R8G8B8 compares the low 24 bits", kA8B8G8R8, kX8R8G8B8, 0xFF8040, 0x12FF8040, 0x004080FF},
  };
  for (const Case& c : cases) {
    Options o;
    o.colorKey = 1;
    o.key = c.key;
    ASSERT_EQ(PathOf(c.dst, c.src, o), PixelConvertPath::kTableC) << c.name;
    const RowResult r = ConvertRow(c.dst, c.src, std::vector<uint32_t>(19, c.pixel), o);
    for (uint32_t v : r.values) EXPECT_EQ(v, c.expected) << c.name;
  }

  // Matches and misses mixed along a row: each pixel keeps its own alpha in the wide loops too.
  Options rgbKey;
  rgbKey.colorKey = 1;
  rgbKey.key = 0xFF8040;
  std::vector<uint32_t> mixed, expected;
  // 23 pixels make two groups of eight and a tail of seven. A hit on each third pixel falls on
  // positions 1, 4 and 7 of the first group and 2 and 5 of the second, so an alpha applied to a
  // whole group would show.
  for (int i = 0; i < 23; ++i) {
    const bool hit = i % 3 == 1;
    mixed.push_back(hit ? 0xFF8040 : 0x102030 + i);
    // A miss gets the alpha bit and each channel cut to five bits. Pixel 0, 0x102030, becomes
    // 0x8000 | 2 << 10 | 4 << 5 | 6 = 0x8886. Blue stays at or below 0x45 on a miss, so adding i
    // does not carry into green.
    expected.push_back(hit ? 0x7E08 : 0x8000 | ((0x10 >> 3) << 10) | ((0x20 >> 3) << 5) | ((0x30 + i) >> 3));
  }
  EXPECT_EQ(ConvertRow(kA1R5G5B5, kR8G8B8, mixed, rgbKey).values, expected);

  // One layout with the key: alpha bits cleared on a match, set (with the spare byte) elsewhere.
  Options o;
  o.colorKey = 1;
  o.key = 0x00FF00FF;
  // The first pixel matches although its spare byte is 0x12, because the source has no alpha
  // there. That byte is replaced by 0 on the match and by 0xFF on the other pixel.
  const RowResult same = ConvertRow(kA8R8G8B8, kX8R8G8B8, {0x12FF00FF, 0x0000FF00}, o);
  EXPECT_EQ(same.values, (std::vector<uint32_t>{0x00FF00FF, 0xFF00FF00}));
  o.mirror = 1;
  const RowResult mirrored = ConvertRow(kA8R8G8B8, kX8R8G8B8, {0x12FF00FF, 0x0000FF00}, o);
  // The pixels swap places and each takes its alpha along, so the key is tested on the source
  // pixel and not on the destination position.
  EXPECT_EQ(mirrored.values, (std::vector<uint32_t>{0xFF00FF00, 0x00FF00FF}));
}

TEST(PixelConvert, ByteChannelSources) {
  // Small widths cover rows shorter than a vector step as well as full steps followed by a
  // remainder.
  for (int width = 1; width <= 17; ++width) {
    const std::vector<uint32_t> nines(static_cast<size_t>(width), 9);
    const RowResult two = ConvertRow(kGrey2, kGrey1, nines);
    for (uint32_t v : two.values) EXPECT_EQ(v, 0x0909u) << "width " << width;
  }
  // One grey byte is copied into all four bytes, alpha included, instead of leaving alpha opaque.
  EXPECT_EQ(ConvertRow(kA8R8G8B8, kGrey1, {0x42}).values[0], 0x42424242u);
  // The two source bytes are repeated as a pair: 0x42 goes to red and blue, 0x80 to green and
  // alpha.
  EXPECT_EQ(ConvertRow(kA8B8G8R8, kGrey2, {0x8042}).values[0], 0x80428042u);
  EXPECT_EQ(ConvertRow(kGrey2, kGrey2, {0x1234}).values[0], 0x1234u);
  EXPECT_EQ(ConvertRow(kGrey1, kGrey1, {0x77}).values[0], 0x77u);
}

TEST(PixelConvert, PaletteRungs) {
  ColorData p8 = Palette(false);
  const RowResult copy = ConvertRow(p8, p8, {3, 7, 2});
  // This copy is the one conversion here that returns a count-like value instead of 0. A row of
  // zeros also returns 0, as the check below shows, so callers should test for -1 to detect a
  // failure.
  EXPECT_EQ(copy.result, 7) << "the largest index copied";
  EXPECT_EQ(copy.values, (std::vector<uint32_t>{3, 7, 2}));
  EXPECT_EQ(ConvertRow(p8, p8, {0, 0}).result, 0);

  // A packed source is rescaled to 0-255 before the nearest entry is looked up: R5G6B5 white
  // finds the white entry, not the one at (31, 63, 31).
  ColorData dst = Palette(false);
  // Entry 0 is bait: it holds the unscaled channel values of R5G6B5 white, so a lookup without
  // rescaling would choose it over entry 1. Entries from 3 on are still black, which is why black
  // maps to 3.
  dst.palette[0] = 0x001F3F1F;
  dst.palette[1] = 0x00FFFFFF;
  dst.palette[2] = 0x00FF0000;
  const RowResult packed = ConvertRow(dst, kR5G6B5, {0xFFFF, 0xF800, 0x0000});
  EXPECT_EQ(packed.result, 0);
  EXPECT_EQ(packed.values, (std::vector<uint32_t>{1, 2, 3})) << "black: the first black entry";
  EXPECT_EQ(ConvertRow(dst, kX8R8G8B8, {0x00FFFFFF}).values[0], 1u);
  EXPECT_EQ(ConvertRow(dst, kR8G8B8, {0xFF0000}).values[0], 2u);

  Options remap;
  remap.remap = 1;
  ColorData src = Palette(false);
  // 0xFE0101 is not in the destination palette; its nearest colour there is the red of entry 2.
  src.palette[5] = 0x00FE0101;
  EXPECT_EQ(ConvertRow(dst, src, {5}, remap).values[0], 2u);
  EXPECT_EQ(ConvertRow(dst, src, {5}).values[0], 5u) << "remap off: copied";
  // The call reports 0 although nothing is converted, and the destination keeps its initial 0x44.
  const RowResult grey = ConvertRow(p8, kGrey1, {5}, Options(), 0x44);
  EXPECT_EQ(grey.result, 0);
  EXPECT_EQ(grey.values[0], 0x44u) << "a source of no packed depth writes nothing into a palette";
}

TEST(PixelConvert, NibblesAndRefusals) {
  ColorData nibble = MaskFormat(4, 0, 0, 0, 0);
  ColorData p8 = Palette(false);
  std::vector<uint8_t> src = {1, 2, 3, 4, 5};
  std::vector<uint8_t> dst(4, 0xEE);
  const PixelRect rect = {0, 0, 5, 1};
  EXPECT_EQ(Pixels_ConvertBlt(dst.data(), 4, &nibble, src.data(), 5, &p8, nullptr, 0, nullptr, 2, 0, &rect, 0,
                              0, 0, 0, 0, 0, 0, 0),
            0);
  // Destination x = 2 starts at byte 1, so byte 0 keeps 0xEE. The first pixel of a pair goes into
  // the low nibble and the second into the high one: 1 and 2 give 0x21. The fifth pixel has no
  // partner and its byte becomes 0x05, so the old high nibble is cleared, not kept.
  EXPECT_EQ(dst, (std::vector<uint8_t>{0xEE, 0x21, 0x43, 0x05}));
  // An odd x would begin in the middle of a byte, which the packing loop does not handle.
  EXPECT_EQ(Pixels_ConvertBlt(dst.data(), 4, &nibble, src.data(), 5, &p8, nullptr, 0, nullptr, 1, 0, &rect, 0,
                              0, 0, 0, 0, 0, 0, 0),
            -1)
      << "odd destination x";
  // Left equals right, so the rectangle is empty. A conversion answers that with -1, whereas
  // Pixels_HalfScaleBlt returns 0 for an empty source.
  const PixelRect empty = {2, 0, 2, 1};
  std::vector<uint8_t> untouched(8, 0xEE);
  EXPECT_EQ(Pixels_ConvertBlt(untouched.data(), 8, &kA8R8G8B8, src.data(), 5, &kA8R8G8B8, nullptr, 0, nullptr,
                              0, 0, &empty, 0, 0, 0, 0, 0, 0, 0, 0),
            -1);
  EXPECT_EQ(untouched, std::vector<uint8_t>(8, 0xEE));
}

TEST(PixelConvert, RefusesShiftsBeyondTheValue) {
  ColorData hostile = kA8R8G8B8;
  // A shift of 77 on a 32-bit value is undefined in C++, so such a format has to be refused before
  // a pixel is touched. The second call checks that the destination still holds 0x4444.
  hostile.greenShift = 77;
  EXPECT_EQ(ConvertRow(kR5G6B5, hostile, {0x12345678}, Options(), 0x4444).result, -1);
  EXPECT_EQ(ConvertRow(kR5G6B5, hostile, {0x12345678}, Options(), 0x4444).values[0], 0x4444u);
  ColorData wide = kR5G6B5;
  // The shift alone is in range, but 30 + 5 = 35 bits do not fit a 32-bit pixel. Here the
  // destination format is the bad one, so both formats are checked.
  wide.redShift = 30;
  wide.redWidth = 5;
  EXPECT_EQ(ConvertRow(wide, kA8R8G8B8, {0x12345678}).result, -1);
}

TEST(PixelConvert, SameLayoutMirrorAndSkip) {
  Options mirror;
  mirror.mirror = 1;
  // One format each of one, two, three and four bytes per pixel, since reversing a row depends on
  // the pixel size alone.
  for (const ColorData& cd : {Palette(false), kR5G6B5, kR8G8B8, kA8R8G8B8}) {
    EXPECT_EQ(ConvertRow(cd, cd, {1, 2, 3}, mirror).values, (std::vector<uint32_t>{3, 2, 1}))
        << int(cd.colorBitDepth);
  }
  Options skip;
  skip.skip = 1;
  // Cut to two bytes the key is 0x0002, so the middle pixel is skipped and keeps its initial
  // 0x7777.
  skip.key = 0xABCD0002;  // cut to the pixel size
  EXPECT_EQ(ConvertRow(kR5G6B5, kR5G6B5, {1, 2, 3}, skip, 0x7777).values,
            (std::vector<uint32_t>{1, 0x7777, 3}));
  // The source's spare byte is ignored when comparing: 0xFF102030 equals this key and is skipped.
  // The neighbour is copied with its alpha set to 0xFF.
  skip.key = 0x00102030;
  EXPECT_EQ(ConvertRow(kA8R8G8B8, kX8R8G8B8, {0xFF102030, 0x00102031}, skip, 0x77).values,
            (std::vector<uint32_t>{0x77, 0xFF102031}));
}

// A mirrored palette copy into a palette with alpha, with the colour key: the key only touches
// the destination's alpha bits, which an index does not hold, so the indices come out mirrored.
TEST(PixelConvert, MirroredPaletteWithTheKeyKeepsIndices) {
  ColorData src = Palette(false);
  ColorData dst = Palette(true);
  for (int i = 0; i < 256; ++i) src.palette[i] = dst.palette[i] = static_cast<uint32_t>(i) * 0x00010203u;
  Options o;
  o.mirror = 1;
  o.colorKey = 1;
  o.key = 0x00070E15;  // the colour of entry 7
  // The key selects the keyed loop because the destination palette has alpha, although index 7 is
  // then copied like the others.
  EXPECT_EQ(PathOf(dst, src, o), PixelConvertPath::kColorKeySameLayout);
  const RowResult r = ConvertRow(dst, src, {3, 7, 2}, o);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.values, (std::vector<uint32_t>{2, 7, 3}));
}

// Unlike the dedicated pairs, this path rescales channels to the full range. 0x0821 has 1 in each
// channel, which becomes 255 / 31 = 8 for red and blue and 255 / 63 = 4 for green.
TEST(PixelConvert, GeneralConversion) {
  // Widening fills the low bits: 31 becomes 255, 63 becomes 255; alpha at its maximum.
  EXPECT_EQ(ConvertRow(kA8R8G8B8, kR5G6B5, {0xFFFF, 0x0000, 0x0821}).values,
            (std::vector<uint32_t>{0xFFFFFFFF, 0xFF000000, 0xFF080408}));
  // Narrowing keeps the high bits; the spare bit is written.
  EXPECT_EQ(ConvertRow(kX1R5G5B5, kA8R8G8B8, {0x12FF8040}).values[0], 0xFE08u);
  // Clear colour with alpha from red.
  Options clear;
  // With both options on, the destination colour is 0 and the source's red, 0x80, becomes the
  // alpha.
  clear.clearColor = 1;
  clear.alphaFromRed = 1;
  EXPECT_EQ(ConvertRow(kA8R8G8B8, kX8R8G8B8, {0x00804020}, clear).values[0], 0x80000000u);
  // Alpha from an alpha image's red channel (a grey palette image).
  ColorData grey = Palette(false);
  ColorData_SetGray(&grey);
  // Indices into the grey palette: index 0x40 looks up grey 0x40, whose red value becomes the
  // alpha of the pixel.
  const std::vector<uint32_t> alphas = {0x40, 0xFF};
  EXPECT_EQ(ConvertRow(kA8R8G8B8, kX8R8G8B8, {0x00112233, 0x00445566}, Options(), 0, &grey, &alphas).values,
            (std::vector<uint32_t>{0x40112233, 0xFF445566}));
  // Skip key in the general path: the raw source value, masked to its channels.
  Options skip;
  skip.skip = 1;
  // Red as an R5G6B5 source value, because the skip key is compared before any conversion. The
  // colour key below names the same red as 0x00FF0000.
  skip.key = 0xF800;
  EXPECT_EQ(ConvertRow(kA8R8G8B8, kR5G6B5, {0xF800, 0x001F}, skip, 0x12345678).values,
            (std::vector<uint32_t>{0x12345678, 0xFF0000FF}));
  // A colour key on a pair no table lists: alpha 0 on a match.
  Options key;
  key.colorKey = 1;
  key.key = 0x00FF0000;
  EXPECT_EQ(ConvertRow(kA4R4G4B4, kR5G6B5, {0xF800, 0x07E0}, key).values,
            (std::vector<uint32_t>{0x0F00, 0xF0F0}));
  // Mirror in the general path.
  Options mirror;
  // The destination order is reversed while each pixel is still converted as before: blue comes
  // out first.
  mirror.mirror = 1;
  EXPECT_EQ(ConvertRow(kA8R8G8B8, kR5G6B5, {0xF800, 0x001F}, mirror).values,
            (std::vector<uint32_t>{0xFF0000FF, 0xFFFF0000}));
}

// Without scaling (red and green of equal widths) a wider blue is cut to its mask instead of
// spilling into green.
TEST(PixelConvert, NarrowerBlueStaysInItsBits) {
  // Blue has six bits, with green directly above it at bit 6. An 8-bit blue of 0xFF copied without
  // the mask would set bits 6 and 7 and appear as a green of 3.
  const ColorData dst = MaskFormat(32, 0x3FC000, 0x3FC0, 0x3F, 0);
  const uint32_t out = ConvertRow(dst, kX8R8G8B8, {0x000000FF}).values[0];
  EXPECT_EQ((out & 0x3FC0) >> 6, 0u) << "green untouched";
  EXPECT_EQ(out & 0x3F, 0x3Fu);
  EXPECT_EQ((out & 0x3FC000) >> 14, 0u);
}

TEST(PixelConvert, Dither) {
  // Red 7 narrowed from 8 to 5 bits drops t = 7 of 8: the ordered matrix adds one unit where
  // (entry x 8) >> 4 < 7, that is for 14 of the 16 positions.
  const int width = 4, height = 4;
  std::vector<uint8_t> src(static_cast<size_t>(width) * height * 3),
      dst(static_cast<size_t>(width) * height * 2);
  for (size_t i = 0; i < src.size(); i += 3) Pixel_Store(src.data() + i, 3, 0x070000);
  const PixelRect rect = {0, 0, width, height};
  // Counts how many of the 16 pixels had red raised from 0 to 1, on a destination cleared for each
  // run. In carry mode the pixels drop 7 each, 112 in total, which is 14 whole steps of 8. A
  // remainder restarted at 0 on each four-pixel row would give 3 per row and 12 in total.
  auto run = [&](int mode) {
    std::fill(dst.begin(), dst.end(), 0);
    Pixels_ConvertBlt(dst.data(), width * 2, &kR5G6B5, src.data(), width * 3, &kR8G8B8, nullptr, 0, nullptr,
                      0, 0, &rect, 0, 0, 0, mode, 0, 0, 0, 0);
    int raised = 0;
    for (int i = 0; i < width * height; ++i) raised += (Pixel_Load(dst.data() + 2 * i, 2) >> 11) == 1;
    return raised;
  };
  EXPECT_EQ(run(kDitherNone), 0);
  EXPECT_EQ(run(kDitherOrdered), 14);
  // Carry: 7 per pixel passes 7 on seven pixels of every eight.
  EXPECT_EQ(run(kDitherCarry), 14);
  // An increment at the channel's maximum never carries into the next channel.
  const RowResult top = ConvertRow(kR5G6B5, kR8G8B8, {0xFF0000, 0xFF0000}, [] {
    Options o;
    // Red 0xFF also drops 7, so the second pixel has enough carry for a step. Raising 31 to 32
    // would push the bit out of the 16-bit pixel and turn bright red into black.
    o.dither = kDitherCarry;
    return o;
  }());
  EXPECT_EQ(top.values, (std::vector<uint32_t>{0xF800, 0xF800}));
}

// Reads the float numbered index, not the one at that byte offset. memcpy avoids alignment and
// aliasing trouble with a byte buffer.
float FloatAt(const std::vector<uint8_t>& bytes, int index) {
  float f;
  std::memcpy(&f, bytes.data() + 4 * index, 4);
  return f;
}

TEST(PixelConvert, ChannelFormats) {
  // Each conversion below handles a single pixel, so the pitches passed are simply the size of one
  // pixel.
  const PixelRect one = {0, 0, 1, 1};
  // Floats to ARGB8: above 1 saturates, fractions truncate, negatives give 0.
  const float floats[4] = {1.5f, 0.5f, -1.0f, 1.0f};
  uint32_t argb = 0;
  ASSERT_EQ(Pixels_ConvertBlt(reinterpret_cast<uint8_t*>(&argb), 4, &kA8R8G8B8,
                              reinterpret_cast<const uint8_t*>(floats), 16, &kFloat4, nullptr, 0, nullptr, 0,
                              0, &one, 0, 0, 0, 0, 0, 0, 0, 0),
            0);
  // Channels lie in memory as red, green, blue, alpha. Red 1.5 saturates to 0xFF, green 0.5 x 255
  // truncates to 0x7F, blue -1 becomes 0 and alpha 1.0 becomes 0xFF.
  EXPECT_EQ(argb, 0xFFFF7F00u);
  // ARGB8 to floats.
  std::vector<uint8_t> out(16);
  const uint32_t red = 0x80FF0000;
  Pixels_ConvertBlt(out.data(), 16, &kFloat4, reinterpret_cast<const uint8_t*>(&red), 4, &kA8R8G8B8, nullptr,
                    0, nullptr, 0, 0, &one, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(FloatAt(out, 0), 1.0f);
  EXPECT_EQ(FloatAt(out, 1), 0.0f);
  EXPECT_EQ(FloatAt(out, 3), 128.0f / 255.0f);
  // Halves: read by value (negative zero, subnormal, infinity) and written with infinity for
  // floats beyond the half range and 0 below its normal range.
  const uint16_t halves[4] = {0x3C00, 0x8000, 0x0001, 0x7C00};
  Pixels_ConvertBlt(out.data(), 16, &kFloat4, reinterpret_cast<const uint8_t*>(halves), 8, &kHalf4, nullptr,
                    0, nullptr, 0, 0, &one, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(FloatAt(out, 0), 1.0f);
  // Compared as bits because -0.0 == 0.0 is true for floats and would not show whether the sign
  // was kept.
  EXPECT_EQ(std::bit_cast<uint32_t>(FloatAt(out, 1)), 0x80000000u) << "negative zero";
  EXPECT_EQ(FloatAt(out, 2), 0x1p-24f);
  EXPECT_TRUE(std::isinf(FloatAt(out, 3)));
  // 65536 lies above the largest finite half, 65504, and becomes infinity. 1e-6 lies below the
  // smallest normal half, about 6.1e-5, and becomes 0, so subnormal halves are read but not
  // produced.
  const float wide[4] = {65536.0f, 1e-6f, -2.0f, 0.5f};
  uint16_t written[4] = {};
  Pixels_ConvertBlt(reinterpret_cast<uint8_t*>(written), 8, &kHalf4, reinterpret_cast<const uint8_t*>(wide),
                    16, &kFloat4, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(written[0], 0x7C00);
  EXPECT_EQ(written[1], 0);
  EXPECT_EQ(written[2], 0xC000);
  EXPECT_EQ(written[3], 0x3800);
  // 16-bit channels: the high byte to packed, c x 65535 / 255 from packed.
  const uint16_t words[4] = {0xFFFF, 0x8000, 0x0000, 0xFFFF};
  Pixels_ConvertBlt(reinterpret_cast<uint8_t*>(&argb), 4, &kA8R8G8B8, reinterpret_cast<const uint8_t*>(words),
                    8, &kWord4, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0, 0, 0, 0, 0);
  // Each 16-bit channel is cut to its high byte, so green 0x8000 becomes 0x80.
  EXPECT_EQ(argb, 0xFFFF8000u);
  uint16_t back[4] = {};
  const uint32_t packed = 0x00804020;
  Pixels_ConvertBlt(reinterpret_cast<uint8_t*>(back), 8, &kWord4, reinterpret_cast<const uint8_t*>(&packed),
                    4, &kX8R8G8B8, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0, 0, 0, 0, 0);
  // 65535 / 255 is 257, or 0x101, so scaling up repeats the byte: 0x80 becomes 0x8080, and 0xFF
  // would reach exactly 0xFFFF.
  EXPECT_EQ(back[0], 0x8080);
  EXPECT_EQ(back[1], 0x4040);
  EXPECT_EQ(back[2], 0x2020);
  EXPECT_EQ(back[3], 0xFFFF) << "no source alpha";
  // Three float channels: the missing alpha reads as 1.0.
  const ColorData float3 = Channels(3, 32, 1);
  const float rgb[3] = {0.0f, 1.0f, 0.0f};
  Pixels_ConvertBlt(reinterpret_cast<uint8_t*>(&argb), 4, &kA8R8G8B8, reinterpret_cast<const uint8_t*>(rgb),
                    12, &float3, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(argb, 0xFF00FF00u);
}

TEST(PixelConvert, RectangleAndPitches) {
  // A 2 x 2 rectangle from (1, 1) of a 4 x 3 source into (2, 0) of a 5 x 2 destination.
  std::vector<uint32_t> src(12), dst(10, 0);
  // Each pixel holds its own index in the blue byte, so a value in the destination tells which
  // source pixel it came from.
  for (int i = 0; i < 12; ++i) src[i] = 0xFF000000u | static_cast<uint32_t>(i);
  // Rows of four put the selected pixels at indices 5, 6, 9 and 10. They land at x = 2 and 3 of
  // two five-pixel rows, entries 2, 3, 7 and 8. Blue moves to bits 16 to 23 in X8B8G8R8, so 5
  // becomes 0x00050000 plus the spare byte.
  const PixelRect rect = {1, 1, 3, 3};
  ASSERT_EQ(Pixels_ConvertBlt(reinterpret_cast<uint8_t*>(dst.data()), 20, &kX8B8G8R8,
                              reinterpret_cast<const uint8_t*>(src.data()), 16, &kA8R8G8B8, nullptr, 0,
                              nullptr, 2, 0, &rect, 0, 0, 0, 0, 0, 0, 0, 0),
            0);
  // A pair no table lists: the general conversion writes the spare byte.
  EXPECT_EQ(dst, (std::vector<uint32_t>{0, 0, 0xFF050000, 0xFF060000, 0, 0, 0, 0xFF090000, 0xFF0A0000, 0}));
}

TEST(PixelConvert, HalfScale) {
  // One red pixel among three black ones: the sum 31 >> 2 is 7, and 7 << 11 is the 0x3800 expected
  // below. Channels are averaged separately and rounded down.
  uint16_t block[4] = {0xF800, 0, 0, 0};
  uint16_t out = 0;
  EXPECT_EQ(Pixels_HalfScaleBlt(&kR5G6B5, reinterpret_cast<uint8_t*>(&out), 2,
                                reinterpret_cast<uint8_t*>(block), 4, 0, 0, 0, 0, 2, 2),
            0);
  EXPECT_EQ(out, 0x3800) << "red (31 + 0 + 0 + 0) >> 2";
  // Three columns cannot be split into pairs, so an odd size above 1 is refused.
  EXPECT_EQ(Pixels_HalfScaleBlt(&kR5G6B5, reinterpret_cast<uint8_t*>(&out), 2,
                                reinterpret_cast<uint8_t*>(block), 6, 0, 0, 0, 0, 3, 2),
            -1);
  // A size of 1 is allowed in one direction, and then two pixels are averaged instead of four. Red
  // gives (0xFF + 0x01) >> 1 = 0x80, blue (0x00 + 0x03) >> 1 = 1 and alpha 0x80 >> 1 = 0x40.
  const uint32_t column[2] = {0x80FF0000, 0x00010203};
  uint32_t half = 0;
  EXPECT_EQ(Pixels_HalfScaleBlt(&kA8R8G8B8, reinterpret_cast<uint8_t*>(&half), 4,
                                reinterpret_cast<const uint8_t*>(column), 4, 0, 0, 0, 0, 1, 2),
            0);
  EXPECT_EQ(half, 0x40800101u);
  // The same for a single row: 0x10 and 0x30 average to 0x20, 0 and 2 to 1. The 0xFF top bytes
  // vanish because X8R8G8B8 has no alpha mask.
  const uint32_t row[4] = {0x10, 0x30, 0xFF000000, 0xFF000002};
  uint32_t halves[2] = {};
  EXPECT_EQ(Pixels_HalfScaleBlt(&kX8R8G8B8, reinterpret_cast<uint8_t*>(halves), 8,
                                reinterpret_cast<const uint8_t*>(row), 16, 0, 0, 0, 0, 4, 1),
            0);
  EXPECT_EQ(halves[0], 0x20u);
  EXPECT_EQ(halves[1], 0x01u) << "bits outside the four masks become 0";
  uint32_t single = 0;
  const uint32_t value = 0xCAFEBABE;
  EXPECT_EQ(Pixels_HalfScaleBlt(&kX8R8G8B8, reinterpret_cast<uint8_t*>(&single), 4,
                                reinterpret_cast<const uint8_t*>(&value), 4, 0, 0, 0, 0, 1, 1),
            0);
  EXPECT_EQ(single, 0xCAFEBABEu) << "a 1 x 1 source is copied whole";
  // Pixels of 24 bits are refused by the 2 x 2 call below. The later call with height 0 returns 0
  // for the same format, so the empty size is answered before the pixel size matters.
  const uint8_t rgb[12] = {};
  uint8_t rgbOut[3] = {};
  EXPECT_EQ(Pixels_HalfScaleBlt(&kR8G8B8, rgbOut, 3, rgb, 6, 0, 0, 0, 0, 2, 2), -1);
  // An empty source has an even size: nothing to read or write, not a refusal.
  uint16_t untouched = 0x1234;
  EXPECT_EQ(Pixels_HalfScaleBlt(&kR5G6B5, reinterpret_cast<uint8_t*>(&untouched), 2,
                                reinterpret_cast<uint8_t*>(block), 4, 0, 0, 0, 0, 0, 2),
            0);
  EXPECT_EQ(Pixels_HalfScaleBlt(&kR8G8B8, rgbOut, 3, rgb, 6, 0, 0, 0, 0, 2, 0), 0) << "no pixel read";
  EXPECT_EQ(untouched, 0x1234);
}

}  // namespace

namespace {

// The general conversion's table and shift loops against its per-pixel loop: a skip key that no
// pixel matches sends the same request down the per-pixel loop without changing any result.
TEST(PixelConvert, GeneralLoopsAgreeWithThePerPixelLoop) {
  ColorData p8 = Palette(true);
  // Multiplying by an odd constant modulo 2^32 gives 256 different entries, with varied bits in
  // the four bytes, alpha included.
  for (int i = 0; i < 256; ++i) p8.palette[i] = static_cast<uint32_t>(i) * 0x9E3779B1u;
  // The layout of NarrowerBlueStaysInItsBits: blue is narrower than in the source and sits
  // directly below green, so a shift loop that forgets the mask disagrees with the per-pixel loop.
  const ColorData wideBlue = MaskFormat(32, 0x3FC000, 0x3FC0, 0x3F, 0);
  struct Case {
    const char* name;
    ColorData dst, src;
  };
  const Case cases[] = {
      {"A8R8G8B8 to R5G6B5", kR5G6B5, kA8R8G8B8},     {"A8R8G8B8 to A4R4G4B4", kA4R4G4B4, kA8R8G8B8},
      {"R5G6B5 to A8R8G8B8", kA8R8G8B8, kR5G6B5},     {"A4R4G4B4 to A8B8G8R8", kA8B8G8R8, kA4R4G4B4},
      {"A8B8G8R8 to A8R8G8B8", kA8R8G8B8, kA8B8G8R8}, {"P8 to A4R4G4B4", kA4R4G4B4, p8},
      {"X8R8G8B8 to wide blue", wideBlue, kX8R8G8B8}, {"A1R5G5B5 to R8G8B8", kR8G8B8, kA1R5G5B5},
      {"R8G8B8 to A4R4G4B4", kA4R4G4B4, kR8G8B8},     {"A4R4G4B4 to X1R5G5B5", kX1R5G5B5, kA4R4G4B4},
  };
  // A fixed seed gives the same pixels in each run, so a failure can be repeated. The unsigned
  // arithmetic below wraps by definition.
  uint32_t seed = 12345;
  for (const Case& c : cases) {
    std::vector<uint32_t> pixels;
    const int bytes = c.src.bytesPerPixel;
    // Limits values to the pixel size, such as 0xFFFF for two bytes. Four bytes are handled apart
    // because shifting a 32-bit value by 32 is undefined.
    const uint32_t cut = bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1u;
    // The skip comparison looks only at bits inside the channel masks, so bits outside them must
    // not count when looking for matches. A palette index is compared whole.
    const uint32_t union4 = c.src.redMask | c.src.greenMask | c.src.blueMask | c.src.alphaMask;
    const uint32_t key = 0x5A5A5A5A & cut;
    // Values equal to the key under that comparison are thrown away and drawn again. If one
    // slipped in, the keyed run would leave its pixel unwritten and the two rows would differ for
    // a reason unrelated to the loops.
    while (pixels.size() < 300) {
      seed = seed * 1664525u + 1013904223u;
      const uint32_t v = (seed >> 3) & cut;
      const uint32_t compared = c.src.colorBitDepth == 8 ? v : v & union4;
      if (compared != (c.src.colorBitDepth == 8 ? key : key & union4)) pixels.push_back(v);
    }
    Options skip;
    skip.skip = 1;
    skip.key = key;
    ASSERT_EQ(PathOf(c.dst, c.src), PixelConvertPath::kGeneral) << c.name;
    EXPECT_EQ(ConvertRow(c.dst, c.src, pixels).values, ConvertRow(c.dst, c.src, pixels, skip).values)
        << c.name;
    Options mirror;
    mirror.mirror = 1;
    // Mirroring the reversed row has to restore the order, so it must equal the plain conversion
    // of the original row.
    std::vector<uint32_t> reversed(pixels.rbegin(), pixels.rend());
    EXPECT_EQ(ConvertRow(c.dst, c.src, reversed, mirror).values, ConvertRow(c.dst, c.src, pixels).values)
        << c.name;
  }
}

}  // namespace

namespace {

// Where the shift rule and the general conversion's narrowing coincide (the colour bits), the
// dedicated loops must agree with the general one, pixel for pixel over random rows. A skip key
// no pixel matches sends the same pair down the general conversion.
TEST(PixelConvert, DedicatedNarrowingAgreesWithTheGeneralConversion) {
  struct Case {
    const char* name;
    ColorData dst, src;
    // The destination bits on which both paths must agree. X1R5G5B5 uses 0x7FFF because the spare
    // bit is outside the rule: the general conversion sets it, as 0xFE08 in GeneralConversion
    // shows, while a dedicated loop may leave it 0.
    uint32_t comparedBits;
  };
  const Case cases[] = {
      {"X8R8G8B8 to R5G6B5", kR5G6B5, kX8R8G8B8, 0xFFFF},
      {"X8B8G8R8 to R5G6B5", kR5G6B5, kX8B8G8R8, 0xFFFF},
      {"X8R8G8B8 to X1R5G5B5", kX1R5G5B5, kX8R8G8B8, 0x7FFF},
      {"R8G8B8 to R5G6B5", kR5G6B5, kR8G8B8, 0xFFFF},
      {"B8G8R8 to R5G6B5", kR5G6B5, kB8G8R8, 0xFFFF},
      {"A8R8G8B8 to A8B8G8R8", kA8B8G8R8, kA8R8G8B8, 0xFFFFFFFF},
  };
  uint32_t seed = 99;
  for (const Case& c : cases) {
    const int bytes = c.src.bytesPerPixel;
    const uint32_t cut = bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1u;
    const uint32_t colour = c.src.redMask | c.src.greenMask | c.src.blueMask | c.src.alphaMask;
    std::vector<uint32_t> pixels;
    // 203 is no multiple of 8 or 16, so vector loops of either step leave a tail to check.
    while (pixels.size() < 203) {
      seed = seed * 1664525u + 1013904223u;
      const uint32_t v = (seed ^ seed >> 15) & cut;
      // Masked the way the skip key is compared, so a random value that differs from the key just
      // in the spare byte is also drawn again.
      if ((v & colour) != (0x00ABCDEFu & colour)) pixels.push_back(v);
    }
    Options skip;
    skip.skip = 1;
    skip.key = 0x00ABCDEF;
    ASSERT_EQ(PathOf(c.dst, c.src), PixelConvertPath::kTableB) << c.name;
    // Both paths are asserted. If the skip key no longer led to the general conversion, the
    // comparison would set the dedicated loop against itself and always pass.
    ASSERT_EQ(PathOf(c.dst, c.src, skip), PixelConvertPath::kGeneral) << c.name;
    const std::vector<uint32_t> dedicated = ConvertRow(c.dst, c.src, pixels).values;
    const std::vector<uint32_t> general = ConvertRow(c.dst, c.src, pixels, skip).values;
    // Counted over the row and checked once, so a broken loop gives one message with the extent of
    // the damage.
    int mismatches = 0;
    for (size_t i = 0; i < pixels.size(); ++i)
      mismatches += (dedicated[i] & c.comparedBits) != (general[i] & c.comparedBits);
    EXPECT_EQ(mismatches, 0) << c.name;
  }
}

// The dedicated narrowing loops run sixteen pixels at a time where the processor has AVX2 and
// eight at a time otherwise: both must give the same rows, at every width around their steps and
// tails, keyed pixels included.
TEST(PixelConvert, WideAndNarrowVectorLoopsAgree) {
  struct Case {
    const char* name;
    ColorData dst, src;
    int colorKey;
  };
  const Case cases[] = {
      {"X8R8G8B8 to R5G6B5", kR5G6B5, kX8R8G8B8, 0},
      {"X8R8G8B8 to X1R5G5B5", kX1R5G5B5, kX8R8G8B8, 0},
      {"X8B8G8R8 to R5G6B5", kR5G6B5, kX8B8G8R8, 0},
      {"R8G8B8 to R5G6B5", kR5G6B5, kR8G8B8, 0},
      {"R8G8B8 to X1R5G5B5", kX1R5G5B5, kR8G8B8, 0},
      {"B8G8R8 to X1R5G5B5: bit 15 set", kX1R5G5B5, kB8G8R8, 0},
      {"keyed R8G8B8 to A1R5G5B5", kA1R5G5B5, kR8G8B8, 1},
      {"keyed B8G8R8 to A1R5G5B5", kA1R5G5B5, kB8G8R8, 1},
  };
  // Red and blue are equal in this key, so it is the same number as an R8G8B8 and as a B8G8R8
  // pixel.
  const uint32_t key = 0x00FF00FF;
  uint32_t seed = 7;
  for (const Case& c : cases) {
    Options o;
    o.colorKey = c.colorKey;
    o.key = key;
    const uint32_t cut = c.src.bytesPerPixel >= 4 ? 0xFFFFFFFFu : (1u << (8 * c.src.bytesPerPixel)) - 1u;
    // The key as a source pixel of this layout, so that some pixels match it.
    const uint32_t keyPixel = c.src.redMask == 0xFF ? 0x00FF00FF : key;
    // Runs through the widths 1 to 40 one by one and then 69, which is four steps of sixteen and a
    // tail of five.
    for (int width = 1; width <= 70; width += width < 40 ? 1 : 29) {
      std::vector<uint32_t> pixels;
      for (int x = 0; x < width; ++x) {
        seed = seed * 1664525u + 1013904223u;
        // About one pixel in five is the key, at irregular positions, so keyed and unkeyed pixels
        // mix within a vector step.
        pixels.push_back(seed % 5 == 0 ? keyPixel : (seed ^ seed >> 13) & cut);
      }
      // Replaces the processor check that the conversion consults, forcing the eight-pixel loops.
      // This is shared state, so it has to be set back for later tests.
      PixelConvert::g_PixelConvertHasWideVectors = [] { return false; };
      const RowResult narrow = ConvertRow(c.dst, c.src, pixels, o);
      // Puts the real check back before any assertion can leave the test early. On a processor
      // without AVX2 both runs use the eight-pixel loops, and the comparison then shows nothing
      // about the wide ones.
      PixelConvert::g_PixelConvertHasWideVectors = PixelConvert::ProcessorHasAvx2;
      const RowResult wide = ConvertRow(c.dst, c.src, pixels, o);
      ASSERT_EQ(narrow.result, 0) << c.name;
      ASSERT_EQ(wide.result, 0) << c.name;
      EXPECT_EQ(narrow.values, wide.values) << c.name << " width " << width;
    }
  }
}

}  // namespace
