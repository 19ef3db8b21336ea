/*
 * Keeps one generator state for the whole process, which is seeded on first use and then stepped,
 * overwritten or only read, depending on the mode.
 */
#include "engine/data/engine_random.h"

#include "engine/data/system_calls.h"

namespace {

constexpr uint64_t kModulus = 2147483647;  // 2^31 - 1
constexpr uint64_t kMultiplier = 16807;
constexpr uint32_t kLargestValue = 2000000000;

TickCountSource tickSource = nullptr;
uint32_t randomState = 0;
bool randomSeeded = false;

uint32_t TickCount() { return tickSource != nullptr ? tickSource() : SystemTickCount(); }

}  // namespace

uint32_t EngineRandom(int32_t mode, uint32_t value) {
  if (!randomSeeded) {
    randomState = TickCount();
    randomSeeded = true;
  }
  if (mode == 0) {
    // The 64-bit multiplier widens the product, which could overflow 32 bits. Values above the
    // limit are stepped again; from state 1 the next value is 16807.
    do {
      randomState = static_cast<uint32_t>(randomState * kMultiplier % kModulus);
    } while (randomState > kLargestValue);
  } else if (mode == 2) {
    randomState = value;
  }
  if (randomState == 0) randomState = TickCount();
  return randomState;
}

TickCountSource SetEngineRandomTickSource(TickCountSource source) {
  TickCountSource previous = tickSource;
  tickSource = source;
  return previous;
}
