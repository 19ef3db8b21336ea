/*
 * Seeds a process-wide MT19937 state and offers two helpers that do not touch it. Random_SeedMT
 * fills the state words, regenerates them in place and tempers them into a separate array, so the
 * words themselves stay untempered, as a further regeneration would need them.
 */
#include "media/image/shared_operations.h"

#include <emmintrin.h>

#include <cstring>

namespace DiVod {

namespace {

constexpr int kStateSize = 624;
constexpr int kShift = 397;
constexpr uint32_t kMagic[2] = {0, 0x9908B0DFu};

MersenneTwisterState g_twister;

void Regenerate(uint32_t* words) {
  for (int k = 0; k < kStateSize - kShift; ++k) {
    const uint32_t y = (words[k] & 0x80000000u) | (words[k + 1] & 0x7FFFFFFFu);
    words[k] = words[k + kShift] ^ (y >> 1) ^ kMagic[y & 1];
  }
  // The last step, k = 623, reads words[624] and needs the new first word, so the copy waits until
  // the first loop has replaced words[0]. The second loop then mixes in words that are already
  // regenerated.
  words[kStateSize] = words[0];
  for (int k = kStateSize - kShift; k < kStateSize; ++k) {
    const uint32_t y = (words[k] & 0x80000000u) | (words[k + 1] & 0x7FFFFFFFu);
    words[k] = words[k - (kStateSize - kShift)] ^ (y >> 1) ^ kMagic[y & 1];
  }
}

// Four words at a time; 624 is a multiple of 4.
void Temper(const uint32_t* words, uint32_t* outputs) {
  const __m128i mask7 = _mm_set1_epi32(static_cast<int>(0x9D2C5680u));
  const __m128i mask15 = _mm_set1_epi32(static_cast<int>(0xEFC60000u));
  for (int k = 0; k < kStateSize; k += 4) {
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + k));
    y = _mm_xor_si128(y, _mm_srli_epi32(y, 11));
    y = _mm_xor_si128(y, _mm_and_si128(_mm_slli_epi32(y, 7), mask7));
    y = _mm_xor_si128(y, _mm_and_si128(_mm_slli_epi32(y, 15), mask15));
    y = _mm_xor_si128(y, _mm_srli_epi32(y, 18));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(outputs + k), y);
  }
}

}  // namespace

void Random_SeedWords(uint32_t seed, uint32_t* words) {
  uint32_t x = seed;
  for (int k = 0; k < kStateSize; ++k) {
    // Two steps per word: x supplies the high half and its successor the low half. Seed 0 gives
    // 0x00000000, then 0x00011C59.
    const uint32_t next = 69069u * x + 1u;
    words[k] = (x & 0xFFFF0000u) | (next >> 16);
    x = 69069u * next + 1u;
  }
}

void Random_SeedMT(uint32_t seed) {
  Random_SeedWords(seed, g_twister.words);
  g_twister.outputIndex = 0;
  g_twister.initialized = 1;
  Regenerate(g_twister.words);
  Temper(g_twister.words, g_twister.outputs);
}

const MersenneTwisterState& Random_State() { return g_twister; }

uint32_t Base_URem64By32(const uint64_t* value, uint32_t divisor) {
  if (divisor == 0) return 0;
  return static_cast<uint32_t>(*value % divisor);
}

bool Guid_NotEqual(const _GUID* a, const _GUID* b) {
  // _GUID is just declared in the header, so both values are copied and compared as 16 raw bytes.
  uint32_t left[4], right[4];
  std::memcpy(left, a, sizeof(left));
  std::memcpy(right, b, sizeof(right));
  for (int i = 0; i < 4; ++i) {
    if (left[i] != right[i]) return true;
  }
  return false;
}

}  // namespace DiVod
