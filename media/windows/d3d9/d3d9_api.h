/*
 * Declares the table of function pointers, the free functions that call through it and the record
 * of Direct3D objects they act on. Three macro lists each describe a group of methods once;
 * expanded here they give the table's fields, and in the source file the default functions behind
 * them. The two device lists also give the D3D9Dev_ wrappers. Functions returning HRESULT pass on
 * Direct3D's own code, while those returning int answer 0, 1 or -1. The functions here load the
 * module and release the objects, but whoever creates the interface, device and swap chain stores
 * them in g_D3D9Api.
 */
#pragma once

// The thin layer between the Direct3D 9 back end and Direct3D 9: d3d9.dll, the interface, the
// device and its swap chain, and one free function for every method the back end calls. The
// `_AnyThread` forms hand the call to the main thread when a loader thread makes it.
//
// Every method call goes through one table of plain functions (`D3D9ApiCalls`), whose entries
// make the real calls; a test installs entries of its own (a recording layer with scripted
// answers) to drive the back end where the machine cannot: a refused 9Ex device, odd caps, a
// lost device, missing formats.
#include <d3d9.h>

namespace DiVod {

// The Direct3D 9 fields of the layer's global record. The layer holds one reference to each.
struct D3D9ApiGlobals {
  // Set by D3D9_LoadLibrary; null after a failed load or after D3D9_FreeLibrary. It has to outlive
  // the objects below, whose code is inside the module.
  HMODULE d3d9Module;
  // The field D3D9_IsCreated tests. It is set for a plain and for a 9Ex interface alike, so
  // adapter queries can use it without caring which one was made.
  IDirect3D9* direct3d9;
  // The same object as `direct3d9` when the interface came from Direct3DCreate9Ex.
  IDirect3D9Ex* direct3d9Ex;
  // The default device entries call through this pointer without a test, so it has to be set
  // before a D3D9Dev_ wrapper for a device method is used. D3D9Dev_IsCreated tells whether it is.
  IDirect3DDevice9* device;
  // The same object as `device` when it was made by CreateDeviceEx.
  IDirect3DDevice9Ex* deviceEx;
  // May be null while a device exists; D3D9Dev_PresentSwapChain then fails with
  // D3DERR_INVALIDCALL. The reference is dropped in D3D9Dev_ReleaseDevice, ahead of the device.
  IDirect3DSwapChain9* swapChain;
  // 1: Direct3D 9Ex is not tried (refused by the caller, or its device failed).
  int no9Ex;
};
// Shared by the whole back end and read anew on each call, so storing another device redirects the
// calls that follow. Release the old one through D3D9Dev_ReleaseDevice first: overwriting the
// pointer would lose its reference.
extern D3D9ApiGlobals g_D3D9Api;

// Device methods that only pass their arguments on: (result, name, parameters, arguments).
#define D3D9_API_DEVICE_CALLS(X)                                                                         \
  X(HRESULT, GetDeviceCaps, (D3DCAPS9 * caps), (caps))                                                   \
  X(HRESULT, BeginScene, (), ())                                                                         \
  X(HRESULT, EndScene, (), ())                                                                           \
  X(HRESULT, Clear, (DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil), \
    (count, rects, flags, colour, z, stencil))                                                           \
  X(HRESULT, Present, (const RECT* source, const RECT* destination, HWND window, const RGNDATA* dirty),  \
    (source, destination, window, dirty))                                                                \
  X(HRESULT, ColorFill, (IDirect3DSurface9 * surface, const RECT* rect, D3DCOLOR colour), (surface, rect, colour)) \
  X(HRESULT, StretchRect, (IDirect3DSurface9 * source, const RECT* sourceRect, IDirect3DSurface9* destination, \
                           const RECT* destinationRect, D3DTEXTUREFILTERTYPE filter),                    \
    (source, sourceRect, destination, destinationRect, filter))                                          \
  X(HRESULT, UpdateSurface, (IDirect3DSurface9 * source, const RECT* sourceRect, IDirect3DSurface9* destination, \
                             const POINT* point),                                                        \
    (source, sourceRect, destination, point))                                                            \
  X(HRESULT, UpdateTexture, (IDirect3DBaseTexture9 * source, IDirect3DBaseTexture9* destination),       \
    (source, destination))                                                                               \
  X(HRESULT, GetRenderTargetData, (IDirect3DSurface9 * target, IDirect3DSurface9* destination), (target, destination)) \
  X(HRESULT, SetRenderTarget, (DWORD index, IDirect3DSurface9* surface), (index, surface))               \
  X(HRESULT, SetDepthStencilSurface, (IDirect3DSurface9 * surface), (surface))                           \
  X(HRESULT, SetViewport, (const D3DVIEWPORT9* viewport), (viewport))                                    \
  X(HRESULT, SetScissorRect, (const RECT* rect), (rect))                                                 \
  X(HRESULT, SetTransform, (D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix), (state, matrix))      \
  X(HRESULT, SetMaterial, (const D3DMATERIAL9* material), (material))                                    \
  X(HRESULT, GetMaterial, (D3DMATERIAL9 * material), (material))                                         \
  X(HRESULT, SetLight, (DWORD index, const D3DLIGHT9* light), (index, light))                            \
  X(HRESULT, LightEnable, (DWORD index, BOOL enable), (index, enable))                                   \
  X(HRESULT, SetRenderState, (D3DRENDERSTATETYPE state, DWORD value), (state, value))                    \
  X(HRESULT, SetSamplerState, (DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value), (sampler, type, value)) \
  X(HRESULT, SetTextureStageState, (DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value), (stage, type, value)) \
  X(HRESULT, SetTexture, (DWORD stage, IDirect3DBaseTexture9* texture), (stage, texture))                \
  X(HRESULT, SetFVF, (DWORD fvf), (fvf))                                                                 \
  X(HRESULT, SetVertexDeclaration, (IDirect3DVertexDeclaration9 * declaration), (declaration))           \
  X(HRESULT, SetStreamSource, (UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride),   \
    (stream, buffer, offset, stride))                                                                    \
  X(HRESULT, SetIndices, (IDirect3DIndexBuffer9 * buffer), (buffer))                                     \
  X(HRESULT, SetVertexShader, (IDirect3DVertexShader9 * shader), (shader))                               \
  X(HRESULT, SetPixelShader, (IDirect3DPixelShader9 * shader), (shader))                                 \
  X(HRESULT, SetVertexShaderConstantF, (UINT start, const float* data, UINT count), (start, data, count)) \
  X(HRESULT, SetVertexShaderConstantI, (UINT start, const int* data, UINT count), (start, data, count))   \
  X(HRESULT, SetVertexShaderConstantB, (UINT start, const BOOL* data, UINT count), (start, data, count))  \
  X(HRESULT, SetPixelShaderConstantF, (UINT start, const float* data, UINT count), (start, data, count))  \
  X(HRESULT, SetPixelShaderConstantI, (UINT start, const int* data, UINT count), (start, data, count))    \
  X(HRESULT, SetPixelShaderConstantB, (UINT start, const BOOL* data, UINT count), (start, data, count))   \
  X(HRESULT, DrawPrimitiveUP, (D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride),    \
    (type, count, vertices, stride))                                                                     \
  X(HRESULT, DrawIndexedPrimitive, (D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertexCount, \
                                    UINT startIndex, UINT count),                                        \
    (type, baseVertex, minIndex, vertexCount, startIndex, count))                                        \
  X(HRESULT, DrawIndexedPrimitiveUP, (D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT count, \
                                      const void* indices, D3DFORMAT indexFormat, const void* vertices,  \
                                      UINT stride),                                                      \
    (type, minIndex, vertexCount, count, indices, indexFormat, vertices, stride))                        \
  X(HRESULT, SetDialogBoxMode, (BOOL enable), (enable))

// Device methods that hand out an object: (name, parameters, arguments, the out parameter).
#define D3D9_API_DEVICE_OBJECT_CALLS(X)                                                                  \
  X(GetBackBuffer, (UINT chain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out),           \
    (chain, index, type, out), out)                                                                      \
  X(GetSwapChain, (UINT chain, IDirect3DSwapChain9** out), (chain, out), out)                            \
  X(GetDepthStencilSurface, (IDirect3DSurface9 * *out), (out), out)                                      \
  X(CreateTexture, (UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,   \
                    IDirect3DTexture9** out, HANDLE* shared),                                            \
    (width, height, levels, usage, format, pool, out, shared), out)                                      \
  X(CreateCubeTexture, (UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,             \
                        IDirect3DCubeTexture9** out, HANDLE* shared),                                    \
    (edge, levels, usage, format, pool, out, shared), out)                                               \
  X(CreateVolumeTexture, (UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format, \
                          D3DPOOL pool, IDirect3DVolumeTexture9** out, HANDLE* shared),                  \
    (width, height, depth, levels, usage, format, pool, out, shared), out)                               \
  X(CreateRenderTarget, (UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,     \
                         DWORD quality, BOOL lockable, IDirect3DSurface9** out, HANDLE* shared),         \
    (width, height, format, multisample, quality, lockable, out, shared), out)                           \
  X(CreateDepthStencilSurface, (UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample, \
                                DWORD quality, BOOL discard, IDirect3DSurface9** out, HANDLE* shared),   \
    (width, height, format, multisample, quality, discard, out, shared), out)                            \
  X(CreateOffscreenPlainSurface, (UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,               \
                                  IDirect3DSurface9** out, HANDLE* shared),                              \
    (width, height, format, pool, out, shared), out)                                                     \
  X(CreateVertexBuffer, (UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out, \
                         HANDLE* shared),                                                                \
    (length, usage, fvf, pool, out, shared), out)                                                        \
  X(CreateIndexBuffer, (UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** out, \
                        HANDLE* shared),                                                                 \
    (length, usage, format, pool, out, shared), out)                                                     \
  X(CreateVertexDeclaration, (const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out),    \
    (elements, out), out)                                                                                \
  X(CreateVertexShader, (const DWORD* code, IDirect3DVertexShader9** out), (code, out), out)             \
  X(CreatePixelShader, (const DWORD* code, IDirect3DPixelShader9** out), (code, out), out)

// Interface methods: (result, name, parameters, arguments); the table field is `D3D9<name>`.
#define D3D9_API_INTERFACE_CALLS(X)                                                                      \
  X(HRESULT, GetAdapterIdentifier, (UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9 * identifier),     \
    (adapter, flags, identifier))                                                                        \
  X(HMONITOR, GetAdapterMonitor, (UINT adapter), (adapter))                                              \
  X(HRESULT, GetDeviceCaps, (UINT adapter, D3DDEVTYPE type, D3DCAPS9 * caps), (adapter, type, caps))     \
  X(HRESULT, CheckDeviceFormat, (UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,    \
                                 D3DRESOURCETYPE resourceType, D3DFORMAT format),                        \
    (adapter, type, adapterFormat, usage, resourceType, format))                                         \
  X(HRESULT, CheckDepthStencilMatch, (UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,            \
                                      D3DFORMAT targetFormat, D3DFORMAT depthFormat),                    \
    (adapter, type, adapterFormat, targetFormat, depthFormat))                                           \
  X(HRESULT, CheckDeviceMultiSampleType, (UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed, \
                                          D3DMULTISAMPLE_TYPE multisample, DWORD * levels),              \
    (adapter, type, format, windowed, multisample, levels))                                              \
  X(UINT, GetAdapterModeCount, (UINT adapter, D3DFORMAT format), (adapter, format))                      \
  X(HRESULT, GetAdapterDisplayMode, (UINT adapter, D3DDISPLAYMODE * mode), (adapter, mode))

// One function pointer per call, with no context argument: the default entries find their object
// in g_D3D9Api, and a replacement has to keep its state in globals too. Interface methods carry
// the prefix D3D9 in their field names because GetDeviceCaps occurs both in the device list and in
// the interface list; without the prefix the struct would declare that member twice.
struct D3D9ApiCalls {
// Makes a pointer field of each entry: EndScene becomes HRESULT(*EndScene)(), and
// GetAdapterModeCount from the interface list becomes UINT(*D3D9GetAdapterModeCount)(UINT adapter,
// D3DFORMAT format).
#define D3D9_API_FIELD(result, name, parameters, arguments) result(*name) parameters;
  D3D9_API_DEVICE_CALLS(D3D9_API_FIELD)
#undef D3D9_API_FIELD
#define D3D9_API_OBJECT_FIELD(name, parameters, arguments, out) HRESULT(*name) parameters;
  D3D9_API_DEVICE_OBJECT_CALLS(D3D9_API_OBJECT_FIELD)
#undef D3D9_API_OBJECT_FIELD
#define D3D9_API_INTERFACE_FIELD(result, name, parameters, arguments) result(*D3D9##name) parameters;
  D3D9_API_INTERFACE_CALLS(D3D9_API_INTERFACE_FIELD)
#undef D3D9_API_INTERFACE_FIELD
  HRESULT (*CreateDevice)(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* parameters,
                          IDirect3DDevice9** out);
  // Differs from CreateDevice in the extra display mode and in the type of out. The object
  // delivered is also an IDirect3DDevice9, which is why one reference can serve both device fields
  // of D3D9ApiGlobals.
  HRESULT (*CreateDeviceEx)(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                            D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* mode, IDirect3DDevice9Ex** out);
  // Gives the raw HRESULT, so D3DERR_DEVICELOST and D3DERR_DEVICENOTRESET can still be told apart
  // here; the wrapper D3D9Dev_TestCooperativeLevel reports both as 1.
  HRESULT (*TestCooperativeLevel)();
  // Takes the chain as an argument, unlike the device entries, which find their object in the
  // global record.
  HRESULT (*SwapChainPresent)(IDirect3DSwapChain9* chain, const RECT* source, const RECT* destination, HWND window,
                              const RGNDATA* dirty, DWORD flags);
  // Exists on the Ex device only: the default entry calls through g_D3D9Api.deviceEx, which has to
  // be set.
  HRESULT (*SetMaximumFrameLatency)(UINT latency);

  // Modules and entry points.
  HMODULE (*LoadLibraryW)(const wchar_t* name);
  // Answers null when the module does not export the name. That result has to be tested before it
  // goes to CallCreate9 or CallCreate9Ex, which call the address as it is.
  FARPROC (*GetProcAddress)(HMODULE module, const char* name);
  // Follows the Win32 convention, nonzero for success, which is the reverse of the 0 for success
  // used by D3D9_FreeLibrary.
  BOOL (*FreeLibrary)(HMODULE module);
  // Calls an address obtained from GetProcAddress as Direct3DCreate9. Keeping the call in the
  // table lets a test answer without a real function behind the address. Null means that no
  // interface was made.
  IDirect3D9* (*CallCreate9)(FARPROC function, UINT version);
  // The same for Direct3DCreate9Ex, which reports through an HRESULT. On success the object in out
  // can fill both direct3d9 and direct3d9Ex, as the Ex interface derives from the plain one.
  HRESULT (*CallCreate9Ex)(FARPROC function, UINT version, IDirect3D9Ex** out);

  // Objects.
  ULONG (*Release)(IUnknown* object);
  // On success the surface comes with a reference of its own, which the caller has to release;
  // releasing the texture does not do that.
  HRESULT (*TexGetSurfaceLevel)(IDirect3DTexture9* texture, UINT level, IDirect3DSurface9** out);
  // Locks one mip level; a null rect stands for the whole level. The pitch in the locked record is
  // the byte distance between rows and can exceed the width in bytes, so rows have to be stepped
  // by the pitch. A 100-pixel row at 4 bytes per pixel holds 400 bytes, yet the pitch may be 512.
  HRESULT (*TexLockRect)(IDirect3DTexture9* texture, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                         DWORD flags);
  // Ends the lock on the same level. The pointer from TexLockRect must not be used afterwards.
  HRESULT (*TexUnlockRect)(IDirect3DTexture9* texture, UINT level);
  // Picks one of the six faces and a mip level; as with TexGetSurfaceLevel, the surface delivered
  // has to be released separately.
  HRESULT (*CubeGetCubeMapSurface)(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                   IDirect3DSurface9** out);
  // Each pair of face and level is locked on its own, so filling a complete cube map with 3 levels
  // takes 6 x 3 = 18 locks, each with its unlock.
  HRESULT (*CubeLockRect)(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                          D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
  HRESULT (*CubeUnlockRect)(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level);
  // The volume form adds a slice pitch to the row pitch: the byte at row y of slice z starts at z
  // times the slice pitch plus y times the row pitch.
  HRESULT (*VolLockBox)(IDirect3DVolumeTexture9* texture, UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box,
                        DWORD flags);
  HRESULT (*VolUnlockBox)(IDirect3DVolumeTexture9* texture, UINT level);
  // A surface has no levels, so only the rectangle selects what is locked; null means all of it.
  HRESULT (*SurfLockRect)(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
  HRESULT (*SurfUnlockRect)(IDirect3DSurface9* surface);
  // Fills desc with the surface's format, size, pool and the like, without locking it.
  HRESULT (*SurfGetDesc)(IDirect3DSurface9* surface, D3DSURFACE_DESC* desc);
  // Vertex or index buffers.
  HRESULT (*BufLock)(IDirect3DResource9* buffer, UINT offset, UINT size, void** data, DWORD flags);
  // Takes the same buffer object as BufLock. The default entry asks the object for its type again,
  // so the caller need not remember which kind it was.
  HRESULT (*BufUnlock)(IDirect3DResource9* buffer);
};

// The calls in use: the real ones unless a test installed its own.
extern D3D9ApiCalls g_D3D9Calls;
// The table that makes the real calls.
const D3D9ApiCalls& D3D9Api_RealCalls();

// Library and interface.
int D3D9_LoadLibrary();
// Call it after the device and the interface have been released: unloading d3d9.dll removes the
// code their Release methods run. Does nothing and still answers 0 when no module is loaded.
int D3D9_FreeLibrary();
// Clears both interface pointers with one Release, and may be called when there is none. It does
// not touch the device, which D3D9Dev_ReleaseDevice handles.
int D3D9_ReleaseInterface();
// 1 when an interface is stored, plain or 9Ex, else 0. Says nothing about a device.
int D3D9_IsCreated();
// 1 only when the interface is a 9Ex one. The device is recorded separately, so this does not
// prove that deviceEx is set.
int D3D9_IsExCreated();
// This and the four queries after it need the interface but no device, so they can be used to
// choose an adapter and formats beforehand. The wrappers are written by hand; the list's remaining
// methods, such as GetAdapterModeCount, are reached through their table fields.
HRESULT D3D9_GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier);
// The one query here that returns a handle and not an HRESULT, so the success macros do not apply
// to it.
HMONITOR D3D9_GetAdapterMonitor(UINT adapter);
// Describes what an adapter and device type offer before a device exists; D3D9Dev_GetDeviceCaps
// asks the device already made.
HRESULT D3D9_GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps);
// adapterFormat is the display mode's format, format the one being asked about. D3D_OK means that
// the combination with this usage and resource type is supported.
HRESULT D3D9_CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                               D3DRESOURCETYPE resourceType, D3DFORMAT format);
// Answers whether a depth format can be used together with a render target format. Both formats
// should first pass D3D9_CheckDeviceFormat, as this tests only the pairing.
HRESULT D3D9_CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT targetFormat,
                                    D3DFORMAT depthFormat);

// Device: the method of the same name on the device.
#define D3D9_API_DEVICE_WRAPPER(result, name, parameters, arguments) result D3D9Dev_##name parameters;
// Declares, for instance, HRESULT D3D9Dev_BeginScene(). The helper macro is undefined right after
// use because the source file defines the same name again, there with a function body.
D3D9_API_DEVICE_CALLS(D3D9_API_DEVICE_WRAPPER)
#undef D3D9_API_DEVICE_WRAPPER
#define D3D9_API_OBJECT_WRAPPER(name, parameters, arguments, out) HRESULT D3D9Dev_##name parameters;
D3D9_API_DEVICE_OBJECT_CALLS(D3D9_API_OBJECT_WRAPPER)
#undef D3D9_API_OBJECT_WRAPPER
int D3D9Dev_ReleaseDevice();
// Tests only that a device is stored. A lost device still gives 1, so D3D9Dev_TestCooperativeLevel
// has to be asked as well before drawing.
int D3D9Dev_IsCreated();
// 1 when the device is not usable (lost, or waiting for a reset), else 0.
int D3D9Dev_TestCooperativeLevel();
// Needs a device made by CreateDeviceEx, since the call goes through deviceEx without a test.
HRESULT D3D9Dev_SetMaximumFrameLatency(UINT latency);
// Presents swap chain 0; D3DERR_INVALIDCALL without one.
HRESULT D3D9Dev_PresentSwapChain(const RECT* source, const RECT* destination, HWND window);

// The buffer creations answer 0 or -1 (also without a device), from either thread.
int D3D9Dev_CreateVertexBuffer_AnyThread(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                         IDirect3DVertexBuffer9** out, int loaderThread);
// The 0 or -1 is not an HRESULT test in disguise: -1 carries no Direct3D error code, so it should
// not be decoded or logged as one.
int D3D9Dev_CreateIndexBuffer_AnyThread(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DIndexBuffer9** out, int loaderThread);
// Passes on the raw HRESULT, as do the other HRESULT forms below; loaderThread is used only for
// choosing the thread and does not reach Direct3D. The surface and rectangle have to stay valid
// until the call has run.
HRESULT D3D9Dev_ColorFill_AnyThread(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour, int loaderThread);
// Source and destination go in Direct3D's order, source first. A null sourceRect means the whole
// source, and a null point the top left corner of the destination.
HRESULT D3D9Dev_UpdateSurface_AnyThread(IDirect3DSurface9* source, const RECT* sourceRect,
                                        IDirect3DSurface9* destination, const POINT* point, int loaderThread);
// Takes whole textures, with no rectangle or level to choose. Direct3D copies from a system-memory
// texture to one in the default pool.
HRESULT D3D9Dev_UpdateTexture_AnyThread(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination,
                                        int loaderThread);
// levels 0 asks for the full mip chain: a 256 x 256 texture then gets 9 levels, from 256 down to
// 1. The texture in out belongs to the caller.
HRESULT D3D9Dev_CreateTexture_AnyThread(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                        D3DPOOL pool, IDirect3DTexture9** out, HANDLE* shared, int loaderThread);
// One edge length serves for width and height, as cube faces are square.
HRESULT D3D9Dev_CreateCubeTexture_AnyThread(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DCubeTexture9** out, HANDLE* shared, int loaderThread);
// lockable has to be nonzero if the surface is to be locked with D3D9Surf_LockRect later on.
HRESULT D3D9Dev_CreateRenderTarget_AnyThread(UINT width, UINT height, D3DFORMAT format,
                                             D3DMULTISAMPLE_TYPE multisample, DWORD quality, BOOL lockable,
                                             IDirect3DSurface9** out, HANDLE* shared, int loaderThread);
// The BOOL here is discard, in the place where D3D9Dev_CreateRenderTarget_AnyThread has lockable;
// the types are the same, so the compiler does not notice a mix-up.
HRESULT D3D9Dev_CreateDepthStencilSurface_AnyThread(UINT width, UINT height, D3DFORMAT format,
                                                    D3DMULTISAMPLE_TYPE multisample, DWORD quality, BOOL discard,
                                                    IDirect3DSurface9** out, HANDLE* shared, int loaderThread);
// Takes a pool in place of the multisample settings, which makes it the form for surfaces in
// system memory, such as the destination of GetRenderTargetData.
HRESULT D3D9Dev_CreateOffscreenPlainSurface_AnyThread(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                      IDirect3DSurface9** out, HANDLE* shared, int loaderThread);
// code is compiled shader bytecode, not source text. It carries its own end token, which is why no
// length is passed.
HRESULT D3D9Dev_CreateVertexShader_AnyThread(const DWORD* code, IDirect3DVertexShader9** out, int loaderThread);
HRESULT D3D9Dev_CreatePixelShader_AnyThread(const DWORD* code, IDirect3DPixelShader9** out, int loaderThread);

// Objects.
ULONG D3D9Obj_Release_AnyThread(IUnknown* object, int loaderThread);
// Runs on the calling thread; the _AnyThread form below is the one for loader threads. Either way
// the surface delivered has to be released.
HRESULT D3D9Tex_GetSurfaceLevel(IDirect3DTexture9* texture, UINT level, IDirect3DSurface9** out);
HRESULT D3D9Tex_GetSurfaceLevel_AnyThread(IDirect3DTexture9* texture, UINT level, IDirect3DSurface9** out,
                                          int loaderThread);
// Each successful lock needs one unlock of the same level before the texture is used for drawing.
// The locked record and the rectangle have to stay valid until the call has run.
HRESULT D3D9Tex_LockRect_AnyThread(IDirect3DTexture9* texture, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                   DWORD flags, int loaderThread);
HRESULT D3D9Tex_UnlockRect_AnyThread(IDirect3DTexture9* texture, UINT level, int loaderThread);
HRESULT D3D9Cube_GetCubeMapSurface_AnyThread(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                             IDirect3DSurface9** out, int loaderThread);
// face comes before level, and both have to be repeated unchanged in
// D3D9Cube_UnlockRect_AnyThread.
HRESULT D3D9Cube_LockRect_AnyThread(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                    D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags, int loaderThread);
HRESULT D3D9Cube_UnlockRect_AnyThread(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                      int loaderThread);
// The volume calls come in the direct form only, so they run on whichever thread calls them.
HRESULT D3D9Vol_LockBox(IDirect3DVolumeTexture9* texture, UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box,
                        DWORD flags);
HRESULT D3D9Vol_UnlockBox(IDirect3DVolumeTexture9* texture, UINT level);
HRESULT D3D9Surf_LockRect(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
HRESULT D3D9Surf_LockRect_AnyThread(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect,
                                    DWORD flags, int loaderThread);
// Belongs after a successful D3D9Surf_LockRect; the pixel pointer from that lock ends here.
HRESULT D3D9Surf_UnlockRect(IDirect3DSurface9* surface);
HRESULT D3D9Surf_UnlockRect_AnyThread(IDirect3DSurface9* surface, int loaderThread);
// Direct form only. The result has to be tested before desc is read, as a failed call need not
// fill it.
HRESULT D3D9Surf_GetDesc(IDirect3DSurface9* surface, D3DSURFACE_DESC* desc);
// offset and size count bytes, not vertices or indices: vertices 10 to 14 at a stride of 32 are
// offset 320 and size 160. Zero for both locks the whole buffer. The buffer has to be a vertex or
// an index buffer, as the default entry treats whatever is not the first as the second.
HRESULT D3D9Buf_Lock(IDirect3DResource9* buffer, UINT offset, UINT size, void** data, DWORD flags);
HRESULT D3D9Buf_Lock_AnyThread(IDirect3DResource9* buffer, UINT offset, UINT size, void** data, DWORD flags,
                               int loaderThread);
// Ends the lock made by D3D9Buf_Lock, after which the data pointer is no longer valid.
HRESULT D3D9Buf_Unlock(IDirect3DResource9* buffer);
HRESULT D3D9Buf_Unlock_AnyThread(IDirect3DResource9* buffer, int loaderThread);

}  // namespace DiVod
