// The `_AnyThread` wrappers: with the loader-thread flag clear they are the plain wrappers; set,
// the call travels to the main thread as a main-thread request and the loader waits for its
// result, so the single-threaded device and the live counts are only touched there.
#include <cstring>

#include "media/base/main_thread_call.h"
#include "media/windows/d3d11/d3d11_api.h"

namespace DiVod {

namespace {

// The clears take their colour and depth by address; the main-thread half copies them first.
void ClearRenderTargetByAddress(ID3D11RenderTargetView* view, const FLOAT* colour) {
  // An array on the main thread's stack, so the wrapper reads its own four floats and not the
  // caller's.
  FLOAT copy[4];
  // The size is taken from copy, an array of 16 bytes. colour is a pointer, so its sizeof would be
  // 8 in a 64-bit build and only red and green would be copied.
  std::memcpy(copy, colour, sizeof(copy));
  D3D11Ctx_ClearRenderTargetView(view, copy);
}
// Stands in for the plain wrapper because depth arrives here as a pointer, where
// D3D11Ctx_ClearDepthStencilView takes the value.
void ClearDepthStencilByAddress(ID3D11DepthStencilView* view, UINT flags, const FLOAT* depth, UINT8 stencil) {
  D3D11Ctx_ClearDepthStencilView(view, flags, *depth, stencil);
}

}  // namespace

HRESULT D3D11Ctx_Map_AnyThread(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                               D3D11_MAPPED_SUBRESOURCE* mapped, int loaderThread) {
  // mapped is filled on the main thread before the loader goes on. The loader may then write to
  // the mapped memory itself; it is just the Map and Unmap calls that have to run on the main
  // thread. The pointer is dead once Unmap has run.
  return AnyThread<D3D11Ctx_Map>(loaderThread, resource, subresource, type, flags, mapped);
}
int D3D11Ctx_Unmap_AnyThread(ID3D11Resource* resource, UINT subresource, int loaderThread) {
  return AnyThread<D3D11Ctx_Unmap>(loaderThread, resource, subresource);
}
int D3D11Ctx_UpdateSubresource_AnyThread(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box,
                                         const void* data, UINT rowPitch, UINT depthPitch, int loaderThread) {
  // box and data stay the caller's memory and are read on the main thread, which works because the
  // caller does not return until the update call is done. A null box means the whole subresource.
  return AnyThread<D3D11Ctx_UpdateSubresource>(loaderThread, resource, subresource, box, data, rowPitch, depthPitch);
}
int D3D11Ctx_ClearRenderTargetView_AnyThread(ID3D11RenderTargetView* view, const FLOAT colour[4], int loaderThread) {
  // Names the helper above and not the plain wrapper, so the colour passes through the local copy.
  return AnyThread<ClearRenderTargetByAddress>(loaderThread, view, colour);
}
int D3D11Ctx_ClearDepthStencilView_AnyThread(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, UINT8 stencil,
                                             int loaderThread) {
  // Points at this function's own parameter, which lives until the return and so outlasts the
  // wait. The variable also gives the argument the exact type const FLOAT*, where &depth alone
  // would be FLOAT*.
  const FLOAT* depthAddress = &depth;
  return AnyThread<ClearDepthStencilByAddress>(loaderThread, view, flags, depthAddress, stencil);
}

HRESULT D3D11Dev_CreateBuffer_AnyThread(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                        ID3D11Buffer** out, int loaderThread) {
  // The wrapper is a template argument, so its signature is known at compile time and the
  // arguments must follow in its order, after the flag. desc, data and the memory data points to
  // must stay unchanged until the return.
  return AnyThread<D3D11Dev_CreateBuffer>(loaderThread, desc, data, out);
}
HRESULT D3D11Dev_CreateTexture2D_AnyThread(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                           ID3D11Texture2D** out, int loaderThread) {
  return AnyThread<D3D11Dev_CreateTexture2D>(loaderThread, desc, data, out);
}
HRESULT D3D11Dev_CreateTexture3D_AnyThread(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                           ID3D11Texture3D** out, int loaderThread) {
  return AnyThread<D3D11Dev_CreateTexture3D>(loaderThread, desc, data, out);
}
HRESULT D3D11Dev_CreateShaderResourceView_AnyThread(ID3D11Resource* resource,
                                                    const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                    ID3D11ShaderResourceView** out, int loaderThread) {
  // The caller must hold its reference to resource during the whole call, since the main thread
  // uses the pointer while the loader waits.
  return AnyThread<D3D11Dev_CreateShaderResourceView>(loaderThread, resource, desc, out);
}
HRESULT D3D11Dev_CreateRenderTargetView_AnyThread(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                                  ID3D11RenderTargetView** out, int loaderThread) {
  return AnyThread<D3D11Dev_CreateRenderTargetView>(loaderThread, resource, desc, out);
}
HRESULT D3D11Dev_CreateDepthStencilView_AnyThread(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                                  ID3D11DepthStencilView** out, int loaderThread) {
  return AnyThread<D3D11Dev_CreateDepthStencilView>(loaderThread, resource, desc, out);
}
HRESULT D3D11Dev_CreateVertexShader_AnyThread(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                              ID3D11VertexShader** out, int loaderThread) {
  // Direct3D keeps what it needs from the bytecode, so the loader may free code as soon as this
  // returns.
  return AnyThread<D3D11Dev_CreateVertexShader>(loaderThread, code, size, linkage, out);
}
HRESULT D3D11Dev_CreateGeometryShader_AnyThread(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                                ID3D11GeometryShader** out, int loaderThread) {
  return AnyThread<D3D11Dev_CreateGeometryShader>(loaderThread, code, size, linkage, out);
}
HRESULT D3D11Dev_CreatePixelShader_AnyThread(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                             ID3D11PixelShader** out, int loaderThread) {
  return AnyThread<D3D11Dev_CreatePixelShader>(loaderThread, code, size, linkage, out);
}
int D3D11Dev_CheckMultisampleParams_AnyThread(DXGI_FORMAT format, UINT* count, UINT* quality, int strict,
                                              int loaderThread) {
  // count and quality are the loader's own variables, read and changed from the main thread. The
  // loader must not share them with a third thread meanwhile.
  return AnyThread<D3D11Dev_CheckMultisampleParams>(loaderThread, format, count, quality, strict);
}

ULONG D3D11Obj_ReleaseBuffer_AnyThread(ID3D11Buffer* object, int loaderThread) {
  // The count is lowered and the reference dropped in one main-thread step. Afterwards object may
  // be gone, so the caller has to forget the pointer whatever number comes back.
  return AnyThread<D3D11Obj_ReleaseBuffer>(loaderThread, object);
}
ULONG D3D11Obj_ReleaseTexture2D_AnyThread(ID3D11Texture2D* object, int loaderThread) {
  return AnyThread<D3D11Obj_ReleaseTexture2D>(loaderThread, object);
}
ULONG D3D11Obj_ReleaseTexture3D_AnyThread(ID3D11Texture3D* object, int loaderThread) {
  return AnyThread<D3D11Obj_ReleaseTexture3D>(loaderThread, object);
}
ULONG D3D11Obj_ReleaseDepthStencilView_AnyThread(ID3D11DepthStencilView* object, int loaderThread) {
  // A depth view holds a reference to its texture, so the texture's memory can stay in use until
  // this has run, even if the texture was released first.
  return AnyThread<D3D11Obj_ReleaseDepthStencilView>(loaderThread, object);
}
ULONG D3D11Obj_ReleaseVertexShader_AnyThread(ID3D11VertexShader* object, int loaderThread) {
  return AnyThread<D3D11Obj_ReleaseVertexShader>(loaderThread, object);
}
ULONG D3D11Obj_ReleasePixelShader_AnyThread(ID3D11PixelShader* object, int loaderThread) {
  // The context keeps a shader alive while it is bound, so releasing one that is still set does
  // not pull it out from under a draw.
  return AnyThread<D3D11Obj_ReleasePixelShader>(loaderThread, object);
}

}  // namespace DiVod
