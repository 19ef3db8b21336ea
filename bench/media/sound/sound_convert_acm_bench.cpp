// MP3 through the Audio Compression Manager. SoundConvert_Run over a whole file against
// acmStreamConvert driven directly over the same frames in the same run (target: at least 0.9 of
// the direct speed), measured on the decoding alone and with set-up included; and a seek back to
// a loop point at 80% of the file, where the loop stream has crept up to it, against the same
// seek without a loop point, which decodes from the start (target: at most 0.2 of it). The file
// comes from tests/fixtures/sound (run from the repository root, or with GAME_SOURCE_DIR set).
#include <benchmark/benchmark.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/media/sound/sound_bench_fixtures.h"
#include "media/base/file_stream.h"
#include "media/sound/mp3_frame_header.h"
#include "media/sound/sound_convert.h"
#include "media/windows/sound/sound_convert_acm_win.h"

namespace {

using namespace DiVod;
using Bytes = std::vector<unsigned char>;

constexpr const wchar_t* kMp3 = L"mp3_44k_stereo.mp3";
constexpr int kOnlyAcm = SoundConvertFlags_NoWave | SoundConvertFlags_NoOggVorbis | SoundConvertFlags_NoOpus |
                         SoundConvertFlags_NoDShowMp3 | SoundConvertFlags_NoMediaFoundation;
constexpr int64_t kRunPiece = 4096;

// The conversion module started for one benchmark.
class AcmModule {
 public:
  AcmModule() : ok_(SoundConvert_Initialize() == 0) {}
  ~AcmModule() { SoundConvert_Terminate(); }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// One conversion of the bytes, set up with only the compression-manager decoders.
class AcmConversion {
 public:
  explicit AcmConversion(const Bytes& bytes)
      : stream_(MemStream_Open(bytes.data(), static_cast<uint32_t>(bytes.size()))) {
    ok_ = SoundConvert_Setup(&data_, File_GetMemStreamFunctions(), stream_, kOnlyAcm, 2, 0) == 0 &&
          data_.method == SoundConvertMethod_Acm;
  }
  ~AcmConversion() {
    if (ok_) SoundConvert_Close(&data_);
    MemStream_Close(stream_);
  }
  bool ok() const { return ok_; }
  SoundConvertData* data() { return &data_; }
  // Runs to the end in 4096-byte pieces; the bytes delivered.
  int64_t RunToEnd(std::vector<unsigned char>& buffer) {
    int64_t total = 0;
    for (;;) {
      int64_t got = SoundConvert_Run(&data_, buffer.data(), static_cast<int64_t>(buffer.size()));
      total += got;
      if (got < static_cast<int64_t>(buffer.size())) return total;
    }
  }

 private:
  MemStream* stream_;
  SoundConvertData data_{};
  bool ok_ = false;
};

// The frames of an untagged constant-rate file straight through the codec: the format built from
// the first frame, one stream, each 2048-byte piece of source converted into a 4/3-second buffer
// and copied out in 4096-byte pieces, as a player would.
class DirectAcm {
 public:
  explicit DirectAcm(const Bytes& bytes) : acm_(*SoundConvert_AcmFunctionTable()), bytes_(bytes) {
    Mp3FrameHeader first{};
    if (bytes.size() < 4 || Mp3_ParseFrameHeader(bytes.data(), &first) != 0) return;
    source_.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    source_.wfx.nChannels = first.channels;
    source_.wfx.nSamplesPerSec = first.sampleRate;
    source_.wfx.nAvgBytesPerSec = first.bitrate * 1000 / 8;
    source_.wfx.nBlockAlign = 1;
    source_.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    source_.wID = MPEGLAYER3_ID_MPEG;
    source_.fdwFlags = first.padding;
    source_.nBlockSize = static_cast<WORD>(first.frameLength);
    source_.nFramesPerBlock = 1;
    source_.nCodecDelay = 700;
    WAVEFORMATEX output{};
    output.wFormatTag = WAVE_FORMAT_PCM;
    if (acm_.FormatSuggest(nullptr, &source_.wfx, &output, sizeof(output), ACM_FORMATSUGGESTF_WFORMATTAG) !=
            0 ||
        acm_.StreamOpen(&stream_, nullptr, &source_.wfx, &output, nullptr, 0, 0,
                        ACM_STREAMOPENF_NONREALTIME) != 0) {
      stream_ = nullptr;
      return;
    }
    block_.resize(4 * static_cast<size_t>(output.nAvgBytesPerSec) / 3);
  }
  ~DirectAcm() {
    if (stream_ != nullptr) acm_.StreamClose(stream_, 0);
  }
  // The whole file from its start (the codec reinitialised by the first conversion); the bytes made.
  int64_t DecodeAll(std::vector<unsigned char>& buffer) {
    if (stream_ == nullptr) return 0;
    int64_t total = 0;
    size_t position = 0;
    DWORD flags = ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START;
    while (position < bytes_.size()) {
      ACMSTREAMHEADER header{};
      header.cbStruct = sizeof(header);
      header.pbSrc = const_cast<unsigned char*>(bytes_.data()) + position;
      header.cbSrcLength = static_cast<DWORD>(std::min<size_t>(bytes_.size() - position, 2048));
      header.pbDst = block_.data();
      header.cbDstLength = static_cast<DWORD>(block_.size());
      if (acm_.StreamPrepareHeader(stream_, &header, 0) != 0) break;
      acm_.StreamConvert(stream_, &header, flags);
      acm_.StreamUnprepareHeader(stream_, &header, 0);
      flags = ACM_STREAMCONVERTF_BLOCKALIGN;
      if (header.cbDstLengthUsed == 0) break;
      position += header.cbSrcLengthUsed;
      for (DWORD offset = 0; offset < header.cbDstLengthUsed; offset += static_cast<DWORD>(buffer.size())) {
        const size_t n = std::min<size_t>(header.cbDstLengthUsed - offset, buffer.size());
        std::memcpy(buffer.data(), block_.data() + offset, n);
        benchmark::ClobberMemory();
      }
      total += header.cbDstLengthUsed;
    }
    return total;
  }

 private:
  const AcmFunctions& acm_;
  const Bytes& bytes_;
  MPEGLAYER3WAVEFORMAT source_{};
  HACMSTREAM stream_ = nullptr;
  std::vector<unsigned char> block_;
};

// Set-up included on both sides: the conversion's set-up, run and close against the codec's
// format suggestion, stream open, decode and close.
int64_t ConvertWhole(const Bytes& bytes, std::vector<unsigned char>& buffer) {
  AcmConversion conversion(bytes);
  return conversion.ok() ? conversion.RunToEnd(buffer) : 0;
}

int64_t DirectWhole(const Bytes& bytes, std::vector<unsigned char>& buffer) {
  return DirectAcm(bytes).DecodeAll(buffer);
}

using DecodeFunction = int64_t (*)(const Bytes&, std::vector<unsigned char>&);

void BM_Mp3Decode(benchmark::State& state, DecodeFunction Decode) {
  AcmModule module;
  const Bytes bytes = SoundBench::LoadFixture(kMp3);
  std::vector<unsigned char> buffer(kRunPiece);
  int64_t produced = 0;
  for (auto _ : state) {
    int64_t got = Decode(bytes, buffer);
    benchmark::DoNotOptimize(buffer.data());
    produced += got;
    if (got <= 0) {
      state.SkipWithError("fixture missing or not decodable");
      break;
    }
  }
  state.SetBytesProcessed(produced);
}

// The decoding alone, each side set up once: the conversion sent back to the start and run to the
// end, against the codec's stream driven from the start of the frames.
void BM_Mp3RunOnly(benchmark::State& state, bool throughConversion) {
  AcmModule module;
  const Bytes bytes = SoundBench::LoadFixture(kMp3);
  std::vector<unsigned char> buffer(kRunPiece);
  AcmConversion conversion(bytes);
  DirectAcm direct(bytes);
  int64_t produced = 0;
  for (auto _ : state) {
    int64_t got = 0;
    if (throughConversion) {
      SoundConvert_SeekSample(conversion.data(), 0);
      got = conversion.RunToEnd(buffer);
    } else {
      got = direct.DecodeAll(buffer);
    }
    benchmark::DoNotOptimize(buffer.data());
    produced += got;
    if (got <= 0) {
      state.SkipWithError("fixture missing or not decodable");
      break;
    }
  }
  state.SetBytesProcessed(produced);
}

// Seconds on the performance counter.
double Seconds() {
  static const double frequency = [] {
    LARGE_INTEGER value{};
    QueryPerformanceFrequency(&value);
    return static_cast<double>(value.QuadPart);
  }();
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / frequency;
}

// The seek back to 80% of the file after a run to the end, and the first 4096 bytes after it;
// with the loop point there the loop stream stands just short of it, without one the seek decodes
// from the start. Only the seek and that run are timed (on the counter, as the set-up and run
// before each seek would swamp the figure).
void BM_Mp3SeekBackTo80Percent(benchmark::State& state, bool loopPointSet) {
  AcmModule module;
  const Bytes bytes = SoundBench::LoadFixture(kMp3);
  std::vector<unsigned char> buffer(kRunPiece);
  for (auto _ : state) {
    AcmConversion conversion(bytes);
    if (!module.ok() || !conversion.ok()) {
      state.SkipWithError("fixture missing or not decodable");
      break;
    }
    SoundConvertData* data = conversion.data();
    const int64_t loopSample = SoundConvert_GetTotalBytes(data) / data->outputFormat.blockAlign * 4 / 5;
    if (loopPointSet) SoundConvert_SetLoopPosition(data, loopSample);
    conversion.RunToEnd(buffer);
    const double start = Seconds();
    SoundConvert_SeekSample(data, loopSample);
    SoundConvert_Run(data, buffer.data(), static_cast<int64_t>(buffer.size()));
    state.SetIterationTime(Seconds() - start);
    benchmark::DoNotOptimize(buffer.data());
    if (data->position != loopSample * data->outputFormat.blockAlign + kRunPiece)
      state.SkipWithError("the seek did not land on the loop point");
  }
}

}  // namespace

BENCHMARK_CAPTURE(BM_Mp3Decode, ConvertWithSetUp, ConvertWhole)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Mp3Decode, DirectWithSetUp, DirectWhole)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Mp3RunOnly, ConvertRun, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Mp3RunOnly, DirectAcm, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Mp3SeekBackTo80Percent, ToLoopPoint, true)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Mp3SeekBackTo80Percent, FromTheStart, false)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
