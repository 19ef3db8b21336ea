#include "media/soft/standard_color_data.h"

#include <cstring>

namespace DiVod {

namespace {

struct StandardColorDataSet {
  // [colour type 0 or 1][alpha flag][palette flag]
  ColorData masked[2][2][2];
  ColorData gray8;
  ColorData gray16;
};

struct MaskRow {
  int depth;
  uint32_t red, green, blue, alpha;
};

// By colour type, alpha flag and palette flag. A 16-bit pixel with alpha is a 32-bit word with
// R5G6B5 below the alpha byte.
constexpr MaskRow kMaskRows[2][2][2] = {
    {{{16, 0xF800, 0x07E0, 0x001F, 0}, {8, 0xF800, 0x07E0, 0x001F, 0}},
     {{32, 0xF800, 0x07E0, 0x001F, 0x00FF0000}, {8, 0xF800, 0x07E0, 0x001F, 0x00FF0000}}},
    {{{32, 0xFF0000, 0xFF00, 0xFF, 0}, {8, 0xFF0000, 0xFF00, 0xFF, 0}},
     {{32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {8, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}}},
};

// One value that reads as every channel, with no bits outside the channels.
void SetSingleChannel(ColorData* cd, int bytes, uint32_t mask) {
  std::memset(cd, 0, sizeof(*cd));
  cd->bytesPerPixel = static_cast<uint8_t>(bytes);
  cd->colorBitDepth = static_cast<uint8_t>(bytes * 8);
  cd->redWidth = cd->greenWidth = cd->blueWidth = cd->alphaWidth = static_cast<uint8_t>(bytes * 8);
  cd->redMask = cd->greenMask = cd->blueMask = cd->alphaMask = mask;
}

StandardColorDataSet BuildSet() {
  StandardColorDataSet set;
  for (int type = 0; type < 2; ++type) {
    for (int alpha = 0; alpha < 2; ++alpha) {
      for (int palette = 0; palette < 2; ++palette) {
        const MaskRow& row = kMaskRows[type][alpha][palette];
        ColorData_FromMasks(&set.masked[type][alpha][palette], row.depth, row.red, row.green, row.blue,
                            row.alpha, 0, 0, 0);
      }
    }
  }
  SetSingleChannel(&set.gray8, 1, 0xFF);
  SetSingleChannel(&set.gray16, 2, 0xFFFF);
  return set;
}

const StandardColorDataSet& Set() {
  static const StandardColorDataSet set = BuildSet();
  return set;
}

}  // namespace

const ColorData* MemImg_StandardColorData(int colorType, int alphaFlag, int paletteFlag) {
  switch (colorType) {
    case kSoftColor16:
    case kSoftColor32:
      return &Set().masked[colorType][alphaFlag ? 1 : 0][paletteFlag ? 1 : 0];
    case kSoftColorGray8:
      return &Set().gray8;
    case kSoftColorGray16:
      return &Set().gray16;
    default:
      return nullptr;
  }
}

}  // namespace DiVod
