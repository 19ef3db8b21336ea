/*
 * Binds the Live2D core library at run time: loading stores the module and its entry points,
 * looked up by name, in the shared g_Live2DCoreApi, and unloading releases the module. The stored
 * handle tells both functions whether a library is held.
 */
#include "media/base/log.h"
#include "media/base/win_api.h"
#include "media/model/live2d_system.h"

namespace DiVod {

int Live2DCore_Load() {
  Live2DCoreApi& api = g_Live2DCoreApi;
  if (api.module != nullptr) return 0;
  const bool pathSet = api.libraryPath[0] != 0;
  const wchar_t* name = pathSet ? reinterpret_cast<const wchar_t*>(api.libraryPath) : L"Live2DCubismCore.dll";
  HMODULE module = ::LoadLibraryW(name);
  if (module == nullptr) {
    // Only a configured path that fails is logged; a library missing under the default name just
    // returns -1.
    if (pathSet) Log_AddUtf16(u"Live2DCubismCore.dll の読み込みに失敗しました\n");
    return -1;
  }
  api.module = module;
  Log_AddUtf16(u"Live2DCubismCore.dll の読み込みに成功しました\n");
  for (int i = 0; i < kLive2DCoreEntryCount; ++i)
    api.entries[i] = reinterpret_cast<void*>(::GetProcAddress(module, kLive2DCoreEntries[i].name));
  for (int i = 0; i < kLive2DCoreEntryCount; ++i) {
    if (api.entries[i] == nullptr) {
      Log_AddUtf16(Live2DCore_MissingEntryLine(i).c_str());
      return -1;
    }
  }
  return 0;
}

void Live2DCore_Unload() {
  Live2DCoreApi& api = g_Live2DCoreApi;
  if (api.module == nullptr) return;
  ::FreeLibrary(static_cast<HMODULE>(api.module));
  api.module = nullptr;
}

}  // namespace DiVod
