#pragma once

// The direct Win32 calls of the runtime state: the cursor confinement and the Windows version.

#include <cstdint>

// The screen position of the client area's top-left corner of the window; false when unknown.
bool ClientOriginOnScreen(void* window, int32_t& x, int32_t& y);
// Confines the cursor to the rectangle, or releases it (confine false).
void ConfineCursor(bool confine, int32_t left, int32_t top, int32_t right, int32_t bottom);
// Fills the 148-byte version record, its size field set first.
void ReadOsVersion(uint8_t* record, int32_t size);
