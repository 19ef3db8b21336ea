#pragma once

// A recording layer for the Direct3D 9 API layer's call table: the objects are tokens that only
// this layer looks into, the answers come from a script, and every call is written to a list of
// lines with its arguments ("SetRenderState 7 1", "CreateDeviceEx 0x8 800x600", "Release
// device"). Installed for the life of the object; the real calls come back afterwards and the
// layer's globals are cleared.
#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <cstdint>

#include "media/windows/d3d9/d3d9_api.h"

namespace TestSupport {

struct D3D9Script {
  bool d3d9Loads = true;
  bool has9Ex = true, has9 = true;
  HRESULT create9ExResult = S_OK;
  bool create9Succeeds = true;
  // The answer of CreateDevice / CreateDeviceEx for (9Ex, behaviour flags, present parameters).
  std::function<HRESULT(bool ex, DWORD flags, const D3DPRESENT_PARAMETERS&)> createDevice =
      [](bool, DWORD, const D3DPRESENT_PARAMETERS&) { return S_OK; };
  // The caps the adapter and the device report.
  D3DCAPS9 adapterCaps = DefaultCaps();
  D3DCAPS9 deviceCaps = DefaultCaps();
  D3DFORMAT desktopFormat = D3DFMT_X8R8G8B8;
  UINT r5g6b5Modes = 4;
  // The format the back buffer reports; D3DFMT_UNKNOWN: the one the device was made with.
  D3DFORMAT backBufferFormat = D3DFMT_UNKNOWN;
  // Whether CheckDeviceFormat passes (usage, resource type, format).
  std::function<bool(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format)> formatSupported =
      [](DWORD, D3DRESOURCETYPE, D3DFORMAT) { return true; };
  std::function<bool(D3DFORMAT depth)> depthMatches = [](D3DFORMAT) { return true; };
  // Multisample quality levels of (format, type); 0: not offered.
  std::function<DWORD(D3DFORMAT, D3DMULTISAMPLE_TYPE)> multisampleLevels = [](D3DFORMAT, D3DMULTISAMPLE_TYPE) {
    return 1ul;
  };
  HRESULT cooperativeLevel = D3D_OK;
  // Calls that fail with the answer given: by call name ("CreateRenderTarget") or by call and
  // object ("SurfLockRect GetBackBuffer").
  std::map<std::string, HRESULT> failing;
  // Fills the memory a rectangle lock hands out (by the locked object's name), as if the object
  // held those pixels; null leaves it zeroed.
  std::function<void(const std::string& object, uint8_t* bits, int pitch)> fillLock;

  static D3DCAPS9 DefaultCaps();
};

class D3D9RecordingLayer {
 public:
  explicit D3D9RecordingLayer(D3D9Script script = {});
  ~D3D9RecordingLayer();
  D3D9RecordingLayer(const D3D9RecordingLayer&) = delete;
  D3D9RecordingLayer& operator=(const D3D9RecordingLayer&) = delete;

  D3D9Script& script() { return script_; }
  const std::vector<std::string>& calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const;
  int LiveObjects() const;
  // The present parameters of the last device creation asked for.
  D3DPRESENT_PARAMETERS lastPresent = {};
  // The vertices of every DrawPrimitiveUP, as they were at the call.
  std::vector<std::vector<uint8_t>> drawnVertices;
  // Every DrawIndexedPrimitiveUP with 16-bit indices: the indices and the vertices they may reach,
  // as they were at the call, and the world matrix last set before it.
  struct IndexedDraw {
    D3DPRIMITIVETYPE type;
    UINT vertexCount, primitiveCount, stride;
    std::vector<uint16_t> indices;
    std::vector<uint8_t> vertices;
    D3DMATRIX world;
  };
  D3DMATRIX world = {};
  std::vector<IndexedDraw> indexedDraws;
  // The memory and pitches the last volume lock handed out (kept until the layer goes).
  D3DLOCKED_BOX lastVolumeLock = {};
  // Every rectangle lock of a texture, cube face or surface, with the memory it handed out.
  struct RectLock {
    std::string call, object;
    RECT rect;  // 0, 0, 256, 256 for a whole lock
    DWORD flags;
    uint8_t* bits;
    int pitch;
  };
  std::vector<RectLock> rectLocks;

  // Used by the layer's entries.
  static D3D9RecordingLayer* current;
  void Record(std::string line) { calls_.push_back(std::move(line)); }
  void* MakeObject(const std::string& name);
  std::string NameOf(const void* object) const;
  ULONG ReleaseObject(void* object);
  // Memory a lock hands out, kept until the layer goes.
  void* LockMemory(size_t bytes);

 private:
  struct Token {
    std::string name;
    bool live;
  };
  D3D9Script script_;
  std::vector<std::string> calls_;
  std::vector<Token*> tokens_;
  std::vector<std::unique_ptr<char[]>> lockMemory_;
};

}  // namespace TestSupport
