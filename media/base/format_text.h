#pragma once

#include <cstdarg>

#include "media/base/char_code.h"

// The library's own printf and scanf engines. The format, the output buffer and every string
// argument may each be in any character code; '%s' arguments in another code are converted on
// the fly. The wide flag says whether the format is narrow (0) or wide (1), which decides the
// code of '%s'/'%c' (the narrow or wide code) and of '%S'/'%C' (the other one).
//
// Arguments are read with their real types: '%p' takes a pointer, '%I' a pointer-sized integer,
// '%ll'/'%I64' 64-bit integers, floats a double.
namespace DiVod {

// Formats into dest, which holds size code units of formatCode. Returns the code units written
// without the terminator; 0 when not even the terminator fits or formatCode is unknown; -1 when
// the decoded format cannot be buffered. dest is terminated whenever the terminator fits.
int CharCode_VFormat(CharCode formatCode, int wideFlag, CharCode narrowCode, CharCode wideCode, void* dest,
                     int size, const void* format, va_list args);
int CharCode_FormatN(CharCode formatCode, int wideFlag, CharCode narrowCode, CharCode wideCode, void* dest,
                     int size, const void* format, ...);
// The unbounded forms (size 0x7FFFFFFF units).
int CharCode_Format(CharCode formatCode, int wideFlag, CharCode narrowCode, CharCode wideCode, void* dest,
                    const void* format, ...);
int CharCode_VFormatUnbounded(CharCode formatCode, int wideFlag, CharCode narrowCode, CharCode wideCode,
                              void* dest, const void* format, va_list args);

// Reads values from source by format (both in code); returns the number of values converted.
int CharCode_VScan(CharCode code, int wideFlag, CharCode narrowCode, CharCode wideCode, const void* source,
                   const void* format, va_list args);
int CharCode_Scan(CharCode code, int wideFlag, CharCode narrowCode, CharCode wideCode, const void* source,
                  const void* format, ...);

}  // namespace DiVod
