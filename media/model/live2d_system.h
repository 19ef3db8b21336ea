#pragma once

#include <cstdint>
#include <string>

#include "media/base/dxa_archive.h"
#include "media/base/handle.h"
#include "media/model/live2d_framework.h"

// The Live2D system: the handle type of Live2D models, the run-time binding of the Cubism core
// library, the shader package of the graphics API in use, and the framework's shared objects.
// No model is ever created, loaded or drawn, and no core function is called.
namespace DiVod {

struct Live2DSystemState {
  int32_t started;
  int32_t direct3D11;  // GraphicsApiType was 2 at start
  D_CubismIdTable* idTable;
  DxaArchive shaderArchive;
  void* shaderImage;  // the archive's image, owned here
  int32_t d3d9PackDecoded;
  int32_t d3d11PackDecoded;
};
extern Live2DSystemState g_Live2DSystem;

// The core library's entries, bound by name in this order: X(name, argument bytes, tabs), the
// last two giving the decorated name and the tab run of the line logged when it is missing.
#define DV_LIVE2D_CORE_ENTRIES(X)        \
  X(csmGetVersion, 0, 5)                 \
  X(csmGetLatestMocVersion, 0, 3)        \
  X(csmGetMocVersion, 8, 4)              \
  X(csmGetLogFunction, 0, 4)             \
  X(csmSetLogFunction, 4, 4)             \
  X(csmReviveMocInPlace, 8, 4)           \
  X(csmGetSizeofModel, 4, 4)             \
  X(csmInitializeModelInPlace, 12, 2)    \
  X(csmUpdateModel, 4, 5)                \
  X(csmReadCanvasInfo, 16, 4)            \
  X(csmGetParameterCount, 4, 3)          \
  X(csmGetParameterIds, 4, 4)            \
  X(csmGetParameterMinimumValues, 4, 1)  \
  X(csmGetParameterMaximumValues, 4, 1)  \
  X(csmGetParameterDefaultValues, 4, 1)  \
  X(csmGetParameterValues, 4, 3)         \
  X(csmGetPartCount, 4, 5)               \
  X(csmGetPartIds, 4, 5)                 \
  X(csmGetPartOpacities, 4, 4)           \
  X(csmGetPartParentPartIndices, 4, 2)   \
  X(csmGetDrawableCount, 4, 4)           \
  X(csmGetDrawableIds, 4, 4)             \
  X(csmGetDrawableConstantFlags, 4, 2)   \
  X(csmGetDrawableDynamicFlags, 4, 2)    \
  X(csmGetDrawableTextureIndices, 4, 1)  \
  X(csmGetDrawableDrawOrders, 4, 2)      \
  X(csmGetDrawableRenderOrders, 4, 2)    \
  X(csmGetDrawableOpacities, 4, 3)       \
  X(csmGetDrawableMaskCounts, 4, 2)      \
  X(csmGetDrawableMasks, 4, 4)           \
  X(csmGetDrawableVertexCounts, 4, 2)    \
  X(csmGetDrawableVertexPositions, 4, 1) \
  X(csmGetDrawableVertexUvs, 4, 3)       \
  X(csmGetDrawableIndexCounts, 4, 2)     \
  X(csmGetDrawableIndices, 4, 3)         \
  X(csmResetDrawableDynamicFlags, 4, 1)

constexpr int kLive2DCoreEntryCount = 36;

struct Live2DCoreEntryInfo {
  const char* name;
  int argumentBytes;
  int tabs;
};
extern const Live2DCoreEntryInfo kLive2DCoreEntries[kLive2DCoreEntryCount];

struct Live2DCoreApi {
  void* module;               // null when not loaded
  char16_t libraryPath[260];  // empty: loaded by the name "Live2DCubismCore.dll"
  void* entries[kLive2DCoreEntryCount];
};
extern Live2DCoreApi g_Live2DCoreApi;

struct Live2DModelHandleData {
  HandleHeader header;
  int32_t field1;
  int32_t field2;
  float field3;
  float field4;
  int32_t field5;
  int32_t field6;
  D_FrameworkObject* model;  // owned; deleted with the handle
};

int Live2D_StartSystem();
int Live2D_ShutdownSystem();
int Live2D_DeleteAllModels();
void Live2D_InitModelHandle(HandleHeader* record);
int Live2D_ReleaseModelHandle(HandleHeader* record);
int Live2D_InitializePlatform();
int Live2D_TerminatePlatform();
int Live2D_SetupShaderPackage(int32_t* decodedOnce, char* packageText);

// The binding of the core (platform side).
int Live2DCore_Load();
void Live2DCore_Unload();
// The line logged when an entry is missing, UTF-16 with its line end.
std::u16string Live2DCore_MissingEntryLine(int index);

}  // namespace DiVod
