// Stand-ins for the codec readers (JPEG, PNG, TIFF) until the codec module lands: each declines
// every image, as if the format were not built in. The codec module replaces this file.
#include "media/image/image_loader.h"

namespace DiVod {

int ImageLoader_Jpeg(StreamSource*, BASEIMAGE*, int) { return -1; }
int ImageLoader_MemoryPng(StreamSource*, BASEIMAGE*, int) { return -1; }
int ImageLoader_Png(StreamSource*, BASEIMAGE*, int) { return -1; }
int ImageLoader_Tiff(StreamSource*, BASEIMAGE*, int) { return -1; }

}  // namespace DiVod
