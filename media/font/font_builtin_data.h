#pragma once

// The built-in blobs of the fallback font (generated into font_builtin_data.cpp by
// tools/fontdata/make_builtin_fonts.py): a font data image with metrics only, and the Base64 text
// (with its size prefix) of the LZ-packed picture of codes 0-127 in 8 x 16 cells, 16 to a row,
// on the transparent colour (255, 0, 255).

#include <cstddef>
#include <cstdint>

namespace DiVod {

extern const uint8_t kFontBuiltinImage[];
extern const size_t kFontBuiltinImageSize;
extern const char kFontBuiltinPicture[];
extern const size_t kFontBuiltinPictureLength;

}  // namespace DiVod
