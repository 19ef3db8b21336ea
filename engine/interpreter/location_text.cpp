/*
 * Builds the text that tells where execution stands, from the current interpreter or, without one,
 * from CurrentLocation. ProcessLocationText writes the place itself and, for a called interpreter,
 * adds its callers through CallTraceText. That function walks the parent and child links and
 * formats each interpreter with TraceEntry.
 */
#include "engine/interpreter/location_text.h"

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/engine_utilities.h"
#include "engine/interpreter/command_interpreter.h"

namespace {

std::string LocationParts(int32_t mapEventId, int32_t commonEventId, int32_t line) {
  std::string text;
  // An id of -1 means that there is no such event, and its part is left out.
  if (mapEventId != -1) text += FormatText(GetMessageText(L"マップEv %d "), mapEventId);
  if (commonEventId != -1) text += FormatText(GetMessageText(L"コモンEv %d "), commonEventId);
  text += FormatText(GetMessageText(L"行 %d 】"), line);
  return text;
}

// One entry of the call trace. A caller's line already stands past its call command.
std::string TraceEntry(const CommandInterpreter& interpreter) {
  const bool hasMapEvent = interpreter.mapEventId != -1;
  const bool hasCommon = interpreter.commonEventId != -1;
  const int32_t line = interpreter.children.empty() ? interpreter.line : interpreter.line - 1;
  return FormatText("%s%s%s%s%s line%d", hasMapEvent ? "Ev" : "",
                    hasMapEvent ? IntToText(interpreter.mapEventId) : "", hasMapEvent ? " " : "",
                    hasCommon ? "Common" : "", hasCommon ? IntToText(interpreter.commonEventId) : "", line);
}

}  // namespace

std::string ProcessLocationText() {
  std::string text = GetMessageText(L"処理地点:【");
  const CommandInterpreter* interpreter = CurrentInterpreter;
  if (interpreter == nullptr) {
    return text +
           LocationParts(CurrentLocation.mapEventId, CurrentLocation.commonEventId, CurrentLocation.line);
  }
  text += LocationParts(interpreter->mapEventId, interpreter->commonEventId, interpreter->line);
  if (interpreter->parent != nullptr) {
    text += "       <=[ ";
    // The trace starts at the parent, since this interpreter is already described; its line breaks
    // are removed to keep the location on one line.
    text += ReplaceAll(CallTraceText(interpreter->parent, true), "\r\n", "");
    text += " ]";
  }
  return text;
}

std::string CallTraceText(const CommandInterpreter* interpreter, bool upward) {
  if (interpreter == nullptr) return "";
  std::string text;
  if (upward) {
    for (const CommandInterpreter* entry = interpreter; entry != nullptr; entry = entry->parent) {
      if (entry != interpreter) text += " <- \r\n";
      text += TraceEntry(*entry);
    }
    return text;
  }
  const CommandInterpreter* top = interpreter;
  while (top->parent != nullptr) top = top->parent;
  // Follows the first child at each level, so the walk starts at the top even when it was asked
  // about an interpreter further down.
  for (const CommandInterpreter* entry = top; entry != nullptr;
       entry = entry->children.empty() ? nullptr : &entry->children.front()) {
    if (entry != top) text += " -> \r\n";
    text += TraceEntry(*entry);
  }
  return text;
}
