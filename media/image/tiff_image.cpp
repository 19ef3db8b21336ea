/*
 * Reads TIFF images by letting libtiff work on the library's stream through client callbacks. The
 * loader checks the byte-order mark, opens the file, validates the sizes, then has libtiff decode
 * strip by strip into a temporary buffer, from which rows are flipped and reordered into the final
 * pixels. The client record lives on the loader's stack, so the TIFF handle must be closed before
 * the loader returns.
 */
#include "media/image/tiff_image.h"

#include <tiffio.h>

#include "media/base/memory.h"
#include "media/image/base_image.h"
#include "media/image/image_size.h"
#include "media/image/stream_measure.h"

namespace DiVod {

namespace {

tmsize_t TiffIo_Read(thandle_t handle, void* buffer, tmsize_t size) {
  auto client = static_cast<TiffStreamClient*>(handle);
  const int64_t position = client->source->functions.Tell(client->source->stream);
  const int64_t left = client->end - position;
  // Requests are cut at the measured end, and at or past it the result is 0. Passing 1 as the item
  // size makes the stream's item count a byte count, which is what libtiff expects back.
  if (left <= 0 || size <= 0) return 0;
  const int64_t count = size < left ? size : left;
  return static_cast<tmsize_t>(client->source->functions.Read(buffer, 1, static_cast<size_t>(count), client->source->stream));
}

tmsize_t TiffIo_Write(thandle_t, void*, tmsize_t size) { return size; }

toff_t TiffIo_Seek(thandle_t handle, toff_t offset, int whence) {
  auto client = static_cast<TiffStreamClient*>(handle);
  const int origin = whence == SEEK_CUR ? 1 : whence == SEEK_END ? 2 : 0;
  // toff_t is unsigned, so the signed cast turns a wrapped backward offset into a negative one
  // again. libtiff expects the resulting position as the return value.
  client->source->functions.Seek(client->source->stream, static_cast<int64_t>(offset), origin);
  return static_cast<toff_t>(client->source->functions.Tell(client->source->stream));
}

// Does nothing because the stream belongs to the loader's caller and must outlive TIFFClose.
int TiffIo_Close(thandle_t) { return 0; }

toff_t TiffIo_Size(thandle_t handle) { return static_cast<toff_t>(static_cast<TiffStreamClient*>(handle)->end); }

// Returning 0 declines memory mapping, so libtiff falls back to the read callback.
int TiffIo_Map(thandle_t, void**, toff_t*) { return 0; }

void TiffIo_Unmap(thandle_t, void*, toff_t) {}

TIFF* TiffOpen(TiffStreamClient* client) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  // libtiff's errors and warnings go to its own process-wide handlers, not to the library's log.
  // libtiff's own buffers stay within what the library accepts for a whole image.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kImageSizeLimit));
  TIFF* tiff = TIFFClientOpenExt("Read", "r", client, TiffIo_Read, TiffIo_Write, TiffIo_Seek, TiffIo_Close, TiffIo_Size,
                                 TiffIo_Map, TiffIo_Unmap, options);
  // The options can go at once: libtiff takes over their values while opening.
  TIFFOpenOptionsFree(options);
  return tiff;
}

// Each strip arrives bottom row first; each word is red in bits 0-7 up to alpha in bits 24-31.
void TiffStoreStrip(const uint32_t* strip, uint8_t* pixels, uint32_t width, uint32_t firstRow, uint32_t rows) {
  for (uint32_t i = 0; i < rows; ++i) {
    const uint32_t* word = strip + static_cast<size_t>(i) * width;
    // Undoes the bottom-up order within the strip: with firstRow 16 and 8 rows, i = 0 goes to
    // image row 23.
    uint8_t* out = pixels + (static_cast<size_t>(firstRow) + rows - 1 - i) * width * 4;
    for (uint32_t x = 0; x < width; ++x, out += 4) {
      const uint32_t w = word[x];
      // Output bytes are blue, green, red, alpha: the word 0xFF0000C8 becomes 00 00 C8 FF.
      out[0] = static_cast<uint8_t>(w >> 16);
      out[1] = static_cast<uint8_t>(w >> 8);
      out[2] = static_cast<uint8_t>(w);
      out[3] = static_cast<uint8_t>(w >> 24);
    }
  }
}

}  // namespace

// A missing tag leaves 0, and a value above the height means one strip for the whole image. The
// result is 0 just when the height is 0.
uint32_t Tiff_StripRows(uint32_t rowsPerStrip, uint32_t height) {
  return (rowsPerStrip == 0 || rowsPerStrip > height) ? height : rowsPerStrip;
}

int ImageLoader_Tiff(StreamSource* src, BASEIMAGE* out, int headerOnly) {
  // libtiff's offsets count from the start of the data, which the chain hands over at position 0.
  TiffStreamClient client{src, src->functions.Tell(src->stream) + StreamSource_MeasureRemaining(src)};
  uint8_t order[2] = {};
  if (src->functions.Read(order, 2, 1, src->stream) != 1) return -1;
  // Steps back over the two peeked bytes so that the stream is again where the loader found it.
  src->functions.Seek(src->stream, -2, 1);
  if (!((order[0] == 'I' && order[1] == 'I') || (order[0] == 'M' && order[1] == 'M'))) return -1;

  TIFF* tiff = TiffOpen(&client);
  if (tiff == nullptr) return -1;
  uint32_t height = 0, width = 0, rowsPerStrip = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  const uint32_t stripRows = Tiff_StripRows(rowsPerStrip, height);
  const int64_t pixelSize = ImageSize_Product(width, height, 4);
  const int64_t stripSize = ImageSize_Product(width, stripRows, 4);
  // Each side is also bounded alone, since a product with a zero side says nothing about the other
  // one.
  if (pixelSize < 0 || stripSize < 0 || width > static_cast<uint32_t>(kImageSizeLimit) ||
      height > static_cast<uint32_t>(kImageSizeLimit)) {
    TIFFClose(tiff);
    return -1;
  }
  out->width = static_cast<int32_t>(width);
  out->height = static_cast<int32_t>(height);
  out->pitch = static_cast<int32_t>(width * 4);
  ColorData_SetARGB8(&out->format);
  out->pixels = nullptr;
  // Height 0 succeeds with null pixels, and must leave here because the strip step would be 0 too.
  if (headerOnly || height == 0) {
    TIFFClose(tiff);
    return 0;
  }
  auto strip = static_cast<uint32_t*>(DV_ALLOC(static_cast<size_t>(stripSize > 0 ? stripSize : 4)));
  auto pixels = static_cast<uint8_t*>(DV_ALLOC(static_cast<size_t>(pixelSize > 0 ? pixelSize : 4)));
  int result = (strip != nullptr && pixels != nullptr) ? 0 : -1;
  // first stays on a strip boundary, as TIFFReadRGBAStrip requires. Height 100 with 32-row strips
  // reads at 0, 32, 64 and 96, the last holding 4 rows.
  for (uint32_t first = 0; result == 0 && first < height; first += stripRows) {
    if (TIFFReadRGBAStrip(tiff, first, strip) == 0) {
      result = -1;
      break;
    }
    const uint32_t rows = height - first < stripRows ? height - first : stripRows;
    TiffStoreStrip(strip, pixels, width, first, rows);
  }
  TIFFClose(tiff);
  DV_FREE(strip);
  // One failed strip discards the whole image; size and format stay set in out, with null pixels.
  if (result != 0) {
    DV_FREE(pixels);
    pixels = nullptr;
  }
  out->pixels = pixels;
  return result;
}

}  // namespace DiVod
