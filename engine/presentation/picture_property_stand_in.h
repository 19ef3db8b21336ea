#pragma once

// stand-in until the pictures read their properties out: every property of a live picture
// answers as the variable operation+ command answers for a missing picture (0 for property 9,
// -1 for the others).

#include <cstdint>

#include "engine/presentation/picture_record.h"

inline constexpr int32_t kPicturePresenceProperty = 9;

inline int32_t GetPictureProperty(const PictureRecord&, int32_t property) {
  return property == kPicturePresenceProperty ? 0 : -1;
}
