/*
 * Works out once per call what SolidPixel's Draw reads for each pixel, from the colour and the
 * global draw state.
 */
#include "media/soft/solid_pixel.h"

namespace DiVod::SoftSolid {

SolidValues MakeSolidValues(int colorType, int mode, uint32_t colour) {
  const MemImgDrawState& state = MemImgDrawStateGlobal;
  const bool is32 = colorType == 1;
  const int shift[3] = {0, is32 ? 8 : 5, is32 ? 16 : 11};
  const int32_t max[3] = {is32 ? 255 : 31, is32 ? 255 : 63, is32 ? 255 : 31};
  SolidValues values = {};
  values.param = state.blendParam & 0xFF;
  values.paramSigned = BlendSignedMulRow(values.param);
  if (!is32) colour &= 0xFFFF;
  // Mode 0 stores this word whole, so the fourth byte must be carried over.
  uint32_t bright = is32 ? (colour & 0xFF000000u) : 0;
  for (int k = 0; k < 3; ++k) {
    int32_t s = (colour >> shift[k]) & max[k];
    // White skips the scaling, because even a factor of 255 darkens: 255 * 255 >> 8 is 254.
    if (!MemImg_IsWhiteBright(state.drawBright))
      s = (s * static_cast<int32_t>((state.drawBright >> (8 * k)) & 0xFF)) >> 8;
    bright |= static_cast<uint32_t>(s) << shift[k];
    // Mode 10 blends toward the inverse: a 5-bit 10 becomes 21.
    values.channel[k] = mode == 10 ? max[k] - s : s;
    values.packedWord |= static_cast<uint32_t>(BlendMulTable[values.param][s]) << shift[k];
  }
  values.colour = bright;
  return values;
}

}  // namespace DiVod::SoftSolid
