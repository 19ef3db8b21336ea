#pragma once

// The few direct Win32 calls of the game-data code: code-page conversion, the tick count, the
// executable's path, Base64, the clipboard. Everything else reaches the platform through the
// media library.

#include <cstdint>
#include <functional>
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

// Gives the next piece of a file's bytes into the text: false when they cannot be had (a source
// that cannot be read), an empty piece after the last.
using FilePieceSource = std::function<bool(std::string& piece)>;
// What became of a whole-file rewrite. In every case but kReplaced the old file is as it was.
enum class FileReplaceResult {
  kReplaced,
  kFailed,  // refused (read-only, a folder, no such folder), or the pieces could not all be had or written
  kInUse,   // another program held the file open, or wrote it, for the whole bounded while
};
// Replaces the file at path whole with the pieces. A path that is a symbolic link (or leads through
// one) rewrites the file it points to, and the link stays. The pieces are written into a file beside
// that file (one short name a file, "~" + a hash of its final path + ".part"), flushed to the disk
// and closed; it then takes the old file's attributes and access rights and is renamed over it (with
// POSIX semantics where the system has them, so that a holder that shares deletion keeps no rename
// out). A rename another program's handle refuses is tried again a bounded number of times, with
// the retry wait between; a file still held is left whole and kInUse given: the old file is never
// written in place, where a write stopped part way would leave it torn. One program at a time
// writes a file: the others wait for it by a named lock, for a bounded while (kInUse after it), and a
// lock its holder left by ending is taken over. A read-only file or a folder fails at once. Whatever
// the result, or an exception of the source, the file beside is gone afterwards, and one that a
// killed write left is taken over by the next.
FileReplaceResult SystemReplaceFileWhole(const std::wstring& path, const FilePieceSource& source);
// The wait between two tries of a rename that another program's handle refused (Sleep by default);
// returns the wait it replaces.
using FileRetryWait = void (*)(uint32_t milliseconds);
FileRetryWait SetFileRetryWait(FileRetryWait wait);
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
