#include <windows.h>
// wincrypt.h needs the types of windows.h first.
#include <wincrypt.h>
#include <shlwapi.h>

#include <cstring>
#include <vector>

#include "engine/data/system_calls.h"

std::wstring SystemMultiByteToWide(uint32_t codePage, const char* text) {
  if (text == nullptr) return std::wstring();
  int units = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
  if (units <= 0) return std::wstring();
  std::wstring result(static_cast<size_t>(units), L'\0');
  units = MultiByteToWideChar(codePage, 0, text, -1, result.data(), units);
  if (units <= 0) return std::wstring();
  result.resize(static_cast<size_t>(units) - 1);  // the terminator was counted
  return result;
}

std::string SystemWideToMultiByte(uint32_t codePage, const wchar_t* text) {
  if (text == nullptr) return std::string();
  int bytes = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string result(static_cast<size_t>(bytes), '\0');
  bytes = WideCharToMultiByte(codePage, 0, text, -1, result.data(), bytes, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  result.resize(static_cast<size_t>(bytes) - 1);
  return result;
}

uint32_t SystemTickCount() { return GetTickCount(); }

uint32_t SystemProcessId() { return GetCurrentProcessId(); }

bool SystemCopyFileReplacing(const std::wstring& from, const std::wstring& to) {
  return CopyFileW(from.c_str(), to.c_str(), FALSE) != 0;
}

bool SystemMoveFileReplacing(const std::wstring& from, const std::wstring& to) {
  // A file that is open cannot be replaced, and a program that has just swapped in the same file
  // (another game started from the same folder writing Game.ini) holds it open for a moment after:
  // a refusal is tried again for up to 200 ms before it stands.
  constexpr int kRetries = 40;
  constexpr DWORD kRetryWaitMs = 5;
  for (int retry = 0;; ++retry) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) return true;
    const DWORD error = GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || retry == kRetries) return false;
    Sleep(kRetryWaitMs);
  }
}

int64_t SystemFreeDiskBytes() {
  ULARGE_INTEGER available{};
  if (GetDiskFreeSpaceExW(nullptr, &available, nullptr, nullptr) == 0) return -1;
  return static_cast<int64_t>(available.QuadPart);
}

std::wstring SystemExecutablePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::wstring();
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    if (buffer.size() >= 32768) return std::wstring(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

bool SystemBase64(const uint8_t* bytes, uint32_t count, std::string& out) {
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  out.clear();
  if (count == 0) return true;
  DWORD size = 0;
  if (!CryptBinaryToStringA(bytes, count, flags, nullptr, &size) || size == 0) return false;
  std::string text(size, '\0');
  if (!CryptBinaryToStringA(bytes, count, flags, text.data(), &size)) return false;
  text.resize(std::strlen(text.c_str()));
  out = std::move(text);
  return true;
}

bool SystemSetClipboardText(const std::wstring& text) {
  if (!OpenClipboard(nullptr)) return false;
  // Four bytes a character as the player always reserved; the UTF-16 text needs two.
  const size_t bytes = 4 * (text.size() + 1);
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, bytes);
  if (block == nullptr) {
    CloseClipboard();
    return false;
  }
  std::memset(block, 0, bytes);
  std::memcpy(block, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  EmptyClipboard();
  bool stored = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
  if (!stored) GlobalFree(block);
  CloseClipboard();
  return stored;
}

bool SystemPathExists(const std::wstring& path) { return PathFileExistsW(path.c_str()) != FALSE; }

bool SystemPathIsDirectory(const std::wstring& path) { return PathIsDirectoryW(path.c_str()) != FALSE; }

std::vector<std::wstring> SystemFindFileNames(const std::wstring& pattern) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  const HANDLE find = FindFirstFileW(pattern.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    names.emplace_back(found.cFileName);
  } while (FindNextFileW(find, &found) != FALSE);
  FindClose(find);
  return names;
}
