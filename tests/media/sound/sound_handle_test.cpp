/*
 * Drives the sound module through its handle calls, from start and loading to playing, duplicating
 * and deleting, and checks both the results and the records behind the handles. The SoundModule
 * tests start and end the module themselves, because the output is chosen at the start: a capture
 * format, or the mark that WASAPI is unusable, has to be set before Sound_Initialize. The
 * loop-file tests call the parser and the name builder directly, without a started module. Storage
 * type, loop-tag handling and the WASAPI mark are shared state that outlives a single load, so
 * tests that change them put them back.
 */
#include "media/sound/sound_handle.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "media/base/async_load.h"
#include "media/base/memory.h"
#include "media/base/thread.h"
#include "media/sound/sound_load.h"
#include "media/sound/sound_loop_file.h"
#include "media/sound/sound_playback.h"
#include "media/system/system_core.h"
#include "media/windows/sound/sound_output_state.h"
#include "tests/media/base/log_capture.h"
#include "tests/media/sound/sound_capture_support.h"
#include "tests/media/sound/sound_fixtures.h"
#include "tests/support/main_thread_pump.h"
#include "tests/support/scratch_files.h"
#include "tests/support/sound_capture_output.h"
#include "tests/support/wasapi_taps.h"

using namespace DiVod;
using SoundFixtures::Bytes;
using SoundFixtures::LoadFixture;
using SoundTest::SoundModuleTest;

namespace {

// Gives nullptr once the handle has been deleted, which the tests use to see that a sound is gone.
SoundHandleData* Record(HandleId handle) { return Sound_GetRecord(handle); }

// Returns -1 when the load is refused. Some callers pass a temporary, so a memory sound has to
// manage without these bytes once the load has returned.
HandleId LoadBytes(const Bytes& bytes, int buffers = 3) {
  return Sound_Load(bytes.data(), static_cast<int64_t>(bytes.size()), buffers, -1);
}

// ---- Module start and end ----

TEST(SoundModule, StartsOnceEndsCleanlyAndRestarts) {
  Log_SetFileOutput(0);
  const SoundMixFormat format = SoundTest::CaptureFormat16();
  // Set before the start, because Sound_Initialize picks its output then. The nullptr at the end
  // takes the capture away again for later tests.
  TestSupport::SetCaptureOutput(&format);
  EXPECT_EQ(-1, Sound_Load("x", 1, 1, -1)) << "before the start";
  ASSERT_EQ(0, Sound_Initialize());
  EXPECT_EQ(-1, Sound_Initialize()) << "a second start";
  EXPECT_EQ(1, Sound_IsStarted());
  const Bytes wave = SoundTest::WaveImage16(SoundTest::Ramp(1000), 1, 44100);
  // Kept across the end of the module on purpose: the calls below use it as a stale handle.
  const HandleId handle = LoadBytes(wave);
  ASSERT_NE(-1, handle);
  ASSERT_EQ(0, Sound_Terminate());
  EXPECT_EQ(0, Sound_IsStarted());
  EXPECT_EQ(0, SoundOut_IsStarted());
  EXPECT_EQ(0, HandleTypeTable[HandleType_Sound].registered);

  // Wide enough for the plain int results as well as the 64-bit positions and lengths.
  struct Call {
    const char* what;
    long long result;
  };
  // The calls run here, in order, while the array is being filled. This has to stay between
  // Sound_Terminate and the restart; the loop after it only compares the stored results.
  const Call calls[] = {
      {"load", LoadBytes(wave)},
      {"play", Sound_Play(handle, 1, 1)},
      {"stop", Sound_Stop(handle)},
      {"is playing", Sound_IsPlaying(handle)},
      {"volume", Sound_SetVolume(100, handle)},
      {"pan", Sound_SetPan(100, handle)},
      {"position", Sound_GetPositionBytes(handle)},
      {"length", Sound_GetLengthSamples(handle)},
      {"loop point", Sound_SetLoopPointSamples(10, handle)},
      {"duplicate", Sound_Duplicate(handle, 2)},
      {"delete all", Sound_DeleteAll()},
      {"pause all", Sound_PauseAll(1)},
      {"streams", Sound_ProcessStreams()},
      {"play list", Sound_PrunePlayList()},
      {"music states", Music_UpdatePlayStates()},
      {"finished", Sound_DeleteFinished()},
      {"soft players", SoftSound_PauseAllPlayers(1)},
  };
  // Each call must turn away on its own when the module is not running, since its locks and handle
  // types are gone by then.
  for (const Call& call : calls) EXPECT_EQ(-1, call.result) << call.what << " after the end";

  // The module's locks and types are made afresh: a restart works like the first start.
  ASSERT_EQ(0, Sound_Initialize());
  const HandleId again = LoadBytes(wave);
  EXPECT_NE(-1, again);
  EXPECT_EQ(0, Sound_Play(again, 1, 1));
  EXPECT_EQ(0, Sound_Terminate());
  TestSupport::SetCaptureOutput(nullptr);
}

// The start gets as far as the output and then has to undo what came before it. A handle type left
// registered, or an output left marked as started, would show in the checks or get in the way of
// the second start.
TEST(SoundModule, StartWhoseOutputFailsLeavesNothingBehind) {
  Log_SetFileOutput(0);
  SoundMixFormat format = SoundTest::CaptureFormat16();
  format.bitsPerSample = 12;  // a format the mixer cannot write: the output refuses to start
  TestSupport::SetCaptureOutput(&format);
  EXPECT_EQ(-1, Sound_Initialize());
  EXPECT_EQ(0, Sound_IsStarted());
  EXPECT_EQ(0, SoundOut_IsStarted());
  EXPECT_EQ(0, HandleTypeTable[HandleType_Sound].registered);
  EXPECT_EQ(0, HandleTypeTable[HandleType_SoftSound].registered);
  EXPECT_EQ(0, HandleTypeTable[HandleType_Music].registered);

  format = SoundTest::CaptureFormat16();
  TestSupport::SetCaptureOutput(&format);
  EXPECT_EQ(0, Sound_Initialize()) << "nothing of the failed start is in the way";
  EXPECT_EQ(0, Sound_Terminate());
  TestSupport::SetCaptureOutput(nullptr);
}

TEST(SoundModule, WaveAndOggPlayOnWasapiAndEndOnTheirOwn) {
  Log_SetFileOutput(0);
  // COM is opened on this thread before the module starts and closed after Sound_Terminate, so
  // that the module lets go of its COM objects while COM is still up.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  TestSupport::SetCaptureOutput(nullptr);
  // A mark left by an earlier failed WASAPI start would send this one to DirectSound, and the
  // self-mixing check would fail.
  TestSupport::ClearWasapiUnusable();
  ASSERT_EQ(0, Sound_Initialize());
  EXPECT_EQ(1, SoundBuf_IsSelfMixing()) << "WASAPI with the library mixing";
  // 4410 mono samples at 44100 Hz last a tenth of a second, so the sound ends soon after it
  // starts.
  const Bytes wave = SoundTest::WaveImage16(SoundTest::Ramp(4410), 1, 44100);
  const Bytes ogg = LoadFixture("vorbis_mono.ogg");
  const HandleId sounds[] = {LoadBytes(wave), LoadBytes(ogg)};
  for (HandleId handle : sounds) {
    ASSERT_NE(-1, handle);
    // Play type 1 returns at once and leaves the sound playing, so both sounds run together. Type
    // 0, further down, returns only after the end.
    ASSERT_EQ(0, Sound_Play(handle, 1, 1));
  }
  // Polls count passes, not time, and are bounded so a fault cannot hang.
  for (HandleId handle : sounds) {
    int passes = 0;
    // When the 5000 passes are used up the loop simply stops, and the check after it reports the
    // sound that is still playing.
    while (Sound_IsPlaying(handle) == 1 && passes < 5000) {
      Thread_Sleep(2);
      ++passes;
    }
    EXPECT_EQ(0, Sound_IsPlaying(handle));
  }
  ASSERT_EQ(0, Sound_Play(sounds[0], 0, 1)) << "play type 0 returns once the sound has ended";
  EXPECT_EQ(0, Sound_IsPlaying(sounds[0]));
  EXPECT_EQ(0, Sound_Terminate());
  CoUninitialize();
}

// Polls until the condition holds while the sound plays on: the wait is decided by the sound's own
// progress (its play position), however slowly a loaded machine plays it, and gives up only once
// the position has stood still for kStillPasses polls in a row; true when the condition held.
constexpr int kStillPasses = 5000;
// The condition has to be one that the sound reaches by playing. Every change of position sets the
// count back to 0, so a looping sound keeps the wait alive for as long as it moves. With 2 ms
// sleeps, giving up takes at least 10 seconds of standing still.
template <typename Condition>
bool PollUntil(HandleId sound, Condition condition) {
  int64_t position = Sound_GetPositionBytes(sound);
  // No step expression, because the count rises only on a pass that finds the position unchanged.
  // The condition is tested before the first sleep, so one that already holds costs no wait.
  for (int still = 0; !condition();) {
    Thread_Sleep(2);
    const int64_t now = Sound_GetPositionBytes(sound);
    if (now != position) {
      position = now;
      still = 0;
    } else if (++still >= kStillPasses) {
      // A last look, since the condition may have come true during the final sleep.
      return condition();
    }
  }
  return true;
}

// True when nothing else holds the file open: an open that shares nothing succeeds.
bool NobodyHolds(const std::wstring& path) {
  // Share mode 0 makes the open fail while another handle to the file exists. OPEN_EXISTING makes
  // a missing file give false too, so true also means that the file is still there.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

// The output of every player without a working WASAPI: the library's sounds on DirectSound's own
// buffers of the Wine device, with the sound thread refilling the streams.
TEST(SoundModule, SoundsPlayStreamAndAreDeletedOnDirectSound) {
  Log_SetFileOutput(0);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  TestSupport::SetCaptureOutput(nullptr);
  // Must be set before Sound_Initialize, which reads it when choosing the output. It is cleared at
  // the end so that later tests can get WASAPI again.
  SoundOut_GetState()->wasapiUnusable = 1;  // as a failed WASAPI start leaves it
  ASSERT_EQ(0, Sound_Initialize());
  EXPECT_EQ(0, SoundBuf_IsSelfMixing()) << "the buffers are DirectSound's";

  // Memory sounds play once, end on their own, and a normal play returns once its sound ended.
  const HandleId sounds[] = {LoadBytes(SoundTest::WaveImage16(SoundTest::Ramp(4410), 1, 44100)),
                             LoadBytes(LoadFixture("vorbis_mono.ogg"))};
  for (HandleId handle : sounds) {
    ASSERT_NE(-1, handle);
    EXPECT_EQ(0, Record(handle)->isStream);
    ASSERT_EQ(0, Sound_Play(handle, 1, 1));
    EXPECT_EQ(1, Sound_IsPlaying(handle));
  }
  for (HandleId handle : sounds) {
    EXPECT_TRUE(PollUntil(handle, [handle] { return Sound_IsPlaying(handle) == 0; }));
  }
  ASSERT_EQ(0, Sound_Play(sounds[0], 0, 1));
  EXPECT_EQ(0, Sound_IsPlaying(sounds[0]));

  // A looping one-copy sound plays on: a normal play without from-top finds it playing and returns.
  const HandleId loop = LoadBytes(SoundTest::WaveImage16(SoundTest::Ramp(4410), 1, 44100), 1);
  ASSERT_EQ(0, Sound_Play(loop, 3, 1));
  // In bytes, to match Sound_GetPositionBytes: 4410 mono samples of 2 bytes are 8820, so the
  // halfway mark is 4410.
  const int64_t length = Sound_GetLengthSamples(loop) * 2;
  // Seen beyond the middle first and before it afterwards, the position can only have wrapped
  // round. Either check alone would also hold for a sound that plays once.
  EXPECT_TRUE(PollUntil(loop, [&] { return Sound_GetPositionBytes(loop) > length / 2; }));
  EXPECT_TRUE(PollUntil(loop, [&] { return Sound_GetPositionBytes(loop) < length / 2; }))
      << "it came round again";
  ASSERT_EQ(0, Sound_Play(loop, 0, 0));
  EXPECT_EQ(1, Sound_IsPlaying(loop));
  EXPECT_EQ(0, Sound_Stop(loop));
  EXPECT_EQ(0, Sound_IsPlaying(loop));

  // A WAVE background sound streams from its file, which its deletion closes, also mid-play.
  TestSupport::ScratchFolder folder(L"dsbgm");
  const std::wstring path = folder.File(L"BGM.WAV");
  // 22050 samples in two channels are 11025 frames, half a second at 22050 Hz. That leaves room to
  // be in mid-play at 100 ms and still end soon.
  ASSERT_TRUE(TestSupport::WriteFileBytes(path, SoundTest::WaveImage16(SoundTest::Ramp(2 * 11025), 2, 22050)));
  // Type 1 lets the stream run out before the deletion, while type 3 loops and is deleted as it
  // plays. The file has to be released in both cases.
  for (int playType : {1, 3}) {
    SCOPED_TRACE(playType);
    const HandleId bgm = Sound_LoadBgmW(path.c_str());
    ASSERT_NE(-1, bgm);
    EXPECT_EQ(SoundStorage_StreamFile, Record(bgm)->stream.chunks[0].storageType);
    EXPECT_FALSE(NobodyHolds(path)) << "the stream reads the file as it plays";
    ASSERT_EQ(0, Sound_Play(bgm, playType, 1));
    // Waits until the stream has really advanced, so the looping pass deletes a sound that is
    // being refilled and not one that has only just been started.
    EXPECT_TRUE(PollUntil(bgm, [bgm] { return Sound_GetPositionMs(bgm) > 100; }));
    if (playType == 1) {
      EXPECT_TRUE(PollUntil(bgm, [bgm] { return Sound_IsPlaying(bgm) == 0; }))
          << "the stream ends with its data";
    } else {
      EXPECT_EQ(1, Sound_IsPlaying(bgm));
    }
    ASSERT_EQ(0, Handle_Delete(bgm));
    EXPECT_TRUE(NobodyHolds(path));
  }
  EXPECT_EQ(0, Sound_Terminate());
  TestSupport::ClearWasapiUnusable();
  CoUninitialize();
}

// The DirectSound start reports the device's abilities in Log.txt, each message a line of its own:
// the formatted log ends every message with its line feed, so none leaves an empty line behind.
TEST(SoundModule, TheDirectSoundStartLogsOneLineAMessage) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  TestSupport::SetCaptureOutput(nullptr);
  std::string text;
  {
    TestSupport::LogCapture log;
    SoundOut_GetState()->wasapiUnusable = 1;
    ASSERT_EQ(0, Sound_Initialize());
    EXPECT_EQ(0, Sound_Terminate());
    text = log.Text();
  }
  TestSupport::ClearWasapiUnusable();
  CoUninitialize();
  Log_SetFileOutput(0);
  const std::string sizes = TestSupport::Utf8(u8"総サウンドメモリ領域");
  ASSERT_NE(std::string::npos, text.find(sizes)) << "the device's report is in the log";
  // Two line ends in a row are an empty line. The loop after this also makes sure that the two
  // named messages have a line end at all, since messages run together would pass this check.
  EXPECT_EQ(std::string::npos, text.find("\r\n\r\n")) << "an empty line in: " << text;
  for (const char* line : {"  Secondary  16bit = ", "  Secondary  MONO = "}) {
    const size_t at = text.find(line);
    ASSERT_NE(std::string::npos, at) << line;
    const size_t end = text.find("\r\n", at);
    ASSERT_NE(std::string::npos, end);
    // end + 2 is at most the length of the text, a position that compare accepts, so a message
    // that closes the log counts as good.
    EXPECT_NE(0, text.compare(end + 2, 2, "\r\n")) << line;
  }
}

// ---- Loop text file ----

Bytes Utf16(const std::u16string& text, bool bigEndian) {
  // Starts with the byte order mark, FF FE for little-endian and FE FF for big-endian, by which
  // the parser can tell the two apart. The units follow in the same order: 'L' (0x004C) becomes 4C
  // 00 or 00 4C.
  Bytes bytes = bigEndian ? Bytes{0xFE, 0xFF} : Bytes{0xFF, 0xFE};
  for (char16_t unit : text) {
    const unsigned char low = static_cast<unsigned char>(unit & 0xFF), high = static_cast<unsigned char>(unit >> 8);
    bytes.push_back(bigEndian ? high : low);
    bytes.push_back(bigEndian ? low : high);
  }
  return bytes;
}

// The bytes go in unchanged. Without the EF BB BF mark the parser is expected to read them as code
// page 932.
Bytes Narrow(const std::string& text, bool utf8Bom = false) {
  Bytes bytes = utf8Bom ? Bytes{0xEF, 0xBB, 0xBF} : Bytes{};
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

TEST(SoundLoopFile, ParsesEachEncodingAndForm) {
  // With its line feed this fills bytes 0 to 470. Put before the keys, it lets LOOPSTART begin at
  // byte 471 and pushes its equals sign to byte 480, just outside the first 480 bytes, so no
  // number is found.
  std::string longComment(470, 'x');
  std::string shiftJisComment;
  for (int i = 0; i < 240; ++i) shiftJisComment += "\x82\xA0";  // hiragana a in code page 932
  struct Case {
    const char* what;
    Bytes bytes;
    int result;
    int start;
    int end;
  };
  // The end is stored as a position even when the file gives a length: 10 + 5 = 15. LOOPSTART has
  // to come before the end key, though other text may stand ahead of it, and the end must lie
  // above the start. The two keys take 22 bytes, so both long comments that follow them run past
  // 480 bytes and must not spoil a loop already read.
  const Case cases[] = {
      {"UTF-16LE", Utf16(u"LOOPSTART=44100\r\nLOOPEND=88200\r\n", false), 0, 44100, 88200},
      {"UTF-16BE", Utf16(u"LOOPSTART=44100\r\nLOOPEND=88200", true), 0, 44100, 88200},
      {"UTF-8 with BOM", Narrow("LOOPSTART=10\nLOOPLENGTH=5\n", true), 0, 10, 15},
      {"code page 932", Narrow("LOOPSTART=100\r\nLOOPLENGTH=50\r\n"), 0, 100, 150},
      {"932 text before the keys", Narrow("\x83\x8B\x81[\x83v\nLOOPSTART=7 LOOPEND=9"), 0, 7, 9},
      {"start equal to end", Narrow("LOOPSTART=100\nLOOPEND=100\n"), -1, 0, 0},
      {"start above end", Narrow("LOOPSTART=100\nLOOPEND=50\n"), -1, 0, 0},
      {"start number ends the text", Narrow("LOOPSTART=100"), -1, 0, 0},
      {"end number ends the text", Narrow("LOOPSTART=1\nLOOPEND=200"), 0, 1, 200},
      {"no LOOPSTART first", Narrow("LOOPEND=100\nLOOPSTART=1\n"), -1, 0, 0},
      {"unknown end key", Narrow("LOOPSTART=1\nLOOPSTOP=9\n"), -1, 0, 0},
      {"end key without number", Narrow("LOOPSTART=1\nLOOPEND=\n"), -1, 0, 0},
      {"a file of 2 bytes", Narrow("L="), -1, 0, 0},
      {"480 single-byte characters after the keys", Narrow("LOOPSTART=3\nLOOPEND=8\n" + longComment), 0, 3, 8},
      {"480 bytes of double-byte text after the keys",
       Narrow("LOOPSTART=3\nLOOPEND=8\n" + shiftJisComment), 0, 3, 8},
      {"keys beyond the first 480 bytes", Narrow(longComment + "\nLOOPSTART=3\nLOOPEND=8\n"), -1, 0, 0},
  };
  for (const Case& c : cases) {
    int start = 0, end = 0;
    EXPECT_EQ(c.result, Sound_ParseLoopText(c.bytes.data(), c.bytes.size(), &start, &end)) << c.what;
    EXPECT_EQ(c.start, start) << c.what;
    EXPECT_EQ(c.end, end) << c.what;
  }
}

TEST(SoundLoopFile, NameCutsOnlyAnExtensionOfTheFileName) {
  struct Case {
    const wchar_t* path;
    const wchar_t* name;
  };
  // Only a dot after the last slash or backslash counts as the start of an extension, and of
  // several such dots only the last one is cut.
  const Case cases[] = {
      {L"C:\\game\\bgm\\title.ogg", L"C:\\game\\bgm\\title_loop.txt"},
      {L"C:\\data.dir\\music", L"C:\\data.dir\\music_loop.txt"},
      {L"a.b/c.d/e", L"a.b/c.d/e_loop.txt"},
      {L"x.tar.gz", L"x.tar_loop.txt"},
      {L"noext", L"noext_loop.txt"},
  };
  for (const Case& c : cases) {
    wchar_t name[256];
    ASSERT_TRUE(Sound_MakeLoopFileName(c.path, name, 256));
    EXPECT_EQ(std::wstring(c.name), std::wstring(name));
  }
  // "music_loop.txt" is 14 characters and needs 15 with its terminator, so 8 cannot hold it and
  // the call must refuse instead of cutting the name short.
  wchar_t tiny[8];
  EXPECT_FALSE(Sound_MakeLoopFileName(L"music", tiny, 8)) << "no room for the suffix";
}

TEST_F(SoundModuleTest, LoopFileBesideABgmMakesItsLoop) {
  TestSupport::ScratchFolder folder(L"soundloop");
  const std::wstring dotted = folder.File(L"data.dir");
  ASSERT_TRUE(CreateDirectoryW(dotted.c_str(), nullptr));
  const Bytes wave = SoundTest::WaveImage16(SoundTest::Ramp(44100), 1, 44100);
  ASSERT_TRUE(TestSupport::WriteFileBytes(dotted + L"\\music", wave));
  // A decoy: cutting the path at the dot in the folder name would give exactly this file.
  ASSERT_TRUE(TestSupport::WriteFileBytes(folder.File(L"data_loop.txt"), Narrow("LOOPSTART=1000\nLOOPEND=2000\n")));
  // The loop file of "data.dir\music" is "data.dir\music_loop.txt", not "data_loop.txt".
  HandleId handle = Sound_LoadBgmW((dotted + L"\\music").c_str());
  ASSERT_NE(-1, handle);
  EXPECT_EQ(0, Record(handle)->stream.chunks[0].repeatCount) << "no loop from the parent folder's file";
  ASSERT_TRUE(TestSupport::WriteFileBytes(dotted + L"\\music_loop.txt", Narrow("LOOPSTART=1000\nLOOPLENGTH=500\n")));
  handle = Sound_LoadBgmW((dotted + L"\\music").c_str());
  ASSERT_NE(-1, handle);
  // loopPoint is where playback goes back to and loopStart is where the jump happens, in other
  // words the loop's end: 1000 + 500 = 1500.
  const StreamChunk& chunk = Record(handle)->stream.chunks[0];
  EXPECT_EQ(kStreamLoopRepeat, chunk.repeatCount);
  EXPECT_EQ(1000, chunk.loopPoint);
  EXPECT_EQ(1500, chunk.loopStart);
}

// ---- Storage rules ----

TEST_F(SoundModuleTest, StorageTypeSettingStoresOneAsZeroAndRefusesFour) {
  EXPECT_EQ(0, Sound_SetStorageType(1));
  EXPECT_EQ(0, Sound_GetStorageType());
  EXPECT_EQ(0, Sound_SetStorageType(3));
  EXPECT_EQ(-1, Sound_SetStorageType(4));
  EXPECT_EQ(-1, Sound_SetStorageType(-1));
  EXPECT_EQ(3, Sound_GetStorageType()) << "a refused type changes nothing";
  // The type applies to later loads in general, so it is put back to the one the other tests start
  // from.
  Sound_SetStorageType(0);
}

TEST_F(SoundModuleTest, BgmOfAWaveStreamsFromItsFileAndOthersFromMemory) {
  TestSupport::ScratchFolder folder(L"soundbgm");
  const Bytes wave = SoundTest::WaveImage16(SoundTest::Ramp(4410, 1000, 1), 2, 22050);
  const std::wstring wavePath = folder.File(L"BGM.WAV");
  const std::wstring oggPath = folder.File(L"bgm.ogg");
  ASSERT_TRUE(TestSupport::WriteFileBytes(wavePath, wave));
  ASSERT_TRUE(TestSupport::WriteFileBytes(oggPath, LoadFixture("vorbis_stereo.ogg")));
  Sound_SetStorageType(0);

  const HandleId fromFile = Sound_LoadBgmW(wavePath.c_str());
  ASSERT_NE(-1, fromFile);
  const SoundHandleData* sound = Record(fromFile);
  EXPECT_EQ(1, sound->isStream);
  EXPECT_EQ(1, sound->stream.longBuffer);
  EXPECT_EQ(SoundStorage_StreamFile, sound->stream.chunks[0].storageType);
  EXPECT_EQ(nullptr, sound->stream.chunks[0].image) << "the file stays open instead of being copied";
  // 22050 frames of 4 bytes for 13 seconds make 1146600 bytes. The Ogg below has a ring of a
  // single second, 44100 * 4 = 176400 bytes.
  EXPECT_EQ(22050 * 4 * 13, sound->stream.ringSize) << "the 13-second ring";
  EXPECT_EQ(1, sound->stream.active) << "primed by the load";

  const HandleId fromMemory = Sound_LoadBgmW(oggPath.c_str());
  ASSERT_NE(-1, fromMemory);
  sound = Record(fromMemory);
  EXPECT_EQ(1, sound->isStream);
  EXPECT_EQ(0, sound->stream.longBuffer);
  EXPECT_EQ(SoundStorage_StreamMemory, sound->stream.chunks[0].storageType);
  EXPECT_NE(nullptr, sound->stream.chunks[0].image);
  EXPECT_EQ(44100 * 4, sound->stream.ringSize) << "the 1-second ring";
  // The two loads ended up with different storage, so the choice has to be made per load without
  // leaving a trace in the global type.
  EXPECT_EQ(0, Sound_GetStorageType()) << "the global type is as it was";

  // Cuts each wide character down to a char, which is right only while the scratch path is plain
  // ASCII.
  std::string narrow(wavePath.begin(), wavePath.end());
  EXPECT_NE(-1, Sound_LoadBgm(narrow.c_str()));
  EXPECT_EQ(-1, Sound_LoadBgmW(folder.File(L"missing.ogg").c_str()));
  // The three are the WAVE, the Ogg and the WAVE loaded again through the narrow name.
  EXPECT_EQ(3, Handle_GetCount(HandleType_Sound)) << "the missing file left no handle";
}

TEST_F(SoundModuleTest, LongSoundsAndLoopTagsStreamUnlessTagsAreIgnored) {
  // 200 seconds of 8 kHz mono 16-bit: the length alone makes it a stream, decided before decoding.
  const Bytes longWave = SoundTest::WaveImage16(std::vector<int16_t>(8000 * 200, 5), 1, 8000);
  const HandleId longSound = LoadBytes(longWave);
  ASSERT_NE(-1, longSound);
  EXPECT_EQ(1, Record(longSound)->isStream);
  EXPECT_EQ(8000 * 200, Sound_GetLengthSamples(longSound));
  // 170 seconds stay in memory while 200 become a stream, so the limit lies between the two.
  // Moving it outside that range means changing these lengths.
  const Bytes shortWave = SoundTest::WaveImage16(std::vector<int16_t>(8000 * 170, 5), 1, 8000);
  const HandleId shortSound = LoadBytes(shortWave);
  ASSERT_NE(-1, shortSound);
  EXPECT_EQ(0, Record(shortSound)->isStream);

  const Bytes tagged = LoadFixture("tags_start_length.ogg");  // LOOPSTART=44100, LOOPLENGTH=88200
  const HandleId looped = LoadBytes(tagged);
  ASSERT_NE(-1, looped);
  EXPECT_EQ(1, Record(looped)->isStream);

  Sound_SetIgnoreLoopTags(1);
  const HandleId ignored = LoadBytes(tagged);
  // Put back before the assertions, because a failed ASSERT leaves the test at once and the
  // setting would stay on. The storage type below is handled the same way.
  Sound_SetIgnoreLoopTags(0);
  ASSERT_NE(-1, ignored);
  EXPECT_EQ(0, Record(ignored)->isStream);
  EXPECT_EQ(3, Record(ignored)->bufferCount);

  // Type 2 asks for a stream outright, so a tagged file streams as it would by its tags but gets
  // no loop from them.
  Sound_SetStorageType(2);
  const HandleId streamed = LoadBytes(tagged);
  Sound_SetStorageType(0);
  ASSERT_NE(-1, streamed);
  EXPECT_EQ(1, Record(streamed)->isStream);
  EXPECT_EQ(0, Record(streamed)->stream.chunks[0].repeatCount) << "type 2 does not look at the tags";
}

TEST_F(SoundModuleTest, BufferCountsAreCheckedAndDuplicatesShareThePcm) {
  const Bytes wave = SoundTest::WaveImage16(SoundTest::Ramp(2000), 1, 44100);
  // A load refuses more than 10 buffers, while Sound_Duplicate below takes 20 and lowers it to 10.
  // Both refuse 0.
  EXPECT_EQ(-1, LoadBytes(wave, 11));
  EXPECT_EQ(-1, LoadBytes(wave, 0)) << "a sound without a buffer would divide by zero when it rotates";
  EXPECT_EQ(0, Handle_GetCount(HandleType_Sound));

  // Taken before the first load and compared after the last deletion, so PCM or a reference count
  // left behind shows up as an extra block.
  const int blocksBefore = Mem_GetBlockCount();
  const HandleId source = LoadBytes(wave, 2);
  ASSERT_NE(-1, source);
  const HandleId copy = Sound_Duplicate(source, 20);
  ASSERT_NE(-1, copy);
  EXPECT_EQ(10, Record(copy)->bufferCount);
  // The same pointer, not equal contents: a duplicate adds one to the shared count and each
  // deletion takes one off. The samples are freed when it reaches 0.
  EXPECT_EQ(Record(source)->pcm, Record(copy)->pcm);
  EXPECT_EQ(2, *Record(copy)->pcmReferenceCount);
  EXPECT_EQ(-1, Sound_Duplicate(source, 0));

  ASSERT_EQ(0, Handle_Delete(source));
  EXPECT_EQ(1, *Record(copy)->pcmReferenceCount);
  ASSERT_EQ(0, Sound_Play(copy, 1, 1));
  const SoundTest::Frames frames = SoundTest::Pull(10);
  const std::vector<int16_t> ramp = SoundTest::Ramp(2000);
  // The output is interleaved stereo, so index 10 is the left sample of frame 5, where the mono
  // ramp has its sample 5.
  EXPECT_EQ(ramp[5], frames[10]) << "the duplicate plays after its source went";
  ASSERT_EQ(0, Handle_Delete(copy));
  EXPECT_EQ(blocksBefore, Mem_GetBlockCount()) << "the PCM went with the last handle";

  Sound_SetStorageType(2);
  const HandleId stream = LoadBytes(wave, 1);
  Sound_SetStorageType(0);
  EXPECT_EQ(-1, Sound_Duplicate(stream, 2)) << "a stream cannot be duplicated";
}

TEST_F(SoundModuleTest, DeleteAllKeepsFlaggedHandles) {
  const Bytes wave = SoundTest::WaveImage16(SoundTest::Ramp(500), 1, 44100);
  const HandleId kept = LoadBytes(wave);
  const HandleId dropped = LoadBytes(wave);
  // The flag is set in the record itself, and Sound_DeleteAll still returns 0 although it passed
  // this handle over.
  Record(kept)->keepOnDeleteAll = 1;
  EXPECT_EQ(0, Sound_DeleteAll());
  EXPECT_NE(nullptr, Record(kept));
  EXPECT_EQ(nullptr, Record(dropped));
}

// ---- Damaged input ----

TEST_F(SoundModuleTest, DamagedFilesNeverCrashAndLeaveNoHandle) {
  const char* declined[] = {"declined_adpcm.wav",       "declined_extensible_guid.wav", "declined_float64.wav",
                            "declined_no_data.wav",     "declined_zero_align.wav",      "declined_zero_channels.wav",
                            "declined_zero_rate.wav",   "declined_tone.mp3"};
  for (const char* name : declined) {
    const Bytes bytes = LoadFixture(name);
    // Type 0 decodes a short file in full while loading and type 2 leaves the decoding to
    // playback, so damage is met at different moments.
    for (int storage : {0, 2}) {
      Sound_SetStorageType(storage);
      const HandleId handle = LoadBytes(bytes);
      // Either result is accepted, because a file the WAVE reader declines may still be taken by a
      // platform decoder. What counts is that a loaded sound plays and leaves no handle.
      if (handle == -1) continue;
      // Whatever loads must play safely.
      EXPECT_EQ(0, Sound_Play(handle, 1, 1)) << name;
      SoundTest::Pull(1000, 250);
      Handle_Delete(handle);
    }
  }
  Sound_SetStorageType(0);
  EXPECT_EQ(0, Handle_GetCount(HandleType_Sound));
  // Cut short and overwritten copies of good files.
  for (const char* name : {"pcm16_stereo.wav", "vorbis_stereo.ogg", "opus_stereo.opus", "smpl_both.wav"}) {
    const Bytes good = LoadFixture(name);
    // The cuts fall after the 4-byte file mark, after the 12 bytes that open a RIFF WAVE, after
    // the 44 bytes of a plain PCM WAVE header, inside the data and one byte before the end.
    for (size_t cut : {size_t{4}, size_t{12}, size_t{44}, good.size() / 3, good.size() - 1}) {
      Bytes bytes(good.begin(), good.begin() + static_cast<long>(cut));
      const HandleId handle = LoadBytes(bytes);
      if (handle != -1) {
        Sound_Play(handle, 1, 1);
        SoundTest::Pull(500, 250);
        Handle_Delete(handle);
      }
    }
    Bytes noisy = good;
    const Bytes noise = TestSupport::RandomBytes(noisy.size() / 2, 7);
    // Only the second half is changed, so the headers still parse and the damage reaches the
    // decoder. With 1001 bytes, 500 bytes of noise cover 500 to 999 and stay within the file.
    for (size_t i = 0; i < noise.size(); ++i) noisy[noisy.size() / 2 + i] ^= noise[i];
    const HandleId handle = LoadBytes(noisy);
    if (handle != -1) Handle_Delete(handle);
  }
  EXPECT_EQ(0, Handle_GetCount(HandleType_Sound));
  EXPECT_EQ(-1, Sound_Load(nullptr, 10, 1, -1));
  EXPECT_EQ(-1, Sound_Load("RIFF", 0, 1, -1));
}

// ---- Queued loads ----

class QueuedSoundLoad : public SoundModuleTest {
 protected:
  // The sound module starts first, then the loader with this thread as its main thread and two
  // workers. Queued loading is switched on last, when there are threads to take the jobs.
  void SetUp() override {
    SoundModuleTest::SetUp();
    ASSERT_EQ(0, ASyncLoad_Initialize(Thread_GetCurrentId()));
    ASSERT_EQ(0, ASyncLoad_StartThreads(2));
    System_SetAsyncLoadOn(1);
  }
  // Goes back in the opposite order. Nothing new may be queued, then the main thread is pumped
  // until the queue is empty, since waiting jobs may need it. Only then do the workers, the loader
  // and finally the sound module go, so no job runs against a module that has ended.
  void TearDown() override {
    System_SetAsyncLoadOn(0);
    TestSupport::PumpMainThreadUntil([] { return ASyncLoad_GetQueuedCount() == 0; });
    ASyncLoad_CloseThreads();
    ASyncLoad_Terminate();
    SoundModuleTest::TearDown();
  }
};

TEST_F(QueuedSoundLoad, CompletesOnFirstUseAndAFailedOneLeavesNoHandle) {
  const Bytes wave = SoundTest::WaveImage16(SoundTest::Ramp(3000), 1, 44100);
  const Bytes tagged = LoadFixture("tags_start_length.ogg");
  const HandleId handle = LoadBytes(wave);
  const HandleId looped = LoadBytes(tagged);
  ASSERT_NE(-1, handle);
  ASSERT_NE(-1, looped);
  // The length has to be asked for before the record is examined, because until the job is done
  // the handle exists but the sound behind it may not.
  EXPECT_EQ(3000, Sound_GetLengthSamples(handle)) << "the first call completes the load";
  EXPECT_EQ(0, Record(handle)->isStream);
  ASSERT_NE(nullptr, Record(looped));
  EXPECT_EQ(1, Record(looped)->isStream) << "its loop tags made the job stream it";
  EXPECT_EQ(1, Record(looped)->stream.active) << "primed inside the job";

  // The source buffers are locals that live to the end of the test, so they outlast the jobs that
  // read them.
  const Bytes junk = TestSupport::RandomBytes(4000, 3);
  const HandleId failed = LoadBytes(junk);
  ASSERT_NE(-1, failed) << "queued: the handle comes at once";
  // The load could not report its failure when it returned the handle, so the first use does, and
  // the handle is gone afterwards.
  EXPECT_EQ(-1, Sound_Play(failed, 1, 1));
  EXPECT_EQ(nullptr, Record(failed));
  // The count settles only after the main thread has handled its pending work, hence the pumping.
  // The two left are the plain sound and the looped one.
  EXPECT_TRUE(TestSupport::PumpMainThreadUntil([] { return Handle_GetCount(HandleType_Sound) == 2; }));
}

}  // namespace
