#pragma once

// Fonts made from a font data image ("FNTF"): a packed file image carrying the metrics and
// ready-made glyph bitmaps. The loader trusts nothing: the header, every record's bitmap (its
// offset, pitch and size, packed or plain), the kerning table and the counts are checked against
// the image and the font's cell before a font is made, and a bad image is refused with -1.

#include <cstddef>
#include <cstdint>

#include "media/font/font_handle.h"

namespace DiVod {

constexpr int kFontDataPlainHeaderSize = 24;
constexpr int kFontDataRecordsOffset = 412;  // of the whole (unpacked) header
constexpr int kFontDataMetricsOffset = 280;
constexpr int kFontDataFormatOffset = 344;
constexpr int kFontDataVersion0Gap = 44;  // version 0 lacks the bytes from offset 300
constexpr int kFontDataVersion0GapOffset = 300;

// The 24 plain bytes at the start of an image. Little endian.
struct FontDataImageHead {
  char magic[4];  // "FNTF"
  uint32_t version;
  uint32_t bitmapOffset;
  uint32_t decodeBufferSize;
  uint32_t recordCount;
  uint32_t extraRecordCount;  // records above U+FFFF
};
static_assert(sizeof(FontDataImageHead) == kFontDataPlainHeaderSize, "the plain head is 24 bytes");

struct FontDataGlyph {
  uint32_t code;
  uint8_t packed;
  uint8_t unused;
  int16_t drawX;
  int16_t topOffset;
  int16_t advance;
  uint16_t width;
  uint16_t height;
  uint32_t dataOffset;  // from the glyph bitmap data
  uint32_t pitch;
  uint8_t reserved[8];
};
static_assert(sizeof(FontDataGlyph) == 32, "glyph records are 32 bytes");

struct FontDataKerningPair {
  uint32_t first;
  uint32_t second;
  int32_t amount;
  uint32_t unused;
};
static_assert(sizeof(FontDataKerningPair) == 16, "kerning entries are 16 bytes");

// A new font handle from an image (copied; the caller keeps its own, and with async set keeps it
// until the load has finished). Handle or -1; params null = the current creation defaults.
int Font_CreateHandleFromFontData(const FontCreateParams* params, const void* image, size_t size,
                                  int edgeSize, int wantedHandle, int async);
int Font_SetupFromFontData(const FontCreateParams* params, int handle, const void* image, size_t size,
                           int edgeSize, int loaderThread);

// Renders one glyph of a font-data font into its cache slot (the glyph source of these fonts).
int Font_RenderFontDataGlyph(FontHandleData* font, FontGlyphSlot* slot, uint32_t code, uint32_t selector,
                             int batch);

}  // namespace DiVod
