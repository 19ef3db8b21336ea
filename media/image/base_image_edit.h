#pragma once

#include "media/image/base_image.h"

// Small in-place operations on whole BASEIMAGEs: copies with format conversion, clearing and
// filling rectangles, mirroring, circles and premultiplied alpha. Rectangles are clipped against
// every edge of the image; nothing is written outside it.
namespace DiVod {

// The whole source into the destination at (x, y).
int BaseImage_CopyAt(int x, int y, BASEIMAGE* src, BASEIMAGE* dst);
// A rectangle of the source into the destination, converting formats (palette indices remapped to
// the nearest destination colour). 0, or -1 when a compressed image cannot be decoded.
int BaseImage_CopyRect(int srcX, int srcY, int width, int height, int dstX, int dstY, BASEIMAGE* src,
                       BASEIMAGE* dst);
// -1 when the rectangle is empty or lies wholly outside the image.
int BaseImage_ZeroRect(BASEIMAGE* img, int x, int y, int width, int height);
// On 1-byte images the red argument is the stored index. Always 0.
int BaseImage_Fill(BASEIMAGE* img, int red, int green, int blue, int alpha);
int BaseImage_FillRect(BASEIMAGE* img, int x, int y, int width, int height, int red, int green, int blue,
                       int alpha);
int BaseImage_MirrorX(BASEIMAGE* img);
int BaseImage_MirrorY(BASEIMAGE* img);
// Midpoint circle; fill 1 draws one span per row. -1 when the row flags cannot be allocated.
int BaseImage_DrawCircle(BASEIMAGE* img, int cx, int cy, int radius, int red, int green, int blue, int alpha,
                         int fill);
// Colour bytes multiplied by alpha / 255; other formats are converted to ARGB8 first. -1 when
// that conversion cannot be allocated (the image is left as it was).
int BaseImage_PremultiplyAlpha(BASEIMAGE* img);

}  // namespace DiVod
