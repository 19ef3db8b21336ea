/*
 * Reads one common event record from the shared GameDataCursor into a CommonEvent. The reader
 * first puts the variable lists back to their base sizes, then takes the head fields, commands,
 * options and optional sections strictly in file order, as every read moves the same cursor.
 * Section bytes decide how far a record goes, so shorter records end early and still count as
 * valid. A false result may leave the record partly overwritten; a caller that must not see this
 * reads into a copy.
 */
#include "engine/data/common_event.h"

#include <algorithm>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/data_read_cursor.h"
#include "engine/data/system_calls.h"
#include "media/base/message_box.h"

CommonEvent::CommonEvent() {
  // A new common event holds one command, which also ends its list.
  commands.emplace_back();
  TerminateCommandList(commands);
}

CommonEvent::CommonEvent(const CommonEvent& other) = default;
// Being noexcept matters: a growing std::vector moves its elements only when the move cannot
// throw, and otherwise copies every event with all its lists.
CommonEvent::CommonEvent(CommonEvent&& other) noexcept = default;
CommonEvent& CommonEvent::operator=(const CommonEvent& other) = default;
CommonEvent::~CommonEvent() = default;

namespace {

// From 0x8F to 0x91 a byte has two roles, depending on where it stands. After the lists, 0x90 says
// that the self variable names follow; after those names, the same 0x90 ends the record.
constexpr uint8_t kSectionOptionsOnly = 0x8E;
constexpr uint8_t kSectionLists = 0x8F;
constexpr uint8_t kSectionSelfNames = 0x90;
constexpr uint8_t kSectionExtraText = 0x91;
constexpr uint8_t kSectionReturn = 0x92;

// What a section byte asks of the reader.
enum class Section { Invalid, End, Continue };

void ReportUnexpectedSection() {
  DiVod::ShowMessageBoxW(
      nullptr,
      GetMessageTextW(L"コモンイベントファイルの読み込みに失敗しました。\r\n"
                      L"データのバージョンが違う可能性があります、最新ツールでロードしてください。"),
      GetMessageTextW(L"読み込み失敗"), kMessageBoxOk);
}

// The section bytes after the first: endByte ends the record, continueByte goes on, 0 is invalid
// (unless it is the closing byte, which has no invalid value), anything else is reported and
// ends the record.
Section ReadSection(uint8_t endByte, uint8_t continueByte, bool closing = false) {
  const uint8_t section = GameDataCursor.ReadByte();
  // Failure is tested before the value, so a byte from a failed read is never taken for a section.
  if (GameDataCursor.failed) return Section::Invalid;
  if (section == endByte) return Section::End;
  if (!closing && section == continueByte) return Section::Continue;
  if (!closing && section == 0) return Section::Invalid;
  ReportUnexpectedSection();
  return Section::End;
}

// Only ever grows the list. With 11 base entries and a count of 4, the first 4 are filled by the
// caller and the other 7 stay as they were, so code that indexes the base entries keeps working.
template <typename T>
void GrowTo(std::vector<T>& list, int32_t count) {
  if (static_cast<size_t>(count) > list.size()) list.resize(static_cast<size_t>(count));
}

bool ReadCommands(CommonEvent& record) {
  DataReadCursor& cursor = GameDataCursor;
  const int32_t count = cursor.ReadInt32();
  // The list is emptied before the count is judged: a record refused for its count keeps none of
  // the commands an earlier load left in its entry. Without a command there is no last command
  // to end the list.
  record.commands.clear();
  // The count is judged before the resize, so that a damaged number is refused before it can size
  // the list.
  if (count < 1 || !cursor.CountFits(count, kSmallestEventCommandBytes)) return false;
  record.commands.resize(static_cast<size_t>(count));
  for (EventCommand& command : record.commands) {
    if (!ReadEventCommand(command)) return false;
  }
  TerminateCommandList(record.commands);
  return true;
}

bool ReadOptions(CommonEvent& record) {
  DataReadCursor& cursor = GameDataCursor;
  const int32_t count = cursor.ReadInt32();
  record.optionBytes = cursor.ReadBytes(count);
  // With no option bytes the file holds no text here; reading one anyway would take the following
  // section byte as part of a string.
  if (count >= 1) record.optionText = cursor.ReadString();
  return !cursor.failed;
}

// Reads four groups in file order: label texts with their bytes, choice texts, choice values and
// default values. Each count is checked before it sizes a list, against 4 bytes per element, the
// size of one int32. The choice groups are nested, with a count of their own for each inner list.
bool ReadLists(CommonEvent& record) {
  DataReadCursor& cursor = GameDataCursor;
  const int32_t labelCount = cursor.ReadInt32();
  if (!cursor.CountFits(labelCount, 4)) return false;
  GrowTo(record.labelTexts, labelCount);
  for (int32_t i = 0; i < labelCount && !cursor.failed; ++i)
    record.labelTexts[static_cast<size_t>(i)] = cursor.ReadString();
  // Unlike the grown lists, this one is replaced whole, so its size afterwards follows the file
  // and not the base size of 10.
  record.labelBytes = cursor.ReadBytes(cursor.ReadInt32());

  const int32_t choiceCount = cursor.ReadInt32();
  if (!cursor.CountFits(choiceCount, 4)) return false;
  GrowTo(record.choiceTexts, choiceCount);
  for (int32_t i = 0; i < choiceCount && !cursor.failed; ++i) {
    std::vector<std::string>& texts = record.choiceTexts[static_cast<size_t>(i)];
    const int32_t textCount = cursor.ReadInt32();
    if (!cursor.CountFits(textCount, 4)) return false;
    GrowTo(texts, textCount);
    for (int32_t k = 0; k < textCount && !cursor.failed; ++k)
      texts[static_cast<size_t>(k)] = cursor.ReadString();
  }

  const int32_t valueListCount = cursor.ReadInt32();
  if (!cursor.CountFits(valueListCount, 4)) return false;
  GrowTo(record.choiceValues, valueListCount);
  for (int32_t i = 0; i < valueListCount && !cursor.failed; ++i) {
    std::vector<int32_t>& values = record.choiceValues[static_cast<size_t>(i)];
    const int32_t valueCount = cursor.ReadInt32();
    if (!cursor.CountFits(valueCount, 4)) return false;
    GrowTo(values, valueCount);
    for (int32_t k = 0; k < valueCount; ++k) values[static_cast<size_t>(k)] = cursor.ReadInt32();
  }

  const int32_t defaultCount = cursor.ReadInt32();
  if (!cursor.CountFits(defaultCount, 4)) return false;
  GrowTo(record.defaultValues, defaultCount);
  for (int32_t i = 0; i < defaultCount; ++i)
    record.defaultValues[static_cast<size_t>(i)] = cursor.ReadInt32();
  return !cursor.failed;
}

// Steps after the options: false for an invalid or damaged record.
bool ReadSections(CommonEvent& record) {
  DataReadCursor& cursor = GameDataCursor;
  const uint8_t first = cursor.ReadByte();
  if (cursor.failed || first == 0) return false;
  // Such a record stops after its options, so the lists keep the base state that ReadCommonEvent
  // gave them.
  if (first == kSectionOptionsOnly) return true;
  // An unknown first byte is only reported, and reading goes on as if lists followed; ReadSection,
  // by contrast, ends the record at an unknown byte.
  if (first != kSectionLists && first != kSectionSelfNames) ReportUnexpectedSection();
  if (!ReadLists(record)) return false;

  Section section = ReadSection(kSectionLists, kSectionSelfNames);
  // Turns the two stopping results into the return value: End is a complete record, Invalid a
  // refused one. For example, 0x8F after the lists returns true, 0 returns false, and 0x90 goes on
  // to the names.
  if (section != Section::Continue) return section == Section::End;
  record.extraValue = cursor.ReadInt32();
  // The file gives no count for the names: exactly 100 strings follow.
  GrowTo(record.selfVariableNames, static_cast<int32_t>(CommonEvent::kSelfVariableCount));
  for (size_t i = 0; i < CommonEvent::kSelfVariableCount && !cursor.failed; ++i) {
    record.selfVariableNames[i] = cursor.ReadString();
  }

  section = ReadSection(kSectionSelfNames, kSectionExtraText);
  if (section != Section::Continue) return section == Section::End;
  record.extraText = cursor.ReadString();

  section = ReadSection(kSectionExtraText, kSectionReturn);
  if (section != Section::Continue) return section == Section::End;
  record.returnText = cursor.ReadString();
  record.returnSlot = cursor.ReadInt32();

  // The closing byte can only be refused when it cannot be read. Any value other than 0x92, even
  // 0, is reported and the record is still accepted.
  return ReadSection(kSectionReturn, kSectionReturn, true) != Section::Invalid;
}

}  // namespace

bool ReadCommonEvent(CommonEvent& record) {
  DataReadCursor& cursor = GameDataCursor;
  // The record may be an entry that an earlier load filled, so these lists are reset here. Self
  // variable names, the extra value and text, and the return fields are not: if the record ends
  // before their section, they keep their former contents.
  record.labelTexts.assign(11, std::string());
  record.labelBytes.assign(10, 0);
  record.choiceTexts.assign(10, std::vector<std::string>());
  record.choiceValues.assign(10, std::vector<int32_t>());
  record.defaultValues.assign(5, 0);

  const uint8_t separator = cursor.ReadByte();
  // Any nonzero separator is accepted; its exact value is not looked at.
  if (cursor.failed || separator == 0) return false;
  // This must be read to keep the cursor in step, but the code that fills CommonEventList replaces
  // it with the index.
  record.id = cursor.ReadInt32();
  record.trigger = cursor.ReadByte();
  record.conditionVariable = cursor.ReadInt32();
  record.conditionValue = cursor.ReadInt32();
  record.settingByte1 = cursor.ReadByte();
  record.settingByte2 = cursor.ReadByte();
  record.name = cursor.ReadString();
  if (cursor.failed || !ReadCommands(record) || !ReadOptions(record)) return false;
  return ReadSections(record) && !cursor.failed;
}
