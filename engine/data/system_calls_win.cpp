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

namespace {

// A writer of the same file waits this long for the one before it: a write holds the lock for the
// time of one file's bytes, so a holder past it is stopped (a debugger, a hung program).
constexpr DWORD kLockWaitMs = 5000;
// A holder of the old file (a virus scanner, the search indexer, a sync client) is given this many
// tries of the rename, kRenameRetryWaitMs apart, to let go.
constexpr int kRenameTries = 20;
constexpr uint32_t kRenameRetryWaitMs = 100;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

void SleepRetryWait(uint32_t milliseconds) { Sleep(milliseconds); }

FileRetryWait retryWait = &SleepRetryWait;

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

// A handle of the system closed when it goes out of scope, on every way out.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle) : handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~ScopedHandle() {
    if (handle != nullptr) CloseHandle(handle);
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  HANDLE Get() const { return handle; }
  explicit operator bool() const { return handle != nullptr; }

 private:
  HANDLE handle;
};

// The path of the file itself, every symbolic link on the way followed, so that a rewrite replaces
// the file a link points to and not the link; the full path as it is when there is no file yet.
std::wstring FinalPath(const std::wstring& full) {
  const ScopedHandle file(CreateFileW(LongForm(full).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return full;
  std::wstring final(MAX_PATH, L'\0');
  DWORD units = GetFinalPathNameByHandleW(file.Get(), final.data(), static_cast<DWORD>(final.size()), 0);
  if (units >= final.size()) {
    final.resize(units);
    units = GetFinalPathNameByHandleW(file.Get(), final.data(), static_cast<DWORD>(final.size()), 0);
  }
  if (units == 0 || units >= final.size()) return full;
  final.resize(units);
  if (final.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + final.substr(8);
  if (final.rfind(L"\\\\?\\", 0) == 0) return final.substr(4);
  return final;
}

// Holds the named lock of one file while it lives. A lock its holder left by ending is taken over
// as it stands: the file beside is written anew.
class FileLock {
 public:
  explicit FileLock(const std::wstring& name) : mutex(CreateMutexW(nullptr, FALSE, name.c_str())) {
    if (!mutex) return;
    const DWORD waited = WaitForSingleObject(mutex.Get(), kLockWaitMs);
    held = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  }
  ~FileLock() {
    if (held) ReleaseMutex(mutex.Get());
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Created() const { return static_cast<bool>(mutex); }
  bool Held() const { return held; }

 private:
  ScopedHandle mutex;
  bool held = false;
};

// The file beside the one rewritten, deleted at its end unless it was renamed over the old file, on
// every way out (an exception of the source too). It is written through one handle, closed before
// the rename, and renamed through a second that takes only deletion and what the old file's
// identity needs and shares everything: no writer holds the swapped-in file open for writing, which
// would refuse every reader that does not share writing. The second is opened with the first,
// before the file takes the old one's access rights, which need not grant it.
class PartFile {
 public:
  explicit PartFile(const std::wstring& path) : path(path) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());  // what a killed write left
    writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (writer == INVALID_HANDLE_VALUE) return;
    renamer = CreateFileW(path.c_str(), DELETE | WRITE_DAC | FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  ~PartFile() {
    CloseWriter();
    if (!renamed && renamer != INVALID_HANDLE_VALUE) {
      FILE_DISPOSITION_INFO gone{};
      gone.DeleteFile = TRUE;
      SetFileInformationByHandle(renamer, FileDispositionInfo, &gone, sizeof(gone));
    }
    if (renamer != INVALID_HANDLE_VALUE) CloseHandle(renamer);
    if (!renamed) DeleteFileW(path.c_str());  // where no handle could mark it
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  bool Opened() const { return writer != INVALID_HANDLE_VALUE && renamer != INVALID_HANDLE_VALUE; }
  HANDLE Writer() const { return writer; }
  HANDLE Renamer() const { return renamer; }
  void CloseWriter() {
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    writer = INVALID_HANDLE_VALUE;
  }
  // The file is the old one's now. Closed at once: until then the deletion it holds refuses a
  // reader that does not share deletion, as the handle of every rename does.
  void Renamed() {
    renamed = true;
    CloseHandle(renamer);
    renamer = INVALID_HANDLE_VALUE;
  }

 private:
  std::wstring path;
  HANDLE writer = INVALID_HANDLE_VALUE;
  HANDLE renamer = INVALID_HANDLE_VALUE;
  bool renamed = false;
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

bool WritePieces(HANDLE file, const FilePieceSource& source) {
  for (std::string piece;;) {
    piece.clear();
    if (!source(piece)) return false;
    if (piece.empty()) return FlushFileBuffers(file) != 0;
    if (!WriteAll(file, piece.data(), piece.size())) return false;
  }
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

// The rename classes of SetFileInformationByHandle; the SDK names the second only for later
// systems than the one this program is built for.
constexpr FILE_INFO_BY_HANDLE_CLASS kRenameInfo = FileRenameInfo;
constexpr FILE_INFO_BY_HANDLE_CLASS kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;  // FILE_RENAME_FLAG_REPLACE_IF_EXISTS
constexpr DWORD kRenamePosixSemantics = 0x2;   // FILE_RENAME_FLAG_POSIX_SEMANTICS

bool SetRename(HANDLE part, const std::wstring& target, FILE_INFO_BY_HANDLE_CLASS kind) {
  const size_t nameBytes = target.size() * sizeof(wchar_t);
  std::vector<uint8_t> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  FILE_RENAME_INFO* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  if (kind == kRenameInfoEx) {
    // The flags share the first member's place.
    const DWORD flags = kRenameReplaceIfExists | kRenamePosixSemantics;
    std::memcpy(buffer.data(), &flags, sizeof(flags));
  } else {
    info->ReplaceIfExists = TRUE;
  }
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(info->FileName, target.data(), nameBytes);
  return SetFileInformationByHandle(part, kind, info, static_cast<DWORD>(buffer.size())) != 0;
}

// A rename with POSIX semantics replaces a file whose holders share deletion; a system without
// them refuses the class, and the plain rename is used.
bool RenameOver(HANDLE part, const std::wstring& target) {
  if (SetRename(part, target, kRenameInfoEx)) return true;
  const DWORD error = GetLastError();
  if (error != ERROR_INVALID_PARAMETER && error != ERROR_INVALID_FUNCTION && error != ERROR_NOT_SUPPORTED &&
      error != ERROR_CALL_NOT_IMPLEMENTED)
    return false;
  return SetRename(part, target, kRenameInfo);
}

bool HeldByAnother(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
         error == ERROR_USER_MAPPED_FILE || error == ERROR_LOCK_VIOLATION;
}

// Renames the whole file beside over the old one, giving a holder of the old file a bounded number
// of tries to let go.
FileReplaceResult SwapIn(PartFile& part, const std::wstring& target) {
  for (int attempt = 1;; ++attempt) {
    if (RenameOver(part.Renamer(), target)) {
      part.Renamed();
      return FileReplaceResult::kReplaced;
    }
    const DWORD error = GetLastError();
    if (!HeldByAnother(error) || GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES)
      return FileReplaceResult::kFailed;
    if (attempt == kRenameTries) break;
    retryWait(kRenameRetryWaitMs);
  }
  // A refusal of the file's access rights is not reported as a holder's: a file that may be
  // deleted (a mapping holds it) or that another handle does not share is in use.
  const ScopedHandle deletable(
      CreateFileW(target.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return deletable || GetLastError() == ERROR_SHARING_VIOLATION ? FileReplaceResult::kInUse
                                                                : FileReplaceResult::kFailed;
}

}  // namespace

FileRetryWait SetFileRetryWait(FileRetryWait wait) {
  const FileRetryWait previous = retryWait;
  retryWait = wait != nullptr ? wait : &SleepRetryWait;
  return previous;
}

FileReplaceResult SystemReplaceFileWhole(const std::wstring& path, const FilePieceSource& source) {
  const std::wstring full = FinalPath(FullPath(path));
  const size_t separator = full.find_last_of(L"\\/");
  if (full.empty() || separator == std::wstring::npos || separator + 1 == full.size())
    return FileReplaceResult::kFailed;
  // A short name of its own for each file, so that a path a plain write reaches takes the file
  // beside too, and one name, so that a killed write leaves one file beside that the next takes.
  const std::wstring partFull = full.substr(0, separator + 1) + L"~" + Hex(PathHash(full), 8) + L".part";
  const FileLock lock(L"Local\\GameFileWrite." + Hex(PathHash(partFull), 16));
  if (!lock.Held()) return lock.Created() ? FileReplaceResult::kInUse : FileReplaceResult::kFailed;
  // Looked at in the lock, where no other writer of ours makes or changes the file. A refusal no
  // retry cures fails at once, as a plain write there fails.
  const std::wstring target = LongForm(full);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  const bool existed = attributes != INVALID_FILE_ATTRIBUTES;
  if (existed && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
    return FileReplaceResult::kFailed;
  PartFile part(LongForm(partFull));
  if (!part.Opened() || !WritePieces(part.Writer(), source)) return FileReplaceResult::kFailed;
  part.CloseWriter();
  if (existed) TakeOldFileIdentity(part.Renamer(), target, attributes);
  return SwapIn(part, target);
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
