/*
 * Decodes and encodes movement routes. Reads go through a small adapter over the data-file cursor
 * or the save cursor, while writes go to the save cursor alone. ReadMoveRoute takes the settings
 * and the count, then calls ReadRouteCommand once per command. Both cursors are globals, so the
 * fields must be read and written in exactly the same order.
 */
#include "engine/data/move_route.h"

#include <algorithm>

#include "engine/data/data_read_cursor.h"
#include "engine/data/save_cursor.h"

MoveRoute::~MoveRoute() = default;

namespace {

// The two cursors behind one set of reads, so both forms share one decoder.
class RouteSource {
 public:
  explicit RouteSource(bool fromSave) : fromSave_(fromSave) {}

  // The save cursor reports failure by its result, the data cursor by a flag; both become one bool
  // here.
  bool Byte(uint8_t& value) {
    if (fromSave_) return GameSaveCursor.ReadByte(value);
    value = GameDataCursor.ReadByte();
    return !GameDataCursor.failed;
  }
  bool Int32(int32_t& value) {
    if (fromSave_) return GameSaveCursor.ReadInt32(value);
    value = GameDataCursor.ReadInt32();
    return !GameDataCursor.failed;
  }
  // The save branch keeps the bytes before the first zero: "ab" stored with its zero has length 3
  // and comes back as "ab".
  bool Text(int32_t length, std::string& text) {
    if (fromSave_) {
      std::vector<uint8_t> bytes;
      if (!GameSaveCursor.ReadBytes(length, bytes)) return false;
      const auto zero = std::find(bytes.begin(), bytes.end(), uint8_t{0});
      text.assign(bytes.begin(), zero);
      return true;
    }
    text = GameDataCursor.ReadRawText(length);
    return !GameDataCursor.failed;
  }
  // A count too large to hold: the data cursor is marked failed, the save cursor is left as is.
  void RefuseCount() {
    if (!fromSave_) GameDataCursor.failed = true;
  }
  bool Fits(int32_t count, int32_t minBytesEach) {
    if (fromSave_) return true;  // the save reads stop at the end by themselves
    return GameDataCursor.CountFits(count, minBytesEach);
  }

 private:
  bool fromSave_;
};

// A command without arguments or text still has its code, argument count and text length: 1 + 1 +
// 1 bytes.
constexpr int32_t kSmallestRouteCommandBytes = 3;

}  // namespace

bool ReadRouteCommand(RouteCommand& command, bool fromSave) {
  RouteSource source(fromSave);
  uint8_t argumentCount = 0;
  if (!source.Byte(command.code) || !source.Byte(argumentCount)) return false;
  command.args.assign(argumentCount, 0);
  for (int32_t& argument : command.args) {
    if (!source.Int32(argument)) return false;
  }
  uint8_t textLength = 0;
  if (!source.Byte(textLength)) return false;
  return source.Text(textLength, command.text);
}

bool ReadMoveRoute(MoveRoute& route, bool fromSave) {
  RouteSource source(fromSave);
  // The stored order is not the struct's order: moveType comes fourth.
  if (!source.Byte(route.animationSpeed) || !source.Byte(route.moveSpeed) ||
      !source.Byte(route.moveFrequency) || !source.Byte(route.moveType) || !source.Byte(route.optionBits) ||
      !source.Byte(route.routeFlags)) {
    return false;
  }
  int32_t count = 0;
  if (!source.Int32(count)) return false;
  // Checked before the old commands are cleared, so a refused count leaves them in place.
  if (count < 0 || count > kMaxRouteCommands) {
    source.RefuseCount();
    return false;
  }
  if (!source.Fits(count, kSmallestRouteCommandBytes)) return false;
  route.commands.clear();
  // A save's count is not compared with the bytes left, so the space reserved up front is capped;
  // longer routes grow as commands arrive.
  route.commands.reserve(static_cast<size_t>(std::min(count, 1024)));
  for (int32_t i = 0; i < count; ++i) {
    route.commands.emplace_back();
    if (!ReadRouteCommand(route.commands.back(), fromSave)) return false;
  }
  return true;
}

void WriteMoveRoute(const MoveRoute& route) {
  SaveCursor& cursor = GameSaveCursor;
  cursor.WriteByte(route.animationSpeed);
  cursor.WriteByte(route.moveSpeed);
  cursor.WriteByte(route.moveFrequency);
  cursor.WriteByte(route.moveType);
  cursor.WriteByte(route.optionBits);
  cursor.WriteByte(route.routeFlags);
  // ReadMoveRoute refuses a larger count, so the surplus commands are dropped.
  const size_t commandCount = std::min(route.commands.size(), static_cast<size_t>(kMaxRouteCommands));
  cursor.WriteInt32(static_cast<int32_t>(commandCount));
  for (size_t index = 0; index < commandCount; ++index) {
    const RouteCommand& command = route.commands[index];
    cursor.WriteByte(command.code);
    const size_t argumentCount = std::min(command.args.size(), kMaxRouteArguments);
    cursor.WriteByte(static_cast<uint8_t>(argumentCount));
    for (size_t i = 0; i < argumentCount; ++i) cursor.WriteInt32(command.args[i]);
    const size_t textBytes = std::min(command.text.size(), kMaxRouteTextBytes);
    // The length includes the zero, so 254 text bytes give 255, the most one byte holds.
    cursor.WriteByte(static_cast<uint8_t>(textBytes + 1));
    cursor.WriteBytes(command.text.data(), static_cast<int32_t>(textBytes));
    cursor.WriteByte(0);
  }
}
