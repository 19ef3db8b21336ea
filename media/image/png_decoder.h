#pragma once

#include "media/image/image_loader.h"

// The decoder of PNG images already held in a memory stream: it walks the chunks in place,
// inflates all image data into one buffer and reconstructs the filtered rows straight into the
// final pixel format. Whatever it does not support (interlaced images, unusual formats, damaged
// data) it declines with -1 and leaves to the libpng reader. Its entry is ImageLoader_MemoryPng.
