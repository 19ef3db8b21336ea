/*
 * Starts the sound output in its different forms (WASAPI, DirectSound and a capture format with no
 * device) and checks what its state, its log and the mixed samples show. The fixture saves the
 * WinApi table, the hooks and the overrides around a test, so a test can patch system calls or
 * hand in a scripted fake device before it calls SoundOut_Initialize. The play thread reports its
 * work through atomic counters, which the tests poll instead of relying on timing. Scripts live on
 * a test's stack, so the output has to be terminated before they go out of scope. The
 * WASAPI-unusable mark outlives a single start, which is why it is cleared between tests and
 * between cases.
 */
#include "media/sound/sound_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "media/base/thread.h"
#include "media/sound/sound_buffer.h"
#include "media/sound/sound_services.h"
#include "media/system/processor_count.h"
#include "media/system/sound_frame_hooks.h"
#include "media/windows/sound/sound_output_state.h"
#include "tests/media/base/log_capture.h"
#include "tests/media/sound/fake_audio_devices.h"
#include "tests/media/sound/sound_buffer_support.h"
#include "tests/support/sound_capture_output.h"
#include "tests/support/sound_service_counts.h"
#include "tests/support/wasapi_taps.h"

using namespace DiVod;
using TestSupport::Utf8;

namespace {

// Mixer calls the WASAPI play thread made since the tap was set, and whether every call was
// given exactly the frames GetCurrentPadding left free.
std::atomic<int> tapCalls{0};
std::atomic<long long> tapFrames{0};
std::atomic<int> tapMismatches{0};
void CountMixerCall(uint32_t queued, uint32_t mixed) {
  // The two parts must add up to the whole endpoint buffer: with 1440 frames and 480 still queued,
  // the mixer has to be asked for 960.
  if (queued + mixed != SoundOut_GetState()->bufferFrames) ++tapMismatches;
  tapFrames += mixed;
  ++tapCalls;
}

// Polls until the condition holds; counts passes, not time (bounded so a fault cannot hang).
template <typename Condition>
bool WaitFor(Condition condition) {
  // With a 2 ms sleep in each pass, a condition that stays false is given up after about 8 seconds
  // or somewhat more.
  for (int pass = 0; pass < 4000; ++pass) {
    if (condition()) return true;
    Thread_Sleep(2);
  }
  // One last look, so that a condition that came true during the final sleep still counts.
  return condition();
}

// The count runs from SetUp, not from this call. A test that wants fresh mixer calls has to read
// tapCalls first and ask for that value plus some more.
bool TapReaches(int calls) {
  return WaitFor([calls] { return tapCalls.load() >= calls; });
}

// CoCreateInstance patches: the device enumerator fails (so WASAPI cannot start), and with a
// script DirectSound is the fake device.
decltype(WinApi.CoCreateInstance) systemCoCreateInstance = nullptr;
// Null sends DirectSound requests on to the system. The script belongs to the test that sets it,
// and TearDown clears this pointer.
SoundTest::FakeDirectSoundScript* fakeDirectSound = nullptr;
HRESULT WINAPI CoCreateWithoutWasapi(REFCLSID classId, LPUNKNOWN outer, DWORD context, REFIID interfaceId,
                                     LPVOID* object) {
  // The failure also nulls the out pointer, as COM expects of a failed creation.
  if (IsEqualCLSID(classId, __uuidof(MMDeviceEnumerator))) {
    *object = nullptr;
    return REGDB_E_CLASSNOTREG;
  }
  // The cast to IDirectSound* comes before the conversion to void*, so the caller gets the address
  // of that interface and not of the whole object.
  if (fakeDirectSound != nullptr && IsEqualCLSID(classId, CLSID_DirectSound)) {
    *object = static_cast<IDirectSound*>(new SoundTest::FakeDirectSound(fakeDirectSound));
    return S_OK;
  }
  // This goes through the pointer saved in SetUp. WinApi.CoCreateInstance holds this very function
  // while the patch is on, so calling that would recurse without end.
  return systemCoCreateInstance(classId, outer, context, interfaceId, object);
}

// Fails the way CreateThread does, with a null handle. It affects code that creates threads
// through the WinApi table; a direct CreateThread call still works.
HANDLE WINAPI RefuseThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD) {
  return nullptr;
}

// SetUp and TearDown bring the process-wide state back to a known point, because the output, the
// WinApi table and the hooks are shared by the tests. A test that starts the output may leave it
// running or terminate it itself, since TearDown repeats the shutdown calls either way.
class SoundOutputTest : public ::testing::Test {
 protected:
  // The library start initialises COM on the main thread; these tests start the output alone.
  static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  // Balances the CoInitializeEx of SetUpTestSuite on the same thread.
  static void TearDownTestSuite() { CoUninitialize(); }
  void SetUp() override {
    // The table has to be filled before it is copied, or TearDown would put back unloaded entries.
    WinApi_EnsureLoaded();
    saved_ = WinApi;
    systemCoCreateInstance = WinApi.CoCreateInstance;
    // A start that fell back to DirectSound leaves this mark set, and with it the next test would
    // skip WASAPI altogether.
    TestSupport::ClearWasapiUnusable();
    // Two processors make SoundOut_StartThread create its thread on any test machine; with one,
    // the services are left to the pump.
    System_OverrideLogicalProcessorCount(2);
    tapCalls = 0;
    tapFrames = 0;
    tapMismatches = 0;
    TestSupport::CountSoundServices();
  }
  void TearDown() override {
    // The replacement pump goes first, so the stop below waits with the normal one.
    TestSupport::SetSoundThreadStopPump(nullptr);
    // The service thread is stopped before the output it works on is taken down.
    SoundOut_StopThread();
    SoundOut_Terminate();
    TestSupport::StopCountingSoundServices();
    // Restored after the shutdown, so the output is closed under the same system calls the test
    // ran it with.
    WinApi = saved_;
    TestSupport::SetWasapiMixTap(nullptr);
    TestSupport::SetWasapiActivateHook(nullptr);
    TestSupport::SetCaptureOutput(nullptr);
    // ActiveAudioScript returns a reference to the pointer, so this assignment clears the shared
    // script itself.
    SoundTest::ActiveAudioScript() = nullptr;
    fakeDirectSound = nullptr;
    // Zero removes the override and brings back the measured count.
    System_OverrideLogicalProcessorCount(0);
    TestSupport::ClearWasapiUnusable();
  }
  // Has to be called before SoundOut_Initialize. It changes the table alone; the unusable mark is
  // set later, by the start that fails.
  void WithoutWasapi() { WinApi.CoCreateInstance = CoCreateWithoutWasapi; }

  // Collects over the whole test, so in tests that loop over cases the counts add up from one pass
  // to the next.
  TestSupport::LogCapture log_;
  // A copy of the whole table. Tests also take single entries from it to lift a patch halfway
  // through.
  WinApiTable saved_;
};

TEST_F(SoundOutputTest, WasapiOnTheTestDeviceLogsTheMixFormatAndFeedsTheMixer) {
  // Set before the start, so the play thread's first mixer call is counted too.
  TestSupport::SetWasapiMixTap(CountMixerCall);
  ASSERT_EQ(0, SoundOut_Initialize());
  EXPECT_EQ(1, SoundOut_IsStarted());
  EXPECT_EQ(1, SoundBuf_IsSelfMixing());
  EXPECT_EQ(-1, SoundOut_Initialize()) << "a second start while running";

  struct Line {
    const char* what;
    std::string text;
  };
  const Line lines[] = {
      {"start", Utf8(u8"WASAPI の初期化を行います")},
      {"device name", Utf8(u8"デバイス名 : ")},
      {"default period", Utf8(u8"デフォルト遅延時間 : 10.000 ms")},
      {"latency", Utf8(u8"遅延時間           : 10.000 ms")},
      {"channels", Utf8(u8"チャンネル数  　   : 2 ch")},
      {"container bits", Utf8(u8"量子化ビット深度   : 32 bit")},
      {"valid bits", Utf8(u8"有効ビット深度　   : 32 bit")},
      {"rate", Utf8(u8"サンプリングレート : 48000 Hz")},
      {"float", Utf8(u8"データ形式         : 浮動小数点型")},
      {"mode", Utf8(u8"動作モード         : 共有モード")},
      {"end", Utf8(u8"WASAPI の初期化は正常に終了しました")},
  };
  // Several passes are needed before the counters mean anything: zero mismatches would also hold
  // if the mixer had not been called yet.
  ASSERT_TRUE(TapReaches(5));
  for (const Line& line : lines) EXPECT_TRUE(log_.Contains(line.text)) << line.what;

  const SoundOutputFormat* format = SoundOut_GetFormat();
  EXPECT_EQ(WAVE_FORMAT_EXTENSIBLE, format->endpoint.Format.wFormatTag);
  EXPECT_EQ(1u, format->mixer.floatFlag);
  // Two channels of 32 bits each: 2 x 32 / 8 = 8 bytes a frame.
  EXPECT_EQ(8, format->mixer.blockAlign);
  // At 48000 Hz, 1440 frames last 30 ms, three of the 10 ms periods checked in the log above.
  EXPECT_EQ(1440u, SoundOut_GetState()->bufferFrames);
  EXPECT_EQ(0, tapMismatches.load()) << "every mixer call gets exactly the frames padding left free";
  EXPECT_GT(tapFrames.load(), 0);

  SoundOut_Terminate();
  EXPECT_EQ(nullptr, SoundOut_GetState()->playThread);
  EXPECT_EQ(0, SoundOut_IsStarted());
  EXPECT_EQ(0, SoundBuf_IsSelfMixing());
  // Read after SoundOut_Terminate, because the thread may still mix until then. The 40 ms sleep
  // covers four device periods, long enough for a surviving thread to show itself.
  const int callsAtEnd = tapCalls.load();
  Thread_Sleep(40);
  EXPECT_EQ(callsAtEnd, tapCalls.load()) << "the play thread has ended";
}

// The scripted client refuses the first Initialize, and the start must read the buffer size, work
// out a new latency from it and try again on a second client.
TEST_F(SoundOutputTest, RefusedBufferSizeIsRetriedWithTheAlignedLatency) {
  SoundTest::FakeAudioScript script;
  script.mixFormat = SoundTest::ExtensibleFormat(2, 32, true, 48000);
  // One entry for the first call, the code for an unaligned buffer size. The second call has no
  // entry left and succeeds.
  script.initializeResults = {static_cast<HRESULT>(0x88890019)};
  script.bufferFrames = 1500;
  SoundTest::ActiveAudioScript() = &script;
  TestSupport::SetWasapiActivateHook(SoundTest::ActivateFakeAudioClient);

  ASSERT_EQ(0, SoundOut_Initialize());
  EXPECT_EQ(2, script.activations.load()) << "a fresh client for the second Initialize";
  EXPECT_EQ(2, script.initializeCalls.load());
  EXPECT_EQ(312500, SoundOut_GetState()->latency) << "10,000,000 x 1500 / 48000";
  EXPECT_TRUE(
      log_.Contains(Utf8(u8"AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED エラーで失敗しました、遅延時間を調整します")));
  EXPECT_TRUE(log_.Contains(Utf8(u8"オーディオクライアントのバッファサンプル数 : 1500 sample")));
  // The latency is held in units of 100 ns, so 312500 units are 31250 microseconds, or 31.250 ms.
  EXPECT_TRUE(log_.Contains(Utf8(u8"調整後の遅延時間   : 31250.0 μs ( 31.250 ms )")));
  EXPECT_TRUE(log_.Contains(Utf8(u8"WASAPI の初期化は正常に終了しました")));
  // The play thread calls the fake client, which reads the script: end it while the script lives.
  SoundOut_Terminate();
}

// Covers three ways in which the start can fail around Initialize. In each case
// SoundOut_Initialize still returns 0, because DirectSound takes over, and the WASAPI objects must
// be gone from the state.
TEST_F(SoundOutputTest, FailedRetryOfTheBufferSizeHandsOverToDirectSound) {
  const HRESULT notAligned = static_cast<HRESULT>(0x88890019);
  struct Case {
    const char* what;
    // Results handed out in order, one for each Initialize call.
    std::vector<HRESULT> initializeResults;
    // With 1, the first client is granted and the request for the second fails; 1000 is far more
    // than a start asks for.
    int activationsAllowed;
    const char8_t* line;
  };
  const Case cases[] = {
      {"second Initialize fails",
       {notAligned, notAligned},
       1000,
       u8"オーディオクライアントの初期化に失敗しました　エラーコード：88890019"},
      {"no second client", {notAligned}, 1, u8"オーディオクライアントの再取得に失敗しました"},
      {"other Initialize failure",
       {E_INVALIDARG},
       1000,
       u8"オーディオクライアントの初期化に失敗しました　エラーコード：80070057"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoundTest::FakeAudioScript script;
    script.mixFormat = SoundTest::ExtensibleFormat(2, 32, true, 48000);
    script.initializeResults = c.initializeResults;
    script.activationsAllowed = c.activationsAllowed;
    SoundTest::ActiveAudioScript() = &script;
    TestSupport::SetWasapiActivateHook(SoundTest::ActivateFakeAudioClient);
    // The case before left WASAPI marked unusable, and the script would not be reached without
    // this.
    TestSupport::ClearWasapiUnusable();

    ASSERT_EQ(0, SoundOut_Initialize());
    EXPECT_EQ(1, TestSupport::WasapiUnusable());
    EXPECT_EQ(0, SoundBuf_IsSelfMixing());
    EXPECT_NE(reinterpret_cast<void*>(1), SoundOut_GetState()->device) << "a DirectSound device";
    EXPECT_TRUE(log_.Contains(Utf8(c.line)));
    EXPECT_EQ(nullptr, SoundOut_GetState()->audioClient) << "the failed start released its objects";
    EXPECT_EQ(nullptr, SoundOut_GetState()->enumerator);
    SoundOut_Terminate();
  }
  // Three cases with one handover each; the log is not emptied between them.
  EXPECT_EQ(3u, log_.Count(Utf8(u8"DirectSound の初期化を行います")));
}

// Windows calls the client on its own threads while the library holds and releases it.
TEST_F(SoundOutputTest, NotificationClientCountsReferencesFromTwoThreads) {
  // The new client starts with one reference, which belongs to this test.
  auto* client = new D_CMMNotificationClient();
  void* asked = nullptr;
  EXPECT_EQ(S_OK, client->QueryInterface(__uuidof(IMMNotificationClient), &asked));
  EXPECT_EQ(static_cast<IMMNotificationClient*>(client), asked);
  EXPECT_EQ(S_OK, client->QueryInterface(__uuidof(IUnknown), &asked));
  // A refused interface nulls the pointer and adds no reference, so the count is still 3: one from
  // creation and two from the queries that succeeded.
  EXPECT_EQ(E_NOINTERFACE, client->QueryInterface(__uuidof(IAudioClient), &asked));
  EXPECT_EQ(nullptr, asked);
  EXPECT_EQ(2u, client->Release()) << "each interface handed out holds a reference";
  EXPECT_EQ(1u, client->Release()) << "back to the creation count";

  // Each AddRef is paired with a Release, and the creation reference stays held meanwhile, so the
  // count cannot drop to zero while the threads run.
  auto churn = [](LPVOID parameter) -> DWORD {
    auto* shared = static_cast<D_CMMNotificationClient*>(parameter);
    for (int i = 0; i < 200000; ++i) {
      shared->AddRef();
      shared->Release();
    }
    return 0;
  };
  HANDLE threads[2];
  for (HANDLE& thread : threads) thread = CreateThread(nullptr, 0, churn, client, 0, nullptr);
  WaitForMultipleObjects(2, threads, TRUE, INFINITE);
  for (HANDLE thread : threads) CloseHandle(thread);
  // With every pair balanced the count is back at 1, so this call gives 2. Counting that is not
  // atomic would very likely drift over 400000 pairs.
  EXPECT_EQ(2u, client->AddRef()) << "no update was lost";
  EXPECT_EQ(1u, client->Release());
  // Gives up the creation reference, so client must not be used after this line.
  EXPECT_EQ(0u, client->Release());
}

// The fake endpoint hands out buffers full of stale bytes; the released frames must carry only
// what the mixer wrote, and zero in every channel past the second.
TEST_F(SoundOutputTest, OtherMixFormatsReachTheMixerAndExtraChannelsStaySilent) {
  struct Case {
    const char* what;
    int channels;
    int bits;
    bool isFloat;
    const char8_t* kindLine;
  };
  const Case cases[] = {
      {"16-bit PCM stereo", 2, 16, false, u8"データ形式         : 整数型"},
      {"float, 6 channels", 6, 32, true, u8"データ形式         : 浮動小数点型"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoundTest::FakeAudioScript script;
    script.mixFormat = SoundTest::ExtensibleFormat(c.channels, c.bits, c.isFloat, 48000);
    SoundTest::ActiveAudioScript() = &script;
    TestSupport::SetWasapiActivateHook(SoundTest::ActivateFakeAudioClient);
    TestSupport::ClearWasapiUnusable();

    ASSERT_EQ(0, SoundOut_Initialize());
    EXPECT_EQ(c.isFloat ? 1u : 0u, SoundOut_GetFormat()->mixer.floatFlag);
    EXPECT_TRUE(log_.Contains(Utf8(c.kindLine)));
    SoundTest::BufferPtr sound =
        SoundTest::MakeBuffer(WaveFormat_Pcm(2, 16, 48000), SoundTest::Pcm16Repeated(8192, -4096, 4800));
    ASSERT_NE(nullptr, sound);
    ASSERT_EQ(0, SoundBuf_Play(sound.get(), 1));
    // The silent prime is one release, and a pass may have mixed before the sound played.
    const int releasedBefore = script.releasedBuffers.load();
    // Two further releases are awaited because the first may hold frames mixed before the play
    // call; the second was mixed after it.
    ASSERT_TRUE(WaitFor([&] { return script.releasedBuffers.load() >= releasedBefore + 2; }));
    std::vector<uint8_t> released;
    {
      // The play thread goes on releasing buffers, so the bytes are copied under the script's lock
      // and examined after it is let go.
      std::lock_guard<std::mutex> guard(script.lock);
      released = script.lastReleased;
    }
    ASSERT_FALSE(released.empty());
    size_t stale = 0;
    // 0x7F can serve as the mark of untouched bytes because no expected sample contains it: 0.25f
    // is 3E800000, -0.125f is BE000000, 8192 is 2000 and -4096 is F000 in hexadecimal.
    for (uint8_t byte : released) stale += byte == 0x7F ? 1 : 0;
    EXPECT_EQ(0u, stale) << "no byte of any channel keeps stale endpoint data";
    const size_t blockAlign = script.mixFormat.Format.nBlockAlign;
    // Looks at the first and the last frame. The check for an empty buffer above keeps the
    // subtraction from wrapping round.
    for (size_t frame : {size_t{0}, released.size() / blockAlign - 1}) {
      const uint8_t* at = released.data() + frame * blockAlign;
      if (c.isFloat) {
        float samples[6] = {};
        // Copies one frame out of the byte buffer: 6 channels x 4 bytes = 24, exactly the size of
        // the array. The 16-bit case below copies 2 x 2 = 4.
        std::memcpy(samples, at, blockAlign);
        // 16-bit samples are scaled by 32768: 8192 / 32768 = 0.25 and -4096 / 32768 = -0.125.
        EXPECT_FLOAT_EQ(0.25f, samples[0]) << "first channel";
        EXPECT_FLOAT_EQ(-0.125f, samples[1]) << "second channel, one sample further";
        for (int channel = 2; channel < c.channels; ++channel) EXPECT_EQ(0.0f, samples[channel]) << channel;
      } else {
        int16_t samples[2] = {};
        std::memcpy(samples, at, blockAlign);
        EXPECT_EQ(8192, samples[0]);
        EXPECT_EQ(-4096, samples[1]);
      }
    }
    // The sound is stopped and freed first, then the output ends, and all of this happens before
    // the script leaves scope, since the play thread reads it.
    SoundBuf_Stop(sound.get(), 0);
    sound.reset();
    SoundOut_Terminate();
  }
}

// A notice merely sets a flag; Sound_ProcessDeviceChange does the restart later, on the thread
// that calls it. Restarts are counted by the log line that ends a successful start.
TEST_F(SoundOutputTest, DefaultDeviceChangeRestartsWasapiWhileTheMixerGoesOn) {
  TestSupport::SetWasapiMixTap(CountMixerCall);
  ASSERT_EQ(0, SoundOut_Initialize());
  const std::string started = Utf8(u8"WASAPI の初期化は正常に終了しました");

  struct Notice {
    const char* what;
    EDataFlow flow;
    ERole role;
  };
  const Notice ignored[] = {
      {"capture flow", eCapture, eConsole},
      {"multimedia role", eRender, eMultimedia},
      {"communications role", eRender, eCommunications},
  };
  for (const Notice& notice : ignored) {
    // Called straight on the registered client, in place of the system's own notification.
    SoundOut_GetState()->notificationClient->OnDefaultDeviceChanged(notice.flow, notice.role, L"other");
    EXPECT_EQ(0, Sound_ProcessDeviceChange());
    EXPECT_EQ(1u, log_.Count(started)) << notice.what;
  }

  // Render flow together with the console role is the one combination here that asks for a
  // restart.
  SoundOut_GetState()->notificationClient->OnDefaultDeviceChanged(eRender, eConsole, L"new");
  EXPECT_EQ(0, Sound_ProcessDeviceChange());
  EXPECT_EQ(2u, log_.Count(started));
  EXPECT_EQ(0, Sound_ProcessDeviceChange()) << "the flag was cleared";
  EXPECT_EQ(2u, log_.Count(started));
  // Taken after the restart, so the further calls must come from the new play thread.
  const int callsAfterRestart = tapCalls.load();
  EXPECT_TRUE(TapReaches(callsAfterRestart + 3)) << "the new play thread mixes";
  EXPECT_EQ(1, SoundOut_IsStarted());
}

TEST_F(SoundOutputTest, FailedRestartKeepsSoundCallsWorkingAndTheNextChangeRecovers) {
  TestSupport::SetWasapiMixTap(CountMixerCall);
  ASSERT_EQ(0, SoundOut_Initialize());
  SoundTest::BufferPtr buffer =
      SoundTest::MakeBuffer(WaveFormat_Pcm(2, 16, 44100), SoundTest::Pcm16Repeated(1000, -1000, 4410));
  ASSERT_NE(nullptr, buffer);

  // Patched after the first start, so that start has its thread and the restart fails at creating
  // one.
  WinApi.CreateThread = RefuseThread;
  SoundOut_GetState()->notificationClient->OnDefaultDeviceChanged(eRender, eConsole, L"new");
  EXPECT_EQ(0, Sound_ProcessDeviceChange());
  EXPECT_TRUE(log_.Contains(Utf8(u8"オーディオ再生用スレッドの作成に失敗しました")));
  EXPECT_TRUE(log_.Contains(Utf8(u8"WASAPI の再初期化に失敗しました")));
  // The output counts as started although nothing plays, so the sound calls below keep succeeding
  // on buffers held in memory.
  EXPECT_EQ(1, SoundOut_IsStarted());
  EXPECT_EQ(1, SoundBuf_IsSelfMixing()) << "buffers stay in memory, not on a DirectSound device";
  EXPECT_EQ(0, TestSupport::WasapiUnusable());
  EXPECT_EQ(0, SoundBuf_Play(buffer.get(), 1));
  EXPECT_EQ(1, SoundBuf_CheckPlay(buffer.get()));
  EXPECT_EQ(0, SoundBuf_SetVolumeAll(buffer.get(), -500));
  ASSERT_NE(nullptr, SoundOut_GetState()->notificationClient) << "still watching for the next change";

  WinApi.CreateThread = saved_.CreateThread;
  // No play thread exists at this point, so the count stands still until the recovery.
  const int callsBefore = tapCalls.load();
  SoundOut_GetState()->notificationClient->OnDefaultDeviceChanged(eRender, eConsole, L"again");
  EXPECT_EQ(0, Sound_ProcessDeviceChange());
  // The first start and the recovery; the failed restart in between does not write this line.
  EXPECT_EQ(2u, log_.Count(Utf8(u8"WASAPI の初期化は正常に終了しました")));
  EXPECT_TRUE(TapReaches(callsBefore + 3));
  EXPECT_EQ(1, SoundBuf_CheckPlay(buffer.get()));
  SoundBuf_Stop(buffer.get(), 0);
}

// No fake script is set here, so DirectSound comes from the system, and the lines about its
// capabilities depend on a real device being present.
TEST_F(SoundOutputTest, DirectSoundStartsWhenWasapiCannotAndAStartAfterThatSkipsWasapi) {
  WithoutWasapi();
  ASSERT_EQ(0, SoundOut_Initialize());
  EXPECT_EQ(0, SoundOut_StartThread());
  const std::string lines[] = {
      Utf8(u8"IMMDeviceEnumerator の取得に失敗しました"),
      Utf8(u8"DirectSound の初期化を行います"),
      Utf8(u8"DirectSound インターフェースの取得を行います....  成功"),
      Utf8(u8"引き続きインターフェースの初期化処理...  成功"),
      Utf8(u8"DirectSound デバイスを列挙します"),
      Utf8(u8"Module Name : "),
      Utf8(u8"最大サンプリングレート:"),
      Utf8(u8"利用可能サンプリング精度"),
      Utf8(u8"  Primary    16bit = OK"),
      Utf8(u8"利用可能チャンネル"),
      Utf8(u8"DirectSound の初期化は正常に終了しました"),
  };
  for (const std::string& line : lines) EXPECT_TRUE(log_.Contains(line)) << line;
  EXPECT_EQ(0, SoundBuf_IsSelfMixing());
  EXPECT_EQ(1, TestSupport::WasapiUnusable());
  EXPECT_NE(nullptr, SoundOut_GetState()->silentBuffer);

  SoundOut_StopThread();
  SoundOut_Terminate();
  EXPECT_TRUE(log_.Contains(Utf8(u8"DirectSound の終了処理は正常に終了しました")));
  // WASAPI could be created again from here on. That the second start still goes to DirectSound is
  // therefore due to the remembered mark, not to the patch.
  WinApi.CoCreateInstance = saved_.CoCreateInstance;
  ASSERT_EQ(0, SoundOut_Initialize());
  EXPECT_EQ(1u, log_.Count(Utf8(u8"WASAPI の初期化を行います"))) << "WASAPI stays unusable for the process";
  EXPECT_EQ(2u, log_.Count(Utf8(u8"DirectSound の初期化を行います")));
}

TEST_F(SoundOutputTest, DirectSoundBuffersPlayAndReadBack) {
  WithoutWasapi();
  ASSERT_EQ(0, SoundOut_Initialize());
  const WaveFormatEx format = WaveFormat_Pcm(1, 16, 22050);
  SoundTest::BufferPtr buffer = SoundTest::NewRecord();
  // At 22050 Hz with 2 bytes a sample, 8820 bytes hold 0.2 seconds.
  ASSERT_EQ(0, SoundBuf_Initialize(buffer.get(), 8820, &format, nullptr));
  ASSERT_NE(nullptr, buffer->platformBuffer);

  void* part1 = nullptr;
  void* part2 = nullptr;
  int length1 = 0, length2 = 0;
  ASSERT_EQ(0, SoundBuf_Lock(buffer.get(), 8000, 1000, &part1, &length1, &part2, &length2));
  // From offset 8000 there are 8820 - 8000 = 820 bytes to the end, and the other 180 of the 1000
  // come from the start of the buffer.
  EXPECT_EQ(820, length1) << "the region wraps round the end";
  EXPECT_EQ(180, length2);
  std::memset(part1, 0x12, static_cast<size_t>(length1));
  std::memset(part2, 0x34, static_cast<size_t>(length2));
  ASSERT_EQ(0, SoundBuf_Unlock(buffer.get(), part1, length1, part2, length2));
  ASSERT_EQ(0, SoundBuf_Lock(buffer.get(), 0, 8820, &part1, &length1, &part2, &length2));
  // The second part was written at offset 0 and the first up to the last byte, so the two fill
  // values appear in swapped order when the buffer is read whole.
  EXPECT_EQ(0x34, static_cast<uint8_t*>(part1)[0]);
  EXPECT_EQ(0x12, static_cast<uint8_t*>(part1)[8819]);
  SoundBuf_Unlock(buffer.get(), part1, length1, part2, length2);

  int hz = 0;
  EXPECT_EQ(0, SoundBuf_DS_GetFrequency(buffer.get(), &hz));
  EXPECT_EQ(22050, hz);
  EXPECT_EQ(0, SoundBuf_DS_SetFrequency(buffer.get(), 11025));
  EXPECT_EQ(0, SoundBuf_DS_GetFrequency(buffer.get(), &hz));
  EXPECT_EQ(11025, hz);
  EXPECT_EQ(0, SoundBuf_DS_SetPosition(buffer.get(), 400));
  int play = -1, write = -1;
  EXPECT_EQ(0, SoundBuf_DS_GetPosition(buffer.get(), &play, &write));
  EXPECT_EQ(400, play);
  EXPECT_EQ(0, SoundBuf_DS_IsPlaying(buffer.get()));
  EXPECT_EQ(0, SoundBuf_DS_Play(buffer.get(), 1));
  EXPECT_EQ(1, SoundBuf_DS_IsPlaying(buffer.get()));
  EXPECT_EQ(0, SoundBuf_DS_Stop(buffer.get()));
  EXPECT_EQ(0, SoundBuf_DS_IsPlaying(buffer.get()));
  EXPECT_EQ(-1, SoundBuf_DS_CycleStep(buffer.get()));

  // A zeroed record has no platform buffer. Playing and asking for the state report -1, while
  // releasing counts as success.
  SoundBufferData empty{};
  EXPECT_EQ(-1, SoundBuf_DS_Play(&empty, 0)) << "no platform buffer";
  EXPECT_EQ(-1, SoundBuf_DS_IsPlaying(&empty));
  EXPECT_EQ(0, SoundBuf_DS_Release(&empty));
  EXPECT_EQ(0, SoundBuf_DS_HasBuffer(&empty));
}

// Volume and pan are in hundredths of a decibel, as DirectSound takes them, with -10000 as the
// floor. At the floor the pan is sent as 0; otherwise it passes through unchanged while the volume
// is clamped to -10000..0.
TEST_F(SoundOutputTest, DirectSoundVolumeAndPanMapping) {
  WithoutWasapi();
  ASSERT_EQ(0, SoundOut_Initialize());
  struct Case {
    const char* what;
    int channels;
    int volume;
    int pan;
    LONG expectedPan;
    LONG expectedVolume;
  };
  const Case cases[] = {
      {"pan 0 keeps the volume", 2, -1234, 0, 0, -1234},
      {"silence at any pan", 2, -10000, 6000, 0, -10000},
      {"silence, full left", 1, -10000, -10000, 0, -10000},
      {"full left at volume 0", 2, 0, -10000, -10000, 0},
      {"full right at volume 0", 1, 0, 10000, 10000, 0},
      {"left pan at a lower volume", 2, -2000, -3000, -3000, -2000},
      {"volume below the floor is clamped", 2, -20000, 0, 0, -10000},
      {"volume above 0 is clamped", 2, 500, 0, 0, 0},
      {"four channels take the pan as stored", 4, -700, 1500, 1500, -700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const WaveFormatEx format = WaveFormat_Pcm(c.channels, 16, 22050);
    SoundTest::BufferPtr buffer = SoundTest::NewRecord();
    // 4410 frames whatever the channel count: 8820 bytes for mono, 17640 for stereo and 35280 for
    // four channels.
    ASSERT_EQ(0, SoundBuf_Initialize(buffer.get(), 4410 * format.blockAlign, &format, nullptr));
    // The fields are written directly and then pushed to the device by the refresh, so the test
    // sees the mapping alone, without the checks of a setter.
    buffer->volume[0] = c.volume;
    buffer->pan = c.pan;
    SoundBuf_DS_RefreshVolume(buffer.get());
    auto* platform = static_cast<IDirectSoundBuffer*>(buffer->platformBuffer);
    // No case expects 1, so a value that was not filled in would show up as a mismatch.
    LONG pan = 1, volume = 1;
    ASSERT_EQ(S_OK, platform->GetPan(&pan));
    ASSERT_EQ(S_OK, platform->GetVolume(&volume));
    EXPECT_EQ(c.expectedPan, pan);
    EXPECT_EQ(c.expectedVolume, volume);
  }
}

TEST_F(SoundOutputTest, DirectSoundDeviceWithChosenCapabilities) {
  struct Case {
    const char* what;
    DWORD flags;
    DWORD maxRate;
    bool refuseFrequency;
    bool refuseSecondaries;
    // The flags of each attempt at the silent buffer, in order. A second entry means that the
    // first attempt was refused and a simpler one was tried.
    std::vector<DWORD> silentFlags;
    int primaryChannels;
    int primaryBits;
    // The smaller of 44100 and the device's maximum: a 96000 Hz device gives 44100, a 22050 Hz
    // device gives 22050.
    DWORD primaryRate;
    bool silentBuffer;
  };
  const Case cases[] = {
      {"stereo 16-bit, 48 kHz device",
       DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY16BIT,
       48000,
       false,
       false,
       {0x180E2},
       2,
       16,
       44100,
       true},
      {"primary rate below 44100 takes the maximum",
       DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY16BIT,
       22050,
       false,
       false,
       {0x180E2},
       2,
       16,
       22050,
       true},
      {"mono 8-bit device",
       DSCAPS_PRIMARYMONO | DSCAPS_PRIMARY8BIT,
       96000,
       false,
       false,
       {0x180E2},
       1,
       8,
       44100,
       true},
      {"no frequency control: flags 0xC2",
       DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY16BIT,
       48000,
       true,
       false,
       {0x180E2, 0xC2},
       2,
       16,
       44100,
       true},
      {"no silent buffer at all",
       DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY16BIT,
       48000,
       false,
       true,
       {0x180E2, 0xC2},
       2,
       16,
       44100,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoundTest::FakeDirectSoundScript script;
    std::memset(&script.caps, 0, sizeof(script.caps));
    script.caps.dwFlags = c.flags;
    script.caps.dwMaxSecondarySampleRate = c.maxRate;
    script.refuseFrequencyControl = c.refuseFrequency;
    script.refuseSecondaries = c.refuseSecondaries;
    fakeDirectSound = &script;
    WithoutWasapi();

    ASSERT_EQ(0, SoundOut_Initialize());
    EXPECT_EQ(c.silentFlags, script.secondaryFlags);
    for (DWORD size : script.descriptionSizes) EXPECT_EQ(sizeof(DSBUFFERDESC), size);
    ASSERT_EQ(1, script.primaryFormatSet);
    EXPECT_EQ(c.primaryChannels, script.primaryFormat.nChannels);
    EXPECT_EQ(c.primaryBits, script.primaryFormat.wBitsPerSample);
    EXPECT_EQ(c.primaryRate, script.primaryFormat.nSamplesPerSec);
    // Stereo 16-bit at 44100 Hz gives 44100 x 2 x 16 / 8 = 176400 bytes a second; mono 8-bit gives
    // 44100.
    EXPECT_EQ(c.primaryRate * c.primaryChannels * c.primaryBits / 8, script.primaryFormat.nAvgBytesPerSec);
    EXPECT_EQ(c.silentBuffer, SoundOut_GetState()->silentBuffer != nullptr);
    // The log spans all the cases, so this holds because the failing case is the last one. A case
    // added after it would count its message too.
    EXPECT_EQ(c.silentBuffer ? 0u : 1u, log_.Count(Utf8(u8"無音バッファの作成に失敗しました")));

    if (c.refuseFrequency) {
      // Drops the attempts made during the start, leaving those of the buffer created next.
      script.secondaryFlags.clear();
      const WaveFormatEx format = WaveFormat_Pcm(2, 16, 44100);
      SoundTest::BufferPtr buffer = SoundTest::NewRecord();
      ASSERT_EQ(0, SoundBuf_Initialize(buffer.get(), 4000, &format, nullptr));
      EXPECT_EQ((std::vector<DWORD>{0x180E2, 0xC2}), script.secondaryFlags);
      // The call succeeds even though the buffer was made without frequency control.
      EXPECT_EQ(0, SoundBuf_DS_SetFrequency(buffer.get(), 22050));
    }
    SoundOut_Terminate();
    TestSupport::ClearWasapiUnusable();
  }
}

TEST_F(SoundOutputTest, OneProcessorGivesNoSoundThreadAndThePumpRunsTheServices) {
  // Replaces the fixture's two processors, and has to come before the thread is asked for.
  System_OverrideLogicalProcessorCount(1);
  ASSERT_EQ(0, SoundOut_Initialize());
  EXPECT_EQ(0, SoundOut_StartThread());
  EXPECT_EQ(0, SoundOut_HasSoundThread());
  for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(0, System_RunSoundFrameServices());
  const TestSupport::SoundServiceCounts counts = TestSupport::SoundServiceCallCounts();
  EXPECT_EQ(3, counts.streams);
  EXPECT_EQ(3, counts.bufferCycles);
  EXPECT_EQ(3, counts.softSoundPlayers);
  EXPECT_EQ(6, counts.playList) << "pruned in the pump's own step and in the thread's";
  EXPECT_EQ(0, SoundOut_StopThread());
}

// Kept outside the test because the pump is a plain function that cannot capture a local; the test
// resets it before use.
int endingPumpCalls = 0;
// Answers -1 on every call, so a stop that gave up at the first such answer would return before
// the thread had ended.
int PumpReportingTheEnd() {
  ++endingPumpCalls;
  return -1;
}

TEST_F(SoundOutputTest, SoundThreadRunsTheServicesAndItsStopWaitsEvenWhenTheApplicationEnds) {
  ASSERT_EQ(0, SoundOut_Initialize());
  ASSERT_EQ(0, SoundOut_StartThread());
  ASSERT_EQ(1, SoundOut_HasSoundThread());
  ASSERT_TRUE(WaitFor([] {
    const TestSupport::SoundServiceCounts counts = TestSupport::SoundServiceCallCounts();
    return counts.softSoundPlayers >= 3 && counts.streams >= 3 && counts.bufferCycles >= 3;
  }));
  TestSupport::ResetSoundServiceCounts();
  EXPECT_EQ(0, System_RunSoundFrameServices());

  endingPumpCalls = 0;
  TestSupport::SetSoundThreadStopPump(PumpReportingTheEnd);
  EXPECT_EQ(0, SoundOut_StopThread());
  EXPECT_GE(endingPumpCalls, 1) << "messages are pumped while waiting";
  // The thread's own end is what brings the flag to 2, so this shows that the stop went on waiting
  // despite the pump's answer.
  EXPECT_EQ(2, SoundOut_GetState()->soundThreadStop.load()) << "the thread has ended";
  EXPECT_EQ(0, SoundOut_HasSoundThread());
  // Reset after the stop, so that any count found after the sleep could only come from a thread
  // still running.
  TestSupport::ResetSoundServiceCounts();
  Thread_Sleep(30);
  const TestSupport::SoundServiceCounts counts = TestSupport::SoundServiceCallCounts();
  EXPECT_EQ(0, counts.softSoundPlayers) << "no thread runs the services any more";
}

TEST_F(SoundOutputTest, CaptureOutputMixesWithoutDeviceOrThreads) {
  SoundMixFormat format{};
  // 3 is the wave format tag for floating point samples.
  format.formatTag = 3;
  format.channels = 2;
  format.samplesPerSecond = 44100;
  format.blockAlign = 8;
  format.averageBytesPerSecond = 44100 * 8;
  format.bitsPerSample = 32;
  format.validBitsPerSample = 32;
  format.floatFlag = 1;
  // Has to be set before the start, which then takes this format instead of opening a device.
  TestSupport::SetCaptureOutput(&format);
  ASSERT_EQ(0, SoundOut_Initialize());
  EXPECT_EQ(0, SoundOut_StartThread());
  EXPECT_EQ(1, SoundOut_IsStarted());
  EXPECT_EQ(1, SoundBuf_IsSelfMixing());
  EXPECT_EQ(0, SoundOut_HasSoundThread());
  EXPECT_EQ(nullptr, SoundOut_GetState()->playThread);
  EXPECT_FALSE(log_.Contains(Utf8(u8"WASAPI の初期化を行います")));

  SoundTest::BufferPtr buffer =
      SoundTest::MakeBuffer(WaveFormat_Pcm(2, 16, 44100), SoundTest::Pcm16Repeated(8192, -4096, 100));
  ASSERT_NE(nullptr, buffer);
  ASSERT_EQ(0, SoundBuf_Play(buffer.get(), 0));
  float frames[2 * 10] = {};
  // The two pointers address the left and right sample of the first frame, and a step of 8 bytes
  // leads to the next one, so ten frames fill the 20 floats interleaved.
  ASSERT_EQ(0, SoftwareMixer(&frames[0], &frames[1], 8, 10));
  EXPECT_FLOAT_EQ(0.25f, frames[0]);
  EXPECT_FLOAT_EQ(-0.125f, frames[1]);
  EXPECT_EQ(0, Sound_RunFrameServices());
  EXPECT_EQ(0, SoundOut_HandleMidiNotify(nullptr, 0, 0));

  SoundOut_Terminate();
  EXPECT_EQ(0, SoundOut_IsStarted());
  EXPECT_EQ(0, SoundBuf_IsSelfMixing());
  EXPECT_EQ(-1, Sound_RunFrameServices()) << "no output, no services";
  EXPECT_EQ(0, System_RunSoundFrameServices()) << "the pump's hook is back to doing nothing";
  TestSupport::ResetSoundServiceCounts();
  // Set by hand to stand for a notice that arrives after the output has ended.
  SoundOut_GetState()->deviceChanged.store(1);
  EXPECT_EQ(0, Sound_ProcessDeviceChange()) << "a late notice after the end starts nothing";
  EXPECT_EQ(0, SoundOut_IsStarted());
}

TEST(ProcessorCount, MeasuredCountIsAtLeastOneAndTheOverrideReplacesIt) {
  EXPECT_GE(System_GetLogicalProcessorCount(), 1);
  System_OverrideLogicalProcessorCount(1);
  EXPECT_EQ(1, System_GetLogicalProcessorCount());
  System_OverrideLogicalProcessorCount(6);
  EXPECT_EQ(6, System_GetLogicalProcessorCount());
  System_OverrideLogicalProcessorCount(0);
  // The measured count is used when it is positive and 1 otherwise, so callers get at least one
  // processor even when the measurement yields nothing.
  EXPECT_EQ(System_GetLogicalProcessorCount_PF() > 0 ? System_GetLogicalProcessorCount_PF() : 1,
            System_GetLogicalProcessorCount());
}

}  // namespace
