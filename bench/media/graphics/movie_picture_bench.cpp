// A 640 x 480 Theora movie drawn as a picture on Direct3D 11, one new movie frame per iteration:
// a frame's time passes (slept, so that the decode thread keeps its picture ready, and on a clock
// of the benchmark's own that the movie follows), the graph is drawn once and, with flip:1, the
// screen is flipped. yuv:1 lets the frames reach the graph as Y and UV graphs through the
// conversion filter, the graphics start's way; yuv:0 takes the decoder's graph services away
// first, so that it converts to RGB on the processor and the RGB image is uploaded. Reported as
// the main thread's processor time per new frame (cpu_us_per_frame, also the CPU column) and the
// whole process's (process_cpu_us_per_frame, with the decode thread and the device's threads),
// beside the bytes a new frame takes to the device (upload_bytes_per_frame, and per pixel): the
// Y and UV graphs' pixels in their formats, or the RGB image's.
// Target: the Y/UV path at most half the processor conversion's time per frame.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <cstdint>

#include "bench/media/sound/sound_bench_fixtures.h"
#include "bench/support/processor_time.h"
#include "bench/support/renderer_choice.h"
#include "bench/support/shortest_run.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/graph_create.h"
#include "media/graphics/graph_format.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_movie.h"
#include "media/graphics/screen_flip.h"
#include "media/graphics/screen_mode.h"
#include "media/image/color_data.h"
#include "media/sound/movie.h"
#include "media/sound/theora_decoder.h"
#include "media/system/system_time.h"

namespace {

using namespace DiVod;

constexpr int kPlayLoop = 3;

int64_t now = 0;
int64_t BenchMicroseconds() { return now; }

// The bytes of a graph's pixels in its format.
double GraphBytes(int graph) {
  const GraphHandleData* record = graph < 0 ? nullptr : GraphHandle_GetRecord(graph, 0);
  const ColorData* format = record != nullptr ? ColorData_ForFormatCode(record->orig->formatCode) : nullptr;
  if (format == nullptr) return 0;
  return static_cast<double>(record->width) * record->height * format->bytesPerPixel;
}

// The bytes one new frame takes to the device on the path the movie took.
double UploadBytesPerFrame(const MovieHandleData* movie) {
  TheoraDecoder* decoder = movie->theoraDecoder;
  if (Theora_GetYGraph(decoder) >= 0)
    return GraphBytes(Theora_GetYGraph(decoder)) + GraphBytes(Theora_GetUvGraph(decoder));
  const BASEIMAGE* frame = movie->frameImage;
  return frame != nullptr ? static_cast<double>(frame->width) * frame->height * frame->format.bytesPerPixel
                          : 0;
}

void BM_MoviePictureD3D11(benchmark::State& state) {
  const bool yuv = state.range(0) != 0, flip = state.range(1) != 0;
  GraphicsConfig_SetScreenMode(640, 480, 32, 60);
  BenchSupport::RunningOn(GraphicsApi_D3D11, "movie_picture_bench");
  if (yuv) {
    GraphMovie_InstallDecoderServices();
  } else {
    GraphMovie_RemoveDecoderServices();
  }
  now = 1000000;
  System_SetMicrosecondSource(BenchMicroseconds);
  const int graph = GraphHandle_LoadFileWide(SoundBench::FixturePath(L"bench_640x480.ogv", L"movie").c_str(), 1, 0, 0);
  const GraphHandleData* record = graph < 0 ? nullptr : GraphHandle_GetRecord(graph, 0);
  const int movie = record != nullptr ? record->orig->movieHandle : -1;
  MovieHandleData* data = movie >= 0 ? Movie_GetRecord(movie) : nullptr;
  if (data == nullptr || data->theoraDecoder == nullptr || GraphMovie_Play(graph, kPlayLoop, 0) != 0) {
    state.SkipWithError("the 640 x 480 movie did not open as a graph");
  } else {
    const int64_t frameTime = Movie_GetFrameTimeUs(movie);
    int previous = Theora_GetCurrentFrame(data->theoraDecoder);
    int64_t newFrames = 0;
    const double threadStart = BenchSupport::ThreadProcessorSeconds(GetCurrentThread());
    const double processStart = BenchSupport::ProcessProcessorSeconds();
    for (auto _ : state) {
      // A frame's time passes for the decode thread too, so that the next picture is ready.
      Sleep(static_cast<DWORD>(frameTime / 1000));
      now += frameTime;
      Draw2D_Graph(0, 0, graph, 0);
      if (flip) DrawScreen_Flip();
      const int frame = Theora_GetCurrentFrame(data->theoraDecoder);
      newFrames += frame != previous ? 1 : 0;
      previous = frame;
    }
    const double frames = static_cast<double>(newFrames > 0 ? newFrames : 1);
    state.counters["new_frames_per_iteration"] = static_cast<double>(newFrames) / state.iterations();
    state.counters["cpu_us_per_frame"] =
        (BenchSupport::ThreadProcessorSeconds(GetCurrentThread()) - threadStart) * 1e6 / frames;
    state.counters["process_cpu_us_per_frame"] =
        (BenchSupport::ProcessProcessorSeconds() - processStart) * 1e6 / frames;
    const double uploadBytes = UploadBytesPerFrame(data);
    state.counters["upload_bytes_per_frame"] = uploadBytes;
    state.counters["upload_bytes_per_pixel"] =
        uploadBytes / (static_cast<double>(data->frameWidth) * data->frameHeight);
  }
  if (graph >= 0) GraphHandle_Delete(graph);
  System_SetMicrosecondSource(nullptr);
  GraphMovie_InstallDecoderServices();
}
BENCHMARK(BM_MoviePictureD3D11)
    ->ArgNames({"yuv", "flip"})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Iterations(BenchSupport::Iterations(240))
    ->UseRealTime();

}  // namespace
