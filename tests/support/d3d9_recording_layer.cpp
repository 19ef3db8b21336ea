/*
 * Swaps the Direct3D 9 call table for entries that need no device: they hand out tokens as objects
 * and take their answers from a script. Most entries first write a line with the call's name and
 * arguments, so a test can compare the list afterwards. The entries find the installed layer
 * through a static pointer, which also leads them to the script, the token list and the lock
 * memory. A layer must therefore exist while the table is in use, and its destructor puts the real
 * calls back.
 */
#include "tests/support/d3d9_recording_layer.h"

#include <cstdio>
#include <cstring>
#include <tuple>
#include <type_traits>

namespace TestSupport {

using DiVod::g_D3D9Api;
using DiVod::g_D3D9Calls;

// The table's entries capture nothing, so this pointer is their one way to the layer. It holds a
// single layer: a second one alive at the same time would take it over and null it on leaving.
D3D9RecordingLayer* D3D9RecordingLayer::current = nullptr;

// Capabilities not set here stay 0, so code under test sees them as unsupported.
D3DCAPS9 D3D9Script::DefaultCaps() {
  D3DCAPS9 caps = {};
  caps.DeviceType = D3DDEVTYPE_HAL;
  caps.MaxTextureWidth = 4096;
  caps.MaxTextureHeight = 4096;
  caps.MaxPrimitiveCount = 0xFFFFF;
  caps.MaxVertexIndex = 0xFFFFF;
  caps.NumSimultaneousRTs = 4;
  caps.MaxTextureBlendStages = 8;
  caps.PrimitiveMiscCaps = D3DPMISCCAPS_TSSARGTEMP | D3DPMISCCAPS_BLENDOP | D3DPMISCCAPS_SEPARATEALPHABLEND;
  caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
  caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
  return caps;
}

namespace {

// Dereferences without a test, so it may run only between the layer's constructor and destructor.
D3D9RecordingLayer& Layer() { return *D3D9RecordingLayer::current; }
D3D9Script& Script() { return Layer().script(); }

// One argument as the line shows it: numbers in decimal, objects by their token name, other
// addresses as "&", floats as %g.
template <typename T>
std::string Text(T value) {
  // Null is tested before the lookup, as NameOf answers an empty string for it and it would show
  // as "&" like a caller's own memory.
  if constexpr (std::is_pointer_v<T>) {
    if (value == nullptr) return "null";
    const std::string name = Layer().NameOf(value);
    return name.empty() ? "&" : name;
  } else if constexpr (std::is_floating_point_v<T>) {
    char text[32];
    // Six significant digits without trailing zeros: 0.5f gives "0.5", and 1.0f gives "1", the
    // same text as the integer 1.
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
    return text;
  } else {
    // The wide type keeps unsigned 32-bit values positive: a DWORD of 0xFFFFFFFF shows as
    // 4294967295, not -1. Enums pass through the same cast.
    return std::to_string(static_cast<long long>(value));
  }
}

// The comma fold appends the arguments from left to right, each after one space, so the text
// follows the order of the tuple.
template <typename... Arguments>
std::string Line(const char* name, const std::tuple<Arguments...>& arguments) {
  std::string line = name;
  std::apply([&line](const auto&... each) { ((line += " " + Text(each)), ...); }, arguments);
  return line;
}

// The scripted failure of a call, by its name or by its name and object.
HRESULT Answer(const std::string& name, const void* object = nullptr) {
  // The bare call name is looked up first, so it wins over an entry that also names an object.
  const auto& failing = Script().failing;
  auto found = failing.find(name);
  if (found != failing.end()) return found->second;
  if (object != nullptr) {
    // Tokens made by the same call share a name, so such an entry fails the call for all of them,
    // not for one instance.
    found = failing.find(name + " " + Layer().NameOf(object));
    if (found != failing.end()) return found->second;
  }
  return D3D_OK;
}

D3DFORMAT BackBufferFormat() {
  return Script().backBufferFormat != D3DFMT_UNKNOWN ? Script().backBufferFormat
                                                      : Layer().lastPresent.BackBufferFormat;
}

// detail: the level (and face) of a texture lock, shown after the call's name.
HRESULT Lock(const std::string& call, const void* object, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags = 0,
             const std::string& detail = "") {
  // Recorded before the answer is known, so refused locks are listed too. The detail goes into the
  // line only: a scripted failure of "TexLockRect" holds for every level.
  Layer().Record(call + detail + " " + Layer().NameOf(object));
  const HRESULT answer = Answer(call, object);
  if (answer != D3D_OK) return answer;
  // A whole lock counts as 256 x 256 whatever size the object was created with.
  const LONG width = rect != nullptr ? rect->right - rect->left : 256;
  const LONG height = rect != nullptr ? rect->bottom - rect->top : 256;
  // Sixteen bytes a pixel hold even a 128-bit format, so the real format need not be known. A
  // whole lock has a pitch of 256 * 16 = 4096 and takes 4096 * 256 = 1048576 bytes.
  locked->Pitch = width * 16;
  locked->pBits = Layer().LockMemory(static_cast<size_t>(locked->Pitch) * height);
  // Runs before the caller gets the pointer, so the caller finds these pixels as if the object had
  // held them.
  if (Script().fillLock) Script().fillLock(Layer().NameOf(object), static_cast<uint8_t*>(locked->pBits), locked->Pitch);
  const RECT area = rect != nullptr ? *rect : RECT{0, 0, 256, 256};
  // The stored pointer outlives the unlock, so a test can read afterwards what was written through
  // it.
  Layer().rectLocks.push_back(
      {call, Layer().NameOf(object), area, flags, static_cast<uint8_t*>(locked->pBits), locked->Pitch});
  return D3D_OK;
}

HRESULT Unlock(const std::string& call, const void* object) {
  Layer().Record(call + " " + Layer().NameOf(object));
  return Answer(call, object);
}

HRESULT CreateDevice(bool ex, DWORD flags, D3DPRESENT_PARAMETERS* parameters, void** out) {
  // The longest line, "CreateDeviceEx" with an eight-digit flag word and two ten-digit sizes,
  // takes 47 characters and fits.
  char line[96];
  std::snprintf(line, sizeof(line), "%s 0x%lx %ux%u", ex ? "CreateDeviceEx" : "CreateDevice", flags,
                parameters->BackBufferWidth, parameters->BackBufferHeight);
  Layer().Record(line);
  // Kept before the script answers, so the parameters of a refused attempt can be read as well.
  // SurfGetDesc takes its size from here.
  Layer().lastPresent = *parameters;
  const HRESULT answer = Script().createDevice(ex, flags, *parameters);
  if (answer != D3D_OK) return answer;
  *out = Layer().MakeObject("device");
  return D3D_OK;
}

// Starts from the real table, so an entry that is not replaced below still reaches the real
// function.
DiVod::D3D9ApiCalls RecordingCalls() {
  DiVod::D3D9ApiCalls calls = DiVod::D3D9Api_RealCalls();
// Makes one recording entry for each call in the API header's list. The arguments come with their
// own parentheses, which is why they can follow std::make_tuple directly.
#define D3D9_RECORD_DEVICE(result, name, parameters, arguments) \
  calls.name = [] parameters -> result {                        \
    Layer().Record(Line(#name, std::make_tuple arguments));     \
    return Answer(#name);                                       \
  };
  D3D9_API_DEVICE_CALLS(D3D9_RECORD_DEVICE)
#undef D3D9_RECORD_DEVICE
  calls.SetTransform = [](D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) -> HRESULT {
    Layer().Record(Line("SetTransform", std::make_tuple(state, matrix)));
    // Only the world matrix is kept, by value, because each later indexed draw stores the one in
    // force at that moment.
    if (state == D3DTS_WORLD && matrix != nullptr) Layer().world = *matrix;
    return Answer("SetTransform");
  };
// For calls that create or fetch an object. The token is named after the call, which is the name
// later lines and scripted failures use. The out parameter is a T**, so removing one pointer gives
// the T* to cast to; on failure it is left unwritten.
#define D3D9_RECORD_OBJECT(name, parameters, arguments, out)                                \
  calls.name = [] parameters -> HRESULT {                                                   \
    Layer().Record(Line(#name, std::make_tuple arguments));                                 \
    const HRESULT answer = Answer(#name);                                                   \
    if (answer != D3D_OK) return answer;                                                    \
    *out = static_cast<std::remove_pointer_t<decltype(out)>>(Layer().MakeObject(#name));    \
    return D3D_OK;                                                                          \
  };
  D3D9_API_DEVICE_OBJECT_CALLS(D3D9_RECORD_OBJECT)
#undef D3D9_RECORD_OBJECT
  calls.DrawPrimitiveUP = [](D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride) -> HRESULT {
    Layer().Record(Line("DrawPrimitiveUP", std::make_tuple(type, count, vertices, stride)));
    UINT vertexCount = 0;
    // Turns primitives into the vertices they read: two triangles take 6 as a list and 4 as a
    // strip or fan, which share the default case.
    switch (type) {
      case D3DPT_POINTLIST: vertexCount = count; break;
      case D3DPT_LINELIST: vertexCount = count * 2; break;
      case D3DPT_LINESTRIP: vertexCount = count + 1; break;
      case D3DPT_TRIANGLELIST: vertexCount = count * 3; break;
      default: vertexCount = count + 2; break;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(vertices);
    // Copied now because the caller's memory need only last for the call.
    Layer().drawnVertices.emplace_back(bytes, bytes + static_cast<size_t>(vertexCount) * stride);
    return Answer("DrawPrimitiveUP");
  };
  calls.DrawIndexedPrimitiveUP = [](D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT count,
                                    const void* indices, D3DFORMAT indexFormat, const void* vertices,
                                    UINT stride) -> HRESULT {
    Layer().Record(Line("DrawIndexedPrimitiveUP", std::make_tuple(type, minIndex, vertexCount, count, indices,
                                                                  indexFormat, vertices, stride)));
    // Draws with other index formats leave just their line in the list.
    if (indexFormat == D3DFMT_INDEX16) {
      // Two triangles read 2 * 3 = 6 indices as a list and 2 + 2 = 4 as a strip.
      UINT indexCount = type == D3DPT_TRIANGLELIST ? count * 3 : count + 2;
      const uint16_t* first = static_cast<const uint16_t*>(indices);
      const uint8_t* bytes = static_cast<const uint8_t*>(vertices);
      Layer().indexedDraws.push_back(
          {type, vertexCount, count, stride, std::vector<uint16_t>(first, first + indexCount),
           std::vector<uint8_t>(bytes, bytes + static_cast<size_t>(vertexCount) * stride), Layer().world});
    }
    return Answer("DrawIndexedPrimitiveUP");
  };
  // Does not consult the list of scripted failures; a test changes the caps instead.
  calls.GetDeviceCaps = [](D3DCAPS9* caps) -> HRESULT {
    Layer().Record("GetDeviceCaps");
    *caps = Script().deviceCaps;
    return D3D_OK;
  };
  calls.TestCooperativeLevel = []() -> HRESULT {
    Layer().Record("TestCooperativeLevel");
    return Script().cooperativeLevel;
  };
  calls.SwapChainPresent = [](IDirect3DSwapChain9* chain, const RECT* source, const RECT* destination, HWND,
                              const RGNDATA*, DWORD) -> HRESULT {
    // Gives left,top,right,bottom without spaces, so a rectangle stays one word of the line: a
    // full 800 x 600 area is "0,0,800,600".
    const auto rect = [](const RECT* r) {
      return r == nullptr ? std::string("null")
                          : std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) +
                                "," + std::to_string(r->bottom);
    };
    Layer().Record("SwapChainPresent " + Layer().NameOf(chain) + " " + rect(source) + " " + rect(destination));
    return Answer("SwapChainPresent");
  };
  calls.SetMaximumFrameLatency = [](UINT latency) -> HRESULT {
    Layer().Record("SetMaximumFrameLatency " + std::to_string(latency));
    return D3D_OK;
  };
  calls.CreateDevice = [](UINT, D3DDEVTYPE, HWND, DWORD flags, D3DPRESENT_PARAMETERS* parameters,
                          IDirect3DDevice9** out) {
    return CreateDevice(false, flags, parameters, reinterpret_cast<void**>(out));
  };
  calls.CreateDeviceEx = [](UINT, D3DDEVTYPE, HWND, DWORD flags, D3DPRESENT_PARAMETERS* parameters,
                            D3DDISPLAYMODEEX*, IDirect3DDevice9Ex** out) {
    return CreateDevice(true, flags, parameters, reinterpret_cast<void**>(out));
  };
  calls.D3D9GetAdapterIdentifier = [](UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier) -> HRESULT {
    Layer().Record("GetAdapterIdentifier " + std::to_string(adapter));
    *identifier = {};
    // The rest of the identifier was zeroed just before, so its numeric fields read as 0.
    std::strcpy(identifier->Driver, "recorded.dll");
    std::strcpy(identifier->Description, "Recorded Adapter");
    return D3D_OK;
  };
  calls.D3D9GetAdapterMonitor = [](UINT) -> HMONITOR { return nullptr; };
  // Answers with the adapter's caps, which the script holds apart from the device's, so a test can
  // make the two differ.
  calls.D3D9GetDeviceCaps = [](UINT adapter, D3DDEVTYPE, D3DCAPS9* caps) -> HRESULT {
    Layer().Record("D3D9GetDeviceCaps " + std::to_string(adapter));
    *caps = Script().adapterCaps;
    return D3D_OK;
  };
  // Asks the script without writing a line, so format probing does not fill the list.
  calls.D3D9CheckDeviceFormat = [](UINT, D3DDEVTYPE, D3DFORMAT, DWORD usage, D3DRESOURCETYPE type,
                                   D3DFORMAT format) -> HRESULT {
    return Script().formatSupported(usage, type, format) ? D3D_OK : D3DERR_NOTAVAILABLE;
  };
  calls.D3D9CheckDepthStencilMatch = [](UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT depth) -> HRESULT {
    return Script().depthMatches(depth) ? D3D_OK : D3DERR_NOTAVAILABLE;
  };
  calls.D3D9CheckDeviceMultiSampleType = [](UINT, D3DDEVTYPE, D3DFORMAT format, BOOL windowed,
                                            D3DMULTISAMPLE_TYPE type, DWORD* levels) -> HRESULT {
    Layer().Record(Line("CheckDeviceMultiSampleType", std::make_tuple(format, windowed, type)));
    const DWORD offered = Script().multisampleLevels(format, type);
    // Written even when the answer is a refusal, in which case it is 0.
    if (levels != nullptr) *levels = offered;
    return offered != 0 ? D3D_OK : D3DERR_NOTAVAILABLE;
  };
  calls.D3D9GetAdapterModeCount = [](UINT, D3DFORMAT format) -> UINT {
    // Other formats report 8 modes, so setting the script's count to 0 takes away R5G6B5 alone.
    return format == D3DFMT_R5G6B5 ? Script().r5g6b5Modes : 8;
  };
  calls.D3D9GetAdapterDisplayMode = [](UINT, D3DDISPLAYMODE* mode) -> HRESULT {
    *mode = {1920, 1080, 60, Script().desktopFormat};
    return D3D_OK;
  };
  calls.LoadLibraryW = [](const wchar_t*) -> HMODULE {
    Layer().Record("LoadLibrary d3d9");
    if (!Script().d3d9Loads) return nullptr;
    // The module is a token too, so it counts as live until FreeLibrary is called through this
    // table.
    return static_cast<HMODULE>(Layer().MakeObject("d3d9.dll"));
  };
  calls.FreeLibrary = [](HMODULE module) -> BOOL {
    Layer().Record("FreeLibrary " + Layer().NameOf(module));
    Layer().ReleaseObject(module);
    return TRUE;
  };
  calls.GetProcAddress = [](HMODULE, const char* name) -> FARPROC {
    const bool ex = std::strcmp(name, "Direct3DCreate9Ex") == 0;
    // Names other than Direct3DCreate9Ex follow has9.
    if (ex ? !Script().has9Ex : !Script().has9) return nullptr;
    // The token carries the entry point's name, by which LiveObjects leaves it out. It is no
    // callable address, so it has to be used through CallCreate9 or CallCreate9Ex.
    return reinterpret_cast<FARPROC>(Layer().MakeObject(name));
  };
  calls.CallCreate9 = [](FARPROC, UINT version) -> IDirect3D9* {
    Layer().Record("Direct3DCreate9 " + std::to_string(version));
    if (!Script().create9Succeeds) return nullptr;
    return static_cast<IDirect3D9*>(Layer().MakeObject("direct3d9"));
  };
  calls.CallCreate9Ex = [](FARPROC, UINT version, IDirect3D9Ex** out) -> HRESULT {
    Layer().Record("Direct3DCreate9Ex " + std::to_string(version));
    if (Script().create9ExResult != S_OK) return Script().create9ExResult;
    *out = static_cast<IDirect3D9Ex*>(Layer().MakeObject("direct3d9ex"));
    return S_OK;
  };
  calls.Release = [](IUnknown* object) -> ULONG {
    // The name is still found if the object was released before, because tokens stay in the list.
    Layer().Record("Release " + Layer().NameOf(object));
    return Layer().ReleaseObject(object);
  };
  // Every call makes a new token, so each surface fetched needs its own release before LiveObjects
  // stops counting it.
  calls.TexGetSurfaceLevel = [](IDirect3DTexture9* texture, UINT level, IDirect3DSurface9** out) -> HRESULT {
    Layer().Record(Line("TexGetSurfaceLevel", std::make_tuple(texture, level)));
    *out = static_cast<IDirect3DSurface9*>(Layer().MakeObject("surface level"));
    return D3D_OK;
  };
  calls.TexLockRect = [](IDirect3DTexture9* texture, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                         DWORD flags) { return Lock("TexLockRect", texture, locked, rect, flags, " " + std::to_string(level)); };
  calls.CubeGetCubeMapSurface = [](IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                   IDirect3DSurface9** out) -> HRESULT {
    Layer().Record(Line("CubeGetCubeMapSurface", std::make_tuple(texture, face, level)));
    *out = static_cast<IDirect3DSurface9*>(Layer().MakeObject("cube face " + std::to_string(face)));
    return D3D_OK;
  };
  calls.CubeLockRect = [](IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked,
                          const RECT* rect, DWORD flags) {
    return Lock("CubeLockRect", texture, locked, rect, flags, " " + std::to_string(face) + " " + std::to_string(level));
  };
  // Does not use Unlock, because the face stands between the call and the object's name in the
  // line.
  calls.CubeUnlockRect = [](IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT) {
    Layer().Record("CubeUnlockRect " + std::to_string(face) + " " + Layer().NameOf(texture));
    return Answer("CubeUnlockRect", texture);
  };
  calls.TexUnlockRect = [](IDirect3DTexture9* texture, UINT) { return Unlock("TexUnlockRect", texture); };
  calls.VolLockBox = [](IDirect3DVolumeTexture9* texture, UINT, D3DLOCKED_BOX* locked, const D3DBOX* box,
                        DWORD) -> HRESULT {
    Layer().Record("VolLockBox " + Layer().NameOf(texture));
    const HRESULT answer = Answer("VolLockBox", texture);
    if (answer != D3D_OK) return answer;
    // A whole lock counts as 128 x 128 x 128 texels.
    const UINT width = box != nullptr ? box->Right - box->Left : 128, height = box != nullptr ? box->Bottom - box->Top : 128;
    const UINT depth = box != nullptr ? box->Back - box->Front : 128;
    // Pitches wider than the rows, so a writer that takes its own pitches shows.
    locked->RowPitch = static_cast<INT>(width * 4 + 16);
    // For a whole lock the row pitch is 128 * 4 + 16 = 528 and the slice pitch 528 * 128 + 64 =
    // 67648 bytes.
    locked->SlicePitch = static_cast<INT>(locked->RowPitch * height + 64);
    locked->pBits = Layer().LockMemory(static_cast<size_t>(locked->SlicePitch) * depth);
    Layer().lastVolumeLock = *locked;
    return D3D_OK;
  };
  calls.VolUnlockBox = [](IDirect3DVolumeTexture9* texture, UINT) { return Unlock("VolUnlockBox", texture); };
  calls.SurfLockRect = [](IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    return Lock("SurfLockRect", surface, locked, rect, flags);
  };
  calls.SurfUnlockRect = [](IDirect3DSurface9* surface) { return Unlock("SurfUnlockRect", surface); };
  // The surface is not looked at: each one reports the back buffer's format and the size from the
  // last device creation.
  calls.SurfGetDesc = [](IDirect3DSurface9*, D3DSURFACE_DESC* desc) -> HRESULT {
    *desc = {};
    desc->Format = BackBufferFormat();
    desc->Width = Layer().lastPresent.BackBufferWidth;
    desc->Height = Layer().lastPresent.BackBufferHeight;
    return D3D_OK;
  };
  // The offset is ignored and the data starts at a fresh block. Size 0, which means the whole
  // buffer in Direct3D 9, gets 65536 bytes.
  calls.BufLock = [](IDirect3DResource9* buffer, UINT, UINT size, void** data, DWORD) -> HRESULT {
    Layer().Record("BufLock " + Layer().NameOf(buffer));
    *data = Layer().LockMemory(size != 0 ? size : 65536);
    return D3D_OK;
  };
  calls.BufUnlock = [](IDirect3DResource9* buffer) { return Unlock("BufUnlock", buffer); };
  return calls;
}

}  // namespace

// The API globals are cleared so that nothing from an earlier device is used with the recording
// table.
D3D9RecordingLayer::D3D9RecordingLayer(D3D9Script script) : script_(std::move(script)) {
  current = this;
  g_D3D9Api = {};
  g_D3D9Calls = RecordingCalls();
}

// The real calls return and the globals are cleared before the tokens are deleted, so the table no
// longer leads to the layer and the globals hold no token when the memory goes.
D3D9RecordingLayer::~D3D9RecordingLayer() {
  g_D3D9Calls = DiVod::D3D9Api_RealCalls();
  g_D3D9Api = {};
  for (Token* token : tokens_) delete token;
  current = nullptr;
}

std::vector<std::string> D3D9RecordingLayer::CallsStartingWith(const std::string& prefix) const {
  std::vector<std::string> found;
  for (const std::string& line : calls_) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

int D3D9RecordingLayer::LiveObjects() const {
  int live = 0;
  for (const Token* token : tokens_) {
    // Entry points are no objects.
    if (token->live && token->name.rfind("Direct3DCreate", 0) != 0) ++live;
  }
  return live;
}

// Each token is allocated on its own, so its address stays the same while the list grows. It is
// freed only with the layer, so no later object can get the address of a released one.
void* D3D9RecordingLayer::MakeObject(const std::string& name) {
  tokens_.push_back(new Token{name, true});
  return tokens_.back();
}

// Compares addresses and does not read through the pointer, so a caller's own memory can be
// passed; it gives an empty name.
std::string D3D9RecordingLayer::NameOf(const void* object) const {
  for (const Token* token : tokens_) {
    if (token == object) return token->name;
  }
  return "";
}

// Tokens have no reference count: the first release ends the object, a repeated one changes
// nothing, and an unknown pointer is ignored.
ULONG D3D9RecordingLayer::ReleaseObject(void* object) {
  for (Token* token : tokens_) {
    if (token == object) token->live = false;
  }
  return 0;
}

// The block comes zeroed, and each lock gets its own, so pointers from earlier locks stay valid.
void* D3D9RecordingLayer::LockMemory(size_t bytes) {
  lockMemory_.push_back(std::make_unique<char[]>(bytes));
  return lockMemory_.back().get();
}

}  // namespace TestSupport
