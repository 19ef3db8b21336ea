#pragma once

// The simple blit (a textured rectangle drawn outside the batch, the device left as the state
// cache records it), the sub back buffer the screen is drawn into, and the present that scales it
// into the window's back buffer.
#include <d3d11.h>

#include <cstdint>

#include "media/graphics/rect_clip.h"
#include "media/image/filter_vertices.h"

namespace DiVod {

struct D3D11SubBackBuffer {
  int Width, Height;
  ID3D11Texture2D* MultisampleTexture;
  ID3D11Texture2D* Texture;
  ID3D11RenderTargetView* TargetView;
  ID3D11ShaderResourceView* ShaderView;
  DXGI_FORMAT Format;
};
extern D3D11SubBackBuffer g_D3D11SubBackBuffer;

int Graphics_D3D11_SimpleBlit_Setup();
int Graphics_D3D11_SimpleBlit_Terminate();

// Rectangles null: the whole texture. Draws with the built-in simple-transfer shaders, or with the
// caller's vertexShader and pixelShader (the filter passes), the pixel shader also seeing the
// second view at t1 / s1 with its rectangle as the second coordinate set, and the third view at
// t2 / s2 (thirdPointWrap: point sampling with wrap addressing). Given eight-coordinate vertices (four, top-left, top-right, bottom-left,
// bottom-right; x and y in destination pixels, z, rhw and the colour not read) replace the
// rectangles' corners.
int Graphics_D3D11_SimpleBlit(ID3D11Texture2D* source, ID3D11ShaderResourceView* sourceView, const IntRect* sourceRect,
                              ID3D11Texture2D* dest, ID3D11RenderTargetView* destTarget, const IntRect* destRect,
                              int linear, int alphaBlend, ID3D11VertexShader* vertexShader = nullptr,
                              ID3D11PixelShader* pixelShader = nullptr,
                              ID3D11Texture2D* second = nullptr, ID3D11ShaderResourceView* secondView = nullptr,
                              const IntRect* secondRect = nullptr, const FilterVertex8* vertices = nullptr,
                              ID3D11Texture2D* third = nullptr, ID3D11ShaderResourceView* thirdView = nullptr,
                              int thirdPointWrap = 0);

int Graphics_D3D11_SubBackBuffer_Setup();
int Graphics_D3D11_SubBackBuffer_Release();
int Graphics_Hardware_D3D11_SetupSubBackBuffer_PF();

// What the present copies: the source rectangle of the screen and where it goes in the back buffer.
struct D3D11PresentPlacement {
  IntRect source, dest;
};
// The inputs of the placement, gathered from the window and the front end.
struct D3D11PresentInputs {
  int windowed;
  int screenWidth, screenHeight;
  double scaleX, scaleY;
  int mode320;
  int maximised, fitOff;
  int clientWidth, clientHeight;
  int toolbarHeight;
  int policy;
  IntRect scaledRect;  // the front end's scaled full-screen rectangle (policies 0, 1 and 3)
  int backBufferWidth, backBufferHeight;
};
D3D11PresentPlacement Graphics_D3D11_PlacePresent(const D3D11PresentInputs& in);

int DrawScreen_D3D11_Present_PF();

}  // namespace DiVod
