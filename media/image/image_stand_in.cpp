#include "media/image/image_stand_in.h"

namespace DiVod {

// stand-in: no base-image state and no random generator exist yet.
int BaseImage_InitSystem() { return 0; }
int BaseImage_TerminateSystem() { return 0; }
int Color_PackScreen(int red, int green, int blue) {
  return static_cast<int>(((red & 0xFF) << 16) | ((green & 0xFF) << 8) | (blue & 0xFF));
}
int Random_SeedMT(uint32_t) { return 0; }

}  // namespace DiVod
