// Device creation and the probe on the machine's own Direct3D 9 (Wine's wined3d here): the
// library runs on the software renderer in its window, the probe makes a device of its own on
// that window and logs what it found.
#include <gtest/gtest.h>

#include "media/graphics/graphics_start.h"
#include "media/graphics/graphics_system.h"
#include "media/system/system_core.h"
#include "media/windows/d3d9/d3d9_api.h"
#include "media/windows/d3d9/d3d9_device.h"
#include "media/windows/d3d9/d3d9_startup.h"
#include "tests/media/base/log_capture.h"
#include "tests/support/library_session.h"

namespace {

using namespace DiVod;
using TestSupport::LogCapture;
using TestSupport::Utf8;

TEST(D3D9DeviceReal, ProbeLogsWhatTheDeviceOffers) {
  LogCapture log;
  ASSERT_EQ(Graphics_D3D9_ChooseDirect3D9Ex(1), 0);
  // The library runs on the software renderer; the test makes the Direct3D 9 device itself.
  ASSERT_EQ(TestSupport::StartSoftwareLibraryWithTitle("d3d9_device_real_test"), 0);
  ASSERT_EQ(D3D9_LoadLibrary(), 0);
  ASSERT_EQ(D3D9_CreateInterface(), 0);
  int result = Graphics_D3D9_CreateDeviceAndProbe();
  if (result == -2) {
    ASSERT_EQ(D3D9_CreateInterface(), 0);
    result = Graphics_D3D9_CreateDeviceAndProbe();
  }
  ASSERT_EQ(result, 0);
  EXPECT_EQ(D3D9Dev_IsCreated(), 1);
  EXPECT_NE(g_D3D9Renderer.backBuffer, nullptr);
  EXPECT_EQ(g_D3D9Renderer.textureFormats[51], D3DFMT_D16);
  EXPECT_EQ(g_D3D9Renderer.textureFormats[9], D3DFMT_A8R8G8B8);
  EXPECT_GT(g_GraphicsSystem.maxTextureWidth, 0);
  for (const char8_t* line : {u8"IDirect3D9Ex オブジェクトを取得します.... 成功", u8"頂点演算を使用します",
                              u8"画面のフォーマットは D3DFMT_X8R8G8B8 です", u8"16bit Zバッファフォーマットは D3DFMT_D16 です",
                              u8"アルファ付き 32bit カラーフォーマットは D3DFMT_A8R8G8B8 です",
                              u8"描画用 32bit カラーフォーマットは D3DFMT_X8R8G8B8 です", u8"ピクセルシェーダーバージョンコード：",
                              u8"A8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用", u8"Driver:"}) {
    EXPECT_TRUE(log.Contains(Utf8(line))) << Utf8(line);
  }
  // The lock test comes to one of its verdicts.
  EXPECT_TRUE(log.Contains(Utf8(u8"バックバッファロックを使用")) || log.Contains(Utf8(u8"バックバッファはロックできません")));
  g_D3D9Calls.Release(g_D3D9Renderer.backBuffer);
  g_D3D9Renderer.backBuffer = nullptr;
  D3D9Dev_ReleaseDevice();
  D3D9_ReleaseInterface();
  D3D9_FreeLibrary();
  EXPECT_TRUE(log.Contains(Utf8(u8"Direct3DDevice9 の解放 2")));
  EXPECT_TRUE(log.Contains(Utf8(u8"d3d9.dll の解放 1")));
  Library_End();
}

}  // namespace
