#pragma once

// A movement script with its settings, as stored in data files and in save data:
//   six setting bytes (animation speed, move speed, move frequency, move type, option bits,
//   route flags), an i32 command count, then per command its code, an unsigned argument count,
//   the i32 arguments, an unsigned text length including the zero, and the text bytes.
// What the values mean belongs to the map subsystem; these records only store them.

#include <cstdint>
#include <string>
#include <vector>

struct RouteCommand {
  uint8_t code = 0;
  std::vector<int32_t> args;
  std::string text;  // bytes as read, never code-page converted
};

struct MoveRoute {
  uint8_t moveType = 0;
  uint8_t animationSpeed = 3;
  uint8_t moveSpeed = 3;
  uint8_t moveFrequency = 3;
  // Bits 6 and 7 move an event's start up and left by half a tile; the rest go to the character.
  uint8_t optionBits = 3;
  uint8_t routeFlags = 2;
  std::vector<RouteCommand> commands;

  ~MoveRoute();
  MoveRoute() = default;
  MoveRoute(const MoveRoute&) = default;
  MoveRoute(MoveRoute&&) noexcept = default;
  MoveRoute& operator=(const MoveRoute&) = default;
  MoveRoute& operator=(MoveRoute&&) noexcept = default;
};

// The most route commands a route may hold; a larger count fails the read.
inline constexpr int32_t kMaxRouteCommands = 65536;
// What the one-byte counts of the encoding can carry.
inline constexpr size_t kMaxRouteArguments = 255;
inline constexpr size_t kMaxRouteTextBytes = 254;

// From the data-file cursor, or from the save cursor when fromSave is set. False when the data
// ends early (the save cursor's readError is then set; the data cursor is marked failed).
bool ReadRouteCommand(RouteCommand& command, bool fromSave);
// False also for a command count above kMaxRouteCommands (or below 0).
bool ReadMoveRoute(MoveRoute& route, bool fromSave);
// Writes the route to the save cursor; in its measuring pass only the position advances.
// Arguments and texts beyond what the one-byte counts carry are not written, so the route always
// reads back whole.
void WriteMoveRoute(const MoveRoute& route);
