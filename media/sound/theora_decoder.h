#pragma once

// Ogg Theora movies decoded by the library itself. The whole file is indexed once at open (pages,
// keyframes, and which data packet shows each frame); a decode thread then keeps a small stock
// of decoded pictures at and ahead of the packet the movie wants. The main thread moves the
// wanted packet (advance, seek) and takes the current picture as an XRGB8 image or as Y and UV
// graphs. Every stock entry is labelled with the packet whose picture it holds, and the codec is
// always fed from a keyframe at or before the packet it must show, so a label never lies.
//
// Only the picture region of the header is shown: the encoder's padding around it is cut off
// before the stock, so the image, the graphs and the reported size all agree.

#include <cstdint>

#include "media/base/file_stream.h"
#include "media/image/base_image.h"

namespace DiVod {

struct TheoraDecoder;

struct TheoraInfo {
  double framesPerSecond;
  int frameCount;
  int width;   // picture width
  int height;  // picture height
};

// What the decoder needs of the graphics side to make Y and UV graphs; the graphics module
// installs it. Until then (or with a shader model of 199 or less) only the RGB image is made.
struct TheoraGraphServices {
  int (*shaderModel)();
  // A blank graph of channels (1 or 2) 8-bit channels; -1 on failure.
  int (*makeGraph)(int width, int height, int channels);
  // Copies an image of channels 8-bit channels into the graph.
  int (*transfer)(int graph, const uint8_t* pixels, int pitch, int width, int height, int channels);
  int (*deleteGraph)(int graph);
  int (*setDeleteNotify)(int graph, int* target);
};
void Theora_SetGraphServices(const TheoraGraphServices* services);
// The services installed (all null until then); the platform movie back ends share them.
const TheoraGraphServices* Theora_GetGraphServices();

// Null when the stream is not a movie the decoder plays. damaged (may be null) tells why: 1 when the
// file holds a Theora stream refused for its content (a broken or cut header, no frame rate or
// picture size, no data packet, a page claiming more frames than the file can hold), 0 otherwise
// (not Ogg, no Theora stream, memory or a thread that could not be had).
TheoraDecoder* Theora_Open(const StreamFunctions* functions, void* stream, int stockCount, int async, int* damaged);
int Theora_Close(TheoraDecoder* decoder);
int Theora_GetInfo(TheoraDecoder* decoder, TheoraInfo* info);
int Theora_GetCurrentFrame(TheoraDecoder* decoder);
int Theora_AdvanceFrames(TheoraDecoder* decoder, int frames);
int Theora_SeekToTime(TheoraDecoder* decoder, int64_t microseconds);
int Theora_SeekToFrame(TheoraDecoder* decoder, int frame);
// 1 when the current picture was available (and the wanted outputs are made), else 0.
int Theora_UpdateImages(TheoraDecoder* decoder, int wantRgb, int wantGraphs, int wantSurface, int async);
BASEIMAGE* Theora_GetFrameImage(TheoraDecoder* decoder);
int Theora_GetYGraph(TheoraDecoder* decoder);
int Theora_GetUvGraph(TheoraDecoder* decoder);
// Always null: no surface is ever made, so callers use the graphs or the RGB image.
void* Theora_GetYuvSurface(TheoraDecoder* decoder);
// After a device reset: forgets the made images so the next update rebuilds them.
int Theora_RequestRefresh(TheoraDecoder* decoder);

// The colour conversion of the decoder's pictures, for any I420 planes (U and V interleaved, U at
// even bytes): with chroma exactly half both ways, the 2 x 2 table path (even width and height);
// otherwise per pixel in single precision, chroma sample (x / 2, y / 2) kept inside chromaWidth x
// chromaHeight. Limited range, BT.601; writes XRGB8 into out.
void Theora_ConvertI420Blocks(const uint8_t* luma, int lumaPitch, const uint8_t* uv, int uvPitch, int width,
                              int height, BASEIMAGE* out);
void Theora_ConvertI420Pixels(const uint8_t* luma, int lumaPitch, const uint8_t* uv, int uvPitch, int chromaWidth,
                              int chromaHeight, int width, int height, BASEIMAGE* out);

// The current picture's planes (the picture region only), copied for checks: Y of yWidth x
// yHeight into y (pitch yWidth), U and V interleaved (U at even bytes) of uvWidth x uvHeight into
// uv (pitch 2 x uvWidth). Either pointer may be null to read the sizes only. 0, or -1 when the
// picture cannot come.
struct TheoraPlanes {
  uint8_t* y;
  uint8_t* uv;
  int yWidth, yHeight;
  int uvWidth, uvHeight;
};
int Theora_CopyCurrentPlanes(TheoraDecoder* decoder, TheoraPlanes* planes);

}  // namespace DiVod
