/*
 * Gathers small helpers for paths, files, text and number conversion that mostly stand alone. The
 * file writers share one path: WriteTextFile goes through ReplaceFileWhole, folder moves go
 * through CopyFileWhole, and both end in SystemReplaceFileWhole, whose result RewriteOf turns into
 * a FileRewrite. Text is UTF-8 in the narrow strings and is widened just before a file system or
 * system call. CreateFolderPath and SetCurrentFolder change the current folder of the whole
 * process, which relative names such as that of the error log depend on.
 */
#include "engine/data/engine_utilities.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <memory>
#include <system_error>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/interpreter_services.h"
#include "engine/data/system_calls.h"
#include "engine/data/text_conversion.h"
#include "engine/state/engine_globals.h"
#include "engine/state/error_report.h"
#include "media/base/message_box.h"

namespace fs = std::filesystem;

namespace {

constexpr wchar_t kErrorLogNameW[] = L"Game_ErrorLog.txt";
constexpr char kNetDownloadFolder[] = "_NetDownloadData";

std::wstring WithTrailingSeparator(std::wstring path) {
  if (path.empty() || (path.back() != L'\\' && path.back() != L'/')) path += L'\\';
  return path;
}

std::wstring LowerCase(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// Works depth first and stops at the first failure, so entries moved before it stay in the
// destination and the rest stay in the source.
bool MoveFolderContentsWide(const std::wstring& source, const std::wstring& destination) {
  const std::wstring from = WithTrailingSeparator(source);
  const std::wstring to = WithTrailingSeparator(destination);
  std::error_code error;
  if (!fs::is_directory(fs::path(from), error)) return false;
  // A folder moved onto itself would have each file copied over itself and then deleted. Case is
  // ignored because Windows file names normally ignore it.
  if (LowerCase(from) == LowerCase(to)) return false;
  // Creates a single level, so the parent must exist; a folder that is already there is not an
  // error.
  fs::create_directory(fs::path(to), error);
  if (error) return false;
  fs::directory_iterator entries(fs::path(from), error);
  if (error) return false;
  for (const fs::directory_entry& entry : entries) {
    const std::wstring name = entry.path().filename().wstring();
    if (name.empty() || name[0] == L'.') continue;
    if (entry.is_directory(error)) {
      if (!MoveFolderContentsWide(from + name, to + name)) return false;
      // Removes only an empty folder. An entry starting with '.' that was left inside makes this
      // fail and ends the whole move.
      if (!fs::remove(entry.path(), error) || error) return false;
    } else {
      if (!CopyFileWhole(from + name, to + name)) return false;
      // The source file is deleted only after its copy has succeeded, so a failure leaves at least
      // one whole file.
      if (!fs::remove(entry.path(), error) || error) return false;
    }
  }
  return true;
}

// The extension must have at least three characters, which IsMovieFileName ensures before the
// call. Only ASCII letters are folded, independent of the locale.
bool HasMovieExtension(std::string_view extension) {
  static constexpr std::array<std::string_view, 4> kExtensions = {"avi", "mp4", "mpg", "ogv"};
  for (std::string_view known : kExtensions) {
    bool same = true;
    for (size_t i = 0; i < 3; ++i) {
      const char c = extension[i] >= 'A' && extension[i] <= 'Z' ? static_cast<char>(extension[i] - 'A' + 'a')
                                                                : extension[i];
      same = same && c == known[i];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace

std::string FormatText(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list copy;
  // The measuring call uses up the list it is given, so it gets a copy and the original stays
  // fresh for the real formatting.
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (length > 0) {
    // One extra character makes room for the terminating zero that vsnprintf writes; the second
    // resize cuts it off again. A length of zero or an error leaves the text empty.
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<size_t>(length));
  }
  va_end(arguments);
  return text;
}

std::string OutsideGameFolderText() {
  return GetMessageText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)");
}

// Judges the characters of the path alone and never looks at the disk. An empty path passes.
bool IsPathInsideGameFolder(int32_t /*strictness*/, std::string_view path) {
  // A leading separator names the root of the drive or, doubled, another computer.
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return false;
  const size_t parent = path.find("..", 1);
  if (parent != std::string_view::npos) return false;
  if (path.find(':') != std::string_view::npos) return false;
  if (path.find('%') != std::string_view::npos) return false;
  // This also refuses a path starting with "../", which the search from index 1 lets through, and
  // a folder name that ends in a dot, as in "a./b".
  if (path.find("./") != std::string_view::npos || path.find(".\\") != std::string_view::npos) return false;
  return true;
}

bool SetCurrentFolder(const std::string& folder) {
  std::error_code error;
  fs::current_path(fs::path(std::wstring(Utf8ToWide(folder))), error);
  return !error;
}

std::string CreateFolderPath(const std::string& path, const std::string& baseFolder) {
  SetCurrentFolder(baseFolder);
  // Separators are unified first so that the loop needs to look for '/' only. Removing ".." turns
  // "../x" into "/x", whose empty first segment is skipped, so the path still starts at the base.
  const std::string cleanPath = ReplaceAll(ReplaceAll(path, "\\", "/"), "..", "");
  const std::string base = ReplaceAll(baseFolder, "//", "/");
  // Every level is named from the base, so a leading or doubled separator never reaches the
  // drive's root.
  std::string running = base.empty() || base.back() == '/' || base.back() == '\\' ? base : base + "/";
  if (cleanPath.size() > 1) {
    size_t segmentStart = 0;
    // For "Save/Sub/a.txt" under "C:/Game" this creates "C:/Game/Save/" and "C:/Game/Save/Sub/",
    // and "a.txt" is returned. Only segments followed by a separator become folders, so a last
    // folder needs a trailing one.
    for (size_t separator = cleanPath.find('/'); separator != std::string::npos;
         separator = cleanPath.find('/', segmentStart)) {
      const std::string segment = cleanPath.substr(segmentStart, separator - segmentStart);
      segmentStart = separator + 1;
      if (segment.empty()) continue;
      running += segment + "/";
      std::error_code error;
      fs::create_directory(fs::path(std::wstring(Utf8ToWide(running))), error);  // an existing level is fine
    }
  }
  SetCurrentFolder(base);
  const size_t last = cleanPath.rfind('/');
  return last == std::string::npos ? cleanPath : cleanPath.substr(last + 1);
}

int32_t MoveFolderContents(const char* sourceFolder, const char* destinationFolder) {
  if (sourceFolder == nullptr || destinationFolder == nullptr) return 0;
  const std::wstring source = SystemMultiByteToWide(0, sourceFolder);
  const std::wstring destination = SystemMultiByteToWide(0, destinationFolder);
  return MoveFolderContentsWide(source, destination) ? 1 : 0;
}

void ApplyNetDownloadData() {
  // Wide paths throughout, so names the system code page cannot hold are moved too.
  const std::wstring dataFolder = WithTrailingSeparator(Utf8ToWide(DataFolderPath));
  const std::wstring download = dataFolder + Utf8ToWide(kNetDownloadFolder);
  std::error_code error;
  if (!fs::is_directory(fs::path(download + L"\\"), error)) return;
  // The result is not checked: after a partial move the folder is not empty, the plain remove
  // below leaves it, and the next call takes up the rest.
  MoveFolderContentsWide(download, dataFolder.substr(0, dataFolder.size() - 1));
  fs::remove(fs::path(download), error);  // only when it is empty now
}

bool AppendErrorLog(const std::string& text) {
  bool opened = true;
  FILE* log = _wfopen(kErrorLogNameW, L"at");
  if (log == nullptr) {
    // The entry is still written to the new log in this case, so a false result does not by itself
    // mean that the text was lost.
    opened = false;
    _wremove(kErrorLogNameW);
    log = _wfopen(kErrorLogNameW, L"wt");
    if (log == nullptr) return false;
  }
  std::fputs(text.c_str(), log);
  std::fputs("\n", log);
  std::fclose(log);
  return opened;
}

namespace {

FileRewrite RewriteOf(FileReplaceResult result) {
  return FileRewrite{result == FileReplaceResult::kReplaced, result == FileReplaceResult::kInUse};
}

}  // namespace

FileRewrite ReplaceFileWhole(const std::wstring& path, std::string_view bytes, bool textMode) {
  std::string text;
  if (textMode) {
    text.reserve(bytes.size() + bytes.size() / 16);
    for (const char c : bytes) {
      // A CR is added before every line feed without a look at what precedes it, so callers should
      // pass bare line feeds: "\r\n" would be stored as "\r\r\n".
      if (c == '\n') text.push_back('\r');
      text.push_back(c);
    }
    // The view now points into the local text, which lives until the replacement below has
    // finished.
    bytes = text;
  }
  bool given = false;
  return RewriteOf(SystemReplaceFileWhole(path, [&](std::string& piece) {
    // All bytes go out in the first call; the flag keeps later calls from handing them over again.
    if (!given) piece.assign(bytes);
    given = true;
    return true;
  }));
}

FileRewrite CopyFileWhole(const std::wstring& from, const std::wstring& to) {
  const std::unique_ptr<FILE, int (*)(FILE*)> source(_wfopen(from.c_str(), L"rb"), &std::fclose);
  // A source that cannot be opened gives a result that is neither written nor in use, and the
  // destination is not touched.
  if (source == nullptr) return FileRewrite{};
  return RewriteOf(SystemReplaceFileWhole(to, [file = source.get()](std::string& piece) {
    piece.resize(size_t{1} << 16);
    // The piece shrinks to what was read, so it is empty at the end of the file. Only a read error
    // returns false, which keeps a short read from passing for the end.
    piece.resize(std::fread(piece.data(), 1, piece.size(), file));
    return std::ferror(file) == 0;
  }));
}

std::string FileInUseText() {
  return GetMessageText(
      L"ほかのプログラムがこのファイルを使用中です。そのプログラムを閉じてから、もう一度お試し下さい。");
}

bool WriteTextFile(const std::string& text, const std::string& path) {
  const FileRewrite rewrite = ReplaceFileWhole(Utf8ToWide(path), text, true);
  if (rewrite) return true;
  // The message is used as a format string, so any wording of it must keep exactly one %s for the
  // path.
  std::string message = FormatText(
      GetMessageText(L"%sに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"), path.c_str());
  if (rewrite.inUse) message += "\r\n" + FileInUseText();
  const std::wstring wideMessage = Utf8ToWide(message);
  DiVod::ShowMessageBoxW(nullptr, wideMessage.c_str(), GetMessageTextW(L"書き込みエラー"), kMessageBoxOk);
  return false;
}

std::string EncodeBase64(const uint8_t* bytes, uint32_t count) {
  std::string text;
  if (bytes == nullptr && count > 0) return text;
  if (!SystemBase64(bytes, count, text)) return std::string();
  return text;
}

std::string UrlEncode(std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size() * 3);
  for (char c : text) {
    const uint8_t byte = static_cast<uint8_t>(c);
    // '&' and '=' stay as they are, so a whole "name=value&name=value" text can be passed, but a
    // value containing either must be escaped beforehand. "a b/c" becomes "a+b%2Fc".
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') || byte == '*' || byte == '.' || byte == '-' ||
                       byte == '_' || byte == '&' || byte == '=';
    if (plain) {
      encoded.push_back(c);
    } else if (byte == ' ') {
      encoded.push_back('+');
    } else {
      encoded.push_back('%');
      encoded.push_back(kHexDigits[byte >> 4]);
      encoded.push_back(kHexDigits[byte & 0x0F]);
    }
  }
  return encoded;
}

bool CopyTextToClipboard(const std::string& text) {
  if (text.empty()) return false;
  return SystemSetClipboardText(Utf8ToWide(text));
}

const char* IntToText(int32_t value) {
  // Each thread has its own ring, so calls on other threads do not use up a result's nine further
  // calls.
  static thread_local std::array<std::array<char, 256>, 10> buffers;
  static thread_local int32_t index = 0;
  index = (index + 1) % 10;
  std::array<char, 256>& buffer = buffers[static_cast<size_t>(index)];
  std::snprintf(buffer.data(), buffer.size(), "%d", static_cast<int>(value));
  return buffer.data();
}

std::string ReplaceAll(const std::string& text, const std::string& search, const std::string& replacement) {
  // An empty search text would match at every position, and the loop would not end.
  if (search.empty()) return text;
  std::string result = text;
  size_t position = 0;
  while ((position = result.find(search, position)) != std::string::npos) {
    result.replace(position, search.size(), replacement);
    // Skipping the replacement keeps the loop finite when it contains the search text, as in
    // replacing "a" by "aa".
    position += replacement.size();
  }
  return result;
}

std::wstring GetExeFolderW() {
  const std::wstring path = SystemExecutablePath();
  const size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

std::string GetExeFolder() { return WideToUtf8(GetExeFolderW()); }

int32_t ConvertChipNumber(int32_t chipNumber) {
  // Moves 8 to 32 and so on, which leaves 8 to 31 free for the negative range below, where -11
  // gives 8 and -34 gives 31. The unsigned addition avoids signed overflow near the top of the
  // range.
  if (chipNumber >= 8) return static_cast<int32_t>(static_cast<uint32_t>(chipNumber) + 24u);
  if (chipNumber >= 0) return chipNumber;
  if (chipNumber >= -34 && chipNumber <= -11) return -3 - chipNumber;
  ShowErrorBox(GetMessageText(L"チップ番号変換に失敗しました、開発者に連絡してください"),
               FormatText(GetMessageText(L"変換しようとしたチップ番号 [%d]"), static_cast<int>(chipNumber)),
               InterpreterLocationText());
  return 0;
}

bool IsMovieFileName(std::string_view fileName) {
  // The size test comes first because the index would otherwise wrap around; the dot must be
  // exactly fourth from the end.
  if (fileName.size() < 4 || fileName[fileName.size() - 4] != '.') return false;
  return HasMovieExtension(fileName.substr(fileName.size() - 3));
}
