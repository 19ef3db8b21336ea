#include <windows.h>
// wincrypt.h needs the types of windows.h first.
#include <wincrypt.h>
#include <shlwapi.h>

#include <algorithm>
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

namespace {

// FNV-1a over the path with its letters in one case: the system's names do not tell cases apart.
uint64_t PathHash(const std::wstring& path) {
  std::wstring folded = path;
  if (!folded.empty()) CharLowerBuffW(folded.data(), static_cast<DWORD>(folded.size()));
  uint64_t hash = 14695981039346656037ull;
  for (const wchar_t unit : folded) {
    hash ^= static_cast<uint16_t>(unit);
    hash *= 1099511628211ull;
  }
  return hash;
}

std::wstring Hex(uint64_t value, int digits) {
  static constexpr wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring text(static_cast<size_t>(digits), L'0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = kDigits[value & 0xF];
  return text;
}

std::wstring FullPath(const std::wstring& path) {
  const DWORD units = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (units == 0) return std::wstring();
  std::wstring full(units, L'\0');
  const DWORD written = GetFullPathNameW(path.c_str(), units, full.data(), nullptr);
  if (written == 0 || written >= units) return std::wstring();
  full.resize(written);
  return full;
}

// The form of a full path that the system takes past MAX_PATH too.
std::wstring LongForm(const std::wstring& full) {
  if (full.size() < MAX_PATH || full.rfind(L"\\\\?\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// Holds the named lock of one file beside while it lives. A lock its holder left by ending is
// taken over as it stands: the file beside is written anew.
class FileLock {
 public:
  explicit FileLock(const std::wstring& name) : mutex(CreateMutexW(nullptr, FALSE, name.c_str())) {
    if (mutex == nullptr) return;
    const DWORD waited = WaitForSingleObject(mutex, INFINITE);
    held = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  }
  ~FileLock() {
    if (held) ReleaseMutex(mutex);
    if (mutex != nullptr) CloseHandle(mutex);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Held() const { return held; }

 private:
  HANDLE mutex;
  bool held = false;
};

bool WriteAll(HANDLE file, const char* bytes, size_t count) {
  while (count > 0) {
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(count, 1u << 20));
    DWORD written = 0;
    if (WriteFile(file, bytes, piece, &written, nullptr) == 0 || written != piece) return false;
    bytes += piece;
    count -= piece;
  }
  return true;
}

bool CopyRange(HANDLE from, HANDLE to, int64_t start, int64_t end) {
  LARGE_INTEGER at{};
  at.QuadPart = start;
  if (SetFilePointerEx(from, at, nullptr, FILE_BEGIN) == 0 || SetFilePointerEx(to, at, nullptr, FILE_BEGIN) == 0)
    return false;
  std::vector<char> buffer(1u << 16);
  for (int64_t left = end - start; left > 0;) {
    const DWORD want = static_cast<DWORD>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
    DWORD read = 0;
    if (ReadFile(from, buffer.data(), want, &read, nullptr) == 0 || read != want) return false;
    if (!WriteAll(to, buffer.data(), read)) return false;
    left -= read;
  }
  return true;
}

bool SetLength(HANDLE file, int64_t length) {
  LARGE_INTEGER at{};
  at.QuadPart = length;
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(file) != 0;
}

// The old file written over from the whole file beside, for an old file another program holds
// open (as a plain write would, beside its reader). The added length is written first: when the
// disk cannot hold it the old file is cut back to its length, untouched; the rest overwrites
// room the old file already has.
bool WriteOverInPlace(const std::wstring& target, HANDLE part) {
  const HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER oldSize{}, newSize{};
  bool done = GetFileSizeEx(file, &oldSize) != 0 && GetFileSizeEx(part, &newSize) != 0;
  if (done && newSize.QuadPart > oldSize.QuadPart) {
    done = CopyRange(part, file, oldSize.QuadPart, newSize.QuadPart) && FlushFileBuffers(file) != 0;
    if (!done) SetLength(file, oldSize.QuadPart);
  }
  done = done && CopyRange(part, file, 0, std::min(oldSize.QuadPart, newSize.QuadPart)) &&
         SetLength(file, newSize.QuadPart) && FlushFileBuffers(file) != 0;
  CloseHandle(file);
  return done;
}

// Gives the file beside the old file's attributes and access rights, which a rename would lose.
void TakeOldFileIdentity(HANDLE part, const std::wstring& target, DWORD attributes) {
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = (attributes & kKept) != 0 ? attributes & kKept : FILE_ATTRIBUTE_NORMAL;
  SetFileInformationByHandle(part, FileBasicInfo, &basic, sizeof(basic));
  DWORD needed = 0;
  GetFileSecurityW(target.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  if (needed == 0) return;
  std::vector<uint8_t> descriptor(needed);
  if (GetFileSecurityW(target.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), needed, &needed) != 0)
    SetKernelObjectSecurity(part, DACL_SECURITY_INFORMATION, descriptor.data());
}

bool RenameOver(HANDLE part, const std::wstring& target) {
  const size_t nameBytes = target.size() * sizeof(wchar_t);
  std::vector<uint8_t> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  FILE_RENAME_INFO* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(info->FileName, target.data(), nameBytes);
  return SetFileInformationByHandle(part, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != 0;
}

}  // namespace

bool SystemReplaceFileWhole(const std::wstring& path, const FilePieceSource& source) {
  const std::wstring full = FullPath(path);
  const size_t separator = full.find_last_of(L"\\/");
  if (full.empty() || separator == std::wstring::npos || separator + 1 == full.size()) return false;
  // A refusal no retry cures fails at once, as a plain write there fails.
  const DWORD attributes = GetFileAttributesW(LongForm(full).c_str());
  const bool existed = attributes != INVALID_FILE_ATTRIBUTES;
  if (existed && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) return false;
  // A short name of its own for each file, so that a path a plain write reaches takes the file
  // beside too, and one name, so that a killed write leaves one file beside that the next takes.
  const std::wstring partFull = full.substr(0, separator + 1) + L"~" + Hex(PathHash(full), 8) + L".part";
  const std::wstring part = LongForm(partFull);
  const std::wstring target = LongForm(full);
  const FileLock lock(L"Local\\GameFileWrite." + Hex(PathHash(partFull), 16));
  if (!lock.Held()) return false;
  SetFileAttributesW(part.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(part.c_str());
  const HANDLE file = CreateFileW(part.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC | READ_CONTROL,
                                  0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool written = true;
  for (std::string piece; written;) {
    piece.clear();
    written = source(piece);
    if (!written || piece.empty()) break;
    written = WriteAll(file, piece.data(), piece.size());
  }
  written = written && FlushFileBuffers(file) != 0;
  bool swapped = false;
  if (written) {
    if (existed) TakeOldFileIdentity(file, target, attributes);
    swapped = RenameOver(file, target);
    if (!swapped && existed) {
      const DWORD error = GetLastError();
      if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) swapped = WriteOverInPlace(target, file);
    }
  }
  CloseHandle(file);
  // After a rename the name is free; else the file beside goes.
  DeleteFileW(part.c_str());
  return swapped;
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
