#pragma once

#include <cstdint>

struct _GUID;

// Small operations that other subsystems call: the seeding of the library's Mersenne Twister
// (MT19937), the remainder of a 64-bit value by a 32-bit divisor, and GUID inequality.
namespace DiVod {

struct MersenneTwisterState {
  // 624 state words and one more holding a copy of the new first word after each regeneration,
  // so that the regeneration may read one word past the last.
  uint32_t words[625];
  // The tempered state words.
  uint32_t outputs[624];
  int outputIndex;
  int initialized;
};

// The 624 state words of a seed before the first regeneration: word = (x & 0xFFFF0000) |
// (x' >> 16) with x' = 69069 x + 1, x advancing two steps per word.
void Random_SeedWords(uint32_t seed, uint32_t* words);
// Seeds the state with the 69069 linear congruential sequence, regenerates it once and tempers
// it into the output array.
void Random_SeedMT(uint32_t seed);
// The process-wide generator state (read-only; for inspection).
const MersenneTwisterState& Random_State();

// *value modulo divisor; a divisor of 0 gives 0.
uint32_t Base_URem64By32(const uint64_t* value, uint32_t divisor);

// true when the two 16-byte values differ.
bool Guid_NotEqual(const _GUID* a, const _GUID* b);

}  // namespace DiVod
