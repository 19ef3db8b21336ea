// The Theora decoder: frames decoded and turned into the RGB image per second at 320x240 and
// 1280x720, beside libtheora's own decode loop over the same file (target: at least 0.8 x its
// frames per second), and the 2 x 2 table conversion per pixel beside a memcpy of the image.
#include <benchmark/benchmark.h>
#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <cstring>
#include <vector>

#include "bench/media/sound/sound_bench_fixtures.h"
#include "media/base/file_stream.h"
#include "media/base/log.h"
#include "media/image/image_tables.h"
#include "media/sound/theora_decoder.h"

namespace {

using namespace DiVod;

// Times the library's decoder against a bare libtheora loop, and its RGB conversion against a
// memcpy. The benchmark argument is an index into this table, so both decode benchmarks read the
// same file for the same argument, while the conversion and the memcpy always use entry 1. The
// library side goes through OpenDecoder, which holds the file in memory; the libtheora side splits
// the file into packets before its timed loop. A movie that can't be opened or has no usable
// packets ends the benchmark with an error.
const wchar_t* const kMovies[] = {L"av_320x240.ogv", L"bench_1280x720.ogv"};

// Holds the file bytes, the memory stream over them and the decoder reading that stream. They are
// released in the reverse order: the destructor body closes the decoder, then the stream, and the
// bytes go last because members are destroyed after the body. Callers must test decoder for null
// before use.
struct OpenDecoder {
  std::vector<unsigned char> bytes;
  void* stream = nullptr;
  TheoraDecoder* decoder = nullptr;
  explicit OpenDecoder(const wchar_t* name) : bytes(SoundBench::LoadFixture(name, L"movie")) {
    Log_SetFileOutput(0);
    ImageTables_Build();
    stream = MemStream_Open(bytes.data(), static_cast<uint32_t>(bytes.size()));
    decoder = Theora_Open(File_GetMemStreamFunctions(), stream, 20, 0, nullptr);
  }
  ~OpenDecoder() {
    Theora_Close(decoder);
    MemStream_Close(stream);
  }
};

void BM_TheoraDecodeAndConvert(benchmark::State& state) {
  OpenDecoder movie(kMovies[state.range(0)]);
  if (!movie.decoder) {
    state.SkipWithError("movie fixture missing");
    return;
  }
  for (auto _ : state) {
    Theora_AdvanceFrames(movie.decoder, 1);
    benchmark::DoNotOptimize(Theora_UpdateImages(movie.decoder, 1, 0, 0, 0));
  }
  // With UseRealTime the rate is per second of wall-clock time, so work handed to other threads is
  // counted too.
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TheoraDecodeAndConvert)->Arg(0)->Arg(1)->UseRealTime();

// libtheora alone: pages, packets, decode and the planes, from the start again at the end.
void BM_LibtheoraDecodeLoop(benchmark::State& state) {
  const std::vector<unsigned char> bytes = SoundBench::LoadFixture(kMovies[state.range(0)], L"movie");
  std::vector<ogg_packet> packets;
  std::vector<std::vector<unsigned char>> storage;
  th_info info;
  th_comment comment;
  th_info_init(&info);
  th_comment_init(&comment);
  th_setup_info* setup = nullptr;
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  ogg_stream_state stream;
  int serial = -1, headers = 0;
  // The whole file goes into the sync buffer in one piece, so the page loop never has to ask for
  // more data.
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
  std::memcpy(buffer, bytes.data(), bytes.size());
  ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
  ogg_page page;
  // The packets are gathered first; the timed loop decodes them, as the page parsing is small.
  while (ogg_sync_pageout(&sync, &page) > 0) {
    // The first page fixes the stream to follow, and pages with another serial number, such as a
    // sound track's, are passed over. If the first page doesn't begin a stream, headers stays 0
    // and the check below reports the error.
    if (serial < 0) {
      if (!ogg_page_bos(&page)) break;
      ogg_stream_init(&stream, ogg_page_serialno(&page));
      serial = ogg_page_serialno(&page);
    }
    if (ogg_page_serialno(&page) != serial) continue;
    ogg_stream_pagein(&stream, &page);
    ogg_packet packet;
    while (ogg_stream_packetout(&stream, &packet) > 0) {
      // A Theora stream starts with three header packets. They fill info and setup and are kept
      // out of the timed list.
      if (headers < 3) {
        if (th_decode_headerin(&info, &comment, &setup, &packet) > 0) ++headers;
        continue;
      }
      // libogg's packet points into the stream's own memory, which later pages may overwrite, so
      // the bytes are copied.
      storage.emplace_back(packet.packet, packet.packet + packet.bytes);
      packets.push_back(packet);
    }
  }
  if (headers < 3 || packets.empty()) {
    state.SkipWithError("movie fixture missing");
    return;
  }
  // Until here each saved packet still holds libogg's pointer. It is turned to the copy once
  // storage has stopped growing.
  for (size_t i = 0; i < packets.size(); ++i) packets[i].packet = storage[i].data();
  th_dec_ctx* codec = th_decode_alloc(&info, setup);
  size_t next = 0;
  for (auto _ : state) {
    // After the last packet a new decoder starts again from the first one. Its set-up falls inside
    // the timed loop, once per pass, and needs setup again, which is why setup is freed only at
    // the end.
    if (next == packets.size()) {
      th_decode_free(codec);
      codec = th_decode_alloc(&info, setup);
      next = 0;
    }
    th_decode_packetin(codec, &packets[next++], nullptr);
    th_ycbcr_buffer planes;
    // This fills in pointers to the decoder's planes and makes no RGB image, so the loop measures
    // decoding alone.
    th_decode_ycbcr_out(codec, planes);
    benchmark::DoNotOptimize(planes[0].data);
  }
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  th_decode_free(codec);
  th_setup_free(setup);
  ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);
  th_comment_clear(&comment);
  th_info_clear(&info);
}
BENCHMARK(BM_LibtheoraDecodeLoop)->Arg(0)->Arg(1)->UseRealTime();

// The conversion alone: the same picture made again after each refresh.
void BM_TheoraRgbTablePath(benchmark::State& state) {
  OpenDecoder movie(kMovies[1]);
  if (!movie.decoder) {
    state.SkipWithError("movie fixture missing");
    return;
  }
  const BASEIMAGE* image = Theora_GetFrameImage(movie.decoder);
  for (auto _ : state) {
    // The movie isn't advanced here, so the refresh request is what gives Theora_UpdateImages work
    // to do in each run.
    Theora_RequestRefresh(movie.decoder);
    benchmark::DoNotOptimize(Theora_UpdateImages(movie.decoder, 1, 0, 0, 0));
  }
  state.SetItemsProcessed(state.iterations() * image->width * image->height);
}
BENCHMARK(BM_TheoraRgbTablePath);

void BM_MemcpyOfTheImage(benchmark::State& state) {
  OpenDecoder movie(kMovies[1]);
  if (!movie.decoder) {
    state.SkipWithError("movie fixture missing");
    return;
  }
  const BASEIMAGE* image = Theora_GetFrameImage(movie.decoder);
  // Whole rows are copied, including any padding in the pitch, but the items reported are pixels,
  // as in the conversion benchmark, so the two rates compare directly.
  const size_t size = static_cast<size_t>(image->pitch) * image->height;
  std::vector<uint8_t> copy(size);
  for (auto _ : state) {
    std::memcpy(copy.data(), image->pixels, size);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * image->width * image->height);
}
BENCHMARK(BM_MemcpyOfTheImage);

}  // namespace
