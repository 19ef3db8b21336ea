// The Direct3D 9 upload pools through the recording layer: reuse by exact description, the cap
// on equal objects in use, the idle rule on a set clock and off the main thread, eviction from a
// full pool, the re-creation around a rebuild, and the screen read lock's two ways of reading.
#include "media/windows/d3d9/d3d9_upload_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "media/base/async_load.h"
#include "media/base/thread.h"
#include "media/image/base_image.h"
#include "media/system/system_time.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "tests/media/base/log_capture.h"
#include "tests/support/d3d9_recording_layer.h"

namespace {

using namespace DiVod;
using TestSupport::D3D9RecordingLayer;

// The millisecond reading most tests here run on. It moves only when a test adds to it, so idle
// times are exact to the millisecond.
uint32_t clockNow = 0;

// Runs the pools directly on a recording device, without starting the whole library. The pools are
// globals, so each test must leave them empty for the next one.
class D3D9UploadPool : public ::testing::Test {
 protected:
  void SetUp() override {
    layer = std::make_unique<D3D9RecordingLayer>();
    g_D3D9Api.device = static_cast<IDirect3DDevice9*>(layer->MakeObject("device"));
    g_D3D9Renderer = {};
    clockNow = 1000;
    System_SetMillisecondSource([] { return clockNow; });
    // Makes the test's thread the main thread; the idle rule and the loader thread's requests both
    // depend on that.
    ASyncLoad_Initialize(Thread_GetCurrentId());
  }
  void TearDown() override {
    // The pools go before the layer, because their entries hold objects the layer made and
    // releasing them calls into it.
    Graphics_Hardware_D3D9_ReleaseSysMemPools_PF();
    System_SetMillisecondSource(nullptr);
    g_D3D9Renderer = {};
    layer.reset();
  }
  // Height, level count and kind are fixed, so two calls describe equal textures exactly when
  // width and format agree. Gives the entry's index, or -1 when refused.
  static int Texture(int width, int format = D3DFMT_A8R8G8B8) {
    return Graphics_D3D9_SysMemPool_AcquireTexture(0, width, 256, 1, format, 0);
  }
  std::unique_ptr<D3D9RecordingLayer> layer;
};

TEST_F(D3D9UploadPool, EqualDescriptionsShareEntriesOnlyOnceReturned) {
  const int first = Texture(256), second = Texture(256);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_NE(first, second) << "both in use: two objects";
  // Recorded as width, height, levels, usage, format and memory pool: 512 is D3DUSAGE_DYNAMIC, 21
  // is D3DFMT_A8R8G8B8 and 2 is D3DPOOL_SYSTEMMEM.
  EXPECT_EQ(layer->CallsStartingWith("CreateTexture 256 256 1 512 21 2").size(), 2u)
      << "dynamic system-memory textures";
  Graphics_D3D9_SysMemPool_ReleaseTexture(first, 0);
  layer->ClearCalls();
  EXPECT_EQ(Texture(256), first);
  // The count covers acquisitions over the entry's life and survives a release; eviction later
  // compares it.
  EXPECT_EQ(g_D3D9SysMemPool.textures[first].useCount, 2);
  EXPECT_TRUE(layer->CallsStartingWith("CreateTexture").empty()) << "reused, not made again";
  // Another format or a cube map is another description.
  EXPECT_NE(Texture(256, D3DFMT_X8R8G8B8), first);
  EXPECT_GE(Graphics_D3D9_SysMemPool_AcquireTexture(1, 256, 256, 1, D3DFMT_A8R8G8B8, 0), 0);
  EXPECT_EQ(layer->CallsStartingWith("CreateCubeTexture 256 1 512 21 2").size(), 1u);
  // Two equal textures, one of the other format and one cube map; the reuse added none.
  EXPECT_EQ(g_D3D9SysMemPool.textureCount, 4);
}

TEST_F(D3D9UploadPool, SixteenEqualObjectsInUseRefuseTheSeventeenth) {
  for (int i = 0; i < 16; ++i) ASSERT_GE(Graphics_D3D9_SysMemPool_AcquireSurface(64, 64, D3DFMT_A8R8G8B8, 0), 0);
  EXPECT_EQ(Graphics_D3D9_SysMemPool_AcquireSurface(64, 64, D3DFMT_A8R8G8B8, 0), -1);
  EXPECT_EQ(g_D3D9SysMemPool.surfaceCount, 16) << "nothing made for the refused one";
  // Another size still gets one.
  EXPECT_GE(Graphics_D3D9_SysMemPool_AcquireSurface(64, 32, D3DFMT_A8R8G8B8, 0), 0);
  // Returning one of the sixteen brings the equal ones in use to fifteen, and the next request
  // takes that same entry instead of making a new one.
  Graphics_D3D9_SysMemPool_ReleaseSurface(5, 0);
  EXPECT_EQ(Graphics_D3D9_SysMemPool_AcquireSurface(64, 64, D3DFMT_A8R8G8B8, 0), 5);
}

TEST_F(D3D9UploadPool, IdleEntriesGoAfterTwoSecondsAndNeverWhileInUse) {
  // Both are acquired at reading 1000 and one is returned at once, so the sweeps below run at 2999
  // and 3000, either side of the limit.
  const int kept = Texture(128), returned = Texture(256);
  Graphics_D3D9_SysMemPool_ReleaseTexture(returned, 0);
  clockNow += 1999;
  EXPECT_EQ(Graphics_D3D9_SysMemPool_ReleaseIdleTextures(), 0);
  EXPECT_EQ(g_D3D9SysMemPool.textures[returned].used, 1) << "1999 ms keeps it";
  clockNow += 1;
  layer->ClearCalls();
  EXPECT_EQ(Graphics_D3D9_SysMemPool_ReleaseIdleTextures(), 0);
  EXPECT_EQ(g_D3D9SysMemPool.textures[returned].used, 0) << "2000 ms frees it";
  EXPECT_EQ(layer->calls(), std::vector<std::string>{"Release CreateTexture"});
  EXPECT_EQ(g_D3D9SysMemPool.textures[kept].used, 1) << "in use";
  EXPECT_EQ(g_D3D9SysMemPool.textureCount, 1);
  // From a loader thread the rule refuses and frees nothing.
  Graphics_D3D9_SysMemPool_ReleaseTexture(kept, 0);
  // Far beyond the two seconds, so only the calling thread can be the reason the entry stays.
  clockNow += 5000;
  int answer = 0;
  std::thread loader([&] { answer = Graphics_D3D9_SysMemPool_ReleaseIdleTextures(); });
  // The join comes before the checks because the loader writes a plain int.
  loader.join();
  EXPECT_EQ(answer, -1);
  EXPECT_EQ(g_D3D9SysMemPool.textures[kept].used, 1);
}

// A clock that moves on by 250 ms at every reading, so a wait's limit comes after a few tries.
std::atomic<uint32_t> runningClock{0};

TEST_F(D3D9UploadPool, ALoaderThreadWaitingOnAFullPoolGivesUpAtTheLimit) {
  for (int i = 0; i < 16; ++i)
    ASSERT_GE(Graphics_D3D9_SysMemPool_AcquireSurface(64, 64, D3DFMT_A8R8G8B8, 0), 0);
  runningClock = 1000;
  // fetch_add hands out the value before the step: 1000, 1250, 1500 and so on. The counter is
  // atomic because the loader and the main thread may both read the clock.
  System_SetMillisecondSource([] { return runningClock.fetch_add(250); });
  std::atomic<bool> done{false};
  int answer = 0;
  std::thread loader([&] {
    answer = Graphics_D3D9_SysMemPool_WaitSurface(64, 64, D3DFMT_A8R8G8B8, 1);
    done = true;
  });
  // The main thread serves the loader's requests; without the limit this never ends.
  for (int turns = 0; !done && turns < 20000; ++turns) {
    ASyncLoad_ProcessMainThreadRequests();
    // With the turn limit this bounds the test at roughly twenty seconds or somewhat more, so a
    // wait that never gives up shows as a failure and not as a hang.
    Thread_Sleep(1);
  }
  ASSERT_TRUE(done) << "still waiting";
  loader.join();
  EXPECT_EQ(answer, -1);
  // The counter already holds the reading after the last one handed out, so the difference is 250
  // ms more than that reading shows.
  EXPECT_GE(runningClock - 1000, static_cast<uint32_t>(D3D9SysMemPoolWaitLimitMs));
  // A returned entry is had at once.
  Graphics_D3D9_SysMemPool_ReleaseSurface(3, 0);
  EXPECT_EQ(Graphics_D3D9_SysMemPool_WaitSurface(64, 64, D3DFMT_A8R8G8B8, 0), 3);
}

TEST_F(D3D9UploadPool, FullPoolEvictsTheLeastUsedFreeEntryWithTheHighestIndex) {
  // Every width differs, so nothing is reused and the cap on equal objects never applies. Entries
  // fill in order, which puts width 11 in entry 10.
  for (int width = 1; width <= D3D9SysMemPoolEntries; ++width) ASSERT_EQ(Texture(width), width - 1);
  // Entries 10, 20 and 30 returned; 10 reused once more, so 20 and 30 share the lowest count.
  for (int index : {10, 20, 30}) Graphics_D3D9_SysMemPool_ReleaseTexture(index, 0);
  ASSERT_EQ(Texture(11), 10);
  Graphics_D3D9_SysMemPool_ReleaseTexture(10, 0);
  layer->ClearCalls();
  // Entry 10 now has a count of 2 while 20 and 30 have 1; the tie between those goes to the higher
  // index.
  EXPECT_EQ(Texture(3000), 30);
  // The old object is released before the new one is made.
  EXPECT_EQ(layer->calls().front(), "Release CreateTexture");
  EXPECT_EQ(g_D3D9SysMemPool.textures[30].width, 3000);
  EXPECT_EQ(g_D3D9SysMemPool.textureCount, D3D9SysMemPoolEntries);
  // Nothing free: a new description gets nothing.
  for (int index : {10, 20}) ASSERT_EQ(Texture(index + 1), index);
  // Entries 10 and 20 are taken again and 30 holds width 3000, so there is nothing left to evict.
  EXPECT_EQ(Texture(4000), -1);
}

TEST_F(D3D9UploadPool, FailedCreationFreesTheIdleEntriesAndTriesOnce) {
  // The clock stands still in this test, so the entry has been idle for 0 ms: a failed creation
  // frees idle entries whatever their age.
  const int idle = Texture(32);
  Graphics_D3D9_SysMemPool_ReleaseTexture(idle, 0);
  TestSupport::LogCapture log;
  layer->script().failing["CreateTexture"] = E_OUTOFMEMORY;
  layer->ClearCalls();
  EXPECT_EQ(Texture(64), -1);
  // The script fails the second try as well, and failed calls are recorded too.
  EXPECT_EQ(layer->CallsStartingWith("CreateTexture").size(), 2u);
  EXPECT_EQ(g_D3D9SysMemPool.textureCount, 0) << "the idle entry went, the failed one stays empty";
  // 0x8007000e is the value of E_OUTOFMEMORY set in the script, and 64 is the width asked for.
  EXPECT_TRUE(log.Contains(TestSupport::Utf8(u8"メモリテクスチャの作成に失敗しました  エラーコード:0x8007000e SizeX:64")));
  EXPECT_TRUE(log.Contains(TestSupport::Utf8(u8"非管理テクスチャへのデータ転送用システムメモリ配置テクスチャの数：")));
}

TEST_F(D3D9UploadPool, RebuildDropsAndRemakesTheObjectsKeepingTheEntries) {
  const int texture = Texture(16);
  const int surface = Graphics_D3D9_SysMemPool_AcquireSurface(8, 8, D3DFMT_A8R8G8B8, 0);
  // Only the Direct3D objects go. The entries stay marked as used and in use, so an index held
  // across the rebuild still names the same description.
  ASSERT_EQ(Graphics_D3D9_SysMemPool_ReleaseObjects(), 0);
  EXPECT_EQ(g_D3D9SysMemPool.textures[texture].texture, nullptr);
  EXPECT_EQ(g_D3D9SysMemPool.surfaces[surface].surface, nullptr);
  EXPECT_EQ(g_D3D9SysMemPool.textures[texture].used, 1);
  EXPECT_EQ(g_D3D9SysMemPool.textures[texture].inUse, 1);
  layer->ClearCalls();
  ASSERT_EQ(Graphics_D3D9_SysMemPool_RecreateObjects(), 0);
  EXPECT_NE(g_D3D9SysMemPool.textures[texture].texture, nullptr);
  EXPECT_NE(g_D3D9SysMemPool.surfaces[surface].surface, nullptr);
  EXPECT_EQ(layer->calls(), (std::vector<std::string>{"CreateTexture 16 256 1 512 21 2 & null",
                                                      "CreateOffscreenPlainSurface 8 8 21 2 & null"}));
  Graphics_Hardware_D3D9_ReleaseSysMemPools_PF();
  // Shows that the objects from before the rebuild were released too, not merely forgotten.
  EXPECT_EQ(layer->LiveObjects(), 1) << "only the device";
}

TEST_F(D3D9UploadPool, ScreenReadLocksALockableBackBufferInPlaceElseCopiesThroughAPoolSurface) {
  D3D9RendererGlobals& r = g_D3D9Renderer;
  r.backBuffer = static_cast<IDirect3DSurface9*>(layer->MakeObject("back buffer"));
  r.backBufferFormat = D3DFMT_X8R8G8B8;
  r.backBufferLock = 1;
  // Left, top, right, bottom with the far edges excluded: 30 - 10 gives width 20 and 25 - 20 gives
  // height 5.
  const IntRect rect = {10, 20, 30, 25};
  BASEIMAGE image = {};
  ASSERT_EQ(Graphics_Hardware_D3D9_LockDrawScreenRead_PF(&rect, &image, -2, nullptr, 0, 0, 1, 0), 0);
  EXPECT_EQ(layer->CallsStartingWith("SurfLockRect").size(), 1u);
  EXPECT_TRUE(layer->CallsStartingWith("CreateRenderTarget").empty());
  ASSERT_FALSE(layer->rectLocks.empty());
  EXPECT_EQ(layer->rectLocks.back().object, "back buffer");
  EXPECT_EQ(layer->rectLocks.back().flags, static_cast<DWORD>(D3DLOCK_READONLY));
  EXPECT_EQ(image.width, 20);
  EXPECT_EQ(image.height, 5);
  EXPECT_EQ(image.format.colorBitDepth, 32);
  // The image points straight into the locked memory, so its pixels may be read only until the
  // unlock.
  EXPECT_EQ(image.pixels, layer->rectLocks.back().bits);
  Graphics_Hardware_D3D9_UnlockDrawScreenRead_PF();
  EXPECT_EQ(layer->CallsStartingWith("SurfUnlockRect back buffer").size(), 1u);

  // Not lockable: a render target, a pool surface and GetRenderTargetData.
  r.backBufferLock = 0;
  layer->ClearCalls();
  ASSERT_EQ(Graphics_Hardware_D3D9_LockDrawScreenRead_PF(&rect, &image, -2, nullptr, 0, 0, 0, 0), 0);
  // The render target has the size of the rectangle because GetRenderTargetData copies a whole
  // target into a system-memory surface of equal size and format. StretchRect therefore cuts out
  // the region first. Once the data has arrived the target is released, while the pool surface
  // stays locked for the reader.
  EXPECT_EQ(layer->calls(), (std::vector<std::string>{
                                "CreateRenderTarget 20 5 22 0 0 0 & null",
                                "CreateOffscreenPlainSurface 20 5 22 2 & null",
                                "StretchRect back buffer & CreateRenderTarget null 0",
                                "GetRenderTargetData CreateRenderTarget CreateOffscreenPlainSurface",
                                "SurfLockRect CreateOffscreenPlainSurface",
                                "Release CreateRenderTarget",
                            }));
  // The entry must stay in use while the image is read, or another request could take the surface.
  EXPECT_EQ(g_D3D9SysMemPool.surfaces[0].inUse, 1);
  Graphics_Hardware_D3D9_UnlockDrawScreenRead_PF();
  EXPECT_EQ(g_D3D9SysMemPool.surfaces[0].inUse, 0) << "the unlock returns the entry";
  EXPECT_EQ(g_D3D9SysMemPool.surfaces[0].used, 1) << "kept for the next read";

  // A copy that fails gives the entry back and reports -1.
  layer->script().failing["StretchRect"] = D3DERR_INVALIDCALL;
  // The pool surface is acquired before the copy, so the failure path has to return it. Otherwise
  // sixteen failed reads of one size would use up the cap on equal surfaces.
  EXPECT_EQ(Graphics_Hardware_D3D9_LockDrawScreenRead_PF(&rect, &image, -2, nullptr, 0, 0, 1, 0), -1);
  EXPECT_EQ(g_D3D9SysMemPool.surfaces[0].inUse, 0);
  r = {};
}

}  // namespace
