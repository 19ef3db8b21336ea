#pragma once

// The texture cut of a graph's shared image and each graph's share of it. The device limits
// texture sizes and may demand power-of-two or square textures, so a texture image is cut into
// pieces once, at set-up; each graph keeps, per piece its rectangle overlaps, a ready-made draw
// piece with four vertices, so drawing never recomputes the cut.

#include <cstdint>

#include "media/graphics/rect_clip.h"

namespace DiVod {

struct GraphCreateParams;

// An image cuts into at most this many pieces (the overlap table of the draw-piece build).
constexpr int kGraphTexturePieceMax = 256;
// Entries a size list of Texture_ListSizes may need (one side of at most that many pieces).
constexpr int kTextureSizeListMax = 256;
// Draw pieces a graph record holds before it is resized.
constexpr int kGraphDrawPieceInline = 4;

// Rows first (left to right), then the next row; pieces added by the square rule follow.
struct GraphTexturePiece {
  void* backEnd;  // its back-end record, in the same block
  int x, y;       // position in the shared image
  int usedWidth, usedHeight;
  int textureWidth, textureHeight;
};

struct GraphVertex {
  float x, y, u, v;
};

// Corners 0 (dx, dy), 1 (dx + w, dy), 2 (dx, dy + h), 3 (dx + w, dy + h).
struct GraphDrawPiece {
  int destX, destY;
  float destXF, destYF;
  int sourceX, sourceY;  // inside the piece's texture
  float sourceXF, sourceYF;
  int width, height;
  float widthF, heightF;
  GraphVertex vertices[4];
  // Per corner: 1 when on or above the line from the graph's bottom-left to its top-right corner.
  uint8_t sideFlags[4];
  GraphTexturePiece* piece;
};

// Lists the texture sizes that cover `size` (16-bit values) and returns their count.
// singleTexture, forcePowerOfTwo: see the cutting rule; callerMax 0 = the device maximum;
// blockFlag: block-compressed (minimum 4, multiples of 4). sizes holds kTextureSizeListMax
// entries; -1 when the side would need more.
int Texture_ListSizes(int size, uint16_t* sizes, int singleTexture, int forcePowerOfTwo, int callerMax,
                      int blockFlag);
// Halves both `level` times, never below 1; either output may be null. 0.
int Texture_CalcMipLevelSize(int width, int height, int level, int* outWidth, int* outHeight);

// The texture pieces of a width x height image under params (at most kGraphTexturePieceMax
// written to pieces, back-end pointers left null): the count, or -1 when the cut needs more pieces
// than that or a drawable image would need more than one.
int GraphTexture_CutPieces(const GraphCreateParams* params, int width, int height, int blockCompressed,
                           GraphTexturePiece* pieces);

// Fills one draw piece of a graph at use position (u, v) of size (w, h) from a texture piece;
// float mode takes the float forms. graphWidthF / graphHeightF decide the side flags.
void GraphDrawPiece_Fill(GraphDrawPiece* out, GraphTexturePiece* piece, int floatMode, int useX, int useY,
                         int width, int height, float useXF, float useYF, float widthF, float heightF);

// The overlap of (x, y, x + width, y + height) with a piece, relative to its texture (out texture
// rectangle) and to the source image (shifted by the image offset). 0, or -1 when it misses.
int GraphTexture_ClipToOrigPiece(const GraphDrawPiece* piece, const int* imageOffset, int width, int height,
                                 int x, int y, IntRect* textureRect, IntRect* imageRect, int alignTo4);
int GraphTexture_ClipToDrawPiece(const GraphTexturePiece* piece, const int* imageOffset, int width,
                                 int height, int x, int y, IntRect* textureRect, IntRect* imageRect,
                                 int alignTo4);

}  // namespace DiVod
