#pragma once

// The output side of the Direct3D 11 back end: the windows that show the picture with their
// swap chains, and the depth buffer of the screen.
#include <d3d11.h>
#include <dxgi1_2.h>

namespace DiVod {

constexpr int D3D11MaxTargetWindows = 256;

struct D3D11TargetWindow {
  int InUse;
  HWND Window;
  int IsMainTarget;
  int ExclusiveFullScreen;
  IDXGISwapChain* SwapChain;
  DXGI_SWAP_CHAIN_DESC SwapChainDesc;
  IDXGIOutput* Output;
  IDXGIOutput1* Output1;
  ID3D11Texture2D* BackBuffer;
  D3D11_TEXTURE2D_DESC BackBufferDesc;
  ID3D11ShaderResourceView* BackBufferView;
  ID3D11RenderTargetView* BackBufferTarget;
};

extern D3D11TargetWindow g_D3D11TargetWindows[D3D11MaxTargetWindows];
extern int g_D3D11TargetWindowCount;
extern int g_D3D11MainTargetIndex;
// 1 while the main target's swap chain is in full-screen state.
extern int g_D3D11MainTargetFullScreen;

struct D3D11DepthBuffer {
  ID3D11Texture2D* Texture;
  ID3D11DepthStencilView* DepthStencilView;
  int Width, Height;
};
extern D3D11DepthBuffer g_D3D11DepthBuffer;

int Graphics_D3D11_TargetWindow_GetOrCreate(HWND window, int isMainTarget);
int Graphics_D3D11_TargetWindow_CreateSwapChain(int index);
int Graphics_D3D11_TargetWindow_SetupBuffers(int index);
int Graphics_D3D11_TargetWindow_ReleaseBuffers(int index);
int Graphics_D3D11_TargetWindow_ResizeBuffers(int index, int width, int height);
int Graphics_D3D11_TargetWindow_Rebuild(int index);
int Graphics_D3D11_TargetWindow_Release(HWND window, int index);
int Graphics_D3D11_TargetWindow_SetFullscreen(int fullScreen);

int Graphics_D3D11_DepthBuffer_Create();
int Graphics_D3D11_DepthBuffer_Release();

}  // namespace DiVod
