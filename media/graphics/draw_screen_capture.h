#pragma once

// Reading the draw screen back into an image in memory.

namespace DiVod {

struct BASEIMAGE;

// Copies the rectangle (x1, y1)-(x2, y2) of the draw screen to (0, 0) of `image`; 0, or -1 when
// the rectangle lies outside the draw screen or does not fit the image.
int DrawScreen_CaptureToBaseImage(int x1, int y1, int x2, int y2, BASEIMAGE* image);

}  // namespace DiVod
