#pragma once

// Mask screen bits a test sets by hand: the columns left of a boundary shown, the rest held back.

#include <cstddef>
#include <cstring>

#include "media/graphics/mask_screen.h"

namespace TestSupport {

// Fills the mask screen so that it holds back everything but the columns left of shownRight and
// sends those bits to the device; false when a call failed.
inline bool ShowMaskColumnsLeftOf(int shownRight) {
  DiVod::MaskScreenState& mask = DiVod::g_MaskScreen;
  if (DiVod::MaskScreen_Fill(1) != 0) return false;
  for (int y = 0; y < mask.maskHeight; ++y)
    std::memset(mask.maskBuffer + std::size_t(y) * mask.pitch, 0, std::size_t(shownRight));
  const DiVod::IntRect shown = {0, 0, shownRight, mask.maskHeight};
  return DiVod::MaskScreen_Hardware_UploadMaskBits_PF(&shown) == 0;
}

}  // namespace TestSupport
