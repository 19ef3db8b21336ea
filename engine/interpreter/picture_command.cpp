/*
 * Decodes a picture command and turns it into picture requests. ExecutePictureCommand splits the
 * flag word, then ReadShared fills in colour, delay, zooms and number range, and only then do the
 * watch log and the chosen operation run, since both read those values. A show is passed on once
 * with the start and end of its range. Moves, erases and delay resets instead walk the existing
 * records of GamePictureList through ForEachInRange, so numbers without a record are skipped.
 */
#include "engine/interpreter/picture_command.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/engine_utilities.h"
#include "engine/interpreter/command_dispatch.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/debug_text_command.h"
#include "engine/map/current_map.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_show.h"
#include "engine/presentation/picture_watch.h"
#include "engine/presentation/text_codes.h"
#include "engine/shell/debug_window.h"
#include "engine/state/engine_globals.h"

namespace {

enum Operation : int32_t { kShow = 0, kMove = 1, kErase = 2, kDelayReset = 3 };

enum SourceKind : int32_t {
  kFileName = 0,
  kFileNameVariable = 1,
  kText = 2,
  kWindowFileName = 3,
  kWindowFileNameVariable = 4,
};

constexpr int32_t kRangeBit = 1 << 24;
constexpr int32_t kBlend256Bit = 1 << 25;
constexpr int32_t kFreeTransformBit = 1 << 26;
constexpr int32_t kBlend512Bit = 1 << 27;
// In the colour word: the colour comes from arguments 16 to 18.
constexpr int32_t kColourFromArguments = 0x2000000;
constexpr int32_t kDefaultColour = 0x646464;

// The decoded flag word and the values every operation shares.
struct PictureCommand {
  // These are references, so the struct must not outlive the handler's call.
  CommandInterpreter& interpreter;
  const EventCommand& command;
  int32_t flags = 0;
  int32_t operation = 0;
  int32_t colour = kDefaultColour;
  int32_t delay = 0;
  int32_t firstZoom = 100;
  int32_t secondZoom = 100;
  int32_t start = 0;
  int32_t end = 0;

  size_t Count() const { return command.intArgs.size(); }
  // The word is read in four-bit fields: operation at 0, source at 4, blend at 8, anchor at 12,
  // relative at 16 and zoom form at 20, with single-bit switches from 24 up. 0x01310020 is a
  // relative show of a text with two separate zooms over a range.
  int32_t Field(int32_t shift) const { return (flags >> shift) & 0xF; }
  // Arguments missing from a short command read as 0.
  int32_t Raw(size_t index) const { return CommandArg(command, index); }
  int32_t Resolved(size_t index) const { return interpreter.ResolveIntArgument(Raw(index)); }
  uint8_t Relative() const { return Field(16) == 1 ? 1 : 0; }
  std::string Text(size_t index) const {
    return index < command.stringArgs.size() ? command.stringArgs[index] : std::string();
  }
};

int32_t ColourFromArguments(const PictureCommand& c) {
  // Each part is held to 0 to 200, so it fits in a byte and cannot carry into the next: 300, 50
  // and -5 give 200, 50 and 0, or 0xC83200. Three times 100 gives kDefaultColour.
  const auto percent = [&c](size_t index) { return std::clamp(c.Resolved(index), 0, 200); };
  return percent(16) * 65536 + percent(17) * 256 + percent(18);
}

void ReadShared(PictureCommand& c) {
  if (c.operation == kShow || c.operation == kMove) {
    // The count is tested because a missing argument reads as 0, which would replace the default
    // colour.
    if (c.Count() >= 14) {
      c.colour = c.Raw(13);
      if ((c.colour & kColourFromArguments) != 0) c.colour = ColourFromArguments(c);
    }
    if (c.Count() >= 15) c.delay = c.Resolved(14);
    // SharedValues passes the first zoom on as zoomX and the second as zoomY. Forms 1 and 2 set
    // one and leave the other at 100; an unknown form leaves both there.
    switch (c.Field(20)) {
      case 0:
        c.firstZoom = c.secondZoom = c.Resolved(10);
        break;
      case 1:
        c.secondZoom = c.Resolved(10);
        break;
      case 2:
        c.firstZoom = c.Resolved(10);
        break;
      case 3:
        c.firstZoom = c.Resolved(10);
        c.secondZoom = c.Resolved(19);
        break;
      case 4:
        c.firstZoom = c.secondZoom = kPictureKeep;
        break;
      default:
        break;
    }
  } else if (c.operation == kErase) {
    if (c.Count() >= 5) c.delay = c.Resolved(4);
    c.colour = kPictureKeepColour;
  }
  c.start = c.end = c.Resolved(2);
  if ((c.flags & kRangeBit) == 0) return;
  // The place of the second number depends on the operation; when the command is too short to hold
  // it, the range stays a single number.
  size_t endIndex = 0;
  if (c.operation == kShow || c.operation == kMove) endIndex = 15;
  if (c.operation == kErase) endIndex = 6;
  if (c.operation == kDelayReset) endIndex = 3;
  if (endIndex == 0 || c.Count() < endIndex + 1) return;
  const int32_t other = c.Resolved(endIndex);
  // The end is set first because it needs the unchanged start: 8 with 3 gives 3 to 8, while the
  // other order would give 3 to 3.
  c.end = std::max(c.start, other);
  c.start = std::min(c.start, other);
}

void LogWatchedNumbers(const PictureCommand& c) {
  if (DebugWindowOpen == 0 || PictureWatchList.empty()) return;
  static constexpr const wchar_t* kNames[] = {L"New", L"Move", L"Delete", L"Delay Reset"};
  std::string name = c.operation >= 0 && c.operation <= 3 ? GetMessageText(kNames[c.operation]) : "";
  if (c.operation <= kErase && c.delay >= 1) name += FormatText("(%s%d)", GetMessageText(L"D"), c.delay);
  // Starts at the first watched number not below the range, so a wide range costs only the watched
  // numbers inside it.
  for (auto watched = PictureWatchList.lower_bound(c.start);
       watched != PictureWatchList.end() && watched->first <= c.end; ++watched) {
    AppendDebugLogLine(PictureWatchLine(watched->first, name));
  }
}

std::string FileNameFromVariable(const PictureCommand& c, bool breaksAsCodes) {
  std::string text = RevertTextCodes(c.interpreter.ResolveStringArgument(c.Raw(12)));
  if (!breaksAsCodes) return text;
  // Pairs go first, or the second replacement would leave a carriage return in front of the code.
  text = ReplaceAll(text, "\r\n", "\n");
  return ReplaceAll(text, "\n", "\\n");
}

int32_t ShowBlend(const PictureCommand& c) {
  // The field gives 0 to 15, and the 512 bit wins when both bits are set, so 3 becomes 515. Move
  // passes the bare field without these additions.
  int32_t blend = c.Field(8);
  if ((c.flags & kBlend512Bit) != 0) {
    blend += 512;
  } else if ((c.flags & kBlend256Bit) != 0) {
    blend += 256;
  }
  return blend;
}

// Corners 2 to 4 from arguments 20 to 25 after corner 1 at x and y.
std::array<int32_t, 8> Corners(const PictureCommand& c, int32_t x, int32_t y) {
  std::array<int32_t, 8> corners{x, y};
  for (size_t i = 2; i < corners.size(); ++i) corners[i] = c.Resolved(18 + i);
  return corners;
}

// The values a show or move shares; the free-transform forms keep zoom and angle.
PictureRequestValues SharedValues(const PictureCommand& c, int32_t blend, bool keepsZoomAndAngle) {
  PictureRequestValues values;
  values.duration = c.Resolved(3);
  values.pattern = c.Resolved(6);
  values.opacity = c.Resolved(7);
  values.blend = blend;
  if (keepsZoomAndAngle) {
    values.zoomX = values.zoomY = values.angle = kPictureKeep;
  } else {
    values.zoomX = c.firstZoom;
    values.zoomY = c.secondZoom;
    values.angle = c.Resolved(11);
  }
  values.anchor = c.Field(12);
  values.colour = c.colour;
  values.delay = c.delay;
  values.relative = c.Relative();
  return values;
}

void ShowImageOrWindow(const PictureCommand& c, const std::string& source, bool window) {
  // A window ignores the free-transform bit and takes the ordinary request.
  const bool freeTransform = !window && (c.flags & kFreeTransformBit) != 0;
  const PictureRequestValues values = SharedValues(c, ShowBlend(c), freeTransform);
  if (freeTransform) {
    PictureFreeTransformRequest request;
    // Assigning through the base reference fills only the shared fields; the request's own fields
    // are set below.
    static_cast<PictureRequestValues&>(request) = values;
    request.divisionsX = c.Resolved(4);
    request.divisionsY = c.Resolved(5);
    request.corners = Corners(c, c.Resolved(8), c.Resolved(9));
    request.source = source;
    PictureOperationCalls().showFreeTransform(c.start, c.end, request);
    return;
  }
  PictureShowRequest request;
  static_cast<PictureRequestValues&>(request) = values;
  request.divisionsX = c.Resolved(4);
  request.divisionsY = c.Resolved(5);
  request.x = c.Resolved(8);
  request.y = c.Resolved(9);
  request.kind = window ? kShowWindow : kShowImage;
  request.source = source;
  PictureOperationCalls().show(c.start, c.end, request);
}

void ShowText(const PictureCommand& c) {
  PictureTextRequest request;
  static_cast<PictureRequestValues&>(request) = SharedValues(c, ShowBlend(c), false);
  // The codes are converted once, with the ids of the interpreter running the command, so the
  // whole range is shown with the same text.
  request.text = ConvertTextCodes(c.Text(0), c.interpreter.commonEventId, c.interpreter.mapId,
                                  c.interpreter.mapEventId, kTextCodesPlain);
  request.x = c.Resolved(8);
  request.y = c.Resolved(9);
  PictureOperationCalls().showText(c.start, c.end, request);
}

void Show(const PictureCommand& c) {
  switch (c.Field(4)) {
    case kFileName:
      ShowImageOrWindow(c, c.Text(0), false);
      break;
    case kFileNameVariable:
      ShowImageOrWindow(c, FileNameFromVariable(c, true), false);
      break;
    case kText:
      ShowText(c);
      break;
    case kWindowFileName:
      ShowImageOrWindow(c, c.Text(0), true);
      break;
    case kWindowFileNameVariable:
      ShowImageOrWindow(c, FileNameFromVariable(c, false), true);
      break;
    default:
      break;
  }
}

// Calls action on every record numbered start to end, in order.
template <typename Action>
void ForEachInRange(const PictureCommand& c, Action action) {
  PictureList& list = GamePictureList;
  for (size_t position = static_cast<size_t>(list.FindPictureIndex(c.start)); position < list.records.size();
       ++position) {
    PictureRecord& record = list.records[position];
    // Stopping here relies on the records being in order of number. The next test skips a record
    // before the start, should the lookup land on one.
    if (record.number > c.end) break;
    if (record.number >= c.start) action(record);
  }
}

void Move(const PictureCommand& c) {
  const bool freeTransform = (c.flags & kFreeTransformBit) != 0;
  PictureMoveRequest request;
  // The request is built once, before the loop, so every record in the range is moved with the
  // same resolved values.
  static_cast<PictureRequestValues&>(request) = SharedValues(c, c.Field(8), freeTransform);
  request.x = c.Resolved(8);
  request.y = c.Resolved(9);
  if (freeTransform) request.corners = Corners(c, request.x, request.y);
  const std::array<int32_t, 4> origin = {GameCurrentMap.mapId, CurrentLocation.mapEventId,
                                         CurrentLocation.commonEventId, CurrentLocation.line};
  ForEachInRange(c, [&](PictureRecord& record) {
    if (freeTransform) {
      PictureOperationCalls().moveFreeTransform(record, request);
    } else {
      PictureOperationCalls().move(record, request);
    }
    // Marks each moved record with the map, map event, common event and line taken from
    // CurrentLocation.
    record.movedAt = origin;
  });
}

}  // namespace

bool ExecutePictureCommand(CommandInterpreter& interpreter) {
  // Must come first, because the next line binds a reference to the command.
  if (interpreter.currentCommand == nullptr) return true;
  PictureCommand c{interpreter, *interpreter.currentCommand};
  c.flags = c.Raw(1);
  c.operation = c.Field(0);
  ReadShared(c);
  LogWatchedNumbers(c);
  switch (c.operation) {
    case kShow:
      Show(c);
      break;
    case kMove:
      Move(c);
      break;
    case kErase: {
      const int32_t duration = c.Resolved(3);
      ForEachInRange(c, [&](PictureRecord& record) {
        PictureOperationCalls().erase(record, duration, c.delay, c.colour);
      });
      break;
    }
    case kDelayReset:
      ForEachInRange(c, [](PictureRecord& record) {
        // Both lists are emptied together, so no text of a cancelled operation stays behind.
        record.pendingArgs.clear();
        record.pendingTexts.clear();
      });
      break;
    default:
      break;
  }
  return true;
}
