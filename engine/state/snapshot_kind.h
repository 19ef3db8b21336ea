#pragma once

// The kinds of screen snapshot a game asks for (the map screen, the whole screen) and the request
// that remakes both, apart from the system state so that the picture records name them without it.

#include <cstdint>

inline constexpr int32_t kSnapshotMapScreen = 1;
inline constexpr int32_t kSnapshotWholeScreen = 2;
inline constexpr int32_t kSnapshotRemake = 99;
