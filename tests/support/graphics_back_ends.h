#pragma once

// The graphics start's hardware back ends taken away as on a machine without them: the back end's
// own library (d3d11.dll, d3d9.dll) does not load through its call table, so the start goes on to
// the next one (Direct3D 9, then the software renderer) by the library's own fallback. Shared by
// the tests and the benchmarks; a call table a test installs later (a recording layer) brings its
// own loader.
#include <windows.h>

#include <cwchar>

#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d9/d3d9_api.h"

namespace TestSupport {

namespace BackEndLoaders {

using Loader = HMODULE (*)(const wchar_t* name);

// The loader each refusal stands in front of.
inline Loader keptDirect3D11 = nullptr;
inline Loader keptDirect3D9 = nullptr;

inline HMODULE RefuseDirect3D11(const wchar_t* name) {
  return _wcsicmp(name, L"d3d11.dll") == 0 ? nullptr : keptDirect3D11(name);
}
inline HMODULE RefuseDirect3D9(const wchar_t* name) {
  return _wcsicmp(name, L"d3d9.dll") == 0 ? nullptr : keptDirect3D9(name);
}

// available 0 puts the refusal in front of the table's loader, 1 takes it away again.
inline void SetAvailable(int available, Loader& tableLoader, Loader refusal, Loader& kept) {
  const bool refusing = tableLoader == refusal;
  if (available == 0 && !refusing) {
    kept = tableLoader;
    tableLoader = refusal;
  } else if (available != 0 && refusing) {
    tableLoader = kept;
  }
}

}  // namespace BackEndLoaders

// 0: the graphics start finds no Direct3D 11 (as it is from the load: available).
inline void SetDirect3D11Available(int available) {
  BackEndLoaders::SetAvailable(available, DiVod::g_D3D11Calls.LoadLibraryW, BackEndLoaders::RefuseDirect3D11,
                               BackEndLoaders::keptDirect3D11);
}

// 0: the graphics start finds no Direct3D 9.
inline void SetDirect3D9Available(int available) {
  BackEndLoaders::SetAvailable(available, DiVod::g_D3D9Calls.LoadLibraryW, BackEndLoaders::RefuseDirect3D9,
                               BackEndLoaders::keptDirect3D9);
}

}  // namespace TestSupport
