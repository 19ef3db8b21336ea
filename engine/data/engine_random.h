#pragma once

// The engine's own random numbers: Park and Miller's minimal standard generator with values 1 to
// 2,000,000,000, seeded from the system tick count on first use.

#include <cstdint>

// Mode 0: the next value; mode 2: sets the state to value and returns it; any other mode returns
// the state unchanged (mode 1 reads it for save data and input replay). A result of 0 reseeds
// the state from the tick count and returns that instead.
uint32_t EngineRandom(int32_t mode, uint32_t value = 0);

// Seam for the tick count that seeds the generator; null restores the system's. Tests set a
// fixed one.
using TickCountSource = uint32_t (*)();
TickCountSource SetEngineRandomTickSource(TickCountSource source);
