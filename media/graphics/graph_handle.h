#pragma once

// Graph handles: the unit of drawable image. A GraphHandleData per handle and a GraphOrigData per
// image, shared (reference-counted) by a graph and every graph derived from it. Every operation
// that takes a graph handle validates it (type bits, slot, check number) and first completes its
// pending asynchronous load; an invalid handle gives -1 (or null / 0 as said) and changes nothing.

#include <cstdint>

#include "media/base/handle.h"
#include "media/graphics/graph_format.h"
#include "media/graphics/graph_texture.h"
#include "media/soft/mem_image.h"

namespace DiVod {

// Where an image came from, for restoring it; defined with the reload sources.
struct GraphReloadSource;

constexpr int kGraphHandleMax = 0x40000;
// The screen pseudo-handles: the back screen and the front screen.
constexpr int kGraphBackScreen = -2;
constexpr int kGraphFrontScreen = -4;

// The image shared by a graph and the graphs derived from it. Allocated in one zero-filled block:
// texture images carry their pieces and back-end records after the head (GraphOrig_Pieces).
struct GraphOrigData {
  int referenceCount;
  int formatCode;  // GraphFormatCode
  GraphFormatDesc format;
  uint32_t transparentColor;  // 0x00RRGGBB
  int width, height;
  int depthBufferFlag;
  int depthBufferBitsCode;  // 0 16-bit, 1 24-bit, 2 32-bit
  int restoredFlag;
  int unsplitFlag;
  int movieHandle;  // -1 = none
  // Memory graphs: the shared image. Texture graphs: mip level and piece counts.
  MEMIMG memImage;
  int mipLevelCount;
  int pieceCount;
  GraphTexturePiece* pieces;  // texture graphs: pieceCount entries in this block
};

// The texture pieces of a texture image (null for a memory image).
inline GraphTexturePiece* GraphOrig_Pieces(GraphOrigData* orig) { return orig->pieces; }

struct GraphHandleData {
  HandleHeader header;
  int* lostFlag;  // set to 1 when the graph is deleted
  GraphReloadSource* reloadSource;
  int imageOffsetX, imageOffsetY;  // where this rectangle lies in the source image
  float imageOffsetXF, imageOffsetYF;
  GraphOrigData* orig;
  int usePosX, usePosY;  // top-left of this graph inside the shared image
  float usePosXF, usePosYF;
  int width, height;
  float widthF, heightF;
  void* auxBuffer1;
  void* auxBuffer2;
  int moduleOwned;      // never deleted by GraphHandle_DeleteAll
  int keptByDeleteAll;  // survives GraphHandle_DeleteAll until the graphics system terminates
  int libraryInternal;  // deleted by GraphHandle_DeleteLibraryInternal at a device rebuild
  // Memory graphs: a view of this graph's rectangle of the shared MEMIMG.
  MEMIMG memImage;
  // Texture graphs: drawPieceCount entries; the record grows past kGraphDrawPieceInline.
  int drawPieceCount;
  GraphDrawPiece drawPieces[kGraphDrawPieceInline];
};

// True for a texture graph (its image lives in hardware textures), false for a memory graph.
inline bool GraphOrig_IsTexture(const GraphOrigData* orig) { return orig->format.hardwareFlag != 0; }

// Record lookups: null for an invalid handle. noWait: the caller runs on a loader thread and
// must not wait for the load; else a pending load is completed (or waited for) first.
HandleHeader* Handle_GetLoadedRecord(int type, int handle, int noWait);
GraphHandleData* GraphHandle_GetRecord(int graph, int noWait);
int GraphHandle_IsValid(int graph);
int GraphHandle_Delete(int graph);
int GraphHandle_DeleteAll();
int GraphHandle_KeepOnDeleteAll(HandleHeader* record);
int GraphHandle_DeleteLibraryInternal();
int GraphHandle_SetLibraryInternal(int graph, int flag);
int GraphHandle_BindLostFlag(int graph, int* lostFlag);
int GraphHandle_DeriveRect(int x, int y, int width, int height, int sourceGraph);
// Makes newGraph (created, still empty) show the rectangle of sourceGraph's image, integer and
// float forms; floatFlag builds the draw pieces from the float forms. 0 or -1.
int GraphHandle_DeriveInto(int newGraph, int floatFlag, int x, float xF, int y, float yF, int width,
                           float widthF, int height, float heightF, int sourceGraph, int loaderThread);
int GraphHandle_DeriveRectF(int floatFlag, int x, float xF, int y, float yF, int width, float widthF,
                            int height, float heightF, int sourceGraph, int loaderThread);
int GraphHandle_GetCount();
int GraphHandle_GetSize(int graph, int* width, int* height);
int GraphHandle_GetTextureSize(int graph, int* width, int* height);
int GraphHandle_IsMultisampled(int graph);
int GraphHandle_OnDelete(HandleHeader* record);
// Drops the graph's share of its image (its own memory view first); the last share frees it.
void GraphHandle_ReleaseImage(GraphHandleData* record);
void GraphHandle_DumpLine(HandleHeader* record);

// Image set-up of a new graph (texture pieces or a MEMIMG) and its draw pieces.
// After a change of the screen's colour bits on the software renderer: every memory graph's image
// set up again in the new colour type, its pixels converted and its views renewed.
int GraphHandle_ResetupMemoryImages(int colorBits);
int GraphHandle_SetupImage(const GraphCreateParams* params, int graph, int width, int height, int textureFlag,
                           int alphaChannel, int palette, int paletteBitCount, int imageKind, int mipOverride,
                           int loaderThread);
int GraphHandle_BuildDrawPieces(int graph, int floatMode, int loaderThread);
int GraphHandle_GetWhiteTexture();
int GraphHandle_GetSsaoRandomTexture();

// What a graph's life needs of the neighbouring modules of the front end.
// The reload sources: derivation shares the source graph's record; deletion drops one reference.
int GraphReloadSource_Share(int graph, int sourceGraph, int loaderThread);
void GraphReloadSource_Release(GraphReloadSource* source);
// The full path of the file the image was read from, or null.
const wchar_t* GraphReloadSource_GetFileName(const GraphReloadSource* source);
// The draw target: render-target slots and the depth-buffer graph that name a graph being deleted
// are reset (slot 0 to the front screen), so no later draw reaches its freed image.
int DrawTarget_ForgetDeletedGraph(int graph);

}  // namespace DiVod
