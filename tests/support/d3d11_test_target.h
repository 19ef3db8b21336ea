#pragma once

// Drawing into a texture of the real Direct3D 11 device and reading resources back through
// staging copies, for tests that compare pixels or bytes.
#include <d3d11.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_state_cache.h"

namespace TestSupport {

// Releases the object at the end of the scope.
template <typename T>
struct D3D11Released {
  T* object = nullptr;
  D3D11Released() = default;
  D3D11Released(const D3D11Released&) = delete;
  D3D11Released& operator=(const D3D11Released&) = delete;
  ~D3D11Released() {
    if (object != nullptr) DiVod::D3DObj_Release(object);
  }
};

// A size x size R8G8B8A8 render target cleared to 0 and bound as the cache's target 0 with its
// viewport and no depth buffer.
struct D3D11TestTarget {
  D3D11_TEXTURE2D_DESC desc = {};
  D3D11Released<ID3D11Texture2D> texture;
  D3D11Released<ID3D11RenderTargetView> view;

  explicit D3D11TestTarget(int size) {
    desc.Width = desc.Height = static_cast<UINT>(size);
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    ID3D11Device* device = DiVod::g_GraphicsApi.device;
    if (device->CreateTexture2D(&desc, nullptr, &texture.object) != S_OK ||
        device->CreateRenderTargetView(texture.object, nullptr, &view.object) != S_OK) {
      return;
    }
    DiVod::Graphics_D3D11_StateCache_SetDepthStencil(nullptr, nullptr);
    DiVod::Graphics_D3D11_StateCache_SetRenderTarget(0, texture.object, view.object);
    const FLOAT clear[4] = {0, 0, 0, 0};
    DiVod::D3D11Ctx_ClearRenderTargetView(view.object, clear);
    DiVod::Graphics_D3D11_StateCache_SetViewportRect(0, 0, static_cast<float>(size), static_cast<float>(size));
  }
  ~D3D11TestTarget() { DiVod::Graphics_D3D11_StateCache_SetRenderTarget(0, nullptr, nullptr); }

  // The pixels, row after row (RGBA bytes in each 32-bit word); zeros when the target is missing.
  std::vector<uint32_t> Pixels() const;
};

// The 32-bit texels of a texture of one level (a four-byte format), rows first, read through a
// staging copy; zeros when it cannot be read.
inline std::vector<uint32_t> D3D11TextureWords(ID3D11Texture2D* texture) {
  D3D11_TEXTURE2D_DESC desc = {};
  if (texture != nullptr) texture->GetDesc(&desc);
  std::vector<uint32_t> words(desc.Width * desc.Height);
  D3D11_TEXTURE2D_DESC staging = desc;
  staging.Usage = D3D11_USAGE_STAGING;
  staging.BindFlags = 0;
  staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  staging.MiscFlags = 0;
  D3D11Released<ID3D11Texture2D> copy;
  if (texture == nullptr ||
      DiVod::g_GraphicsApi.device->CreateTexture2D(&staging, nullptr, &copy.object) != S_OK) {
    return words;
  }
  DiVod::D3D11Ctx_CopyResource(copy.object, texture);
  D3D11_MAPPED_SUBRESOURCE mapped = {};
  if (DiVod::D3D11Ctx_Map(copy.object, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
    for (UINT y = 0; y < desc.Height; ++y) {
      std::memcpy(&words[y * desc.Width], static_cast<const uint8_t*>(mapped.pData) + y * mapped.RowPitch,
                  desc.Width * 4);
    }
    DiVod::D3D11Ctx_Unmap(copy.object, 0);
  }
  return words;
}

inline std::vector<uint32_t> D3D11TestTarget::Pixels() const {
  if (texture.object == nullptr) return std::vector<uint32_t>(desc.Width * desc.Height);
  return D3D11TextureWords(texture.object);
}

// Objects of every kind the API layer counts as live.
inline int D3D11LiveObjects() {
  int total = 0;
  for (int count : DiVod::g_GraphicsApi.liveCounts) total += count;
  return total;
}

// With the environment variable set to a folder, writes the pixel words there as they are, as
// NAME.rgba, for a Python test to compare (tests/support/written_pictures.py reads a locked
// screen's 0x00RRGGBB words); false only when the file cannot be written.
inline bool WritePicture(const char* variable, const char* name, const std::vector<uint32_t>& pixels) {
  const char* folder = std::getenv(variable);
  if (folder == nullptr) return true;
  const std::string path = std::string(folder) + "\\" + name + ".rgba";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(pixels.data(), 4, pixels.size(), file) == pixels.size();
  return std::fclose(file) == 0 && written;
}

// The bytes of a buffer, read through a staging copy.
inline std::vector<uint8_t> D3D11BufferBytes(ID3D11Buffer* buffer) {
  D3D11_BUFFER_DESC desc = {};
  buffer->GetDesc(&desc);
  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  std::vector<uint8_t> bytes(desc.ByteWidth);
  D3D11Released<ID3D11Buffer> staging;
  if (DiVod::g_GraphicsApi.device->CreateBuffer(&desc, nullptr, &staging.object) != S_OK) return bytes;
  DiVod::D3D11Ctx_CopyResource(staging.object, buffer);
  D3D11_MAPPED_SUBRESOURCE mapped = {};
  if (DiVod::D3D11Ctx_Map(staging.object, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
    std::memcpy(bytes.data(), mapped.pData, bytes.size());
    DiVod::D3D11Ctx_Unmap(staging.object, 0);
  }
  return bytes;
}

}  // namespace TestSupport
