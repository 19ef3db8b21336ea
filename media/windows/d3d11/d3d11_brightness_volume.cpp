/*
 * Turns an RGB colour into the brightest colour of its hue, and fills a volume texture with the
 * results for a grid of inputs so that shaders can look them up. Creation makes the texture and
 * its view, computes every texel on the processor with that same integer function, uploads them in
 * one call and frees its scratch memory. Both objects live in one global record, which the release
 * empties and which the failure path of the creation also goes through.
 */
#include "media/windows/d3d11/d3d11_brightness_volume.h"

#include <algorithm>

#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/windows/d3d11/d3d11_api.h"

namespace DiVod {

D3D11BrightnessVolume g_D3D11BrightnessVolume = {};

void Graphics_MaximizeRgbBrightness(int red, int green, int blue, uint8_t* outRed, uint8_t* outGreen,
                                    uint8_t* outBlue) {
  if (red + green + blue == 0) {
    *outRed = *outGreen = *outBlue = 255;
    return;
  }
  red = std::min(red, 255);
  green = std::min(green, 255);
  blue = std::min(blue, 255);
  const int high = std::max({red, green, blue}), low = std::min({red, green, blue});
  // Grey has no hue. Returning here also leaves high above low, and so above 0, for the divisions
  // below.
  if (high == low) {
    *outRed = *outGreen = *outBlue = 255;
    return;
  }
  const int spread = (high - low) * 255 / high;
  // Maps high to 255 and low to 255 - spread, with t running from 0 at low to -255 at high. For
  // (200, 100, 50) spread is 191; green has t = -85 and gives 255 - 170 * 191 / 255 = 128, so the
  // result is (255, 128, 64).
  const auto channel = [&](int value) -> uint8_t {
    if (value == high) return 255;
    if (value == low) return static_cast<uint8_t>(255 - spread);
    const int t = (low - value) * 255 / (high - low);
    return static_cast<uint8_t>(255 - (t + 255) * spread / 255);
  };
  *outRed = channel(red);
  *outGreen = channel(green);
  *outBlue = channel(blue);
}

int Graphics_D3D11_ReleaseBrightnessVolume() {
  D3D11BrightnessVolume& volume = g_D3D11BrightnessVolume;
  if (volume.view != nullptr) D3D11Obj_ReleaseShaderResourceView(volume.view);
  if (volume.texture != nullptr) D3D11Obj_ReleaseTexture3D_AnyThread(volume.texture, 0);
  volume = {};
  return 0;
}

int Graphics_D3D11_CreateBrightnessVolume() {
  if (g_GraphicsApi.device == nullptr) return -1;
  D3D11BrightnessVolume& volume = g_D3D11BrightnessVolume;
  // Overwrites the pointers without releasing them, so an earlier volume must be released before
  // this call.
  volume = {};
  constexpr int kSide = 128;
  constexpr UINT kRowPitch = kSide * 4, kSlicePitch = kRowPitch * kSide;
  const auto fail = [](const wchar_t* line) {
    Log_AddUtf16(line);
    Graphics_D3D11_ReleaseBrightnessVolume();
    return -1;
  };
  D3D11_TEXTURE3D_DESC desc = {};
  desc.Width = desc.Height = desc.Depth = kSide;
  desc.MipLevels = 1;
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  if (D3D11Dev_CreateTexture3D_AnyThread(&desc, nullptr, &volume.texture, 0) != S_OK) {
    // The release in fail tests this pointer, so it must be null after a failed call.
    volume.texture = nullptr;
    return fail(L"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
  }
  D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc = {};
  viewDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
  viewDesc.Texture3D.MostDetailedMip = 0;
  viewDesc.Texture3D.MipLevels = 1;
  if (D3D11Dev_CreateShaderResourceView_AnyThread(volume.texture, &viewDesc, &volume.view, 0) != S_OK) {
    volume.view = nullptr;
    return fail(
        L"RGBカラーを輝度を最大にしたRGB値に変換する為のボリュームテクスチャ用シェーダーリソースビューの作成に失敗しました");
  }
  // Listed under the back end's tag, as its other transfer memory is.
  auto* texels = static_cast<uint8_t*>(
      Mem_AllocTagged(static_cast<size_t>(kSlicePitch) * kSide, "RoDiduzavuV3O11", __LINE__));
  if (texels == nullptr) return fail(L"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用メモリの確保に失敗しました\n");
  for (int z = 0; z < kSide; ++z) {
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        uint8_t* texel = texels + static_cast<size_t>(z) * kSlicePitch + y * kRowPitch + x * 4;
        Graphics_MaximizeRgbBrightness(2 * x, 2 * y, 2 * z, &texel[2], &texel[1], &texel[0]);
        // Without this, near-black inputs would take strong colours: (2, 0, 0) would give pure
        // red.
        if (x < 8 && y < 8 && z < 8) texel[0] = texel[1] = texel[2] = 255;
        texel[3] = 255;
      }
    }
  }
  const D3D11_BOX box = {0, 0, 0, kSide, kSide, kSide};
  D3D11Ctx_UpdateSubresource_AnyThread(volume.texture, 0, &box, texels, kRowPitch, kSlicePitch, 0);
  Mem_Free(texels);
  return 0;
}

}  // namespace DiVod
