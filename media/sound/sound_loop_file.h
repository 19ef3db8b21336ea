#pragma once

#include <cstddef>
#include <cstdint>

// The loop text file beside a sound: "<path without its extension>_loop.txt" holding
// LOOPSTART=n and then LOOPEND=n or LOOPLENGTH=n, in UTF-16LE, UTF-16BE or UTF-8 by their BOM,
// else code page 932.
namespace DiVod {

// The loop file's name for a sound path; false when it does not fit in nameUnits units.
bool Sound_MakeLoopFileName(const wchar_t* soundPath, wchar_t* name, size_t nameUnits);
// Parses a loop file's bytes; 0 with the loop (start < end), -1 when they give none.
int Sound_ParseLoopText(const unsigned char* bytes, size_t size, int* loopStart, int* loopEnd);
// Reads the loop file of a sound path; 0 with the loop, -1 when there is none. Logs nothing.
int Sound_ReadLoopFile(const wchar_t* soundPath, int* loopStart, int* loopEnd);

}  // namespace DiVod
