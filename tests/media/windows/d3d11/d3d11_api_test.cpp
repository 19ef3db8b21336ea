// The Direct3D 11 API layer: driven by the recording layer where the machine cannot show it
// (several adapters, missing factory functions, odd device answers, multisample limits), and on
// the real device under Wine for the loading, counting and loader-thread hand-over.
#include "media/windows/d3d11/d3d11_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "media/base/async_load.h"
#include "media/base/log.h"
#include "tests/media/base/log_capture.h"
#include "tests/support/d3d11_recording_layer.h"
#include "tests/support/main_thread_pump.h"

namespace {

using namespace DiVod;
using TestSupport::D3D11RecordingLayer;
using TestSupport::D3D11Script;
using TestSupport::LogCapture;
using TestSupport::RecordedAdapter;
using TestSupport::Utf8;

// Builds an adapter list by hand so that D3D11_ChooseAdapter can be tested with no device behind
// it. The outer vector holds adapters, the inner one their outputs, each as a desktop rectangle
// and its attached flag. Nothing here clips the counts, so a table must stay within the 16
// adapters and 32 outputs that the list holds.
D3D11AdapterList ListOf(const std::vector<std::vector<std::pair<RECT, bool>>>& adapters) {
  D3D11AdapterList list = {};
  list.adapterCount = static_cast<int>(adapters.size());
  for (size_t a = 0; a < adapters.size(); ++a) {
    list.adapters[a].outputCount = static_cast<int>(adapters[a].size());
    for (size_t o = 0; o < adapters[a].size(); ++o) {
      list.adapters[a].outputs[o].DesktopCoordinates = adapters[a][o].first;
      list.adapters[a].outputs[o].AttachedToDesktop = adapters[a][o].second;
    }
  }
  return list;
}

TEST(D3D11Api, ChoosesTheAdapterThatShowsTheWindow) {
  // Three 1920 x 1080 monitors side by side. Neighbours share an edge coordinate but no pixel, so
  // a window overlaps two of them only when it crosses x = 1920 or x = 3840.
  const RECT left = {0, 0, 1920, 1080}, right = {1920, 0, 3840, 1080}, distant = {3840, 0, 5760, 1080};
  struct Case {
    const char* name;
    std::vector<std::vector<std::pair<RECT, bool>>> adapters;
    RECT window;
    int previous;
    int expected;
  };
  // Overlap is compared as area. Across two monitors, x 1800 to 2400 gives 120 x 100 on the left
  // and 480 x 100 on the right, so adapter 1 wins. From 1820 to 2020 both get 100 x 100 and
  // adapter 0 stays, although the previous choice was 1. In the detached case adapter 0 counts
  // only its attached right monitor, 80 pixels wide against 100 for adapter 1; measuring the
  // detached left one, 120 wide, would turn the result round.
  const Case cases[] = {
      {"the previous adapter still contains the window", {{{left, true}}, {{left, true}}}, {10, 10, 200, 200}, 1, 1},
      {"else the first adapter containing it", {{{left, true}}, {{right, true}}}, {2000, 10, 2200, 200}, 0, 1},
      {"a later output of an adapter counts", {{{left, true}}, {{distant, true}, {right, true}}}, {2000, 0, 2100, 100}, 0, 1},
      {"across two monitors the larger overlap wins", {{{left, true}}, {{right, true}}}, {1800, 0, 2400, 100}, 0, 1},
      {"equal overlaps keep the first", {{{left, true}}, {{right, true}}}, {1820, 0, 2020, 100}, 1, 0},
      {"only the last attached output is measured",
       {{{right, true}, {left, false}}, {{{1900, 0, 3840, 1080}, true}}}, {1800, 0, 2000, 100}, 0, 1},
      {"outside every monitor keeps the previous choice", {{{left, true}}, {{right, true}}}, {-500, -500, -100, -100}, 1, 1},
      {"outside every monitor at the first start is adapter 0", {{{left, true}}, {{right, true}}}, {9000, 0, 9100, 10}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(D3D11_ChooseAdapter(ListOf(c.adapters), c.window, c.previous), c.expected);
  }
}

TEST(D3D11Api, ListsAtMostSixteenAdaptersAndThirtyTwoOutputs) {
  LogCapture log;
  D3D11Script script;
  // One adapter and, on adapter 3, one output more than the list takes. Numbering starts at 0, so
  // the last ones kept are adapter 15 and output 31.
  script.adapters.assign(17, RecordedAdapter{L"Adapter", {{{0, 0, 640, 480}, true}}});
  script.adapters[3].outputs.assign(33, {{0, 0, 640, 480}, true});
  D3D11RecordingLayer layer(script);
  // Neither a DLL nor a factory has been set up at this point, so the call has to make its own and
  // drop them again. The list must not have been built yet, or nothing would be enumerated.
  ASSERT_EQ(Graphics_D3D11_LogAdapters(), 0);
  EXPECT_EQ(g_D3D11AdapterList.adapterCount, 16);
  EXPECT_EQ(g_D3D11AdapterList.adapters[3].outputCount, 32);
  // Exactly 16 calls: a full list ends the enumeration without asking for a seventeenth adapter.
  EXPECT_EQ(layer.CallsStartingWith("EnumAdapterByGpuPreference").size(), 16u);
  // The factory and dxgi.dll it made for the list are gone again, and so is every object.
  EXPECT_EQ(g_GraphicsApi.factory, nullptr);
  EXPECT_EQ(g_GraphicsApi.dxgiModule, nullptr);
  EXPECT_EQ(layer.LiveObjects(), 0);
  EXPECT_TRUE(log.Contains("\tAdapter No.15 Desc:Adapter  VRAM:256MB"));
  EXPECT_FALSE(log.Contains("Adapter No.16"));
  EXPECT_TRUE(log.Contains("\t\tOutput Device No.31 Name:\\\\.\\DISPLAY1 ( 0, 0 )-( 640, 480 )"));
  // Built once per process.
  layer.ClearCalls();
  EXPECT_EQ(Graphics_D3D11_LogAdapters(), 0);
  EXPECT_TRUE(layer.calls().empty());
}

TEST(D3D11Api, FactoryFallsBackToOlderCreators) {
  struct Case {
    const char* name;
    bool has2, has1, has0;
    // A result matters only where the matching creator exists; the S_OK beside a missing creator
    // is never returned.
    HRESULT result2, result1, result0;
    int expected;
    const char* inUse;  // which field holds the factory, "" for none
  };
  const Case cases[] = {
      {"CreateDXGIFactory2 first", true, true, true, S_OK, S_OK, S_OK, 0, "factory2"},
      {"a failing 2 falls to 1", true, true, true, E_FAIL, S_OK, S_OK, 0, "factory1"},
      {"without 2 and 1 the plain one", false, false, true, S_OK, S_OK, S_OK, 0, "factory"},
      {"2 and 1 failing, the plain one", true, true, true, E_FAIL, E_FAIL, S_OK, 0, "factory"},
      {"the plain one failing fails", false, true, true, S_OK, E_FAIL, E_FAIL, -1, ""},
      {"no creator at all fails", false, false, false, S_OK, S_OK, S_OK, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D3D11Script script;
    script.hasFactory2 = c.has2;
    script.hasFactory1 = c.has1;
    script.hasFactory = c.has0;
    script.factory2Result = c.result2;
    script.factory1Result = c.result1;
    script.factoryResult = c.result0;
    D3D11RecordingLayer layer(script);
    // Loading succeeds even in the case with no creator at all; the missing functions show up only
    // when the factory is created.
    ASSERT_EQ(DXGI_LoadDll(1), 0);
    EXPECT_EQ(DXGI_CreateFactory(1), c.expected);
    const std::string inUse = c.inUse;
    // The plain factory field is filled whichever creator succeeded, while factory2 and factory1
    // are filled only by their own creator. With CreateDXGIFactory2 in use, factory1 therefore
    // stays null.
    EXPECT_EQ(g_GraphicsApi.factory != nullptr, !inUse.empty());
    EXPECT_EQ(g_GraphicsApi.factory2 != nullptr, inUse == "factory2");
    EXPECT_EQ(g_GraphicsApi.factory1 != nullptr, inUse == "factory1");
    if (!inUse.empty()) {
      EXPECT_EQ(layer.NameOf(g_GraphicsApi.factory), inUse);
      EXPECT_EQ(DXGIFactory_HasFactory6(), 1);
    }
    // Runs for the failed cases too, so releasing must cope with a factory that was never made.
    DXGI_ReleaseFactory();
    DXGI_FreeDll(1);
    EXPECT_EQ(layer.LiveObjects(), 0);
  }
}

TEST(D3D11Api, WithoutFactory6TheListAndTheDeviceUseEnumAdapters) {
  D3D11Script script;
  script.offersFactory6 = false;
  script.adapters.push_back(RecordedAdapter{L"Second", {{{1920, 0, 3840, 1080}, true}}});
  D3D11RecordingLayer layer(script);
  ASSERT_EQ(D3D11_LoadDll(), 0);
  ASSERT_EQ(DXGI_LoadDll(1), 0);
  // Here the factory exists before the list is built, unlike in the listing test above, so the
  // list and the device both work from this one.
  ASSERT_EQ(DXGI_CreateFactory(1), 0);
  ASSERT_EQ(Graphics_D3D11_LogAdapters(), 0);
  ASSERT_EQ(D3D11Dev_Create(), 0);
  EXPECT_TRUE(layer.CallsStartingWith("EnumAdapterByGpuPreference").empty());
  EXPECT_EQ(layer.CallsStartingWith("EnumAdapters").size(), 4u);  // 0, 1, the end of the list, the device's
  // DXGI_ReleaseFactory is not called in this test, so the zero count below also requires the
  // remaining teardown calls to let go of the factory.
  D3D11Dev_ReleaseAll();
  D3D11_FreeDll();
  DXGI_FreeDll(1);
  EXPECT_EQ(layer.LiveObjects(), 0);
}

TEST(D3D11Api, DeviceThatAnswersSFalseIsReleasedInOrder) {
  LogCapture log;
  D3D11Script script;
  // S_FALSE is a success code, so a SUCCEEDED check would accept it. D3D11Dev_Create must take
  // S_OK alone, and must release the device and context that were handed out with the other
  // answer.
  script.createDeviceResult = S_FALSE;
  // The adapter answers for IDXGIAdapter1 and IDXGIAdapter2 only. The query for 3 fails and ends
  // the chain, so 4 is never asked for, yet device creation still goes ahead, as the released
  // device shows.
  script.adapterInterfaces = 2;
  D3D11RecordingLayer layer(script);
  ASSERT_EQ(D3D11_LoadDll(), 0);
  ASSERT_EQ(DXGI_LoadDll(1), 0);
  ASSERT_EQ(DXGI_CreateFactory(1), 0);
  // Drops the calls made while loading, so that the releases compared below come from the failed
  // creation alone.
  layer.ClearCalls();
  EXPECT_EQ(D3D11Dev_Create(), -1);
  const std::vector<std::string> releases = layer.CallsStartingWith("Release");
  const std::vector<std::string> expected = {"Release context", "Release device", "Release adapter",
                                             "Release adapter1", "Release adapter2"};
  EXPECT_EQ(releases, expected);
  EXPECT_EQ(g_GraphicsApi.device, nullptr);
  EXPECT_EQ(g_GraphicsApi.context, nullptr);
  EXPECT_EQ(D3D11Dev_IsCreated(), 0);
  // The factory and the DLLs stay.
  EXPECT_NE(g_GraphicsApi.factory, nullptr);
  EXPECT_NE(g_GraphicsApi.d3d11Module, nullptr);
  // The Japanese lines say that an object is being obtained, and end in the word for failure.
  EXPECT_TRUE(log.Contains(Utf8(u8"IDXGIAdapter3 を取得します.... 失敗")));
  EXPECT_FALSE(log.Contains(Utf8(u8"IDXGIAdapter4 を取得します")));
  EXPECT_TRUE(log.Contains(Utf8(u8"ID3D11Device オブジェクトを取得します.... 失敗")));
  D3D11Dev_ReleaseAll();
  D3D11_FreeDll();
  DXGI_FreeDll(1);
  EXPECT_EQ(layer.LiveObjects(), 0);
}

TEST(D3D11Api, DllLoadFailuresUndoWhatWasLoaded) {
  D3D11Script script;
  script.dxgiLoads = false;
  D3D11RecordingLayer layer(script);
  ASSERT_EQ(D3D11_LoadDll(), 0);
  // A failing DXGI load also frees the d3d11.dll loaded before it, so the caller has nothing left
  // to undo.
  EXPECT_EQ(DXGI_LoadDll(1), -1);
  EXPECT_EQ(g_GraphicsApi.d3d11Module, nullptr);
  EXPECT_EQ(layer.LiveObjects(), 0);
  // The script can be changed while the layer is in place; the next load already follows it.
  layer.script().d3d11Loads = false;
  EXPECT_EQ(D3D11_LoadDll(), -1);
}

TEST(D3D11Api, MultisampleCountFitsColourAndDepth) {
  struct Case {
    const char* name;
    std::vector<UINT> colourCounts;  // counts the colour format offers (levels 4 each)
    std::vector<UINT> depthCounts;   // counts D16 offers (levels 2 each)
    UINT count, quality;
    int strict;
    int expectedResult;
    UINT expectedCount, expectedQuality;
  };
  // The level count is the number of valid qualities, so the highest one is a level less. With 4
  // levels for colour and 2 for depth, a request for 7 becomes 2 - 1 = 1. A count of 1 forces
  // quality 0, whatever was asked. In the strict case the call returns -1 and leaves the count at
  // 8, but quality has still gone from 3 to 0.
  const Case cases[] = {
      {"count 1 needs no query", {}, {}, 1, 5, 0, 0, 1, 0},
      {"8 missing, 4 offered: 4", {4, 2}, {4, 2}, 8, 0, 0, 0, 4, 0},
      {"the depth check lowers the count", {8, 4, 2}, {4, 2}, 8, 0, 0, 0, 4, 0},
      {"quality fitted to the smaller level count", {8}, {8}, 8, 7, 0, 0, 8, 1},
      {"nothing offered ends at 1", {}, {}, 8, 3, 0, 0, 1, 0},
      {"strict refuses a missing count", {4}, {4}, 8, 3, 1, -1, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D3D11Script script;
    // Zero levels is how Direct3D says that a sample count is not supported, so any count missing
    // from the case's table reads as refused.
    script.qualityLevels = [c](DXGI_FORMAT format, UINT count) -> UINT {
      const std::vector<UINT>& counts = format == DXGI_FORMAT_D16_UNORM ? c.depthCounts : c.colourCounts;
      for (UINT offered : counts) {
        if (offered == count) return format == DXGI_FORMAT_D16_UNORM ? 2 : 4;
      }
      return 0;
    };
    D3D11RecordingLayer layer(script);
    // Both go in as the request and come back as the fitted values, hence the fresh copies for
    // each case.
    UINT count = c.count, quality = c.quality;
    EXPECT_EQ(D3D11Dev_CheckMultisampleParams(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, c.strict),
              c.expectedResult);
    EXPECT_EQ(count, c.expectedCount);
    EXPECT_EQ(quality, c.expectedQuality);
    if (c.count == 1) {
      EXPECT_TRUE(layer.calls().empty());
    }
  }
}

TEST(D3D11Api, LiveCountsFollowCreationAndRelease) {
  LogCapture log;
  D3D11RecordingLayer layer;
  // A recorded object is put straight into the global, because the create functions need a device
  // but not the whole start-up.
  g_GraphicsApi.device = reinterpret_cast<ID3D11Device*>(layer.MakeObject("device"));
  ID3D11Buffer* buffers[2] = {};
  D3D11_BUFFER_DESC desc = {};
  ASSERT_EQ(D3D11Dev_CreateBuffer(&desc, nullptr, &buffers[0]), S_OK);
  ASSERT_EQ(D3D11Dev_CreateBuffer(&desc, nullptr, &buffers[1]), S_OK);
  ID3D11GeometryShader* geometry = nullptr;
  ASSERT_EQ(D3D11Dev_CreateGeometryShader(nullptr, 0, nullptr, &geometry), S_OK);
  // From here on creation answers S_FALSE. The caller gets that code back unchanged, but the
  // object is not counted, since only S_OK raises a live count.
  layer.script().createResult = S_FALSE;
  ID3D11SamplerState* sampler = nullptr;
  EXPECT_EQ(D3D11Dev_CreateSamplerState(nullptr, &sampler), S_FALSE);
  EXPECT_EQ(g_GraphicsApi.liveCounts[D3D11Object_Buffer], 2);
  EXPECT_EQ(g_GraphicsApi.liveCounts[D3D11Object_SamplerState], 0);
  D3D11_LogLiveObjects();
  EXPECT_TRUE(log.Contains("ID3D11Buffer : 2"));
  // The live geometry shader is counted but has no line and stays out of the total.
  EXPECT_EQ(g_GraphicsApi.liveCounts[D3D11Object_GeometryShader], 1);
  EXPECT_FALSE(log.Contains("GeometryShader"));
  EXPECT_TRUE(log.Contains(Utf8(u8"Direct3D11 のオブジェクト合計数 : 2")));
  // The release functions lower the counts; calling Release on the object itself would leave them
  // too high.
  D3D11Obj_ReleaseBuffer(buffers[0]);
  D3D11Obj_ReleaseBuffer(buffers[1]);
  D3D11Obj_ReleaseGeometryShader(geometry);
  EXPECT_EQ(g_GraphicsApi.liveCounts[D3D11Object_Buffer], 0);
  EXPECT_EQ(g_GraphicsApi.liveCounts[D3D11Object_GeometryShader], 0);
}

// ---------------------------------------------------------------------------------------------
// The real device under Wine.

class D3D11ApiRealDevice : public ::testing::Test {
 protected:
  // The order matters: the factory needs its DLL, and the device comes last, when the factory and
  // the adapter list are there. A failed ASSERT skips the test body, but TearDown still runs, so
  // it may meet a partly finished start.
  void SetUp() override {
    ASSERT_EQ(D3D11_LoadDll(), 0);
    ASSERT_EQ(DXGI_LoadDll(1), 0);
    ASSERT_EQ(DXGI_CreateFactory(1), 0);
    ASSERT_EQ(Graphics_D3D11_LogAdapters(), 0);
    ASSERT_EQ(D3D11Dev_Create(), 0);
  }
  void TearDown() override {
    // Device objects go first and the DLLs last, because releasing an object runs code inside
    // those DLLs.
    D3D11Dev_ReleaseAll();
    DXGI_ReleaseFactory();
    D3D11_FreeDll();
    DXGI_FreeDll(1);
  }
};

TEST_F(D3D11ApiRealDevice, StartsLogsAndEndsWithNothingLive) {
  LogCapture log;
  EXPECT_EQ(D3D11Dev_IsCreated(), 1);
  EXPECT_GE(D3D11Dev_GetFeatureLevel(), D3D_FEATURE_LEVEL_11_0);
  EXPECT_GE(g_D3D11AdapterList.adapterCount, 1);
  D3D11_BUFFER_DESC desc = {};
  // Direct3D 11 wants constant buffer sizes in multiples of 16 bytes.
  desc.ByteWidth = 256;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  ID3D11Buffer* buffer = nullptr;
  ASSERT_EQ(D3D11Dev_CreateBuffer(&desc, nullptr, &buffer), S_OK);
  D3D11Obj_ReleaseBuffer(buffer);
  D3D11_LogLiveObjects();
  // The total is zero only if start-up itself leaves no counted object alive.
  EXPECT_TRUE(log.Contains(Utf8(u8"Direct3D11 のオブジェクト合計数 : 0")));
}

TEST_F(D3D11ApiRealDevice, MultisampleFitsWhatTheDeviceOffers) {
  // Wine's device offers 4x alone here: 8 comes down to 4, 2 to 1.
  struct Case {
    UINT asked, expected;
  };
  // The search only goes down: 2 is not raised to the 4 that the device offers.
  for (const Case c : {Case{8, 4}, Case{4, 4}, Case{2, 1}, Case{1, 1}}) {
    UINT count = c.asked, quality = 0;
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(D3D11Dev_CheckMultisampleParams(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 0), 0);
    EXPECT_EQ(count, c.expected);
    EXPECT_EQ(quality, 0u);
  }
}

// Carries the outcome from the loader thread to the test. The buffer pointer need not be atomic:
// it is written before done is set, and the test reads it only after seeing done.
struct LoaderCall {
  // Starts as a failure code, so a call that never ran cannot pass for S_OK.
  std::atomic<HRESULT> result{E_PENDING};
  std::atomic<DWORD> thread{0};
  ID3D11Buffer* buffer = nullptr;
  std::atomic<bool> done{false};
};
// The way the job reaches the test's local LoaderCall; it must be set before the job is queued.
LoaderCall* loaderCall = nullptr;

int CreateBufferOnLoader(AsyncLoadData*) {
  D3D11_BUFFER_DESC desc = {};
  desc.ByteWidth = 64;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
  loaderCall->thread = GetCurrentThreadId();
  loaderCall->result = D3D11Dev_CreateBuffer_AnyThread(&desc, nullptr, &loaderCall->buffer, 1);
  // Set last, since it tells the test that the other fields are ready.
  loaderCall->done = true;
  return 0;
}

TEST_F(D3D11ApiRealDevice, LoaderThreadCallsRunOnTheMainThread) {
  ASSERT_EQ(ASyncLoad_Initialize(GetCurrentThreadId()), 0);
  ASSERT_EQ(ASyncLoad_StartThreads(2), 0);
  ASyncLoad_SetThreadCount(1);
  LoaderCall call;
  loaderCall = &call;
  // Counts are compared with this starting value, so buffers that were already alive do not
  // matter.
  const int before = g_GraphicsApi.liveCounts[D3D11Object_Buffer];
  AsyncLoadData* job = ASyncLoad_AllocData(0);
  job->function = CreateBufferOnLoader;
  ASSERT_GE(ASyncLoad_AddData(job), 0);
  // The main thread has to keep pumping, because the creation handed over by the loader runs
  // there; simply blocking until done would leave both threads waiting.
  ASSERT_TRUE(TestSupport::PumpMainThreadUntil([&] { return call.done.load(); }));
  // done is set inside the job, before it has returned. Pumping until the queue is empty lets the
  // job finish before the threads are closed.
  TestSupport::PumpMainThreadUntil([] { return ASyncLoad_GetQueuedCount() == 0; });
  ASyncLoad_CloseThreads();
  ASyncLoad_Terminate();
  EXPECT_NE(call.thread.load(), GetCurrentThreadId());
  EXPECT_EQ(call.result.load(), S_OK);
  ASSERT_NE(call.buffer, nullptr);
  EXPECT_EQ(g_GraphicsApi.liveCounts[D3D11Object_Buffer], before + 1);
  D3D11Obj_ReleaseBuffer_AnyThread(call.buffer, 0);
  EXPECT_EQ(g_GraphicsApi.liveCounts[D3D11Object_Buffer], before);
}

}  // namespace
