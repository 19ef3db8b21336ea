#pragma once

// The device's formats: after each device creation every DXGI format the back end will create
// textures, views and depth buffers with is chosen from what the device supports, and the
// device's limits are published to the graphics front end. Every decision is logged.
#include <d3d11.h>

namespace DiVod {

struct ColorData;

constexpr int D3D11ColourFormatCodes = 51;

struct D3D11FormatSet {
  D3D_FEATURE_LEVEL FeatureLevel;
  DXGI_FORMAT ScreenFormat;
  DXGI_FORMAT TextureFormat[D3D11ColourFormatCodes];
  // Depth of 16, 24 and 32 bits.
  DXGI_FORMAT DepthTextureFormat[3];
  DXGI_FORMAT DepthShaderViewFormat[3];
  DXGI_FORMAT DepthStencilViewFormat[3];
};
extern D3D11FormatSet g_D3D11FormatSet;

// The name of a format as the DXGI headers write it ("DXGI_FORMAT_B5G6R5_UNORM").
const wchar_t* D3D11_FormatName(DXGI_FORMAT format);

// The pixel layout of a DXGI format the back end reads back or uploads; null for the others.
const ColorData* Graphics_D3D11_GetColorDataOfFormat(DXGI_FORMAT format);

// Factory, adapters, device and main target window, then the formats and device values: 0 / -1.
int Graphics_D3D11_ChooseFormats();
// Steps after the device exists: the device values for the feature level and every format.
int Graphics_D3D11_ChooseFormatSet();

}  // namespace DiVod
