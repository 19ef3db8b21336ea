#pragma once

#include <cstdint>

#include "media/image/base_image.h"

// Decoded movie frames in six YUV layouts, to 32-bit colour (bytes blue, green, red, 255) or to a
// luminance plane plus an interleaved U, V chroma plane. Full-range BT.601 without a luminance
// offset, fixed point in units of 1/32768. The caller keeps the frame, the sizes and the output
// consistent; odd last columns and rows that a layout cannot pair are not written. Each returns 0.
// The forms with a range take limited-range frames too (luma 16-235, chroma 16-240, as movie
// streams declare them), so one movie shows the same levels whichever decoder delivered it.
namespace DiVod {

enum YuvRange { YuvRange_Full = 0, YuvRange_Limited = 1 };

int Yuv_NV11ToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out);
int Yuv_NV12ToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out);
int Yuv_YV12ToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out);
int Yuv_UYVYToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out);
int Yuv_YUY2ToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out);
int Yuv_YVYUToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out);

int Yuv_NV11ToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out, YuvRange range);
int Yuv_NV12ToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out, YuvRange range);
int Yuv_YV12ToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out, YuvRange range);
int Yuv_UYVYToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out, YuvRange range);
int Yuv_YUY2ToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out, YuvRange range);
int Yuv_YVYUToXRGB32(const uint8_t* frame, int width, int height, BASEIMAGE* out, YuvRange range);

int Yuv_NV11ToPlanes(const uint8_t* frame, int width, int height, uint8_t* yPlane, uint8_t* uvPlane);
int Yuv_NV12ToPlanes(const uint8_t* frame, int width, int height, uint8_t* yPlane, uint8_t* uvPlane);
int Yuv_YV12ToPlanes(const uint8_t* frame, int width, int height, uint8_t* yPlane, uint8_t* uvPlane);
int Yuv_UYVYToPlanes(const uint8_t* frame, int width, int height, uint8_t* yPlane, uint8_t* uvPlane);
int Yuv_YUY2ToPlanes(const uint8_t* frame, int width, int height, uint8_t* yPlane, uint8_t* uvPlane);
int Yuv_YVYUToPlanes(const uint8_t* frame, int width, int height, uint8_t* yPlane, uint8_t* uvPlane);

}  // namespace DiVod
