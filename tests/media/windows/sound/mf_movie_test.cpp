// The Media Foundation movie back end: over a fake source reader that hands out I420 frames built
// here (timing, frame pulling, buffer layouts), under Wine over the H.264 sound fixture (closes),
// and over ffmpeg's H.264 movies, whose planes ffmpeg decodes beside them (mf_movie_ffmpeg_test.py
// makes them and runs those tests).
#include <gtest/gtest.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "media/base/archive_file.h"
#include "media/base/win_api.h"
#include "media/image/image_tables.h"
#include "media/sound/movie.h"
#include "media/sound/sound_playback.h"
#include "media/sound/theora_decoder.h"
#include "media/system/system_time.h"
#include "media/windows/sound/mf_movie_win.h"
#include "tests/media/sound/sound_capture_support.h"
#include "tests/media/sound/sound_fixtures.h"
#include "tests/support/scratch_files.h"

namespace {

using namespace DiVod;
using Bytes = std::vector<uint8_t>;

constexpr int kPlayNormal = 1;
constexpr int kPlayLoop = 3;

int64_t g_now = 0;
int64_t FakeMicroseconds() { return g_now; }

// Fake graph side: graphs are numbers, a transfer keeps the copied plane.
int g_shaderModel = 0;
int g_nextGraph = 0;
Bytes g_yPlane, g_uvPlane;
int ShaderModel() { return g_shaderModel; }
int MakeGraph(int, int, int) { return g_nextGraph++; }
int Transfer(int graph, const uint8_t* pixels, int pitch, int width, int height, int channels) {
  Bytes plane;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * pitch;
    plane.insert(plane.end(), row, row + static_cast<size_t>(width) * channels);
  }
  (graph % 2 == 0 ? g_yPlane : g_uvPlane) = plane;
  return 0;
}
int DeleteGraph(int) { return 0; }
int SetDeleteNotify(int, int*) { return 0; }

using CreateSample = HRESULT(WINAPI*)(IMFSample**);
using CreateMemoryBuffer = HRESULT(WINAPI*)(DWORD, IMFMediaBuffer**);

// A source reader over frames given as bytes: frame i has time i x frame time; positions set on
// it are kept and move it to the frame starting at or before them.
class FakeReader final : public IMFSourceReader {
 public:
  FakeReader(int width, int height, UINT32 numerator, UINT32 denominator, int64_t duration, int64_t frameTime,
             std::vector<Bytes> frames)
      : frames_(std::move(frames)), frameTime_(frameTime), duration_(duration) {
    WinApi.MFCreateMediaType(&type_);
    type_->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type_->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_H264);
    type_->SetUINT64(MF_MT_FRAME_SIZE, static_cast<UINT64>(width) << 32 | static_cast<UINT32>(height));
    type_->SetUINT64(MF_MT_FRAME_RATE, static_cast<UINT64>(numerator) << 32 | denominator);
    HMODULE mfplat = GetModuleHandleW(L"mfplat.dll");
    createSample_ = reinterpret_cast<CreateSample>(reinterpret_cast<void*>(GetProcAddress(mfplat, "MFCreateSample")));
    createBuffer_ =
        reinterpret_cast<CreateMemoryBuffer>(reinterpret_cast<void*>(GetProcAddress(mfplat, "MFCreateMemoryBuffer")));
  }
  ~FakeReader() { type_->Release(); }

  STDMETHODIMP QueryInterface(REFIID, void** out) override {
    *out = this;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override {
    return --references_;
  }
  ULONG references() const { return references_; }
  STDMETHODIMP GetStreamSelection(DWORD, BOOL* selected) override {
    *selected = TRUE;
    return S_OK;
  }
  STDMETHODIMP SetStreamSelection(DWORD, BOOL) override { return S_OK; }
  STDMETHODIMP GetNativeMediaType(DWORD, DWORD, IMFMediaType**) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentMediaType(DWORD, IMFMediaType** type) override {
    type_->AddRef();
    *type = type_;
    return S_OK;
  }
  STDMETHODIMP SetCurrentMediaType(DWORD, DWORD*, IMFMediaType* type) override {
    UINT32 stride = 0;
    const bool full = SUCCEEDED(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &stride));
    ++typesOffered;
    return full && refuseFullType ? MF_E_TOPO_CODEC_NOT_FOUND : S_OK;
  }
  STDMETHODIMP SetCurrentPosition(REFGUID, REFPROPVARIANT position) override {
    positions.push_back(position.hVal.QuadPart);
    next_ = static_cast<size_t>(position.hVal.QuadPart / frameTime_);
    return S_OK;
  }
  STDMETHODIMP ReadSample(DWORD, DWORD, DWORD* index, DWORD* flags, LONGLONG* time, IMFSample** sample) override {
    if (index != nullptr) *index = 0;
    *sample = nullptr;
    *time = static_cast<LONGLONG>(next_) * frameTime_;
    if (next_ >= frames_.size()) {
      *flags = MF_SOURCE_READERF_ENDOFSTREAM;
      return S_OK;
    }
    *flags = 0;
    const Bytes& frame = frames_[next_++];
    ++reads;
    IMFMediaBuffer* buffer = nullptr;
    if (FAILED(createSample_(sample)) || FAILED(createBuffer_(static_cast<DWORD>(frame.size()), &buffer))) return E_FAIL;
    BYTE* bytes = nullptr;
    buffer->Lock(&bytes, nullptr, nullptr);
    std::memcpy(bytes, frame.data(), frame.size());
    buffer->Unlock();
    buffer->SetCurrentLength(static_cast<DWORD>(frame.size()));
    (*sample)->AddBuffer(buffer);
    buffer->Release();
    return S_OK;
  }
  STDMETHODIMP Flush(DWORD) override { return S_OK; }
  STDMETHODIMP GetServiceForStream(DWORD, REFGUID, REFIID, void**) override { return E_NOTIMPL; }
  STDMETHODIMP GetPresentationAttribute(DWORD, REFGUID, PROPVARIANT* value) override {
    value->vt = VT_UI8;
    value->uhVal.QuadPart = static_cast<ULONGLONG>(duration_);
    return S_OK;
  }

  std::vector<int64_t> positions;
  int reads = 0;
  int typesOffered = 0;
  bool refuseFullType = false;

 private:
  std::vector<Bytes> frames_;
  int64_t frameTime_;
  int64_t duration_;
  size_t next_ = 0;
  ULONG references_ = 1;
  IMFMediaType* type_ = nullptr;
  CreateSample createSample_;
  CreateMemoryBuffer createBuffer_;
};

// The sample values of frame `frame` at (x, y): distinct per frame and position.
uint8_t LumaAt(int frame, int x, int y) { return static_cast<uint8_t>(16 + (x * 7 + y * 13 + frame * 29) % 220); }
uint8_t UAt(int frame, int x, int y) { return static_cast<uint8_t>(40 + (x * 11 + y * 5 + frame * 17) % 180); }
uint8_t VAt(int frame, int x, int y) { return static_cast<uint8_t>(200 - (x * 3 + y * 19 + frame * 7) % 170); }

// An I420 buffer of the frame with its planes padded to (lumaX, lumaY) and chroma to (chromaX,
// chromaY); the padding holds bytes no picture has.
Bytes MakeI420(int frame, int width, int height, int lumaX, int lumaY, int chromaX, int chromaY) {
  const auto up = [](int value, int step) { return (value + step - 1) / step * step; };
  const int yPitch = up(width, lumaX), yRows = up(height, lumaY);
  const int cPitch = up(width / 2, chromaX), cRows = up(height / 2, chromaY);
  Bytes bytes(static_cast<size_t>(yPitch) * yRows + 2 * static_cast<size_t>(cPitch) * cRows, 0xFE);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bytes[static_cast<size_t>(y) * yPitch + x] = LumaAt(frame, x, y);
  uint8_t* u = bytes.data() + static_cast<size_t>(yPitch) * yRows;
  uint8_t* v = u + static_cast<size_t>(cPitch) * cRows;
  for (int y = 0; y < height / 2; ++y) {
    for (int x = 0; x < width / 2; ++x) {
      u[static_cast<size_t>(y) * cPitch + x] = UAt(frame, x, y);
      v[static_cast<size_t>(y) * cPitch + x] = VAt(frame, x, y);
    }
  }
  return bytes;
}

// The Y plane and interleaved UV plane of a frame, packed.
void ExpectedPlanes(int frame, int width, int height, Bytes* y, Bytes* uv) {
  y->clear();
  uv->clear();
  for (int row = 0; row < height; ++row)
    for (int x = 0; x < width; ++x) y->push_back(LumaAt(frame, x, row));
  for (int row = 0; row < height / 2; ++row) {
    for (int x = 0; x < width / 2; ++x) uv->insert(uv->end(), {UAt(frame, x, row), VAt(frame, x, row)});
  }
}

Bytes Pixels(const BASEIMAGE& image) {
  Bytes out;
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* row = image.pixels + static_cast<size_t>(y) * image.pitch;
    out.insert(out.end(), row, row + static_cast<size_t>(image.width) * 4);
  }
  return out;
}

class MfMovieTest : public SoundTest::SoundModuleTest {
 protected:
  void SetUp() override {
    SoundModuleTest::SetUp();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    WinApi_EnsureLoaded();
    ASSERT_NE(WinApi.MFStartup, nullptr);
    WinApi.MFStartup(0x20070, MFSTARTUP_FULL);
    ASSERT_EQ(Movie_Initialize(), 0);
    g_now = 1000000;
    System_SetMicrosecondSource(FakeMicroseconds);
    g_nextGraph = 0;
    g_shaderModel = 0;
    const TheoraGraphServices services = {ShaderModel, MakeGraph, Transfer, DeleteGraph, SetDeleteNotify};
    Theora_SetGraphServices(&services);
    record_.platformYGraph = record_.platformUvGraph = -1;
    record_.soundHandle = -1;
    record_.stopped = 1;
  }
  void TearDown() override {
    if (record_.platform.mf != nullptr) MfMovie_Release(&record_);
    Theora_SetGraphServices(nullptr);
    System_SetMicrosecondSource(nullptr);
    Movie_Terminate();
    WinApi.MFShutdown();
    SoundModuleTest::TearDown();
  }

  // Opens the record over a fake reader of `count` frames of width x height at the rate given.
  FakeReader* OpenFake(int width, int height, UINT32 numerator, UINT32 denominator, int count,
                       const wchar_t* soundPath = nullptr, int lumaX = 16, int lumaY = 32, int chromaX = 8,
                       int chromaY = 16) {
    const int64_t frameTime = numerator && denominator ? int64_t{denominator} * 10000000 / numerator : 166666;
    std::vector<Bytes> frames;
    for (int i = 0; i < count; ++i) frames.push_back(MakeI420(i, width, height, lumaX, lumaY, chromaX, chromaY));
    auto* reader =
        new FakeReader(width, height, numerator, denominator, frameTime * count + frameTime / 2, frameTime, frames);
    reader->AddRef();  // the test keeps one reference
    readers_.emplace_back(reader);
    if (MfMovie_OpenReader(&record_, reader, soundPath) != 0) return nullptr;
    return reader;
  }

  // Starts the record as Movie_Play does.
  void Play(int playType) {
    record_.stopped = 0;
    record_.playing = 1;
    record_.playType = playType;
    ASSERT_EQ(MfMovie_Play(&record_), 0);
  }

  MovieHandleData record_{};
  std::vector<std::unique_ptr<FakeReader>> readers_;
};

TEST(MfMovieLayout, TheFirstRoundingThatFitsTheBufferIsTaken) {
  struct Case {
    int width, height;
    uint32_t length;
    int result;
    MfI420Layout layout;
  };
  const Case cases[] = {
      {40, 20, 48 * 32 + 2 * 24 * 16, 0, {48, 32, 24, 16}},  // 16 x 32 with chroma 8 x 16
      {40, 20, 48 * 32, 0, {40, 24, 20, 12}},                // too small for 16 x 16 (1536 + 768): 8 x 8
      {40, 20, 40 * 20 + 2 * 20 * 10, 0, {40, 20, 20, 10}},  // unrounded
      {40, 20, 1199, -1, {}},                                // smaller than any layout
      {64, 64, 64 * 64 * 3 / 2, 0, {64, 64, 32, 32}},        // already aligned: the first fits exactly
  };
  for (const Case& c : cases) {
    MfI420Layout layout{};
    EXPECT_EQ(MfMovie_GuessI420Layout(c.width, c.height, c.length, &layout), c.result) << c.length;
    if (c.result != 0) continue;
    EXPECT_EQ(layout.yPitch, c.layout.yPitch) << c.length;
    EXPECT_EQ(layout.yRows, c.layout.yRows) << c.length;
    EXPECT_EQ(layout.chromaPitch, c.layout.chromaPitch) << c.length;
    EXPECT_EQ(layout.chromaRows, c.layout.chromaRows) << c.length;
  }
}

TEST_F(MfMovieTest, FrameRatesGiveTimeAndCountAndAZeroIsTakenAsASixtiethOfASecond) {
  struct Case {
    UINT32 numerator, denominator;
    int64_t frameTime;
    int thirdFrameMs;
  };
  const Case cases[] = {{30, 1, 333333, 100}, {30000, 1001, 333666, 100}, {0, 1, 166666, 49}, {25, 0, 166666, 49}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator));
    FakeReader* reader = OpenFake(32, 16, c.numerator, c.denominator, 12);
    ASSERT_NE(reader, nullptr);
    const MfMovieInfo info = MfMovie_GetInfo(&record_);
    EXPECT_EQ(info.frameTime, c.frameTime);
    EXPECT_EQ(MfMovie_GetFrameTimeUs(&record_), c.frameTime / 10);
    EXPECT_EQ(MfMovie_GetTotalFrames(&record_), 12);
    // Every path that divides by the rate: play, update, position, seek.
    Play(kPlayNormal);
    g_now += 3 * c.frameTime / 10 + c.frameTime / 20;
    EXPECT_EQ(MfMovie_Update(&record_), 0);
    EXPECT_EQ(MfMovie_GetInfo(&record_).currentFrame, 3);
    EXPECT_EQ(MfMovie_GetPositionMs(&record_), c.thirdFrameMs);
    EXPECT_EQ(MfMovie_Seek(&record_, static_cast<int>(5 * c.frameTime / 10000) + 1), 0);
    EXPECT_EQ(MfMovie_GetInfo(&record_).currentFrame, 5);
    EXPECT_EQ(MfMovie_Seek(&record_, static_cast<int>(12 * c.frameTime / 10000) + 1), -1) << "past the end";
    MfMovie_Release(&record_);
    EXPECT_EQ(reader->references(), 1u) << "the movie's reference is released with it";
  }
}

TEST_F(MfMovieTest, AReaderRefusingTheFullTypeIsOfferedTheShortOneOnce) {
  std::vector<Bytes> frames = {MakeI420(0, 32, 16, 16, 32, 8, 16)};
  auto* reader = new FakeReader(32, 16, 30, 1, 333333, 333333, frames);
  reader->AddRef();
  readers_.emplace_back(reader);
  reader->refuseFullType = true;
  ASSERT_EQ(MfMovie_OpenReader(&record_, reader, nullptr), 0);
  EXPECT_EQ(reader->typesOffered, 2);
  EXPECT_EQ(record_.frameWidth, 32);
  EXPECT_EQ(record_.frameHeight, 16);
}

TEST_F(MfMovieTest, RoundedAndUnroundedBuffersGiveTheSamePicture) {
  constexpr int kWidth = 40, kHeight = 20;
  struct Layout {
    int lumaX, lumaY, chromaX, chromaY;
  };
  Bytes y, uv, rgb[2];
  ExpectedPlanes(0, kWidth, kHeight, &y, &uv);
  int at = 0;
  for (const Layout& l : {Layout{16, 32, 8, 16}, Layout{1, 1, 1, 1}}) {
    ASSERT_NE(OpenFake(kWidth, kHeight, 30, 1, 2, nullptr, l.lumaX, l.lumaY, l.chromaX, l.chromaY), nullptr);
    const MfMovieInfo info = MfMovie_GetInfo(&record_);
    for (int row = 0; row < kHeight; ++row)
      ASSERT_EQ(0, std::memcmp(info.yBuffer + row * info.planePitch, &y[static_cast<size_t>(row) * kWidth], kWidth));
    for (int row = 0; row < kHeight / 2; ++row)
      ASSERT_EQ(0, std::memcmp(info.uvBuffer + row * info.planePitch, &uv[static_cast<size_t>(row) * kWidth], kWidth));
    rgb[at++] = Pixels(record_.platform.frame);
    MfMovie_Release(&record_);
  }
  EXPECT_TRUE(rgb[0] == rgb[1]);
  // The picture is the decoder's conversion of the planes (grey where U and V are 128 is checked
  // by the Theora tests); here it must not be the zeroed image of the open.
  EXPECT_NE(rgb[0], Bytes(rgb[0].size(), 0));
}

// The XRGB frame image's rows lie (width x 4 + 15) & ~15 bytes apart, and every row of the
// picture is drawn at that step: a frame whose width is not a multiple of 4 converts to the same
// pixels as the same frame cut out of a wider one.
TEST_F(MfMovieTest, FrameImageRowsLieOnSixteenByteSteps) {
  struct Case {
    int width;
    int pitch;
  };
  const Case cases[] = {{32, 128}, {34, 144}, {38, 160}, {44, 176}};
  // The conversion's last columns come from the image tables, which library start builds.
  ImageTables_Build();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    ASSERT_NE(OpenFake(c.width, 16, 30, 1, 2), nullptr);
    const BASEIMAGE& frame = record_.platform.frame;
    EXPECT_EQ(frame.pitch, c.pitch);
    EXPECT_EQ(frame.width, c.width);
    EXPECT_EQ(frame.height, 16);
    const Bytes rgb = Pixels(frame);
    MfMovie_Release(&record_);
    // Columns depend only on x and y, so the first c.width columns of a 64-wide frame match.
    ASSERT_NE(OpenFake(64, 16, 30, 1, 2), nullptr);
    const BASEIMAGE& wide = record_.platform.frame;
    for (int y = 0; y < 16; ++y) {
      EXPECT_EQ(
          0, std::memcmp(&rgb[static_cast<size_t>(y) * c.width * 4],
                         wide.pixels + static_cast<size_t>(y) * wide.pitch, static_cast<size_t>(c.width) * 4))
          << "row " << y;
    }
    MfMovie_Release(&record_);
  }
}

TEST_F(MfMovieTest, TwoFramesDueAtOnceAreShownOnePerUpdate) {
  g_shaderModel = 200;
  FakeReader* reader = OpenFake(32, 16, 10, 1, 8);
  ASSERT_NE(reader, nullptr);
  Bytes y, uv;
  Play(kPlayNormal);
  g_now += 200000;  // frames 1 and 2 both due
  std::vector<int> shown;
  for (int update = 0; update < 3; ++update) {
    record_.frameChanged = 0;
    MfMovie_Update(&record_);
    if (record_.frameChanged) shown.push_back(MfMovie_GetInfo(&record_).currentFrame);
  }
  EXPECT_EQ(shown, (std::vector<int>{1, 2})) << "one frame at a time, then nothing new";
  ExpectedPlanes(2, 32, 16, &y, &uv);
  EXPECT_EQ(g_yPlane, y) << "the Y graph holds frame 2";
  EXPECT_EQ(g_uvPlane, uv);
  g_now += 400000;  // frames 3 to 6: a jump of four is taken at once
  MfMovie_Update(&record_);
  EXPECT_EQ(MfMovie_GetInfo(&record_).currentFrame, 6);
  ExpectedPlanes(6, 32, 16, &y, &uv);
  EXPECT_EQ(g_yPlane, y);
  EXPECT_EQ(reader->reads, 7) << "frames are read in order, none twice";
}

TEST_F(MfMovieTest, ALoopWrapRepositionsTheReaderAndTheSoundTrack) {
  const std::wstring sound = SoundFixtures::FixturePath("mp3_44k_stereo.mp3");
  FakeReader* reader = OpenFake(32, 16, 10, 1, 10, sound.c_str());
  ASSERT_NE(reader, nullptr);
  ASSERT_GE(record_.soundHandle, 0) << "the track decodes through Media Foundation";
  Play(kPlayLoop);
  g_now += 900000;
  MfMovie_Update(&record_);
  EXPECT_EQ(MfMovie_GetInfo(&record_).currentFrame, 9);
  g_now += 400000;  // 1.3 s into a 1 s movie: frame 3 of the second round
  MfMovie_Update(&record_);
  EXPECT_EQ(MfMovie_GetInfo(&record_).currentFrame, 3);
  ASSERT_FALSE(reader->positions.empty());
  EXPECT_EQ(reader->positions.back(), 3000000) << "the reader is placed at frame 3";
  EXPECT_EQ(record_.playTime, 300000);
  const int64_t track = Sound_GetPositionMs(record_.soundHandle);
  EXPECT_GE(track, 300);
  EXPECT_LT(track, 400) << "the track follows to the movie's play time";
  EXPECT_EQ(Sound_IsPlaying(record_.soundHandle), 1);
  // Without the loop bit the movie holds its last frame and ends with its track.
  MfMovie_Release(&record_);
  ASSERT_NE(OpenFake(32, 16, 10, 1, 10), nullptr);
  Play(kPlayNormal);
  g_now += 5000000;
  MfMovie_Update(&record_);
  EXPECT_EQ(MfMovie_GetInfo(&record_).currentFrame, 9);
  MfMovie_Update(&record_);
  EXPECT_EQ(record_.playing, 0);
  EXPECT_EQ(record_.stopped, 1);
}

// A position change answers before the source's own thread has moved its parser there, and the
// reader shuts its source down as it goes: a movie closed straight after its open, a seek or a
// loop wrap must not meet that move half done (Wine's source crashes then). Each of them reads
// the frame it shows, and a read queues behind the move. The H.264 fixture (25 frames a second)
// through the library's movie calls, twelve closes a case.
TEST_F(MfMovieTest, ClosingStraightAfterAnOpenASeekOrALoopWrapEndsCleanly) {
  const std::wstring path = SoundFixtures::FixturePath("h264_320x240.mp4");
  struct Row {
    const char* name;
    int frame;  // the frame shown when the movie closes
    void (*before)(int movie);
  };
  const Row rows[] = {
      {"closed straight after its open", 0, [](int) {}},
      {"closed straight after a seek", 30, [](int movie) { EXPECT_EQ(Movie_Seek(movie, 1200), 0); }},
      {"closed straight after a seek while playing", 45,
       [](int movie) {
         EXPECT_EQ(Movie_Play(movie, kPlayNormal, 0), 0);
         EXPECT_EQ(Movie_Seek(movie, 1800), 0);
       }},
      {"closed straight after a loop wrap", 3,
       [](int movie) {
         const int64_t frameTime = Movie_GetFrameTimeUs(movie);
         EXPECT_EQ(Movie_Play(movie, kPlayLoop, 0), 0);
         EXPECT_EQ(Movie_Seek(movie, static_cast<int>((Movie_GetTotalFrames(movie) - 1) * frameTime / 1000)), 0);
         g_now += 4 * frameTime + frameTime / 2;  // from the last frame on to frame 3 of the next round
         Movie_UpdateFrame(movie, 0);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (int cycle = 0; cycle < 12; ++cycle) {
      const int movie = Movie_Open(-1, nullptr, path.c_str(), nullptr, 0, nullptr, nullptr, 0, 0, 0);
      ASSERT_GE(movie, 0);
      MovieHandleData* record = Movie_GetRecord(movie);
      ASSERT_NE(record->platform.mf, nullptr) << "opened through Media Foundation";
      row.before(movie);
      const MfMovieInfo info = MfMovie_GetInfo(record);
      EXPECT_EQ(info.currentFrame, row.frame);
      EXPECT_EQ(info.lastReadFrame, row.frame) << "the frame shown was read after the move";
      EXPECT_EQ(Movie_Delete(movie), 0);
    }
  }
}

// --- ffmpeg's movies, in the folder GAME_MF_MOVIE_DIR names ---

std::string FolderOrSkip() {
  const char* folder = std::getenv("GAME_MF_MOVIE_DIR");
  return folder != nullptr ? folder : "";
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Each movie ffmpeg made: its planes (yuv420p, frame after frame) and the frame count ffprobe
// gives are beside it. Every frame shown on the fake clock equals ffmpeg's planes.
TEST_F(MfMovieTest, FfmpegMoviesShowFfmpegsPlanes) {
  const std::string folder = FolderOrSkip();
  if (folder.empty()) {
    GTEST_SKIP() << "run by mf_movie_ffmpeg_test.py";
  }
  g_shaderModel = 200;
  for (const auto& [name, width, height] : {std::tuple{"h264_64x48.mp4", 64, 48}, std::tuple{"h264_320x240.mp4", 320, 240}}) {
    SCOPED_TRACE(name);
    const std::string base = folder + "\\" + name;
    const Bytes planes = TestSupport::ReadFileBytes(Wide(base + ".yuv"));
    std::ifstream countFile(base + ".frames");
    int frames = 0;
    countFile >> frames;
    ASSERT_GT(frames, 0);
    const size_t lumaBytes = static_cast<size_t>(width) * height, frameBytes = lumaBytes * 3 / 2;
    ASSERT_EQ(planes.size(), frameBytes * frames);
    int widthOut = 0, heightOut = 0;
    const int movie = Movie_Open(-1, nullptr, Wide(base).c_str(), nullptr, 0, &widthOut, &heightOut, 0, 0, 0);
    ASSERT_GE(movie, 0);
    MovieHandleData* record = Movie_GetRecord(movie);
    ASSERT_NE(record->platform.mf, nullptr) << "opened through Media Foundation";
    EXPECT_EQ(widthOut, width);
    EXPECT_EQ(heightOut, height);
    EXPECT_EQ(Movie_GetTotalFrames(movie), frames);
    // Wine's media source shows only the first stream of an MP4, so its AAC track does not load
    // here and the movie plays silently; the track's part is checked over the fake reader.
    const int64_t frameTime = Movie_GetFrameTimeUs(movie);
    ASSERT_EQ(Movie_Play(movie, kPlayNormal, 0), 0);
    for (int frame = 0; frame < frames; ++frame) {
      if (frame > 0) g_now += frameTime + 1;
      Movie_UpdateFrame(movie, 0);
      ASSERT_EQ(MfMovie_GetInfo(record).currentFrame, frame);
      const uint8_t* expected = planes.data() + frameBytes * frame;
      Bytes uv;
      for (size_t i = 0; i < lumaBytes / 4; ++i) uv.insert(uv.end(), {expected[lumaBytes + i], expected[lumaBytes + lumaBytes / 4 + i]});
      EXPECT_TRUE(g_yPlane == Bytes(expected, expected + lumaBytes)) << "Y of frame " << frame;
      EXPECT_TRUE(g_uvPlane == uv) << "UV of frame " << frame;
    }
    record->platformYGraph = record->platformUvGraph = -1;
    Movie_Delete(movie);
  }
}

TEST_F(MfMovieTest, AnArchiveMemberPlaysFromATemporaryCopyGoneAfterRelease) {
  const std::string folder = FolderOrSkip();
  if (folder.empty()) {
    GTEST_SKIP() << "run by mf_movie_ffmpeg_test.py";
  }
  const Bytes member = TestSupport::ReadFileBytes(Wide(folder + "\\h264_64x48.mp4"));
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(Wide(folder).c_str()));
  Archive_SetExtensionW(L"dxa");
  Archive_SetKeyString(nullptr);
  Archive_SetFolderFirst(0);
  Archive_SetUse(1);
  EXPECT_EQ(MfMovie_Open(&record_, L"movie_archive/member.mp4"), 0);
  const std::wstring copy = MfMovie_GetInfo(&record_).temporaryPath;
  EXPECT_FALSE(copy.empty());
  EXPECT_TRUE(TestSupport::ReadFileBytes(copy) == member) << "byte for byte the member";
  EXPECT_EQ(record_.frameWidth, 64);
  MfMovie_Release(&record_);
  EXPECT_EQ(GetFileAttributesW(copy.c_str()), INVALID_FILE_ATTRIBUTES) << "deleted with the movie";
  Archive_TerminateLayer();
  SetCurrentDirectoryW(previous);
}

}  // namespace
