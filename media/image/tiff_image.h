#pragma once

#include <cstdint>

#include "media/image/image_loader.h"

// TIFF images through libtiff's RGBA strip interface, over any stream: whatever libtiff can turn
// into RGBA strips becomes a 32-bit ARGB8 image. Tiled files are refused. Reading only.
namespace DiVod {

// The client data of libtiff's procedures: the stream and its end position.
struct TiffStreamClient {
  StreamSource* source;
  int64_t end;
};

// The strip height the reader walks by: the file's rows per strip, or the image height when
// that is 0 or larger than the height (one strip for the whole image).
uint32_t Tiff_StripRows(uint32_t rowsPerStrip, uint32_t height);

}  // namespace DiVod
