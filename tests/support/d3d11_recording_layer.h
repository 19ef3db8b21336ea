#pragma once

// A recording layer for the Direct3D 11 API layer's call table: the objects are tokens that
// only this layer looks into, the answers come from a script, and every call that matters to a
// test is written to a list of lines ("Release device", "EnumAdapters 2"...). Installed for the
// life of the object; the real calls come back afterwards and the layer's globals are cleared.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "media/windows/d3d11/d3d11_api.h"

namespace TestSupport {

struct RecordedOutput {
  RECT desktop;
  bool attached = true;
};

struct RecordedAdapter {
  std::wstring description;
  std::vector<RecordedOutput> outputs;
};

struct D3D11Script {
  bool d3d11Loads = true;
  bool dxgiLoads = true;
  // Entry points of dxgi.dll that exist and what each answers.
  bool hasFactory2 = true, hasFactory1 = true, hasFactory = true;
  HRESULT factory2Result = S_OK, factory1Result = S_OK, factoryResult = S_OK;
  bool offersFactory6 = true;
  bool hasCreateDevice = true;
  HRESULT createDeviceResult = S_OK;
  D3D_FEATURE_LEVEL featureLevel = D3D_FEATURE_LEVEL_11_0;
  // How many of IDXGIAdapter1..4 the adapter offers, and IDXGIDevice1.
  int adapterInterfaces = 4;
  bool offersDxgiDevice1 = true;
  std::vector<RecordedAdapter> adapters = {{L"Recorded Adapter", {{{0, 0, 1920, 1080}, true}}}};
  // Multisample quality levels of (format, count); 0 means not offered.
  std::function<UINT(DXGI_FORMAT, UINT)> qualityLevels = [](DXGI_FORMAT, UINT) { return 1u; };
  // D3D11_FORMAT_SUPPORT bits of a format.
  std::function<UINT(DXGI_FORMAT)> formatSupport = [](DXGI_FORMAT) { return 0xFFFFFFFFu; };
  // Answer of the creating calls (CreateBuffer, CreateTexture2D ...).
  HRESULT createResult = S_OK;
  // Answers of the swap-chain calls.
  HRESULT swapChainResult = S_OK;
  HRESULT resizeResult = S_OK;
};

class D3D11RecordingLayer {
 public:
  explicit D3D11RecordingLayer(D3D11Script script = {});
  ~D3D11RecordingLayer();
  D3D11RecordingLayer(const D3D11RecordingLayer&) = delete;
  D3D11RecordingLayer& operator=(const D3D11RecordingLayer&) = delete;

  D3D11Script& script() { return script_; }
  const std::vector<std::string>& calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }
  // The calls whose line starts with the prefix.
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const;
  // Objects handed out and not released yet.
  int LiveObjects() const;

  // Used by the layer's entries.
  static D3D11RecordingLayer* current;
  void Record(std::string line) { calls_.push_back(std::move(line)); }
  void* MakeObject(const std::string& name, int index = 0);
  std::string NameOf(const void* object) const;
  int IndexOf(const void* object) const;
  ULONG ReleaseObject(void* object);
  // The window of the last swap chain made.
  HWND swapChainWindow = nullptr;

 private:
  struct Token {
    std::string name;
    int index;
    bool live;
  };
  D3D11Script script_;
  std::vector<std::string> calls_;
  std::vector<Token*> tokens_;
};

}  // namespace TestSupport
