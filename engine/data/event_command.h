#pragma once

// One line of an event: the command code with its integer and text arguments, as the editor
// stores it. Encoding in a data file (little-endian):
//   signed byte n, n x i32 (the code first), indent byte, signed byte m, m strings (i32 length
//   including the zero, then the bytes), signed byte r, and one move route when r >= 1.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/move_route.h"

struct EventCommand {
  std::vector<int32_t> intArgs{0};  // element 0 is the command code
  uint8_t indent = 0;
  std::vector<std::string> stringArgs;
  std::vector<std::string> secondStrings;  // empty after reading; copied and moved with the command
  std::vector<MoveRoute> moveRoutes;       // empty, or the one route a command carries
  std::vector<int32_t> jumpTargets;        // filled by the common-event precompiler
  std::vector<void*> operandRefs;          // variable addresses stored by the precompiler

  EventCommand() = default;
  EventCommand(const EventCommand&) = default;
  EventCommand(EventCommand&&) noexcept = default;
  EventCommand& operator=(const EventCommand&) = default;
  EventCommand& operator=(EventCommand&&) noexcept = default;
  ~EventCommand();
};

// Integer argument index of a command; 0 when the command has fewer arguments.
inline int32_t CommandArg(const EventCommand& command, size_t index) {
  return index < command.intArgs.size() ? command.intArgs[index] : 0;
}

// The code that ends a command list; the interpreter relies on every list ending with it.
inline constexpr int32_t kEndCommandCode = -1;

// Makes the last command of a list the end command (an empty list gets one), so that every list
// this code builds ends where the interpreter expects.
void TerminateCommandList(std::vector<EventCommand>& commands);

// Reads one command from the data cursor; false when the data is damaged (counts below zero, or
// the data ends early), which also marks the cursor failed.
bool ReadEventCommand(EventCommand& command);

// The smallest encoded command: the four count and indent bytes.
inline constexpr int32_t kSmallestEventCommandBytes = 4;
