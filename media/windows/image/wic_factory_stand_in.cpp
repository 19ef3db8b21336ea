// Stand-in for the platform imaging factory until the image loading chain and its WIC reader
// land: it creates nothing, as on a system without the imaging component, and the chain's real
// module replaces this file.
#include "media/image/wic_factory.h"

namespace DiVod {

int Wic_CreateFactory() { return 0; }
int Wic_ReleaseFactory() { return 0; }

}  // namespace DiVod
