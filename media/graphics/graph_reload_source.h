#pragma once

// Where a graph's image came from, so that it can be read again when the device loses its
// textures: the file name, or a private copy of the image file bytes, or a private copy of the
// BASEIMAGE, plus the options it was read with. Graphs derived from one image share one record.

#include <cstdint>

#include "media/image/base_image.h"

namespace DiVod {

// A zero-filled head followed, in the same block, by the copied data.
struct GraphReloadSource {
  wchar_t* fileName;
  BASEIMAGE* image;
  BASEIMAGE* alphaImage;
  uint8_t* memoryImage;
  int memoryImageSize;
  uint8_t* alphaMemoryImage;
  int alphaMemorySize;
  int reverseFlag;
  int premultipliedAlpha;
  int transColorNotUsed;
  int referenceCount;
};

// noRecordOption: null or a pointer to the no-record option; shareGraph -1 = none. Drops the
// graph's current record first; without a source or share the graph keeps no record. 0 or -1.
int GraphReloadSource_Set(const int* noRecordOption, int graph, const wchar_t* fileName,
                          const ColorData* bitmapColorData, void* bitmap, void* alphaBitmap,
                          const void* memoryImage, int memorySize, const void* alphaMemoryImage,
                          int alphaMemorySize, const BASEIMAGE* image, const BASEIMAGE* alphaImage,
                          int reverseFlag, int premultipliedAlpha, int transColorNotUsed, int shareGraph,
                          int loaderThread);
int GraphReloadSource_Share(int graph, int sourceGraph, int loaderThread);
// Drops one reference (a graph being deleted); the last frees the record. Null is ignored.
void GraphReloadSource_Release(GraphReloadSource* source);
// The full path of the file the image was read from, or null.
const wchar_t* GraphReloadSource_GetFileName(const GraphReloadSource* source);
// Reads every graph image again from its source and transfers it back.
int GraphicsSystem_RestoreAllGraphs();
int WideStr_Length(const wchar_t* text);

}  // namespace DiVod
