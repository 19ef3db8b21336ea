/*
 * Reads event pages from the data cursor and decides whether a page's conditions hold for a given
 * map event. ReadEventPage takes the fields strictly in file order, hands the move route and the
 * commands to their own readers and then closes the command list. CheckEventPageConditions first
 * turns "this event" references into numbers of the concrete event, then fetches both sides
 * through InterpreterReadIntVariable and compares them.
 */
#include "engine/data/event_page.h"

#include <algorithm>

#include "engine/data/data_read_cursor.h"
#include "engine/data/interpreter_services.h"

EventPage::EventPage() {
  // A new page holds one command, which also ends its list.
  commands.emplace_back();
  // The fresh command carries the code 0, which is overwritten with the end code here.
  TerminateCommandList(commands);
}

EventPage::EventPage(const EventPage& other) = default;
EventPage::EventPage(EventPage&& other) noexcept = default;
EventPage::~EventPage() = default;

namespace {

constexpr int32_t kSelfVariableFirst = 1000000;
constexpr int32_t kSelfVariableLast = 1199999;
constexpr int32_t kComparedSelfVariableFirst = 1100000;
constexpr int32_t kEventInfoFirst = 9190000;
constexpr int32_t kEventInfoLast = 9199999;
constexpr int32_t kEventInfoBase = 9100000;

// Keeps the last digit of the reference and lets the event ID choose the block of ten: event 12
// with 1000003 gives 1000000 + 120 + 3 = 1000123, and with 9190004 it gives 9100124.
int32_t OwnNumber(int64_t base, int32_t mapEventId, int32_t callId) {
  // Wraps like the 32-bit arithmetic of the numbers themselves for absurd event IDs.
  return static_cast<int32_t>(static_cast<uint32_t>(base + int64_t{mapEventId} * 10 + callId % 10));
}

int32_t MapTested(int32_t variable, int32_t mapEventId) {
  if (variable >= kSelfVariableFirst && variable <= kSelfVariableLast)
    return OwnNumber(kSelfVariableFirst, mapEventId, variable);
  if (variable >= kEventInfoFirst && variable <= kEventInfoLast)
    return OwnNumber(kEventInfoBase, mapEventId, variable);
  return variable;
}

// Narrower than MapTested: a compared 1000123 stays as it is and so can name another event's
// variable, while 1100003 is redirected to the tested event's own, 1000123 for event 12.
int32_t MapCompared(int32_t value, int32_t mapEventId) {
  if (value >= kComparedSelfVariableFirst && value <= kSelfVariableLast)
    return OwnNumber(kSelfVariableFirst, mapEventId, value);
  if (value >= kEventInfoFirst && value <= kEventInfoLast)
    return OwnNumber(kEventInfoBase, mapEventId, value);
  return value;
}

}  // namespace

bool ReadEventPage(EventPage& page) {
  DataReadCursor& cursor = GameDataCursor;
  cursor.Skip(1);
  page.graphicNumber = cursor.ReadInt32();
  page.graphicFile = cursor.ReadString();
  page.direction = cursor.ReadByte();
  page.pattern = cursor.ReadByte();
  page.opacity = cursor.ReadByte();
  page.blendMode = cursor.ReadByte();
  page.trigger = cursor.ReadByte();
  for (uint8_t& op : page.conditionOperators) op = cursor.ReadByte();
  for (int32_t& variable : page.conditionVariables) variable = cursor.ReadInt32();
  for (int32_t& value : page.conditionValues) value = cursor.ReadInt32();
  // The failure test comes first so that no route is read from a cursor that already ran out.
  if (cursor.failed || !ReadMoveRoute(page.moveRoute, false)) {
    cursor.failed = true;
    return false;
  }
  page.commandCount = cursor.ReadInt32();
  // Without a command there is no last command to end the list.
  if (page.commandCount < 1 || !cursor.CountFits(page.commandCount, kSmallestEventCommandBytes)) {
    cursor.failed = true;
    return false;
  }
  page.commands.clear();
  // The cap limits only the memory taken up front; a longer list still grows as its commands are
  // read.
  page.commands.reserve(static_cast<size_t>(std::min(page.commandCount, 4096)));
  for (int32_t i = 0; i < page.commandCount; ++i) {
    page.commands.emplace_back();
    if (!ReadEventCommand(page.commands.back())) return false;
  }
  // Whatever code the file stored in the last command is replaced, so the interpreter finds its
  // end mark even if the file lacks one.
  TerminateCommandList(page.commands);
  const int32_t extraCount = cursor.ReadInt32();
  page.extraBytes = cursor.ReadBytes(extraCount);
  cursor.Skip(1);
  return !cursor.failed;
}

bool CompareByConditionOperator(int32_t op, int32_t tested, int32_t compared, int32_t bitsTarget) {
  switch (op) {
    case 0:
      return tested > compared;
    case 1:
      return tested >= compared;
    case 2:
      return tested == compared;
    case 3:
      return tested <= compared;
    case 4:
      return tested < compared;
    case 5:
      return tested != compared;
    case 6:
      // Tested 6 and compared 2 leave 2, which holds for a target of 2; tested 4 leaves 0 and does
      // not.
      return (tested & compared) == bitsTarget;
    default:
      return false;
  }
}

bool CheckEventPageConditions(const EventPage& page, int32_t mapEventId) {
  for (size_t i = 0; i < page.conditionOperators.size(); ++i) {
    const uint8_t op = page.conditionOperators[i];
    // 0x21 is an active "equal" (0x21 >> 4 = 2). The default 0x20 is inactive, so a new page has
    // no conditions and passes.
    if ((op & 1) == 0) break;
    const int32_t tested = InterpreterReadIntVariable(MapTested(page.conditionVariables[i], mapEventId));
    const int32_t compared = InterpreterReadIntVariable(MapCompared(page.conditionValues[i], mapEventId));
    const bool holds = CompareByConditionOperator(op >> 4, tested, compared, page.conditionValues[i]);
    if (!holds) return false;
  }
  return true;
}
