// The simple blit, the sub back buffer and the present on the real device under Wine, and the
// placement of the screen in the window as a pure function over a table.
#include "media/windows/d3d11/d3d11_present.h"

#include <d3dcompiler.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "media/base/handle.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/draw_state_hardware.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_transfer.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/screen_save.h"
#include "media/image/color_data.h"
#include "media/system/system_core.h"
#include "media/system/window.h"
#include "media/windows/d3d11/d3d11_api.h"
#include "media/windows/d3d11/d3d11_graph_texture.h"
#include "media/windows/d3d11/d3d11_render_target.h"
#include "media/windows/d3d11/d3d11_startup.h"
#include "media/windows/d3d11/d3d11_state_cache.h"
#include "media/windows/d3d11/d3d11_target_window.h"
#include "tests/support/library_session.h"

namespace {

using namespace DiVod;

// Checks the last stretch of a frame: where the drawn screen lands in the window, the blit that
// carries it, and how the present copes with resizes and failing calls. The placement table needs
// no device, while the fixture cases each start and end the library and then compare pixels,
// object counts and cached bindings with what the back end reports. Failures and call counts are
// produced by replacing entries of g_D3D11Calls. Those cases put the real calls back before their
// first check, so a failed assertion cannot leave a replacement behind.
TEST(D3D11PresentPlacement, PlacesTheScreenInTheBackBuffer) {
  struct Case {
    const char* name;
    D3D11PresentInputs in;
    // The source is in pixels of the drawn screen and the destination in pixels of the back
    // buffer; right and bottom are exclusive, so {120, 40, 1080, 760} is 960 x 720.
    IntRect source, dest;
  };
  // A 640 x 480 screen in a window whose back buffer matches its client area. All other inputs
  // stay zero, so a case differs from this base just by the fields it sets afterwards.
  auto windowed = [](double scale, int client, int clientHeight) {
    D3D11PresentInputs in = {};
    in.windowed = 1;
    in.screenWidth = 640;
    in.screenHeight = 480;
    in.scaleX = in.scaleY = scale;
    in.clientWidth = in.backBufferWidth = client;
    in.clientHeight = in.backBufferHeight = clientHeight;
    return in;
  };
  // 640 x 480 at scale 1.5 is 960 x 720, which leaves 240 x 80 of the 1200 x 800 client area. Half
  // on each side gives the expected left of 120 and top of 40; with fit off the same size starts
  // at 0, 0.
  D3D11PresentInputs maximised = windowed(1.5, 1200, 800);
  maximised.maximised = 1;
  D3D11PresentInputs maximisedFitOff = maximised;
  maximisedFitOff.fitOff = 1;
  // The client height is exactly the bar and the screen, 20 + 480. Placing the screen at the
  // bottom (500 - 480) and placing it right under the bar therefore both give a top of 20, and the
  // two tool bar cases expect the same rectangle.
  D3D11PresentInputs toolbar = windowed(1.0, 640, 500);
  toolbar.toolbarHeight = 20;
  D3D11PresentInputs toolbarFitOff = toolbar;
  toolbarFitOff.fitOff = 1;
  // The mode halves the source to 320 x 240, but the destination is still the 640 x 480 screen at
  // scale 2, so 1280 x 960.
  D3D11PresentInputs mode320 = windowed(2.0, 1280, 960);
  mode320.mode320 = 1;
  // At scale 2 the screen would need 1280 x 960 but the back buffer has 1000 x 700. The
  // destination is cut to that, and the source is cut by the same scale to 500 x 350, so the
  // picture is cropped and not squeezed.
  D3D11PresentInputs clipped = windowed(2.0, 1000, 700);
  // Here windowed stays 0 and the scale is left at zero, so the destination has to come from the
  // policy and scaledRect. That rectangle is 960 x 720 centred in 1280 x 720, with (1280 - 960) /
  // 2 = 160 on each side. Policies 0, 1 and 3 use it, policy 2 keeps the unscaled size at the
  // origin and policy 4 gives an empty rectangle.
  auto fullScreen = [](int policy) {
    D3D11PresentInputs in = {};
    in.screenWidth = 640;
    in.screenHeight = 480;
    in.policy = policy;
    in.scaledRect = {160, 0, 1120, 720};
    in.backBufferWidth = 1280;
    in.backBufferHeight = 720;
    return in;
  };
  const Case cases[] = {
      {"window at scale 1", windowed(1.0, 640, 480), {0, 0, 640, 480}, {0, 0, 640, 480}},
      {"window at scale 2", windowed(2.0, 1280, 960), {0, 0, 640, 480}, {0, 0, 1280, 960}},
      {"maximised: centred", maximised, {0, 0, 640, 480}, {120, 40, 1080, 760}},
      {"maximised with fit off: top left", maximisedFitOff, {0, 0, 640, 480}, {0, 0, 960, 720}},
      {"tool bar: at the bottom", toolbar, {0, 0, 640, 480}, {0, 20, 640, 500}},
      {"tool bar with fit off: under the bar", toolbarFitOff, {0, 0, 640, 480}, {0, 20, 640, 500}},
      {"320 x 240 mode", mode320, {0, 0, 320, 240}, {0, 0, 1280, 960}},
      {"wider than the back buffer: the source shortens in proportion", clipped, {0, 0, 500, 350}, {0, 0, 1000, 700}},
      {"full screen policy 0", fullScreen(0), {0, 0, 640, 480}, {160, 0, 1120, 720}},
      {"full screen policy 1", fullScreen(1), {0, 0, 640, 480}, {160, 0, 1120, 720}},
      {"full screen policy 2", fullScreen(2), {0, 0, 640, 480}, {0, 0, 640, 480}},
      {"full screen policy 3", fullScreen(3), {0, 0, 640, 480}, {160, 0, 1120, 720}},
      {"full screen policy 4: nothing", fullScreen(4), {0, 0, 640, 480}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const D3D11PresentPlacement place = Graphics_D3D11_PlacePresent(c.in);
    EXPECT_EQ(place.source.left, c.source.left);
    EXPECT_EQ(place.source.top, c.source.top);
    EXPECT_EQ(place.source.right, c.source.right);
    EXPECT_EQ(place.source.bottom, c.source.bottom);
    EXPECT_EQ(place.dest.left, c.dest.left);
    EXPECT_EQ(place.dest.top, c.dest.top);
    EXPECT_EQ(place.dest.right, c.dest.right);
    EXPECT_EQ(place.dest.bottom, c.dest.bottom);
  }
}

// Gives each case its own library start, so a case may release the sub back buffer, resize the
// window or make the swap chain fail without preparing the ground for the next one.
class D3D11Present : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(TestSupport::StartLibraryWithTitle("d3d11_present_test"), 0);
    // The cases read D3D11 globals directly, which would mean nothing if the library had started
    // on another graphics API. A fatal failure here skips the test body.
    ASSERT_EQ(g_GraphicsApiType, GraphicsApi_D3D11);
  }
  // GoogleTest runs this even when SetUp failed, so the library is ended after a failed start too.
  void TearDown() override {
    Library_End();
  }
  // Makes a 32-bit drawable graph with alpha and returns its handle, or -1 when the setup fails.
  // Callers check for that before they pass the handle to Piece.
  static int MakeTarget(int width, int height) {
    GraphCreateParams params;
    GraphCreateParams_InitRenderTarget(&params, 32, 1);
    const int graph = Handle_Create(HandleType_Graph, 0, -1);
    if (GraphHandle_SetupImage(&params, graph, width, height, 1, 1, 0, 0, 0, -1, 0) < 0) return -1;
    return graph;
  }
  // Takes the first piece of the graph's image, which the cases here treat as the whole texture.
  // The record is dereferenced unchecked, so the handle must be valid.
  static const D3D11GraphTexture* Piece(int graph) {
    return D3D11GraphTexture_Of(&GraphHandle_GetRecord(graph, 0)->orig->pieces[0]);
  }
  // Reads a texture of 4-byte texels back through a staging texture, rows first. A failed map
  // gives an empty vector, which callers notice by its size or by comparing it with the wanted
  // texels.
  static std::vector<uint32_t> Read(ID3D11Texture2D* texture, int width, int height) {
    BASEIMAGE image = {};
    ID3D11Texture2D* staging = nullptr;
    std::vector<uint32_t> texels;
    if (Graphics_D3D11_Texture_MapForRead(texture, 0, 0, nullptr, &image, &staging) < 0) return texels;
    texels.resize(size_t(width) * height);
    // Rows are copied one at a time because the mapped pitch may be larger than width * 4.
    for (int y = 0; y < height; ++y) std::memcpy(&texels[size_t(y) * width], image.pixels + y * image.pitch, width * 4);
    // The map hands the staging texture over to this function, so it has to be released here once
    // the rows are copied.
    D3D11Obj_ReleaseTexture2D(staging);
    return texels;
  }
};

// Stretches 4 x 4 texels onto 8 x 8, then asks the device itself what is bound and compares that
// with the state cache. If the two differed after a blit, the cache would describe bindings the
// device no longer has.
TEST_F(D3D11Present, TheSimpleBlitStretchesAndLeavesTheDeviceAsTheCacheRecords) {
  const int source = MakeTarget(4, 4);
  const int dest = MakeTarget(8, 8);
  ASSERT_GE(source, 0);
  ASSERT_GE(dest, 0);
  std::vector<uint32_t> texels(16);
  // All 16 texels differ: green climbs from 0 to 225 in steps of 15 while the low byte falls from
  // 255 to 120 in steps of 9. A texel taken from the wrong place therefore shows up as a wrong
  // value.
  for (int i = 0; i < 16; ++i) texels[i] = 0xFF000000u | uint32_t(i * 15) << 8 | uint32_t(255 - i * 9);
  // The box runs left, top, front, right, bottom, back. Its back must be 1, since a box without
  // depth is empty and would upload nothing.
  const D3D11_BOX box = {0, 0, 0, 4, 4, 1};
  // The 16 is the row pitch in bytes, four texels of four bytes.
  D3D11Ctx_UpdateSubresource(Piece(source)->Texture, 0, &box, texels.data(), 16, 0);
  // The screen stays the bound target; the blit draws into another.
  ASSERT_EQ(DrawScreen_SetTarget(kGraphBackScreen), 0);
  ASSERT_EQ(Graphics_D3D11_SimpleBlit(Piece(source)->Texture, Piece(source)->ShaderResourceView, nullptr,
                                      Piece(dest)->Texture, Piece(dest)->RenderTargetViews[0], nullptr, 0, 0),
            0);
  const std::vector<uint32_t> read = Read(Piece(dest)->Texture, 8, 8);
  ASSERT_EQ(read.size(), 64u);
  for (int y = 0; y < 8; ++y) {
    // Each source texel covers a 2 x 2 block, so destination (5, 2) must equal texel 1 * 4 + 2 =
    // 6. Exact equality also rules out blending between neighbouring texels.
    for (int x = 0; x < 8; ++x) ASSERT_EQ(read[y * 8 + x], texels[(y / 2) * 4 + x / 2]) << x << "," << y;
  }
  // The queries go to the device context directly, because asking the cache would just compare it
  // with itself.
  ID3D11DeviceContext* context = g_GraphicsApi.context;
  ID3D11RenderTargetView* views[D3D11MaxRenderTargets] = {};
  ID3D11DepthStencilView* depth = nullptr;
  context->OMGetRenderTargets(D3D11MaxRenderTargets, views, &depth);
  for (int slot = 0; slot < D3D11MaxRenderTargets; ++slot) {
    EXPECT_EQ(views[slot], g_D3D11StateCache.renderTargetViews[slot]) << slot;
    // OMGetRenderTargets adds a reference to each view it returns, so each non-null one is
    // released after the comparison. The depth view and the vertex shader below follow the same
    // rule.
    if (views[slot] != nullptr) views[slot]->Release();
  }
  EXPECT_EQ(depth, g_D3D11StateCache.depthStencilView);
  if (depth != nullptr) depth->Release();
  ID3D11VertexShader* vertexShader = nullptr;
  context->VSGetShader(&vertexShader, nullptr, nullptr);
  EXPECT_EQ(vertexShader, g_D3D11StateCache.vertexShader);
  if (vertexShader != nullptr) vertexShader->Release();
  D3D11_PRIMITIVE_TOPOLOGY topology = {};
  context->IAGetPrimitiveTopology(&topology);
  EXPECT_EQ(topology, g_D3D11StateCache.topology);
  // The count goes in as the room available, one viewport, and comes back as the number written.
  UINT count = 1;
  D3D11_VIEWPORT viewport = {};
  context->RSGetViewports(&count, &viewport);
  EXPECT_EQ(viewport.Width, g_D3D11StateCache.viewport.Width);
  EXPECT_EQ(viewport.Height, g_D3D11StateCache.viewport.Height);
}

// A vertex shader of the caller's, compiled by Wine's own compiler for the simple-transfer layout:
// it mirrors the source sampling left to right. Null when it cannot be made.
ID3D11VertexShader* MirroringVertexShader() {
  using CompileFunction = HRESULT(WINAPI*)(const void*, SIZE_T, const char*, const D3D_SHADER_MACRO*, ID3DInclude*,
                                           const char*, const char*, UINT, UINT, ID3DBlob**, ID3DBlob**);
  HMODULE module = LoadLibraryW(L"d3dcompiler_47.dll");
  if (module == nullptr) return nullptr;
  // The detour through void* avoids the compiler warning about casting between unrelated function
  // pointer types.
  auto compile = reinterpret_cast<CompileFunction>(reinterpret_cast<void*>(GetProcAddress(module, "D3DCompile")));
  // Only uv0.x is changed. In a row of four pixels the centre of column 0 has u = 0.125, which
  // becomes 0.875, the centre of column 3.
  const std::string source =
      "struct Out { float4 p : SV_POSITION; float2 uv0 : TEXCOORD0; float2 uv1 : TEXCOORD1; };\n"
      "Out main(float2 p : POSITION0, float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1) {\n"
      "  Out o; o.p = float4(p, 0.0, 1.0); o.uv0 = float2(1.0 - uv0.x, uv0.y); o.uv1 = uv1; return o; }";
  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  ID3D11VertexShader* shader = nullptr;
  // A missing D3DCompile entry fails the first test and takes the failure branch, where errors is
  // still null and the message says "no compiler".
  if (compile != nullptr && compile(source.data(), source.size(), "mirror", nullptr, nullptr, "main", "vs_4_0", 0, 0,
                                    &code, &errors) == S_OK) {
    if (D3D11Dev_CreateVertexShader_AnyThread(code->GetBufferPointer(), code->GetBufferSize(), nullptr, &shader, 0) !=
        S_OK) {
      ADD_FAILURE() << "the device took no vertex shader";
      shader = nullptr;
    }
  } else {
    ADD_FAILURE() << "not compiled: "
                  << (errors != nullptr ? static_cast<const char*>(errors->GetBufferPointer()) : "no compiler");
  }
  // The blobs are released before FreeLibrary, since their Release code lives in the compiler
  // module. The shader no longer needs the bytecode once the device has created it.
  if (code != nullptr) code->Release();
  if (errors != nullptr) errors->Release();
  FreeLibrary(module);
  return shader;
}

// The caller's vertex shader is the one drawn with; without one the built-in copies as it is.
TEST_F(D3D11Present, TheSimpleBlitDrawsWithTheCallersVertexShader) {
  ID3D11VertexShader* mirror = MirroringVertexShader();
  ASSERT_NE(mirror, nullptr);
  const int source = MakeTarget(4, 2);
  const int dest = MakeTarget(4, 2);
  ASSERT_GE(source, 0);
  ASSERT_GE(dest, 0);
  // The low byte numbers the texels 1 to 8, so the wanted vectors below show directly which texel
  // went where.
  const std::vector<uint32_t> texels = {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u,
                                        0xFF000005u, 0xFF000006u, 0xFF000007u, 0xFF000008u};
  const D3D11_BOX box = {0, 0, 0, 4, 2, 1};
  D3D11Ctx_UpdateSubresource(Piece(source)->Texture, 0, &box, texels.data(), 16, 0);
  ASSERT_EQ(DrawScreen_SetTarget(kGraphBackScreen), 0);
  struct Case {
    const char* name;
    ID3D11VertexShader* shader;
    std::vector<uint32_t> want;
  };
  // Both cases draw into the same destination. If the second ignored its shader, the first row
  // would still read 1, 2, 3, 4 where 4, 3, 2, 1 is wanted.
  const Case cases[] = {
      {"built-in", nullptr, texels},
      {"the caller's mirrors",
       mirror,
       {0xFF000004u, 0xFF000003u, 0xFF000002u, 0xFF000001u, 0xFF000008u, 0xFF000007u, 0xFF000006u, 0xFF000005u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Graphics_D3D11_SimpleBlit(Piece(source)->Texture, Piece(source)->ShaderResourceView, nullptr,
                                        Piece(dest)->Texture, Piece(dest)->RenderTargetViews[0], nullptr, 0, 0,
                                        c.shader),
              0);
    EXPECT_EQ(Read(Piece(dest)->Texture, 4, 2), c.want);
  }
  // The device gets back the cache's own vertex shader.
  ID3D11VertexShader* bound = nullptr;
  g_GraphicsApi.context->VSGetShader(&bound, nullptr, nullptr);
  EXPECT_EQ(bound, g_D3D11StateCache.vertexShader);
  if (bound != nullptr) bound->Release();
  mirror->Release();
}

// The first frame is drawn into the back buffer; the first present carries it over into the new
// sub back buffer, and from then on the screen is drawn into that.
void CheckFirstFrameCarriedOver(int multisampled) {
  const D3D11TargetWindow& main = g_D3D11TargetWindows[g_D3D11MainTargetIndex];
  // Confirms that the swap chain really has the sample count the case is about. Without this, a
  // device that fell back to one sample would let the multisampled case pass without any resolve.
  ASSERT_EQ(main.BackBufferDesc.SampleDesc.Count > 1, multisampled != 0);
  // The start's own flip made one already: start over as a first frame does.
  ASSERT_EQ(DrawScreen_SetTarget(kGraphBackScreen), 0);
  Graphics_D3D11_SubBackBuffer_Release();
  // With the sub back buffer gone, a bind without a target has to fall back to the main window's
  // back buffer, which the next line checks.
  ASSERT_EQ(Graphics_D3D11_BindDrawTarget(nullptr, nullptr, nullptr, nullptr, 0), 0);
  ASSERT_EQ(g_D3D11StateCache.renderTargets[0], main.BackBuffer);
  // The background 30, 60, 90 is 0x1E, 0x3C, 0x5A, which reads back below as 0xFF1E3C5A.
  g_GraphicsSystem.backgroundRed = 30;
  g_GraphicsSystem.backgroundGreen = 60;
  g_GraphicsSystem.backgroundBlue = 90;
  ASSERT_EQ(DrawScreen_Clear(nullptr), 0);
  ASSERT_EQ(DrawScreen_Present_PF(), 0);
  ASSERT_NE(g_D3D11SubBackBuffer.Texture, nullptr);
  EXPECT_EQ(g_D3D11SubBackBuffer.MultisampleTexture != nullptr, multisampled != 0);
  EXPECT_EQ(g_D3D11StateCache.renderTargetViews[0], g_D3D11SubBackBuffer.TargetView);
  // The points run down the diagonal from the first to the last pixel of the 640 x 480 screen: x =
  // 300 reads row 300 * 479 / 639 = 224, and x = 639 reads row 479.
  for (const int x : {0, 5, 300, 639}) {
    uint32_t colour = 0;
    ASSERT_EQ(DrawScreen_GetPixel(x, x * 479 / 639, &colour), 0);
    EXPECT_EQ(colour, 0xFF1E3C5Au) << x;
  }
  // This present finds the sub back buffer already made, so it takes the ordinary path and not the
  // carrying over.
  ASSERT_EQ(DrawScreen_Present_PF(), 0);
}

TEST_F(D3D11Present, TheFirstPresentCarriesTheFirstFrameIntoTheSubBackBuffer) { CheckFirstFrameCarriedOver(0); }

HRESULT FailingShaderView(ID3D11Resource*, const D3D11_SHADER_RESOURCE_VIEW_DESC*, ID3D11ShaderResourceView**) {
  return E_FAIL;
}
HRESULT FailingResize(IDXGISwapChain*, UINT, UINT, UINT, DXGI_FORMAT, UINT) { return E_FAIL; }
int presents = 0;
// Counts the call and passes it on through the real table. Going through g_D3D11Calls would come
// straight back here, because that entry is this function while the case runs.
HRESULT CountedPresent(IDXGISwapChain* chain, UINT interval, UINT flags) {
  ++presents;
  return D3D11Api_RealCalls().SwapChainPresent(chain, interval, flags);
}

TEST_F(D3D11Present, APartlyMadeSubBackBufferIsReleasedSoTheNextCallMakesItWhole) {
  ASSERT_EQ(DrawScreen_SetTarget(kGraphBackScreen), 0);
  Graphics_D3D11_SubBackBuffer_Release();
  ASSERT_EQ(Graphics_D3D11_BindDrawTarget(nullptr, nullptr, nullptr, nullptr, 0), 0);
  // The counts are taken after the release, so they are the level without a sub back buffer.
  // Returning to them after the failed setup shows that the objects were really released and not
  // just that the pointers were cleared.
  const int views = g_GraphicsApi.liveCounts[D3D11Object_RenderTargetView];
  const int textures = g_GraphicsApi.liveCounts[D3D11Object_Texture2D];
  // The texture and its target view are made, then the shader view fails.
  g_D3D11Calls.CreateShaderResourceView = FailingShaderView;
  const int failed = Graphics_D3D11_SubBackBuffer_Setup();
  g_D3D11Calls = D3D11Api_RealCalls();
  EXPECT_EQ(failed, -1);
  EXPECT_EQ(g_D3D11SubBackBuffer.Texture, nullptr);
  EXPECT_EQ(g_D3D11SubBackBuffer.TargetView, nullptr);
  EXPECT_EQ(g_GraphicsApi.liveCounts[D3D11Object_RenderTargetView], views);
  EXPECT_EQ(g_GraphicsApi.liveCounts[D3D11Object_Texture2D], textures);
  // The same call with the real functions must now build everything, including the shader view
  // that failed before, and bind the new target view.
  ASSERT_EQ(Graphics_D3D11_SubBackBuffer_Setup(), 0);
  EXPECT_NE(g_D3D11SubBackBuffer.ShaderView, nullptr);
  EXPECT_EQ(g_D3D11StateCache.renderTargetViews[0], g_D3D11SubBackBuffer.TargetView);
}

TEST_F(D3D11Present, APresentAfterAFailedResizeNeitherCopiesNorPresents) {
  ASSERT_EQ(DrawScreen_Present_PF(), 0);
  HWND window = static_cast<HWND>(Window_GetMainHandle());
  RECT client = {};
  // A client rectangle starts at 0, 0, so its right and bottom are the width and height compared
  // at the end.
  GetClientRect(window, &client);
  // Back buffers of another size than the client area: the next present resizes them, and fails.
  ASSERT_EQ(Graphics_D3D11_TargetWindow_ResizeBuffers(g_D3D11MainTargetIndex, 200, 100), 0);
  g_D3D11Calls.SwapChainResizeBuffers = FailingResize;
  g_D3D11Calls.SwapChainPresent = CountedPresent;
  presents = 0;
  const int failed = DrawScreen_Present_PF();
  g_D3D11Calls = D3D11Api_RealCalls();
  EXPECT_EQ(failed, -1);
  EXPECT_EQ(presents, 0);
  // DXGI demands that all references to the back buffers are dropped before a resize, so a failed
  // resize leaves none to copy into. The present has to stop there, which is why the count above
  // must still be 0.
  EXPECT_EQ(g_D3D11TargetWindows[g_D3D11MainTargetIndex].BackBuffer, nullptr);
  // The next present resizes again and shows the screen.
  ASSERT_EQ(DrawScreen_Present_PF(), 0);
  const D3D11TargetWindow& main = g_D3D11TargetWindows[g_D3D11MainTargetIndex];
  EXPECT_NE(main.BackBuffer, nullptr);
  EXPECT_EQ(int(main.BackBufferDesc.Width), client.right);
  EXPECT_EQ(int(main.BackBufferDesc.Height), client.bottom);
}

// Reports a lost device while the real one keeps working, so the flip after the real calls are
// restored can succeed.
HRESULT FailingPresent(IDXGISwapChain*, UINT, UINT) { return DXGI_ERROR_DEVICE_REMOVED; }

// The count of frames shown (what tells a stopped game, tools/stall_watch.py) counts the flips
// whose present went through, not one that failed.
TEST_F(D3D11Present, AFlipWhosePresentFailedIsNotCountedAsShown) {
  // The library start flips as well, so the count is compared with its value here and not with
  // zero.
  const uint64_t before = g_ScreenFramesShown;
  ASSERT_EQ(DrawScreen_Flip(), 0);
  EXPECT_EQ(g_ScreenFramesShown, before + 1);
  g_D3D11Calls.SwapChainPresent = FailingPresent;
  const int failed = DrawScreen_Flip();
  g_D3D11Calls = D3D11Api_RealCalls();
  EXPECT_EQ(failed, -1);
  EXPECT_EQ(g_ScreenFramesShown, before + 1);
  ASSERT_EQ(DrawScreen_Flip(), 0);
  EXPECT_EQ(g_ScreenFramesShown, before + 2);
}

int blankWaits = 0;
// Returns at once without waiting, so the number of calls is tested independently of any display
// timing.
HRESULT CountedBlankWait(IDXGIOutput*) {
  ++blankWaits;
  return S_OK;
}

// A minimised window that keeps running keeps the frame pace by the display's blank, since its
// presents are not held back; only with the blank wait on and the window always running.
TEST_F(D3D11Present, AMinimisedAlwaysRunningWindowWaitsForTheBlankEachPresent) {
  // The wait is made on this output; without one the first case could not count a wait.
  ASSERT_NE(g_D3D11TargetWindows[g_D3D11MainTargetIndex].Output, nullptr);
  WindowState& window = Window_State();
  GraphicsSystemState& g = g_GraphicsSystem;
  const int vsyncOff = g.vsyncOff, alwaysRun = window.alwaysRun, minimized = window.minimized;
  struct Case {
    int minimized, alwaysRun, vsyncOff, waits;
  };
  // The first case meets all three conditions and expects one wait. Each of the others breaks
  // exactly one of them: not minimised, not always running, or the blank wait switched off.
  for (const Case c : {Case{1, 1, 0, 1}, Case{0, 1, 0, 0}, Case{1, 0, 0, 0}, Case{1, 1, 1, 0}}) {
    window.minimized = c.minimized;
    window.alwaysRun = c.alwaysRun;
    g.vsyncOff = c.vsyncOff;
    g_D3D11Calls.WaitForVBlank = CountedBlankWait;
    blankWaits = 0;
    const int result = DrawScreen_Present_PF();
    g_D3D11Calls = D3D11Api_RealCalls();
    // The settings are put back before the checks and the next round. Just the flag was changed,
    // and the real window was never minimised.
    window.minimized = minimized;
    window.alwaysRun = alwaysRun;
    g.vsyncOff = vsyncOff;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(blankWaits, c.waits) << "minimised " << c.minimized << ", always running " << c.alwaysRun
                                   << ", no blank wait " << c.vsyncOff;
  }
}

// A multisampled back buffer is resolved before it is carried over: a plain view of it shows nothing.
class D3D11PresentMultisampled : public D3D11Present {
 protected:
  void SetUp() override {
    // The sample settings must be in place before the base SetUp, because the library start
    // creates the back buffer from them.
    g_GraphicsSystem.multisampleCount = 4;
    g_GraphicsSystem.multisampleQuality = 0;
    D3D11Present::SetUp();
  }
  void TearDown() override {
    // The library ends first and the settings are cleared after it, so a later fixture in the same
    // process starts with an ordinary back buffer.
    D3D11Present::TearDown();
    g_GraphicsSystem.multisampleCount = g_GraphicsSystem.multisampleQuality = 0;
  }
};

TEST_F(D3D11PresentMultisampled, TheFirstPresentResolvesTheFirstFrameBeforeCarryingItOver) {
  CheckFirstFrameCarriedOver(1);
}

TEST_F(D3D11Present, AResizedWindowGetsABackBufferOfItsClientSize) {
  ASSERT_EQ(DrawScreen_Present_PF(), 0);
  HWND window = static_cast<HWND>(Window_GetMainHandle());
  ASSERT_NE(window, nullptr);
  RECT frame = {}, client = {};
  GetWindowRect(window, &frame);
  GetClientRect(window, &client);
  // The window rectangle includes the borders and title bar, the client rectangle does not. Adding
  // the difference to 800 x 500 asks for a client area of that size.
  const int extraWidth = (frame.right - frame.left) - client.right, extraHeight = (frame.bottom - frame.top) - client.bottom;
  ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, 800 + extraWidth, 500 + extraHeight, SWP_NOMOVE | SWP_NOZORDER));
  // Lets the library handle the window messages of the size change before the next present.
  TestSupport::PumpLibrary();
  // Read again after the resize, so the back buffer is compared with the size the window really
  // got, even if that is not exactly 800 x 500.
  GetClientRect(window, &client);
  ASSERT_EQ(DrawScreen_Present_PF(), 0);
  const D3D11TargetWindow& main = g_D3D11TargetWindows[g_D3D11MainTargetIndex];
  EXPECT_EQ(int(main.BackBufferDesc.Width), client.right);
  EXPECT_EQ(int(main.BackBufferDesc.Height), client.bottom);
}

}  // namespace
