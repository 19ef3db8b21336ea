#pragma once

// Pixels into graphs and back out. Every image enters a graph through
// GraphImage_TransferBaseImage: a rectangle of a BASEIMAGE (with an optional image whose values
// become the alpha channel) written into the graph's memory image or, piece by piece, into its
// textures. Reading the draw screen or a drawable graph goes through DrawScreen_LockRead /
// DrawScreen_UnlockRead. A transfer never reads outside its source images: a rectangle that
// reaches past them is refused.

#include "media/graphics/draw_screen_capture.h"
#include "media/graphics/rect_clip.h"
#include "media/image/base_image.h"

namespace DiVod {

int GraphImage_TransferBaseImage(const IntRect* sourceRect, int destX, int destY, int graph,
                                 const BASEIMAGE* image, const BASEIMAGE* alpha, int blendImageFlag,
                                 int transparentFlag, int wholeImage, int loaderThread);
// Image offset := (x, y); the image rectangle (x, y)-(x + image width, y + image height) to the
// graph's (0, 0).
int GraphImage_TransferAt(const BASEIMAGE* image, const BASEIMAGE* alpha, int x, int y, int graph,
                          int transparentFlag, int loaderThread);
// Image offset := (left - destX, top - destY); the rectangle to (destX, destY).
int GraphImage_TransferImageRect(const BASEIMAGE* image, const BASEIMAGE* alpha, const IntRect* sourceRect,
                                 int destX, int destY, int graph, int transparentFlag, int loaderThread);
// The cells of a divided image: graph j at column j % columns (counted from the right with
// `reverse`, the image being mirrored), row j / columns, columnStep and rowStep apart.
struct DividedCells {
  int count, columns, columnStep, rowStep, reverse;
};
// Each of `graphs` takes its cell of the image, which becomes its image offset. Graphs that all
// share the first one's image and sit there where their cells lie get the whole image at once;
// otherwise each gets its own cell. -1 without a transfer when a handle is no graph.
int GraphImage_TransferDivided(const BASEIMAGE* image, const BASEIMAGE* alpha, const DividedCells* cells,
                               const int* graphs, int transparentFlag, int loaderThread);
// Bitmap mode (bitmapMode 1): the bitmap handles described with colorData; else the images.
// Records what it transferred as the graph's reload source.
int GraphImage_BlitToGraph(const ColorData* colorData, void* bitmap, void* alphaBitmap, int bitmapMode,
                           const BASEIMAGE* image, const BASEIMAGE* alpha, int x, int y, int graph);
int GraphImage_BlitRectToGraph(const ColorData* colorData, void* bitmap, void* alphaBitmap, int bitmapMode,
                               const BASEIMAGE* image, const BASEIMAGE* alpha, const IntRect* sourceRect,
                               int destX, int destY, int graph);
int GraphHandle_FillColor(int graph, int red, int green, int blue, int alpha, int loaderThread);
int GraphImage_CopyDrawableRect(int sourceTarget, int surface, int mipLevel, int x1, int y1, int x2, int y2,
                                int destX, int destY, int destGraph);
int DrawScreen_CopyRectToGraph(int x1, int y1, int x2, int y2, int graph);
int DrawScreen_CaptureToBaseImageAt(int x1, int y1, int x2, int y2, BASEIMAGE* image, int destX, int destY);
// target -1: the current draw target; surface and mip level -1 count as 0. Software rendering
// gives a view of the pixels (never freed); 0 or -1.
int DrawScreen_LockRead(const IntRect* rect, BASEIMAGE* out, int target, int surface, int mipLevel, int flag1,
                        int flag2);
int DrawScreen_UnlockRead();
// A rectangle of a graph (or of the draw screen, -2) as a new ARGB8 image the caller frees with
// BaseImage_Free; area null = the whole graph or screen.
int GraphImage_ReadRectToBaseImage(int graph, BASEIMAGE* out, const IntRect* area);

// Describes a GDI bitmap as a BASEIMAGE view with the given colour data: 0 or -1.
int BaseImage_ViewOfBitmap_PF(void* bitmap, const ColorData* colorData, BASEIMAGE* out);

}  // namespace DiVod
