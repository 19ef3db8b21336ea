/*
 * Turns Game.ini text into settings and back. Reading passes from ReadGameIni through the whole
 * file to ReadGameIniText, which strips spaces and then looks up one key at a time. Five values go
 * out through pointers, and three of them are also kept in GameIni beside the other keys. Writing
 * formats GameIni together with the caller's start and frame-skip values, which GameIni does not
 * receive here, and replaces the file as a whole.
 */
#include "engine/shell/game_ini_settings.h"

#include <cstdio>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/saturating_arithmetic.h"
#include "engine/data/system_calls.h"
#include "engine/data/text_conversion.h"
#include "media/base/file_stream.h"
#include "media/base/handle.h"
#include "media/base/message_box.h"

namespace {

// Set by ReadGameIni even when the file could not be opened; ReadGameIniFile and ReadGameIniText
// leave it unchanged.
bool gameIniWasRead = false;

// Where the value of "key=" starts in the text, or npos when the key is absent.
size_t FindValue(const std::string& text, const char* key) {
  // The "=" belongs to the search, so looking up "Proxy" does not stop at "ProxyPort=". The first
  // match wins when a key is repeated.
  const std::string pattern = std::string(key) + "=";
  const size_t at = text.find(pattern);
  return at == std::string::npos ? at : at + pattern.size();
}

// The value read as a number from at most `width` characters (all that follow for width 0).
int32_t ReadNumber(const std::string& text, const char* key, size_t width, int32_t fallback) {
  const size_t at = FindValue(text, key);
  // The fallback covers only an absent key; a key with nothing after its "=" still goes to the
  // number reader.
  if (at == std::string::npos) return fallback;
  std::string_view value = std::string_view(text).substr(at);
  // The width counts characters, sign included: with width 1 the value "12" is cut to "1", while
  // width 2 leaves room for "-1".
  if (width > 0) value = value.substr(0, width);
  // A sign and digits right after "=": the spaces are gone from the whole text, nothing else is skipped.
  return ReadLeadingDecimal(value, {});
}

// The rest of the value's line; a carriage return before the line feed is not part of it.
std::string ReadLine(const std::string& text, const char* key) {
  const size_t at = FindValue(text, key);
  if (at == std::string::npos) return std::string();
  size_t end = text.find('\n', at);
  if (end == std::string::npos) return text.substr(at);
  // For "Proxy=ab\r\n" the value starts at 6 and the line feed is at 9; end steps back to 8, which
  // gives "ab".
  if (end > at && text[end - 1] == '\r') --end;
  return text.substr(at, end - at);
}

std::string ReadWholeFile(const std::string& path) {
  const DiVod::HandleId file = DiVod::File_OpenRead(path.c_str(), 0);
  // A file that cannot be opened reads as empty text, so each setting takes its fallback.
  if (file == 0) return std::string();
  int64_t size = DiVod::File_GetSizeByPath(path.c_str());
  // Only the first kGameIniReadLimit bytes are read; a key beyond them counts as absent.
  if (size > kGameIniReadLimit) size = kGameIniReadLimit;
  std::string text;
  if (size > 0) {
    text.assign(static_cast<size_t>(size), '\0');
    const int64_t read = DiVod::File_ReadData(text.data(), text.size(), file);
    // Drops the zero bytes left over after a short read; a failed read leaves the text empty.
    text.resize(read > 0 ? static_cast<size_t>(read) : 0);
  }
  DiVod::Handle_Delete(file);
  return text;
}

}  // namespace

void ReadGameIniText(std::string text, int32_t* start, int32_t* softMode, int32_t* windowMode,
                     int32_t* soundMode, int32_t* frameSkip) {
  // Must run before the lookups, so that "Start = 1" matches "Start=". It also removes spaces
  // inside the proxy values.
  std::erase(text, ' ');
  *start = ReadNumber(text, "Start", 0, 0);
  *softMode = ReadNumber(text, "SoftModeFlag", 1, 0);
  *windowMode = ReadNumber(text, "WindowModeFlag", 2, 1);
  *soundMode = ReadNumber(text, "SEandBGM", 1, 3);
  *frameSkip = ReadNumber(text, "FrameSkip", 1, 0);
  // From here on GameIni is overwritten field by field. A key missing from the text resets its
  // field to the fallback, or to an empty string for the two proxy fields, and does not keep the
  // earlier value.
  GameIni.SoftModeFlag = *softMode;
  GameIni.WindowModeFlag = *windowMode;
  GameIni.SEandBGM = *soundMode;
  GameIni.Proxy = ReadLine(text, "Proxy");
  GameIni.ProxyPort = ReadLine(text, "ProxyPort");
  GameIni.ScreenShotFlag = ReadNumber(text, "ScreenShotFlag", 1, 1);
  GameIni.F12_Reset = ReadNumber(text, "F12_Reset", 1, 1);
  GameIni.Display_Number = ReadNumber(text, "Display_Number", 1, 0);
  GameIni.Old_DirectX_Use = ReadNumber(text, "Old_DirectX_Use", 1, 0);
  GameIni.ClipBoard_Use = ReadNumber(text, "ClipBoard_Use", 1, 1);
  GameIni.MainText_to_ClipBoard = ReadNumber(text, "MainText_to_ClipBoard", 1, 0);
  GameIni.SelectedText_to_ClipBoard_F2 = ReadNumber(text, "SelectedText_to_ClipBoard_F2", 1, 0);
}

void ReadGameIniFile(const std::string& path, int32_t* start, int32_t* softMode,
                     int32_t* windowMode, int32_t* soundMode, int32_t* frameSkip) {
  ReadGameIniText(ReadWholeFile(path), start, softMode, windowMode, soundMode, frameSkip);
}

void ReadGameIni(int32_t* start, int32_t* softMode, int32_t* windowMode, int32_t* soundMode,
                 int32_t* frameSkip) {
  ReadGameIniFile(GetExeFolder() + "Game.ini", start, softMode, windowMode, soundMode, frameSkip);
  gameIniWasRead = true;
}

bool GameIniWasRead() { return gameIniWasRead; }

std::string FormatGameIniText(int32_t start, int32_t frameSkip) {
  // The arguments below must match this format in order and type: five numbers, two strings, seven
  // numbers. The note after SEandBGM does not disturb reading back, since that key is read with
  // width 1.
  const char* format = GetMessageText(
      L"Start=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ "
      L"3:SE+BGMあり\nFrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\nF12_Reset=%d\n"
      L"Display_Number=%d\nOld_DirectX_Use=%d\nClipBoard_Use=%d\nMainText_to_ClipBoard=%d\n"
      L"SelectedText_to_ClipBoard_F2=%d\n");
  const GameIniSettings& s = GameIni;
  return FormatText(format, static_cast<int>(start), static_cast<int>(s.SoftModeFlag),
                    static_cast<int>(s.WindowModeFlag), static_cast<int>(s.SEandBGM),
                    static_cast<int>(frameSkip), s.Proxy.c_str(), s.ProxyPort.c_str(),
                    static_cast<int>(s.ScreenShotFlag), static_cast<int>(s.F12_Reset),
                    static_cast<int>(s.Display_Number), static_cast<int>(s.Old_DirectX_Use),
                    static_cast<int>(s.ClipBoard_Use), static_cast<int>(s.MainText_to_ClipBoard),
                    static_cast<int>(s.SelectedText_to_ClipBoard_F2));
}

bool WriteGameIniFile(const std::wstring& path, int32_t start, int32_t frameSkip) {
  const std::string text = FormatGameIniText(start, frameSkip);
  // Text mode: each line feed is stored as CR LF. A write that fails keeps the player's settings.
  const FileRewrite rewrite = ReplaceFileWhole(path, text, true);
  if (rewrite) return true;
  std::string report =
      GetMessageText(L"Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。");
  // The extra line about a file in use is added only when the rewrite reports that cause.
  if (rewrite.inUse) report += "\r\n" + FileInUseText();
  const std::wstring message = Utf8ToWide(report);
  DiVod::ShowMessageBoxW(nullptr, message.c_str(), GetMessageTextW(L"書き込みエラー"), kMessageBoxOk);
  return false;
}

bool WriteGameIni(int32_t start, int32_t frameSkip) {
  return WriteGameIniFile(GetExeFolderW() + L"Game.ini", start, frameSkip);
}
