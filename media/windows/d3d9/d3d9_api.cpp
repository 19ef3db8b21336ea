/*
 * Routes the back end's Direct3D 9 calls through a replaceable table of function pointers. A
 * public wrapper such as D3D9Dev_Clear looks up its entry in g_D3D9Calls, and the default entry
 * calls the method on the object kept in g_D3D9Api. The _AnyThread forms pass through the
 * AnyThread template first; the function given to it does the table lookup, so an installed entry
 * is used on that route too. The module has to be loaded before the interface and device exist,
 * and teardown runs in reverse, because the objects' code lives in the loaded d3d9.dll.
 */
#include "media/windows/d3d9/d3d9_api.h"

#include "media/base/log.h"
#include "media/base/main_thread_call.h"

namespace DiVod {

// Zeroed before any constructor runs, so the null checks further down hold from program start. The
// fields are read and cleared without a lock.
D3D9ApiGlobals g_D3D9Api = {};

namespace {

// ---------------------------------------------------------------------------------------------
// The real calls.

#define D3D9_API_REAL_DEVICE(result, name, parameters, arguments) \
  result Real##name parameters { return g_D3D9Api.device->name arguments; }
// For the list entry BeginScene this yields RealBeginScene, whose body returns
// g_D3D9Api.device->BeginScene(). The device pointer is read at the moment of the call, so a newly
// stored device is picked up without rebuilding the table; it is not checked, so a device has to
// exist.
D3D9_API_DEVICE_CALLS(D3D9_API_REAL_DEVICE)
#undef D3D9_API_REAL_DEVICE

#define D3D9_API_REAL_OBJECT(name, parameters, arguments, out) \
  HRESULT Real##name parameters { return g_D3D9Api.device->name arguments; }
D3D9_API_DEVICE_OBJECT_CALLS(D3D9_API_REAL_OBJECT)
#undef D3D9_API_REAL_OBJECT

#define D3D9_API_REAL_INTERFACE(result, name, parameters, arguments) \
  result RealD3D9##name parameters { return g_D3D9Api.direct3d9->name arguments; }
D3D9_API_INTERFACE_CALLS(D3D9_API_REAL_INTERFACE)
#undef D3D9_API_REAL_INTERFACE

using Create9Function = IDirect3D9*(WINAPI*)(UINT);
using Create9ExFunction = HRESULT(WINAPI*)(UINT, IDirect3D9Ex**);

// Fills the default table and returns it by value. Methods from the macro lists get the Real
// functions generated above; the remaining entries get lambdas without captures, since only those
// convert to the plain function pointers the table holds.
D3D9ApiCalls MakeRealCalls() {
  // Starts with null entries: a field added to D3D9ApiCalls but not assigned below stays null, and
  // the first call through it crashes.
  D3D9ApiCalls calls = {};
// Turns the list entry Clear into calls.Clear = RealClear. The fields, the Real functions and
// these assignments expand from the same lists, so a method added to a list reaches all three
// together.
#define D3D9_API_SET_DEVICE(result, name, parameters, arguments) calls.name = Real##name;
  D3D9_API_DEVICE_CALLS(D3D9_API_SET_DEVICE)
#undef D3D9_API_SET_DEVICE
#define D3D9_API_SET_OBJECT(name, parameters, arguments, out) calls.name = Real##name;
  D3D9_API_DEVICE_OBJECT_CALLS(D3D9_API_SET_OBJECT)
#undef D3D9_API_SET_OBJECT
#define D3D9_API_SET_INTERFACE(result, name, parameters, arguments) calls.D3D9##name = RealD3D9##name;
  D3D9_API_INTERFACE_CALLS(D3D9_API_SET_INTERFACE)
#undef D3D9_API_SET_INTERFACE
  calls.CreateDevice = [](UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* parameters,
                          IDirect3DDevice9** out) {
    // The new device goes only to out. The caller stores it in g_D3D9Api.device, and until then
    // the device entries have nothing to act on.
    return g_D3D9Api.direct3d9->CreateDevice(adapter, type, focus, flags, parameters, out);
  };
  calls.CreateDeviceEx = [](UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                            D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* mode, IDirect3DDevice9Ex** out) {
    // Needs the Ex pointer, because the plain interface has no such method. It is null for an
    // interface that did not come from Direct3DCreate9Ex, so D3D9_IsExCreated has to answer 1
    // first.
    return g_D3D9Api.direct3d9Ex->CreateDeviceEx(adapter, type, focus, flags, parameters, mode, out);
  };
  // Kept out of the macro list because its wrapper returns an int: the list would generate a
  // D3D9Dev_TestCooperativeLevel returning HRESULT, which clashes with the handwritten one.
  calls.TestCooperativeLevel = []() { return g_D3D9Api.device->TestCooperativeLevel(); };
  // Calls through deviceEx, not device, since only the Ex device has this method. The pointer is
  // not checked here.
  calls.SetMaximumFrameLatency = [](UINT latency) { return g_D3D9Api.deviceEx->SetMaximumFrameLatency(latency); };
  calls.SwapChainPresent = [](IDirect3DSwapChain9* chain, const RECT* source, const RECT* destination, HWND window,
                              const RGNDATA* dirty, DWORD flags) {
    // Acts on the chain passed in, not on g_D3D9Api.swapChain; choosing the chain is left to
    // D3D9Dev_PresentSwapChain.
    return chain->Present(source, destination, window, dirty, flags);
  };
  // The lambda bridges calling conventions: on 32-bit Windows the API function is WINAPI
  // (stdcall), the table's pointer type is not, and the one does not convert to the other. The
  // leading :: names the Win32 function in the global namespace.
  calls.LoadLibraryW = [](const wchar_t* name) { return ::LoadLibraryW(name); };
  calls.GetProcAddress = [](HMODULE module, const char* name) { return ::GetProcAddress(module, name); };
  calls.FreeLibrary = [](HMODULE module) { return ::FreeLibrary(module); };
  calls.CallCreate9 = [](FARPROC function, UINT version) {
    // The untyped FARPROC has to regain its exact signature, WINAPI included, before the call; on
    // 32-bit Windows a wrong convention would leave the stack unbalanced. Going through void*
    // avoids the warning some compilers give for a direct cast between unlike function types.
    return reinterpret_cast<Create9Function>(reinterpret_cast<void*>(function))(version);
  };
  calls.CallCreate9Ex = [](FARPROC function, UINT version, IDirect3D9Ex** out) {
    // Reports through an HRESULT and delivers the interface in out, whereas CallCreate9 returns
    // the interface itself, with null for failure.
    return reinterpret_cast<Create9ExFunction>(reinterpret_cast<void*>(function))(version, out);
  };
  // One entry serves the interface, the device, the swap chain and other COM objects, as they all
  // derive from IUnknown. The result is the reference count reported by the object, and object
  // must not be null.
  calls.Release = [](IUnknown* object) { return object->Release(); };
  calls.TexGetSurfaceLevel = [](IDirect3DTexture9* texture, UINT level, IDirect3DSurface9** out) {
    return texture->GetSurfaceLevel(level, out);
  };
  calls.TexLockRect = [](IDirect3DTexture9* texture, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                         DWORD flags) { return texture->LockRect(level, locked, rect, flags); };
  calls.TexUnlockRect = [](IDirect3DTexture9* texture, UINT level) { return texture->UnlockRect(level); };
  calls.VolLockBox = [](IDirect3DVolumeTexture9* texture, UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box,
                        DWORD flags) { return texture->LockBox(level, locked, box, flags); };
  calls.VolUnlockBox = [](IDirect3DVolumeTexture9* texture, UINT level) { return texture->UnlockBox(level); };
  calls.CubeGetCubeMapSurface = [](IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                   IDirect3DSurface9** out) { return texture->GetCubeMapSurface(face, level, out); };
  calls.CubeLockRect = [](IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked,
                          const RECT* rect, DWORD flags) { return texture->LockRect(face, level, locked, rect, flags); };
  calls.CubeUnlockRect = [](IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level) {
    return texture->UnlockRect(face, level);
  };
  calls.SurfLockRect = [](IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    return surface->LockRect(locked, rect, flags);
  };
  calls.SurfUnlockRect = [](IDirect3DSurface9* surface) { return surface->UnlockRect(); };
  calls.SurfGetDesc = [](IDirect3DSurface9* surface, D3DSURFACE_DESC* desc) { return surface->GetDesc(desc); };
  calls.BufLock = [](IDirect3DResource9* buffer, UINT offset, UINT size, void** data, DWORD flags) -> HRESULT {
    // IDirect3DResource9 has no Lock method, so the resource type decides which interface to cast
    // to. Whatever is not a vertex buffer is taken for an index buffer, so passing a texture or
    // surface here would be an invalid cast.
    if (buffer->GetType() == D3DRTYPE_VERTEXBUFFER) {
      return static_cast<IDirect3DVertexBuffer9*>(buffer)->Lock(offset, size, data, flags);
    }
    return static_cast<IDirect3DIndexBuffer9*>(buffer)->Lock(offset, size, data, flags);
  };
  calls.BufUnlock = [](IDirect3DResource9* buffer) -> HRESULT {
    // Makes the same choice as BufLock, so a buffer is unlocked through the interface that locked
    // it.
    if (buffer->GetType() == D3DRTYPE_VERTEXBUFFER) return static_cast<IDirect3DVertexBuffer9*>(buffer)->Unlock();
    return static_cast<IDirect3DIndexBuffer9*>(buffer)->Unlock();
  };
  return calls;
}

// Built once during static initialization and const from then on, which makes it the copy to
// restore g_D3D9Calls from after entries were replaced.
const D3D9ApiCalls realCalls = MakeRealCalls();

// Runs as the target of AnyThread and reduces the HRESULT to 0 or -1. The device is tested again
// here because it may have been released between the caller's test and the moment this runs. The
// creation still goes through the wrapper, so a replaced CreateVertexBuffer entry is honoured; the
// shared handle is passed as null.
int CreateVertexBufferChecked(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out) {
  if (g_D3D9Api.device == nullptr) return -1;
  return D3D9Dev_CreateVertexBuffer(length, usage, fvf, pool, out, nullptr) == D3D_OK ? 0 : -1;
}
// Index buffer counterpart of CreateVertexBufferChecked, with a format in place of the vertex
// format code. Only D3D_OK counts as success: D3DERR_OUTOFVIDEOMEMORY, for example, becomes -1 and
// the exact reason is lost to the caller.
int CreateIndexBufferChecked(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** out) {
  if (g_D3D9Api.device == nullptr) return -1;
  return D3D9Dev_CreateIndexBuffer(length, usage, format, pool, out, nullptr) == D3D_OK ? 0 : -1;
}
// AnyThread takes its target as a template argument, which has to be a function known at compile
// time. The table entry is a variable, so a named function has to stand in front of it.
ULONG ReleaseObject(IUnknown* object) { return g_D3D9Calls.Release(object); }

}  // namespace

// Has to stay below realCalls: objects in one source file are initialized in order of definition,
// so placed above it this would copy a zeroed table. A static constructor in another source file
// may run before both and would find null entries.
D3D9ApiCalls g_D3D9Calls = realCalls;
const D3D9ApiCalls& D3D9Api_RealCalls() { return realCalls; }

// ---------------------------------------------------------------------------------------------
// Library and interface.

int D3D9_LoadLibrary() {
  // Stored before the test, so a failed load leaves the field null and a later D3D9_FreeLibrary
  // has nothing to do.
  g_D3D9Api.d3d9Module = g_D3D9Calls.LoadLibraryW(L"d3d9.dll");
  if (g_D3D9Api.d3d9Module == nullptr) {
    Log_AddUtf16(L"d3d9.dll の読み込みに失敗しました\n");
    return -1;
  }
  return 0;
}

// Answers 0 whether or not a module was loaded. Clearing the handle makes a second call do nothing
// instead of dropping the load count again.
int D3D9_FreeLibrary() {
  if (g_D3D9Api.d3d9Module != nullptr) {
    Log_AddUtf16(L"d3d9.dll の解放 1\n");
    g_D3D9Calls.FreeLibrary(g_D3D9Api.d3d9Module);
    g_D3D9Api.d3d9Module = nullptr;
  }
  return 0;
}

int D3D9_ReleaseInterface() {
  if (g_D3D9Api.direct3d9 != nullptr) {
    // Released once although two fields may point to the object: direct3d9Ex is an alias and holds
    // no reference of its own. A second Release for it would take away a reference this layer does
    // not own.
    g_D3D9Calls.Release(g_D3D9Api.direct3d9);
    g_D3D9Api.direct3d9 = nullptr;
    // Cleared along with direct3d9, otherwise D3D9_IsExCreated would still answer 1 for a released
    // object.
    g_D3D9Api.direct3d9Ex = nullptr;
  }
  return 0;
}

int D3D9_IsCreated() { return g_D3D9Api.direct3d9 != nullptr ? 1 : 0; }
int D3D9_IsExCreated() { return g_D3D9Api.direct3d9Ex != nullptr ? 1 : 0; }

HRESULT D3D9_GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) {
  return g_D3D9Calls.D3D9GetAdapterIdentifier(adapter, flags, identifier);
}
HMONITOR D3D9_GetAdapterMonitor(UINT adapter) { return g_D3D9Calls.D3D9GetAdapterMonitor(adapter); }
HRESULT D3D9_GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
  return g_D3D9Calls.D3D9GetDeviceCaps(adapter, type, caps);
}
HRESULT D3D9_CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                               D3DRESOURCETYPE resourceType, D3DFORMAT format) {
  return g_D3D9Calls.D3D9CheckDeviceFormat(adapter, type, adapterFormat, usage, resourceType, format);
}
HRESULT D3D9_CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT targetFormat,
                                    D3DFORMAT depthFormat) {
  return g_D3D9Calls.D3D9CheckDepthStencilMatch(adapter, type, adapterFormat, targetFormat, depthFormat);
}

// ---------------------------------------------------------------------------------------------
// Device.

#define D3D9_API_DEVICE_WRAPPER(result, name, parameters, arguments) \
  result D3D9Dev_##name parameters { return g_D3D9Calls.name arguments; }
// Generates the public wrappers, for example D3D9Dev_BeginScene returning
// g_D3D9Calls.BeginScene(). The entry is looked up on each call, so a replaced one takes effect
// with the next call.
D3D9_API_DEVICE_CALLS(D3D9_API_DEVICE_WRAPPER)
#undef D3D9_API_DEVICE_WRAPPER
#define D3D9_API_OBJECT_WRAPPER(name, parameters, arguments, out) \
  HRESULT D3D9Dev_##name parameters { return g_D3D9Calls.name arguments; }
D3D9_API_DEVICE_OBJECT_CALLS(D3D9_API_OBJECT_WRAPPER)
#undef D3D9_API_OBJECT_WRAPPER

int D3D9Dev_ReleaseDevice() {
  // The swap chain comes from the device, so its reference is dropped before the device's own.
  // Setting the pointer to null also makes D3D9Dev_PresentSwapChain answer D3DERR_INVALIDCALL from
  // here on.
  if (g_D3D9Api.swapChain != nullptr) {
    g_D3D9Calls.Release(g_D3D9Api.swapChain);
    g_D3D9Api.swapChain = nullptr;
  }
  if (g_D3D9Api.device != nullptr) {
    Log_AddUtf16(L"Direct3DDevice9 の解放 2\n");
    // A single Release covers both fields, since deviceEx is the same object under another type.
    // Both are then cleared, so a repeated call skips this block.
    g_D3D9Calls.Release(g_D3D9Api.device);
    g_D3D9Api.device = nullptr;
    g_D3D9Api.deviceEx = nullptr;
  }
  return 0;
}

int D3D9Dev_IsCreated() { return g_D3D9Api.device != nullptr ? 1 : 0; }
// Folds the HRESULT into a flag: D3D_OK gives 0, while D3DERR_DEVICELOST and D3DERR_DEVICENOTRESET
// both give 1. A caller that has to tell waiting from resetting needs the raw value from the table
// entry.
int D3D9Dev_TestCooperativeLevel() { return g_D3D9Calls.TestCooperativeLevel() != D3D_OK ? 1 : 0; }
HRESULT D3D9Dev_SetMaximumFrameLatency(UINT latency) { return g_D3D9Calls.SetMaximumFrameLatency(latency); }
HRESULT D3D9Dev_PresentSwapChain(const RECT* source, const RECT* destination, HWND window) {
  // Tested here because the default entry calls straight through the chain pointer.
  if (g_D3D9Api.swapChain == nullptr) return D3DERR_INVALIDCALL;
  // The null dirty region and zero flags are fixed, so a caller can choose only the rectangles and
  // the window.
  return g_D3D9Calls.SwapChainPresent(g_D3D9Api.swapChain, source, destination, window, nullptr, 0);
}

int D3D9Dev_CreateVertexBuffer_AnyThread(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                         IDirect3DVertexBuffer9** out, int loaderThread) {
  // Without a device the answer is -1 at once, and no call is handed to another thread.
  // CreateVertexBufferChecked repeats the test when it runs.
  if (g_D3D9Api.device == nullptr) return -1;
  return AnyThread<CreateVertexBufferChecked>(loaderThread, length, usage, fvf, pool, out);
}
int D3D9Dev_CreateIndexBuffer_AnyThread(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DIndexBuffer9** out, int loaderThread) {
  if (g_D3D9Api.device == nullptr) return -1;
  return AnyThread<CreateIndexBufferChecked>(loaderThread, length, usage, format, pool, out);
}
// The wrapper D3D9Dev_ColorFill itself is the target, so the raw HRESULT comes back unchanged.
// Unlike the buffer creations there is no device test on the way, so a device has to exist when
// the call runs.
HRESULT D3D9Dev_ColorFill_AnyThread(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour, int loaderThread) {
  return AnyThread<D3D9Dev_ColorFill>(loaderThread, surface, rect, colour);
}
HRESULT D3D9Dev_UpdateSurface_AnyThread(IDirect3DSurface9* source, const RECT* sourceRect,
                                        IDirect3DSurface9* destination, const POINT* point, int loaderThread) {
  return AnyThread<D3D9Dev_UpdateSurface>(loaderThread, source, sourceRect, destination, point);
}
HRESULT D3D9Dev_UpdateTexture_AnyThread(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination,
                                        int loaderThread) {
  return AnyThread<D3D9Dev_UpdateTexture>(loaderThread, source, destination);
}
// The out pointer is written by whichever thread runs the call, so it has to stay valid until
// then. The other creations below follow the same pattern.
HRESULT D3D9Dev_CreateTexture_AnyThread(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                        D3DPOOL pool, IDirect3DTexture9** out, HANDLE* shared, int loaderThread) {
  return AnyThread<D3D9Dev_CreateTexture>(loaderThread, width, height, levels, usage, format, pool, out, shared);
}
HRESULT D3D9Dev_CreateCubeTexture_AnyThread(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DCubeTexture9** out, HANDLE* shared, int loaderThread) {
  return AnyThread<D3D9Dev_CreateCubeTexture>(loaderThread, edge, levels, usage, format, pool, out, shared);
}
HRESULT D3D9Dev_CreateRenderTarget_AnyThread(UINT width, UINT height, D3DFORMAT format,
                                             D3DMULTISAMPLE_TYPE multisample, DWORD quality, BOOL lockable,
                                             IDirect3DSurface9** out, HANDLE* shared, int loaderThread) {
  return AnyThread<D3D9Dev_CreateRenderTarget>(loaderThread, width, height, format, multisample, quality, lockable,
                                               out, shared);
}
HRESULT D3D9Dev_CreateDepthStencilSurface_AnyThread(UINT width, UINT height, D3DFORMAT format,
                                                    D3DMULTISAMPLE_TYPE multisample, DWORD quality, BOOL discard,
                                                    IDirect3DSurface9** out, HANDLE* shared, int loaderThread) {
  return AnyThread<D3D9Dev_CreateDepthStencilSurface>(loaderThread, width, height, format, multisample, quality,
                                                      discard, out, shared);
}
HRESULT D3D9Dev_CreateOffscreenPlainSurface_AnyThread(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                      IDirect3DSurface9** out, HANDLE* shared, int loaderThread) {
  return AnyThread<D3D9Dev_CreateOffscreenPlainSurface>(loaderThread, width, height, format, pool, out, shared);
}
// The bytecode is passed as a bare pointer with no length, so the buffer behind it has to stay in
// place until the creation has run.
HRESULT D3D9Dev_CreateVertexShader_AnyThread(const DWORD* code, IDirect3DVertexShader9** out, int loaderThread) {
  return AnyThread<D3D9Dev_CreateVertexShader>(loaderThread, code, out);
}
HRESULT D3D9Dev_CreatePixelShader_AnyThread(const DWORD* code, IDirect3DPixelShader9** out, int loaderThread) {
  return AnyThread<D3D9Dev_CreatePixelShader>(loaderThread, code, out);
}

// ---------------------------------------------------------------------------------------------
// Objects.

ULONG D3D9Obj_Release_AnyThread(IUnknown* object, int loaderThread) {
  // The pointer is passed by value, so the caller's own variable still holds the old address
  // afterwards and has to be cleared there.
  return AnyThread<ReleaseObject>(loaderThread, object);
}
HRESULT D3D9Tex_GetSurfaceLevel(IDirect3DTexture9* texture, UINT level, IDirect3DSurface9** out) {
  return g_D3D9Calls.TexGetSurfaceLevel(texture, level, out);
}
HRESULT D3D9Tex_GetSurfaceLevel_AnyThread(IDirect3DTexture9* texture, UINT level, IDirect3DSurface9** out,
                                          int loaderThread) {
  return AnyThread<D3D9Tex_GetSurfaceLevel>(loaderThread, texture, level, out);
}
namespace {
// This and the four helpers after it exist to give AnyThread a compile-time target in front of a
// table entry. GetSurfaceLevel needs no helper, because its public direct form already serves as
// one.
HRESULT TexLockRect(IDirect3DTexture9* texture, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  return g_D3D9Calls.TexLockRect(texture, level, locked, rect, flags);
}
HRESULT TexUnlockRect(IDirect3DTexture9* texture, UINT level) { return g_D3D9Calls.TexUnlockRect(texture, level); }
HRESULT CubeGetCubeMapSurface(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                              IDirect3DSurface9** out) {
  return g_D3D9Calls.CubeGetCubeMapSurface(texture, face, level, out);
}
HRESULT CubeLockRect(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked,
                     const RECT* rect, DWORD flags) {
  return g_D3D9Calls.CubeLockRect(texture, face, level, locked, rect, flags);
}
HRESULT CubeUnlockRect(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level) {
  return g_D3D9Calls.CubeUnlockRect(texture, face, level);
}
}  // namespace
// The locked record is filled by the thread that makes the call, while the pixels it points to
// stay accessible until the matching D3D9Tex_UnlockRect_AnyThread for the same level.
HRESULT D3D9Tex_LockRect_AnyThread(IDirect3DTexture9* texture, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                   DWORD flags, int loaderThread) {
  return AnyThread<TexLockRect>(loaderThread, texture, level, locked, rect, flags);
}
HRESULT D3D9Tex_UnlockRect_AnyThread(IDirect3DTexture9* texture, UINT level, int loaderThread) {
  return AnyThread<TexUnlockRect>(loaderThread, texture, level);
}
HRESULT D3D9Cube_GetCubeMapSurface_AnyThread(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                             IDirect3DSurface9** out, int loaderThread) {
  return AnyThread<CubeGetCubeMapSurface>(loaderThread, texture, face, level, out);
}
HRESULT D3D9Cube_LockRect_AnyThread(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                    D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags, int loaderThread) {
  return AnyThread<CubeLockRect>(loaderThread, texture, face, level, locked, rect, flags);
}
HRESULT D3D9Cube_UnlockRect_AnyThread(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                      int loaderThread) {
  return AnyThread<CubeUnlockRect>(loaderThread, texture, face, level);
}
HRESULT D3D9Vol_LockBox(IDirect3DVolumeTexture9* texture, UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box,
                        DWORD flags) {
  return g_D3D9Calls.VolLockBox(texture, level, locked, box, flags);
}
HRESULT D3D9Vol_UnlockBox(IDirect3DVolumeTexture9* texture, UINT level) {
  return g_D3D9Calls.VolUnlockBox(texture, level);
}
HRESULT D3D9Surf_LockRect(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  return g_D3D9Calls.SurfLockRect(surface, locked, rect, flags);
}
// Goes through the public D3D9Surf_LockRect, so the direct and the threaded form share one table
// lookup.
HRESULT D3D9Surf_LockRect_AnyThread(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect,
                                    DWORD flags, int loaderThread) {
  return AnyThread<D3D9Surf_LockRect>(loaderThread, surface, locked, rect, flags);
}
HRESULT D3D9Surf_UnlockRect(IDirect3DSurface9* surface) { return g_D3D9Calls.SurfUnlockRect(surface); }
HRESULT D3D9Surf_UnlockRect_AnyThread(IDirect3DSurface9* surface, int loaderThread) {
  return AnyThread<D3D9Surf_UnlockRect>(loaderThread, surface);
}
HRESULT D3D9Surf_GetDesc(IDirect3DSurface9* surface, D3DSURFACE_DESC* desc) {
  return g_D3D9Calls.SurfGetDesc(surface, desc);
}
HRESULT D3D9Buf_Lock(IDirect3DResource9* buffer, UINT offset, UINT size, void** data, DWORD flags) {
  return g_D3D9Calls.BufLock(buffer, offset, size, data, flags);
}
// The buffer's type is examined inside the table entry, hence on the thread that runs the lock,
// not on the caller's.
HRESULT D3D9Buf_Lock_AnyThread(IDirect3DResource9* buffer, UINT offset, UINT size, void** data, DWORD flags,
                               int loaderThread) {
  return AnyThread<D3D9Buf_Lock>(loaderThread, buffer, offset, size, data, flags);
}
HRESULT D3D9Buf_Unlock(IDirect3DResource9* buffer) { return g_D3D9Calls.BufUnlock(buffer); }
HRESULT D3D9Buf_Unlock_AnyThread(IDirect3DResource9* buffer, int loaderThread) {
  return AnyThread<D3D9Buf_Unlock>(loaderThread, buffer);
}

}  // namespace DiVod
