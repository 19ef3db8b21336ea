// Media Foundation decoding: the byte stream on its own (its COM answers, asynchronous reads
// through a test callback, seeks, the worker's end and the object's), and method 5 alone
// (flags 0x3F) on MP3, AAC and Opus against ffmpeg's decode, with seeks, a read that fails once,
// files the reader cannot parse or that give no sample, and a parser that does not answer.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <mfapi.h>
#include <mferror.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/base/memory.h"
#include "media/base/win_api.h"
#include "media/sound/sound_convert.h"
#include "media/windows/sound/mf_byte_stream_win.h"
#include "media/windows/sound/mf_sound_win.h"
#include "tests/media/base/log_capture.h"
#include "tests/media/sound/sound_fixtures.h"

namespace {

using namespace DiVod;
using namespace SoundFixtures;

constexpr int kToMediaFoundation = 0x3F;

// ---- The byte stream on its own ----

// Signals an event when Media Foundation calls it back, and collects the read there.
class ReadCallback : public IMFAsyncCallback {
 public:
  explicit ReadCallback(IMFByteStream* stream) : stream_(stream), done_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ~ReadCallback() { CloseHandle(done_); }
  STDMETHODIMP QueryInterface(REFIID id, void** out) override {
    if (IsEqualIID(id, __uuidof(IMFAsyncCallback)) || IsEqualIID(id, __uuidof(IUnknown))) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(IMFAsyncResult* result) override {
    if (holdRead) {
      result->AddRef();
      held = result;
      SetEvent(done_);
      return S_OK;
    }
    endResult = stream_->EndRead(result, &read);
    SetEvent(done_);
    return S_OK;
  }
  bool Wait() { return WaitForSingleObject(done_, 5000) == WAIT_OBJECT_0; }
  HANDLE Event() const { return done_; }
  void Reset() { ResetEvent(done_); }

  bool holdRead = false;  // leave the read pending and keep its result in held
  IMFAsyncResult* held = nullptr;
  HRESULT endResult = E_PENDING;
  ULONG read = 0;

 private:
  IMFByteStream* stream_;
  HANDLE done_;
};

class MfByteStream : public testing::Test {
 protected:
  void SetUp() override {
    WinApi_EnsureLoaded();
    ASSERT_NE(WinApi.MFStartup, nullptr);
    ASSERT_EQ(WinApi.MFStartup(0x20070, MFSTARTUP_FULL), S_OK);
    for (int i = 0; i < 1000; ++i) bytes_.push_back(static_cast<unsigned char>(i * 7 + 3));
    memStream_ = MemStream_Open(bytes_.data(), static_cast<uint32_t>(bytes_.size()));
    stream_ = SoundConvertMFByteStream_Create(MfStreamRecord{File_GetMemStreamFunctions(), memStream_},
                                              static_cast<int64_t>(bytes_.size()));
    ASSERT_NE(stream_, nullptr);
  }
  void TearDown() override {
    if (stream_ != nullptr) stream_->Release();
    if (memStream_ != nullptr) MemStream_Close(memStream_);
    // Media Foundation's queue threads may still drop their references to a callback after it
    // ran: the callback lives until the shutdown has ended them.
    WinApi.MFShutdown();
    callback_.reset();
    roundCallbacks_.clear();
  }

  ReadCallback& NewCallback() {
    callback_ = std::make_unique<ReadCallback>(stream_);
    return *callback_;
  }

  std::unique_ptr<ReadCallback> callback_;
  std::vector<std::unique_ptr<ReadCallback>> roundCallbacks_;

  Bytes bytes_;
  MemStream* memStream_ = nullptr;
  D_SoundConvertMFByteStream* stream_ = nullptr;
};

TEST_F(MfByteStream, AnswersAReadOnlySeekableStreamWithOneIdentity) {
  DWORD capabilities = 0;
  EXPECT_EQ(stream_->GetCapabilities(&capabilities), S_OK);
  EXPECT_EQ(capabilities, 5u);
  QWORD length = 0;
  EXPECT_EQ(stream_->GetLength(&length), S_OK);
  EXPECT_EQ(length, 1000u);
  ULONG written = 0;
  EXPECT_EQ(stream_->SetLength(10), E_NOTIMPL);
  EXPECT_EQ(stream_->Write(bytes_.data(), 4, &written), E_NOTIMPL);
  EXPECT_EQ(stream_->Flush(), E_NOTIMPL);

  void* first = nullptr;
  void* second = nullptr;
  void* asStream = nullptr;
  void* attributes = nullptr;
  ASSERT_EQ(stream_->QueryInterface(__uuidof(IUnknown), &first), S_OK);
  ASSERT_EQ(stream_->QueryInterface(__uuidof(IUnknown), &second), S_OK);
  ASSERT_EQ(stream_->QueryInterface(__uuidof(IMFByteStream), &asStream), S_OK);
  ASSERT_EQ(stream_->QueryInterface(__uuidof(IMFAttributes), &attributes), S_OK);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, asStream);
  UINT32 count = 99;
  EXPECT_EQ(static_cast<IMFAttributes*>(attributes)->GetCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  void* other = &count;
  EXPECT_EQ(stream_->QueryInterface(__uuidof(IMFMediaType), &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(stream_->QueryInterface(__uuidof(IUnknown), nullptr), E_INVALIDARG);
  static_cast<IUnknown*>(first)->Release();
  static_cast<IUnknown*>(second)->Release();
  static_cast<IUnknown*>(asStream)->Release();
  static_cast<IUnknown*>(attributes)->Release();
}

TEST_F(MfByteStream, SeeksFromTheBeginningAndTheCurrentPositionOnly) {
  QWORD position = 0;
  EXPECT_EQ(stream_->Seek(msoBegin, 600, 0, &position), S_OK);
  EXPECT_EQ(position, 600u);
  EXPECT_EQ(stream_->Seek(msoCurrent, -100, 0, &position), S_OK);
  EXPECT_EQ(position, 500u);
  EXPECT_EQ(stream_->Seek(static_cast<MFBYTESTREAM_SEEK_ORIGIN>(2), 0, 0, &position), E_INVALIDARG);
  EXPECT_EQ(stream_->GetCurrentPosition(&position), S_OK);
  EXPECT_EQ(position, 500u);
  BOOL end = TRUE;
  EXPECT_EQ(stream_->IsEndOfStream(&end), S_OK);
  EXPECT_FALSE(end);
  unsigned char buffer[600] = {};
  ULONG read = 0;
  EXPECT_EQ(stream_->Read(buffer, 600, &read), S_OK);
  EXPECT_EQ(read, 500u);
  EXPECT_EQ(0, std::memcmp(buffer, bytes_.data() + 500, 500));
  EXPECT_EQ(stream_->IsEndOfStream(&end), S_OK);
  EXPECT_TRUE(end);
  EXPECT_EQ(stream_->SetCurrentPosition(3), S_OK);
  EXPECT_EQ(stream_->GetCurrentPosition(&position), S_OK);
  EXPECT_EQ(position, 3u);
}

TEST_F(MfByteStream, ReadsAsynchronouslyOneReadAtATime) {
  ASSERT_EQ(stream_->StartWorker(), S_OK);
  ReadCallback& callback = NewCallback();
  unsigned char buffer[300] = {};
  ASSERT_EQ(stream_->SetCurrentPosition(100), S_OK);
  ASSERT_EQ(stream_->BeginRead(buffer, 300, &callback, nullptr), S_OK);
  ASSERT_TRUE(callback.Wait());
  EXPECT_EQ(callback.endResult, S_OK);
  EXPECT_EQ(callback.read, 300u);
  EXPECT_EQ(0, std::memcmp(buffer, bytes_.data() + 100, 300));
  QWORD position = 0;
  EXPECT_EQ(stream_->GetCurrentPosition(&position), S_OK);
  EXPECT_EQ(position, 400u);

  // A foreign result ends nothing.
  IMFAsyncResult* foreign = nullptr;
  ASSERT_EQ(WinApi.MFCreateAsyncResult(nullptr, &callback, nullptr, &foreign), S_OK);
  ULONG read = 0;
  EXPECT_EQ(stream_->EndRead(foreign, &read), E_FAIL);
  foreign->Release();
  stream_->Close();
}

TEST_F(MfByteStream, ASecondReadWhileOneIsPendingFailsAndLeavesTheFirst) {
  ASSERT_EQ(stream_->StartWorker(), S_OK);
  ReadCallback& callback = NewCallback();
  callback.holdRead = true;
  unsigned char buffer[200] = {};
  unsigned char other[50] = {};
  ASSERT_EQ(stream_->BeginRead(buffer, 200, &callback, nullptr), S_OK);
  ASSERT_TRUE(callback.Wait());
  ASSERT_NE(callback.held, nullptr);
  ULONG read = 0;
  EXPECT_EQ(stream_->BeginRead(other, 50, &callback, nullptr), E_FAIL);
  EXPECT_EQ(stream_->Read(other, 50, &read), E_FAIL);
  // The position answers from the pending read, and a seek moves nothing.
  QWORD position = 0;
  EXPECT_EQ(stream_->GetCurrentPosition(&position), S_OK);
  EXPECT_EQ(position, 200u);
  EXPECT_EQ(stream_->Seek(msoBegin, 900, 0, &position), S_OK);
  EXPECT_EQ(stream_->EndRead(callback.held, &read), S_OK);
  EXPECT_EQ(read, 200u);
  EXPECT_EQ(0, std::memcmp(buffer, bytes_.data(), 200));
  EXPECT_EQ(stream_->GetCurrentPosition(&position), S_OK);
  EXPECT_EQ(position, 200u);
  EXPECT_EQ(stream_->EndRead(callback.held, &read), E_FAIL) << "the read already ended";
  callback.held->Release();
}

TEST_F(MfByteStream, CloseJoinsTheWorkerAndTheLastReleaseDestroys) {
  const LONG before = D_SoundConvertMFByteStream::liveCount;
  ASSERT_EQ(stream_->StartWorker(), S_OK);
  EXPECT_EQ(stream_->Close(), S_OK);
  EXPECT_EQ(stream_->Close(), S_OK) << "a second close finds no worker";
  EXPECT_EQ(stream_->AddRef(), 2u);
  EXPECT_EQ(stream_->Release(), 1u);
  EXPECT_EQ(D_SoundConvertMFByteStream::liveCount, before);
  // Destroyed with its worker still running: the destructor stops it.
  ASSERT_EQ(stream_->StartWorker(), S_OK);
  EXPECT_EQ(stream_->Release(), 0u);
  stream_ = nullptr;
  EXPECT_EQ(D_SoundConvertMFByteStream::liveCount, before - 1);
}

// A parser thread that Media Foundation left inside a read may let go of the byte stream only after
// the library has ended and released its heaps: that last release still destroys the stream whole.
TEST_F(MfByteStream, ALastReleaseAfterTheLibraryHeapsAreGoneDestroysTheStream) {
  const LONG before = D_SoundConvertMFByteStream::liveCount;
  ASSERT_EQ(stream_->StartWorker(), S_OK);
  EXPECT_EQ(stream_->AddRef(), 2u);  // the parser's reference
  EXPECT_EQ(stream_->Close(), S_OK);
  EXPECT_EQ(stream_->Release(), 1u);  // the conversion's, at its close
  MemStream_Close(memStream_);
  memStream_ = nullptr;
  // Stops here when it does not: the release below would then reach released pages and end the
  // program without a report.
  ASSERT_EQ(Mem_GetHeapKind(stream_), -1) << "the stream lives in the library's heaps";
  TestSupport::LogCapture log;
  Mem_Shutdown();
  EXPECT_EQ(stream_->Release(), 0u);  // the parser wakes
  stream_ = nullptr;
  EXPECT_EQ(D_SoundConvertMFByteStream::liveCount, before - 1);
  EXPECT_EQ(log.Text(), "") << "the release reached the library's freed heaps";
}

// A read still queued when the stream closes ends there, failed, and reads nothing; one the worker
// took ends as a read. Either way its caller hears back once: without a worker nothing takes the
// read, and with one the close races the worker for it, round after round.
TEST_F(MfByteStream, EveryReadQueuedAtCloseIsAnswered) {
  ReadCallback& callback = NewCallback();
  unsigned char buffer[100] = {};
  ASSERT_EQ(stream_->BeginRead(buffer, 100, &callback, nullptr), S_OK);
  EXPECT_EQ(stream_->Close(), S_OK);
  ASSERT_TRUE(callback.Wait()) << "the queued read was dropped";
  EXPECT_TRUE(FAILED(callback.endResult));
  EXPECT_EQ(callback.read, 0u);
  EXPECT_EQ(stream_->BeginRead(buffer, 100, &callback, nullptr), E_FAIL) << "no read after the close";

  const LONG streamsBefore = D_SoundConvertMFByteStream::liveCount;
  int taken = 0, cut = 0;
  for (int round = 0; round < 200; ++round) {
    D_SoundConvertMFByteStream* stream = SoundConvertMFByteStream_Create(
        MfStreamRecord{File_GetMemStreamFunctions(), memStream_}, static_cast<int64_t>(bytes_.size()));
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->SetCurrentPosition(300), S_OK);
    ASSERT_EQ(stream->StartWorker(), S_OK);
    roundCallbacks_.push_back(std::make_unique<ReadCallback>(stream));
    ReadCallback& answer = *roundCallbacks_.back();
    unsigned char got[100] = {};
    ASSERT_EQ(stream->BeginRead(got, 100, &answer, nullptr), S_OK);
    EXPECT_EQ(stream->Close(), S_OK);
    ASSERT_TRUE(answer.Wait()) << "round " << round << ": the read was dropped";
    if (SUCCEEDED(answer.endResult)) {
      ++taken;
      EXPECT_EQ(answer.read, 100u);
      EXPECT_EQ(0, std::memcmp(got, bytes_.data() + 300, 100)) << "round " << round;
    } else {
      ++cut;
      EXPECT_EQ(answer.read, 0u);
    }
    EXPECT_EQ(stream->Release(), 0u) << "round " << round;
  }
  EXPECT_EQ(D_SoundConvertMFByteStream::liveCount, streamsBefore);
  std::printf("reads taken by the worker %d, ended by the close %d\n", taken, cut);
}

// ---- Method 5 ----

class MfSound : public SoundConvertStartedTest {};

// The folder of ffmpeg-made files that mf_ffmpeg_test.py names, or empty.
std::wstring FfmpegFolder() {
  const char* folder = std::getenv("GAME_MF_FFMPEG_DIR");
  return folder == nullptr ? std::wstring() : std::wstring(folder, folder + std::strlen(folder));
}

Bytes ReadFolderFile(const std::wstring& folder, const std::string& name) {
  return TestSupport::ReadFileBytes(folder + L"\\" + std::wstring(name.begin(), name.end()));
}

// Decodes a file through method 5 and checks it against ffmpeg's decode and duration, the sound
// compared from `settle` seconds on.
void ExpectCloseToFfmpeg(const Bytes& file, const Bytes& reference, int channels, uint32_t rate, double seconds,
                         double settle = 0) {
  Conversion conversion(file, kToMediaFoundation);
  ASSERT_TRUE(conversion.Ok());
  EXPECT_EQ(conversion.Method(), SoundConvertMethod_MediaFoundation);
  EXPECT_EQ(conversion.Format().formatTag, 1);
  EXPECT_EQ(conversion.Format().channels, channels);
  EXPECT_EQ(conversion.Format().samplesPerSecond, rate);
  EXPECT_EQ(conversion.Format().bitsPerSample, 16);
  const double total = static_cast<double>(SoundConvert_GetTotalBytes(conversion.Data()));
  if (seconds > 0) {
    EXPECT_NEAR(total / conversion.Format().averageBytesPerSecond, seconds, 0.1);
  }
  const Bytes decoded = conversion.RunToEnd(4096);
  EXPECT_NEAR(static_cast<double>(decoded.size()), static_cast<double>(reference.size()), 4800.0 * 4);
  const auto skip = static_cast<long>(settle * rate) * channels * 2;
  ASSERT_LT(skip, static_cast<long>(std::min(decoded.size(), reference.size())));
  EXPECT_GE(AlignedSnrDb(Bytes(reference.begin() + skip, reference.end()), Bytes(decoded.begin() + skip, decoded.end()),
                         channels, 2400),
            60.0);
}

TEST_F(MfSound, DecodesMp3CloseToFfmpeg) {
  const Bytes reference = LoadFixture("mp3_44k_stereo.mp3.ffmpeg.raw");
  ExpectCloseToFfmpeg(LoadFixture("mp3_44k_stereo.mp3"), reference, 2, 44100, 0);
}

// AAC and Opus made by ffmpeg at test time (mf_ffmpeg_test.py), with ffprobe's durations.
TEST_F(MfSound, FfmpegFilesDecodeCloseToFfmpeg) {
  const std::wstring folder = FfmpegFolder();
  if (folder.empty()) {
    GTEST_SKIP() << "run through mf_ffmpeg_test.py";
  }
  struct Row {
    const char* file;
    int channels;
    uint32_t rate;
    double settle;
  };
  // Opus: Wine's media source decodes the start once before it seeks back to it, and the host's
  // Opus decoder keeps its state over that seek, so the first 0.4 s differ from a fresh decode
  // (the host's own pipeline alone gives ffmpeg's samples exactly); from there on they are equal.
  for (const Row& row : {Row{"tone.mp3", 2, 44100, 0}, Row{"tone.m4a", 2, 44100, 0}, Row{"tone.opus", 2, 48000, 0.5}}) {
    SCOPED_TRACE(row.file);
    const Bytes duration = ReadFolderFile(folder, std::string(row.file) + ".duration");
    const Bytes reference = ReadFolderFile(folder, std::string(row.file) + ".raw");
    ExpectCloseToFfmpeg(ReadFolderFile(folder, row.file), reference, row.channels, row.rate,
                        std::atof(std::string(duration.begin(), duration.end()).c_str()), row.settle);
  }
}

TEST_F(MfSound, FilesTheReaderCannotParseAreDeclined) {
  const std::string line = "A line of text, which no parser takes for a sound.\n";
  Bytes text;
  for (int i = 0; i < 200; ++i) text.insert(text.end(), line.begin(), line.end());
  Bytes cut = LoadFixture("mp3_44k_stereo.mp3");
  cut.resize(300);
  Bytes zeros(5000, 0);
  for (const Bytes& file : {text, zeros, Bytes{}}) {
    Conversion conversion(file, kToMediaFoundation);
    EXPECT_FALSE(conversion.Ok());
  }
}

// A PCM WAVE whose data chunk is empty: the system's parser makes a source with an audio stream
// that ends before its first sample.
Bytes WaveWithoutSamples() {
  const unsigned char header[44] = {'R', 'I', 'F', 'F', 36,   0,   0,    0,   'W', 'A', 'V', 'E', 'f', 'm', 't',
                                    ' ', 16,  0,   0,   0,    1,   0,    2,   0,   0x44, 0xAC, 0, 0, 0x10, 0xB1,
                                    2,   0,   4,   0,   16,   0,   'd',  'a', 't', 'a', 0,   0,   0,   0};
  return Bytes(header, header + sizeof(header));
}

TEST_F(MfSound, AStreamThatGivesNoFirstSampleIsDeclined) {
  Conversion conversion(WaveWithoutSamples(), kToMediaFoundation);
  EXPECT_FALSE(conversion.Ok());
}

// Where in the whole (stereo 16-bit) decode a piece fits best, searched over the frames
// [from, to), comparing the piece from its sample skip on; the SNR there goes to snrDb.
int64_t BestFit(const Bytes& whole, const Bytes& piece, int64_t from, int64_t to, size_t skip, double* snrDb) {
  const std::vector<int16_t> x = AsSamples(whole), y = AsSamples(piece);
  int64_t best = -1;
  double bestNoise = 1e300, signal = 0;
  for (int64_t at = std::max<int64_t>(from, 0); at < to; ++at) {
    double noise = 0, power = 0;
    for (size_t i = skip; i < y.size() && static_cast<size_t>(at * 2) + i < x.size(); ++i) {
      const double d = double(x[static_cast<size_t>(at * 2) + i]) - y[i];
      noise += d * d;
      power += double(y[i]) * y[i];
    }
    if (noise < bestNoise) bestNoise = noise, signal = power, best = at;
  }
  *snrDb = 10 * std::log10(std::max(signal, 1.0) / std::max(bestNoise, 1.0));
  return best;
}

// The whole decode of a file through method 5, empty when it was declined.
Bytes WholeDecode(const Bytes& file) {
  Conversion whole(file, kToMediaFoundation);
  return whole.Ok() ? whole.RunToEnd(4096) : Bytes();
}

TEST_F(MfSound, SeekResumesAtTheFirstSampleAtOrAfterTheTarget) {
  const Bytes file = LoadFixture("mp3_44k_stereo.mp3");
  const Bytes all = WholeDecode(file);
  ASSERT_FALSE(all.empty());
  Conversion conversion(file, kToMediaFoundation);
  ASSERT_TRUE(conversion.Ok());
  constexpr int64_t kTarget = 30000;  // inside an MP3 frame of 1152 samples
  ASSERT_EQ(SoundConvert_SeekSample(conversion.Data(), kTarget), 0);
  EXPECT_EQ(conversion.Data()->position, kTarget * 4);
  const Bytes after = conversion.Run(4 * 4096);
  ASSERT_EQ(after.size(), 4u * 4096);
  // The data handed out is the whole decode from a point at or after the target and less than a
  // frame past it (the decoder restarts there, so its first two frames are left out).
  constexpr int64_t kFrame = 1152;
  constexpr size_t kSettled = 2 * kFrame * 4;
  double snr = 0;
  const int64_t start = BestFit(all, after, kTarget - kFrame, kTarget + 2 * kFrame, kSettled / 2, &snr);
  EXPECT_GE(start, kTarget);
  EXPECT_LT(start, kTarget + kFrame);
  EXPECT_GE(snr, 60.0);
}

// A position change answers once the source has announced it, while the source's own thread is
// still moving its parser there, and the reader shuts its source down as it goes: a close straight
// after a set-up (which rewinds) or a seek met that move half done (and shut the source down a
// second time), which crashed Wine's source about one close in four. Every close still ends the
// source, which lets go of the byte stream.
TEST_F(MfSound, ClosingStraightAfterASetUpASeekOrTheEndEndsTheSource) {
  const Bytes file = LoadFixture("mp3_44k_stereo.mp3");
  struct Row {
    const char* name;
    void (*before)(Conversion& conversion);
  };
  const Row rows[] = {
      {"closed straight after its set-up", [](Conversion&) {}},
      {"closed straight after a seek",
       [](Conversion& conversion) {
         conversion.Run(4096);
         SoundConvert_SeekSample(conversion.Data(), 44100);
       }},
      {"closed at its end", [](Conversion& conversion) { conversion.RunToEnd(65536); }},
  };
  const LONG streamsBefore = D_SoundConvertMFByteStream::liveCount;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (int cycle = 0; cycle < 12; ++cycle) {
      Conversion conversion(file, kToMediaFoundation);
      ASSERT_TRUE(conversion.Ok());
      row.before(conversion);
    }
    EXPECT_EQ(D_SoundConvertMFByteStream::liveCount, streamsBefore);
  }
}

// Forwards to the system's reader; a case changes what ReadSample does.
class ForwardingReader : public IMFSourceReader {
 public:
  explicit ForwardingReader(IMFSourceReader* inner) : inner_(inner) {}
  virtual ~ForwardingReader() = default;
  STDMETHODIMP QueryInterface(REFIID id, void** out) override {
    if (IsEqualIID(id, __uuidof(IMFSourceReader)) || IsEqualIID(id, __uuidof(IUnknown))) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&count_); }
  STDMETHODIMP_(ULONG) Release() override {
    LONG left = InterlockedDecrement(&count_);
    if (left == 0) {
      inner_->Release();
      delete this;
    }
    return static_cast<ULONG>(left);
  }
  STDMETHODIMP GetStreamSelection(DWORD index, BOOL* selected) override {
    return inner_->GetStreamSelection(index, selected);
  }
  STDMETHODIMP SetStreamSelection(DWORD index, BOOL selected) override {
    return inner_->SetStreamSelection(index, selected);
  }
  STDMETHODIMP GetNativeMediaType(DWORD index, DWORD typeIndex, IMFMediaType** type) override {
    return inner_->GetNativeMediaType(index, typeIndex, type);
  }
  STDMETHODIMP GetCurrentMediaType(DWORD index, IMFMediaType** type) override {
    return inner_->GetCurrentMediaType(index, type);
  }
  STDMETHODIMP SetCurrentMediaType(DWORD index, DWORD* reserved, IMFMediaType* type) override {
    return inner_->SetCurrentMediaType(index, reserved, type);
  }
  STDMETHODIMP SetCurrentPosition(REFGUID format, REFPROPVARIANT position) override {
    return inner_->SetCurrentPosition(format, position);
  }
  STDMETHODIMP ReadSample(DWORD index, DWORD control, DWORD* actual, DWORD* flags, LONGLONG* timestamp,
                          IMFSample** sample) override {
    return inner_->ReadSample(index, control, actual, flags, timestamp, sample);
  }
  STDMETHODIMP Flush(DWORD index) override { return inner_->Flush(index); }
  STDMETHODIMP GetServiceForStream(DWORD index, REFGUID service, REFIID id, void** out) override {
    return inner_->GetServiceForStream(index, service, id, out);
  }
  STDMETHODIMP GetPresentationAttribute(DWORD index, REFGUID key, PROPVARIANT* value) override {
    return inner_->GetPresentationAttribute(index, key, value);
  }

 private:
  IMFSourceReader* inner_;
  volatile LONG count_ = 1;
};

// Its first ReadSample fails, as a broken read would.
class FailingOnceReader : public ForwardingReader {
 public:
  using ForwardingReader::ForwardingReader;
  STDMETHODIMP ReadSample(DWORD index, DWORD control, DWORD* actual, DWORD* flags, LONGLONG* timestamp,
                          IMFSample** sample) override {
    if (!failed_) {
      failed_ = true;
      return E_FAIL;
    }
    return ForwardingReader::ReadSample(index, control, actual, flags, timestamp, sample);
  }

 private:
  bool failed_ = false;
};

TEST_F(MfSound, AFailedReadRebuildsTheReaderWhereTheDataStood) {
  const Bytes file = LoadFixture("mp3_44k_stereo.mp3");
  const Bytes all = WholeDecode(file);
  ASSERT_FALSE(all.empty());

  Conversion conversion(file, kToMediaFoundation);
  ASSERT_TRUE(conversion.Ok());
  Bytes out = conversion.Run(40000);
  ASSERT_EQ(out.size(), 40000u);
  MfSoundState* state = SoundConvert_MfStateOf(conversion.Data());
  state->reader = new FailingOnceReader(state->reader);
  const Bytes rest = conversion.RunToEnd(4096);
  out.insert(out.end(), rest.begin(), rest.end());
  // The rebuilt reader goes on at the byte due: nothing lost, nothing repeated, the very same
  // data as the whole decode (the system's seek would land an MP3 frame late, stamped as the
  // target, so the rebuilt reader is read from the top).
  EXPECT_EQ(out.size(), all.size());
  size_t firstDifference = 0;
  while (firstDifference < out.size() && firstDifference < all.size() && out[firstDifference] == all[firstDifference])
    ++firstDifference;
  EXPECT_EQ(firstDifference, all.size()) << "the first byte that differs";
}

// Stands in for MFShutdown, counting its calls.
int shutdownCalls = 0;

HRESULT WINAPI CountShutdown() {
  ++shutdownCalls;
  return S_OK;
}

// The module's end with MFShutdown counted: the calls it made, each then made for real.
int ShutdownsOfTheModuleEnd() {
  const auto systemShutdown = WinApi.MFShutdown;
  WinApi.MFShutdown = CountShutdown;
  EXPECT_EQ(SoundConvert_Terminate(), 0);
  WinApi.MFShutdown = systemShutdown;
  const int calls = shutdownCalls;
  shutdownCalls = 0;
  if (calls > 0) WinApi.MFShutdown();
  return calls;
}

// Every read waits until the test lets it go, as a read queued behind a parser that hangs while
// it moves to a new position would. It notes whether it was destroyed with a read still inside.
class StalledReader : public ForwardingReader {
 public:
  StalledReader(IMFSourceReader* inner, HANDLE release) : ForwardingReader(inner), release_(release) {}
  ~StalledReader() override {
    if (readsInside_ != 0) InterlockedIncrement(&destroyedDuringARead);
    InterlockedIncrement(&destroyed);
  }
  STDMETHODIMP ReadSample(DWORD index, DWORD control, DWORD* actual, DWORD* flags, LONGLONG* timestamp,
                          IMFSample** sample) override {
    InterlockedIncrement(&readsInside_);
    WaitForSingleObject(release_, INFINITE);
    const HRESULT result = ForwardingReader::ReadSample(index, control, actual, flags, timestamp, sample);
    InterlockedDecrement(&readsInside_);
    return result;
  }

  static volatile LONG destroyed;
  static volatile LONG destroyedDuringARead;

 private:
  HANDLE release_;
  volatile LONG readsInside_ = 0;
};

volatile LONG StalledReader::destroyed = 0;
volatile LONG StalledReader::destroyedDuringARead = 0;

DWORD WINAPI CloseConversion(void* conversion) {
  delete static_cast<Conversion*>(conversion);
  return 0;
}

// A close after a seek waits for the position change to settle before the reader shuts its
// source down (the race above). When the parser hangs there, the close still returns within its
// limit, the reader goes only once its read has come back, and the module's end joins what is
// left, so nothing stays behind: no byte stream, no reader, no thread inside Media Foundation.
TEST_F(MfSound, ClosingAfterASeekReturnsWhileTheParserHangsAndLeavesNothingBehind) {
  const Bytes file = LoadFixture("mp3_44k_stereo.mp3");
  ASSERT_EQ(SoundConvert_SetMfSettleTimeLimit(0), -1);
  ASSERT_EQ(SoundConvert_SetMfSettleTimeLimit(100), 0);
  const LONG streamsBefore = D_SoundConvertMFByteStream::liveCount;
  constexpr int kCloses = 50;
  std::vector<HANDLE> releases;
  int closed = 0;
  for (; closed < kCloses; ++closed) {
    auto* conversion = new Conversion(file, kToMediaFoundation);
    ASSERT_TRUE(conversion->Ok());
    conversion->Run(4096);
    MfSoundState* state = SoundConvert_MfStateOf(conversion->Data());
    releases.push_back(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    state->reader = new StalledReader(state->reader, releases.back());
    ASSERT_EQ(SoundConvert_SeekSample(conversion->Data(), 44100), 0);
    // Closed on a thread of the test's own: a close that hangs fails the case, not the run.
    HANDLE closing = CreateThread(nullptr, 0, CloseConversion, conversion, 0, nullptr);
    ASSERT_NE(closing, nullptr);
    const bool returned = WaitForSingleObject(closing, 10000) == WAIT_OBJECT_0;
    if (!returned) SetEvent(releases.back());
    WaitForSingleObject(closing, INFINITE);
    CloseHandle(closing);
    if (!returned) {
      ADD_FAILURE() << "close " << closed << " waited for the hanging parser";
      break;
    }
    // The parser of every other close wakes up before the next one, the rest at the end.
    if (closed % 2 == 0) SetEvent(releases.back());
  }
  EXPECT_EQ(closed, kCloses);
  EXPECT_EQ(StalledReader::destroyedDuringARead, 0) << "a reader went while its read was still inside";
  for (HANDLE release : releases) SetEvent(release);
  EXPECT_EQ(ShutdownsOfTheModuleEnd(), 1) << "every waiting close ended in time, so Media Foundation was ended";
  EXPECT_EQ(StalledReader::destroyed, closed);
  EXPECT_EQ(StalledReader::destroyedDuringARead, 0);
  EXPECT_EQ(D_SoundConvertMFByteStream::liveCount, streamsBefore);
  for (HANDLE release : releases) CloseHandle(release);
  EXPECT_EQ(SoundConvert_SetMfSettleTimeLimit(500), 0);
  EXPECT_EQ(SoundConvert_Initialize(), 0) << "for the fixture's own end";
}

// While held, a read the byte stream queues is never handed to its worker: the queue's wake-up,
// the first event set on the thread after the read's async result was made, is swallowed. That
// stands in for a worker slow to wake on a loaded machine, so the close finds the read queued.
volatile LONG holdQueuedReads = 0;
volatile LONG queuedReadsHeld = 0;
thread_local bool readBeingQueued = false;
decltype(WinApi.MFCreateAsyncResult) systemCreateAsyncResult = nullptr;
decltype(WinApi.SetEvent) systemSetEvent = nullptr;

HRESULT WINAPI NoteQueuedRead(IUnknown* object, IMFAsyncCallback* callback, IUnknown* state, IMFAsyncResult** result) {
  readBeingQueued = true;
  return systemCreateAsyncResult(object, callback, state, result);
}

BOOL WINAPI WakeUnlessHeld(HANDLE event) {
  const bool queueWakeUp = readBeingQueued;
  readBeingQueued = false;
  if (queueWakeUp && holdQueuedReads != 0) {
    InterlockedIncrement(&queuedReadsHeld);
    return TRUE;
  }
  return systemSetEvent(event);
}

// A reader whose next read first reads the byte stream asynchronously and waits for the answer,
// as a parser that reads that way does while the reader's read waits behind it.
class AsyncReadingReader : public ForwardingReader {
 public:
  AsyncReadingReader(IMFSourceReader* inner, IMFByteStream* stream)
      // Lives as long as the process: a queue thread of Media Foundation may let go of it late.
      : ForwardingReader(inner), stream_(stream), answer_(new ReadCallback(stream)) {
    stream_->AddRef();
  }
  ~AsyncReadingReader() override {
    stream_->Release();
    InterlockedIncrement(&destroyed);
  }
  STDMETHODIMP ReadSample(DWORD index, DWORD control, DWORD* actual, DWORD* flags, LONGLONG* timestamp,
                          IMFSample** sample) override {
    BYTE head[64];
    if (SUCCEEDED(stream_->BeginRead(head, sizeof(head), answer_, nullptr))) {
      WaitForSingleObject(answer_->Event(), INFINITE);
      if (FAILED(answer_->endResult)) return answer_->endResult;
    }
    return ForwardingReader::ReadSample(index, control, actual, flags, timestamp, sample);
  }

  static volatile LONG destroyed;

 private:
  IMFByteStream* stream_;
  ReadCallback* answer_;
};

volatile LONG AsyncReadingReader::destroyed = 0;

// A close after a seek waits for the position change to settle with a read of the reader. When
// that read waits on a read of the byte stream that is still queued there, the close of the byte
// stream answers it, so the settling read and its thread end and the reader goes. Nothing stays
// behind after many such closes: the module's end ends Media Foundation, every byte stream and
// reader is gone, and the module starts again in the same process.
TEST_F(MfSound, ClosingWithAReadQueuedInTheByteStreamLeavesNothingBehind) {
  const Bytes file = LoadFixture("mp3_44k_stereo.mp3");
  WinApi_EnsureLoaded();  // a later first load would overwrite the entries set here
  systemCreateAsyncResult = WinApi.MFCreateAsyncResult;
  systemSetEvent = WinApi.SetEvent;
  WinApi.MFCreateAsyncResult = NoteQueuedRead;
  WinApi.SetEvent = WakeUnlessHeld;
  ASSERT_EQ(SoundConvert_SetMfSettleTimeLimit(200), 0);
  const LONG streamsBefore = D_SoundConvertMFByteStream::liveCount;
  queuedReadsHeld = 0;
  AsyncReadingReader::destroyed = 0;
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    InterlockedExchange(&holdQueuedReads, 0);
    Conversion conversion(file, kToMediaFoundation);
    ASSERT_TRUE(conversion.Ok()) << "round " << round;
    conversion.Run(4096);
    MfSoundState* state = SoundConvert_MfStateOf(conversion.Data());
    state->reader = new AsyncReadingReader(state->reader, state->byteStream);
    ASSERT_EQ(SoundConvert_SeekSample(conversion.Data(), 44100 * (1 + round % 3)), 0);
    InterlockedExchange(&holdQueuedReads, 1);
    // Closed at the end of the block, with the reads of the byte stream held from here on.
  }
  InterlockedExchange(&holdQueuedReads, 0);
  WinApi.MFCreateAsyncResult = systemCreateAsyncResult;
  WinApi.SetEvent = systemSetEvent;
  EXPECT_GT(queuedReadsHeld, 0) << "no close found a read queued";
  std::printf("closes that found a read queued: %ld of %d\n", static_cast<long>(queuedReadsHeld), kRounds);
  EXPECT_EQ(ShutdownsOfTheModuleEnd(), 1) << "a settling read never came back, so Media Foundation was left running";
  EXPECT_EQ(AsyncReadingReader::destroyed, kRounds) << "readers whose read never came back";
  EXPECT_EQ(D_SoundConvertMFByteStream::liveCount, streamsBefore);
  EXPECT_EQ(SoundConvert_SetMfSettleTimeLimit(500), 0);
  ASSERT_EQ(SoundConvert_Initialize(), 0);
  Conversion again(file, kToMediaFoundation);
  EXPECT_TRUE(again.Ok()) << "Media Foundation starts again in the same process";
  EXPECT_EQ(again.Run(4096).size(), 4096u);
}

// A source resolver standing in for a parser that hangs: it reads the head of the stream, then
// waits until the test lets it go and reads once more, as a parser that woke up late would, and
// returns when the test lets it.
class StalledResolver : public IMFSourceResolver {
 public:
  StalledResolver()
      : release_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
        finished_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
        return_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  STDMETHODIMP QueryInterface(REFIID id, void** out) override {
    if (IsEqualIID(id, __uuidof(IMFSourceResolver)) || IsEqualIID(id, __uuidof(IUnknown))) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Lives as long as the process: the thread left inside it may outlast the test.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateObjectFromURL(LPCWSTR, DWORD, IPropertyStore*, MF_OBJECT_TYPE*, IUnknown**) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP CreateObjectFromByteStream(IMFByteStream* stream, LPCWSTR, DWORD, IPropertyStore*, MF_OBJECT_TYPE*,
                                          IUnknown** object) override {
    InterlockedIncrement(&calls);
    thread_ = OpenThread(SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, GetCurrentThreadId());
    *object = nullptr;
    BYTE head[16];
    ULONG read = 0;
    firstRead = stream->Read(head, sizeof(head), &read);
    WaitForSingleObject(release_, INFINITE);
    lateRead = stream->Read(head, sizeof(head), &read);
    SetEvent(finished_);
    WaitForSingleObject(return_, INFINITE);
    return E_FAIL;
  }
  STDMETHODIMP BeginCreateObjectFromURL(LPCWSTR, DWORD, IPropertyStore*, IUnknown**, IMFAsyncCallback*,
                                        IUnknown*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP EndCreateObjectFromURL(IMFAsyncResult*, MF_OBJECT_TYPE*, IUnknown**) override { return E_NOTIMPL; }
  STDMETHODIMP BeginCreateObjectFromByteStream(IMFByteStream*, LPCWSTR, DWORD, IPropertyStore*, IUnknown**,
                                               IMFAsyncCallback*, IUnknown*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP EndCreateObjectFromByteStream(IMFAsyncResult*, MF_OBJECT_TYPE*, IUnknown**) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP CancelObjectCreation(IUnknown*) override { return E_NOTIMPL; }

  // Lets the waiting parser go on; true when it then made its late read.
  bool LetGo() {
    SetEvent(release_);
    return WaitForSingleObject(finished_, 5000) == WAIT_OBJECT_0;
  }

  // Lets the parser's call return; true when the thread it was called on then went on to its
  // end, exit code 0.
  bool LetReturn() {
    SetEvent(return_);
    DWORD code = STILL_ACTIVE;
    return thread_ != nullptr && WaitForSingleObject(thread_, 5000) == WAIT_OBJECT_0 &&
           GetExitCodeThread(thread_, &code) && code == 0;
  }

  volatile LONG calls = 0;
  HRESULT firstRead = E_PENDING;
  HRESULT lateRead = E_PENDING;

 private:
  HANDLE release_;
  HANDLE finished_;
  HANDLE return_;
  HANDLE thread_ = nullptr;
};

StalledResolver stalledResolver;

HRESULT WINAPI CreateStalledResolver(IMFSourceResolver** resolver) {
  *resolver = &stalledResolver;
  return S_OK;
}

TEST_F(MfSound, AParserThatDoesNotAnswerInTimeIsLeftAloneForTheRestOfTheProcess) {
  const Bytes file = LoadFixture("mp3_44k_stereo.mp3");
  WinApi_EnsureLoaded();  // a later first load would overwrite the entries set here
  ASSERT_EQ(SoundConvert_SetMfSourceTimeLimit(0), -1);
  ASSERT_EQ(SoundConvert_SetMfSourceTimeLimit(200), 0);
  const auto systemResolver = WinApi.MFCreateSourceResolver;
  WinApi.MFCreateSourceResolver = CreateStalledResolver;
  {
    Conversion stalled(file, kToMediaFoundation);
    EXPECT_FALSE(stalled.Ok());
  }
  EXPECT_EQ(stalledResolver.calls, 1);
  EXPECT_EQ(stalledResolver.firstRead, S_OK);
  // The stream is the caller's again: the parser that wakes up late reads nothing from it.
  ASSERT_TRUE(stalledResolver.LetGo());
  EXPECT_EQ(stalledResolver.lateRead, E_FAIL);

  // Later set-ups do not ask Media Foundation again, not even for a file it decodes.
  {
    Conversion later(file, kToMediaFoundation);
    EXPECT_FALSE(later.Ok());
  }
  EXPECT_EQ(stalledResolver.calls, 1);
  WinApi.MFCreateSourceResolver = systemResolver;
  {
    Conversion later(file, kToMediaFoundation);
    EXPECT_FALSE(later.Ok());
  }
  // Nor does the module's end shut it down, which would wait for the thread still inside it.
  const auto systemShutdown = WinApi.MFShutdown;
  WinApi.MFShutdown = CountShutdown;
  EXPECT_EQ(SoundConvert_Terminate(), 0);
  WinApi.MFShutdown = systemShutdown;
  EXPECT_EQ(shutdownCalls, 0);
  // Nor does the library's end unload the modules such a thread may still be running in.
  WinApi_Release();
  EXPECT_NE(GetModuleHandleW(L"Mfreadwrite.dll"), nullptr);
  EXPECT_NE(GetModuleHandleW(L"Mfplat.dll"), nullptr);
  // The parser's call comes back only now: its thread goes on to its end past the library's.
  EXPECT_TRUE(stalledResolver.LetReturn());
  WinApi_EnsureLoaded();
  EXPECT_EQ(SoundConvert_Initialize(), 0) << "for the fixture's own end";
}

}  // namespace
