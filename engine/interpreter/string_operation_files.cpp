// The file side of command 122: reading text files and Base64, the "<<...>>" queries, writing
// text files and listing folders, every path held inside the game folder.

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/data_read_cursor.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/game_basic_data.h"
#include "engine/data/system_calls.h"
#include "engine/data/text_conversion.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/event_calls.h"
#include "engine/interpreter/location_text.h"
#include "engine/interpreter/string_operation.h"
#include "engine/interpreter/variable_operation.h"
#include "engine/map/current_map.h"
#include "engine/map/game_event.h"
#include "engine/presentation/engine_fonts.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/text_codes.h"
#include "engine/state/engine_globals.h"
#include "engine/state/error_report.h"
#include "media/base/file_stream.h"
#include "media/base/handle.h"
#include "media/sound/sound_load.h"
#include "media/sound/sound_playback.h"

namespace {

// Stored in place of a text when the file cannot be opened, so a game can tell that from an empty
// file.
constexpr char kNoFile[] = "<NoFile>";
constexpr char kNotFound[] = "<<NotFound>>";
// The UTF-8 byte order mark, three bytes long.
constexpr char kUtf8Signature[] = "\xEF\xBB\xBF";
constexpr wchar_t kOutsideGameFolder[] =
    L"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)";
constexpr wchar_t kTestOnlyOutsideFolder[] =
    L"[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。";

// Encodings of integer argument 4.
constexpr int32_t kUtf8Encoding = 1;
constexpr int32_t kCodePageEncoding = 2;

// The sound is loaded just to be measured, so its handle has to be deleted again before returning.
int64_t LibrarySoundLength(const std::string& path) {
  const DiVod::HandleId sound = DiVod::Sound_LoadBgm(path.c_str());
  if (sound < 0) return -1;
  const int64_t length = DiVod::Sound_GetLengthMs(sound);
  DiVod::Handle_Delete(sound);
  return length;
}

// Null members take the library's and the presentation's.
StringOperationServices WithDefaults(StringOperationServices table) {
  if (table.soundLengthMs == nullptr) table.soundLengthMs = LibrarySoundLength;
  if (table.prepareInputBoxFont == nullptr) table.prepareInputBoxFont = SetInputBoxDefaultFont;
  return table;
}

// Set here and in SetStringOperationServices, both times through WithDefaults, so neither pointer
// is null and callers need no check.
StringOperationServices installedServices = WithDefaults({});

bool GameTextsAreUtf8() { return GameBasicDataRecord.utf8Flag == 1; }

// compare shortens the range to the text's length, so a text shorter than the prefix is simply
// unequal.
bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// A read path (or query) refused: ':' or ".." anywhere, or anything else that may leave the game
// folder. Reported in test play only; nothing is stored.
bool ReadIsRefused(const std::string& path, bool isPath) {
  // isPath is false for a text that may still be a query, whose keyword is no path. The search for
  // ':' and ".." applies either way, so a width query for "a:b" is refused too.
  const bool refused = path.find(':') != std::string::npos || path.find("..") != std::string::npos ||
                       (isPath && !IsPathInsideGameFolder(1, path));
  if (refused && TestPlayFlag != 0) {
    ShowErrorBox(GetMessageText(kTestOnlyOutsideFolder), GetMessageText(kOutsideGameFolder),
                 ProcessLocationText());
  }
  return refused;
}

// The whole file through the archive-aware file layer, or nothing when it cannot be opened.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  const DiVod::HandleId file = DiVod::File_OpenRead(path.c_str(), 0);
  // No value means the file did not open; an empty string means it opened but gave no bytes.
  if (file == 0) return std::nullopt;
  const int64_t size = DiVod::File_GetSizeByPath(path.c_str());
  std::string bytes;
  // A size of 0, or one of INT32_MAX and above, leaves the result empty without reading.
  if (size > 0 && size < INT32_MAX) {
    bytes.assign(static_cast<size_t>(size), '\0');
    const int64_t read = DiVod::File_ReadData(bytes.data(), bytes.size(), file);
    // Cut to what was really read: a short read must not leave zero bytes at the end, and a failed
    // one gives an empty string.
    bytes.resize(read > 0 ? static_cast<size_t>(std::min<int64_t>(read, size)) : 0);
  }
  DiVod::Handle_Delete(file);
  return bytes;
}

std::string DecodeFileText(std::string text, int32_t encoding, bool encodingGiven) {
  // Cuts the text at its first zero byte; whatever follows is dropped.
  text.resize(std::strlen(text.c_str()));
  // A given encoding decides alone: 2 is the code page, another value UTF-8. Without one, bytes
  // that are not valid UTF-8 are taken as code page.
  const bool codePage = encodingGiven ? encoding == kCodePageEncoding : !IsValidUtf8(text.c_str());
  // A signature outweighs the code-page choice. A game whose texts are not UTF-8 has the file
  // converted in either case.
  if ((!StartsWith(text, kUtf8Signature) && codePage) || !GameTextsAreUtf8()) {
    text = CodePageToUtf8(text, nullptr, CurrentDataLocale());
  }
  // Left in, the signature would become part of the game's string and spoil comparisons with it.
  if (StartsWith(text, kUtf8Signature)) text.erase(0, 3);
  return text;
}

// Goes through the whole list without stopping, so of several events with the same id the last one
// gives the name.
std::string MapEventNameOf(int32_t id) {
  std::string name = kNotFound;
  for (const MapEvent& event : GameCurrentMap.mapData.events) {
    if (event.id == id) name = event.name;
  }
  return name;
}

// The argument is a position in the event list, not an event id. A tileGraphic of -1 means a named
// graphic; otherwise the tile number is given plus 32, so 5 reads "<TILE>37". Overlay names follow
// on lines of their own.
std::string MapEventGraphicsAt(int32_t position) {
  if (position < 0 || position >= static_cast<int32_t>(GameCurrentMap.events.size())) return kNotFound;
  const Game_Event& event = GameCurrentMap.events[static_cast<size_t>(position)];
  std::string text =
      event.tileGraphic != -1 ? "<TILE>" + std::to_string(event.tileGraphic + 32) : event.graphicName;
  for (const std::string& overlay : event.overlayChips) text += "\n" + overlay;
  return text;
}

// The slot comes from game text, so it is checked against the table's size before indexing.
std::string TileImageName(int32_t slot) {
  if (slot < 0 || slot >= kTileSetImageSlots) return kNotFound;
  return GameCurrentMap.tileSet.imageNames[static_cast<size_t>(slot)];
}

// Codes are expanded before they are stripped, so values they insert are counted. Line breaks go
// too, which makes the answer the width of all lines together.
std::string StringWidth(CommandInterpreter& interpreter, const std::string& text) {
  std::string plain = StripTextCodes(ConvertTextCodes(text, interpreter.commonEventId, interpreter.mapId,
                                                      interpreter.mapEventId, kTextCodesPlain));
  // The pair goes first; removing "\n" first would leave the carriage returns behind.
  plain = ReplaceAll(ReplaceAll(plain, "\r\n", ""), "\n", "");
  return std::to_string(CountHalfWidthUnits(plain));
}

std::string FileExists(const std::string& path) {
  DiVod::FileInfo info{};
  const DiVod::FileFindHandle find = DiVod::File_FindFirst(path.c_str(), &info);
  // A failed search has no handle to close.
  if (find == -1) return "0";
  DiVod::File_FindClose(find);
  return "1";
}

// A sound that cannot be loaded answers "-1" with the default service.
std::string SoundLength(const std::string& path) {
  return std::to_string(installedServices.soundLengthMs(path));
}

// The answer of a "<<...>>" query; nothing for a text that is no query. refused is set when the
// query's path may not be read.
std::optional<std::string> AnswerQuery(CommandInterpreter& interpreter, const std::string& text,
                                       bool& refused) {
  // The positions are the case numbers of the switch below, with the last keyword handled by
  // default. A new keyword has to go into both at the same place.
  static const char* const kKeywords[] = {"<<GET_SOUNDTIME>>",
                                          "<<GET_FILE_EXIST>>",
                                          "<<GET_MAPEVENT_ID_FROM_NAME>>",
                                          "<<GET_MAPEVENT_NAME_FROM_ID>>",
                                          "<<GET_COMMONEVENT_ID_FROM_NAME>>",
                                          "<<GET_FILENAME_FROM_PICTURE>>",
                                          "<<GET_TILE_FILENAME>>",
                                          "<<GET_MAPEV_FILENAME>>",
                                          "<<GET_STRING_WIDTH_COUNT>>"};
  // Ordinary paths leave here before the keywords are compared.
  if (!StartsWith(text, "<<")) return std::nullopt;
  for (size_t query = 0; query < std::size(kKeywords); ++query) {
    const std::string_view keyword = kKeywords[query];
    if (!StartsWith(text, keyword)) continue;
    const std::string argument = text.substr(keyword.size());
    // Worked out for each query, though just the ones asking by number use it.
    const int32_t number = DecimalValueOfText(argument);
    switch (query) {
      case 0:
      case 1:
        // The caller has so far looked for ':' and ".." alone; now that the argument is known to
        // be a path, the full folder test follows.
        if (ReadIsRefused(argument, true)) {
          refused = true;
          // This is still an answer with a value, so the caller has to look at refused before
          // using it.
          return std::string();
        }
        return query == 0 ? SoundLength(argument) : FileExists(argument);
      case 2: {
        const auto found = GameCurrentMap.eventIdsByName.find(argument);
        return found != GameCurrentMap.eventIdsByName.end() ? std::to_string(found->second) : "-1";
      }
      case 3:
        return MapEventNameOf(number);
      case 4: {
        const auto found = CommonEventNameIndex.find(argument);
        return found != CommonEventNameIndex.end() ? std::to_string(found->second) : "-1";
      }
      case 5:
        return GetPictureSourceText(number);
      case 6:
        return TileImageName(number);
      case 7:
        return MapEventGraphicsAt(number);
      default:
        return StringWidth(interpreter, argument);
    }
  }
  // A text that starts with "<<" but matches no keyword goes on to be treated as a file path.
  return std::nullopt;
}

std::string UpperCase(std::string text) {
  // toupper is undefined for negative values, which bytes above 127 can be as plain char.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool NamesDataFile(const std::string& path) {
  const std::string upper = UpperCase(path);
  const bool inBasicData =
      upper.find("BASICDATA\\") != std::string::npos || upper.find("BASICDATA/") != std::string::npos;
  return inBasicData &&
         (upper.find(".DAT") != std::string::npos || upper.find(".PROJECT") != std::string::npos);
}

// Lists by changing the current folder and leaves it changed; the caller must hold a
// GameFolderRestorer.
std::string JoinFolderEntries(const std::wstring& folder) {
  std::wstring list;
  bool first = true;
  SetCurrentFolder(WideToUtf8(folder));
  for (const std::wstring& name : SystemFindFileNames(L"*")) {
    if (name == L"." || name == L"..") continue;
    if (!first) list += L"\n";
    list += name;
    first = false;
  }
  return WideToUtf8(list);
}

// Makes the game folder the current folder again when it goes, however the operation ends.
class GameFolderRestorer {
 public:
  GameFolderRestorer() = default;
  ~GameFolderRestorer() { SetCurrentFolder(GameFolder); }
  GameFolderRestorer(const GameFolderRestorer&) = delete;
  GameFolderRestorer& operator=(const GameFolderRestorer&) = delete;
};

}  // namespace

StringOperationServices SetStringOperationServices(const StringOperationServices& services) {
  // The former table is returned so that a caller can install it again later.
  const StringOperationServices previous = installedServices;
  installedServices = WithDefaults(services);
  return previous;
}

void PrepareInputBoxFont() { installedServices.prepareInputBoxFont(); }

bool ReadTextFileOrQuery(CommandInterpreter& interpreter, std::string& text, int32_t encoding,
                         bool encodingGiven) {
  // Text codes are turned back first, so the checks and the open below see the same path.
  text = RevertTextCodes(text);
  // Checked in two stages: first what applies to queries and paths alike, then, once the text
  // proves to be no query, the full path test.
  if (ReadIsRefused(text, false)) return false;
  bool refused = false;
  if (std::optional<std::string> answer = AnswerQuery(interpreter, text, refused)) {
    if (refused) return false;
    text = *answer;
    return true;
  }
  if (ReadIsRefused(text, true)) return false;
  const std::optional<std::string> bytes = ReadWholeFile(text);
  // A file that does not open still counts as an answer: "<NoFile>" is stored.
  text = bytes ? DecodeFileText(*bytes, encoding, encodingGiven) : std::string(kNoFile);
  return true;
}

// Takes no queries and does not decode: signature and zero bytes go into the Base64 as they are in
// the file.
bool ReadFileAsBase64(std::string& text) {
  text = RevertTextCodes(text);
  if (ReadIsRefused(text, true)) return false;
  const std::optional<std::string> bytes = ReadWholeFile(text);
  text = bytes ? EncodeBase64(reinterpret_cast<const uint8_t*>(bytes->data()),
                              static_cast<uint32_t>(bytes->size()))
               : std::string(kNoFile);
  return true;
}

void WriteTextFileInsideGame(std::string fileName, const std::string& destinationText, int32_t encoding) {
  if (TestPlayFlag != 0 && fileName.empty()) {
    ShowErrorBox(
        GetMessageText(L"[文字列操作] テスト専用エラー:書き込み先が空欄です。ファイル出力しませんでした。"),
        ProcessLocationText(), "");
    return;
  }
  if (ReadIsRefused(fileName, false)) return;
  fileName = RevertTextCodes(fileName);
  // Unlike a refused read, this is reported in normal play as well.
  if (!IsPathInsideGameFolder(1, fileName)) {
    ShowErrorBox(GetMessageText(kOutsideGameFolder), fileName, ProcessLocationText());
    return;
  }
  // The game's own data files are never replaced; the refusal comes before any folder is made.
  if (NamesDataFile(fileName)) {
    ShowErrorBox(GetMessageText(L"【文字列操作】Basicdataと名の付くフォルダ内に.datや."
                                L"projectファイルを出力することはできません。"),
                 fileName, ProcessLocationText());
    return;
  }
  // Comes after the refusals, so a rejected name leaves no folders behind.
  CreateFolderPath(fileName, GameFolder);
  std::string text = RevertTextCodes(destinationText);
  if (!GameTextsAreUtf8()) text = WideToCodePage(Utf8ToWide(text), CurrentDataLocale());
  // Looks for an existing signature first, so it is not written twice.
  if (encoding == kUtf8Encoding && !StartsWith(text, kUtf8Signature)) text.insert(0, kUtf8Signature);
  // Replaced whole: a write that fails part way leaves the file the game wrote before.
  const FileRewrite rewrite = ReplaceFileWhole(Utf8ToWide(fileName), text, true);
  if (!rewrite) {
    ShowErrorBox(GetMessageText(L"【テキスト出力】 ファイルを出力できませんでした。"),
                 rewrite.inUse
                     ? FileInUseText()
                     : GetMessageText(L"フォルダが存在しないか、アクセス制限されている可能性があります"),
                 fileName);
  }
}

bool ListFolder(std::string& text) {
  // Declared before anything else, so each return below puts the current folder back.
  const GameFolderRestorer restorer;
  text = RevertTextCodes(text);
  if (!IsPathInsideGameFolder(1, text)) {
    if (TestPlayFlag != 0) ShowErrorBox(GetMessageText(kTestOnlyOutsideFolder), text, ProcessLocationText());
    return false;
  }
  // An empty text means the game folder itself and skips this test.
  if (!text.empty() && !SystemPathExists(Utf8ToWide(text))) {
    ShowErrorBox(GetMessageText(L"【文字列操作】指定されたフォルダが存在しません。"), text,
                 ProcessLocationText());
    return false;
  }
  std::wstring folder = Utf8ToWide(GameFolder + "/" + text);
  // The joined path starts with '/' when GameFolder is empty or begins with one. Nothing is listed
  // then, and the given text itself remains as the result.
  if (!folder.empty() && folder[0] == L'/') {
    if (TestPlayFlag != 0) {
      ShowErrorBox(GetMessageText(L"[文字列操作] ﾃｽﾄ専用ｴﾗｰ:フォルダのファイルリスト取得では"),
                   GetMessageText(L"先頭に「/」を入れても機能しません。"), ProcessLocationText());
    }
    return true;
  }
  std::replace(folder.begin(), folder.end(), L'\x01', L'\\');
  // A path that exists but is a file gives "<<ERROR>>" as a stored result, not a refusal.
  if (!SystemPathIsDirectory(folder)) {
    text = "<<ERROR>>";
    return true;
  }
  text = JoinFolderEntries(folder);
  return true;
}
