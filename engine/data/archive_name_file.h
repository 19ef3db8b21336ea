#pragma once

// The auxiliary file that an encrypted game ships beside its archives: it gives the name text
// the shell opens the archives with, and the archives' file extension.
//
// Layout (273 bytes): byte 0 the seed, byte 1 the name length L, byte 2 the extension index,
// bytes 3 to 15 filler; bytes 16 to 271 scrambled by one step-1 pass seeded with byte 0; name
// byte i at 16 + i x (256 / L); byte 272 holds 0x5A when the file is valid.

#include <cstdint>
#include <string>

// Candidates, tried name by name, each with every extension in order.
inline constexpr const char* kArchiveNameFileBases[] = {"Game", "List", "Data2", "GameFile", "BasicData2"};
inline constexpr const char* kArchiveExtensions[] = {".zorv",   ".data",    ".pak", ".bin",
                                                     ".assets", ".content", ".res", ".resource"};

// Mode -1 searches the executable's folder, mode 0 the data folder beside it. The name text, or
// an empty text (and archiveExtension unchanged) when no candidate exists, the file does not
// validate, or the mode is another.
std::string ReadArchiveNameFile(int32_t mode, std::string& archiveExtension);

// The same search in a given folder (wide path with its trailing separator).
std::string ReadArchiveNameFileInFolder(const std::wstring& folder, std::string& archiveExtension);
