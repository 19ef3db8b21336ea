#pragma once

// The process-wide list of common events (index = ID), its file "BasicData/CommonEvent.dat" and
// the import of further common events from a ".common" file during play.
//
// CommonEvent.dat: a 10-byte header (seeds at 0, 3, 9; check byte 2; "Z", "O", "R", "V" at 1, 4,
// 5, 7 and 'C' at 8 when plain; 'U' at 6 for UTF-8), the version byte 0x8F, 0x90 or 0xC9, an i32
// record count, the records, and an end byte 0x8F or 0x90.
// An import file: an i32 magic (0x030C386C: texts in the game's code page; 0x030C386D: UTF-8),
// an i32 record count and the records; no header, no scrambling, no sum.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/common_event.h"

extern std::vector<CommonEvent> CommonEventList;

// Grows the list with new records or cuts it, then sets every entry's ID to its index.
void ResizeCommonEventList(int32_t count);

// Reads the file (a name under the data folder prefix, "BasicData/CommonEvent.dat") into the
// list; entries keep their storage and are read over. 1 when the whole file was read, 0 on
// failure (the list keeps what was read so far).
int32_t LoadCommonEvents(const std::string& fileName);

inline constexpr int32_t kCommonImportMagicCodePage = 0x030C386C;
inline constexpr int32_t kCommonImportMagicUtf8 = 0x030C386D;

// Reads the records of an import file into the entries from startIndex on, growing the list as
// records arrive. Reading stops at the first damaged record, which is dropped with every record
// after it, so no half-read record reaches the list. The number of records imported, or -1 when
// the file cannot be opened or is not an import file.
int32_t ImportCommonEvents(const std::string& path, int32_t startIndex);

// Whether the common event at index should run in parallel now: start kind 3 always, start kind
// 2 while its condition holds, any other kind never.
bool CommonEventShouldRun(int32_t index);
