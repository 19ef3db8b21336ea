/*
 * Decodes one event command at a time from the shared data cursor and closes finished command
 * lists. ReadEventCommand leaves the cursor at the next command, so a page reader can call it in a
 * loop and run TerminateCommandList once after the last one.
 */
#include "engine/data/event_command.h"

#include "engine/data/data_read_cursor.h"

EventCommand::~EventCommand() = default;

void TerminateCommandList(std::vector<EventCommand>& commands) {
  if (commands.empty()) commands.emplace_back();
  std::vector<int32_t>& last = commands.back().intArgs;
  if (last.empty()) {
    last.push_back(kEndCommandCode);
  } else {
    last[0] = kEndCommandCode;
  }
}

bool ReadEventCommand(EventCommand& command) {
  DataReadCursor& cursor = GameDataCursor;
  // The count is signed: a byte of 0xFF becomes -1 and is refused here instead of asking for 255
  // integers.
  const int32_t intCount = static_cast<int8_t>(cursor.ReadByte());
  if (!cursor.CountFits(intCount, 4)) return false;
  command.intArgs.assign(static_cast<size_t>(intCount), 0);
  for (int32_t& value : command.intArgs) value = cursor.ReadInt32();
  command.indent = cursor.ReadByte();
  const int32_t stringCount = static_cast<int8_t>(cursor.ReadByte());
  if (!cursor.CountFits(stringCount, 4)) return false;
  command.stringArgs.assign(static_cast<size_t>(stringCount), std::string());
  for (std::string& text : command.stringArgs) {
    text = cursor.ReadString();
    // The size check above covers only the length prefixes, so each text can still run past the
    // end.
    if (cursor.failed) return false;
  }
  command.secondStrings.clear();
  command.jumpTargets.clear();
  command.operandRefs.clear();
  command.moveRoutes.clear();
  const int32_t routeFlag = static_cast<int8_t>(cursor.ReadByte());
  if (routeFlag >= 1) {
    command.moveRoutes.emplace_back();
    if (!ReadMoveRoute(command.moveRoutes.back(), false)) {
      cursor.failed = true;
      return false;
    }
  }
  return !cursor.failed;
}
