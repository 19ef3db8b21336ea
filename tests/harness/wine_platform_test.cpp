// The platform the tests stand on: under Wine with Xvfb and a null sound device, a window
// opens, Direct3D 11 draws, DirectSound starts, and no message box waits for a click.
#include <d3d11.h>
#include <dsound.h>
#include <gtest/gtest.h>
#include <windows.h>

#include "media/base/message_box.h"
#include "tests/support/message_box_recorder.h"

namespace {

// Takes the graphics, sound and message box paths the other tests rely on through one small round
// trip each. ComRelease holds a COM object and releases it when the test leaves, also through a
// failed ASSERT_TRUE; holders go in reverse order of declaration, so a device declared first is
// released after what was made from it. The two device tests start from CreateTestWindow and
// destroy the window last. The message box test works on the recorder's shared list and answer
// instead.
template <typename T>
struct ComRelease {
  T* object = nullptr;
  ~ComRelease() {
    // Still null when the creating call failed or was not reached.
    if (object) object->Release();
  }
  // Lets the holder be passed straight as an out parameter, as in &device. The old pointer is
  // overwritten without a release, so one holder takes one object.
  T** operator&() { return &object; }
  T* operator->() { return object; }
};

HWND CreateTestWindow() {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"GameHarnessWindow";
  // The result is not looked at: on a second call in the same process the class exists already,
  // registering fails, and the window is made from the earlier registration.
  RegisterClassExW(&windowClass);
  // Without WS_VISIBLE the window stays hidden; the tests need only its handle.
  return CreateWindowExW(0, L"GameHarnessWindow", L"harness", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr,
                         nullptr, windowClass.hInstance, nullptr);
}

TEST(WinePlatform, Direct3D11ClearsARenderTargetAndReadsItBack) {
  HWND window = CreateTestWindow();
  ASSERT_NE(window, nullptr);

  ComRelease<ID3D11Device> device;
  ComRelease<ID3D11DeviceContext> context;
  D3D_FEATURE_LEVEL level;
  HRESULT result = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                     D3D11_SDK_VERSION, &device, &level, &context);
  ASSERT_TRUE(SUCCEEDED(result)) << std::hex << result;

  D3D11_TEXTURE2D_DESC description = {};
  description.Width = 16;
  description.Height = 16;
  description.MipLevels = 1;
  description.ArraySize = 1;
  description.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  description.SampleDesc.Count = 1;
  description.Usage = D3D11_USAGE_DEFAULT;
  description.BindFlags = D3D11_BIND_RENDER_TARGET;
  ComRelease<ID3D11Texture2D> target;
  ASSERT_TRUE(SUCCEEDED(device->CreateTexture2D(&description, nullptr, &target)));
  ComRelease<ID3D11RenderTargetView> view;
  ASSERT_TRUE(SUCCEEDED(device->CreateRenderTargetView(target.object, nullptr, &view)));

  // The green value falls between two steps, 0.5 * 255 = 127.5, so the check below accepts 127 to
  // 129 while the other channels must be exact.
  const float colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
  context->ClearRenderTargetView(view.object, colour);

  // The description is reused so that size and format stay equal, which CopyResource requires. A
  // default texture cannot be mapped for reading, and a staging one may have no bind flags, hence
  // the 0.
  description.Usage = D3D11_USAGE_STAGING;
  description.BindFlags = 0;
  description.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  ComRelease<ID3D11Texture2D> staging;
  ASSERT_TRUE(SUCCEEDED(device->CreateTexture2D(&description, nullptr, &staging)));
  context->CopyResource(staging.object, target.object);
  D3D11_MAPPED_SUBRESOURCE mapped;
  ASSERT_TRUE(SUCCEEDED(context->Map(staging.object, 0, D3D11_MAP_READ, 0, &mapped)));
  // Row 5, column 7, at four bytes a pixel. Rows are stepped by RowPitch because the driver may
  // pad them beyond 16 * 4 = 64 bytes.
  const unsigned char* pixel = static_cast<const unsigned char*>(mapped.pData) + mapped.RowPitch * 5 + 4 * 7;
  EXPECT_EQ(pixel[0], 255);
  EXPECT_NEAR(pixel[1], 128, 1);
  EXPECT_EQ(pixel[2], 0);
  EXPECT_EQ(pixel[3], 255);
  context->Unmap(staging.object, 0);
  DestroyWindow(window);
}

TEST(WinePlatform, DirectSoundStartsOnTheNullDeviceAndPlaysABuffer) {
  HWND window = CreateTestWindow();
  ASSERT_NE(window, nullptr);
  ComRelease<IDirectSound8> sound;
  ASSERT_TRUE(SUCCEEDED(DirectSoundCreate8(nullptr, &sound, nullptr)));
  // DirectSound wants its cooperative level set, with a window, before buffers are played.
  ASSERT_TRUE(SUCCEEDED(sound->SetCooperativeLevel(window, DSSCL_PRIORITY)));

  WAVEFORMATEX format = {};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = 44100;
  format.wBitsPerSample = 16;
  // Two channels of two bytes make 4 bytes a frame.
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = 44100 * 4;
  DSBUFFERDESC description = {};
  description.dwSize = sizeof(description);
  description.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
  // A tenth of a second: 176400 / 10 = 17640 bytes, which is 4410 whole frames.
  description.dwBufferBytes = format.nAvgBytesPerSec / 10;
  description.lpwfxFormat = &format;
  ComRelease<IDirectSoundBuffer> buffer;
  ASSERT_TRUE(SUCCEEDED(sound->CreateSoundBuffer(&description, &buffer, nullptr)));
  // Looping keeps so short a buffer from ending by itself before Stop is called.
  EXPECT_TRUE(SUCCEEDED(buffer->Play(0, 0, DSBPLAY_LOOPING)));
  EXPECT_TRUE(SUCCEEDED(buffer->Stop()));
  DestroyWindow(window);
}

TEST(WinePlatform, MessageBoxesAreRecordedInsteadOfShown) {
  // Drops what earlier tests recorded, so the count of one below speaks of this call alone.
  TestSupport::TakeRecordedMessageBoxes();
  TestSupport::SetMessageBoxAnswer(IDCANCEL);
  EXPECT_EQ(DiVod::ShowMessageBoxW(nullptr, L"本文", L"Error!", MB_OKCANCEL), IDCANCEL);
  // Set back before the checks, since a failed ASSERT_EQ would leave the test with the cancel
  // answer still in force.
  TestSupport::SetMessageBoxAnswer(IDOK);
  auto boxes = TestSupport::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"本文");
  EXPECT_EQ(boxes[0].caption, L"Error!");
  EXPECT_EQ(boxes[0].type, static_cast<unsigned>(MB_OKCANCEL));
}

}  // namespace
