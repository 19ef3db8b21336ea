// The general per-pixel conversion of the blit: any pair of classified formats, with colour key,
// alpha image, alpha from red, clear colour, skip key, mirror and dither. All per-call work is
// done in the plan before the pixel loop.
#include <algorithm>
#include <cstring>

#include "media/image/color_value.h"
#include "media/image/pixel_access.h"
#include "media/image/pixel_convert_internal.h"

namespace DiVod::PixelConvert {

namespace {

// Turns one rectangle of pixels from one layout into another, in up to three loops of rising
// generality. ConvertGeneral first has MakePlan derive masks, shifts, scale tables and key values.
// When both sides are packed and no option needs per-pixel work, ConvertFast runs shift loops or
// table loops. Otherwise each pixel goes through ReadSource, then either straight to WriteChannels
// for a float or 16-bit destination, or through Compose, which scales, dithers and places the
// channels. The plan is constant during the loops except for its carry-dither accumulators, so the
// general loop depends on pixels being visited in row and column order.
enum class Kind { kFloat, kInt16, kPacked };

// Anything that is neither float nor 16-bit falls through to kPacked, including kNone, so MakePlan
// rejects kNone before it relies on the result.
Kind KindOf(PixelClass c) {
  if (c == PixelClass::kFloat16 || c == PixelClass::kFloat32) return Kind::kFloat;
  if (c == PixelClass::kInt16) return Kind::kInt16;
  return Kind::kPacked;
}

// One channel of the source (or working layout) and the destination.
struct Channel {
  uint32_t srcMask;
  int srcShift;
  uint32_t srcMax;
  int diff;  // source width - destination width, 0 without scaling
  uint32_t dstMask;
  int dstShift;
  uint32_t dstMax;
  // Scale() of every source value, for channels of up to 8 bits.
  bool tabled;
  // Filled only from 0 to srcMax; later entries stay unset, so a reader must keep its index within
  // srcMax, as FillPlaced does by testing it.
  uint32_t scaled[256];
};

// Narrowing keeps the high bits; widening fills the new low bits so that the source maximum
// becomes exactly the destination maximum and 0 stays 0.
uint32_t Scale(uint32_t c, int diff, uint32_t srcMax) {
  if (diff == 0 || srcMax == 0) return c;
  // Shifting a 32-bit value by 32 or more is undefined in C++, so such widths are answered with 0
  // here and for widening below.
  if (diff > 0) return diff >= 32 ? 0 : c >> diff;
  const int n = -diff;
  if (n >= 32) return 0;
  // The arithmetic is 64-bit because both the shifted value and the product with fill can pass 32
  // bits before the result is cut.
  const uint64_t fill = (uint64_t{1} << n) - 1;
  return static_cast<uint32_t>((uint64_t{c} << n) + uint64_t{c} * fill / srcMax);
}

// Precomputes a channel so that the pixel loops need no width logic. Without scaling diff is 0,
// Scale returns its input, and the fit to the destination is left to Place.
void MakeChannel(Channel& c, uint32_t srcMask, int srcShift, int srcWidth, uint32_t dstMask, int dstShift,
                 int dstWidth, bool scaling) {
  c.srcMask = srcMask;
  c.srcShift = srcShift;
  // For a contiguous mask this is the largest value the channel can hold: mask 0xF800 with shift
  // 11 gives 31. An absent channel, with mask 0, gives 0, and its table then holds the single
  // entry 0.
  c.srcMax = srcShift >= 32 ? 0 : srcMask >> srcShift;
  c.diff = scaling ? srcWidth - dstWidth : 0;
  c.dstMask = dstMask;
  c.dstShift = dstShift;
  c.dstMax = dstShift >= 32 ? 0 : dstMask >> dstShift;
  c.tabled = c.srcMax <= 255;
  if (c.tabled) {
    for (uint32_t v = 0; v <= c.srcMax; ++v) c.scaled[v] = Scale(v, c.diff, c.srcMax);
  }
}

// The & 0xFF only keeps the index inside the array; callers pass values already cut to the source
// channel, so it changes nothing for a tabled one.
uint32_t ScaleChannel(const Channel& c, uint32_t value) {
  return c.tabled ? c.scaled[value & 0xFF] : Scale(value, c.diff, c.srcMax);
}

// A 4x4 tile of thresholds, indexed row * 4 + column, in which each of 0 to 15 occurs once. The
// share of pixels raised across a tile therefore follows the size of the dropped bits.
constexpr uint32_t kOrderedMatrix[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};

struct Plan {
  PixelClass srcClass, dstClass, alphaClass;
  Kind srcKind, dstKind;
  int srcBytes, dstBytes, alphaBytes;
  int srcChannels, dstChannels;
  bool scaling;
  bool skip, colorKey, alphaFromImage;
  // Compared with the palette index for an 8-bit source, and with the pixel cut to srcUnion for
  // other packed sources.
  uint32_t skipKey;
  uint32_t keyRed, keyGreen, keyBlue;
  uint32_t srcUnion;
  Channel red, green, blue, alpha;
  // The source's masks as read in step e (the working A8R8G8B8 layout for channel formats).
  uint32_t srcAlphaMask;
  int srcAlphaShift;
  int srcAlphaWidth;
  uint32_t alphaImageRedMask;
  int alphaImageRedShift;
  uint32_t spareMask;
  // Carry dither's running remainders in the order red, green, blue, alpha. They are cleared once
  // per plan and run on from row to row.
  uint32_t accumulators[4];
};

int ChannelBytes(const ColorData& cd) { return cd.channelCount * cd.channelBits / 8; }

int BytesOf(PixelClass c, const ColorData& cd) {
  return IsChannelClass(c) ? ChannelBytes(cd) : PackedBytes(c);
}

// -1 when a format lies outside the pixel classes.
int MakePlan(const Request& r, Plan* p) {
  const ColorData& s = r.srcFormat;
  const ColorData& d = r.dstFormat;
  p->srcClass = ClassOf(s);
  p->dstClass = ClassOf(d);
  if (p->srcClass == PixelClass::kNone || p->dstClass == PixelClass::kNone) return -1;
  p->srcKind = KindOf(p->srcClass);
  p->dstKind = KindOf(p->dstClass);
  p->srcBytes = BytesOf(p->srcClass, s);
  p->dstBytes = BytesOf(p->dstClass, d);
  // Channels past the fourth are neither read nor written, yet srcBytes and dstBytes count them,
  // so stepping from pixel to pixel stays right.
  p->srcChannels = std::min<int>(s.channelCount, 4);
  p->dstChannels = std::min<int>(d.channelCount, 4);
  // One float or 16-bit side is enough to switch off skip, colour key and alpha image. Alpha from
  // red and clear colour are not switched off here, but they act in Compose and so reach packed
  // destinations only.
  const bool channelFormats = p->srcKind != Kind::kPacked || p->dstKind != Kind::kPacked;
  p->skip = r.skip && !channelFormats;
  p->colorKey = r.colorKey && !channelFormats;
  p->alphaClass = ClassOf(r.alphaFormat);
  // The alpha image is used only if its class has a packed size; otherwise alpha is taken as if no
  // image had been given.
  p->alphaFromImage = r.alphaFromImage && !channelFormats && PackedBytes(p->alphaClass) != 0;
  p->alphaBytes = PackedBytes(p->alphaClass);

  // A channel-format source is read into the working A8R8G8B8 layout.
  ColorData working;
  if (p->srcKind != Kind::kPacked) {
    std::memset(&working, 0, sizeof(working));
    ColorData_SetARGB8(&working);
  }
  // From here on w is the layout of Pixel::value, whichever kind the source is. It must agree with
  // the way ReadSource packs float and 16-bit channels, alpha in the top byte and blue in the
  // lowest.
  const ColorData& w = p->srcKind != Kind::kPacked ? working : s;
  const ColorData& a = r.alphaFormat;
  // A single switch for all four channels. It selects both whether diff is non-zero and whether
  // Place limits a value or masks it, so the two always agree.
  p->scaling = p->dstKind == Kind::kPacked && (w.redWidth != d.redWidth || w.greenWidth != d.greenWidth ||
                                               (p->alphaFromImage && a.redWidth != d.alphaWidth));
  MakeChannel(p->red, w.redMask, w.redShift, w.redWidth, d.redMask, d.redShift, d.redWidth, p->scaling);
  MakeChannel(p->green, w.greenMask, w.greenShift, w.greenWidth, d.greenMask, d.greenShift, d.greenWidth,
              p->scaling);
  MakeChannel(p->blue, w.blueMask, w.blueShift, w.blueWidth, d.blueMask, d.blueShift, d.blueWidth,
              p->scaling);
  if (p->alphaFromImage) {
    MakeChannel(p->alpha, a.redMask, a.redShift, a.redWidth, d.alphaMask, d.alphaShift, d.alphaWidth,
                p->scaling);
  } else {
    MakeChannel(p->alpha, w.alphaMask, w.alphaShift, w.alphaWidth, d.alphaMask, d.alphaShift, d.alphaWidth,
                p->scaling);
  }
  p->srcAlphaMask = w.alphaMask;
  p->srcAlphaShift = w.alphaShift;
  p->srcAlphaWidth = w.alphaWidth;
  p->alphaImageRedMask = a.redMask;
  p->alphaImageRedShift = a.redShift;
  p->srcUnion = w.redMask | w.greenMask | w.blueMask | w.alphaMask;
  p->spareMask = d.spareMask;

  if (p->colorKey) {
    p->skipKey = r.keyColor;
  } else {
    // The key is cut to the pixel's size, so 0x12345678 becomes 0x5678 for a 2-byte source. Four
    // bytes are handled apart because 1u << 32 is undefined.
    const uint32_t cut = p->srcBytes >= 4 ? r.keyColor : r.keyColor & ((1u << (8 * p->srcBytes)) - 1u);
    // Bits outside every channel are removed from the key just as ConvertGeneral removes them from
    // the pixel, so stray spare bits cannot prevent a match. A palette index has no channels and
    // is compared whole.
    p->skipKey = p->srcClass == PixelClass::kPacked8 ? cut : cut & p->srcUnion;
  }
  if (p->colorKey) {
    // The key is packed into the source format and split again, so it is compared at the source's
    // own precision: with a 5-bit red, a key red of 255 is expected to match a pixel red of 31,
    // which still differs from 30.
    const uint32_t k =
        ColorData_PackColor(&s, (r.keyColor >> 16) & 0xFF, (r.keyColor >> 8) & 0xFF, r.keyColor & 0xFF, 255);
    if (p->srcClass == PixelClass::kPacked8) {
      const uint32_t entry = s.palette[k & 0xFF];
      p->keyRed = (entry >> 16) & 0xFF;
      p->keyGreen = (entry >> 8) & 0xFF;
      p->keyBlue = entry & 0xFF;
    } else {
      p->keyRed = ColorData_Channel(k, s.redMask, s.redShift);
      p->keyGreen = ColorData_Channel(k, s.greenMask, s.greenShift);
      p->keyBlue = ColorData_Channel(k, s.blueMask, s.blueShift);
    }
  }
  std::memset(p->accumulators, 0, sizeof(p->accumulators));
  return 0;
}

// A source pixel after the change of class: a packed value, or float or 16-bit channels.
struct Pixel {
  uint32_t value;
  uint32_t index;
  float floats[4];
  uint32_t words[4];
};

// Limits to 0..1 and truncates, so 0.5 gives 127 and 1.0 gives 255. NaN fails both comparisons and
// becomes 0, which keeps it away from the undefined conversion to an integer.
uint32_t FloatToByte(float x) {
  if (x > 1.0f) return 255;
  if (x > 0.0f) return static_cast<uint32_t>(x * 255.0f);
  return 0;
}

uint32_t FloatToWord(float x) {
  if (x > 1.0f) return 0xFFFF;
  if (x > 0.0f) return static_cast<uint32_t>(x * 65535.0f) & 0xFFFF;
  return 0;
}

// Fills the Pixel fields that the destination kind will use. The same Pixel is reused for the
// whole image, so the other fields may hold old data and must not be read.
void ReadSource(const Plan& p, const ColorData& s, const uint8_t* at, Pixel* px) {
  if (p.srcKind == Kind::kPacked) {
    const uint32_t raw = Pixel_Load(at, p.srcBytes);
    // The index is saved before the palette lookup replaces it, because the skip test of an 8-bit
    // source compares indices rather than colours.
    px->index = raw;
    px->value = p.srcClass == PixelClass::kPacked8 ? s.palette[raw & 0xFF] : raw;
    const uint32_t masks[4] = {s.redMask, s.greenMask, s.blueMask, s.alphaMask};
    const int shifts[4] = {s.redShift, s.greenShift, s.blueShift, s.alphaShift};
    if (p.dstKind == Kind::kFloat) {
      for (int k = 0; k < 4; ++k) {
        // Extracting the mask from itself yields the channel maximum. A maximum of 0 means the
        // channel is absent; it then reads as full, which makes a source without alpha opaque and
        // avoids dividing by 0.
        const uint32_t max = ColorData_Channel(masks[k], masks[k], shifts[k]);
        px->floats[k] = max == 0 ? 1.0f
                                 : static_cast<float>(ColorData_Channel(px->value, masks[k], shifts[k])) /
                                       static_cast<float>(max);
      }
    } else if (p.dstKind == Kind::kInt16) {
      for (int k = 0; k < 4; ++k) {
        const uint32_t max = ColorData_Channel(masks[k], masks[k], shifts[k]);
        // Scaled by proportion rather than by shifting: a 5-bit 16 gives 16 * 65535 / 31 = 33824,
        // and 31 gives exactly 65535. The 64-bit product leaves room for channels wider than 16
        // bits.
        px->words[k] = max == 0
                           ? 0xFFFF
                           : static_cast<uint32_t>(
                                 uint64_t{ColorData_Channel(px->value, masks[k], shifts[k])} * 65535 / max);
      }
    }
    return;
  }
  if (p.srcKind == Kind::kFloat) {
    // Channels the source lacks become 1.0, so a one-channel source gives its value as red, with
    // green, blue and alpha full. Values are limited only on conversion to integers; float to
    // float keeps them as loaded.
    for (int k = 0; k < 4; ++k)
      px->floats[k] = k < p.srcChannels
                          ? Pixel_LoadFloatChannel(at, k, p.srcClass == PixelClass::kFloat16 ? 16 : 32)
                          : 1.0f;
    if (p.dstKind == Kind::kInt16) {
      for (int k = 0; k < 4; ++k) px->words[k] = FloatToWord(px->floats[k]);
    } else if (p.dstKind == Kind::kPacked) {
      px->value = FloatToByte(px->floats[3]) << 24 | FloatToByte(px->floats[0]) << 16 |
                  FloatToByte(px->floats[1]) << 8 | FloatToByte(px->floats[2]);
    }
    return;
  }
  for (int k = 0; k < 4; ++k) {
    uint16_t word = 0xFFFF;
    // memcpy is used because the row need not be aligned for 16-bit access.
    if (k < p.srcChannels) std::memcpy(&word, at + 2 * k, 2);
    px->words[k] = word;
  }
  if (p.dstKind == Kind::kFloat) {
    for (int k = 0; k < 4; ++k) px->floats[k] = static_cast<float>(px->words[k]) / 65535.0f;
  } else if (p.dstKind == Kind::kPacked) {
    // Keeps the high byte of each word, so 0xFFFF becomes 255, and lays the bytes out as the
    // working A8R8G8B8 value that Compose expects.
    px->value = (px->words[3] >> 8) << 24 | (px->words[0] >> 8) << 16 | (px->words[1] >> 8) << 8 |
                (px->words[2] >> 8);
  }
}

// Bypasses Compose, so no colour option or dither applies to these destinations.
void WriteChannels(const Plan& p, const Pixel& px, uint8_t* at) {
  for (int k = 0; k < p.dstChannels; ++k) {
    if (p.dstKind == Kind::kFloat) {
      Pixel_StoreFloatChannel(at, k, p.dstClass == PixelClass::kFloat16 ? 16 : 32, px.floats[k]);
    } else {
      const uint16_t word = static_cast<uint16_t>(px.words[k]);
      std::memcpy(at + 2 * k, &word, 2);
    }
  }
}

// One unit more when the dropped low bits call for it (ordered matrix or carried remainder).
uint32_t Dither(Plan& p, int channel, uint32_t scaled, uint32_t sourceValue, int diff, int ditherMode,
                int row, int column) {
  if (diff <= 0 || ditherMode == kDitherNone) return scaled;
  const uint32_t lowMask = diff >= 32 ? 0xFFFFFFFFu : (1u << diff) - 1u;
  const uint32_t dropped = sourceValue & lowMask;
  bool increment = false;
  if (ditherMode == kDitherOrdered) {
    // Brings the 0..15 threshold into the range of the dropped bits. With diff 3 and matrix value
    // 8 it is 4, so 5 dropped raises the pixel and 4 does not. Nothing dropped never raises it,
    // since no threshold is below 0.
    const uint64_t threshold = (uint64_t{kOrderedMatrix[(row & 3) * 4 + (column & 3)]} << diff) >> 4;
    increment = threshold < dropped;
  } else if (ditherMode == kDitherCarry) {
    // With diff 3 and 5 dropped twice, the sum goes to 5, then to 10, which is above 7: the second
    // pixel is raised and 2 is carried on.
    p.accumulators[channel] += dropped;
    if (p.accumulators[channel] > lowMask) {
      increment = true;
      p.accumulators[channel] &= lowMask;
    }
  }
  return increment ? scaled + 1 : scaled;
}

// Places a channel: limited to its maximum when scaling, cut to its mask otherwise, so that a
// wider source channel never spills into its neighbour.
uint32_t Place(const Plan& p, const Channel& c, uint32_t value) {
  if (c.dstShift >= 32) return 0;
  if (p.scaling) return std::min(value, c.dstMax) << c.dstShift;
  return (value << c.dstShift) & c.dstMask;
}

uint32_t Compose(Plan& p, const Request& r, const Pixel& px, uint32_t alphaPixel, int row, int column) {
  const uint32_t v = px.value;
  const uint32_t red = ColorData_Channel(v, p.red.srcMask, p.red.srcShift);
  const uint32_t green = ColorData_Channel(v, p.green.srcMask, p.green.srcShift);
  const uint32_t blue = ColorData_Channel(v, p.blue.srcMask, p.blue.srcShift);
  uint32_t a;
  bool alphaScaled = false;
  uint32_t alphaSource = 0;
  // A keyed pixel becomes fully transparent and any other fully opaque. This branch comes before
  // the alpha image, source alpha and alpha from red, which therefore have no effect here.
  if (r.dstHasAlpha && p.colorKey) {
    a = red == p.keyRed && green == p.keyGreen && blue == p.keyBlue ? 0 : p.alpha.dstMax;
  } else {
    if (p.alphaFromImage) {
      alphaSource = ColorData_Channel(alphaPixel, p.alphaImageRedMask, p.alphaImageRedShift);
      a = ScaleChannel(p.alpha, alphaSource);
      alphaScaled = true;
    } else if (p.srcAlphaWidth == 0) {
      a = p.alpha.dstMax;
    } else if (p.alpha.dstMask == 0) {
      a = 0;
    } else {
      alphaSource = ColorData_Channel(v, p.srcAlphaMask, p.srcAlphaShift);
      a = ScaleChannel(p.alpha, alphaSource);
      alphaScaled = true;
    }
    if (r.alphaFromRed) {
      // The red is taken before clear colour zeroes the output, so the two options together keep
      // the shape in alpha. Clearing alphaScaled stops Dither from using the dropped bits of the
      // alpha this replaces.
      a = red;
      alphaScaled = false;
    }
  }
  uint32_t outRed = ScaleChannel(p.red, red);
  uint32_t outGreen = ScaleChannel(p.green, green);
  uint32_t outBlue = ScaleChannel(p.blue, blue);
  if (r.clearColor) outRed = outGreen = outBlue = 0;
  if (p.scaling && r.ditherMode != kDitherNone) {
    if (alphaScaled) a = Dither(p, 3, a, alphaSource, p.alpha.diff, r.ditherMode, row, column);
    // Dithering a cleared colour could raise 0 to 1 from the source's dropped bits, so black would
    // not stay black.
    if (!r.clearColor) {
      outRed = Dither(p, 0, outRed, red, p.red.diff, r.ditherMode, row, column);
      outGreen = Dither(p, 1, outGreen, green, p.green.diff, r.ditherMode, row, column);
      outBlue = Dither(p, 2, outBlue, blue, p.blue.diff, r.ditherMode, row, column);
    }
  }
  return Place(p, p.alpha, a) | Place(p, p.blue, outBlue) | Place(p, p.green, outGreen) |
         Place(p, p.red, outRed);
}

}  // namespace

namespace {

// The common case of packed formats with no per-pixel option: every channel of up to 8 bits goes
// through a table of its placed destination bits, so a pixel costs a few lookups.
bool FastPathApplies(const Request& r, const Plan& p) {
  if (p.srcKind != Kind::kPacked || p.dstKind != Kind::kPacked) return false;
  if (p.skip || p.colorKey || p.alphaFromImage || r.alphaFromRed || r.clearColor) return false;
  if (p.scaling && r.ditherMode != kDitherNone) return false;
  const bool alphaRead = p.srcAlphaWidth != 0 && p.alpha.dstMask != 0;
  return p.red.tabled && p.green.tabled && p.blue.tabled && (!alphaRead || p.alpha.tabled);
}

// The entries are already shifted into destination position, so a pixel is the OR of four lookups
// and the constant.
struct PlacedTables {
  uint32_t red[256], green[256], blue[256], alpha[256];
  uint32_t constant;  // the fixed alpha and the spare bits
  bool readAlpha;
};

void FillPlaced(const Plan& p, const Channel& c, uint32_t* table) {
  for (uint32_t v = 0; v < 256; ++v) table[v] = v <= c.srcMax ? Place(p, c, c.scaled[v]) : 0;
}

template <int SrcBytes, int DstBytes>
void FastRows(const Request& r, const Plan& p, const PlacedTables& t) {
  const int width = r.width, height = r.height;
  const bool palette = p.srcClass == PixelClass::kPacked8;
  const uint32_t* entries = r.srcFormat.palette;
  const int rs = p.red.srcShift, gs = p.green.srcShift, bs = p.blue.srcShift, as = p.srcAlphaShift;
  const uint32_t rm = p.red.srcMax, gm = p.green.srcMax, bm = p.blue.srcMax;
  // With alpha unread the mask 0 pins the index to 0, where the zeroed table adds nothing; the
  // fixed alpha comes from the constant instead.
  const uint32_t am = t.readAlpha ? p.alpha.srcMax : 0;
  for (int row = 0; row < height; ++row) {
    const uint8_t* __restrict s = r.SrcRow(row, SrcBytes);
    uint8_t* __restrict d = r.DstRow(row, DstBytes);
    for (int x = 0; x < width; ++x) {
      uint32_t v = Load<SrcBytes>(s + x * SrcBytes);
      if (palette) v = entries[v & 0xFF];
      const uint32_t value = t.red[(v >> rs) & rm] | t.green[(v >> gs) & gm] | t.blue[(v >> bs) & bm] |
                             t.alpha[(v >> as) & am] | t.constant;
      const int column = r.mirror ? width - 1 - x : x;
      Store<DstBytes>(d + column * DstBytes, value);
    }
  }
}

// Channels that only narrow (or keep their width) need no table: each is a shift and a mask,
// the same for every pixel, which the compiler turns into vector code.
struct ShiftChannel {
  int right;
  uint32_t keep;
  int left;
  uint32_t mask;
};

bool MakeShiftChannel(const Channel& c, bool read, ShiftChannel* out) {
  // All zeros make the channel add nothing, so the row loop needs no branch for an absent or
  // unread channel.
  if (!read || c.srcMax == 0) {
    *out = {0, 0, 0, 0};
    return true;
  }
  // Widening needs the fill that a shift cannot give, so it goes back to the tables. The other
  // tests keep the shift counts below 32.
  if (c.diff < 0 || c.srcShift + c.diff >= 32 || c.dstShift >= 32) return false;
  *out = {c.srcShift + c.diff, c.srcMax >> c.diff, c.dstShift, c.dstMask};
  return true;
}

template <int SrcBytes, int DstBytes>
void NarrowRows(const Request& r, const ShiftChannel (&c)[4], uint32_t constant) {
  const int width = r.width, height = r.height;
  const ShiftChannel red = c[0], green = c[1], blue = c[2], alpha = c[3];
  for (int row = 0; row < height; ++row) {
    const uint8_t* __restrict s = r.SrcRow(row, SrcBytes);
    uint8_t* __restrict d = r.DstRow(row, DstBytes);
    for (int x = 0; x < width; ++x) {
      const uint32_t v = Load<SrcBytes>(s + x * SrcBytes);
      const uint32_t value = ((((v >> red.right) & red.keep) << red.left) & red.mask) |
                             ((((v >> green.right) & green.keep) << green.left) & green.mask) |
                             ((((v >> blue.right) & blue.keep) << blue.left) & blue.mask) |
                             ((((v >> alpha.right) & alpha.keep) << alpha.left) & alpha.mask) | constant;
      Store<DstBytes>(d + x * DstBytes, value);
    }
  }
}

template <int SrcBytes>
bool NarrowRowsFrom(const Request& r, const Plan& p, const ShiftChannel (&c)[4], uint32_t constant) {
  switch (p.dstBytes) {
    case 2:
      NarrowRows<SrcBytes, 2>(r, c, constant);
      return true;
    case 4:
      NarrowRows<SrcBytes, 4>(r, c, constant);
      return true;
    default:
      return false;
  }
}

// 16- and 32-bit pairs without mirror or palette; false when another loop must do it.
bool ConvertNarrowing(const Request& r, const Plan& p, bool readAlpha, uint32_t constant) {
  if (r.mirror || p.srcClass == PixelClass::kPacked8) return false;
  ShiftChannel c[4];
  if (!MakeShiftChannel(p.red, true, &c[0]) || !MakeShiftChannel(p.green, true, &c[1]) ||
      !MakeShiftChannel(p.blue, true, &c[2]) || !MakeShiftChannel(p.alpha, readAlpha, &c[3])) {
    return false;
  }
  switch (p.srcBytes) {
    case 2:
      return NarrowRowsFrom<2>(r, p, c, constant);
    case 4:
      return NarrowRowsFrom<4>(r, p, c, constant);
    default:
      return false;
  }
}

template <int SrcBytes>
void FastRowsTo(const Request& r, const Plan& p, const PlacedTables& t) {
  switch (p.dstBytes) {
    case 1:
      FastRows<SrcBytes, 1>(r, p, t);
      break;
    case 2:
      FastRows<SrcBytes, 2>(r, p, t);
      break;
    case 3:
      FastRows<SrcBytes, 3>(r, p, t);
      break;
    default:
      FastRows<SrcBytes, 4>(r, p, t);
      break;
  }
}

void ConvertFast(const Request& r, const Plan& p) {
  PlacedTables t;
  FillPlaced(p, p.red, t.red);
  FillPlaced(p, p.green, t.green);
  FillPlaced(p, p.blue, t.blue);
  t.readAlpha = p.srcAlphaWidth != 0 && p.alpha.dstMask != 0;
  std::memset(t.alpha, 0, sizeof(t.alpha));
  if (t.readAlpha) FillPlaced(p, p.alpha, t.alpha);
  t.constant = p.srcAlphaWidth == 0 ? Place(p, p.alpha, p.alpha.dstMax) : 0;
  // Only 2- and 4-byte destinations get their spare bits set; the general loop follows the same
  // rule, so both paths give the same pixels.
  if (p.dstBytes == 2 || p.dstBytes == 4) t.constant |= p.spareMask;
  if (ConvertNarrowing(r, p, t.readAlpha, t.constant)) return;
  switch (p.srcBytes) {
    case 1:
      FastRowsTo<1>(r, p, t);
      break;
    case 2:
      FastRowsTo<2>(r, p, t);
      break;
    case 3:
      FastRowsTo<3>(r, p, t);
      break;
    default:
      FastRowsTo<4>(r, p, t);
      break;
  }
}

}  // namespace

// Returns -1 before touching the destination when either format has no pixel class, and 0
// otherwise. An empty width or height simply runs no loop.
int ConvertGeneral(Request& r) {
  Plan p;
  if (MakePlan(r, &p) != 0) return -1;
  if (FastPathApplies(r, p)) {
    ConvertFast(r, p);
    return 0;
  }
  Pixel px{};
  for (int row = 0; row < r.height; ++row) {
    const uint8_t* s = r.SrcRow(row, p.srcBytes);
    const uint8_t* alphaRow = p.alphaFromImage ? r.AlphaRow(row, p.alphaBytes) : nullptr;
    uint8_t* d = r.DstRow(row, p.dstBytes);
    for (int x = 0; x < r.width; ++x) {
      ReadSource(p, r.srcFormat, s + static_cast<ptrdiff_t>(x) * p.srcBytes, &px);
      if (p.skip) {
        const uint32_t compared = p.srcClass == PixelClass::kPacked8 ? px.index : px.value & p.srcUnion;
        // A skipped pixel leaves the destination as it was and adds nothing to the carry-dither
        // remainders.
        if (compared == p.skipKey) continue;
      }
      // Mirroring moves only the write position: with width 4, source column 0 lands in column 3.
      // The source and the alpha image are both read at x, so they stay paired.
      const int column = r.mirror ? r.width - 1 - x : x;
      uint8_t* out = d + static_cast<ptrdiff_t>(column) * p.dstBytes;
      if (p.dstKind != Kind::kPacked) {
        WriteChannels(p, px, out);
        continue;
      }
      uint32_t alphaPixel = 0;
      if (alphaRow != nullptr) {
        alphaPixel = Pixel_Load(alphaRow + static_cast<ptrdiff_t>(x) * p.alphaBytes, p.alphaBytes);
        if (p.alphaClass == PixelClass::kPacked8) alphaPixel = r.alphaFormat.palette[alphaPixel & 0xFF];
      }
      // Receives the source column x, not the mirrored one, so the ordered pattern is mirrored
      // together with the picture.
      const uint32_t value = Compose(p, r, px, alphaPixel, row, x);
      if (p.dstBytes == 2 || p.dstBytes == 4) {
        Pixel_Store(out, p.dstBytes, value | p.spareMask);
      } else {
        Pixel_Store(out, p.dstBytes, value);
      }
    }
  }
  return 0;
}

}  // namespace DiVod::PixelConvert
