#pragma once

// The software renderer's process-wide draw state (blend mode and parameter, brightness, clip
// rectangle, blend-graph threshold table), the product tables every software pixel formula reads,
// and the packed saturating add and subtract that treat three channels in one integer operation.
// Pixel arithmetic is integer only: products by 0..255 weights come from the tables, every other
// division is a shift.

#include <cstdint>

#include "media/graphics/rect_clip.h"

namespace DiVod {

enum MemImgBlendMode : int {
  MemImgBlend_None = 0,
  MemImgBlend_Alpha = 1,
  MemImgBlend_Add = 2,
  MemImgBlend_Subtract = 3,
  MemImgBlend_Multiply = 4,
  MemImgBlend_InvertedAlpha = 10,
  MemImgBlend_MultiplyAlpha = 11,
};

struct MemImgDrawState {
  IntRect drawArea;
  int blendMode;
  int blendParam;       // 0..255, clamped by the front end
  uint32_t drawBright;  // 0x00RRGGBB; low 24 bits all ones = white
};

extern MemImgDrawState MemImgDrawStateGlobal;

// Tp: row i, entry j = floor(i * j / 255).
extern int32_t BlendMulTable[256][256];
// Ts: row i holds trunc(i * d / 255) for d = -255..255 at index d + 255; rows are 512 apart.
extern int32_t BlendSignedMulTable[256][512];
// Weight 0..255 of each blend-graph byte value.
extern uint8_t BlendGraphThresholdTable[256];

// The Ts row of i taken at its centre, indexed by a signed difference -255..255.
inline const int32_t* BlendSignedMulRow(int i) { return &BlendSignedMulTable[i][255]; }

inline bool MemImg_IsWhiteBright(uint32_t bright) { return (bright & 0xFFFFFF) == 0xFFFFFF; }

int MemImg_InitTables();
int MemImg_SetBlendMode(int blendMode, int blendParam);
int MemImg_SetDrawBright(uint32_t bright);
int MemImg_SetDrawArea(const IntRect* area);
void MemImg_BuildBlendGraphTable(int borderParam, int borderRange);

// Packed saturating add of the channel word `s` to the pixel `d`: blue exact and saturating, green
// and red added on their upper bits with bit 0 the OR of both inputs and the carry from below; the
// fourth byte of the 32-bit result is the carry out of red.
inline uint32_t PackedAdd32(uint32_t d, uint32_t s) {
  uint32_t t = (d & 0x00FEFEFF) + (s & 0x00FEFEFF);
  uint32_t c = t & 0x01010100;
  return t | (c - (c >> 8)) | ((d | s) & 0x00010100);
}

inline uint32_t PackedSub32(uint32_t d, uint32_t s) {
  uint32_t t = (d | 0x01010100) - (s & 0xFEFEFEFF);
  uint32_t c = t & 0x01010100;
  return t & (c - (c >> 8));
}

inline uint32_t PackedAdd16(uint32_t d, uint32_t s) {
  uint32_t t = (d & 0xF7DF) + (s & 0xF7DF);
  uint32_t c = t & 0x10820;
  return (t | (c - (c >> 5)) | ((d | s) & 0x0820)) & 0xFFFF;
}

inline uint32_t PackedSub16(uint32_t d, uint32_t s) {
  uint32_t t = (d | 0x10820) - (s & 0xF7DF);
  uint32_t c = t & 0x10820;
  return (t & (c - (c >> 5))) & 0xFFFF;
}

// The channels of the two drawable colour types: blue, green, red as fields of R5G6B5 (type 0) or
// bytes of XRGB8 (type 1, whose fourth byte carries no colour).
template <int ColorType>
struct SoftPixelFormat;

template <>
struct SoftPixelFormat<0> {
  using Pixel = uint16_t;
  static constexpr int shift[3] = {0, 5, 11};
  static constexpr int bits[3] = {5, 6, 5};
  static constexpr int32_t max[3] = {31, 63, 31};
};

template <>
struct SoftPixelFormat<1> {
  using Pixel = uint32_t;
  static constexpr int shift[3] = {0, 8, 16};
  static constexpr int bits[3] = {8, 8, 8};
  static constexpr int32_t max[3] = {255, 255, 255};
};

// The blend mode a draw runs after the parameter shortcuts, or -1 when it draws nothing: mode 1 at
// 255 runs mode 0; modes 1 and 2 at 0 draw nothing, and so does mode 3 at 0 except for a palette
// source; modes without a rule draw nothing.
inline int MemImg_EffectiveBlendMode(int mode, int param, bool paletteSource) {
  switch (mode) {
    case 0:
    case 4:
    case 10:
    case 11:
      return mode;
    case 1:
      return param == 255 ? 0 : param == 0 ? -1 : 1;
    case 2:
      return param == 0 ? -1 : 2;
    case 3:
      return param == 0 && !paletteSource ? -1 : 3;
    default:
      return -1;
  }
}

// The clip rectangle of a draw into an image of the given size: the draw area, kept inside the
// image so that a draw area reaching past the target never writes outside it.
IntRect MemImg_TargetClip(int targetWidth, int targetHeight);

}  // namespace DiVod
