#pragma once

// Graph creation and loading: from an image file, an image file held in memory, a BASEIMAGE or a
// SoftImage, as an empty image, as a drawable screen, and as equal-sized graphs cut from one
// image (divided graphs); also re-making an existing graph from a new source in place. Every
// request becomes one GraphLoadJob, run at once or, with asynchronous loading on, on a loader
// thread while the caller already holds the new handle. The caller keeps memory images and
// BASEIMAGE pixels unchanged until the load has finished.

#include "media/graphics/graph_format.h"
#include "media/image/base_image.h"

namespace DiVod {

struct GraphLoadJob {
  GraphLoadParams params;
  int reload;       // 1: into the existing target graph
  int targetGraph;  // -1 until created
  int baseGraph;    // divided loads: the graph of the whole image, -1 until created
  const wchar_t* fileName;
  const void* memoryImage;
  int memoryImageSize;
  const void* alphaMemoryImage;
  int alphaMemoryImageSize;
  BASEIMAGE* image;  // borrowed from the caller
  BASEIMAGE* alphaImage;
  int divCount;
  int divColumns, divRows;
  int divFloatMode;
  int cellWidth;
  float cellWidthF;
  int cellHeight;
  float cellHeightF;
  int columnStep;  // 0 = the cell width
  float columnStepF;
  int rowStep;  // 0 = the cell height
  float rowStepF;
  int* handleArray;
  int textureFlag;
  int reverse;
  int movieOption;
};

HandleId GraphHandle_LoadFile(const char* fileName, int not3D);
HandleId GraphHandle_LoadFileNarrow(const char* fileName, int textureFlag, int reverse, int movieOption);
HandleId GraphHandle_LoadFileWide(const wchar_t* fileName, int textureFlag, int reverse, int movieOption);
HandleId GraphHandle_LoadBlendFile(const char* fileName);
int GraphHandle_ReloadFile(const char* fileName, int graph, int reverse);
int GraphHandle_ReloadFileWide(const wchar_t* fileName, int graph, int reverse);
HandleId GraphHandle_CreateFromMemImage(const void* data, int size, const void* alphaData, int alphaSize,
                                        int textureFlag, int reverse);
int GraphHandle_RecreateFromMemImage(const void* data, int size, int graph, const void* alphaData,
                                     int alphaSize, int textureFlag, int reverse);
HandleId GraphHandle_CreateFromBaseImagePair(BASEIMAGE* image, BASEIMAGE* alphaImage, int textureFlag,
                                             int reverse);
HandleId GraphHandle_CreateFromSoftImage(int softImage);
HandleId GraphHandle_CreateFromBaseImage(BASEIMAGE* image, BASEIMAGE* alphaImage, int textureFlag,
                                         int loaderThread);
int GraphHandle_CreateDividedFromMemImage(const void* data, int size, int count, int columns, int rows,
                                          int cellWidth, int cellHeight, int* handles, int textureFlag,
                                          int reverse, const void* alphaData, int alphaSize);
// The graphs of `handles` (made by a divided load or one by one) take the cells of a new image in
// place, cell j at column j % columns, row j / columns; the handles stay. 0, or -1 with every
// graph as it was.
int GraphHandle_RecreateDividedFromMemImage(const void* data, int size, int count, int columns, int rows,
                                            int cellWidth, int cellHeight, const int* handles,
                                            int textureFlag, int reverse, const void* alphaData,
                                            int alphaSize);
HandleId GraphHandle_CreateBlank(int width, int height, int not3D);
HandleId GraphHandle_CreateRenderTarget(int width, int height, int alpha);

// Builders, also used by other modules.
int GraphBuild_FromMemImage(const GraphLoadParams* params, int reload, int graph, const void* data, int size,
                            const void* alphaData, int alphaSize, int textureFlag, int reverse, int async);
int GraphBuild_FromBaseImage(const GraphLoadParams* params, int reload, int graph, BASEIMAGE* image,
                             BASEIMAGE* alphaImage, int textureFlag, int reverse, int async,
                             int loaderThread);
HandleId GraphBuild_Blank(const GraphCreateParams* params, int width, int height, int not3D, int palette,
                          int paletteBitCount, int async, int loaderThread);
int GraphBuild_Run(GraphLoadJob* job, int async, int loaderThread);
int GraphBuild_Load(GraphLoadJob* job, int loaderThread);
int GraphBuild_FromBaseImagePair(const GraphLoadParams* params, int reload, int graph, BASEIMAGE* image,
                                 BASEIMAGE* alphaImage, int textureFlag, int loaderThread);
int GraphBuild_SetupFromBaseImage(const GraphCreateParams* params, int graph, const BASEIMAGE* image,
                                  const BASEIMAGE* alphaImage, int textureFlag, int loaderThread);
int GraphBuild_RunDivided(GraphLoadJob* job, int async, int loaderThread);
int GraphBuild_LoadDivided(GraphLoadJob* job, int loaderThread);
int CreateDivGraphFromGraphImage(GraphLoadJob* job, BASEIMAGE* image, BASEIMAGE* alphaImage,
                                 int loaderThread);

}  // namespace DiVod
