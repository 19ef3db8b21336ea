#pragma once

// The sound fixture set made by tests/media/sound/make_sound_fixtures.py, and a conversion over a
// memory copy of a fixture that the sound conversion tests share.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "media/base/file_stream.h"
#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/sound/sound_convert.h"
#include "tests/support/scratch_files.h"
#include "tests/support/source_folder.h"

namespace SoundFixtures {

using Bytes = std::vector<unsigned char>;

inline std::wstring FixturePath(const std::string& name) {
  return TestSupport::SourceFolderW() + L"\\tests\\fixtures\\sound\\" +
         std::wstring(name.begin(), name.end());
}

inline Bytes LoadFixture(const std::string& name) { return TestSupport::ReadFileBytes(FixturePath(name)); }

inline std::vector<int16_t> AsSamples(const Bytes& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Signal-to-noise ratio in dB of decoded 16-bit samples against reference ones.
inline double SignalToNoiseDb(const Bytes& reference, const Bytes& decoded) {
  std::vector<int16_t> x = AsSamples(reference), y = AsSamples(decoded);
  double signal = 0, noise = 0;
  for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
    signal += double(x[i]) * x[i];
    noise += double(x[i] - y[i]) * (x[i] - y[i]);
  }
  return noise == 0 ? 1e9 : 10 * std::log10(signal / noise);
}

// Shifts `decoded` against `reference` by the frame lag (within maxLag) that correlates best over
// the first samples, and returns the SNR of the overlap in dB.
inline double AlignedSnrDb(const Bytes& reference, const Bytes& decoded, int channels, int maxLag) {
  std::vector<int16_t> x = AsSamples(reference), y = AsSamples(decoded);
  const size_t window = std::min<size_t>(20000, x.size());
  int bestLag = 0;
  double best = -1e300;
  for (int lag = -maxLag; lag <= maxLag; ++lag) {
    double sum = 0;
    for (size_t i = 0; i < window; ++i) {
      int64_t j = static_cast<int64_t>(i) + int64_t{lag} * channels;
      if (j >= 0 && j < static_cast<int64_t>(y.size())) sum += double(x[i]) * y[j];
    }
    if (sum > best) best = sum, bestLag = lag;
  }
  double signal = 0, noise = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    int64_t j = static_cast<int64_t>(i) + int64_t{bestLag} * channels;
    if (j < 0 || j >= static_cast<int64_t>(y.size())) continue;
    signal += double(x[i]) * x[i];
    noise += (double(x[i]) - y[j]) * (double(x[i]) - y[j]);
  }
  return noise == 0 ? 1e9 : 10 * std::log10(signal / noise);
}

// One conversion over its own memory copy of the bytes; closed and released at the end.
class Conversion {
 public:
  explicit Conversion(Bytes bytes, int flags = 0, int movieAudio = 0, int oggSampleWidth = 2)
      : bytes_(std::move(bytes)) {
    data_ = new DiVod::SoundConvertData{};
    stream_ = DiVod::MemStream_Open(bytes_.data(), static_cast<uint32_t>(bytes_.size()));
    setupResult_ = DiVod::SoundConvert_Setup(data_, DiVod::File_GetMemStreamFunctions(), stream_, flags,
                                             oggSampleWidth, movieAudio);
  }
  ~Conversion() {
    if (setupResult_ == 0) DiVod::SoundConvert_Close(data_);
    DiVod::MemStream_Close(stream_);
    delete data_;
  }
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  bool Ok() const { return setupResult_ == 0; }
  DiVod::SoundConvertData* Data() { return data_; }
  int Method() const { return data_->method; }
  const DiVod::WaveFormatEx& Format() const { return data_->outputFormat; }

  // Runs until the end in pieces of the given size (a bounded number of calls).
  Bytes RunToEnd(int64_t piece = 1000) {
    Bytes out;
    std::vector<unsigned char> buffer(static_cast<size_t>(piece));
    for (int calls = 0; calls < 1000000; ++calls) {
      int64_t got = DiVod::SoundConvert_Run(data_, buffer.data(), piece);
      out.insert(out.end(), buffer.begin(), buffer.begin() + got);
      if (got < piece) break;
    }
    return out;
  }

  // SoundConvert_ConvertWhole's block as bytes; false when it failed.
  bool ConvertWhole(Bytes* out, DiVod::WaveFormatEx* format = nullptr) {
    void* block = nullptr;
    int32_t count = -1;
    if (DiVod::SoundConvert_ConvertWhole(data_, format, &block, &count) != 0) return false;
    auto begin = static_cast<const unsigned char*>(block);
    out->assign(begin, begin + count);
    DiVod::Mem_Free(block);
    return true;
  }

  Bytes Run(int64_t bytes) {
    Bytes out(static_cast<size_t>(bytes));
    int64_t got = DiVod::SoundConvert_Run(data_, out.data(), bytes);
    out.resize(static_cast<size_t>(got));
    return out;
  }

 private:
  Bytes bytes_;
  DiVod::SoundConvertData* data_;
  DiVod::MemStream* stream_;
  int setupResult_;
};

// Keeps the library log out of the test folders.
class SoundConvertTest : public testing::Test {
 protected:
  void SetUp() override { DiVod::Log_SetFileOutput(0); }
};

// With the platform decoders started, so compressed files reach the compression manager.
class SoundConvertStartedTest : public SoundConvertTest {
 protected:
  void SetUp() override {
    SoundConvertTest::SetUp();
    ASSERT_EQ(DiVod::SoundConvert_Initialize(), 0);
  }
  void TearDown() override { DiVod::SoundConvert_Terminate(); }
};

}  // namespace SoundFixtures
