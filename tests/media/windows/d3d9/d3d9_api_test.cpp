// The Direct3D 9 API layer through the recording layer: the answers it reshapes, the calls it
// must not make without a device, the releases that may come twice, and the loader-thread
// hand-over of the any-thread forms.
#include "media/windows/d3d9/d3d9_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "media/base/async_load.h"
#include "tests/media/base/log_capture.h"
#include "tests/support/d3d9_recording_layer.h"
#include "tests/support/main_thread_pump.h"

namespace {

using namespace DiVod;
using TestSupport::D3D9RecordingLayer;
using TestSupport::D3D9Script;
using TestSupport::LogCapture;
using TestSupport::Utf8;

// Drives the Direct3D 9 wrappers against a recording layer that turns each device call into a line
// of text, so a test can check what was sent, what was not, and how the answer was reshaped. A
// test builds the layer first and then, where it needs a device, puts a fake one in the API
// global; the layer's script makes chosen calls fail. The last test runs a real loader thread and
// shares its results with the test through two globals, because the job and the replaced device
// call are plain functions.
IDirect3DDevice9* FakeDevice(D3D9RecordingLayer& layer) {
  return static_cast<IDirect3DDevice9*>(layer.MakeObject("device"));
}

TEST(D3D9Api, BufferCreationsWithoutDeviceFailWithoutACall) {
  D3D9RecordingLayer layer;
  // The missing device has to give -1 whichever thread the caller claims to be on.
  for (int loaderThread : {0, 1}) {
    SCOPED_TRACE(loaderThread);
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    EXPECT_EQ(D3D9Dev_CreateVertexBuffer_AnyThread(64, 0, 0, D3DPOOL_DEFAULT, &vertices, loaderThread), -1);
    EXPECT_EQ(D3D9Dev_CreateIndexBuffer_AnyThread(64, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices, loaderThread),
              -1);
  }
  EXPECT_TRUE(layer.calls().empty());
  // With a device: 0, and a refusal of any kind becomes -1.
  g_D3D9Api.device = FakeDevice(layer);
  IDirect3DVertexBuffer9* vertices = nullptr;
  EXPECT_EQ(D3D9Dev_CreateVertexBuffer_AnyThread(64, D3DUSAGE_WRITEONLY, D3DFVF_XYZRHW, D3DPOOL_DEFAULT, &vertices, 0),
            0);
  EXPECT_EQ(layer.NameOf(vertices), "CreateVertexBuffer");
  // The usage 8 is D3DUSAGE_WRITEONLY, the format 4 is D3DFVF_XYZRHW and the pool 0 is the default
  // one. A non-null pointer is recorded as &, and the final null is the shared handle, which the
  // wrapper supplies itself.
  EXPECT_EQ(layer.calls().back(), "CreateVertexBuffer 64 8 4 0 & null");
  layer.script().failing["CreateIndexBuffer"] = D3DERR_OUTOFVIDEOMEMORY;
  IDirect3DIndexBuffer9* indices = nullptr;
  EXPECT_EQ(D3D9Dev_CreateIndexBuffer_AnyThread(64, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices, 0), -1);
}

TEST(D3D9Api, CooperativeLevelAnswersWhetherTheDeviceIsUnusable) {
  D3D9RecordingLayer layer;
  g_D3D9Api.device = FakeDevice(layer);
  struct Case {
    HRESULT answer;
    int expected;
  };
  // Lost and not yet reset both become 1, so a caller cannot tell the two apart from this answer.
  for (const Case c : {Case{D3DERR_DEVICELOST, 1}, Case{D3DERR_DEVICENOTRESET, 1}, Case{D3D_OK, 0}}) {
    SCOPED_TRACE(c.answer);
    layer.script().cooperativeLevel = c.answer;
    EXPECT_EQ(D3D9Dev_TestCooperativeLevel(), c.expected);
  }
}

TEST(D3D9Api, CallsPassTheirArgumentsOnUnchanged) {
  D3D9RecordingLayer layer;
  g_D3D9Api.device = FakeDevice(layer);
  IDirect3DSurface9* surface = nullptr;
  // Gives ColorFill a surface the layer knows, which the expected line shows by the name of the
  // call that made it. Clearing the calls afterwards keeps this one out of the comparison.
  ASSERT_EQ(D3D9Dev_GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface), D3D_OK);
  layer.ClearCalls();
  const float constants[8] = {};
  D3D9Dev_SetRenderState(D3DRS_ZENABLE, TRUE);
  D3D9Dev_SetSamplerState(3, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  D3D9Dev_Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 0.5f, 0);
  D3D9Dev_ColorFill_AnyThread(surface, nullptr, 0xFF000000, 0);
  D3D9Dev_SetPixelShaderConstantF(18, constants, 2);
  D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, constants, 28);
  const std::vector<std::string> expected = {
      "SetRenderState 7 1",         "SetSamplerState 3 1 3",       "Clear 0 null 1 4279246896 0.5 0",
      "ColorFill GetBackBuffer null 4278190080", "SetPixelShaderConstantF 18 & 2", "DrawPrimitiveUP 4 2 & 28"};
  // Comparing the whole list also checks the order and that no wrapper adds a call; the colour
  // 0xFF102030, for instance, appears as 4279246896.
  EXPECT_EQ(layer.calls(), expected);
  // Failures come back as they are.
  layer.script().failing["SetTexture"] = D3DERR_INVALIDCALL;
  EXPECT_EQ(D3D9Dev_SetTexture(0, nullptr), D3DERR_INVALIDCALL);
}

TEST(D3D9Api, ReleasesMayComeTwice) {
  LogCapture log;
  D3D9RecordingLayer layer;
  ASSERT_EQ(D3D9_LoadLibrary(), 0);
  g_D3D9Api.device = FakeDevice(layer);
  g_D3D9Api.swapChain = static_cast<IDirect3DSwapChain9*>(layer.MakeObject("swap chain"));
  EXPECT_EQ(D3D9Dev_IsCreated(), 1);
  EXPECT_EQ(D3D9Dev_ReleaseDevice(), 0);
  EXPECT_EQ(D3D9Dev_ReleaseDevice(), 0);
  EXPECT_EQ(D3D9Dev_IsCreated(), 0);
  EXPECT_EQ(D3D9_FreeLibrary(), 0);
  EXPECT_EQ(D3D9_FreeLibrary(), 0);
  // One line per object although each release ran twice: the second finds nothing left to give
  // back and still answers 0. The swap chain has to go before the device.
  const std::vector<std::string> expected = {"LoadLibrary d3d9", "Release swap chain", "Release device",
                                             "FreeLibrary d3d9.dll"};
  EXPECT_EQ(layer.calls(), expected);
  EXPECT_EQ(layer.LiveObjects(), 0);
  EXPECT_EQ(log.Count(Utf8(u8"Direct3DDevice9 の解放 2")), 1u);
  EXPECT_EQ(log.Count(Utf8(u8"d3d9.dll の解放 1")), 1u);
}

TEST(D3D9Api, LoadFailureIsLogged) {
  LogCapture log;
  D3D9Script script;
  script.d3d9Loads = false;
  // The script goes in with the constructor, so the refusal is in place before the load is tried.
  D3D9RecordingLayer layer(script);
  EXPECT_EQ(D3D9_LoadLibrary(), -1);
  EXPECT_EQ(g_D3D9Api.d3d9Module, nullptr);
  EXPECT_TRUE(log.Contains(Utf8(u8"d3d9.dll の読み込みに失敗しました")));
  EXPECT_EQ(D3D9_FreeLibrary(), 0);
}

TEST(D3D9Api, AnyThreadCallFromTheMainThreadWithTheFlagIsRefused) {
  D3D9RecordingLayer layer;
  g_D3D9Api.device = FakeDevice(layer);
  layer.ClearCalls();
  ASSERT_EQ(ASyncLoad_Initialize(GetCurrentThreadId()), 0);
  IDirect3DTexture9* texture = nullptr;
  // The last argument claims a loader thread, but the caller is the thread just registered as the
  // main one, so the wrapper answers -1, leaves the output alone and sends nothing.
  EXPECT_EQ(D3D9Dev_CreateTexture_AnyThread(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr, 1), -1);
  ASyncLoad_Terminate();
  EXPECT_EQ(texture, nullptr);
  EXPECT_TRUE(layer.calls().empty());
}

struct LoaderCall {
  // Starts at E_PENDING, which is neither success nor the wrappers' -1, so a call that never ran
  // cannot pass for one that did. The fields are atomic because the loader writes them while the
  // test thread may read.
  std::atomic<HRESULT> result{E_PENDING};
  std::atomic<int> buffer{E_PENDING};
  std::atomic<DWORD> thread{0};
  IDirect3DTexture9* texture = nullptr;
  IDirect3DVertexBuffer9* vertices = nullptr;
  std::atomic<bool> done{false};
};
LoaderCall* loaderCall = nullptr;
DWORD recordingThread = 0;

int CreateOnLoader(AsyncLoadData*) {
  loaderCall->thread = GetCurrentThreadId();
  loaderCall->result = D3D9Dev_CreateTexture_AnyThread(32, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                                       &loaderCall->texture, nullptr, 1);
  loaderCall->buffer = D3D9Dev_CreateVertexBuffer_AnyThread(64, 0, 0, D3DPOOL_DEFAULT, &loaderCall->vertices, 1);
  // Set last: once the test thread sees it, the results and the two plain pointers written before
  // it are visible as well.
  loaderCall->done = true;
  return 0;
}

TEST(D3D9Api, LoaderThreadCallsRunOnTheMainThread) {
  D3D9RecordingLayer layer;
  g_D3D9Api.device = FakeDevice(layer);
  // Remember the thread that makes the device calls.
  g_D3D9Calls.SetFVF = [](DWORD) -> HRESULT {
    recordingThread = GetCurrentThreadId();
    return D3D_OK;
  };
  auto createTexture = g_D3D9Calls.CreateTexture;
  // The call table holds plain function pointers, so the replacement cannot capture the original
  // and reaches it through a static. It is assigned separately because a static initializer would
  // run only once, even if the test is repeated.
  static decltype(createTexture) inner;
  inner = createTexture;
  g_D3D9Calls.CreateTexture = [](UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                 IDirect3DTexture9** out, HANDLE* shared) {
    recordingThread = GetCurrentThreadId();
    return inner(width, height, levels, usage, format, pool, out, shared);
  };
  ASSERT_EQ(ASyncLoad_Initialize(GetCurrentThreadId()), 0);
  ASSERT_EQ(ASyncLoad_StartThreads(2), 0);
  ASyncLoad_SetThreadCount(1);
  LoaderCall call;
  loaderCall = &call;
  AsyncLoadData* job = ASyncLoad_AllocData(0);
  job->function = CreateOnLoader;
  ASSERT_GE(ASyncLoad_AddData(job), 0);
  // The loader's device calls are carried out on this thread, so it has to keep pumping; simply
  // blocking on the flag would leave them unserved.
  ASSERT_TRUE(TestSupport::PumpMainThreadUntil([&] { return call.done.load(); }));
  // The flag is raised before the job function returns, so the job may still be counted here. The
  // queue is drained before the threads are closed, while the job's data on this stack frame still
  // exists.
  TestSupport::PumpMainThreadUntil([] { return ASyncLoad_GetQueuedCount() == 0; });
  ASyncLoad_CloseThreads();
  ASyncLoad_Terminate();
  // Shows that the job really ran on another thread; otherwise the next check would hold without
  // any hand-over.
  EXPECT_NE(call.thread.load(), GetCurrentThreadId());
  EXPECT_EQ(recordingThread, GetCurrentThreadId());
  EXPECT_EQ(call.result.load(), D3D_OK);
  EXPECT_EQ(layer.NameOf(call.texture), "CreateTexture");
  EXPECT_EQ(call.buffer.load(), 0);
  EXPECT_EQ(layer.NameOf(call.vertices), "CreateVertexBuffer");
  EXPECT_EQ(layer.CallsStartingWith("CreateTexture"), std::vector<std::string>{"CreateTexture 32 16 1 0 21 1 & null"});
}

}  // namespace
