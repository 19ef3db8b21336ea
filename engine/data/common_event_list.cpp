/*
 * Fills CommonEventList from the game's own data file or from an import file, and decides whether
 * an event should run by itself. Both loaders read through the shared GameDataCursor, hand each
 * record to ReadCommonEvent and release the image on their normal ways out, so they must not run
 * while another file is being read. The full load overwrites entries in place, while the import
 * works on a copy and stores only whole records. Throughout, an entry's ID is kept equal to its
 * index.
 */
#include "engine/data/common_event_list.h"

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/data_read_cursor.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/event_page.h"
#include "engine/data/interpreter_services.h"
#include "engine/data/system_calls.h"
#include "engine/data/text_conversion.h"
#include "engine/state/engine_globals.h"
#include "media/base/message_box.h"


namespace {

constexpr uint8_t kFileVersionOld = 0x8F;
constexpr uint8_t kFileVersionMiddle = 0x90;
constexpr uint8_t kFileVersionCurrent = 0xC9;
// Editor versions whose Game.dat only goes with a CommonEvent.dat of the current version.
constexpr int32_t kStrictEditorFirst = 20000;
constexpr int32_t kStrictEditorLast = 24399;

constexpr int32_t kOwnSelfVariableFirst = 1600000;
constexpr int32_t kOwnSelfVariableLast = 1699999;
constexpr int64_t kCommonSelfVariableBase = 15000000;

void ShowErrorMessage(const std::wstring& text, const wchar_t* caption, unsigned int type) {
  DiVod::ShowMessageBoxW(nullptr, text.c_str(), caption, type);
}

// Common way out once the image is loaded: drops the file's bytes and gives the failure value,
// leaving the list as it is.
int32_t FailLoad() {
  GameDataCursor.ReleaseImage();
  return 0;
}

void ReportDamagedCommonEvents(const std::string& path) {
  const std::string message =
      FormatText(GetMessageText(L"コモンイベントファイル \"%s\"が破損しています。"), path.c_str());
  ShowErrorMessage(Utf8ToWide(message), L"Error", kMessageBoxOk | kMessageBoxSystemModal);
}

// The list takes the records as they are read, so that memory follows what the file holds, not
// the count it declares. A load that fails partway leaves the records read up to the broken one,
// none of an earlier load's beyond it.
bool ReadCommonEventRecords(int32_t count) {
  // Entries beyond the new count go first: with 50 old events and a count of 30, the last 20 are
  // removed and the rest are read over.
  if (CommonEventList.size() > static_cast<size_t>(count)) ResizeCommonEventList(count);
  for (int32_t i = 0; i < count; ++i) {
    if (static_cast<size_t>(i) == CommonEventList.size()) CommonEventList.emplace_back();
    CommonEvent& entry = CommonEventList[static_cast<size_t>(i)];
    if (!ReadCommonEvent(entry)) {
      // Keeps the broken record as the last entry. The resize also renumbers, which replaces any
      // ID that the failed read took from the file.
      ResizeCommonEventList(i + 1);
      return false;
    }
    entry.id = i;  // the index, whatever the file stored
  }
  return true;
}

int32_t LoadCommonEventsUnguarded(const std::string& path) {
  DataReadCursor& cursor = GameDataCursor;
  if (!cursor.LoadImage(path)) {
    ShowErrorMessage(GetMessageTextW(L"コモンイベントデータの読み込みに失敗しました"),
                     GetMessageTextW(L"読み込みエラー"), kMessageBoxOk);
    return 0;
  }
  // The header is kept until the end, where the sum check needs it.
  const DataFileHeader header = cursor.BeginDataFile(DataFileKind::CommonEvents, path);
  const uint8_t version = cursor.ReadByte();
  if (cursor.failed ||
      (version != kFileVersionOld && version != kFileVersionMiddle && version != kFileVersionCurrent)) {
    return FailLoad();
  }
  // GameEditorVersion must already be set for the game being loaded. Within 20000 to 24399, both
  // included, only version byte 0xC9 is accepted; outside that range all three are.
  if (GameEditorVersion >= kStrictEditorFirst && GameEditorVersion <= kStrictEditorLast &&
      version != kFileVersionCurrent) {
    ShowErrorMessage(
        GetMessageTextW(L"ゲーム基本設定とコモンイベントの編集時バージョンの整合性がとれませんでした。\r\n"
                        L"コモンイベントファイルが読み込めません、起動を中止します。"),
        L"Error", kMessageBoxOk | kMessageBoxSystemModal);
    return FailLoad();
  }
  const int32_t count = cursor.ReadInt32();
  if (!cursor.CountFits(count, kSmallestCommonEventBytes) || !ReadCommonEventRecords(count)) {
    ReportDamagedCommonEvents(path);
    return FailLoad();
  }
  const uint8_t endByte = cursor.ReadByte();
  // The end byte has its own set of values: a file of version 0xC9 must still close with 0x8F or
  // 0x90. A mismatch usually shows that the records were read out of step.
  if (cursor.failed || (endByte != kFileVersionOld && endByte != kFileVersionMiddle)) return FailLoad();
  // The sum is checked after the records are in the list, so a failure here returns 0 with the
  // list already filled.
  if (!cursor.VerifyDataFileSum(header, path)) return FailLoad();
  cursor.ReleaseImage();
  return 1;
}

int32_t ImportCommonEventsUnguarded(const std::string& path, int32_t startIndex) {
  DataReadCursor& cursor = GameDataCursor;
  if (startIndex < 0 || !cursor.LoadImage(path)) return -1;
  const int32_t magic = cursor.ReadInt32();
  const int32_t count = cursor.ReadInt32();
  if (cursor.failed || (magic != kCommonImportMagicCodePage && magic != kCommonImportMagicUtf8) ||
      count < 0) {
    cursor.ReleaseImage();
    return -1;
  }
  // Must be set before the first record, as an import file has no header to tell how its texts are
  // encoded.
  cursor.utf8 = magic == kCommonImportMagicUtf8;
  int32_t imported = 0;
  for (; imported < count; ++imported) {
    // Added in 64 bits because a large start index plus the running count can pass the int32
    // range. The break below also keeps index + 1, the size given to the resize, within that
    // range.
    const int64_t index = int64_t{startIndex} + imported;
    if (index >= INT32_MAX) break;
    // Each record is read aside and enters the list only when it was read whole.
    CommonEvent record = static_cast<size_t>(index) < CommonEventList.size()
                             ? CommonEventList[static_cast<size_t>(index)]
                             : CommonEvent();
    // A failure at the third record leaves two stored and returns 2. Starting from a copy of the
    // existing entry means that fields the record does not hold keep that entry's values.
    if (!ReadCommonEvent(record)) break;
    // Growing waits until a record is complete. A start index of 10 on a list of 5 grows it to 11,
    // with entries 5 to 9 as new default events.
    if (static_cast<size_t>(index) >= CommonEventList.size())
      ResizeCommonEventList(static_cast<int32_t>(index) + 1);
    record.id = static_cast<int32_t>(index);
    CommonEventList[static_cast<size_t>(index)] = std::move(record);
  }
  cursor.ReleaseImage();
  return imported;
}

}  // namespace

void ResizeCommonEventList(int32_t count) {
  // A negative count empties the list.
  CommonEventList.resize(static_cast<size_t>(count > 0 ? count : 0));
  for (size_t i = 0; i < CommonEventList.size(); ++i) CommonEventList[i].id = static_cast<int32_t>(i);
}

int32_t LoadCommonEvents(const std::string& fileName) {
  return GuardedLoad([&] { return LoadCommonEventsUnguarded(DataFolder + fileName); },
                     [&] {
                       ReportDamagedCommonEvents(DataFolder + fileName);
                       return 0;
                     });
}

// A file too large for memory is refused like a foreign one.
int32_t ImportCommonEvents(const std::string& path, int32_t startIndex) {
  return GuardedLoad([&] { return ImportCommonEventsUnguarded(path, startIndex); }, [] { return -1; });
}

bool CommonEventShouldRun(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= CommonEventList.size()) return false;
  const CommonEvent& event = CommonEventList[static_cast<size_t>(index)];
  // The trigger packs two values: 0x12 is start kind 2 with condition operator 1.
  const int32_t kind = event.trigger & 0x0F;
  if (kind == kCommonStartParallel) return true;
  if (kind != kCommonStartWhileCondition) return false;
  int32_t variable = event.conditionVariable;
  if (variable >= kOwnSelfVariableFirst && variable <= kOwnSelfVariableLast) {
    // The event's own self variable.
    variable = static_cast<int32_t>(kCommonSelfVariableBase + int64_t{index} * 100 + variable % 100);
  }
  return CompareByConditionOperator(event.trigger >> 4, InterpreterReadIntVariable(variable),
                                    event.conditionValue, event.conditionValue);
}
