/*
 * Wraps the Win32 calls for cursor confinement, window position and system version, so that
 * callers pass plain integers and an untyped window pointer.
 */
#include "engine/state/shell_platform.h"

#include <windows.h>

#include <cstring>

bool ClientOriginOnScreen(void* window, int32_t& x, int32_t& y) {
  POINT corner{0, 0};
  // On failure x and y keep the caller's values.
  if (window == nullptr || !ClientToScreen(static_cast<HWND>(window), &corner)) return false;
  x = corner.x;
  y = corner.y;
  return true;
}

void ConfineCursor(bool confine, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!confine) {
    ClipCursor(nullptr);
    return;
  }
  const RECT area{left, top, right, bottom};
  ClipCursor(&area);
}

void ReadOsVersion(uint8_t* record, int32_t size) {
  static_assert(sizeof(OSVERSIONINFOA) == 148, "the version record is 148 bytes");
  // A record too small for the structure is left untouched instead of being written past its end.
  if (size < static_cast<int32_t>(sizeof(OSVERSIONINFOA))) return;
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  GetVersionExA(&info);
#pragma GCC diagnostic pop
  std::memcpy(record, &info, sizeof info);
}
