#pragma once

#include <cstdint>

#include "media/base/char_code.h"

// Conversion of characters and strings between character codes. Unicode codes convert by
// arithmetic; the code pages go through tables to and from UTF-16 that are built on first use
// from the platform's decoder.
namespace DiVod {

// The value of the same character in destCode, or 0 when it has none there.
uint32_t CharCode_ConvertChar(uint32_t value, CharCode srcCode, CharCode destCode);

// Converts src into dest (destBytes bytes), always terminating dest when it is given. srcUnits
// limits the code units read from src; negative means up to the terminator. Returns the bytes
// written including the terminator; with a null dest, the bytes the conversion needs within
// destBytes (CharCode_MeasureConvertedString measures without a limit). 0 when
// dest cannot hold even the terminator; -1 for an unrecognised code on both sides.
int CharCode_ConvertString(const void* src, int srcUnits, CharCode srcCode, void* dest, int destBytes,
                           CharCode destCode);

// The bytes a conversion of src needs, terminator included (0 for an unrecognised code). The
// generic path counts room even when only measuring, so the measure is taken against no limit.
int CharCode_MeasureConvertedString(const void* src, int srcUnits, CharCode srcCode, CharCode destCode);

// Builds the tables of one code page now (each is built at most once; thread-safe).
void CharCode_BuildTable(CharCode code);

// Platform: MultiByteToWideChar of the code page with the given flags; returns the UTF-16 units
// written (including the terminator for srcLength -1), or 0 on failure.
int CharCode_MultiByteToWide_PF(unsigned int codePage, unsigned int flags, const char* src, int srcLength,
                                uint16_t* dest, int destUnits);

}  // namespace DiVod
