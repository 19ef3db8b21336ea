#pragma once

// Direct3D 9 device creation and the hardware probe: the interface (9Ex, else plain), the device
// for the screen with its fall-backs, the caps and the capability fields of the graphics state,
// the texture-format table with its log lines, the back-buffer lock test and the multisample
// fitting of graph textures.
#include <d3d9.h>

#include <cstdint>

namespace DiVod {

// Texture-format indexes a graph's image carries.
constexpr int D3D9TextureFormatCount = 54;

// What the probe found for the device in use.
struct D3D9RendererGlobals {
  D3DCAPS9 caps;
  DWORD adapterVertexShaderVersion;
  // 1: the device was made with mixed vertex processing, 0: software.
  int hardwareVertexProcessing;
  int textureBlendStageCount;
  int stageTempRegister;
  int nativeSubtract;
  int vertexShader20, pixelShader20, vertexShader30, pixelShader30;
  // 1 when reading the back buffer by locking it measured faster.
  int backBufferLock;
  D3DFORMAT backBufferFormat;
  D3DFORMAT textureFormats[D3D9TextureFormatCount];
  IDirect3DSurface9* backBuffer;
  // The screen's depth surface, its sides powers of two.
  IDirect3DSurface9* depthSurface;
  int depthWidth, depthHeight;
  // 128 x 128 x 128: each RGB colour at full brightness, for the pixel shaders.
  IDirect3DVolumeTexture9* brightnessVolume;
  // Added to the x of the left and the right end of every span a circle or an ellipse draws.
  float spanStart, spanEnd;
  // The screen drawn at its own size when the window shows it at another.
  IDirect3DSurface9* subBackBuffer;
  IDirect3DTexture9* subBackBufferTexture;
  // Set when the device is made: the graphs of Theora movies are made drawable, so that a
  // decoder's picture kept on the device can be stretched into their textures.
  int theoraMovieDrawable;
};
extern D3D9RendererGlobals g_D3D9Renderer;

int D3D9_CreateInterface();
// 0; -1 failure; -2: try again without 9Ex.
int D3D9Dev_CreateForScreen();
// 0; -1 failure; -2 when the device creation asked for a plain interface.
int Graphics_D3D9_CreateDeviceAndProbe();
// Sends the whole cached device state to a freshly created device; -1 without one.
int Graphics_D3D9_RestoreStates();
int Graphics_D3D9_DepthFormatCheck(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT targetFormat,
                                   D3DFORMAT depthFormat);
// Sample count and quality fitted to what the adapter offers for the format and the 16-bit depth
// format; failAtOnce: -1 instead of lowering the count.
int D3D9_FitMultiSampleSettings(D3DFORMAT format, int* count, DWORD* quality, int failAtOnce);
int D3D9_FitMultiSampleSettings_AnyThread(D3DFORMAT format, int* count, DWORD* quality, int failAtOnce,
                                          int loaderThread);
// The texture-format table and its log lines (part of the probe); -1 when a required entry is
// missing.
int Graphics_D3D9_ChooseTextureFormats();
// The back-buffer lock test (part of the probe).
void Graphics_D3D9_TestBackBufferLock();
// The smallest power of two (from 1) not below size: the sides of the depth surface and of a
// power-of-two sub back buffer.
int D3D9_PowerOfTwoNotBelow(int size);
// The `D3DFMT_` name of a format the probe logs.
const wchar_t* D3D9_FormatName(D3DFORMAT format);

// The counter the back-buffer lock test times both transfers with: System_GetPerfCounter.
using D3D9CounterFunction = uint64_t (*)();
extern D3D9CounterFunction g_D3D9LockProbeCounter;

}  // namespace DiVod
