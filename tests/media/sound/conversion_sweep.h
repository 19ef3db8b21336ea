#pragma once

// The damage sweep shared by the conversion corruption tests: every fixture cut short at 64
// lengths and with seeded random bytes changed goes through set-up, runs, a seek, the loop area
// and the whole conversion; nothing may crash, and every accepted stream must reach its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "media/base/memory.h"
#include "media/sound/sound_convert.h"
#include "tests/media/sound/sound_fixtures.h"

namespace SoundFixtures {

using namespace DiVod;

constexpr int kCutLengths = 64;
constexpr int kFlipVariants = 64;
// Far more calls than any fixture needs; reaching it means the stream never ended.
constexpr int kMostRunCalls = 20000;

// Runs to the end; false when the run never ended.
inline bool RunsToAnEnd(SoundConvertData* data) {
  std::vector<unsigned char> buffer(4096);
  for (int calls = 0; calls < kMostRunCalls; ++calls) {
    int64_t got = SoundConvert_Run(data, buffer.data(), static_cast<int64_t>(buffer.size()));
    if (got < 0 || got > static_cast<int64_t>(buffer.size())) return false;
    if (got < static_cast<int64_t>(buffer.size())) return SoundConvert_IsEnd(data) == 1;
  }
  return false;
}

// The decoders a sweep leaves on by default: the library's own and the compression manager's;
// Media Foundation is left out.
constexpr int kSweepDefaultFlags = -1;

// Set-up, run, seek, run again, loop area and whole conversion of one damaged file.
inline void Exercise(const Bytes& bytes, int movieAudio, int* accepted, int flags) {
  if (flags == kSweepDefaultFlags) flags = movieAudio ? 0x7D : SoundConvertFlags_NoMediaFoundation;
  Conversion conversion(bytes, flags, movieAudio);
  if (!conversion.Ok()) return;
  ++*accepted;
  SoundConvertData* data = conversion.Data();
  const WaveFormatEx& format = conversion.Format();
  ASSERT_EQ(format.formatTag, 1);
  ASSERT_GT(format.blockAlign, 0);
  EXPECT_TRUE(RunsToAnEnd(data));
  int64_t total = SoundConvert_GetTotalBytes(data);
  EXPECT_GE(total, 0);
  SoundConvert_SeekSample(data, total / format.blockAlign / 2);
  EXPECT_TRUE(RunsToAnEnd(data));
  int64_t loopStart = 0, loopEnd = 0;
  SoundConvert_GetLoopArea(data, &loopStart, &loopEnd);
  void* block = nullptr;
  int32_t count = -1;
  if (SoundConvert_ConvertWhole(data, nullptr, &block, &count) == 0) {
    EXPECT_GE(count, 0);
    EXPECT_LE(count, total);
    EXPECT_EQ(count % format.blockAlign, 0);
    Mem_Free(block);
  }
}

// Every fixture in `variants` damaged forms, each made by damage(whole, variant); at least a
// quarter of all forms must still be accepted, so the sweep reaches the decoders.
template <typename Fixtures, typename Damage>
void Sweep(const Fixtures& fixtures, int variants, Damage damage, int flags) {
  int cases = 0, accepted = 0;
  for (const char* name : fixtures) {
    SCOPED_TRACE(name);
    const Bytes whole = LoadFixture(name);
    ASSERT_FALSE(whole.empty());
    const int movieAudio = std::string(name).ends_with(".ogv") ? 1 : 0;
    for (int variant = 0; variant < variants; ++variant) {
      SCOPED_TRACE(variant);
      Exercise(damage(whole, variant), movieAudio, &accepted, flags);
      ++cases;
    }
  }
  EXPECT_GT(accepted, cases / 4);
}

template <typename Fixtures>
void SweepCutFiles(const Fixtures& fixtures, int flags = kSweepDefaultFlags) {
  Sweep(
      fixtures, kCutLengths,
      [](const Bytes& whole, int i) {
        // Dense at the start, where the headers are, then spread over the whole file.
        size_t length = i < 32 ? static_cast<size_t>(i) * 3 : whole.size() * static_cast<size_t>(i - 31) / 33;
        if (length >= whole.size()) length = whole.size() - 1;
        return Bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length));
      },
      flags);
}

template <typename Fixtures>
void SweepFlippedBytes(const Fixtures& fixtures, int flags = kSweepDefaultFlags) {
  std::mt19937 random(24);
  Sweep(
      fixtures, kFlipVariants,
      [&random](const Bytes& whole, int variant) {
        Bytes damaged = whole;
        // Half the variants hit the first 128 bytes (the headers), the others anywhere.
        const size_t span = variant % 2 == 0 ? std::min<size_t>(128, whole.size()) : whole.size();
        const int flips = 1 + static_cast<int>(random() % 8);
        for (int f = 0; f < flips; ++f)
          damaged[random() % span] ^= static_cast<unsigned char>(1 + random() % 255);
        return damaged;
      },
      flags);
}

}  // namespace SoundFixtures
