/*
 * Declares the state, the call table and the wrappers through which the back end reaches Direct3D
 * 11 and DXGI. The context and device calls are listed once in macros, and each list is expanded
 * twice, into function-pointer fields of the table and into wrapper prototypes, so a signature is
 * changed in one place. State lives in globals: the modules, factory, device and context, the live
 * counts and the adapter list. The order follows from what each step needs: a module before its
 * entry points, a factory before adapters and swap chains, a device before any context or creating
 * call; teardown runs the other way.
 */
#pragma once

// The thin layer between the Direct3D 11 back end and the Direct3D 11 and DXGI interfaces: the
// two DLLs, the factory, the adapter list and choice, the device and its immediate context, and
// one small wrapper for every call the back end makes on them. Creating and releasing wrappers
// count the live objects of each kind; the `_AnyThread` forms hand the call to the main thread
// when a loader thread makes it.
//
// Every interface call goes through one table of plain functions (`D3D11ApiCalls`), whose
// entries make the real calls; a test installs entries of its own (a recording layer with
// scripted answers) to drive the layer where the machine cannot: several adapters, missing
// factory functions, a device that answers S_FALSE.
#include <d3d11.h>
#include <dxgi1_6.h>

namespace DiVod {

// The live-object kinds, in the order of the dump.
enum D3D11ObjectKind {
  // The values start at 0 and index liveCounts, so they must stay consecutive. A new kind goes
  // before the last enumerator and needs a row in the create list and in the release list, or its
  // count moves in one direction only.
  D3D11Object_Buffer,
  D3D11Object_Texture2D,
  D3D11Object_Texture3D,
  D3D11Object_ShaderResourceView,
  D3D11Object_RenderTargetView,
  D3D11Object_DepthStencilView,
  D3D11Object_InputLayout,
  D3D11Object_VertexShader,
  D3D11Object_GeometryShader,
  D3D11Object_PixelShader,
  D3D11Object_BlendState,
  D3D11Object_DepthStencilState,
  D3D11Object_RasterizerState,
  D3D11Object_SamplerState,
  // Equals 14, the number of kinds above it, and sizes liveCounts, whose valid indices are
  // therefore 0 to 13.
  D3D11Object_KindCount
};

// The Direct3D 11 fields of the layer's global record. The layer holds one reference to each
// object here; objects a creating wrapper returns belong to the caller.
struct GraphicsApiGlobals {
  // Must stay loaded while objects made through it are alive, since their method code lies in the
  // DLL; freeing it earlier makes even a Release jump into unmapped memory.
  HMODULE d3d11Module;
  HMODULE dxgiModule;
  // The DXGI side of the Direct3D device. SetMaximumFrameLatency takes this interface and not
  // ID3D11Device.
  IDXGIDevice1* dxgiDevice;
  // This and the four numbered fields are successive versions of one interface, each derived from
  // the one before. An older Windows may offer the early ones and refuse the later, so a later
  // field cannot be assumed present because an earlier one is.
  IDXGIAdapter* adapter;
  IDXGIAdapter1* adapter1;
  IDXGIAdapter2* adapter2;
  IDXGIAdapter3* adapter3;
  IDXGIAdapter4* adapter4;
  // Since factory1 and factory2 borrow this reference, releasing the factory ends their validity
  // as well, and all three have to be cleared together.
  IDXGIFactory* factory;
  // The factory in use again when it came from CreateDXGIFactory1 / 2; no reference of their own.
  IDXGIFactory1* factory1;
  // CreateSwapChainForHwnd takes this interface, so that way of making a swap chain depends on it;
  // the older CreateSwapChain needs only the base factory.
  IDXGIFactory2* factory2;
  // Enumeration by GPU preference takes this interface version, so it cannot be used with an older
  // factory.
  IDXGIFactory6* factory6;
  // Every creating call goes to this device, and objects made on it cannot be used with another
  // device. They have to be made again if it is replaced.
  ID3D11Device* device;
  // The immediate context. Direct3D does not allow two threads to use it at once, which is why
  // loader threads have forms of their own for the context calls they need.
  ID3D11DeviceContext* context;
  // Never reset: the dump at the end shows what was not released.
  int liveCounts[D3D11Object_KindCount];
};
// The wrappers find the device, context and factory here, which is why most of them have no
// parameter for these.
extern GraphicsApiGlobals g_GraphicsApi;

// Bounds the adapters array, so a stored index runs from 0 to 15 and a seventeenth adapter has no
// place.
constexpr int D3D11MaxAdapters = 16;
// The bound for one adapter, not for the whole machine: 16 adapters with 32 outputs give room for
// 512 output descriptions.
constexpr int D3D11MaxOutputs = 32;

// A snapshot of one adapter and its outputs, made of plain values. It holds no interface pointer,
// so it needs no release and stays readable after the adapter object is gone.
struct D3D11AdapterRecord {
  DXGI_ADAPTER_DESC desc;
  // The number of valid entries at the start of outputs, at most 32. Entries from this index on
  // carry no meaning. It is 0 for an adapter with no display attached.
  int outputCount;
  // The DesktopCoordinates rectangle in each description is in the same space as the window
  // rectangle given to D3D11_ChooseAdapter, so the two can be compared directly.
  DXGI_OUTPUT_DESC outputs[D3D11MaxOutputs];
};

// Built once per process by the first start.
struct D3D11AdapterList {
  // Needed beside adapterCount because a count of 0 cannot tell a list that was never built from
  // one built on a machine without adapters.
  int done;
  // The number of valid entries in adapters, from 0 to 16.
  int adapterCount;
  D3D11AdapterRecord adapters[D3D11MaxAdapters];
  // An index into adapters, not a DXGI pointer. It means something only while it is below
  // adapterCount.
  int chosenAdapter;
};
// With the output arrays inside, the structure takes about 53 KB in a 64-bit build, so it should
// be passed by reference, as D3D11_ChooseAdapter does, and not copied onto the stack.
extern D3D11AdapterList g_D3D11AdapterList;

// The interface calls. The context and device entries act on the layer's fields; the others take
// their object first. `CallCreateFactory` and friends call an entry point taken from a DLL.
#define D3D11_API_CONTEXT_CALLS(X)                                                                       \
  X(void, VSSetConstantBuffers, (UINT start, UINT count, ID3D11Buffer* const* buffers), (start, count, buffers)) \
  X(void, PSSetShaderResources, (UINT start, UINT count, ID3D11ShaderResourceView* const* views),              \
    (start, count, views))                                                                               \
  X(void, PSSetShader, (ID3D11PixelShader * shader, ID3D11ClassInstance* const* instances, UINT count),      \
    (shader, instances, count))                                                                          \
  X(void, PSSetSamplers, (UINT start, UINT count, ID3D11SamplerState* const* samplers), (start, count, samplers)) \
  X(void, VSSetShader, (ID3D11VertexShader * shader, ID3D11ClassInstance* const* instances, UINT count),     \
    (shader, instances, count))                                                                          \
  X(void, DrawIndexed, (UINT indexCount, UINT startIndex, INT baseVertex), (indexCount, startIndex, baseVertex)) \
  X(void, Draw, (UINT vertexCount, UINT startVertex), (vertexCount, startVertex))                         \
  X(HRESULT, Map, (ID3D11Resource * resource, UINT subresource, D3D11_MAP type, UINT flags,               \
                   D3D11_MAPPED_SUBRESOURCE * mapped),                                                   \
    (resource, subresource, type, flags, mapped))                                                        \
  X(void, Unmap, (ID3D11Resource * resource, UINT subresource), (resource, subresource))                  \
  X(void, PSSetConstantBuffers, (UINT start, UINT count, ID3D11Buffer* const* buffers), (start, count, buffers)) \
  X(void, IASetInputLayout, (ID3D11InputLayout * layout), (layout))                                       \
  X(void, IASetVertexBuffers, (UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,  \
                               const UINT* offsets),                                                     \
    (start, count, buffers, strides, offsets))                                                           \
  X(void, IASetIndexBuffer, (ID3D11Buffer * buffer, DXGI_FORMAT format, UINT offset), (buffer, format, offset)) \
  X(void, GSSetShader, (ID3D11GeometryShader * shader, ID3D11ClassInstance* const* instances, UINT count),   \
    (shader, instances, count))                                                                          \
  X(void, IASetPrimitiveTopology, (D3D11_PRIMITIVE_TOPOLOGY topology), (topology))                        \
  X(void, OMSetRenderTargets, (UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth), \
    (count, views, depth))                                                                               \
  X(void, OMSetBlendState, (ID3D11BlendState * state, const FLOAT factor[4], UINT mask), (state, factor, mask)) \
  X(void, OMSetDepthStencilState, (ID3D11DepthStencilState * state, UINT reference), (state, reference))   \
  X(void, RSSetState, (ID3D11RasterizerState * state), (state))                                           \
  X(void, RSSetViewports, (UINT count, const D3D11_VIEWPORT* viewports), (count, viewports))               \
  X(void, CopyResource, (ID3D11Resource * destination, ID3D11Resource * source), (destination, source))    \
  X(void, CopySubresourceRegion, (ID3D11Resource * destination, UINT destinationSub, UINT x, UINT y, UINT z,   \
                                  ID3D11Resource * source, UINT sourceSub, const D3D11_BOX* box),        \
    (destination, destinationSub, x, y, z, source, sourceSub, box))                                      \
  X(void, UpdateSubresource, (ID3D11Resource * resource, UINT subresource, const D3D11_BOX* box,           \
                              const void* data, UINT rowPitch, UINT depthPitch),                         \
    (resource, subresource, box, data, rowPitch, depthPitch))                                            \
  X(void, ClearRenderTargetView, (ID3D11RenderTargetView * view, const FLOAT colour[4]), (view, colour))   \
  X(void, ClearDepthStencilView, (ID3D11DepthStencilView * view, UINT flags, FLOAT depth, UINT8 stencil),  \
    (view, flags, depth, stencil))                                                                       \
  X(void, ResolveSubresource, (ID3D11Resource * destination, UINT destinationSub, ID3D11Resource * source, \
                               UINT sourceSub, DXGI_FORMAT format),                                      \
    (destination, destinationSub, source, sourceSub, format))                                            \
  X(void, HSSetShader, (ID3D11HullShader * shader, ID3D11ClassInstance* const* instances, UINT count),       \
    (shader, instances, count))                                                                          \
  X(void, DSSetShader, (ID3D11DomainShader * shader, ID3D11ClassInstance* const* instances, UINT count),     \
    (shader, instances, count))                                                                          \
  X(void, CSSetShader, (ID3D11ComputeShader * shader, ID3D11ClassInstance* const* instances, UINT count),    \
    (shader, instances, count))                                                                          \
  X(void, ClearState, (), ())                                                                           \
  X(void, Flush, (), ())

// Device calls; the creating ones carry the live-object kind they count.
#define D3D11_API_DEVICE_CREATE_CALLS(X)                                                                 \
  X(Buffer, D3D11Object_Buffer, (const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,       \
                                 ID3D11Buffer** out), (desc, data, out))                                 \
  X(Texture2D, D3D11Object_Texture2D, (const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data, \
                                       ID3D11Texture2D** out), (desc, data, out))                        \
  X(Texture3D, D3D11Object_Texture3D, (const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data, \
                                       ID3D11Texture3D** out), (desc, data, out))                        \
  X(ShaderResourceView, D3D11Object_ShaderResourceView,                                                  \
    (ID3D11Resource * resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc, ID3D11ShaderResourceView** out), \
    (resource, desc, out))                                                                               \
  X(RenderTargetView, D3D11Object_RenderTargetView,                                                      \
    (ID3D11Resource * resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc, ID3D11RenderTargetView** out), \
    (resource, desc, out))                                                                               \
  X(DepthStencilView, D3D11Object_DepthStencilView,                                                      \
    (ID3D11Resource * resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc, ID3D11DepthStencilView** out), \
    (resource, desc, out))                                                                               \
  X(InputLayout, D3D11Object_InputLayout,                                                                \
    (const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* code, SIZE_T size,                 \
     ID3D11InputLayout** out),                                                                           \
    (elements, count, code, size, out))                                                                  \
  X(VertexShader, D3D11Object_VertexShader,                                                              \
    (const void* code, SIZE_T size, ID3D11ClassLinkage* linkage, ID3D11VertexShader** out),              \
    (code, size, linkage, out))                                                                          \
  X(GeometryShader, D3D11Object_GeometryShader,                                                          \
    (const void* code, SIZE_T size, ID3D11ClassLinkage* linkage, ID3D11GeometryShader** out),            \
    (code, size, linkage, out))                                                                          \
  X(PixelShader, D3D11Object_PixelShader,                                                                \
    (const void* code, SIZE_T size, ID3D11ClassLinkage* linkage, ID3D11PixelShader** out),               \
    (code, size, linkage, out))                                                                          \
  X(BlendState, D3D11Object_BlendState, (const D3D11_BLEND_DESC* desc, ID3D11BlendState** out), (desc, out)) \
  X(DepthStencilState, D3D11Object_DepthStencilState,                                                    \
    (const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** out), (desc, out))                  \
  X(RasterizerState, D3D11Object_RasterizerState,                                                        \
    (const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** out), (desc, out))                       \
  X(SamplerState, D3D11Object_SamplerState, (const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out),  \
    (desc, out))

// The live-object kinds' object types, for the release wrappers.
#define D3D11_API_RELEASE_KINDS(X)                              \
  X(Buffer, ID3D11Buffer, D3D11Object_Buffer)                   \
  X(Texture2D, ID3D11Texture2D, D3D11Object_Texture2D)          \
  X(Texture3D, ID3D11Texture3D, D3D11Object_Texture3D)          \
  X(ShaderResourceView, ID3D11ShaderResourceView, D3D11Object_ShaderResourceView) \
  X(RenderTargetView, ID3D11RenderTargetView, D3D11Object_RenderTargetView) \
  X(DepthStencilView, ID3D11DepthStencilView, D3D11Object_DepthStencilView) \
  X(InputLayout, ID3D11InputLayout, D3D11Object_InputLayout)    \
  X(VertexShader, ID3D11VertexShader, D3D11Object_VertexShader) \
  X(GeometryShader, ID3D11GeometryShader, D3D11Object_GeometryShader) \
  X(PixelShader, ID3D11PixelShader, D3D11Object_PixelShader)    \
  X(BlendState, ID3D11BlendState, D3D11Object_BlendState)       \
  X(DepthStencilState, ID3D11DepthStencilState, D3D11Object_DepthStencilState) \
  X(RasterizerState, ID3D11RasterizerState, D3D11Object_RasterizerState) \
  X(SamplerState, ID3D11SamplerState, D3D11Object_SamplerState)

// The entries are plain function pointers with no user-data argument, so a replacement that
// records calls has to keep its record in globals. A test that replaces a few entries can start
// from a copy of the real table, which leaves the other entries callable.
struct D3D11ApiCalls {
// Turns a list row into a pointer field. The Draw row, for example, becomes void (*Draw)(UINT
// vertexCount, UINT startVertex). The last column, the bare argument names, is not used here; it
// serves code that forwards the call.
#define D3D11_API_FIELD(result, name, parameters, arguments) result(*name) parameters;
  // The fields follow the order of the list, so moving a row changes the layout of the table and
  // would upset any positional initialiser. Map is the one context call with a result to check;
  // the others return void.
  D3D11_API_CONTEXT_CALLS(D3D11_API_FIELD)
#undef D3D11_API_FIELD
#define D3D11_API_CREATE_FIELD(name, kind, parameters, arguments) HRESULT(*Create##name) parameters;
  D3D11_API_DEVICE_CREATE_CALLS(D3D11_API_CREATE_FIELD)
#undef D3D11_API_CREATE_FIELD
  HRESULT (*CheckFormatSupport)(DXGI_FORMAT format, UINT* support);
  // A success code is not enough: levels receives 0 when the format cannot be used with that
  // sample count. With a count of levels above 0, the valid qualities run from 0 to levels - 1, so
  // 4 levels allow 0 to 3.
  HRESULT (*CheckMultisampleQualityLevels)(DXGI_FORMAT format, UINT count, UINT* levels);

  // Modules and entry points.
  HMODULE (*LoadLibraryW)(const wchar_t* name);
  // Gives null when the DLL does not export the name, as happens with the newer factory functions
  // on an older Windows. The result has to be tested before it goes to one of the calling entries
  // below.
  FARPROC (*GetProcAddress)(HMODULE module, const char* name);
  // Takes back one load of the module. Windows counts loads, so each successful LoadLibraryW needs
  // one matching call.
  BOOL (*FreeLibrary)(HMODULE module);
  HRESULT (*CallCreateFactory)(FARPROC function, REFIID id, void** out);  // CreateDXGIFactory and 1
  // CreateDXGIFactory2 has a flags argument in front, so it cannot share the entry above; calling
  // it through the two-argument type would pass the interface id where the flags belong.
  HRESULT (*CallCreateFactory2)(FARPROC function, UINT flags, REFIID id, void** out);
  // Leaves out the software module and the SDK version of D3D11CreateDevice. When adapter is not
  // null, Direct3D requires D3D_DRIVER_TYPE_UNKNOWN as the type and rejects a hardware type with
  // E_INVALIDARG. The levels are tried in array order, so the highest wanted one comes first.
  HRESULT (*CallCreateDevice)(FARPROC function, IDXGIAdapter* adapter, D3D_DRIVER_TYPE type, UINT flags,
                              const D3D_FEATURE_LEVEL* levels, UINT levelCount, ID3D11Device** device,
                              D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context);

  // Any object.
  ULONG (*Release)(IUnknown* object);
  // Success adds a reference for the returned pointer, which needs its own Release even when it is
  // the same object as the input.
  HRESULT (*QueryInterface)(IUnknown* object, REFIID id, void** out);

  // DXGI.
  HRESULT (*EnumAdapters)(IDXGIFactory* factory, UINT index, IDXGIAdapter** out);
  // The index counts in preference order, so index 0 here may be another adapter than index 0 of
  // EnumAdapters, and the two must not be mixed. Both report the end of the list with
  // DXGI_ERROR_NOT_FOUND.
  HRESULT (*EnumAdapterByGpuPreference)(IDXGIFactory6* factory, UINT index, DXGI_GPU_PREFERENCE preference,
                                        REFIID id, void** out);
  // The device is passed as IUnknown because DXGI does not depend on the Direct3D version; for
  // Direct3D 11 it is the device itself.
  HRESULT (*CreateSwapChain)(IDXGIFactory* factory, IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc,
                             IDXGISwapChain** out);
  HRESULT (*MakeWindowAssociation)(IDXGIFactory* factory, HWND window, UINT flags);
  // A null fullScreen description asks for a windowed chain, and a null output leaves the chain
  // free to be shown on any output.
  HRESULT (*CreateSwapChainForHwnd)(IDXGIFactory2* factory, IUnknown* device, HWND window,
                                    const DXGI_SWAP_CHAIN_DESC1* desc,
                                    const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullScreen, IDXGIOutput* output,
                                    IDXGISwapChain1** out);
  HRESULT (*AdapterGetDesc)(IDXGIAdapter* adapter, DXGI_ADAPTER_DESC* desc);
  // Called with rising indices until it returns DXGI_ERROR_NOT_FOUND. Each output it hands back
  // carries a reference to be released.
  HRESULT (*EnumOutputs)(IDXGIAdapter* adapter, UINT index, IDXGIOutput** out);
  HRESULT (*OutputGetDesc)(IDXGIOutput* output, DXGI_OUTPUT_DESC* desc);
  // Blocks the calling thread until the next vertical blank of that output, which at 60 Hz can
  // take almost 17 ms.
  HRESULT (*WaitForVBlank)(IDXGIOutput* output);
  // Limits how many frames may be queued ahead of the display. A lower number shortens the delay
  // from input to picture but leaves less slack for an uneven frame time.
  HRESULT (*SetMaximumFrameLatency)(IDXGIDevice1* device, UINT latency);
  HRESULT (*SwapChainGetBuffer)(IDXGISwapChain* chain, UINT index, REFIID id, void** out);
  HRESULT (*SwapChainPresent)(IDXGISwapChain* chain, UINT interval, UINT flags);
  // Zeros mean "keep" or "derive": a count of 0 keeps the number of buffers, a width or height of
  // 0 takes the window's client area, and DXGI_FORMAT_UNKNOWN keeps the format.
  HRESULT (*SwapChainResizeBuffers)(IDXGISwapChain* chain, UINT count, UINT width, UINT height,
                                    DXGI_FORMAT format, UINT flags);
  // The output may be given only when entering full screen; it must be null when fullScreen is
  // FALSE.
  HRESULT (*SwapChainSetFullscreenState)(IDXGISwapChain* chain, BOOL fullScreen, IDXGIOutput* output);
  HRESULT (*SwapChainGetContainingOutput)(IDXGISwapChain* chain, IDXGIOutput** out);
  HRESULT (*SwapChainGetDesc)(IDXGISwapChain* chain, DXGI_SWAP_CHAIN_DESC* desc);
  void (*Texture2DGetDesc)(ID3D11Texture2D* texture, D3D11_TEXTURE2D_DESC* desc);
  void (*RenderTargetViewGetDesc)(ID3D11RenderTargetView* view, D3D11_RENDER_TARGET_VIEW_DESC* desc);
  // Returns nothing to test, but it does add a reference, unlike the two description calls above
  // it.
  void (*ViewGetResource)(ID3D11View* view, ID3D11Resource** out);
};

// The calls in use: the real ones unless a test installed its own.
extern D3D11ApiCalls g_D3D11Calls;
// The table that makes the real calls.
const D3D11ApiCalls& D3D11Api_RealCalls();

// Modules and the factory: 0 or -1.
int D3D11_LoadDll();
// Has to succeed before DXGI_CreateFactory, which needs entry points looked up in the loaded
// module.
int DXGI_LoadDll(int log);
// Belongs after D3D11Dev_ReleaseAll, because the device and context run code from this DLL.
int D3D11_FreeDll();
// Belongs after DXGI_ReleaseFactory for the same reason, and after the release of swap chains,
// adapters and outputs the callers still hold.
int DXGI_FreeDll(int log);
int DXGI_CreateFactory(int log);
int DXGI_ReleaseFactory();
int DXGIFactory_Exists();
int DXGIFactory_HasFactory6();
int Graphics_D3D11_LogAdapters();
// The adapter index that shows the window rectangle (left, top, right, bottom in desktop
// coordinates), from the list, starting from the previous choice.
int D3D11_ChooseAdapter(const D3D11AdapterList& list, const RECT& window, int previous);
// Needs the Direct3D DLL loaded. The creating and context wrappers can be used only after it has
// succeeded.
int D3D11Dev_Create();
int D3D11Dev_ReleaseAll();
int D3D11Dev_IsCreated();
// Meaningful after the owners have given back their objects: a kind with three creations and two
// releases shows 1.
int D3D11_LogLiveObjects();
// The feature level the device was created with.
D3D_FEATURE_LEVEL D3D11Dev_GetFeatureLevel();

// Sample count and quality fitted to what the device offers for the colour format and the
// 16-bit depth format; strict: -1 instead of lowering the count.
int D3D11Dev_CheckMultisampleParams(DXGI_FORMAT format, UINT* count, UINT* quality, int strict);
// count and quality are both input and output. The caller sets the wanted values and reads the
// fitted ones after the return, so on failure they should not be relied on.
int D3D11Dev_CheckMultisampleParams_AnyThread(DXGI_FORMAT format, UINT* count, UINT* quality, int strict,
                                              int loaderThread);
// Fills a mask of D3D11_FORMAT_SUPPORT bits. The bit for the intended use, such as render target
// or shader sampling, has to be tested; a success code alone does not promise it.
HRESULT D3D11Dev_CheckFormatSupport(DXGI_FORMAT format, UINT* support);

// Context wrappers: the method of the same name on the immediate context.
#define D3D11_API_CONTEXT_WRAPPER(result, name, parameters, arguments) result D3D11Ctx_##name parameters;
// Expands the same list as the table, so D3D11Ctx_Draw has exactly the parameters of the Draw
// entry. Drawing and state setting have no loader-thread form; they belong to the main thread.
D3D11_API_CONTEXT_CALLS(D3D11_API_CONTEXT_WRAPPER)
#undef D3D11_API_CONTEXT_WRAPPER

HRESULT D3D11Ctx_Map_AnyThread(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                               D3D11_MAPPED_SUBRESOURCE* mapped, int loaderThread);
// Returns an int although the plain Unmap returns void, because the trip to the main thread has a
// result of its own. The same holds for the three forms below.
int D3D11Ctx_Unmap_AnyThread(ID3D11Resource* resource, UINT subresource, int loaderThread);
int D3D11Ctx_UpdateSubresource_AnyThread(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box,
                                         const void* data, UINT rowPitch, UINT depthPitch, int loaderThread);
int D3D11Ctx_ClearRenderTargetView_AnyThread(ID3D11RenderTargetView* view, const FLOAT colour[4],
                                             int loaderThread);
int D3D11Ctx_ClearDepthStencilView_AnyThread(ID3D11DepthStencilView* view, UINT flags, FLOAT depth,
                                             UINT8 stencil, int loaderThread);

// Creating wrappers: count the kind on S_OK. The _AnyThread forms take the loader-thread flag last.
#define D3D11_API_CREATE_WRAPPER(name, kind, parameters, arguments) HRESULT D3D11Dev_Create##name parameters;
// S_OK is compared exactly because Direct3D answers S_FALSE when out is null: the description was
// checked but nothing was created. Testing with SUCCEEDED would count an object that does not
// exist, and the dump would report it as unreleased.
D3D11_API_DEVICE_CREATE_CALLS(D3D11_API_CREATE_WRAPPER)
#undef D3D11_API_CREATE_WRAPPER
HRESULT D3D11Dev_CreateBuffer_AnyThread(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                        ID3D11Buffer** out, int loaderThread);
// When data is given, it points to one entry per subresource, mip levels times array slices. A
// texture with 3 mips and 2 slices needs 6 entries, those of the first slice coming first.
HRESULT D3D11Dev_CreateTexture2D_AnyThread(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                           ID3D11Texture2D** out, int loaderThread);
// A volume has no array slices, so data holds one entry per mip level, and the slice pitch in it
// counts as well as the row pitch.
HRESULT D3D11Dev_CreateTexture3D_AnyThread(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                           ID3D11Texture3D** out, int loaderThread);
// A null desc asks for a view of the whole resource in its own format, which cannot work for a
// typeless resource. The view keeps its own reference to the resource, so the resource can outlive
// the caller's release of it.
HRESULT D3D11Dev_CreateShaderResourceView_AnyThread(ID3D11Resource* resource,
                                                    const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                    ID3D11ShaderResourceView** out, int loaderThread);
HRESULT D3D11Dev_CreateRenderTargetView_AnyThread(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                                  ID3D11RenderTargetView** out, int loaderThread);
HRESULT D3D11Dev_CreateDepthStencilView_AnyThread(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                                  ID3D11DepthStencilView** out, int loaderThread);
// code is compiled bytecode and size its length in bytes. linkage is null unless the shader uses
// dynamic linking.
HRESULT D3D11Dev_CreateVertexShader_AnyThread(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                              ID3D11VertexShader** out, int loaderThread);
HRESULT D3D11Dev_CreateGeometryShader_AnyThread(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                                ID3D11GeometryShader** out, int loaderThread);
HRESULT D3D11Dev_CreatePixelShader_AnyThread(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                             ID3D11PixelShader** out, int loaderThread);

// Releasing wrappers: lower the kind's count first, whatever references remain.
#define D3D11_API_RELEASE_WRAPPER(name, type, kind) ULONG D3D11Obj_Release##name(type* object);
// Call once for each counted creation. With two references on a texture, the first call brings its
// count from 1 to 0 while one reference remains; a second call would bring it to -1. References
// added by hand go back through D3DObj_Release.
D3D11_API_RELEASE_KINDS(D3D11_API_RELEASE_WRAPPER)
#undef D3D11_API_RELEASE_WRAPPER
ULONG D3D11Obj_ReleaseBuffer_AnyThread(ID3D11Buffer* object, int loaderThread);
ULONG D3D11Obj_ReleaseTexture2D_AnyThread(ID3D11Texture2D* object, int loaderThread);
ULONG D3D11Obj_ReleaseTexture3D_AnyThread(ID3D11Texture3D* object, int loaderThread);
ULONG D3D11Obj_ReleaseDepthStencilView_AnyThread(ID3D11DepthStencilView* object, int loaderThread);
ULONG D3D11Obj_ReleaseVertexShader_AnyThread(ID3D11VertexShader* object, int loaderThread);
// The last of the loader-thread releases. Shader resource views, render target views, geometry
// shaders, input layouts and state objects have none, so they are released on the main thread.
ULONG D3D11Obj_ReleasePixelShader_AnyThread(ID3D11PixelShader* object, int loaderThread);
// Takes any interface, so it has no kind to lower. It suits swap chains, adapters, outputs and
// other objects that no creating wrapper counted; used on a counted object, it leaves the count
// too high.
ULONG D3DObj_Release(IUnknown* object);

// DXGI wrappers.
HRESULT DXGIFactory_EnumAdapters(UINT index, IDXGIAdapter** out);
// The table entry wants a device but this wrapper takes none from the caller, unlike
// DXGIFactory_CreateSwapChainForHwnd.
HRESULT DXGIFactory_CreateSwapChain(DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** out);
// Takes effect through the factory that made the swap chain, so it is called after the chain is
// created and before that factory is replaced.
HRESULT DXGIFactory_MakeWindowAssociation(HWND window, UINT flags);
HRESULT DXGIFactory_CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                           const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullScreen, IDXGIOutput* output,
                                           IDXGISwapChain1** out);
HRESULT DXGIFactory_EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE preference, REFIID id, void** out);
HRESULT DXGIAdapter_GetDesc(IDXGIAdapter* adapter, DXGI_ADAPTER_DESC* desc);
HRESULT DXGIAdapter_EnumOutputs(IDXGIAdapter* adapter, UINT index, IDXGIOutput** out);
HRESULT DXGIOutput_GetDesc(IDXGIOutput* output, DXGI_OUTPUT_DESC* desc);
HRESULT DXGIOutput_WaitForVBlank(IDXGIOutput* output);
// The buffer comes with a reference. It and any view made on it must be released before
// DXGISwapChain_ResizeBuffers, which otherwise fails with DXGI_ERROR_INVALID_CALL.
HRESULT DXGISwapChain_GetBuffer(IDXGISwapChain* chain, UINT index, REFIID id, void** out);
// An interval of 0 shows the frame without waiting, and 1 waits for the next vertical blank. Some
// success codes carry news, such as DXGI_STATUS_OCCLUDED, while a lost device comes back as a
// failure.
HRESULT DXGISwapChain_Present(IDXGISwapChain* chain, UINT interval, UINT flags);
HRESULT DXGISwapChain_ResizeBuffers(IDXGISwapChain* chain, UINT count, UINT width, UINT height, DXGI_FORMAT format,
                                    UINT flags);
// A chain must be back in windowed state before its last release, so shutdown calls this with
// FALSE first.
HRESULT DXGISwapChain_SetFullscreenState(IDXGISwapChain* chain, BOOL fullScreen, IDXGIOutput* output);
// Gives the output that holds most of the window, with a reference for the caller to release.
HRESULT DXGISwapChain_GetContainingOutput(IDXGISwapChain* chain, IDXGIOutput** out);
// Works on swap chains only, in spite of its general name.
HRESULT D3DObj_GetDesc(IDXGISwapChain* chain, DXGI_SWAP_CHAIN_DESC* desc);
void D3D11Texture2D_GetDesc(ID3D11Texture2D* texture, D3D11_TEXTURE2D_DESC* desc);
void D3D11RenderTargetView_GetDesc(ID3D11RenderTargetView* view, D3D11_RENDER_TARGET_VIEW_DESC* desc);
// The resource a view was made on, with a reference of its own that the caller gives back through
// `D3DObj_Release` (it is no object the live counts know).
void D3D11View_GetResource(ID3D11View* view, ID3D11Resource** out);

}  // namespace DiVod
