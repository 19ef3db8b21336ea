/*
 * Changes the line-up of the player and followers, and scrolls or locks the map view. A party
 * command refreshes the follower shadows, then splits its flag word into an operation and either a
 * checked member number, a graphic, or a party-wide sub-operation. Membership is held in each
 * character's graphicName, so inserting, removing and closing gaps come down to moving names
 * between six fixed characters. The scroll command turns its arguments into quarter-pixel
 * distances for StartMapScroll and leaves any waiting to the interpreter's waitScroll flag.
 */
#include "engine/interpreter/party_commands.h"

#include <algorithm>
#include <array>
#include <string>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/engine_utilities.h"
#include "engine/interpreter/command_dispatch.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/location_text.h"
#include "engine/map/current_map.h"
#include "engine/map/map_arithmetic.h"
#include "engine/map/game_player.h"
#include "engine/presentation/text_codes.h"
#include "engine/state/engine_globals.h"
#include "engine/state/error_report.h"
#include "engine/state/system_state.h"

namespace {

constexpr int32_t kPartySize = 1 + kFollowerCount;
constexpr int32_t kGraphicFromVariable = 0x100;
constexpr char kErrorText[] = "<<ERROR>>";

// The order matters: the first three take a member number and are picked out with operation <=
// kReplaceMember, and values above kWholeParty are ignored.
enum PartyOperation : int32_t { kRemoveMember, kInsertMember, kReplaceMember, kRemoveByGraphic, kWholeParty };

// Party members 1 (the player) to 6 (the fifth follower).
Game_Character& Member(int32_t number) {
  if (number <= 1) return GamePlayer;
  return GamePlayer.followers[static_cast<size_t>(number - 2)];
}

std::array<std::string, kPartySize> Lineup() {
  std::array<std::string, kPartySize> graphics;
  for (int32_t number = 1; number <= kPartySize; ++number) {
    graphics[static_cast<size_t>(number - 1)] = Member(number).graphicName;
  }
  return graphics;
}

void SetLineup(const std::array<std::string, kPartySize>& graphics) {
  for (int32_t number = 1; number <= kPartySize; ++number) {
    Member(number).SetCharacterGraphic(graphics[static_cast<size_t>(number - 1)]);
  }
}

// Each follower takes at once the shadow its update gives it, and its sprite looks the shadow up
// again.
void ResetFollowerShadows() {
  // Here 1 means the first follower, not the player as in Member.
  for (int32_t number = 1; number <= kFollowerCount; ++number) {
    Game_Character& follower = GamePlayer.followers[static_cast<size_t>(number - 1)];
    if (follower.extraBytes.empty()) follower.extraBytes.push_back(0);
    follower.extraBytes[0] = Game_Player::FollowerShadow(number);
    follower.appliedExtraGraphic = -1;
  }
}

// The member number of operations 0-2, or 0 after reporting one outside 1 .. 6.
int32_t CheckedMemberNumber(CommandInterpreter& interpreter, const EventCommand& command) {
  const int32_t number = interpreter.ResolveIntArgument(CommandArg(command, 2));
  if (number < 1) {
    ShowErrorBox(GetMessageText(std::string_view("キャラ操作エラー：「0」人目以下の値が指定されました")),
                 GetMessageText(std::string_view("この指定は「1」人目以上でなければなりません")),
                 ProcessLocationText());
    return 0;
  }
  if (number > kPartySize) {
    ShowErrorBox(GetMessageText(std::string_view("キャラ操作エラー：「7」人目以上の値が指定されました")),
                 GetMessageText(std::string_view("この指定は「6」人目以下でなければなりません")),
                 ProcessLocationText());
    return 0;
  }
  return number;
}

std::string CommandGraphic(CommandInterpreter& interpreter, const EventCommand& command, int32_t flags) {
  std::string graphic;
  if ((flags & kGraphicFromVariable) != 0) {
    graphic = interpreter.ResolveStringArgument(CommandArg(command, 3));
    // Not a string variable: a variable that holds the string variable's number.
    if (graphic == kErrorText) {
      graphic = interpreter.ResolveStringArgument(interpreter.ResolveIntArgument(CommandArg(command, 3)));
    }
  } else if (!command.stringArgs.empty()) {
    graphic = command.stringArgs[0];
  }
  // Both sources pass through here, so names are compared and set in the same backslash form. With
  // no text given the result is empty, which removes the member it is set on.
  return CollapseBackslashRuns(std::move(graphic));
}

void RunWholePartyOperation(int32_t subOperation) {
  std::array<std::string, kPartySize> graphics = Lineup();
  switch (subOperation) {
    case 0x00: {
      // Names move to the front in their old order: A, empty, B, empty, empty, C becomes A, B, C
      // and three empty places. A follower's graphic can thus become the player's.
      auto present = std::stable_partition(graphics.begin(), graphics.end(),
                                           [](const std::string& graphic) { return !graphic.empty(); });
      std::fill(present, graphics.end(), std::string());
      SetLineup(graphics);
      break;
    }
    case 0x10:
      SetLineup({});
      break;
    case 0x20:
      GamePlayer.GatherFollowers();
      break;
    case 0x30:
    case 0x40:
      GamePlayer.formationMode = subOperation == 0x30;
      GamePlayer.lastStepDirection = 0;
      break;
    case 0x50:
    case 0x60:
      for (int32_t number = 1; number <= kPartySize; ++number) {
        Member(number).opacity = subOperation == 0x50 ? 0 : 255;
      }
      break;
    case 0x70:
      GameSystemState.storedPartyGraphics.assign(graphics.begin(), graphics.end());
      break;
    case 0x80: {
      const std::vector<std::string>& stored = GameSystemState.storedPartyGraphics;
      // The stored list may be shorter than the party; places beyond its end get an empty name,
      // which removes the member there instead of keeping the current one.
      for (size_t i = 0; i < graphics.size(); ++i) graphics[i] = i < stored.size() ? stored[i] : std::string();
      SetLineup(graphics);
      break;
    }
    case 0x90:
    case 0xA0:
      GameSystemState.autonomousMoveDuringEvents = subOperation == 0x90 ? 1 : 0;
      break;
    default:
      break;
  }
}

// Where the view would be centred on the player on one axis, in quarter pixels, held inside the
// map unless the axis loops; viewTiles is the view's size the map is measured against.
int64_t PlayerScrollTarget(int32_t halfTiles, int32_t mapTiles, int32_t viewTiles, int32_t screenSize,
                           int32_t offset, bool loops) {
  const int64_t tile = TileSize;
  const int64_t scale = std::max(ScreenScale, 1);
  // The + 1 aims at the middle of the player's tile, and the offset counts in whole pixels. At
  // half tile 40 with 32-pixel tiles, a 640-pixel screen, scale 1 and offset 0: (41 * 32 - 640) *
  // 2 = 1344, or 336 pixels.
  const int64_t target = ((int64_t{halfTiles} + 1) * tile - screenSize / scale - 2 * int64_t{offset}) * 2;
  if (loops) return target;
  const int64_t largest = (int64_t{mapTiles} - viewTiles) * tile * 4;
  // A map smaller than the view makes the limit negative, and std::clamp needs its upper bound not
  // below its lower one. A 50-tile map with a 20-tile view and 32-pixel tiles allows 0 to 3840.
  return largest < 0 ? 0 : std::clamp<int64_t>(target, 0, largest);
}

}  // namespace

bool ExecutePartyCommand(CommandInterpreter& interpreter) {
  const EventCommand& command = *interpreter.currentCommand;
  const int32_t flags = CommandArg(command, 1);
  const int32_t operation = flags & 0xF;
  // Comes before the checks, so a refused or unknown operation refreshes the shadows too.
  ResetFollowerShadows();
  int32_t number = 0;
  if (operation <= kReplaceMember) {
    number = CheckedMemberNumber(interpreter, command);
    if (number == 0) return true;
  }
  if (operation == kRemoveMember) {
    Member(number).SetCharacterGraphic(std::string());
    return true;
  }
  if (operation == kWholeParty) {
    RunWholePartyOperation(flags & 0xF0);
    return true;
  }
  if (operation > kWholeParty) return true;
  const std::string graphic = CommandGraphic(interpreter, command, flags);
  if (operation == kInsertMember) {
    // Runs from the back so that each name is copied before it is overwritten. Inserting N at 3
    // into A B C D E F gives A B N C D E; the sixth graphic drops out.
    for (int32_t j = kPartySize; j > number; --j) Member(j).SetCharacterGraphic(Member(j - 1).graphicName);
    Member(number).SetCharacterGraphic(graphic);
  } else if (operation == kReplaceMember) {
    Member(number).SetCharacterGraphic(graphic);
  } else {
    for (int32_t j = 1; j <= kPartySize; ++j) {
      if (Member(j).graphicName == graphic) Member(j).SetCharacterGraphic(std::string());
    }
  }
  return true;
}

bool ExecuteScrollCommand(CommandInterpreter& interpreter) {
  const EventCommand& command = *interpreter.currentCommand;
  // Bits 0-3 hold the mode, 4-7 the speed, 0x100 the wait, and 0x200 asks for pixels instead of
  // tiles: 0x250 scrolls by pixels at speed 5 without waiting.
  const int32_t flags = CommandArg(command, 1);
  const int32_t mode = flags & 0xF;
  const int32_t speed = (flags >> 4) & 0xF;
  const bool wait = (flags & 0x100) != 0;
  CurrentMap& map = GameCurrentMap;
  if (mode == 0) {
    const int64_t dy = interpreter.ResolveIntArgument(CommandArg(command, 3));
    const int64_t dx = interpreter.ResolveIntArgument(CommandArg(command, 2));
    // An amount of 3 becomes 12 quarter pixels, or 384 when counted in 32-pixel tiles. The
    // products are formed in 64 bits and then held to the 32-bit range.
    const int64_t unit = (flags & 0x200) != 0 ? 4 : int64_t{TileSize} * 4;
    StartMapScroll(SaturateToInt32(dx * unit), SaturateToInt32(dy * unit), speed);
    interpreter.waitScroll = wait ? 1 : 0;
  } else if (mode == 1) {
    const std::array<int32_t, 2>& offset = GameSystemState.cameraOffset;
    // The target is a position but the scroll takes a distance: target 1344 at scroll 1000 moves
    // by 344.
    const int64_t dx = PlayerScrollTarget(GamePlayer.x, map.GetMapWidth(), 20, ScreenWidth, offset[0], map.loopX) -
                       map.scrollX;
    const int64_t dy = PlayerScrollTarget(GamePlayer.y, map.GetMapHeight(), 15, ScreenHeight, offset[1], map.loopY) -
                       map.scrollY;
    // Also when the view is there already: a scroll under way then ends where it is.
    StartMapScroll(SaturateToInt32(dx), SaturateToInt32(dy), speed);
    interpreter.waitScroll = wait ? 1 : 0;
  } else if (mode == 2 || mode == 3) {
    GameSystemState.scrollLocked = mode == 2 ? 1 : 0;
  }
  return true;
}
