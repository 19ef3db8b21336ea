#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/data_read_cursor.h"
#include "engine/data/move_route.h"
#include "engine/data/save_cursor.h"
#include "engine/data/text_conversion.h"
#include "engine/map/game_character.h"
#include "engine/map/map_arithmetic.h"
#include "engine/state/engine_globals.h"

// The character block: items 1 to 25 are in every format; the later ones came with the formats
// of kLaterItems and keep the character's own values when an older file lacks them.

namespace {

// An overlay chip name was read through a work area of this many bytes with its zero.
constexpr size_t kOverlayNameLimit = 255;

// The longest text a string item's int16 count can announce (with its zero).
constexpr size_t kStoredNameLimit = 32766;

// Each stored int32 of the effect list takes 4 bytes; each overlay name at least its 2-byte
// count and a zero.
constexpr int64_t kEffectBytes = 4;
constexpr int64_t kSmallestNameBytes = 3;

bool ReadBool(SaveCursor& cursor, bool& value) {
  uint8_t byte = 0;
  if (!cursor.ReadByte(byte)) return false;
  value = byte != 0;
  return true;
}

bool ReadUnsigned(SaveCursor& cursor, uint32_t& value) {
  int32_t stored = 0;
  if (!cursor.ReadInt32(stored)) return false;
  value = static_cast<uint32_t>(stored);
  return true;
}

// Length of the lead part of a double-byte character set's character, 1 for everything else.
size_t CodePageCharacterBytes(uint8_t lead, uint32_t codePage) {
  switch (codePage) {
    case 932:
      return (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC) ? 2 : 1;
    case 936:
    case 949:
    case 950:
      return lead >= 0x81 && lead <= 0xFE ? 2 : 1;
    default:
      return 1;
  }
}

size_t Utf8CharacterBytes(uint8_t lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// The longest start of text of at most limit bytes that ends on a character boundary.
std::string CutAtCharacterBoundary(const std::string& text, size_t limit, bool utf8) {
  if (text.size() <= limit) return text;
  const uint32_t codePage = LocaleCodePage(CurrentDataLocale());
  size_t end = 0;
  while (end < text.size()) {
    const auto lead = static_cast<uint8_t>(text[end]);
    const size_t next = end + (utf8 ? Utf8CharacterBytes(lead) : CodePageCharacterBytes(lead, codePage));
    if (next > limit) break;
    end = next;
  }
  return text.substr(0, end);
}

// A stored name as it stands in the file: no code-page conversion, cut to what the work area
// holds.
bool ReadOverlayName(SaveCursor& cursor, std::string& name) {
  int16_t count = 0;
  if (!cursor.ReadInt16(count)) return false;
  std::vector<uint8_t> bytes;
  if (count < 1 || !cursor.ReadBytes(count, bytes)) {
    cursor.readError = 1;
    return false;
  }
  std::string text(bytes.begin(), bytes.end());
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  name = CutAtCharacterBoundary(text, kOverlayNameLimit, cursor.utf8Strings != 0);
  return true;
}

// Engine text is UTF-8; a name longer than the count can say is cut so the block reads back.
void WriteName(SaveCursor& cursor, const std::string& name) {
  cursor.WriteString16(CutAtCharacterBoundary(name, kStoredNameLimit, true));
}

// The items after the effect list, by the format that brought them (in file order): a load reads
// each group from its format on, and a block of an older format leaves the group to the
// character the load reads the block into.
struct LaterItems {
  int16_t firstFormat;
  bool (*read)(SaveCursor& cursor, Game_Character& character);
  void (*take)(Game_Character& character, const Game_Character& source);
};

bool ReadOverlaysAndOffsets(SaveCursor& cursor, Game_Character& character) {
  int16_t overlayCount = 0;
  if (!cursor.ReadInt16(overlayCount) || !cursor.CountFits(overlayCount, kSmallestNameBytes)) return false;
  character.overlayChips.assign(std::min<size_t>(static_cast<size_t>(overlayCount), kOverlayChipSlots),
                                std::string());
  for (int32_t i = 0; i < overlayCount; ++i) {
    std::string overlay;
    if (!ReadOverlayName(cursor, overlay)) return false;
    // Only five slots exist; names past them are read and dropped.
    if (i < kOverlayChipSlots) character.SetOverlayChip(overlay, i + 1);
  }
  if (!cursor.ReadInt32(character.patternOverride) || !ReadBool(cursor, character.maskFlag) ||
      !cursor.ReadInt32(character.subX) || !cursor.ReadInt32(character.subY)) {
    return false;
  }
  character.preciseX = SaturateToInt32(int64_t{character.preciseX} + 4 * int64_t{character.subX});
  character.preciseY = SaturateToInt32(int64_t{character.preciseY} + 4 * int64_t{character.subY});
  return true;
}

constexpr LaterItems kLaterItems[] = {
    {112,  // the animation flags
     [](SaveCursor& cursor, Game_Character& c) {
       return ReadBool(cursor, c.walkAnim) && ReadBool(cursor, c.stepAnim);
     },
     [](Game_Character& c, const Game_Character& source) {
       c.walkAnim = source.walkAnim;
       c.stepAnim = source.stepAnim;
     }},
    {115,  // the colour cycle
     [](SaveCursor& cursor, Game_Character& c) {
       return ReadUnsigned(cursor, c.blinkColour) && cursor.ReadInt32(c.blinkPeriod) &&
              cursor.ReadInt32(c.blinkPhase) && cursor.ReadInt32(c.blinkMode);
     },
     [](Game_Character& c, const Game_Character& source) {
       c.blinkColour = source.blinkColour;
       c.blinkPeriod = source.blinkPeriod;
       c.blinkPhase = source.blinkPhase;
       c.blinkMode = source.blinkMode;
     }},
    {120,  // the step size
     [](SaveCursor& cursor, Game_Character& c) { return cursor.ReadInt32(c.stepSize); },
     [](Game_Character& c, const Game_Character& source) { c.stepSize = source.stepSize; }},
    {133,  // the opacity fade
     [](SaveCursor& cursor, Game_Character& c) {
       return cursor.ReadInt32(c.fadeTarget) && cursor.ReadInt32(c.fadeTotal) &&
              cursor.ReadInt32(c.fadeRemaining);
     },
     [](Game_Character& c, const Game_Character& source) {
       c.fadeTarget = source.fadeTarget;
       c.fadeTotal = source.fadeTotal;
       c.fadeRemaining = source.fadeRemaining;
     }},
    {138,  // the overlays, pattern, mask and pixel offsets
     &ReadOverlaysAndOffsets,
     [](Game_Character& c, const Game_Character& source) {
       c.overlayChips = source.overlayChips;
       c.patternOverride = source.patternOverride;
       c.maskFlag = source.maskFlag;
       c.subX = source.subX;
       c.subY = source.subY;
     }},
    {139,  // the animation mode
     [](SaveCursor& cursor, Game_Character& c) { return cursor.ReadInt32(c.animMode); },
     [](Game_Character& c, const Game_Character& source) { c.animMode = source.animMode; }},
};

}  // namespace

bool Game_Character::SaveCharacter() const {
  SaveCursor& cursor = GameSaveCursor;
  cursor.WriteInt32(id);
  cursor.WriteInt32(x);
  cursor.WriteInt32(y);
  cursor.WriteInt32(height);
  cursor.WriteByte(erased ? 1 : 0);
  cursor.WriteInt32(tileGraphic);
  WriteName(cursor, graphicName);
  cursor.WriteInt16(opacity);
  cursor.WriteInt16(blendMode);
  cursor.WriteInt16(direction);
  cursor.WriteInt16(pattern);
  cursor.WriteByte(forcedRoute ? 1 : 0);
  cursor.WriteByte(passThrough ? 1 : 0);
  WriteMoveRoute(route);
  WriteMoveRoute(savedRoute);
  cursor.WriteInt16(moveType);
  cursor.WriteInt16(moveSpeed);
  cursor.WriteInt16(moveFrequency);
  cursor.WriteInt16(animSpeed);
  cursor.WriteInt16(routePos);
  cursor.WriteInt16(savedRoutePos);
  cursor.WriteByte(directionFix ? 1 : 0);
  cursor.WriteByte(aboveAll ? 1 : 0);
  cursor.WriteByte(turnedToPlayer ? 1 : 0);
  cursor.WriteInt32(static_cast<int32_t>(effectList.size()));
  for (int32_t effect : effectList) cursor.WriteInt32(effect);
  cursor.WriteByte(walkAnim ? 1 : 0);
  cursor.WriteByte(stepAnim ? 1 : 0);
  cursor.WriteInt32(static_cast<int32_t>(blinkColour));
  cursor.WriteInt32(blinkPeriod);
  cursor.WriteInt32(blinkPhase);
  cursor.WriteInt32(blinkMode);
  cursor.WriteInt32(stepSize);
  cursor.WriteInt32(fadeTarget);
  cursor.WriteInt32(fadeTotal);
  cursor.WriteInt32(fadeRemaining);
  const size_t overlays = std::min(overlayChips.size(), static_cast<size_t>(kOverlayChipSlots));
  cursor.WriteInt16(static_cast<int16_t>(overlays));
  for (size_t i = 0; i < overlays; ++i) WriteName(cursor, overlayChips[i]);
  cursor.WriteInt32(patternOverride);
  cursor.WriteByte(maskFlag ? 1 : 0);
  cursor.WriteInt32(subX);
  cursor.WriteInt32(subY);
  cursor.WriteInt32(animMode);
  return true;
}

bool Game_Character::LoadCharacter() {
  SaveCursor& cursor = GameSaveCursor;
  if (!cursor.ReadInt32(id) || !cursor.ReadInt32(x) || !cursor.ReadInt32(y) || !cursor.ReadInt32(height) ||
      !ReadBool(cursor, erased)) {
    return false;
  }
  // The drawn position is rebuilt from the grid: a character saved mid-step stands on its place.
  preciseX = SaturateToInt32(int64_t{x} * TileSize * 2);
  preciseY = SaturateToInt32(int64_t{y} * TileSize * 2);
  std::string name;
  // The cursor converts a save's code-page texts; the chip name is the one text that needs it.
  if (!cursor.ReadInt32(tileGraphic) || !cursor.ReadString16(name)) return false;
  SetCharacterGraphic(name);
  if (!cursor.ReadInt16(opacity) || !cursor.ReadInt16(blendMode) || !cursor.ReadInt16(direction) ||
      !cursor.ReadInt16(pattern) || !ReadBool(cursor, forcedRoute) || !ReadBool(cursor, passThrough) ||
      !ReadMoveRoute(route, true) || !ReadMoveRoute(savedRoute, true) || !cursor.ReadInt16(moveType) ||
      !cursor.ReadInt16(moveSpeed) || !cursor.ReadInt16(moveFrequency) || !cursor.ReadInt16(animSpeed) ||
      !cursor.ReadInt16(routePos) || !cursor.ReadInt16(savedRoutePos) || !ReadBool(cursor, directionFix) ||
      !ReadBool(cursor, aboveAll) || !ReadBool(cursor, turnedToPlayer)) {
    return false;
  }
  int32_t effectCount = 0;
  if (!cursor.ReadInt32(effectCount) || !cursor.CountFits(effectCount, kEffectBytes)) return false;
  effectList.assign(static_cast<size_t>(effectCount), 0);
  for (int32_t& effect : effectList) {
    if (!cursor.ReadInt32(effect)) return false;
  }
  const int16_t format = cursor.formatVersion;
  for (const LaterItems& items : kLaterItems) {
    if (format >= items.firstFormat && !items.read(cursor, *this)) return false;
  }
  return true;
}

void Game_Character::TakeItemsBlockLacked(int16_t blockFormat, const Game_Character& source) {
  for (const LaterItems& items : kLaterItems) {
    if (blockFormat < items.firstFormat) items.take(*this, source);
  }
}
