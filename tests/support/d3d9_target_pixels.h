#pragma once

// The pixels of the Direct3D 9 renderer's render target 0, read back through a system-memory
// copy, for tests that draw on the machine's own Direct3D 9.
#include <cstdint>
#include <vector>

#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_state_cache.h"

namespace TestSupport {

// The top-left width x height 32-bit words of render target 0 as they lie (a float format's
// bits), rows first; empty when they cannot be read.
inline std::vector<uint32_t> ReadD3D9TargetWords(int width, int height) {
  using namespace DiVod;
  std::vector<uint32_t> pixels;
  IDirect3DSurface9* target = g_D3D9StateCache.renderTargets[0];
  IDirect3DSurface9* copy = nullptr;
  D3DSURFACE_DESC desc = {};
  if (target == nullptr || D3D9Surf_GetDesc(target, &desc) != D3D_OK) return pixels;
  if (D3D9Dev_CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr) !=
      D3D_OK)
    return pixels;
  D3DLOCKED_RECT locked = {};
  if (D3D9Dev_GetRenderTargetData(target, copy) == D3D_OK &&
      D3D9Surf_LockRect(copy, &locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
    for (int y = 0; y < height; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch);
      for (int x = 0; x < width; ++x) pixels.push_back(row[x]);
    }
    D3D9Surf_UnlockRect(copy);
  }
  g_D3D9Calls.Release(copy);
  return pixels;
}

// The top-left width x height pixels as 0x00RRGGBB, rows first; empty when they cannot be read.
inline std::vector<uint32_t> ReadD3D9Target(int width, int height) {
  std::vector<uint32_t> pixels = ReadD3D9TargetWords(width, height);
  for (uint32_t& pixel : pixels) pixel &= 0xFFFFFF;
  return pixels;
}

}  // namespace TestSupport
