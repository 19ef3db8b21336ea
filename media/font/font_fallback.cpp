/*
 * Unpacks an embedded Base64 and LZ coded picture, cuts it into glyph graphs and attaches these to
 * a font made from built-in font data. Creation runs in a fixed order: font handle, picture,
 * graphs, then one image glyph per code. One static state holds the picture and the graph handles,
 * so a second fallback font reuses both. The picture stays in memory after the graphs are made
 * because restoring them reads it again.
 */
#include "media/font/font_fallback.h"

#include "media/base/dxa_format.h"
#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/font/font_builtin_data.h"
#include "media/font/font_data.h"
#include "media/font/font_handle.h"
#include "media/font/font_image_glyph.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_format.h"
#include "media/graphics/graph_handle.h"
#include "media/system/system_core.h"

namespace DiVod {

namespace {

constexpr int kGlyphCount = 128;
// 1,048,576 bytes, the ceiling for the packed and the unpacked size alike.
constexpr uint64_t kPictureLimit = 1u << 20;

// The graph handles mean something only while graphsMade is true; before that they are zeros, and
// after a deletion they are stale.
struct FallbackState {
  uint8_t* picture = nullptr;
  int64_t pictureSize = 0;
  int graphs[kGlyphCount] = {};
  bool graphsMade = false;
};
FallbackState fallback;

// The picture, unpacked once through the checked decoders within the buffers' capacities.
bool UnpackPicture() {
  if (fallback.picture != nullptr) return true;
  // With a null target the decoder only measures. The size must exceed the LZ header and stay
  // within the limit before anything is allocated.
  const int64_t packedSize =
      Archive_Base64DecodeChecked(kFontBuiltinPicture, kFontBuiltinPictureLength, nullptr, 0);
  if (packedSize <= kDxaLzHeaderSize || static_cast<uint64_t>(packedSize) > kPictureLimit) return false;
  auto* packed = static_cast<uint8_t*>(DV_ALLOC(static_cast<size_t>(packedSize)));
  if (packed == nullptr) return false;
  bool good = Archive_Base64DecodeChecked(kFontBuiltinPicture, kFontBuiltinPictureLength, packed,
                                          static_cast<uint64_t>(packedSize)) == packedSize;
  uint32_t unpackedSize = 0;
  if (good) {
    // The packed data starts with its unpacked size, lowest byte first: the bytes 00 20 00 00 give
    // 8192.
    unpackedSize = static_cast<uint32_t>(packed[0] | packed[1] << 8 | packed[2] << 16 | packed[3] << 24);
    good = unpackedSize > 0 && unpackedSize <= kPictureLimit;
  }
  uint8_t* picture = good ? static_cast<uint8_t*>(DV_ALLOC(unpackedSize)) : nullptr;
  // Any length other than the announced one is a failure. Nothing is stored then, so a later call
  // starts again from the packed text.
  if (picture != nullptr && Archive_LzDecodeChecked(packed, static_cast<uint64_t>(packedSize), picture,
                                                    unpackedSize) == unpackedSize) {
    fallback.picture = picture;
    fallback.pictureSize = unpackedSize;
  } else {
    Mem_Free(picture);
  }
  Mem_Free(packed);
  return fallback.picture != nullptr;
}

bool GraphsAlive() {
  if (!fallback.graphsMade) return false;
  for (int graph : fallback.graphs) {
    // One deleted graph makes the whole set count as missing.
    if (GraphHandle_GetRecord(graph, 1) == nullptr) return false;
  }
  return true;
}

// The glyph graphs made from the picture (or, with `inPlace`, filled again keeping their handles)
// with magenta transparent and out of GraphHandle_DeleteAll; the caller's settings stay.
int FillGraphs(bool inPlace) {
  int red = 0, green = 0, blue = 0;
  GraphCreateSetting_GetTransColor(&red, &green, &blue);
  const int included = GraphCreateSetting_GetIncludeInDeleteAll();
  GraphCreateSetting_SetTransColor(255, 0, 255);
  GraphCreateSetting_SetIncludeInDeleteAll(0);
  const int size = static_cast<int>(fallback.pictureSize);
  // The sheet is 16 cells across and 8 down, each 8 x 16 pixels: 128 cells over 128 x 128 pixels.
  const int result =
      inPlace ? GraphHandle_RecreateDividedFromMemImage(fallback.picture, size, kGlyphCount, 16, 8, 8, 16,
                                                        fallback.graphs, 1, 0, nullptr, 0)
              : GraphHandle_CreateDividedFromMemImage(fallback.picture, size, kGlyphCount, 16, 8, 8, 16,
                                                      fallback.graphs, 1, 0, nullptr, 0);
  GraphCreateSetting_SetTransColor(red, green, blue);
  GraphCreateSetting_SetIncludeInDeleteAll(included);
  return result;
}

// Deletes the glyph graphs still alive of an earlier set whose others were deleted.
void DeleteGraphs() {
  if (fallback.graphsMade) {
    for (int graph : fallback.graphs) {
      if (GraphHandle_GetRecord(graph, 1) != nullptr) GraphHandle_Delete(graph);
    }
  }
  fallback.graphsMade = false;
}

bool MakeGraphs() {
  if (GraphsAlive()) return true;
  // A set with a graph missing is made anew whole; its survivors go first.
  DeleteGraphs();
  fallback.graphsMade = FillGraphs(false) >= 0;
  return fallback.graphsMade;
}

}  // namespace

int Font_CreateFallbackFont() {
  const int handle = Font_CreateHandleFromFontData(&Font_State().defaults.createParams, kFontBuiltinImage,
                                                   kFontBuiltinImageSize, 0, -1, System_IsAsyncLoadOn());
  if (handle < 0) return -1;
  if (!UnpackPicture() || !MakeGraphs()) {
    Log_AddUtf16(u"代替フォントの文字画像を作成できませんでした\n");
    return handle;
  }
  // Code 0 (an empty text) gets its entry too, although a string's end is never drawn.
  for (int code = 0; code < kGlyphCount; ++code) {
    const wchar_t text[2] = {static_cast<wchar_t>(code), 0};
    Font_AddImageGlyphW(handle, text, fallback.graphs[code], 0, 0, 8);
  }
  return handle;
}

// The picture needs no check here: graphs are made only after it was unpacked, and
// Font_ReleaseFallback drops them before freeing it.
int Font_RestoreFallbackGlyphs() {
  if (!GraphsAlive()) return 0;
  return FillGraphs(true) >= 0 ? 0 : -1;
}

int Font_FallbackGlyphsExist() { return GraphsAlive() ? 1 : 0; }

// Fonts using these graphs should be gone first; Font_Terminate deletes them before it calls this.
void Font_ReleaseFallback() {
  DeleteGraphs();
  Mem_Free(fallback.picture);
  fallback.picture = nullptr;
  fallback.pictureSize = 0;
}

}  // namespace DiVod
