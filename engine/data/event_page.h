#pragma once

// One page of a map event: its look, its trigger, up to four appearance conditions, its move
// route and its command list.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/event_command.h"
#include "engine/data/move_route.h"

struct EventPage {
  int32_t graphicNumber = -1;
  std::string graphicFile;
  std::wstring graphicFileWide;  // not filled by the reader
  uint8_t direction = 2;         // numeric-keypad direction
  uint8_t pattern = 1;
  uint8_t opacity = 255;
  uint8_t blendMode = 0;
  uint8_t trigger = 0;
  // Per condition: bit 0 active, high nibble the operator.
  std::array<uint8_t, 4> conditionOperators{0x20, 0x20, 0x20, 0x20};
  std::array<int32_t, 4> conditionVariables{};  // VariableCallId of the tested value
  std::array<int32_t, 4> conditionValues{};     // compared value, itself a VariableCallId
  MoveRoute moveRoute;
  int32_t commandCount = 0;  // as stored in the file
  std::vector<EventCommand> commands;
  // Bytes 1 and 2 widen the touch range of the trigger-4 start.
  std::vector<uint8_t> extraBytes{0, 0, 0};

  EventPage();
  EventPage(const EventPage& other);
  EventPage(EventPage&& other) noexcept;
  EventPage& operator=(const EventPage&) = default;
  EventPage& operator=(EventPage&&) noexcept = default;
  ~EventPage();
};

// Reads one page from the data cursor. False when the page is damaged: a command count of 0
// (the list would have no end command) or below, or data that ends early; the cursor is then
// marked failed.
bool ReadEventPage(EventPage& page);

// The condition operators of pages and common events: 0 greater, 1 greater or equal, 2 equal,
// 3 less or equal, 4 less, 5 not equal, 6 (tested AND compared) equals bitsTarget; 7 to 15 never
// hold.
bool CompareByConditionOperator(int32_t op, int32_t tested, int32_t compared, int32_t bitsTarget);

// True when every active condition of the page holds for the map event; the first inactive
// condition ends the test.
bool CheckEventPageConditions(const EventPage& page, int32_t mapEventId);
