#pragma once

// The picture-watch line of a delayed picture operation: built when the operation is queued, so
// that it names the command that asked for it, and written when the operation runs.

#include <cstdint>
#include <string>

class PictureRecord;

inline constexpr int32_t kWatchShow = 0;
inline constexpr int32_t kWatchMove = 1;
inline constexpr int32_t kWatchErase = 2;

// The line for record (UTF-8), empty unless the debug window is open and its number is watched.
std::string LogPictureWatch(const PictureRecord& record, int32_t kind);

// "# PictureWatch=> n <name>" with the place of the running command, as both the picture command
// and the queued operations write it.
std::string PictureWatchLine(int32_t number, const std::string& name);
