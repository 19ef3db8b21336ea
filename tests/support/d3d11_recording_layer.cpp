/*
 * Stands in for Direct3D 11 and DXGI by filling a table of calls with lambdas that note what they
 * were asked and answer from a script. Constructing the layer installs the table and destroying it
 * puts the real calls back. The lambdas capture nothing, so they reach the script, the list of
 * lines and the objects through one static pointer to the living layer. Each object handed out is
 * a token with a name and an index, and later calls recognise it by its address, which is how a
 * description or a size is found again from a bare pointer.
 */
#include "tests/support/d3d11_recording_layer.h"

#include <cstring>
#include <tuple>
#include <type_traits>

namespace TestSupport {

using DiVod::g_D3D11Calls;
using DiVod::g_GraphicsApi;

// One layer can be alive at a time: a second one would take over this pointer, and destroying
// either would clear it for both.
D3D11RecordingLayer* D3D11RecordingLayer::current = nullptr;

namespace {

// Needs a living layer, since the pointer is null before construction and after destruction.
D3D11RecordingLayer& Layer() { return *D3D11RecordingLayer::current; }
D3D11Script& Script() { return Layer().script(); }

// The result is a token under an interface's type, not a COM object. It may be passed back through
// the table, but a virtual method called on it directly would read the token's own fields as a
// vtable.
template <typename T>
T* Make(const std::string& name, int index = 0) {
  return static_cast<T*>(Layer().MakeObject(name, index));
}

// The address is a token's, not runnable code; the factory entries take it back only to look up
// which entry point was asked for.
FARPROC Proc(const char* name) { return reinterpret_cast<FARPROC>(Layer().MakeObject(name)); }

HRESULT CreateFactory(const std::string& name, HRESULT result, void** out) {
  Layer().Record("Call " + name);
  // A failing result leaves the out pointer untouched, with the attempt already recorded, so a
  // test can see which entry points were tried before one worked.
  if (FAILED(result)) return result;
  *out = Layer().MakeObject(name == "CreateDXGIFactory2" ? "factory2" : name == "CreateDXGIFactory1" ? "factory1"
                                                                                                      : "factory");
  return result;
}

// The interface a query asks for, by the name the recording uses.
std::string InterfaceName(REFIID id) {
  if (id == __uuidof(IDXGIFactory6)) return "factory6";
  if (id == __uuidof(IDXGIAdapter1)) return "adapter1";
  if (id == __uuidof(IDXGIAdapter2)) return "adapter2";
  if (id == __uuidof(IDXGIAdapter3)) return "adapter3";
  if (id == __uuidof(IDXGIAdapter4)) return "adapter4";
  if (id == __uuidof(IDXGIDevice1)) return "dxgiDevice";
  if (id == __uuidof(IDXGIAdapter)) return "adapter";
  return "other";
}

// The digit at the end of an adapter interface is compared with the script's number: with
// adapterInterfaces = 2, "adapter2" is offered and "adapter3" is not. Plain "adapter" has seven
// characters, so it falls through to false, as "other" does.
bool Offered(const std::string& name) {
  const D3D11Script& script = Script();
  if (name == "factory6") return script.offersFactory6;
  if (name == "dxgiDevice") return script.offersDxgiDevice1;
  if (name.rfind("adapter", 0) == 0 && name.size() == 8) return name[7] - '0' <= script.adapterInterfaces;
  return false;
}

// The index becomes the token's index, which later leads back to the script's entry for that
// adapter. Running past the last one gives DXGI_ERROR_NOT_FOUND, the normal end of an enumeration.
HRESULT EnumAdapter(UINT index, void** out) {
  if (index >= Script().adapters.size()) return DXGI_ERROR_NOT_FOUND;
  *out = Layer().MakeObject("adapter", static_cast<int>(index));
  return S_OK;
}

// A creating call: records it and hands out a token through its last argument.
template <typename Arguments>
HRESULT RecordCreate(const char* name, Arguments arguments) {
  Layer().Record(std::string("Create") + name);
  // Anything but S_OK, even another success code, is returned without making an object.
  if (Script().createResult != S_OK) return Script().createResult;
  // The out pointer is taken from the end of the tuple, so the argument list must end with it. For
  // an ID3D11Buffer** the cast below yields an ID3D11Buffer*.
  auto out = std::get<std::tuple_size_v<Arguments> - 1>(arguments);
  *out = static_cast<std::remove_pointer_t<decltype(out)>>(Layer().MakeObject(name));
  return S_OK;
}

DiVod::D3D11ApiCalls RecordingCalls() {
  // Starting from the real table means that an entry not replaced below still calls the real
  // function.
  DiVod::D3D11ApiCalls calls = DiVod::D3D11Api_RealCalls();
  calls.LoadLibraryW = [](const wchar_t* name) -> HMODULE {
    // The comparison is exact, so a different case or a full path counts as dxgi.
    const bool d3d11 = std::wcscmp(name, L"d3d11.dll") == 0;
    Layer().Record(d3d11 ? "LoadLibrary d3d11" : "LoadLibrary dxgi");
    if (!(d3d11 ? Script().d3d11Loads : Script().dxgiLoads)) return nullptr;
    return static_cast<HMODULE>(Layer().MakeObject(d3d11 ? "d3d11.dll" : "dxgi.dll"));
  };
  calls.FreeLibrary = [](HMODULE module) -> BOOL {
    Layer().Record("FreeLibrary " + Layer().NameOf(module));
    Layer().ReleaseObject(module);
    return TRUE;
  };
  calls.GetProcAddress = [](HMODULE, const char* name) -> FARPROC {
    const std::string entry = name;
    const D3D11Script& script = Script();
    const bool exists = entry == "CreateDXGIFactory2"   ? script.hasFactory2
                        : entry == "CreateDXGIFactory1" ? script.hasFactory1
                        : entry == "CreateDXGIFactory"  ? script.hasFactory
                        : entry == "D3D11CreateDevice"  ? script.hasCreateDevice
                                                        : false;
    if (!exists) return nullptr;
    FARPROC proc = Proc(name);
    // The token leaves the live count at once but stays in the list, so NameOf still finds it when
    // the factory call comes.
    Layer().ReleaseObject(reinterpret_cast<void*>(proc));  // entry points are not objects to release
    return proc;
  };
  calls.CallCreateFactory2 = [](FARPROC function, UINT, REFIID, void** out) {
    return CreateFactory(Layer().NameOf(reinterpret_cast<void*>(function)), Script().factory2Result, out);
  };
  calls.CallCreateFactory = [](FARPROC function, REFIID, void** out) {
    const std::string name = Layer().NameOf(reinterpret_cast<void*>(function));
    return CreateFactory(name, name == "CreateDXGIFactory1" ? Script().factory1Result : Script().factoryResult, out);
  };
  calls.CallCreateDevice = [](FARPROC, IDXGIAdapter* adapter, D3D_DRIVER_TYPE, UINT, const D3D_FEATURE_LEVEL*, UINT,
                              ID3D11Device** device, D3D_FEATURE_LEVEL* level,
                              ID3D11DeviceContext** context) -> HRESULT {
    // A null adapter matches no token and is recorded as -1.
    Layer().Record("D3D11CreateDevice adapter " + std::to_string(Layer().IndexOf(adapter)));
    if (FAILED(Script().createDeviceResult)) return Script().createDeviceResult;
    *device = Make<ID3D11Device>("device");
    *context = Make<ID3D11DeviceContext>("context");
    *level = Script().featureLevel;
    return Script().createDeviceResult;
  };
  calls.Release = [](IUnknown* object) -> ULONG {
    Layer().Record("Release " + Layer().NameOf(object));
    return Layer().ReleaseObject(object);
  };
  // The new token copies the index of the object asked, so an "adapter3" obtained from adapter 1
  // still describes adapter 1. It is a separate object in the live count and needs its own
  // release.
  calls.QueryInterface = [](IUnknown* object, REFIID id, void** out) -> HRESULT {
    const std::string name = InterfaceName(id);
    Layer().Record("QueryInterface " + Layer().NameOf(object) + " " + name);
    if (!Offered(name)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = Layer().MakeObject(name, Layer().IndexOf(object));
    return S_OK;
  };
  calls.EnumAdapters = [](IDXGIFactory*, UINT index, IDXGIAdapter** out) {
    Layer().Record("EnumAdapters " + std::to_string(index));
    return EnumAdapter(index, reinterpret_cast<void**>(out));
  };
  calls.EnumAdapterByGpuPreference = [](IDXGIFactory6*, UINT index, DXGI_GPU_PREFERENCE, REFIID, void** out) {
    Layer().Record("EnumAdapterByGpuPreference " + std::to_string(index));
    return EnumAdapter(index, out);
  };
  calls.AdapterGetDesc = [](IDXGIAdapter* adapter, DXGI_ADAPTER_DESC* desc) -> HRESULT {
    *desc = {};
    const std::wstring& text = Script().adapters[Layer().IndexOf(adapter)].description;
    // Description holds 128 characters; copying at most 127 into the zeroed structure keeps the
    // terminating null.
    text.copy(desc->Description, 127);
    desc->DedicatedVideoMemory = 256u << 20;
    return S_OK;
  };
  calls.EnumOutputs = [](IDXGIAdapter* adapter, UINT index, IDXGIOutput** out) -> HRESULT {
    const int adapterIndex = Layer().IndexOf(adapter);
    // Adapter and output share one index below: output 2 of adapter 1 becomes 1 * 1000 + 2 = 1002,
    // and OutputGetDesc splits it into 1002 / 1000 = 1 and 1002 % 1000 = 2. This holds for fewer
    // than 1000 outputs per adapter.
    if (index >= Script().adapters[adapterIndex].outputs.size()) return DXGI_ERROR_NOT_FOUND;
    *out = Make<IDXGIOutput>("output", adapterIndex * 1000 + static_cast<int>(index));
    return S_OK;
  };
  calls.OutputGetDesc = [](IDXGIOutput* output, DXGI_OUTPUT_DESC* desc) -> HRESULT {
    const int index = Layer().IndexOf(output);
    const RecordedOutput& recorded = Script().adapters[index / 1000].outputs[index % 1000];
    *desc = {};
    std::wcscpy(desc->DeviceName, L"\\\\.\\DISPLAY1");
    desc->DesktopCoordinates = recorded.desktop;
    desc->AttachedToDesktop = recorded.attached;
    return S_OK;
  };
  calls.SetMaximumFrameLatency = [](IDXGIDevice1*, UINT latency) -> HRESULT {
    Layer().Record("SetMaximumFrameLatency " + std::to_string(latency));
    return S_OK;
  };
  calls.CheckMultisampleQualityLevels = [](DXGI_FORMAT format, UINT count, UINT* levels) -> HRESULT {
    Layer().Record("CheckMultisampleQualityLevels " + std::to_string(format) + " " + std::to_string(count));
    *levels = Script().qualityLevels(format, count);
    return S_OK;
  };
  calls.CheckFormatSupport = [](DXGI_FORMAT format, UINT* support) -> HRESULT {
    *support = Script().formatSupport(format);
    return S_OK;
  };
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
// Writing result() gives nothing for a void call and zero for a numeric one, so a single body fits
// every return type in the list.
#define RECORDING_CONTEXT(result, name, parameters, arguments) \
  calls.name = [] parameters -> result {                       \
    Layer().Record(#name);                                     \
    return result();                                           \
  };
  D3D11_API_CONTEXT_CALLS(RECORDING_CONTEXT)
#undef RECORDING_CONTEXT
#pragma GCC diagnostic pop
  calls.PSSetSamplers = [](UINT start, UINT count, ID3D11SamplerState* const*) {
    Layer().Record("PSSetSamplers " + std::to_string(start) + " " + std::to_string(count));
  };
  calls.PSSetShaderResources = [](UINT start, UINT count, ID3D11ShaderResourceView* const*) {
    Layer().Record("PSSetShaderResources " + std::to_string(start) + " " + std::to_string(count));
  };
  // A texture's size is its token's index: width = height = index.
  calls.RenderTargetViewGetDesc = [](ID3D11RenderTargetView*, D3D11_RENDER_TARGET_VIEW_DESC* desc) { *desc = {}; };
  // A view's resource is a texture of the view's index, so of that size.
  calls.ViewGetResource = [](ID3D11View* view, ID3D11Resource** out) {
    // Every call makes another live token, so each resource obtained here has to be released like
    // a real one.
    Layer().Record("GetResource " + Layer().NameOf(view));
    *out = Make<ID3D11Resource>("Texture2D", Layer().IndexOf(view));
  };
  calls.Texture2DGetDesc = [](ID3D11Texture2D* texture, D3D11_TEXTURE2D_DESC* desc) {
    *desc = {};
    // A view made with MakeObject and index 64 leads to a 64x64 texture. Textures from the
    // creating calls and the swap chain's buffer have index 0 and report 0x0.
    desc->Width = desc->Height = static_cast<UINT>(Layer().IndexOf(texture));
  };
  calls.CreateSwapChainForHwnd = [](IDXGIFactory2*, IUnknown*, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                    const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullScreen, IDXGIOutput*,
                                    IDXGISwapChain1** out) -> HRESULT {
    Layer().Record("CreateSwapChainForHwnd " + std::to_string(desc->Width) + "x" + std::to_string(desc->Height) +
                   " flags " + std::to_string(desc->Flags) + " windowed " + std::to_string(fullScreen->Windowed));
    if (FAILED(Script().swapChainResult)) return Script().swapChainResult;
    // Kept only when creation succeeds, for SwapChainGetDesc to report later.
    Layer().swapChainWindow = window;
    *out = Make<IDXGISwapChain1>("swapChain");
    return Script().swapChainResult;
  };
  calls.CreateSwapChain = [](IDXGIFactory*, IUnknown*, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** out) -> HRESULT {
    Layer().Record("CreateSwapChain flags " + std::to_string(desc->Flags) + " windowed " +
                   std::to_string(desc->Windowed));
    if (FAILED(Script().swapChainResult)) return Script().swapChainResult;
    Layer().swapChainWindow = desc->OutputWindow;
    *out = Make<IDXGISwapChain>("swapChain");
    return Script().swapChainResult;
  };
  calls.MakeWindowAssociation = [](IDXGIFactory*, HWND, UINT flags) -> HRESULT {
    Layer().Record("MakeWindowAssociation " + std::to_string(flags));
    return S_OK;
  };
  calls.SwapChainGetDesc = [](IDXGISwapChain*, DXGI_SWAP_CHAIN_DESC* desc) -> HRESULT {
    *desc = {};
    desc->OutputWindow = Layer().swapChainWindow;
    return S_OK;
  };
  // The output has index 0, so describing it reads the first output of the script's first adapter,
  // which must exist.
  calls.SwapChainGetContainingOutput = [](IDXGISwapChain*, IDXGIOutput** out) -> HRESULT {
    *out = Make<IDXGIOutput>("output");
    return S_OK;
  };
  calls.SwapChainGetBuffer = [](IDXGISwapChain*, UINT, REFIID, void** out) -> HRESULT {
    *out = Layer().MakeObject("Texture2D");
    return S_OK;
  };
  calls.SwapChainResizeBuffers = [](IDXGISwapChain*, UINT count, UINT width, UINT height, DXGI_FORMAT,
                                    UINT flags) -> HRESULT {
    Layer().Record("ResizeBuffers " + std::to_string(count) + " " + std::to_string(width) + "x" +
                   std::to_string(height) + " flags " + std::to_string(flags));
    return Script().resizeResult;
  };
  calls.SwapChainSetFullscreenState = [](IDXGISwapChain*, BOOL fullScreen, IDXGIOutput* output) -> HRESULT {
    // A null output is recorded as "unknown".
    Layer().Record("SetFullscreenState " + std::to_string(fullScreen) + " " + Layer().NameOf(output));
    return S_OK;
  };
// Both parameters and arguments arrive with their parentheses, so one serves as the lambda's
// parameter list and the other as the call of make_tuple.
#define RECORDING_CREATE(name, kind, parameters, arguments) \
  calls.Create##name = [] parameters -> HRESULT { return RecordCreate(#name, std::make_tuple arguments); };
  D3D11_API_DEVICE_CREATE_CALLS(RECORDING_CREATE)
#undef RECORDING_CREATE
  return calls;
}

}  // namespace

// The globals are cleared before the table goes in, so nothing kept from an earlier test is used
// with the new layer.
D3D11RecordingLayer::D3D11RecordingLayer(D3D11Script script) : script_(std::move(script)) {
  current = this;
  g_GraphicsApi = {};
  DiVod::g_D3D11AdapterList = {};
  g_D3D11Calls = RecordingCalls();
}

// The real calls return before the pointer is cleared, because a recording entry would dereference
// it. Tokens are freed last, and pointers to them held by a test end here.
D3D11RecordingLayer::~D3D11RecordingLayer() {
  g_D3D11Calls = DiVod::D3D11Api_RealCalls();
  g_GraphicsApi = {};
  DiVod::g_D3D11AdapterList = {};
  current = nullptr;
  for (Token* token : tokens_) delete token;
}

std::vector<std::string> D3D11RecordingLayer::CallsStartingWith(const std::string& prefix) const {
  std::vector<std::string> found;
  for (const std::string& line : calls_) {
    // Searching backwards from position 0 can match only at the start of the line; an empty prefix
    // matches every line.
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

int D3D11RecordingLayer::LiveObjects() const {
  int live = 0;
  for (const Token* token : tokens_) live += token->live ? 1 : 0;
  return live;
}

void* D3D11RecordingLayer::MakeObject(const std::string& name, int index) {
  // Tokens are allocated one by one and kept after release: their addresses survive the list's
  // growth and cannot be reused, so an address names one object for the layer's whole life.
  tokens_.push_back(new Token{name, index, true});
  return tokens_.back();
}

std::string D3D11RecordingLayer::NameOf(const void* object) const {
  for (const Token* token : tokens_) {
    // Only addresses are compared, so null or a foreign pointer can be passed without being read.
    if (token == object) return token->name;
  }
  return "unknown";
}

int D3D11RecordingLayer::IndexOf(const void* object) const {
  for (const Token* token : tokens_) {
    if (token == object) return token->index;
  }
  return -1;
}

ULONG D3D11RecordingLayer::ReleaseObject(void* object) {
  // There is no reference count: one release ends the object, a second changes nothing, and an
  // unknown pointer is ignored.
  for (Token* token : tokens_) {
    if (token == object) token->live = false;
  }
  return 0;
}

}  // namespace TestSupport
