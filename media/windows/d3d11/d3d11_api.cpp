/*
 * Loads d3d11.dll and dxgi.dll at run time, creates the DXGI factory and the Direct3D 11 device,
 * and forwards graphics calls through a replaceable table of functions. Modules, factory, adapter,
 * device and context sit in g_GraphicsApi, where null means not loaded or not created. The needed
 * order is modules, then factory, then device; teardown runs the other way. The adapter list is
 * filled by one logging pass and later read to pick the adapter whose monitor shows the window.
 * The create and release wrappers also keep live object counts, which can be logged to find leaks.
 */
#include "media/windows/d3d11/d3d11_api.h"

#include <cstring>

#include "media/base/async_load.h"
#include "media/base/log.h"
#include "media/graphics/graphics_calls.h"
#include "media/graphics/rect_clip.h"
#include "media/system/window.h"

namespace DiVod {

// Zero-initialised, so every pointer starts null and every live count starts at 0. The null checks
// in the load, create and release functions depend on that.
GraphicsApiGlobals g_GraphicsApi = {};
D3D11AdapterList g_D3D11AdapterList = {};

namespace {

// Overwritten by D3D11CreateDevice through its out pointer. Until then D3D11Dev_GetFeatureLevel
// reports 11_0, and after a release it keeps the level of the last device.
D3D_FEATURE_LEVEL featureLevel = D3D_FEATURE_LEVEL_11_0;

// ---------------------------------------------------------------------------------------------
// The real calls.

#define D3D11_API_REAL_CONTEXT(result, name, parameters, arguments) \
  result Real##name parameters { return g_GraphicsApi.context->name arguments; }
// Each entry of the call list becomes one forwarding function on the immediate context. Returning
// a void expression is legal C++, so the same macro serves calls with and without a result. The
// context must exist when one of these runs.
D3D11_API_CONTEXT_CALLS(D3D11_API_REAL_CONTEXT)
#undef D3D11_API_REAL_CONTEXT

#define D3D11_API_REAL_CREATE(name, kind, parameters, arguments) \
  HRESULT RealCreate##name parameters { return g_GraphicsApi.device->Create##name arguments; }
D3D11_API_DEVICE_CREATE_CALLS(D3D11_API_REAL_CREATE)
#undef D3D11_API_REAL_CREATE

using CreateFactoryFunction = HRESULT(WINAPI*)(REFIID, void**);
using CreateFactory2Function = HRESULT(WINAPI*)(UINT, REFIID, void**);
using CreateDeviceFunction = HRESULT(WINAPI*)(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT,
                                              const D3D_FEATURE_LEVEL*, UINT, UINT, ID3D11Device**,
                                              D3D_FEATURE_LEVEL*, ID3D11DeviceContext**);

// Builds the table that goes straight to the system. The entries read g_GraphicsApi when they are
// called, not when the table is filled, so it can be built before any module or device exists.
D3D11ApiCalls MakeRealCalls() {
  D3D11ApiCalls calls = {};
#define D3D11_API_SET_CONTEXT(result, name, parameters, arguments) calls.name = Real##name;
  D3D11_API_CONTEXT_CALLS(D3D11_API_SET_CONTEXT)
#undef D3D11_API_SET_CONTEXT
#define D3D11_API_SET_CREATE(name, kind, parameters, arguments) calls.Create##name = RealCreate##name;
  D3D11_API_DEVICE_CREATE_CALLS(D3D11_API_SET_CREATE)
#undef D3D11_API_SET_CREATE
  calls.CheckFormatSupport = [](DXGI_FORMAT format, UINT* support) {
    return g_GraphicsApi.device->CheckFormatSupport(format, support);
  };
  calls.CheckMultisampleQualityLevels = [](DXGI_FORMAT format, UINT count, UINT* levels) {
    return g_GraphicsApi.device->CheckMultisampleQualityLevels(format, count, levels);
  };
  calls.LoadLibraryW = [](const wchar_t* name) { return ::LoadLibraryW(name); };
  calls.GetProcAddress = [](HMODULE module, const char* name) { return ::GetProcAddress(module, name); };
  calls.FreeLibrary = [](HMODULE module) { return ::FreeLibrary(module); };
  calls.CallCreateFactory = [](FARPROC function, REFIID id, void** out) {
    // GetProcAddress gives an untyped pointer, so the cast must match the export's signature and
    // the WINAPI convention exactly; a mismatch would corrupt the call. The step through void*
    // avoids compiler warnings about casts between unrelated function types.
    return reinterpret_cast<CreateFactoryFunction>(reinterpret_cast<void*>(function))(id, out);
  };
  calls.CallCreateFactory2 = [](FARPROC function, UINT flags, REFIID id, void** out) {
    return reinterpret_cast<CreateFactory2Function>(reinterpret_cast<void*>(function))(flags, id, out);
  };
  calls.CallCreateDevice = [](FARPROC function, IDXGIAdapter* adapter, D3D_DRIVER_TYPE type, UINT flags,
                              const D3D_FEATURE_LEVEL* levels, UINT levelCount, ID3D11Device** device,
                              D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context) {
    // The null module is the software rasteriser handle, which is used only with the software
    // driver type. The SDK version is filled in here, so callers of the table entry never pass it.
    return reinterpret_cast<CreateDeviceFunction>(reinterpret_cast<void*>(function))(
        adapter, type, nullptr, flags, levels, levelCount, D3D11_SDK_VERSION, device, level, context);
  };
  calls.Release = [](IUnknown* object) { return object->Release(); };
  calls.QueryInterface = [](IUnknown* object, REFIID id, void** out) { return object->QueryInterface(id, out); };
  calls.EnumAdapters = [](IDXGIFactory* factory, UINT index, IDXGIAdapter** out) {
    return factory->EnumAdapters(index, out);
  };
  calls.EnumAdapterByGpuPreference = [](IDXGIFactory6* factory, UINT index, DXGI_GPU_PREFERENCE preference,
                                        REFIID id, void** out) {
    return factory->EnumAdapterByGpuPreference(index, preference, id, out);
  };
  calls.CreateSwapChain = [](IDXGIFactory* factory, IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc,
                             IDXGISwapChain** out) { return factory->CreateSwapChain(device, desc, out); };
  calls.MakeWindowAssociation = [](IDXGIFactory* factory, HWND window, UINT flags) {
    return factory->MakeWindowAssociation(window, flags);
  };
  calls.CreateSwapChainForHwnd = [](IDXGIFactory2* factory, IUnknown* device, HWND window,
                                    const DXGI_SWAP_CHAIN_DESC1* desc,
                                    const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullScreen, IDXGIOutput* output,
                                    IDXGISwapChain1** out) {
    return factory->CreateSwapChainForHwnd(device, window, desc, fullScreen, output, out);
  };
  calls.AdapterGetDesc = [](IDXGIAdapter* adapter, DXGI_ADAPTER_DESC* desc) { return adapter->GetDesc(desc); };
  calls.EnumOutputs = [](IDXGIAdapter* adapter, UINT index, IDXGIOutput** out) {
    return adapter->EnumOutputs(index, out);
  };
  calls.OutputGetDesc = [](IDXGIOutput* output, DXGI_OUTPUT_DESC* desc) { return output->GetDesc(desc); };
  calls.WaitForVBlank = [](IDXGIOutput* output) { return output->WaitForVBlank(); };
  calls.SetMaximumFrameLatency = [](IDXGIDevice1* device, UINT latency) {
    return device->SetMaximumFrameLatency(latency);
  };
  calls.SwapChainGetBuffer = [](IDXGISwapChain* chain, UINT index, REFIID id, void** out) {
    return chain->GetBuffer(index, id, out);
  };
  calls.SwapChainPresent = [](IDXGISwapChain* chain, UINT interval, UINT flags) {
    return chain->Present(interval, flags);
  };
  calls.SwapChainResizeBuffers = [](IDXGISwapChain* chain, UINT count, UINT width, UINT height,
                                    DXGI_FORMAT format, UINT flags) {
    return chain->ResizeBuffers(count, width, height, format, flags);
  };
  calls.SwapChainSetFullscreenState = [](IDXGISwapChain* chain, BOOL fullScreen, IDXGIOutput* output) {
    return chain->SetFullscreenState(fullScreen, output);
  };
  calls.SwapChainGetContainingOutput = [](IDXGISwapChain* chain, IDXGIOutput** out) {
    return chain->GetContainingOutput(out);
  };
  calls.SwapChainGetDesc = [](IDXGISwapChain* chain, DXGI_SWAP_CHAIN_DESC* desc) { return chain->GetDesc(desc); };
  calls.Texture2DGetDesc = [](ID3D11Texture2D* texture, D3D11_TEXTURE2D_DESC* desc) { texture->GetDesc(desc); };
  calls.RenderTargetViewGetDesc = [](ID3D11RenderTargetView* view, D3D11_RENDER_TARGET_VIEW_DESC* desc) {
    view->GetDesc(desc);
  };
  calls.ViewGetResource = [](ID3D11View* view, ID3D11Resource** out) { view->GetResource(out); };
  return calls;
}

// Stays constant and must be defined before g_D3D11Calls: globals in one source file are
// initialised in order of definition, and that one is copied from this.
const D3D11ApiCalls realCalls = MakeRealCalls();

// Drops one reference and clears the field, so releasing twice is harmless and a later null check
// sees the object as gone. It does not touch the live counts.
template <typename T>
void ReleaseField(T*& object) {
  if (object != nullptr) {
    g_D3D11Calls.Release(object);
    object = nullptr;
  }
}

// Finishes a log line that an earlier message left open: the first word means success, the second
// failure, and both end the line. A zero `log` writes nothing.
void LogResult(int log, bool ok) {
  if (log) Log_AddUtf16(ok ? L"成功\n" : L"失敗\n");
}

}  // namespace

// A writable copy of the real table. Entries can be swapped to intercept calls, while
// D3D11Api_RealCalls still hands out the untouched originals for forwarding or restoring.
D3D11ApiCalls g_D3D11Calls = realCalls;
const D3D11ApiCalls& D3D11Api_RealCalls() { return realCalls; }

// ---------------------------------------------------------------------------------------------
// Modules and the factory.

int D3D11_LoadDll() {
  Log_AddUtf16(L"d3d11.dll の読み込み.... ");
  g_GraphicsApi.d3d11Module = g_D3D11Calls.LoadLibraryW(L"d3d11.dll");
  LogResult(1, g_GraphicsApi.d3d11Module != nullptr);
  return g_GraphicsApi.d3d11Module != nullptr ? 0 : -1;
}

// A failure here also frees d3d11.dll, so neither module stays loaded and a later D3D11Dev_Create
// returns -1 at its first check. `log` silences the messages only; the loading is the same.
int DXGI_LoadDll(int log) {
  if (log) Log_AddUtf16(L"dxgi.dll の読み込み.... ");
  g_GraphicsApi.dxgiModule = g_D3D11Calls.LoadLibraryW(L"dxgi.dll");
  if (g_GraphicsApi.dxgiModule == nullptr) {
    if (g_GraphicsApi.d3d11Module != nullptr) {
      g_D3D11Calls.FreeLibrary(g_GraphicsApi.d3d11Module);
      g_GraphicsApi.d3d11Module = nullptr;
    }
    LogResult(log, false);
    return -1;
  }
  LogResult(log, true);
  return 0;
}

// Release the device and context first, because their code lives in this module. Clearing the
// handle makes a second call do nothing, and the result is 0 either way.
int D3D11_FreeDll() {
  if (g_GraphicsApi.d3d11Module != nullptr) {
    Log_AddUtf16(L"d3d11.dll の解放 1\n");
    g_D3D11Calls.FreeLibrary(g_GraphicsApi.d3d11Module);
    g_GraphicsApi.d3d11Module = nullptr;
  }
  return 0;
}

int DXGI_FreeDll(int log) {
  if (g_GraphicsApi.dxgiModule != nullptr) {
    if (log) Log_AddUtf16(L"dxgi.dll の解放 1\n");
    g_D3D11Calls.FreeLibrary(g_GraphicsApi.dxgiModule);
    g_GraphicsApi.dxgiModule = nullptr;
  }
  return 0;
}

// Tries the newest export first and falls back to older ones, so the best factory the system
// offers ends up in `factory`. An existing factory is released first. Only when the last attempt,
// CreateDXGIFactory, also fails does this return -1.
int DXGI_CreateFactory(int log) {
  GraphicsApiGlobals& api = g_GraphicsApi;
  if (api.factory != nullptr) DXGI_ReleaseFactory();
  if (log) Log_AddUtf16(L"API CreateDXGIFactory2 のアドレスを取得します.... ");
  if (FARPROC create2 = g_D3D11Calls.GetProcAddress(api.dxgiModule, "CreateDXGIFactory2")) {
    LogResult(log, true);
    if (log) Log_AddUtf16(L"IDXGIFactory2 を作成します.... ");
    void* factory = nullptr;
    if (g_D3D11Calls.CallCreateFactory2(create2, 0, __uuidof(IDXGIFactory2), &factory) >= 0) {
      api.factory2 = static_cast<IDXGIFactory2*>(factory);
      // Both fields hold the same object with a single reference between them. DXGI_ReleaseFactory
      // therefore releases `factory` and merely clears the versioned pointer.
      api.factory = api.factory2;
      LogResult(log, true);
    } else {
      LogResult(log, false);
    }
  } else {
    LogResult(log, false);
  }
  // Reached with null both when the newer export is absent and when it exists but the creation
  // failed, so either case moves on to the older interface.
  if (api.factory == nullptr) {
    if (log) Log_AddUtf16(L"API CreateDXGIFactory1 のアドレスを取得します.... ");
    if (FARPROC create1 = g_D3D11Calls.GetProcAddress(api.dxgiModule, "CreateDXGIFactory1")) {
      LogResult(log, true);
      if (log) Log_AddUtf16(L"IDXGIFactory1 を作成します.... ");
      void* factory = nullptr;
      if (g_D3D11Calls.CallCreateFactory(create1, __uuidof(IDXGIFactory1), &factory) >= 0) {
        api.factory1 = static_cast<IDXGIFactory1*>(factory);
        api.factory = api.factory1;
        LogResult(log, true);
      } else {
        LogResult(log, false);
      }
    } else {
      LogResult(log, false);
    }
  }
  if (api.factory == nullptr) {
    if (log) Log_AddUtf16(L"API CreateDXGIFactory のアドレスを取得します.... ");
    FARPROC create = g_D3D11Calls.GetProcAddress(api.dxgiModule, "CreateDXGIFactory");
    if (create == nullptr) {
      LogResult(log, false);
      return -1;
    }
    LogResult(log, true);
    if (log) Log_AddUtf16(L"IDXGIFactory を作成します.... ");
    void* factory = nullptr;
    if (g_D3D11Calls.CallCreateFactory(create, __uuidof(IDXGIFactory), &factory) < 0) {
      LogResult(log, false);
      return -1;
    }
    api.factory = static_cast<IDXGIFactory*>(factory);
    LogResult(log, true);
  }
  if (log) Log_AddUtf16(L"API CreateDXGIFactory6 のアドレスを取得します.... ");
  void* factory6 = nullptr;
  // Querying adds a separate reference that must be released on its own. A system without
  // IDXGIFactory6 is not an error: the field becomes null, EnumAdapter uses the plain enumeration,
  // and the function still returns 0.
  const HRESULT result = g_D3D11Calls.QueryInterface(api.factory, __uuidof(IDXGIFactory6), &factory6);
  api.factory6 = result >= 0 ? static_cast<IDXGIFactory6*>(factory6) : nullptr;
  LogResult(log, result >= 0);
  return 0;
}

// factory1 and factory2 are only cleared, since they alias `factory` and own no reference;
// releasing them too would drop one that nobody holds. factory6 came from its own query and is
// released.
int DXGI_ReleaseFactory() {
  GraphicsApiGlobals& api = g_GraphicsApi;
  ReleaseField(api.factory);
  api.factory1 = nullptr;
  api.factory2 = nullptr;
  ReleaseField(api.factory6);
  return 0;
}

int DXGIFactory_Exists() { return g_GraphicsApi.factory != nullptr ? 1 : 0; }
int DXGIFactory_HasFactory6() { return g_GraphicsApi.factory6 != nullptr ? 1 : 0; }

namespace {

// Adapter `index` of the enumeration the list and the device share: by GPU preference when the
// factory offers it.
HRESULT EnumAdapter(UINT index, IDXGIAdapter** out) {
  // The two enumerations can number adapters differently: plain order begins with the adapter of
  // the primary desktop, while preference order begins with the fastest GPU. An index stored from
  // the list is only meaningful if it is looked up through this same function.
  if (g_GraphicsApi.factory6 != nullptr) {
    return DXGIFactory_EnumAdapterByGpuPreference(index, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE,
                                                  __uuidof(IDXGIAdapter), reinterpret_cast<void**>(out));
  }
  return DXGIFactory_EnumAdapters(index, out);
}

// Equal edges count as inside. A window from 0 to 1920 on a desktop from 0 to 1920 is contained,
// while one reaching 1921 is not.
bool Contains(const RECT& outer, const RECT& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

}  // namespace

// Fills g_D3D11AdapterList, which D3D11_ChooseAdapter reads later, and logs what it finds. It
// works once: `done` turns later calls into no-ops, but a failure to get a factory returns -1
// before it is set, so the next call tries again.
int Graphics_D3D11_LogAdapters() {
  D3D11AdapterList& list = g_D3D11AdapterList;
  if (list.done) return 0;
  bool madeFactory = false;
  if (g_GraphicsApi.factory == nullptr) {
    if (DXGI_LoadDll(1) < 0 || DXGI_CreateFactory(1) < 0) return -1;
    madeFactory = true;
  }
  Log_AddUtf16(L"IDXGIAdapter を列挙\n");
  list.adapterCount = 0;
  // The bound keeps the index inside the fixed array. Normally the loop ends earlier, when the
  // enumeration runs past the last adapter and returns something other than S_OK.
  while (list.adapterCount < D3D11MaxAdapters) {
    IDXGIAdapter* adapter = nullptr;
    if (EnumAdapter(list.adapterCount, &adapter) != S_OK) break;
    D3D11AdapterRecord& record = list.adapters[list.adapterCount];
    DXGIAdapter_GetDesc(adapter, &record.desc);
    // Shifting right by 20 turns bytes into megabytes: 8589934592 bytes become 8192.
    Log_AddFormatWide(L"\tAdapter No.%d Desc:%s  VRAM:%dMB", list.adapterCount, record.desc.Description,
                      static_cast<int>(record.desc.DedicatedVideoMemory >> 20));
    record.outputCount = 0;
    while (record.outputCount < D3D11MaxOutputs) {
      IDXGIOutput* output = nullptr;
      if (DXGIAdapter_EnumOutputs(adapter, record.outputCount, &output) != S_OK) break;
      DXGI_OUTPUT_DESC& desc = record.outputs[record.outputCount];
      DXGIOutput_GetDesc(output, &desc);
      Log_AddFormatWide(L"\t\tOutput Device No.%d Name:%s ( %d, %d )-( %d, %d )", record.outputCount,
                        desc.DeviceName, static_cast<int>(desc.DesktopCoordinates.left),
                        static_cast<int>(desc.DesktopCoordinates.top), static_cast<int>(desc.DesktopCoordinates.right),
                        static_cast<int>(desc.DesktopCoordinates.bottom));
      // The description was copied into the record, so the list holds plain data and no COM
      // references. It stays usable after the factory is gone.
      D3DObj_Release(output);
      ++record.outputCount;
    }
    D3DObj_Release(adapter);
    ++list.adapterCount;
  }
  // Only a factory made by this function is torn down; one that the caller had already created is
  // left alone. The factory goes before the module that holds its code.
  if (madeFactory) {
    DXGI_ReleaseFactory();
    DXGI_FreeDll(1);
  }
  list.done = 1;
  return 0;
}

// Picks an adapter index for the window in three steps: the previous adapter if one of its outputs
// holds the whole window, then the first adapter with such an output, then the one with the
// largest overlap. It reads only its arguments.
int D3D11_ChooseAdapter(const D3D11AdapterList& list, const RECT& window, int previous) {
  // Testing the previous adapter first avoids switching GPUs while the window still fits on it.
  // The range check also covers an empty list.
  if (previous >= 0 && previous < list.adapterCount) {
    const D3D11AdapterRecord& record = list.adapters[previous];
    for (int output = 0; output < record.outputCount; ++output) {
      if (Contains(record.outputs[output].DesktopCoordinates, window)) return previous;
    }
  }
  for (int adapter = 0; adapter < list.adapterCount; ++adapter) {
    const D3D11AdapterRecord& record = list.adapters[adapter];
    for (int output = 0; output < record.outputCount; ++output) {
      if (Contains(record.outputs[output].DesktopCoordinates, window)) return adapter;
    }
  }
  // Handles a window that crosses monitors or lies partly off screen. If no overlap is larger than
  // zero, the previous index comes back unchanged.
  int chosen = previous;
  int64_t largest = 0;
  for (int adapter = 0; adapter < list.adapterCount; ++adapter) {
    const D3D11AdapterRecord& record = list.adapters[adapter];
    IntRect desktop = {0, 0, 0, 0};
    // Walking backwards and stopping at the first hit makes the highest-numbered attached output
    // stand for the adapter. With none attached, the desktop stays an empty rectangle.
    for (int output = record.outputCount - 1; output >= 0; --output) {
      if (record.outputs[output].AttachedToDesktop) {
        const RECT& r = record.outputs[output].DesktopCoordinates;
        desktop = {r.left, r.top, r.right, r.bottom};
        break;
      }
    }
    IntRect clipped = {window.left, window.top, window.right, window.bottom};
    Rect_ClipToRect(&clipped, &desktop);
    // Widened to 64 bits before multiplying. For a 100-pixel-high window from x 1800 to 2200, with
    // desktops split at 1920, the areas are 120 * 100 = 12000 and 280 * 100 = 28000, so the second
    // adapter wins.
    const int64_t area = static_cast<int64_t>(clipped.right - clipped.left) * (clipped.bottom - clipped.top);
    // The strict comparison keeps the lower index when two overlaps are equal.
    if (area > largest) {
      largest = area;
      chosen = adapter;
    }
  }
  return chosen;
}

namespace {

// Closes the open log line with the failure word and undoes a partly finished D3D11Dev_Create.
// Fields not yet filled are null and skipped. The factory and the modules stay, so creation can be
// tried again.
int DeviceCreateFailed() {
  GraphicsApiGlobals& api = g_GraphicsApi;
  Log_AddUtf16(L"失敗\n");
  ReleaseField(api.context);
  ReleaseField(api.device);
  ReleaseField(api.adapter);
  ReleaseField(api.adapter1);
  ReleaseField(api.adapter2);
  ReleaseField(api.adapter3);
  ReleaseField(api.adapter4);
  ReleaseField(api.dxgiDevice);
  return -1;
}

// Queries `from` for the interface into `to` with its log line; false when it is not offered.
template <typename From, typename To>
bool QueryLogged(From* from, To*& to, const wchar_t* announcement) {
  Log_AddUtf16(announcement);
  void* out = nullptr;
  // The interface id comes from the type of the destination field, so the two cannot disagree.
  // Success adds a reference that the field then owns and that has to be released separately.
  const HRESULT result = g_D3D11Calls.QueryInterface(from, __uuidof(To), &out);
  to = result >= 0 ? static_cast<To*>(out) : nullptr;
  LogResult(1, result >= 0);
  return to != nullptr;
}

}  // namespace

// Needs d3d11.dll loaded and a factory from DXGI_CreateFactory. Returns 0 once device and context
// exist, and -1 otherwise, with whatever was acquired here released again.
int D3D11Dev_Create() {
  GraphicsApiGlobals& api = g_GraphicsApi;
  if (api.d3d11Module == nullptr) return -1;
  if (Window_IsWindowedMode() == 1 || ScreenMode_GetFullScreenResolutionPolicy() == 0) Window_SetAeroEnabled(1);
  Log_AddUtf16(L"API D3D11CreateDevice のアドレスを取得します.... ");
  FARPROC create = g_D3D11Calls.GetProcAddress(api.d3d11Module, "D3D11CreateDevice");
  // Nothing has been acquired yet, so a plain return is enough; later failures go through
  // DeviceCreateFailed.
  if (create == nullptr) {
    Log_AddUtf16(L"失敗\n");
    return -1;
  }
  Log_AddUtf16(L"成功\n");
  Log_AddUtf16(L"IDXGIAdapter を取得します.... ");
  const WindowRect& w = Window_State().windowRect;
  const RECT window = {w.left, w.top, w.right, w.bottom};
  D3D11AdapterList& list = g_D3D11AdapterList;
  // The last choice goes in as the preference and the new one is stored back, so recreating the
  // device keeps its adapter while the window stays on it. With an empty list the stored index is
  // used as it is.
  list.chosenAdapter = D3D11_ChooseAdapter(list, window, list.chosenAdapter);
  if (EnumAdapter(list.chosenAdapter, &api.adapter) < 0) return DeviceCreateFailed();
  Log_AddUtf16(L"成功\n");
  // Each step queries the interface found by the one before, and the chain stops at the first that
  // is not offered. The combined result is dropped on purpose: these newer interfaces are
  // optional, and creation continues without them.
  QueryLogged(api.adapter, api.adapter1, L"IDXGIAdapter1 を取得します.... ") &&
      QueryLogged(api.adapter1, api.adapter2, L"IDXGIAdapter2 を取得します.... ") &&
      QueryLogged(api.adapter2, api.adapter3, L"IDXGIAdapter3 を取得します.... ") &&
      QueryLogged(api.adapter3, api.adapter4, L"IDXGIAdapter4 を取得します.... ");
  Log_AddUtf16(L"Direct3D 11 FeatureLevel 11_0 以上を対象とします\n");
  // Tried from first to last, so 11_1 is preferred and 11_0 is the minimum; hardware below that
  // makes device creation fail.
  static const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
  Log_AddUtf16(L"ID3D11Device オブジェクトを取得します.... ");
  // An explicit adapter requires the UNKNOWN driver type; Direct3D rejects the hardware type here.
  // The single-threaded flag drops the runtime's own locking, so callers must not use the device
  // from two threads at once.
  if (g_D3D11Calls.CallCreateDevice(create, api.adapter, D3D_DRIVER_TYPE_UNKNOWN, D3D11_CREATE_DEVICE_SINGLETHREADED,
                                    levels, 2, &api.device, &featureLevel, &api.context) != S_OK) {
    return DeviceCreateFailed();
  }
  Log_AddUtf16(L"成功\n");
  // Lets only one frame queue up ahead of the display, which shortens the delay between drawing
  // and showing. A device without IDXGIDevice1 still counts as created and keeps the default
  // queue.
  if (QueryLogged(api.device, api.dxgiDevice, L"IDXGIDevice1 を取得します.... ")) {
    g_D3D11Calls.SetMaximumFrameLatency(api.dxgiDevice, 1);
    Log_AddUtf16(L"IDXGIDevice1->SetMaximunFrameLatency( 1 ); を実行しました\n");
  }
  return 0;
}

// Releases the device side and the factory but leaves both modules loaded. Null fields are
// skipped, so it can follow a partial creation or an earlier release.
int D3D11Dev_ReleaseAll() {
  GraphicsApiGlobals& api = g_GraphicsApi;
  if (api.context != nullptr) {
    // Unbinding everything drops the references the context holds on views and buffers, and the
    // flush lets the driver carry out delayed destruction. Both go through the context, so they
    // must come before its release.
    g_D3D11Calls.ClearState();
    g_D3D11Calls.Flush();
    ReleaseField(api.context);
  }
  ReleaseField(api.dxgiDevice);
  ReleaseField(api.device);
  ReleaseField(api.adapter);
  ReleaseField(api.adapter1);
  ReleaseField(api.adapter2);
  ReleaseField(api.adapter3);
  ReleaseField(api.adapter4);
  DXGI_ReleaseFactory();
  return 0;
}

int D3D11Dev_IsCreated() { return g_GraphicsApi.device != nullptr ? 1 : 0; }
D3D_FEATURE_LEVEL D3D11Dev_GetFeatureLevel() { return featureLevel; }

// Reports the counts kept by the create and release wrappers; objects made without them do not
// appear. The text table is indexed by object kind, so its order must follow that enumeration.
// With 3 buffers, 2 textures and 1 geometry shader alive, the total is 5.
int D3D11_LogLiveObjects() {
  // Geometry shaders are counted but have no line of their own and stay out of the total.
  static const wchar_t* const lines[D3D11Object_KindCount] = {
      L"ID3D11Buffer : %d",           L"ID3D11Texture2D : %d",         L"ID3D11Texture3D : %d",
      L"ID3D11ShaderResourceView : %d", L"ID3D11RenderTargetView : %d", L"ID3D11DepthStencilView : %d",
      L"ID3D11InputLayout : %d",      L"ID3D11VertexShader : %d",      nullptr,
      L"ID3D11PixelShader : %d",      L"ID3D11BlendState : %d",        L"ID3D11DepthStencilState : %d",
      L"ID3D11RasterizerState : %d",  L"ID3D11SamplerState : %d"};
  Log_AddUtf16(L"Direct3D11 のオブジェクト数を出力\n");
  int total = 0;
  for (int kind = 0; kind < D3D11Object_KindCount; ++kind) {
    const int count = g_GraphicsApi.liveCounts[kind];
    if (count <= 0 || lines[kind] == nullptr) continue;
    Log_AddFormatWide(lines[kind], count);
    total += count;
  }
  return Log_AddFormatUtf16(L"Direct3D11 のオブジェクト合計数 : %d", total);
}

// ---------------------------------------------------------------------------------------------
// Multisampling.

int D3D11Dev_CheckMultisampleParams(DXGI_FORMAT format, UINT* count, UINT* quality, int strict) {
  // The highest count at or below the asked one that both the colour format and the 16-bit
  // depth format offer; the quality is fitted to the level counts of that final count.
  for (;;) {
    // Ends the downward search, since one sample needs no support check. A requested count of 0 is
    // also raised to 1 here.
    if (*count <= 1) {
      *count = 1;
      *quality = 0;
      return 0;
    }
    UINT colourLevels = 0, depthLevels = 0;
    // Colour and depth targets drawn together need the same sample count, so both formats must
    // accept it. S_OK alone is not enough, because an unsupported count can be reported as zero
    // levels.
    if (g_D3D11Calls.CheckMultisampleQualityLevels(format, *count, &colourLevels) == S_OK && colourLevels != 0 &&
        g_D3D11Calls.CheckMultisampleQualityLevels(DXGI_FORMAT_D16_UNORM, *count, &depthLevels) == S_OK &&
        depthLevels != 0) {
      // Valid qualities run from 0 to levels - 1, and the smaller range suits both formats. With
      // 17 colour levels and 1 depth level, a requested quality of 4 becomes 0.
      const UINT levels = colourLevels < depthLevels ? colourLevels : depthLevels;
      if (*quality > levels - 1) *quality = levels - 1;
      return 0;
    }
    // A strict caller wants exactly the count it asked for, so the count stays unchanged, the
    // quality becomes 0 and the result is -1. Otherwise the search goes on: 8 may step down
    // through 7, 6 and 5 to 4.
    if (strict) {
      *quality = 0;
      return -1;
    }
    --*count;
  }
}

HRESULT D3D11Dev_CheckFormatSupport(DXGI_FORMAT format, UINT* support) {
  return g_D3D11Calls.CheckFormatSupport(format, support);
}

// ---------------------------------------------------------------------------------------------
// Wrappers.

#define D3D11_API_CONTEXT_WRAPPER(result, name, parameters, arguments) \
  result D3D11Ctx_##name parameters { return g_D3D11Calls.name arguments; }
// Public counterparts of the context calls. The table is read on each call, so a swapped entry
// takes effect at once.
D3D11_API_CONTEXT_CALLS(D3D11_API_CONTEXT_WRAPPER)
#undef D3D11_API_CONTEXT_WRAPPER

#define D3D11_API_CREATE_WRAPPER(name, kind, parameters, arguments)     \
  HRESULT D3D11Dev_Create##name parameters {                            \
    const HRESULT result = g_D3D11Calls.Create##name arguments;         \
    if (result == S_OK) ++g_GraphicsApi.liveCounts[kind];               \
    return result;                                                      \
  }
D3D11_API_DEVICE_CREATE_CALLS(D3D11_API_CREATE_WRAPPER)
#undef D3D11_API_CREATE_WRAPPER

#define D3D11_API_RELEASE_WRAPPER(name, type, kind) \
  ULONG D3D11Obj_Release##name(type* object) {      \
    --g_GraphicsApi.liveCounts[kind];               \
    return g_D3D11Calls.Release(object);            \
  }
D3D11_API_RELEASE_KINDS(D3D11_API_RELEASE_WRAPPER)
#undef D3D11_API_RELEASE_WRAPPER

ULONG D3DObj_Release(IUnknown* object) { return g_D3D11Calls.Release(object); }

HRESULT DXGIFactory_EnumAdapters(UINT index, IDXGIAdapter** out) {
  return g_D3D11Calls.EnumAdapters(g_GraphicsApi.factory, index, out);
}
// Uses both the global factory and the global device, so D3D11Dev_Create must have succeeded
// first.
HRESULT DXGIFactory_CreateSwapChain(DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** out) {
  return g_D3D11Calls.CreateSwapChain(g_GraphicsApi.factory, g_GraphicsApi.device, desc, out);
}
HRESULT DXGIFactory_MakeWindowAssociation(HWND window, UINT flags) {
  return g_D3D11Calls.MakeWindowAssociation(g_GraphicsApi.factory, window, flags);
}
// Goes through factory2, which is set only when the CreateDXGIFactory2 path succeeded. After a
// fallback to an older factory it is null, and DXGIFactory_CreateSwapChain is the call that fits.
HRESULT DXGIFactory_CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                           const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullScreen, IDXGIOutput* output,
                                           IDXGISwapChain1** out) {
  return g_D3D11Calls.CreateSwapChainForHwnd(g_GraphicsApi.factory2, device, window, desc, fullScreen, output, out);
}
// Needs factory6; DXGIFactory_HasFactory6 tells whether it is there.
HRESULT DXGIFactory_EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE preference, REFIID id, void** out) {
  return g_D3D11Calls.EnumAdapterByGpuPreference(g_GraphicsApi.factory6, index, preference, id, out);
}
HRESULT DXGIAdapter_GetDesc(IDXGIAdapter* adapter, DXGI_ADAPTER_DESC* desc) {
  return g_D3D11Calls.AdapterGetDesc(adapter, desc);
}
HRESULT DXGIAdapter_EnumOutputs(IDXGIAdapter* adapter, UINT index, IDXGIOutput** out) {
  return g_D3D11Calls.EnumOutputs(adapter, index, out);
}
HRESULT DXGIOutput_GetDesc(IDXGIOutput* output, DXGI_OUTPUT_DESC* desc) {
  return g_D3D11Calls.OutputGetDesc(output, desc);
}
// Blocks the calling thread until the output's next vertical blank.
HRESULT DXGIOutput_WaitForVBlank(IDXGIOutput* output) { return g_D3D11Calls.WaitForVBlank(output); }
HRESULT DXGISwapChain_GetBuffer(IDXGISwapChain* chain, UINT index, REFIID id, void** out) {
  const HRESULT result = g_D3D11Calls.SwapChainGetBuffer(chain, index, id, out);
  // The returned buffer carries a new reference and is counted as a 2D texture. Release it through
  // the counting texture wrapper, not D3DObj_Release, or the live count stays too high.
  if (result == S_OK) ++g_GraphicsApi.liveCounts[D3D11Object_Texture2D];
  return result;
}
HRESULT DXGISwapChain_Present(IDXGISwapChain* chain, UINT interval, UINT flags) {
  return g_D3D11Calls.SwapChainPresent(chain, interval, flags);
}
// DXGI refuses to resize while references to the old buffers remain, so textures from
// DXGISwapChain_GetBuffer and views on them have to be released first.
HRESULT DXGISwapChain_ResizeBuffers(IDXGISwapChain* chain, UINT count, UINT width, UINT height, DXGI_FORMAT format,
                                    UINT flags) {
  return g_D3D11Calls.SwapChainResizeBuffers(chain, count, width, height, format, flags);
}
HRESULT DXGISwapChain_SetFullscreenState(IDXGISwapChain* chain, BOOL fullScreen, IDXGIOutput* output) {
  return g_D3D11Calls.SwapChainSetFullscreenState(chain, fullScreen, output);
}
// On success the caller owns a reference to the output and must release it.
HRESULT DXGISwapChain_GetContainingOutput(IDXGISwapChain* chain, IDXGIOutput** out) {
  return g_D3D11Calls.SwapChainGetContainingOutput(chain, out);
}
HRESULT D3DObj_GetDesc(IDXGISwapChain* chain, DXGI_SWAP_CHAIN_DESC* desc) {
  return g_D3D11Calls.SwapChainGetDesc(chain, desc);
}
void D3D11Texture2D_GetDesc(ID3D11Texture2D* texture, D3D11_TEXTURE2D_DESC* desc) {
  g_D3D11Calls.Texture2DGetDesc(texture, desc);
}
void D3D11RenderTargetView_GetDesc(ID3D11RenderTargetView* view, D3D11_RENDER_TARGET_VIEW_DESC* desc) {
  g_D3D11Calls.RenderTargetViewGetDesc(view, desc);
}
// Adds a reference to the resource behind the view, which the caller has to release. The live
// counts do not change here, so D3DObj_Release is the matching call.
void D3D11View_GetResource(ID3D11View* view, ID3D11Resource** out) {
  g_D3D11Calls.ViewGetResource(view, out);
}

}  // namespace DiVod
