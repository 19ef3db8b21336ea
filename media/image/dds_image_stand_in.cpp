// Stand-in for the block-compressed decoder until the DDS module lands: plain images pass
// untouched and every compressed one is declined, as if no decoder were built in. The DDS
// module replaces this file.
#include "media/image/dds_image.h"

namespace DiVod {

int BaseImage_DecodeDxt(BASEIMAGE* img, int /*freeOld*/) {
  return img->format.formatKind == kColorFormatPlain ? 0 : -1;
}

}  // namespace DiVod
