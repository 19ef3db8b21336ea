#pragma once

// The few direct Win32 calls of the game-data code: code-page conversion, the tick count, the
// executable's path, Base64, the clipboard. Everything else reaches the platform through the
// media library.

#include <cstdint>
#include <string>
#include <vector>

// Message box types and answers, as the system's MessageBoxW takes and gives them.
inline constexpr unsigned int kMessageBoxOk = 0x0;
inline constexpr unsigned int kMessageBoxOkCancel = 0x1;
inline constexpr unsigned int kMessageBoxIconError = 0x10;
inline constexpr unsigned int kMessageBoxSystemModal = 0x1000;

// MultiByteToWideChar of the whole zero-terminated text (flags 0); the system's result, which
// is empty when it cannot convert. Code page 0 is the system's ANSI code page.
std::wstring SystemMultiByteToWide(uint32_t codePage, const char* text);
// WideCharToMultiByte of the whole zero-terminated text (flags 0, no default character).
std::string SystemWideToMultiByte(uint32_t codePage, const wchar_t* text);

uint32_t SystemTickCount();

// GetCurrentProcessId.
uint32_t SystemProcessId();

// CopyFileW over any file of the same name; false when the copy failed.
bool SystemCopyFileReplacing(const std::wstring& from, const std::wstring& to);
// MoveFileExW replacing a file of the same name, the data flushed first; a destination open
// elsewhere for a moment is waited for (200 ms at most). False when it failed.
bool SystemMoveFileReplacing(const std::wstring& from, const std::wstring& to);
// The bytes free to the caller on the current folder's drive (GetDiskFreeSpaceExW); -1 when unknown.
int64_t SystemFreeDiskBytes();

// Full path of the running executable.
std::wstring SystemExecutablePath();

// CryptBinaryToStringA, Base64 without line breaks; false when the system encoder fails.
bool SystemBase64(const uint8_t* bytes, uint32_t count, std::string& out);

// Puts UTF-16 text on the clipboard as Unicode text; false when the clipboard cannot be opened.
bool SystemSetClipboardText(const std::wstring& text);

// PathFileExistsW and PathIsDirectoryW.
bool SystemPathExists(const std::wstring& path);
bool SystemPathIsDirectory(const std::wstring& path);

// The names FindFirstFileW and FindNextFileW give for the pattern, in their order ("." and ".."
// included); empty when nothing matches.
std::vector<std::wstring> SystemFindFileNames(const std::wstring& pattern);
