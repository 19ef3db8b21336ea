#pragma once

// One common event: a game-wide event script that any event can call and that can run by itself
// in parallel with the map. Wide texts are not filled by the reader and stay empty.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/event_command.h"

struct CommonEvent {
  int32_t id = 0;  // equals the index in CommonEventList
  std::string name;
  std::wstring nameWide;
  uint8_t trigger = 0x20;               // low nibble the start kind, high nibble the condition operator
  int32_t conditionVariable = 2000000;  // VariableCallId tested by start kind 2
  int32_t conditionValue = 0;           // a plain number
  uint8_t settingByte1 = 0;
  uint8_t settingByte2 = 0;
  std::vector<EventCommand> commands;
  std::vector<uint8_t> optionBytes{0};
  std::string optionText;  // in the file only when there is at least one option byte
  std::wstring optionTextWide;
  std::vector<std::string> labelTexts = std::vector<std::string>(11);
  std::vector<std::wstring> labelTextsWide = std::vector<std::wstring>(11);
  std::vector<uint8_t> labelBytes = std::vector<uint8_t>(10, 0);
  std::vector<std::vector<std::string>> choiceTexts = std::vector<std::vector<std::string>>(10);
  std::vector<std::vector<std::wstring>> choiceTextsWide = std::vector<std::vector<std::wstring>>(10);
  std::vector<std::vector<int32_t>> choiceValues = std::vector<std::vector<int32_t>>(10);
  std::vector<int32_t> defaultValues = std::vector<int32_t>(5, 0);
  std::vector<std::string> selfVariableNames = std::vector<std::string>(kSelfVariableCount);
  std::vector<std::wstring> selfVariableNamesWide = std::vector<std::wstring>(kSelfVariableCount);
  int32_t extraValue = 0;
  std::string extraText;
  std::wstring extraTextWide;
  int32_t returnSlot = -1;  // self-variable slot whose value a call returns; -1 none
  std::string returnText;
  std::wstring returnTextWide;

  static constexpr size_t kSelfVariableCount = 100;

  CommonEvent();
  CommonEvent(const CommonEvent& other);
  CommonEvent(CommonEvent&& other) noexcept;
  CommonEvent& operator=(const CommonEvent& other);
  CommonEvent& operator=(CommonEvent&&) noexcept = default;
  ~CommonEvent();
};

// Start kinds (low nibble of the trigger).
inline constexpr int32_t kCommonStartCollected = 1;  // into the main interpreter's list
inline constexpr int32_t kCommonStartWhileCondition = 2;
inline constexpr int32_t kCommonStartParallel = 3;

// Reads one record from the data cursor into the record (fields the record does not hold keep
// their contents). False when the record is invalid or damaged.
bool ReadCommonEvent(CommonEvent& record);

// The smallest encoded record: separator, head fields, name length, one command, option count
// and section byte.
inline constexpr int32_t kSmallestCommonEventBytes = 33;
