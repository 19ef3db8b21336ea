/*
 * Computes one integer from the state of the running game, about a character, a map position, the
 * system or a picture, and combines it with an integer variable. ExecuteVariableOperationPlus
 * reads the target and flags, lets CharacterItem, PositionItem, SystemItem or PictureItem fetch
 * the value, passes it through CombineOperationPlus and stores the result. Memory and sound
 * figures come through a process-wide table of function pointers that SetOperationPlusServices can
 * swap. The other shared state is the flag that keeps the position report to one showing per run.
 * Several items depend on the version of the game's data, so that older games keep the numbers
 * they were built on.
 */
#include "engine/interpreter/variable_operation_plus.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/game_basic_data.h"
#include "engine/interpreter/command_dispatch.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/location_text.h"
#include "engine/interpreter/memory_figures.h"
#include "engine/interpreter/variable_reference.h"
#include "engine/map/character_sprite.h"
#include "engine/map/current_map.h"
#include "engine/map/game_event.h"
#include "engine/map/game_player.h"
#include "engine/map/map_arithmetic.h"
#include "engine/map/tile_map.h"
#include "engine/presentation/midi_player.h"
#include "engine/presentation/picture_properties.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/sound_manager.h"
#include "engine/state/engine_globals.h"
#include "engine/state/error_report.h"
#include "engine/state/input_state.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "media/sound/sound_playback.h"

namespace {

constexpr int32_t kClampBit = 0x1;
constexpr int32_t kIndirectBit = 0x10;
constexpr int32_t kPreciseBit = 0x20;
// Kept as a 64-bit constant so that std::clamp can compare it with the exact 64-bit sum,
// difference or product before anything is narrowed.
constexpr int64_t kOperationLimit = 2000000000;
constexpr int32_t kClampLimit = 999999;
constexpr int32_t kNormalVariableBase = 2000000;
// An indirect target below this is taken as the number of a normal variable and gets
// kNormalVariableBase added; from this value up it is already a complete variable id.
constexpr int32_t kIndirectNormalBelow = 1000000;
constexpr int32_t kRouteArgumentsVersion = 230;
constexpr int32_t kLastOldTagVersion = 202;

enum Kind : int32_t { kCharacterKind = 1, kPositionKind = 2, kSystemKind = 3, kPictureKind = 4 };

// A MIDI record's 32-bit value at a byte offset; 0 without the library.
template <typename Call, typename... Rest>
int32_t MidiRecordValue(Call call, int32_t size, size_t offset, Rest... rest) {
  if (call == nullptr) return 0;
  // The buffer has the size of the larger use, so a caller's size must not exceed
  // kMidiSmfInformationSize, and offset + 4 must stay inside it. It starts zeroed, so if the call
  // writes nothing the result is 0.
  uint8_t record[kMidiSmfInformationSize] = {};
  call(record, size, rest...);
  int32_t value = 0;
  // Copied bytewise because the record is a plain byte array with no alignment promised for a
  // 32-bit read.
  std::memcpy(&value, record + offset, sizeof(value));
  return value;
}

// Any kind other than BGM is answered with the BGS handle.
int32_t ChannelHandle(int32_t kind) {
  return kind == kSoundKindBgm ? GameSoundManager.bgmCurrentHandle : GameSoundManager.bgsCurrentHandle;
}

bool MidiBgm(int32_t kind) { return kind == kSoundKindBgm && GameSoundManager.currentBgmIsMidi != 0; }

// MIDI music has no sound handle to ask, so it is tested first and goes through the MIDI library.
// For other sounds a handle of 0 or below means nothing is playing and gives 0, and a negative
// position from the player is raised to 0.
int32_t PlayingPositionMs(int32_t kind) {
  if (MidiBgm(kind)) return MidiRecordValue(GameMidiPlayer.GGS4GetPlayerStatus, kMidiPlayerStatusSize, 8);
  const int32_t handle = ChannelHandle(kind);
  return handle > 0 ? SaturateToInt32(std::max<int64_t>(DiVod::Sound_GetPositionMs(handle), 0)) : 0;
}

int32_t PlayingLengthMs(int32_t kind) {
  if (MidiBgm(kind)) {
    return MidiRecordValue(GameMidiPlayer.GGS4GetSmfInformation, kMidiSmfInformationSize, 4,
                           GameSoundManager.midiListNumber);
  }
  const int32_t handle = ChannelHandle(kind);
  return handle > 0 ? SaturateToInt32(std::max<int64_t>(DiVod::Sound_GetLengthMs(handle), 0)) : 0;
}

// Fills each null member, so both the initial table and an installed one are complete, and a
// caller may replace just one function and leave the rest null.
OperationPlusServices WithDefaults(OperationPlusServices services) {
  if (services.workingSetMiB == nullptr) services.workingSetMiB = &ProcessWorkingSetMiB;
  if (services.availablePhysicalMiB == nullptr) services.availablePhysicalMiB = &AvailablePhysicalMemoryMiB;
  if (services.soundPositionMs == nullptr) services.soundPositionMs = &PlayingPositionMs;
  if (services.soundLengthMs == nullptr) services.soundLengthMs = &PlayingLengthMs;
  return services;
}

// The table is built on first use and lives for the whole program; all readers and
// SetOperationPlusServices share this one instance.
OperationPlusServices& Services() {
  static OperationPlusServices services = WithDefaults({});
  return services;
}

int32_t Ask(int32_t (*call)()) { return call != nullptr ? call() : 0; }
int32_t AskSound(int32_t (*call)(int32_t), int32_t kind) { return call != nullptr ? call(kind) : 0; }

// Set by the first position found outside the map and cleared by ResetPositionReport.
bool PositionReportUsed = false;

int32_t DataVersion() { return GameBasicDataRecord.Number(kBasicNumberDataVersion); }

// A value brought into 0 .. span - 1; without a span (a map of no size, no map) it stays as it is.
int32_t WrapIntoSpan(int64_t value, int64_t span) {
  if (span <= 0) return SaturateToInt32(value);
  // The remainder of a negative value is negative in C++, so the span is added and the remainder
  // taken again: with a span of 20, -1 gives -1, then 19, and 19 stays 19.
  return SaturateToInt32(((value % span) + span) % span);
}

// Tile numbers 16 to 31 meant nothing in the old numbering and 32 on moved down by 16.
int32_t OldNumbering(int32_t number) {
  // Numbers stay as they are only when both conditions hold, the data version and the UTF-8 flag.
  // Otherwise 40 becomes 24, 20 becomes -1 and 5 stays 5.
  if (DataVersion() >= kRouteArgumentsVersion && GameBasicDataRecord.utf8Flag == 1) return number;
  if (number >= 32) return number - 16;
  if (number >= 16) return -1;
  return number;
}

// Null stands for the player or a follower, and CharacterItem treats every null as a party member
// without pages.
Game_Event* AsEvent(Game_Character& character) {
  if (character.isPlayer || character.isFollower) return nullptr;
  return dynamic_cast<Game_Event*>(&character);
}

// Includes the two previous frames' flags, so a short pause between two steps does not read as
// standing still.
bool MovedLately(const Game_Character& character) {
  return character.moving || character.movingPrev || character.movingPrev2;
}

bool ShiftedBy(int32_t dx, int32_t dy) { return dx != 0 || dy != 0; }

// Items 18 to 22: what the sprite the scene drew the character with shows; 0 before it was drawn.
int32_t SpriteItem(const Game_Character& character, int32_t item) {
  const CharacterSprite* sprite = character.sprite;
  if (sprite == nullptr) return 0;
  const bool tile = sprite->tileId >= 0;
  switch (item) {
    case 18:
      // At least 1, so a game that divides by the pattern count does not meet a 0 from the basic
      // data.
      return tile ? 1 : std::max(1, GameBasicDataRecord.ByteOrZero(kBasicByteAnimationPatterns));
    case 19:
      return tile ? 1 : 4;
    case 20:
      return sprite->cell;
    case 21:
      return character.subX;
    case 22:
      return character.subY;
    default:
      return 0;
  }
}

// Items 0 to 17 are answered here and the others by SpriteItem. A character's x and y count half
// tiles, so x 7 lies on tile 3. Party members have no event page: they count as active for items
// 16 and 17, but get 0 for the page items 12 to 15.
int32_t CharacterItem(Game_Character& character, int32_t item) {
  const CurrentMap& map = GameCurrentMap;
  const int64_t width = map.GetMapWidth();
  const int64_t height = map.GetMapHeight();
  Game_Event* event = AsEvent(character);
  const bool party = event == nullptr;
  const bool pageActive = party || event->activePage >= 0;
  switch (item) {
    // Halved downward, so that precise X -1 is the last tile of the row before it.
    case 0:
      return WrapIntoSpan((int64_t{character.x} >> 1) + width, width);
    case 1:
      return WrapIntoSpan((int64_t{character.y} >> 1) + height, height);
    case 2:
      // The half-tile position itself, so the span is twice the map's width.
      return WrapIntoSpan(int64_t{character.x} + 2 * width, 2 * width);
    case 3:
      return WrapIntoSpan(int64_t{character.y} + 2 * height, 2 * height);
    case 4:
      return character.height;
    case 5:
      return character.direction;
    case 6: {
      const int32_t sx = character.GetCharacterScreenX(false);
      // Only a looping axis is wrapped; on other maps a character beyond the edge keeps its
      // negative or oversized coordinate.
      return map.loopX ? WrapIntoSpan(sx, width * TileSize) : sx;
    }
    case 7: {
      const int32_t sy = character.GetCharacterScreenY(false);
      return map.loopY ? WrapIntoSpan(sy, height * TileSize) : sy;
    }
    case 8:
      return character.extraBytes.empty() ? -1 : character.extraBytes[0];
    case 9:
      return map.GetTileTag(character.x, character.y) & 0xFF;
    case 10:
      return character.id;
    case 11: {
      const int64_t tile = TileSize;
      const int64_t scale = std::max(ScreenScale, 1);
      const int64_t sx = width * tile > 0 ? character.GetCharacterScreenX(true) % (width * tile) : 0;
      const int64_t sy = height * tile > 0 ? character.GetCharacterScreenY(true) % (height * tile) : 0;
      // 1 while the character is within the screen plus a margin of one tile left, right and above
      // and two below. The remainder keeps its sign, so positions left of the screen stay
      // negative. With tiles of 32, a screen width of 640 and scale 2, sx must lie between -31 and
      // 351.
      return -tile < sx && sx < ScreenWidth / scale + tile && -tile < sy && sy < ScreenHeight / scale + 2 * tile;
    }
    case 12:
      // Pages count from 1 for the game, so an activePage of -1 gives 0 and page index 0 gives 1.
      return party ? 0 : event->activePage + 1;
    case 13:
      if (party) return 0;
      // From data version 230 an event without an active page gives -1, which can be told apart
      // from a trigger of 0; older games still get 0.
      if (event->activePage < 0) return DataVersion() >= kRouteArgumentsVersion ? -1 : 0;
      return event->trigger;
    case 14:
    case 15:
      if (party || event->activePage < 0 || character.extraBytes.size() < 3) return 0;
      // Item 14 reads byte 1 and item 15 byte 2; the size check above covers both.
      return character.extraBytes[static_cast<size_t>(item - 13)];
    case 16:
      if (!pageActive) return 0;
      switch (character.chipLayout) {
        case 0:
          return character.pattern;
        case 1:
          // Shifted by 1 while moving so that 0 is left to mean standing still.
          return MovedLately(character) ? character.pattern + 1 : 0;
        case 2:
          // Moving "TX" chips show the walking row, the pattern count further on.
          return MovedLately(character)
                     ? character.pattern + GameBasicDataRecord.ByteOrZero(kBasicByteAnimationPatterns)
                     : character.pattern;
        default:
          return 0;
      }
    case 17:
      if (!pageActive) return 0;
      // A shift counts by the pixels it moved: one that a wall or the edge stopped does not. The
      // player also counts the previous frame's, so its shift shows in the frame after it too
      // (its update, which runs before the interpreters, has already cleared the frame's own).
      if (character.isPlayer) {
        return MovedLately(character) || ShiftedBy(character.shiftDoneX, character.shiftDoneY) ||
               ShiftedBy(character.shiftDonePrevX, character.shiftDonePrevY);
      }
      return character.UpdateMovingFlag() || ShiftedBy(character.shiftDoneX, character.shiftDoneY);
    default:
      return SpriteItem(character, item);
  }
}

// The test-play report of a position outside the map, once per run.
void CheckPosition(int32_t x, int32_t y, bool precise) {
  // The flag is tested here, before any work, because the command may run every frame.
  if (TestPlayFlag == 0 || (StopOnPositionError & 1) != 0 || PositionReportUsed) return;
  // The limits are in the units the command was given: a 20-tile width allows 0 to 19, or 0 to 39
  // in precise units. The caller must therefore pass x and y before doubling them.
  const int64_t k = precise ? 2 : 1;
  const int64_t limitX = k * GameCurrentMap.GetMapWidth();
  const int64_t limitY = k * GameCurrentMap.GetMapHeight();
  const auto outside = [](int64_t value, int64_t limit) { return value < 0 || value >= limit; };
  if (!outside(x, limitX) && !outside(y, limitY)) return;
  // Set before the version check, so with data older than version 230 the first bad position uses
  // up the report without showing a box.
  PositionReportUsed = true;
  if (DataVersion() < kRouteArgumentsVersion) return;
  ShowErrorBox(GetMessageText(std::string_view(
                   "【変数操作+】ﾃｽﾄﾌﾟﾚｲ専用ｴﾗｰ：指定した「位置」は画面外です (動作は可、このｴﾗｰは1度だけ表示されます)")),
               FormatText(GetMessageText(std::string_view("指定した位置 X %d Y %d  （マップ限界 X %d  Y %d）")), x, y,
                          static_cast<int32_t>(limitX), static_cast<int32_t>(limitY)),
               ProcessLocationText());
}

// Tile numbers outside the tag table count as tag 0, so callers may pass whatever
// TileAttributeIndex returns.
int32_t TileTag(int32_t number) {
  const std::vector<uint8_t>& tags = GameCurrentMap.terrainTags;
  return number >= 0 && static_cast<size_t>(number) < tags.size() ? tags[static_cast<size_t>(number)] : 0;
}

// The first non-zero tile number of layers 2, 1, 0.
int32_t TopTileNumber(int32_t x, int32_t y) {
  for (int32_t layer = kMapLayerCount - 1; layer >= 0; --layer) {
    const int32_t number = GameCurrentMap.TileAttributeIndex(x, y, layer);
    if (number != 0) return number;
  }
  return 0;
}

// Takes half-tile coordinates in both modes and returns 1 for blocked. With tall collision a
// whole-tile query must also pass one half tile higher, at y - 1.
int32_t BlockedAt(int32_t x, int32_t y, bool precise) {
  const CurrentMap& map = GameCurrentMap;
  if (precise) return map.IsTilePassable(x, y) ? 0 : 1;
  bool passes = map.CanPassTile(x, y, 0, 1);
  if (GameBasicDataRecord.ByteOrZero(kBasicByteTallCollision) == 1) passes = passes && map.CanPassTile(x, y - 1, 0, 1);
  return passes ? 0 : 1;
}

int32_t EventStandingAt(int32_t x, int32_t y, bool precise) {
  for (const Game_Event& event : GameCurrentMap.events) {
    if (event.IsBeingErased()) continue;
    // Whole-tile queries compare tiles, not half tiles: a query for tile 5 arrives as 10 and also
    // matches an event at 11, since both halve to 5. The first match in the map's event order is
    // returned.
    const bool here = precise ? event.x == x && event.y == y : event.x / 2 == x / 2 && event.y / 2 == y / 2;
    if (here) return event.id;
  }
  return -1;
}

// Expects x and y in half tiles even when precise is false; the caller has doubled them by then.
int32_t PositionItem(int32_t item, int32_t x, int32_t y, bool precise) {
  const CurrentMap& map = GameCurrentMap;
  switch (item) {
    case 0:
      // Games up to version 202 take the first non-zero tag from the top layer down for precise
      // positions; all other cases ask the map for its tag.
      if (precise && DataVersion() <= kLastOldTagVersion) {
        for (int32_t layer = kMapLayerCount - 1; layer >= 0; --layer) {
          const int32_t tag = TileTag(map.TileAttributeIndex(x, y, layer));
          if (tag != 0) return tag;
        }
        return 0;
      }
      return map.GetTileTag(x, y) & 0xFF;
    case 1:
      return EventStandingAt(x, y, precise);
    case 2:
      return BlockedAt(x, y, precise);
    case 3:
      // 0 only when the tile lets one pass and no event is in the way; events are not looked up
      // when the tile already blocks.
      return BlockedAt(x, y, precise) == 0 && IsPositionFreeOfEvents(x, y) ? 0 : 1;
    case 4:
      return OldNumbering(TopTileNumber(x, y));
    case 5:
    case 6:
    case 7:
      return OldNumbering(map.TileAttributeIndex(x, y, item - 5));
    case 8:
    case 9:
    case 10: {
      const int32_t layer = item - 8;
      if (precise) return TileTag(map.TileAttributeIndex(x, y, layer));
      // A whole tile is judged by its two lower half cells, left and right, and the larger tag
      // wins.
      return std::max(TileTag(map.TileAttributeIndex(x, y + 1, layer)),
                      TileTag(map.TileAttributeIndex(x + 1, y + 1, layer)));
    }
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16: {
      // Layers 2 and 1 are searched from the top for a tile number from 1 to 31. Layer 0 is the
      // fallback, and its own number is checked again below, so -1 comes back when no layer holds
      // such a tile.
      int32_t layer = 0;
      for (int32_t candidate = kMapLayerCount - 1; candidate >= 1; --candidate) {
        const int32_t number = map.TileAttributeIndex(x, y, candidate);
        if (number >= 1 && number <= 31) {
          layer = candidate;
          break;
        }
      }
      const int32_t number = map.TileAttributeIndex(x, y, layer);
      const TileMap* tileMap = GameRuntimeState.currentTileMap;
      if (tileMap == nullptr || number < 1 || number > 31) return -1;
      const int32_t info = tileMap->QueryTileDrawInfo(item - 11, number, x, y, layer, precise);
      // Only item 16 yields a tile number, so it alone goes through the old numbering.
      return item == 16 ? OldNumbering(info) : info;
    }
    case 17:
    case 18:
    case 19: {
      const int32_t number = map.TileAttributeIndex(x, y, item - 17);
      const std::vector<int32_t>& attributes = map.tileAttributes;
      if (number < 0 || static_cast<size_t>(number) >= attributes.size()) return -1;
      const uint32_t a = static_cast<uint32_t>(attributes[static_cast<size_t>(number)]);
      // Packs three fields of the attribute into five bits: bit 4 goes to bit 0, bits 8-9 to bits
      // 1-2, and bits 6-7 to bits 3-4. An attribute of 0x250 gives 1 + 4 + 8 = 13.
      return static_cast<int32_t>(((a >> 4) & 1) | (((a >> 8) & 3) << 1) | (((a >> 6) & 3) << 3));
    }
    default:
      return 0;
  }
}

int32_t MouseButtonState(int32_t button) {
  const auto index = static_cast<size_t>(button);
  // The press is tested before the hold, so a button with both set reads 2; 1 means held only and
  // 0 up.
  if (GameInputState.mousePressed[index] != 0) return 2;
  return GameInputState.mouseHeld[index] != 0 ? 1 : 0;
}

int32_t EventUnderMouse() {
  const CurrentMap& map = GameCurrentMap;
  const int64_t tile = TileSize;
  const int64_t spanX = map.GetMapWidth() * tile;
  const int64_t spanY = map.GetMapHeight() * tile;
  // Scroll and event positions are stored in quarter pixels, hence the division by 4 before the
  // mouse's pixels are added. The sum is wrapped so that it lies on the map even when the view
  // crosses a looping edge.
  const int64_t mx = WrapIntoSpan(int64_t{map.scrollX} / 4 + GameInputState.mouseX + spanX, spanX);
  const int64_t my = WrapIntoSpan(int64_t{map.scrollY} / 4 + GameInputState.mouseY + spanY, spanY);
  int32_t found = -1;
  for (const Game_Event& event : map.events) {
    const int64_t raised = (event.page.moveRoute.optionBits & 0x20) != 0 ? tile / 2 : 0;
    const int64_t dx = mx - event.preciseX / 4;
    const int64_t dy = my - event.preciseY / 4;
    // An event is hit on the lower half of its tile, or on the whole tile when raised: with tiles
    // of 32, dy runs from 16 to 31, or from 0 to 31. Where events overlap, the lowest id wins
    // whatever the list order.
    if (dx >= 0 && dx < tile && dy >= tile / 2 - raised && dy < tile && (found == -1 || event.id < found)) {
      found = event.id;
    }
  }
  return found;
}

// The deepest interpreter the main interpreter runs through its children.
const CommandInterpreter& DeepestMainInterpreter() {
  const CommandInterpreter* interpreter = &MainInterpreter();
  while (!interpreter->children.empty() && interpreter->children.back().commands) {
    interpreter = &interpreter->children.back();
  }
  return *interpreter;
}

int32_t LanguageNumber() {
  static constexpr int32_t kNumbers[] = {1, 1, 6, 5, 4, 2, 3};
  // The hundreds of the byte are dropped before the lookup, so 102 is treated as 2 and gives 6.
  // Remainders of 7 and more give 0.
  const int32_t byte = GameBasicDataRecord.ByteOrZero(kBasicByteCharset) % 100;
  return byte >= 0 && byte < 7 ? kNumbers[byte] : 0;
}

// An entry at or past the end of the kind's sound list gives -1; negative entries pass through
// unchanged.
int32_t PlayingEntry(int32_t entry, int32_t kind) {
  return entry < GameRuntimeState.SoundEntryCount[static_cast<size_t>(kind)] ? entry : -1;
}

// Items 14 and 17 describe the interpreter that runs this command, while 18 and 19 describe the
// main interpreter's deepest call, which can be a different one.
int32_t SystemItem(const CommandInterpreter& interpreter, int32_t item) {
  const CurrentMap& map = GameCurrentMap;
  const OperationPlusServices& services = Services();
  switch (item) {
    case 0:
      // While a transfer is pending the destination already counts as the current map.
      return GameRuntimeState.transferPending ? GameRuntimeState.transferMapId : map.mapId;
    case 1:
      return PlayingEntry(GameSystemState.bgmToPlay, kSoundKindBgm);
    case 2:
      return PlayingEntry(GameSystemState.bgsToPlay, kSoundKindBgs);
    case 3:
    case 4:
      // Subtracting 3 turns the item into the sound kind, 0 for BGM and 1 for BGS; the length
      // items below do the same with 5.
      return AskSound(services.soundPositionMs, item - 3);
    case 5:
    case 6:
      return AskSound(services.soundLengthMs, item - 5);
    case 7:
      return MouseButtonState(kMouseLeft);
    case 8:
      return MouseButtonState(kMouseRight);
    case 9:
      return MouseButtonState(kMouseMiddle);
    case 10:
      return GameInputState.wheel;
    case 11:
      return GameInputState.mouseDX;
    case 12:
      return GameInputState.mouseDY;
    case 13:
      return EventUnderMouse();
    case 14:
      return interpreter.mapEventId;
    case 15:
      return map.GetMapWidth();
    case 16:
      return map.GetMapHeight();
    case 17:
      return interpreter.commonEventId;
    case 18:
    case 19: {
      const CommandInterpreter& deepest = DeepestMainInterpreter();
      if (!deepest.commands) return -1;
      // Common events are offset by 500000 to keep them apart from map events: common event 7
      // gives 500007, map event 7 gives 7.
      if (item == 18) return deepest.commonEventId >= 0 ? 500000 + deepest.commonEventId : deepest.mapEventId;
      return deepest.commonEventId >= 0 || deepest.mapEventId >= 0 ? deepest.line : -1;
    }
    case 20:
      return GameInputState.mouseX;
    case 21:
      return GameInputState.mouseY;
    case 22:
      return Ask(services.workingSetMiB);
    case 23:
      return Ask(services.availablePhysicalMiB);
    case 24:
      return LanguageNumber();
    case 25:
      return map.mapData.header.tileset;
    case 26:
      return static_cast<int32_t>(map.events.size());
    default:
      return 0;
  }
}

// Property 9 (shown) of a missing picture is 0; every other property -1.
constexpr int32_t kPicturePresenceProperty = 9;

int32_t PictureItem(int32_t number, int32_t property) {
  PictureRecord* picture = GamePictureList.Find(number);
  if (picture == nullptr) return property == kPicturePresenceProperty ? 0 : -1;
  return GetPictureProperty(*picture, property);
}

}  // namespace

// The previous table is copied before the new one replaces it. It comes back with its defaults
// filled in, so handing it to this function again restores the earlier state exactly.
OperationPlusServices SetOperationPlusServices(const OperationPlusServices& services) {
  const OperationPlusServices previous = Services();
  Services() = WithDefaults(services);
  return previous;
}

void ResetPositionReport() { PositionReportUsed = false; }

bool CombineOperationPlus(int32_t operation, int32_t oldValue, int32_t value, int32_t& result) {
  const int64_t o = oldValue;
  const int64_t v = value;
  // Sums, differences and products are formed exactly in 64 bits, where even the product of two
  // 32-bit values fits, and only then limited: 100,000 x 30,000 is held at 2,000,000,000. Plain
  // assignment skips this limit.
  const auto held = [](int64_t exact) { return static_cast<int32_t>(std::clamp(exact, -kOperationLimit, kOperationLimit)); };
  switch (operation) {
    case 0:
      result = value;
      return true;
    case 1:
      result = held(o + v);
      return true;
    case 2:
      result = held(o - v);
      return true;
    case 3:
      result = held(o * v);
      return true;
    case 4:
      // In 64 bits the lowest value divided by -1 does not trap; the quotient saturates.
      result = SaturateToInt32(o / (v == 0 ? 1 : v));
      return true;
    case 5:
      // The sign follows the variable's old value: -7 modulo 3 gives -1. A divisor of 0 becomes 1
      // and so gives 0.
      result = static_cast<int32_t>(o % (v == 0 ? 1 : v));
      return true;
    case 6:
      result = std::max(oldValue, value);
      return true;
    case 7:
      result = std::min(oldValue, value);
      return true;
    case 8:
      result = SaturateToInt32(std::llabs(v));
      // Uses the fetched value alone; the variable's old value plays no part. The lowest 32-bit
      // value becomes 2,147,483,647.
      return true;
    default:
      // The result is left untouched, so the caller must not store it.
      return false;
  }
}

// Argument 1 is the target, 2 the flags, 3 and 4 the operands. In the flags, bits 8-11 choose the
// operator, 12-15 the kind and 16-23 the position item: 0x12120 adds (1) position item 1 of kind 2
// at precise coordinates. The interpreter must have a current command. It returns true on every
// path, including those that store nothing.
bool ExecuteVariableOperationPlus(CommandInterpreter& interpreter) {
  const EventCommand& command = *interpreter.currentCommand;
  const int32_t flags = CommandArg(command, 2);
  VariableCallId destination = CommandArg(command, 1);
  int32_t oldValue = interpreter.ResolveIntArgument(destination);
  if ((flags & kIndirectBit) != 0) {
    // The first variable's content names the real target: 15 becomes 2000015, a normal variable,
    // while 1000000 and above is used as it is. The old value must then be read again, since the
    // operator works on the new target.
    destination = oldValue < kIndirectNormalBelow ? oldValue + kNormalVariableBase : oldValue;
    oldValue = interpreter.ResolveIntArgument(destination);
  }
  int32_t value = 0;
  switch ((flags >> 12) & 0xF) {
    case kCharacterKind: {
      Game_Character* character = interpreter.ResolveCharacter(CommandArg(command, 3));
      // A missing character gives -1, which is still combined and stored: += on a variable of 10
      // leaves 9.
      value = character != nullptr ? CharacterItem(*character, CommandArg(command, 4)) : -1;
      break;
    }
    case kPositionKind: {
      const bool precise = (flags & kPreciseBit) != 0;
      const int32_t x = interpreter.ResolveIntArgument(CommandArg(command, 3));
      const int32_t y = interpreter.ResolveIntArgument(CommandArg(command, 4));
      CheckPosition(x, y, precise);
      // Whole tiles are doubled into the half-tile units PositionItem works in, so tile 5 becomes
      // 10. The product is taken in 64 bits and saturated, because x may be any variable's value.
      const int32_t factor = precise ? 1 : 2;
      value = PositionItem((flags >> 16) & 0xFF, SaturateToInt32(int64_t{x} * factor),
                           SaturateToInt32(int64_t{y} * factor), precise);
      break;
    }
    case kSystemKind:
      value = SystemItem(interpreter, CommandArg(command, 3));
      break;
    case kPictureKind:
      value = PictureItem(interpreter.ResolveIntArgument(CommandArg(command, 3)), CommandArg(command, 4));
      break;
    default:
      return true;
  }
  int32_t result = 0;
  if (!CombineOperationPlus((flags >> 8) & 0xF, oldValue, value, result)) return true;
  // Applied after the operator, so it limits the final sum or product and not the fetched value.
  if ((flags & kClampBit) != 0) result = std::clamp(result, -kClampLimit, kClampLimit);
  interpreter.StoreIntResult(destination, result);
  return true;
}
