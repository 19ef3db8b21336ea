#pragma once

// stand-in until the pictures restore their own graphics: every cached picture image is dropped
// and loaded again into the pictures showing it (both modes), their filters applied again.

#include <cstdint>

void ReloadPictureGraphics(int32_t mode);
