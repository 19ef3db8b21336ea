// ctest: RESOURCE_LOCK directshow_graph (the DirectShow tests hold it: Wine rebuilds its filter
// lists in the prefix's registry whenever a graph is built, and a graph built beside another may
// come out without the filters asked for)
// DirectShow under Wine. The MP3 set-up of sound conversion through the graph (the whole file is
// decoded there), reported as the audio's duration over the set-up time (target: at least 10).
// The per-frame work of the movie renderer on a 640 x 480 YUY2 frame, colour conversion and the
// Y/UV split, against memcpy of the same frame (target: within 3x).
#include <benchmark/benchmark.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/media/sound/sound_bench_fixtures.h"
#include "media/base/file_stream.h"
#include "media/base/win_api.h"
#include "media/sound/sound_convert.h"
#include "media/windows/sound/dshow_movie_render.h"

namespace {

using namespace DiVod;

constexpr int kToDirectShow = SoundConvertFlags_NoWave | SoundConvertFlags_NoAcmWave | SoundConvertFlags_NoAcmMp3;

// The 2-second fixture, played state.range(0) times over (its frames repeated), so the graph's
// fixed building cost and the decoding rate show apart.
void BM_DShowMp3Setup(benchmark::State& state) {
  const std::vector<unsigned char> once = SoundBench::LoadFixture(L"mp3_44k_stereo.mp3");
  std::vector<unsigned char> file;
  for (int64_t i = 0; i < state.range(0); ++i) file.insert(file.end(), once.begin(), once.end());
  if (file.empty() || SoundConvert_Initialize() != 0) {
    state.SkipWithError("no fixture or no conversion module");
    return;
  }
  double audioSeconds = 0;
  for (auto _ : state) {
    SoundConvertData data{};
    void* stream = MemStream_Open(file.data(), static_cast<uint32_t>(file.size()));
    if (SoundConvert_Setup(&data, File_GetMemStreamFunctions(), stream, kToDirectShow, 2, 0) != 0 ||
        data.method != SoundConvertMethod_DShowMp3) {
      MemStream_Close(stream);
      state.SkipWithError("the graph did not decode the file");
      break;
    }
    audioSeconds = static_cast<double>(SoundConvert_GetTotalBytes(&data)) / data.outputFormat.averageBytesPerSecond;
    SoundConvert_Close(&data);
    MemStream_Close(stream);
  }
  state.counters["audio_s"] = audioSeconds;
  state.counters["x_realtime"] = benchmark::Counter(audioSeconds * state.iterations(), benchmark::Counter::kIsRate);
  SoundConvert_Terminate();
}
BENCHMARK(BM_DShowMp3Setup)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kWidth = 640, kHeight = 480;

int ShaderModel200() { return 200; }

// Renders one YUY2 sample per iteration; shaderModel 200 splits it into the Y/UV buffers (the
// colour image is made once), below 200 converts it to colour each time.
void RenderYuy2(benchmark::State& state, int (*shaderModel)()) {
  WinApi_EnsureLoaded();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  auto* renderer = new D_CMovieRender(shaderModel);
  VIDEOINFOHEADER info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = kWidth;
  info.bmiHeader.biHeight = kHeight;
  info.bmiHeader.biBitCount = 16;
  AM_MEDIA_TYPE type = {};
  type.majortype = MEDIATYPE_Video;
  type.subtype = MEDIASUBTYPE_YUY2;
  type.formattype = FORMAT_VideoInfo;
  type.cbFormat = sizeof(info);
  type.pbFormat = reinterpret_cast<BYTE*>(&info);
  IMemAllocator* allocator = nullptr;
  IMediaSample* sample = nullptr;
  ALLOCATOR_PROPERTIES wanted = {1, kWidth * 2 * kHeight, 16, 0}, actual = {};
  if (renderer->SetMediaType(&type) != S_OK || FAILED(DShow_CreateMemAllocator(&allocator)) ||
      FAILED(allocator->SetProperties(&wanted, &actual)) || FAILED(allocator->Commit()) ||
      FAILED(allocator->GetBuffer(&sample, nullptr, nullptr, 0))) {
    state.SkipWithError("no renderer or allocator");
    return;
  }
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  for (int i = 0; i < kWidth * 2 * kHeight; ++i) data[i] = static_cast<BYTE>(i * 13);
  sample->SetActualDataLength(kWidth * 2 * kHeight);
  for (auto _ : state) {
    renderer->DoRenderSample(sample);
    benchmark::DoNotOptimize(renderer->frameBuffer);
  }
  state.SetBytesProcessed(int64_t{kWidth} * 2 * kHeight * state.iterations());
  sample->Release();
  allocator->Decommit();
  allocator->Release();
  renderer->Release();
}

void BM_RenderYuy2Colour(benchmark::State& state) { RenderYuy2(state, nullptr); }
void BM_RenderYuy2Planes(benchmark::State& state) { RenderYuy2(state, ShaderModel200); }
BENCHMARK(BM_RenderYuy2Colour)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderYuy2Planes)->Unit(benchmark::kMicrosecond);

void BM_MemcpyYuy2Frame(benchmark::State& state) {
  std::vector<unsigned char> source(kWidth * 2 * kHeight, 1), target(source.size());
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::DoNotOptimize(target.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(source.size()) * state.iterations());
}
BENCHMARK(BM_MemcpyYuy2Frame)->Unit(benchmark::kMicrosecond);

}  // namespace
