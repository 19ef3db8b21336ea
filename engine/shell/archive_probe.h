#pragma once

// Tells, before the media library is told how to open the game's archives, whether the game
// data is a plain folder or DXA archives and which kind of archive; and the archive key scheme
// (key text, 7-byte key from two CRC-32 values, XOR by position) the start-up needs for it.

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr int32_t kArchiveFormatMissing = -1;     // no archive, no folder of that name
inline constexpr int32_t kArchiveFormatFolder = 0;       // no archive, but a plain data folder
inline constexpr int32_t kArchiveFormatNotArchive = -2;  // the magic is not "DX"
inline constexpr int32_t kArchiveFormatOldVersion = 9;   // another version than 8
inline constexpr int32_t kArchiveFormatPlain = 10;       // version 8, kind 0
inline constexpr int32_t kArchiveFormatKind300 = 11;     // version 8, kind 300
inline constexpr int32_t kArchiveFormatUnknownKind = -3; // version 8, another kind

// The format code of the archive at the UTF-8 path. A file shorter than the 64-byte header
// reads as if the missing bytes were zero.
int32_t ProbeArchiveFormat(const std::string& path);

// The archive key text of the kinds that carry a built-in key (format codes 10 and 11: 30 and 40
// single-byte characters, built here from their character codes); empty for any other code.
std::string BuiltInArchiveKeyText(int32_t formatCode);

// The CRC-32 of zlib and PNG.
uint32_t ArchiveCrc32(const void* data, size_t length);

// The 7-byte key of a key text: bytes 0-3 the CRC-32 of the even-indexed bytes, 4-6 the low
// three bytes of that of the odd-indexed ones. Length 0 measures the text up to its terminator;
// a text shorter than 4 bytes gets "QMTWPKSE" appended first.
void MakeArchiveKey(const void* text, size_t length, unsigned char key[7]);

// Byte i of the buffer XORed with key[(position + i) mod 7]; nothing without a key.
void XorWithKey(void* buffer, const unsigned char* key, int64_t size, int64_t position);
