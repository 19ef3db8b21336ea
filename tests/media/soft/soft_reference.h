/*
 * Draws into a Canvas, a copy of a target's bytes, so that a test can run the renderer on the real
 * target and compare the two. Images go through DrawAt or DrawStretched, which settle refusal,
 * mode and clip, then through DrawSourcePixel, which samples the source and lets KernelPixel
 * compute the new value. Shapes go through ShapeCanvas to SolidAt and SolidPixel, whose rounding
 * differs from the image path. The canvas must be copied before the renderer draws, and a draw
 * with a blend graph reads the shared ReferenceThreshold table, so BuildThreshold has to run first
 * with the renderer's border and range.
 */
#pragma once

// A slow reference of the software renderer, written pixel by pixel and channel by channel from
// the rules: the packed add and subtract read per channel, the blend kernels of both formats as
// tables of formulas, both blits in closed form, and the one-colour rule of the shape drawers. It
// shares no code with the renderer but the image records it reads.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/soft/mem_image.h"

namespace SoftReference {

using DiVod::MEMIMG;
using DiVod::MemImgBase;

// Rounds down for the non-negative values it gets, and a factor of 255 leaves j unchanged: Tp(128,
// 31) = 3968 / 255 = 15.
inline int Tp(int i, int j) { return i * j / 255; }
inline int Ts(int i, int j) { return i * j / 255; }  // C++ division truncates toward zero

// Packed saturating add, 32-bit: channel by channel.
inline uint32_t Add32(uint32_t d, uint32_t s) {
  int sb = s & 0xFF, sg = (s >> 8) & 0xFF, sr = (s >> 16) & 0xFF;
  int db = d & 0xFF, dg = (d >> 8) & 0xFF, dr = (d >> 16) & 0xFF;
  int blue = std::min(255, sb + db);
  bool blueCarry = sb + db >= 256;
  // Green and red add halves, so both low bits are lost and one OR-ed bit replaces them: greens 3
  // and 1 give g = 1 and a result of 3, not 4.
  int g = sg / 2 + dg / 2;
  int green = g >= 128 ? 255 : 2 * g + ((blueCarry || (sg & 1) || (dg & 1)) ? 1 : 0);
  int r = sr / 2 + dr / 2;
  int red = r >= 128 ? 255 : 2 * r + ((g >= 128 || (sr & 1) || (dr & 1)) ? 1 : 0);
  // Bit 24 records red's overflow. The top bytes of d and s are not read, so the target's top byte
  // does not survive.
  uint32_t fourth = r >= 128 ? 1 : 0;
  return blue | (green << 8) | (red << 16) | (fourth << 24);
}

// Computes d - s from halves for green and red, setting the low bit unless the channel below fell
// short. Subtracting 0 is therefore not neutral: a green of 100 becomes 2 * 50 + 1 = 101 when blue
// did not go negative. The top byte comes out as 0.
inline uint32_t Sub32(uint32_t d, uint32_t s) {
  int sb = s & 0xFF, sg = (s >> 8) & 0xFF, sr = (s >> 16) & 0xFF;
  int db = d & 0xFF, dg = (d >> 8) & 0xFF, dr = (d >> 16) & 0xFF;
  int blue = std::max(0, db - sb);
  bool blueNegative = db - sb < 0;
  int hg = dg / 2 - sg / 2;
  bool greenClamped = hg < 0;
  int green = greenClamped ? 0 : 2 * hg + (blueNegative ? 0 : 1);
  int hr = dr / 2 - sr / 2;
  int red = hr < 0 ? 0 : 2 * hr + (greenClamped ? 0 : 1);
  return blue | (green << 8) | (red << 16);
}

// The 16-bit forms channel by channel; each channel also says what it hands the channel above.
struct ChannelResult {
  int value;
  bool carry;  // add: the channel overflowed (blue: sum 32 or more; green: halves 32 or more)
};
inline ChannelResult AddBlue16(int s, int d) { return {std::min(31, s + d), s + d >= 32}; }
// The clamp stops at 62 plus the low bit, so an overflowing green can miss 63: 62 and 4 without a
// blue carry give halves 31 + 2 = 33 and a result of 62.
inline ChannelResult AddGreen16(int s, int d, bool blueCarry) {
  int l = (blueCarry || (s & 1) || (d & 1)) ? 1 : 0;
  int g = s / 2 + d / 2;
  return {g >= 32 ? 62 + l : 2 * g + l, g >= 32};
}
// Red clamps straight to 31, unlike green, whose low bit still counts after an overflow.
inline int AddRed16(int s, int d, bool greenCarry) {
  int r = s / 2 + d / 2;
  return r >= 16 ? 31 : 2 * r + ((greenCarry || (s & 1) || (d & 1)) ? 1 : 0);
}
// Subtract: `carry` is true when the channel was clamped (green) or went below zero (blue).
inline ChannelResult SubBlue16(int s, int d) { return {std::max(0, d - s), d - s < 0}; }
// Green takes nothing from blue and always ends with a low bit of 0, so 63 - 0 gives 62.
inline ChannelResult SubGreen16(int s, int d) {
  int h = d / 2 - s / 2;
  return {h < 0 ? 0 : 2 * h, h < 0};
}
// Red's low bit is 1 unless green was clamped, so 10 - 0 gives 11.
inline int SubRed16(int s, int d, bool greenClamped) {
  int h = d / 2 - s / 2;
  return h < 0 ? 0 : 2 * h + (greenClamped ? 0 : 1);
}

// Runs from blue to red because each channel needs the carry of the one below it.
inline uint32_t Add16(uint32_t d, uint32_t s) {
  ChannelResult blue = AddBlue16(s & 31, d & 31);
  ChannelResult green = AddGreen16((s >> 5) & 63, (d >> 5) & 63, blue.carry);
  int red = AddRed16((s >> 11) & 31, (d >> 11) & 31, green.carry);
  return blue.value | (green.value << 5) | (red << 11);
}

inline uint32_t Sub16(uint32_t d, uint32_t s) {
  ChannelResult blue = SubBlue16(s & 31, d & 31);
  ChannelResult green = SubGreen16((s >> 5) & 63, (d >> 5) & 63);
  int red = SubRed16((s >> 11) & 31, (d >> 11) & 31, green.carry);
  return blue.value | (green.value << 5) | (red << 11);
}

// What one draw depends on besides its images. The brightness holds blue in its lowest byte, then
// green, then red; the right and bottom of the area are exclusive.
struct DrawSettings {
  int mode;
  int param;
  uint32_t bright;
  int area[4];  // left, top, right, bottom
};

inline bool IsWhite(uint32_t bright) { return (bright & 0xFFFFFF) == 0xFFFFFF; }

// Channel k (0 blue, 1 green, 2 red) of a pixel and its maximum.
inline int Shift(bool is32, int k) { return is32 ? 8 * k : (k == 0 ? 0 : k == 1 ? 5 : 11); }
inline int Max(bool is32, int k) { return is32 ? 255 : (k == 1 ? 63 : 31); }
// The bit count serves as a shift, dividing by 256, 64 or 32 rather than by the channel's maximum.
inline int Bits(bool is32, int k) { return is32 ? 8 : (k == 1 ? 6 : 5); }
inline int Channel(uint32_t pixel, bool is32, int k) { return (pixel >> Shift(is32, k)) & Max(is32, k); }
inline int BrightByte(uint32_t bright, int k) { return (bright >> (8 * k)) & 0xFF; }

// d moved toward y by w / 2^n.
inline int64_t Toward(int64_t d, int64_t y, int64_t w, int n) {
  // Shifts the whole sum, so the result rounds down: d 10, y 5, w 100, n 8 gives 2060 >> 8 = 8. A
  // weight of 255 stops short of y: from 0 toward 255 it reaches 254.
  return (d * (int64_t{1} << n) + (y - d) * w) >> n;
}

// One image-drawer pixel. `form`: 0 plain, 1 alpha. `graph`: whether a blend graph is in force,
// with its weight G. Returns the new target pixel.
inline uint32_t KernelPixel(bool is32, const DrawSettings& ds, int mode, bool graph, int G, int form,
                            uint32_t colour, int A, uint32_t d) {
  const bool white = IsWhite(ds.bright);
  const int P = ds.param;
  // The channel as the kernels use it: mode 10 inverts it first and the brightness scales it
  // afterwards. Swapping the two steps would change the result for any brightness but white.
  auto x = [&](int k) {
    int s = Channel(colour, is32, k);
    if (mode == 10) s = Max(is32, k) - s;
    return white ? s : Tp(BrightByte(ds.bright, k), s);
  };
  int out[3];
  const bool alpha = form == 1;
  if (mode == 0 && !graph && !alpha) {
    // The plain copy takes the source's top byte along in 32-bit, where the blending paths at the
    // end keep the target's.
    if (white) return is32 ? colour : (colour & 0xFFFF);
    for (int k = 0; k < 3; ++k) out[k] = x(k);
  } else if (mode == 2 || mode == 3) {
    // Builds the scaled colour t first and then adds or subtracts it as one packed pixel. Each
    // case below truncates at different points, so the products cannot be merged into one formula.
    uint32_t t = 0;
    for (int k = 0; k < 3; ++k) {
      int s = Channel(colour, is32, k);
      int tk;
      if (!graph && !alpha) {
        tk = Tp(P, x(k));
      } else if (is32) {
        // Unsigned on purpose: 255 to the fourth power is 4228250625, which fits 32 unsigned bits
        // but not a signed int. The shift drops 8 bits per factor, so full weights give 252, not
        // 255.
        uint32_t product = static_cast<uint32_t>(x(k)) * static_cast<uint32_t>(P);
        if (graph) product *= G;
        if (alpha) product *= A;
        tk = product >> (graph && alpha ? 24 : 16);
      } else if (graph && !alpha) {
        tk = Tp(P, (x(k) * G) >> 8);
      } else if (!graph && alpha) {
        // Here alpha comes before the brightness, while the graph cases apply the brightness first
        // through x(k). Both steps truncate, so the order shows in the result.
        int v = (s * A) >> 8;
        tk = Tp(P, white ? v : Tp(BrightByte(ds.bright, k), v));
      } else {
        tk = Tp(P, (x(k) * G * A) >> 16);
      }
      t |= static_cast<uint32_t>(tk) << Shift(is32, k);
    }
    if (is32) return mode == 2 ? Add32(d, t) : Sub32(d, t);
    return mode == 2 ? Add16(d, t) : Sub16(d, t);
  } else {
    // Each weight in force adds 8 bits to the later shifts; an absent one counts as a factor of 1.
    int weights = (graph ? 1 : 0) + (alpha ? 1 : 0);
    int64_t W = (graph ? G : 1) * int64_t{alpha ? A : 1};
    for (int k = 0; k < 3; ++k) {
      int dk = Channel(d, is32, k);
      if (mode == 0) {
        out[k] = static_cast<int>(Toward(dk, x(k), W, 8 * weights));
      } else if (mode == 4) {
        out[k] = static_cast<int>((static_cast<uint32_t>(x(k)) * static_cast<uint32_t>(W) * dk) >>
                                  (Bits(is32, k) + 8 * weights));
      } else {
        // Modes 1, 10 and 11 share this branch: y is the colour to move toward, and in mode 11
        // that is the product of source and target.
        int y = mode == 11 ? (x(k) * dk) >> Bits(is32, k) : x(k);
        if (!is32 && weights == 0) {
          // Without weights the 16-bit form divides by 255 and truncates toward zero, so a param
          // of 255 lands exactly on y.
          out[k] = dk + Ts(P, y - dk);
        } else if (!is32 && mode == 11 && alpha && !graph && white && k == 1) {
          // This one green case keeps more of the product before blending. With s 63 and dk 33,
          // the general path cuts 2079 >> 6 to 32, while 2079 >> 1 = 1039 keeps 32 and 15/32. The
          // scale of 2^21 is those 5 extra bits plus 16 for P and A.
          int s = Channel(colour, is32, k);
          int64_t value = (int64_t{dk} << 21) + (((int64_t{s} * dk) >> 1) - (int64_t{dk} << 5)) * P * A;
          out[k] = static_cast<int>(value >> 21);
        } else {
          // P counts as one more 8-bit weight, hence weights + 1.
          out[k] = static_cast<int>(Toward(dk, y, P * W, 8 * (weights + 1)));
        }
      }
    }
  }
  uint32_t result = is32 ? (d & 0xFF000000u) : 0;
  for (int k = 0; k < 3; ++k) result |= static_cast<uint32_t>(out[k]) << Shift(is32, k);
  return result;
}

// Pixel access on a copy of a base's pixel buffer, addressed like a view of it.
struct Canvas {
  std::vector<uint8_t> bytes;  // the whole pixel buffer of the base
  intptr_t origin;             // offset of the view's first pixel
  int pitch;
  int width, height;
  bool is32;

  static Canvas Of(const MEMIMG& image) {
    Canvas c;
    const MemImgBase* base = image.base;
    // Copies the base's whole buffer, not just the view, so a comparison also catches writes
    // outside the view or in the row padding.
    c.bytes.assign(base->pixels, base->pixels + static_cast<size_t>(base->pitch) * base->height);
    c.origin = image.pixels - base->pixels;
    c.pitch = base->pitch;
    c.width = image.width;
    c.height = image.height;
    c.is32 = base->colorType == 1;
    return c;
  }
  uint32_t Get(int x, int y) const {
    // Starts from 0 because a 16-bit read fills only two of the four bytes.
    uint32_t v = 0;
    std::memcpy(&v, &bytes[origin + static_cast<intptr_t>(y) * pitch + x * (is32 ? 4 : 2)], is32 ? 4 : 2);
    return v;
  }
  void Set(int x, int y, uint32_t v) {
    std::memcpy(&bytes[origin + static_cast<intptr_t>(y) * pitch + x * (is32 ? 4 : 2)], &v, is32 ? 4 : 2);
  }
};

// The blend-graph threshold table: T[v] = floor(256 v / r) + 256 - A, clamped to 0..255.
inline uint8_t ReferenceThreshold[256];
inline void BuildThreshold(int border, int range) {
  // The + 1 keeps a range of 0 from dividing by zero.
  int r = range + 1;
  // Border 128 and range 127 give r = 128 and a = 768 * 128 / 256 = 384, so T[v] = 2v - 128
  // clamped: 0 up to v 64, 128 at v 128, 255 from v 192. A border of 0 gives 255 throughout.
  int a = static_cast<int>(std::trunc(border * (std::trunc(65536.0 / r) + 256) / 256.0));
  for (int v = 0; v < 256; ++v)
    ReferenceThreshold[v] = static_cast<uint8_t>(std::clamp(256 * v / r + 256 - a, 0, 255));
}

// A source pixel as the kernels see it.
struct SourceSample {
  bool skip;
  int form;  // 0 plain, 1 alpha
  uint32_t colour;
  int A;
};

inline SourceSample SampleSource(const MEMIMG& source, int sx, int sy, bool transparent,
                                 bool copyAlphaSource) {
  const MemImgBase* b = source.base;
  const uint8_t* at =
      source.pixels + static_cast<intptr_t>(sy) * b->pitch + static_cast<intptr_t>(sx) * b->bytesPerPixel;
  const bool is32 = b->colorType == 1;
  SourceSample s = {false, 0, 0, 0};
  if (b->paletteFlag == 1) {
    uint32_t index = at[0];
    // Transparency compares the index, not the colour, so another entry with the same colour is
    // still drawn.
    if (transparent && index == b->transparentColor) s.skip = true;
    const uint8_t* entry = static_cast<const uint8_t*>(b->palette) + index * (is32 ? 4 : 2);
    std::memcpy(&s.colour, entry, is32 ? 4 : 2);
  } else if (b->alphaFlag == 1) {
    uint32_t word;
    // An alpha pixel takes four bytes in both formats; the 16-bit one holds its colour in the low
    // half and A in the third byte.
    std::memcpy(&word, at, 4);
    s.colour = is32 ? word : (word & 0xFFFF);
    s.A = is32 ? (word >> 24) : ((word >> 16) & 0xFF);
    // With transparency, A 0 is skipped and A 255 becomes a plain pixel, since a weight of 255 /
    // 256 would not quite cover the target. Without it, the alpha form runs for every A unless the
    // caller asked for a copy.
    if (transparent) {
      if (s.A == 0) s.skip = true;
      s.form = s.A == 255 ? 0 : 1;
    } else {
      s.form = copyAlphaSource ? 0 : 1;
    }
  } else {
    std::memcpy(&s.colour, at, is32 ? 4 : 2);
    // In 32-bit the top byte takes part in this comparison too.
    if (transparent && s.colour == b->transparentColor) s.skip = true;
  }
  return s;
}

// The mode a blit runs after the parameter rules, or -1.
inline int BlitMode(const DrawSettings& ds, bool paletteSource) {
  switch (ds.mode) {
    case 0:
    case 4:
    case 10:
    case 11:
      return ds.mode;
    case 1:
      // A param of 255 becomes a plain copy because the 32-bit blend would stop just short of the
      // source colour; 0 draws nothing.
      return ds.param == 255 ? 0 : ds.param == 0 ? -1 : 1;
    case 2:
      return ds.param == 0 ? -1 : 2;
    case 3:
      // A palette source still runs at param 0, and that changes pixels because the packed
      // subtract sets low bits even for 0.
      return ds.param == 0 && !paletteSource ? -1 : 3;
    default:
      return -1;
  }
}

// The target must hold direct colour without alpha, in the source's own format. The graph must
// cover the source because it is read at source coordinates.
inline bool BlitRefused(const MEMIMG& target, const MEMIMG& source, const MEMIMG* graph) {
  const MemImgBase* t = target.base;
  const MemImgBase* s = source.base;
  if (t->colorType != s->colorType || t->paletteFlag == 1 || t->alphaFlag == 1) return true;
  if (s->colorType != 0 && s->colorType != 1) return true;
  if (graph && (graph->width < source.width || graph->height < source.height)) return true;
  return false;
}

// The draw area kept inside the target.
inline void ClipOf(const DrawSettings& ds, const Canvas& c, int clip[4]) {
  clip[0] = std::max(ds.area[0], 0);
  clip[1] = std::max(ds.area[1], 0);
  clip[2] = std::min(ds.area[2], c.width);
  clip[3] = std::min(ds.area[3], c.height);
}

// Expects tx, ty inside the canvas and sx, sy inside the source; the callers' loops see to that.
inline void DrawSourcePixel(Canvas& c, const DrawSettings& ds, int mode, const MEMIMG& source,
                            const MEMIMG* graph, int tx, int ty, int sx, int sy, bool transparent,
                            bool copyAlphaSource) {
  SourceSample s = SampleSource(source, sx, sy, transparent, copyAlphaSource);
  if (s.skip) return;
  int G = 0;
  if (graph) {
    // The graph holds one byte per pixel and is read at the source position, so it is stretched
    // and mirrored along with the source.
    G = ReferenceThreshold[graph->pixels[static_cast<intptr_t>(sy) * graph->base->pitch + sx]];
  }
  c.Set(tx, ty, KernelPixel(c.is32, ds, mode, graph != nullptr, G, s.form, s.colour, s.A, c.Get(tx, ty)));
}

inline void DrawAt(Canvas& c, const DrawSettings& ds, const MEMIMG& target, const MEMIMG& source, int x,
                   int y, int transparentFlag, const MEMIMG* graph) {
  if (BlitRefused(target, source, graph)) return;
  const MemImgBase* sb = source.base;
  const int mode = BlitMode(ds, sb->paletteFlag == 1);
  if (mode < 0) return;
  const bool transparent = transparentFlag != 0 && sb->useTransparentColor != 0;
  // When nothing alters the colour, an alpha source is copied instead of blended, and in 32-bit
  // its alpha byte goes with it.
  const bool copyAlpha = mode == 0 && IsWhite(ds.bright) && !graph && !transparent;
  int clip[4];
  ClipOf(ds, c, clip);
  for (int ty = clip[1]; ty < clip[3]; ++ty) {
    for (int tx = clip[0]; tx < clip[2]; ++tx) {
      // Widened before subtracting, so a position far outside the target cannot overflow.
      int64_t sx = int64_t{tx} - x, sy = int64_t{ty} - y;
      if (sx < 0 || sy < 0 || sx >= source.width || sy >= source.height) continue;
      DrawSourcePixel(c, ds, mode, source, graph, tx, ty, static_cast<int>(sx), static_cast<int>(sy),
                      transparent, copyAlpha);
    }
  }
}

// The scaled blit in closed form: column j of the rectangle shows floor(j * 65536 / step).
inline void DrawStretched(Canvas& c, const DrawSettings& ds, const MEMIMG& target, const MEMIMG& source,
                          const int rect[4], int transparentFlag, const MEMIMG* graph) {
  int left = std::min(rect[0], rect[2]), right = std::max(rect[0], rect[2]);
  int top = std::min(rect[1], rect[3]), bottom = std::max(rect[1], rect[3]);
  bool mirrorX = rect[0] > rect[2], mirrorY = rect[1] > rect[3];
  int w = right - left, h = bottom - top;
  if (w == 0 || h == 0) return;
  // Same size and unmirrored must go through DrawAt: it may copy an alpha source, while the loop
  // below passes false and blends it.
  if (w == source.width && h == source.height && !mirrorX && !mirrorY) {
    DrawAt(c, ds, target, source, left, top, transparentFlag, graph);
    return;
  }
  if (BlitRefused(target, source, graph)) return;
  const MemImgBase* sb = source.base;
  const int mode = BlitMode(ds, sb->paletteFlag == 1);
  if (mode < 0) return;
  const bool transparent = transparentFlag != 0 && sb->useTransparentColor != 0;
  // Target pixels per source pixel with 16 fraction bits, rounded down. A width below 65536 keeps
  // the product within 32 bits.
  const uint32_t stepX = static_cast<uint32_t>(w) * 65536u / static_cast<uint32_t>(source.width);
  const uint32_t stepY = static_cast<uint32_t>(h) * 65536u / static_cast<uint32_t>(source.height);
  int clip[4];
  ClipOf(ds, c, clip);
  for (int ty = std::max(clip[1], top); ty < std::min(clip[3], bottom); ++ty) {
    for (int tx = std::max(clip[0], left); tx < std::min(clip[2], right); ++tx) {
      // A source 4 wide drawn 6 wide has a step of 98304, so offsets 0 to 5 show columns 0, 0, 1,
      // 2, 2, 3.
      int column = static_cast<int>(static_cast<uint64_t>(tx - left) * 65536 / stepX);
      int row = static_cast<int>(static_cast<uint64_t>(ty - top) * 65536 / stepY);
      int sx = mirrorX ? source.width - 1 - column : column;
      int sy = mirrorY ? source.height - 1 - row : row;
      DrawSourcePixel(c, ds, mode, source, graph, tx, ty, sx, sy, transparent, false);
    }
  }
}

// One-colour drawers: the colour after the brightness and the mode's pixel formula.
inline int SolidMode(const DrawSettings& ds) {
  switch (ds.mode) {
    case 0:
    case 4:
    case 10:
    case 11:
      return ds.mode;
    case 1:
      return ds.param == 255 ? 0 : ds.param == 0 ? -1 : 1;
    case 2:
    case 3:
      // Unlike the blit of a palette source, a subtracting shape with param 0 draws nothing.
      return ds.param == 0 ? -1 : ds.mode;
    default:
      return -1;
  }
}

inline uint32_t SolidColour(bool is32, const DrawSettings& ds, uint32_t colour) {
  if (!is32) colour &= 0xFFFF;
  // White has to return early: the division by 256 below would turn 255 into 254.
  if (IsWhite(ds.bright)) return colour;
  uint32_t out = is32 ? (colour & 0xFF000000u) : 0;
  for (int k = 0; k < 3; ++k) {
    int s = Channel(colour, is32, k);
    out |= static_cast<uint32_t>((s * BrightByte(ds.bright, k)) / 256) << Shift(is32, k);
  }
  return out;
}

inline uint32_t SolidPixel(bool is32, const DrawSettings& ds, int mode, uint32_t colour, uint32_t d) {
  const int P = ds.param;
  if (mode == 0) return is32 ? colour : (colour & 0xFFFF);
  if (mode == 2 || mode == 3) {
    uint32_t q = 0;
    for (int k = 0; k < 3; ++k) q |= static_cast<uint32_t>(Tp(P, Channel(colour, is32, k))) << Shift(is32, k);
    if (is32) return mode == 2 ? Add32(d, q) : Sub32(d, q);
    return mode == 2 ? Add16(d, q) : Sub16(d, q);
  }
  uint32_t out = is32 ? (d & 0xFF000000u) : 0;
  for (int k = 0; k < 3; ++k) {
    int dk = Channel(d, is32, k), s = Channel(colour, is32, k), v;
    // The colour arrives with its brightness applied, so shapes invert after brightening, the
    // reverse of KernelPixel.
    if (mode == 10) s = Max(is32, k) - s;
    if (mode == 4) {
      v = dk * s / (1 << Bits(is32, k));
    } else {
      int y = mode == 11 ? dk * s / (1 << Bits(is32, k)) : s;
      // The formats round differently when darkening: dk 10, y 5, P 100 gives floor(2060 / 256) =
      // 8 in 32-bit, but 10 + trunc(-500 / 255) = 9 in 16-bit.
      v = is32 ? static_cast<int>(std::floor((dk * 256.0 + (y - dk) * P) / 256.0)) : dk + Ts(P, y - dk);
    }
    out |= static_cast<uint32_t>(v) << Shift(is32, k);
  }
  return out;
}

// Draws one covered pixel of a shape when it lies inside the clip.
inline void SolidAt(Canvas& c, const DrawSettings& ds, int mode, uint32_t colour, int64_t x, int64_t y) {
  int clip[4];
  ClipOf(ds, c, clip);
  // Tested in 64 bits before the coordinates are narrowed to int.
  if (x < clip[0] || x >= clip[2] || y < clip[1] || y >= clip[3]) return;
  c.Set(static_cast<int>(x), static_cast<int>(y),
        SolidPixel(c.is32, ds, mode, colour, c.Get(static_cast<int>(x), static_cast<int>(y))));
}

// Shapes: the covered pixels in drawing order, each drawn through SolidAt.
struct ShapeCanvas {
  // Held by reference, as are the settings, so both must outlive this object.
  Canvas& c;
  const DrawSettings& ds;
  int mode;
  uint32_t colour;
  // One mark per target row, so a row takes at most one span and is blended once. The first span
  // to touch the clip wins, which makes the order of the Span calls part of the result.
  std::vector<uint8_t> rowDrawn;
  int clip[4];

  ShapeCanvas(Canvas& canvas, const DrawSettings& settings, uint32_t rawColour)
      : c(canvas),
        ds(settings),
        mode(SolidMode(settings)),
        colour(SolidColour(canvas.is32, settings, rawColour)) {
    ClipOf(ds, c, clip);
    rowDrawn.assign(std::max(clip[3], 0) + 1, 0);
  }
  bool Draws() const { return mode >= 0 && clip[2] > clip[0] && clip[3] > clip[1]; }
  void Point(int64_t x, int64_t y) { SolidAt(c, ds, mode, colour, x, y); }
  void Span(int64_t row, int64_t xa, int64_t xb) {
    // The row range is tested before rowDrawn is indexed. A span that misses the clip leaves its
    // row unmarked.
    if (row < clip[1] || row >= clip[3] || rowDrawn[row] || xa > xb || xb < clip[0] || xa >= clip[2]) return;
    rowDrawn[row] = 1;
    for (int64_t x = std::max<int64_t>(xa, clip[0]); x <= std::min<int64_t>(xb, clip[2] - 1); ++x)
      Point(x, row);
  }
};

inline void FillBox(Canvas& c, const DrawSettings& ds, const int* rect, uint32_t colour) {
  ShapeCanvas s(c, ds, colour);
  if (!s.Draws()) return;
  // A null rect fills the whole canvas within the clip. Corners may come in either order, and the
  // right and bottom edges are not drawn.
  int l = 0, t = 0, r = c.width, b = c.height;
  if (rect)
    l = std::min(rect[0], rect[2]), r = std::max(rect[0], rect[2]), t = std::min(rect[1], rect[3]),
    b = std::max(rect[1], rect[3]);
  for (int y = t; y < b; ++y)
    for (int x = l; x < r; ++x) s.Point(x, y);
}

inline int Trunc(double v) { return static_cast<int>(std::trunc(v)); }

inline void Line(Canvas& c, const DrawSettings& ds, int x1, int y1, int x2, int y2, uint32_t colour) {
  ShapeCanvas s(c, ds, colour);
  if (!s.Draws()) return;
  const int L = s.clip[0], T = s.clip[1], R = s.clip[2], B = s.clip[3];
  if (std::min(y1, y2) >= B || std::min(x1, x2) >= R || std::max(y1, y2) < T || std::max(x1, x2) < L) return;
  // Slopes and intercepts are taken from the original endpoints, so every cut below lies on the
  // original line. A slope of 0 stands in where the division would be by zero.
  double kx = y1 == y2 ? 0 : double(x2 - x1) / double(y2 - y1);
  double ky = x1 == x2 ? 0 : double(y2 - y1) / double(x2 - x1);
  double x0 = x1 - y1 * kx, y0 = y1 - x1 * ky;
  if (x1 < L) {
    x1 = L;
    y1 = Trunc(L * ky + y0);
  } else if (x1 >= R) {
    x1 = R - 1;
    y1 = Trunc((R - 1) * ky + y0);
  }
  // The second end is cut to one pixel outside the clip, the first to the last pixel inside,
  // because the walk never draws its end point.
  if (x2 < L) {
    x2 = L - 1;
    y2 = Trunc((L - 1) * ky + y0);
  } else if (x2 >= R) {
    x2 = R;
    y2 = Trunc(R * ky + y0);
  }
  if (y1 < T) {
    y1 = T;
    x1 = Trunc(T * kx + x0);
  } else if (y1 >= B) {
    y1 = B - 1;
    x1 = Trunc((B - 1) * kx + x0);
  }
  if (y2 < T) {
    y2 = T - 1;
    x2 = Trunc((T - 1) * kx + x0);
  } else if (y2 >= B) {
    y2 = B;
    x2 = Trunc(B * kx + x0);
  }
  // Cutting against top or bottom may have moved x out of range again, so both ends are forced
  // back, with the same one-pixel allowance for the second.
  x1 = std::clamp(x1, L, R - 1);
  y1 = std::clamp(y1, T, B - 1);
  x2 = x2 < L ? L - 1 : x2 >= R ? R : x2;
  y2 = y2 < T ? T - 1 : y2 >= B ? B : y2;
  int dx = x2 - x1, dy = y2 - y1;
  if (dx == 0 && dy == 0) return;
  int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  dx = std::abs(dx), dy = std::abs(dy);
  int x = x1, y = y1;
  bool xMajor = dx >= dy;
  // From (0, 0) to (4, 2) the error starts at 2 and the walk draws (0, 0), (1, 1), (2, 1), (3, 2),
  // leaving out (4, 2).
  int steps = xMajor ? dx : dy, error = steps / 2, minor = xMajor ? dy : dx;
  for (int i = 0; i < steps; ++i) {
    s.Point(x, y);
    error += minor;
    if (xMajor)
      x += sx;
    else
      y += sy;
    if (error >= steps) {
      error -= steps;
      if (xMajor)
        y += sy;
      else
        x += sx;
    }
  }
}

inline void Circle(Canvas& c, const DrawSettings& ds, int x, int y, int r, uint32_t colour, bool fill, int f,
                   int g) {
  ShapeCanvas s(c, ds, colour);
  if (!s.Draws() || r < 0) return;
  // As 0 or 1, f pulls the right side and g the lower side in by one pixel, so the full width is
  // 2r + 1 - f. With g 1 the centre row comes from the loop instead.
  f = f ? 1 : 0, g = g ? 1 : 0;
  int d = 3 - 2 * r, j = r;
  if (fill) {
    if (g == 0) s.Span(y, x - j, x - f + j);
    // Only radius 0 or 1 starts with d at 0 or more.
    if (d >= 0) {
      s.Span(y - g + j, x, x - f);
      s.Span(y - j, x, x - f);
      j--;
      d -= 4 * j;
    }
  } else {
    if (g == 0) {
      s.Point(x - j, y);
      s.Point(x - f + j, y);
    }
    if (f == 0) {
      s.Point(x, y - g + j);
      s.Point(x, y - j);
    }
    if (d >= 0) {
      j--;
      d -= 4 * j;
    }
  }
  d += 6;
  for (int i = 1; j >= 1 && i <= j; ++i) {
    if (fill) {
      s.Span(y - g + i, x - j, x - f + j);
      s.Span(y - i, x - j, x - f + j);
      // Row j is drawn only when j is about to shrink, when i is widest for it. Filled radius 2
      // with f and g 0 gives widths 3, 5, 5, 5, 3 from top to bottom.
      if (d >= 0) {
        s.Span(y - g + j, x - i, x - f + i);
        s.Span(y - j, x - i, x - f + i);
        j--;
        d -= 4 * j;
      }
    } else {
      // Points carry no row mark. Where i equals j the mirrored points coincide and a blending
      // mode applies twice, so neither the order nor the repeats may be tidied away.
      s.Point(x - j, y - g + i);
      s.Point(x - f + j, y - g + i);
      s.Point(x - j, y - i);
      s.Point(x - f + j, y - i);
      s.Point(x - i, y - g + j);
      s.Point(x - f + i, y - g + j);
      s.Point(x - i, y - j);
      s.Point(x - f + i, y - j);
      if (d >= 0) {
        j--;
        d -= 4 * j;
      }
    }
    d += 4 * i + 6;
  }
}

inline void Oval(Canvas& c, const DrawSettings& ds, int x, int y, int rx, int ry, uint32_t colour, bool fill,
                 int f, int g) {
  ShapeCanvas s(c, ds, colour);
  // A zero radius draws nothing, while a negative one counts by its size; Circle refuses
  // negatives.
  if (!s.Draws() || rx == 0 || ry == 0) return;
  rx = std::abs(rx), ry = std::abs(ry);
  f = f ? 1 : 0, g = g ? 1 : 0;
  const bool wide = rx >= ry;
  // R is the longer radius and r the shorter, whichever axis they lie on. M falls from R along the
  // long axis while m grows along the short one.
  const int64_t R = wide ? rx : ry, r = wide ? ry : rx, K = R * R / r;
  int64_t M = R, m = 0, acc = 0, d1 = 3 - 2 * R, d2 = 3 - 4 * R;
  bool mMoved = false, moved = false;
  auto step = [&] {
    mMoved = false;
    auto minorStep = [&] {
      // m grows once acc has gathered K: with R 4 and r 2, K is 8, so every fourth call moves it.
      // As r never exceeds K, one subtraction is enough.
      acc += r;
      if (acc >= K) {
        m++;
        acc -= K;
        mMoved = true;
      }
    };
    if (d1 < 0) {
      minorStep();
      d1 += 2 + 4 * m;
      d2 += 4 * m;
      moved = mMoved;
      return;
    }
    M--;
    moved = true;
    if (d2 < 0) {
      minorStep();
      d1 += 2 + 4 * (m - M);
      d2 += 2 + 4 * (m - M);
    } else {
      d1 -= 4 * M;
      d2 += 2 - 4 * M;
    }
  };
  if (fill && wide) {
    if (g == 0) s.Span(y, x - R, x - f + R);
    for (step(); M >= 0; step())
      if (mMoved) {
        s.Span(y - g + m, x - M, x - f + M);
        s.Span(y - m, x - M, x - f + M);
      }
  } else if (fill) {
    for (; M >= 0; step())
      if (d1 >= 0) {
        s.Span(y - M, x - m, x - f + m);
        s.Span(y - g + M, x - m, x - f + m);
      }
  } else if (wide) {
    if (g == 0) {
      s.Point(x - R, y);
      s.Point(x - f + R, y);
    }
    for (step(); M > 0; step())
      if (moved) {
        s.Point(x - M, y - g + m);
        s.Point(x - f + M, y - g + m);
        s.Point(x - M, y - m);
        s.Point(x - f + M, y - m);
      }
    // The loop stops before M reaches 0, so the points on the centre column are added here. With f
    // 1 there is no single centre column and they are left out.
    if (f == 0) {
      s.Point(x, y - m);
      s.Point(x, y - g + m);
    }
  } else {
    if (f == 0) {
      s.Point(x, y - R);
      s.Point(x, y - g + R);
    }
    for (step(); M > 0; step())
      if (moved) {
        s.Point(x - f + m, y - M);
        s.Point(x - f + m, y - g + M);
        s.Point(x - m, y - M);
        s.Point(x - m, y - g + M);
      }
    if (g == 0) {
      s.Point(x - m, y);
      s.Point(x - f + m, y);
    }
  }
}

}  // namespace SoftReference
