// Sound conversion speed: SoundConvert_Run over Ogg Vorbis and Opus files against each
// library's own decode loop over the same bytes in the same run (the conversion should keep at
// least 0.95 of the library's speed), and the float WAVE conversion against memcpy of the same
// bytes. The files come from tests/fixtures/sound (run from the repository root, or with
// GAME_SOURCE_DIR set).
#include <benchmark/benchmark.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/base/file_stream.h"
#include "media/sound/sound_convert.h"
#include "bench/media/sound/sound_bench_fixtures.h"
#include "tests/media/sound/library_decoders.h"

namespace {

using namespace DiVod;
using Bytes = std::vector<unsigned char>;
using SoundBench::LoadFixture;

// Runs a whole conversion of the bytes in 4096-byte pieces; the bytes delivered.
int64_t ConvertAll(const Bytes& bytes, std::vector<unsigned char>& buffer) {
  MemStream* stream = MemStream_Open(bytes.data(), static_cast<uint32_t>(bytes.size()));
  SoundConvertData data{};
  int64_t total = 0;
  if (SoundConvert_Setup(&data, File_GetMemStreamFunctions(), stream, 0, 2, 0) == 0) {
    for (;;) {
      int64_t got = SoundConvert_Run(&data, buffer.data(), static_cast<int64_t>(buffer.size()));
      total += got;
      if (got < static_cast<int64_t>(buffer.size())) break;
    }
    SoundConvert_Close(&data);
  }
  MemStream_Close(stream);
  return total;
}

int64_t VorbisfileLoop(const Bytes& bytes, std::vector<unsigned char>& buffer) {
  return LibraryDecoders::DecodeWithVorbisfile(bytes, buffer, nullptr);
}

int64_t OpusfileLoop(const Bytes& bytes, std::vector<unsigned char>& buffer) {
  return LibraryDecoders::DecodeWithOpusfile(bytes, buffer, nullptr);
}

using DecodeFunction = int64_t (*)(const Bytes&, std::vector<unsigned char>&);

void BM_Decode(benchmark::State& state, DecodeFunction Decode, const wchar_t* name) {
  const Bytes bytes = LoadFixture(name);
  std::vector<unsigned char> buffer(4096);
  int64_t produced = 0;
  for (auto _ : state) {
    int64_t got = Decode(bytes, buffer);
    benchmark::DoNotOptimize(buffer.data());
    produced += got;
    if (got <= 0) state.SkipWithError("fixture missing or not decodable");
  }
  state.SetBytesProcessed(produced);
}

// The float conversion alone: set up once, then each pass seeks back to the start and runs to
// the end in 4096-byte pieces.
void BM_FloatWaveConvert(benchmark::State& state) {
  const Bytes bytes = LoadFixture(L"float_sox_stereo.wav");
  std::vector<unsigned char> buffer(4096);
  MemStream* stream = MemStream_Open(bytes.data(), static_cast<uint32_t>(bytes.size()));
  SoundConvertData data{};
  if (SoundConvert_Setup(&data, File_GetMemStreamFunctions(), stream, 0, 2, 0) != 0) {
    state.SkipWithError("fixture missing or not decodable");
    MemStream_Close(stream);
    return;
  }
  for (auto _ : state) {
    SoundConvert_SeekSample(&data, 0);
    while (SoundConvert_Run(&data, buffer.data(), static_cast<int64_t>(buffer.size())) ==
           static_cast<int64_t>(buffer.size())) {
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  // Counted in source bytes, like the memcpy below.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.dataSize);
  SoundConvert_Close(&data);
  MemStream_Close(stream);
}

// memcpy of the float file's bytes in 4096-byte pieces: the floor of any conversion.
void BM_FloatWaveMemcpy(benchmark::State& state) {
  const Bytes bytes = LoadFixture(L"float_sox_stereo.wav");
  std::vector<unsigned char> buffer(4096);
  for (auto _ : state) {
    for (size_t offset = 0; offset < bytes.size(); offset += buffer.size()) {
      size_t n = bytes.size() - offset < buffer.size() ? bytes.size() - offset : buffer.size();
      std::memcpy(buffer.data(), bytes.data() + offset, n);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

// Set-up and close alone: what loading a short sound effect costs before any decoding.
void BM_SetupAndClose(benchmark::State& state, const wchar_t* name) {
  const Bytes bytes = LoadFixture(name);
  MemStream* stream = MemStream_Open(bytes.data(), static_cast<uint32_t>(bytes.size()));
  for (auto _ : state) {
    SoundConvertData data{};
    if (SoundConvert_Setup(&data, File_GetMemStreamFunctions(), stream, 0, 2, 0) != 0) {
      state.SkipWithError("fixture missing or not decodable");
      break;
    }
    SoundConvert_Close(&data);
  }
  MemStream_Close(stream);
}

}  // namespace

BENCHMARK_CAPTURE(BM_SetupAndClose, PcmWave, L"pcm16_stereo.wav");
BENCHMARK_CAPTURE(BM_SetupAndClose, FloatWave, L"float_sox_stereo.wav");
BENCHMARK_CAPTURE(BM_SetupAndClose, Vorbis, L"vorbis_stereo.ogg");
BENCHMARK_CAPTURE(BM_SetupAndClose, Opus, L"opus_stereo.opus");
BENCHMARK_CAPTURE(BM_Decode, VorbisConvertRun, ConvertAll, L"vorbis_stereo.ogg");
BENCHMARK_CAPTURE(BM_Decode, VorbisLibraryLoop, VorbisfileLoop, L"vorbis_stereo.ogg");
BENCHMARK_CAPTURE(BM_Decode, OpusConvertRun, ConvertAll, L"opus_stereo.opus");
BENCHMARK_CAPTURE(BM_Decode, OpusLibraryLoop, OpusfileLoop, L"opus_stereo.opus");
BENCHMARK(BM_FloatWaveConvert);
BENCHMARK(BM_FloatWaveMemcpy);
