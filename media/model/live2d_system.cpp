/*
 * Starts and stops the Live2D layer around one global state record. Start registers the model
 * handle type, builds the shared JSON values and the ID table, then loads the core library and
 * opens the shader archive that matches the graphics API. If that last stage fails, start runs the
 * whole shutdown, which therefore has to cope with partly built state. Model objects belong to
 * their handles and are deleted through the release function registered here.
 */
#include "media/model/live2d_system.h"

#include "media/base/dxa_format.h"
#include "media/base/memory.h"
#include "media/graphics/graphics_system.h"
#include "media/model/live2d_shader_packs.h"

namespace DiVod {

namespace {
constexpr char kPackageSource[] = "RuVave2VEzudov4";
constexpr int kPackageLine = 154;
constexpr int kMaxLive2DModels = 0x8000;
}  // namespace

Live2DSystemState g_Live2DSystem = {};
Live2DCoreApi g_Live2DCoreApi = {};

const Live2DCoreEntryInfo kLive2DCoreEntries[kLive2DCoreEntryCount] = {
#define DV_LIVE2D_ENTRY_INFO(name, bytes, tabs) {#name, bytes, tabs},
    DV_LIVE2D_CORE_ENTRIES(DV_LIVE2D_ENTRY_INFO)
#undef DV_LIVE2D_ENTRY_INFO
};

// Index must be 0 to 35, as it is not checked. Index 2 gives "_csmGetMocVersion@8" and four tabs
// before the closing text.
std::u16string Live2DCore_MissingEntryLine(int index) {
  const Live2DCoreEntryInfo& entry = kLive2DCoreEntries[index];
  std::u16string line = u"Error : Live2D API _";
  for (const char* c = entry.name; *c != 0; ++c) line += static_cast<char16_t>(*c);
  line += u'@';
  for (char c : std::to_string(entry.argumentBytes)) line += static_cast<char16_t>(c);
  line.append(entry.tabs, u'\t');
  line += u"を取得できませんでした\n";
  return line;
}

int Live2D_StartSystem() {
  Live2DSystemState& state = g_Live2DSystem;
  if (state.started == 1) return 0;
  Handle_RegisterType(HandleType_Live2DModel, sizeof(Live2DModelHandleData), kMaxLive2DModels,
                      Live2D_InitModelHandle, Live2D_ReleaseModelHandle, nullptr, L"Live2DModel");
  Live2D_CreateJsonSingletons();
  state.idTable = Live2D_CreateIdTable();
  // The started flag is still 0 here; shutdown does not test it, so the objects made above are
  // released.
  if (Live2D_InitializePlatform() < 0) {
    Live2D_ShutdownSystem();
    return -1;
  }
  state.started = 1;
  return 0;
}

int Live2D_ShutdownSystem() {
  Live2DSystemState& state = g_Live2DSystem;
  // Handles go first, while their type and its release function are still registered.
  Handle_DeleteAllOfType(HandleType_Live2DModel, nullptr);
  Handle_UnregisterType(HandleType_Live2DModel);
  Live2D_TerminatePlatform();
  Live2D_ReleaseJsonSingletons();
  Live2D_DeleteIdTable(state.idTable);
  state.idTable = nullptr;
  Live2D_ReleaseRenderer();
  // The archive was opened over the image's memory, so it is closed before that block is freed.
  Archive_CloseRecord(&state.shaderArchive);
  if (state.shaderImage != nullptr) Mem_Free(state.shaderImage);
  state.shaderImage = nullptr;
  state.started = 0;
  return 0;
}

int Live2D_DeleteAllModels() { return Handle_DeleteAllOfType(HandleType_Live2DModel, nullptr); }

void Live2D_InitModelHandle(HandleHeader* record) {
  auto* data = reinterpret_cast<Live2DModelHandleData*>(record);
  data->field1 = 0;
  data->field2 = 0;
  data->field3 = 1.0f;
  data->field4 = 1.0f;
  data->field5 = 0;
  data->field6 = -1;
}

int Live2D_ReleaseModelHandle(HandleHeader* record) {
  auto* data = reinterpret_cast<Live2DModelHandleData*>(record);
  Live2D_DeleteFrameworkObject(data->model);
  data->model = nullptr;
  return 0;
}

int Live2D_InitializePlatform() {
  Live2DSystemState& state = g_Live2DSystem;
  if (Live2DCore_Load() < 0) return -1;
  state.direct3D11 = g_GraphicsApiType == 2 ? 1 : 0;
  int result;
  switch (g_GraphicsApiType) {
    case 1:
      result = Live2D_SetupShaderPackage(&state.d3d9PackDecoded, g_Live2DD3D9ShaderPackText);
      break;
    case 2:
      result = Live2D_SetupShaderPackage(&state.d3d11PackDecoded, g_Live2DD3D11ShaderPackText);
      break;
    default:
      // The core library is already loaded at this point; the shutdown that start runs on failure
      // unloads it.
      return -1;
  }
  return result < 0 ? -1 : 0;
}

int Live2D_TerminatePlatform() {
  Live2DCore_Unload();
  return 0;
}

int Live2D_SetupShaderPackage(int32_t* decodedOnce, char* packageText) {
  Live2DSystemState& state = g_Live2DSystem;
  // Decoding overwrites the Base64 text, so a second pass would take binary data for text.
  // Shutdown leaves the flag set, which lets a later start reuse the decoded bytes.
  if (decodedOnce != nullptr && *decodedOnce == 0) {
    *decodedOnce = 1;
    Archive_Base64Decode(packageText, packageText);
  }
  // With no output buffer this call only yields the expanded size; the second call fills the
  // block.
  const int64_t size = Archive_LzDecode(packageText, nullptr);
  if (size <= 0) return -1;
  void* image = Mem_AllocTagged(static_cast<size_t>(size), kPackageSource, kPackageLine);
  if (image == nullptr) return -1;
  Archive_LzDecode(packageText, image);
  state.shaderImage = image;
  Archive_ClearRecord(&state.shaderArchive);
  if (Archive_OpenFromMemory(&state.shaderArchive, image, size, 0, 0, nullptr, nullptr) >= 0) return 0;
  Mem_Free(image);
  // Cleared so that shutdown does not free the same block again.
  state.shaderImage = nullptr;
  return -1;
}

}  // namespace DiVod
