// The five operations of the variable store that decode a VariableCallId: integer read and write,
// string read and write, and the integer-destination test.

#include "engine/interpreter/variable_reference.h"

#include <algorithm>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/database.h"
#include "engine/data/engine_random.h"
#include "engine/data/engine_utilities.h"
#include "engine/interpreter/location_text.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/current_map.h"
#include "engine/map/game_player.h"
#include "engine/state/error_report.h"
#include "engine/state/event_runtime_state.h"
#include "engine/state/system_state.h"

namespace {

// String reads return this as ordinary text when an id has no text to give, so a caller cannot
// tell it from a stored string with the same content.
constexpr char kErrorText[] = "<<ERROR>>";

std::string LocationText() { return ProcessLocationText(); }

// A write past a type's last row (and a read of the changeable range without a database of the
// caller's) first grows the type; a missing type is reported by the resize.
void GrowDatabaseForAccess(Database& database, const DatabaseCellId& cell) {
  // The data number is an index and the resize takes a count, so writing row 12 of a 5-row type
  // asks for 13 rows.
  if (cell.data >= database.GetDatabaseDataCount(cell.type)) database.ResizeDatabaseData(cell.type, cell.data + 1);
}

// The integer slot of a field, or -1 when the type or field is missing or the field holds text.
int32_t IntegerSlotOfField(const Database& database, int32_t type, int32_t field) {
  // The type must be tested before tables is indexed, since the type number comes straight from an
  // id and may name a table that does not exist.
  if (!database.HasTable(type)) return -1;
  const DatabaseTable& table = database.tables[static_cast<size_t>(type)];
  if (field < 0 || static_cast<size_t>(field) >= table.fieldCodes.size()) return -1;
  const DatabaseFieldCode code = table.fieldCodes[static_cast<size_t>(field)];
  // Subtracting 1000 turns the field code into an index into a row's integers: code 1000 is slot
  // 0, code 1003 is slot 3.
  return IsIntegerFieldCode(code) ? code - 1000 : -1;
}

const wchar_t* IntegerIntoStringFieldText(DatabaseRange range) {
  switch (range) {
    case DatabaseRange::kUser:
      return L"ユーザDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました";
    case DatabaseRange::kSystem:
      return L"システムDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました";
    // The changeable range lands here. WriteIntVariable turns kNone away before it asks for a
    // text.
    default:
      return L"可変DBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました";
  }
}

const wchar_t* StringIntoIntegerFieldText(DatabaseRange range) {
  switch (range) {
    case DatabaseRange::kUser:
      return L"ユーザDBの「変数」を格納すべき場所に「文字列」を代入しようとしました";
    case DatabaseRange::kSystem:
      return L"システムDBの「変数」を格納すべき場所に「文字列」を代入しようとしました";
    default:
      return L"可変DBの「変数」を格納すべき場所に「文字列」を代入しようとしました";
  }
}

std::string TargetText(VariableCallId id) { return FormatText(GetMessageText(L"格納先 %d"), id); }

void ReportOldCommonSelfRead() {
  ShowErrorBox(GetMessageText(L"読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"), LocationText(), "");
}

void ReportIntegerIntoStringPlace(VariableCallId id, const std::string& value) {
  ShowErrorBox(
      FormatText(GetMessageText(L"格納先 %d 代入値「%s」  文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました"),
                 id, value.c_str()),
      LocationText(), "");
}

bool InRange(VariableCallId id, int32_t first, int32_t last) { return id >= first && id <= last; }

// Slots 5 to 9 of the hundred slots of a common event hold text. Both the integer and the string
// paths ask here, so that they agree on which kind a slot is.
bool IsCommonSelfStringSlot(int32_t slot) {
  return slot >= kCommonSelfFirstStringSlot && slot <= kCommonSelfLastStringSlot;
}


int32_t CurrentMapIdForVariables() { return GameCurrentMap.mapId; }

// --- Character properties (the last digit of the 9,100,000 .. 9,189,999 forms) ---

int32_t CharacterHeight(const Game_Character& character) { return character.height; }
void SetCharacterHeight(Game_Character& character, int32_t value) { character.height = value; }
// The shadow list: entry 0 is the shadow number.
std::vector<uint8_t>* CharacterShadowList(Game_Character& character) { return &character.extraBytes; }
int32_t CharacterPixelCorrection(const Game_Character& character, int32_t axis) {
  return axis == 0 ? character.subX : character.subY;
}
void ShiftCharacterByPixels(Game_Character& character, int32_t dx, int32_t dy) {
  character.ShiftCharacterByPixels(dx, dy);
}
bool CharacterMovesInEightDirections(const Game_Character& character) { return character.eightDirChip; }
std::string CharacterGraphicName(const Game_Character& character) { return character.graphicName; }
void SetCharacterGraphic(Game_Character& character, const std::string& name) { character.SetCharacterGraphic(name); }

// The values are compared with id % 10 directly, so renumbering one changes which property
// existing ids address.
enum CharacterProperty : int32_t {
  kCellX = 0,
  kCellY = 1,
  kPreciseX = 2,
  kPreciseY = 3,
  kHeight = 4,
  kShadow = 5,
  kDirection = 6,
  kCorrectionX = 7,
  kCorrectionY = 8,
  kGraphic = 9,
};

Game_Character* MapEventCharacter(int32_t eventId) { return GameCurrentMap.FindEvent(eventId); }

// The player (0) and the followers 1 .. 5; null beyond them.
Game_Character* PartyMember(int32_t member) {
  if (member == 0) return &GamePlayer;
  // Follower numbers start at 1 while the list starts at 0, so member 1 is followers[0]. With two
  // followers present, member 3 gives null and the callers must test for that.
  if (member >= 1 && static_cast<size_t>(member) <= GamePlayer.followers.size()) {
    return &GamePlayer.followers[static_cast<size_t>(member - 1)];
  }
  return nullptr;
}

// x and y count half cells. A character at x = 7 reads as cell 3 and as precise position 7. The
// division truncates toward zero, so x = -1 reads as cell 0.
int32_t ReadCharacterProperty(Game_Character& character, int32_t property) {
  switch (property) {
    case kCellX:
      return character.x / 2;
    case kCellY:
      return character.y / 2;
    case kPreciseX:
      return character.x;
    case kPreciseY:
      return character.y;
    case kHeight:
      return CharacterHeight(character);
    case kShadow: {
      const std::vector<uint8_t>* shadows = CharacterShadowList(character);
      return shadows != nullptr && !shadows->empty() ? (*shadows)[0] : 0;
    }
    case kDirection:
      return character.direction;
    case kCorrectionX:
      return CharacterPixelCorrection(character, 0);
    case kCorrectionY:
      return CharacterPixelCorrection(character, 1);
    // The graphic (digit 9) is a text, so an integer read of it gives 0. The name itself comes
    // from GraphicOf.
    default:
      return 0;
  }
}

// partyMember: -1 for a map event, else the member number (its shadow is kept in SystemState).
void WriteCharacterProperty(Game_Character& character, int32_t property, int32_t value, int32_t partyMember,
                            SystemState* state) {
  // Writing a cell drops any half-cell offset: cell 3 sets x to 6, even if x was 7 before. The
  // doubling is done unsigned because a large script value would overflow a signed multiplication,
  // which is undefined.
  switch (property) {
    case kCellX:
      character.x = static_cast<int32_t>(static_cast<uint32_t>(value) * 2u);
      return;
    case kCellY:
      character.y = static_cast<int32_t>(static_cast<uint32_t>(value) * 2u);
      return;
    case kPreciseX:
      character.x = value;
      return;
    case kPreciseY:
      character.y = value;
      return;
    case kHeight:
      SetCharacterHeight(character, value);
      return;
    case kShadow: {
      // The list entry is a byte, so only the low eight bits survive: a value of 260 is kept as 4.
      // A character with an empty list has no entry to change, but a party member's number is
      // still recorded below.
      if (std::vector<uint8_t>* shadows = CharacterShadowList(character); shadows != nullptr && !shadows->empty()) {
        (*shadows)[0] = static_cast<uint8_t>(value);
      }
      // Map events pass -1 and a null state and stop here; their shadow lives in the character
      // alone.
      if (partyMember < 0 || state == nullptr) return;
      if (partyMember == 0) {
        state->playerShadowNumber = static_cast<int16_t>(value);
      } else {
        // Follower 1 is entry 0. The index is not tested here and relies on PartyMember having
        // found a character for this number.
        state->followerShadowNumbers[static_cast<size_t>(partyMember - 1)] = value;
      }
      return;
    }
    case kDirection: {
      // Directions run from 1 to 9, and out-of-range values are pulled to the nearer end. Without
      // eight-direction graphics the odd values cannot be kept: a party member given 7 or 9 turns
      // to 8 and otherwise to 2, while a map event turns to 2 for every odd value. With eight
      // directions only 5, the middle, is replaced by 2. So 12 becomes 9, which the player without
      // eight directions stores as 8.
      int32_t direction = std::clamp(value, 1, 9);
      if (!CharacterMovesInEightDirections(character) && direction % 2 == 1) {
        direction = partyMember >= 0 && direction >= 7 ? 8 : 2;
      } else if (direction == 5) {
        direction = 2;
      }
      character.direction = static_cast<int16_t>(direction);
      return;
    }
    case kCorrectionX:
      // The id names an absolute correction but the character takes a relative shift, so the
      // difference is passed: from 3 to a wanted 8 the shift is 5. The other axis gets 0 and is
      // not shifted.
      ShiftCharacterByPixels(character, value - CharacterPixelCorrection(character, 0), 0);
      return;
    case kCorrectionY:
      ShiftCharacterByPixels(character, 0, value - CharacterPixelCorrection(character, 1));
      return;
    default:
      return;
  }
}

int32_t ReadMapEventProperty(int32_t eventId, int32_t property) {
  Game_Character* character = MapEventCharacter(eventId);
  // A missing map event reads as 0, whereas a missing party member reads as -1 in
  // ReadPartyMemberProperty.
  return character != nullptr ? ReadCharacterProperty(*character, property) : 0;
}

void WriteMapEventProperty(int32_t eventId, int32_t property, int32_t value) {
  if (Game_Character* character = MapEventCharacter(eventId)) WriteCharacterProperty(*character, property, value, -1, nullptr);
}

int32_t ReadPartyMemberProperty(VariableStore&, int32_t member, int32_t property) {
  Game_Character* character = PartyMember(member);
  if (character == nullptr) return -1;
  return property == kGraphic ? 0 : ReadCharacterProperty(*character, property);
}

void WritePartyMemberProperty(VariableStore& store, int32_t member, int32_t property, int32_t value) {
  if (Game_Character* character = PartyMember(member)) {
    // The member number and the system state go along so that a shadow change is recorded in both
    // places.
    WriteCharacterProperty(*character, property, value, member, store.systemState);
  }
}

// Only digit 9 names a text. The digits 0 to 8 and a missing character both give the error text,
// without an error box.
std::string GraphicOf(Game_Character* character, int32_t property) {
  if (character == nullptr || property != kGraphic) return kErrorText;
  return CharacterGraphicName(*character);
}

void SetGraphicOf(Game_Character* character, int32_t property, const std::string& name) {
  if (character == nullptr || property != kGraphic) return;
  SetCharacterGraphic(*character, name);
  // The flag is raised only after a character has been given a graphic, and also when the new name
  // equals the old one.
  GameEventRuntimeState.characterGraphicsChanged = true;
}

std::string ReadMapEventGraphic(int32_t eventId, int32_t property) { return GraphicOf(MapEventCharacter(eventId), property); }
void WriteMapEventGraphic(int32_t eventId, int32_t property, const std::string& name) {
  SetGraphicOf(MapEventCharacter(eventId), property, name);
}
std::string ReadPartyMemberGraphic(int32_t member, int32_t property) { return GraphicOf(PartyMember(member), property); }
void WritePartyMemberGraphic(int32_t member, int32_t property, const std::string& name) {
  SetGraphicOf(PartyMember(member), property, name);
}

}  // namespace

Database& DatabaseOfRange(DatabaseRange range, Database* passed) {
  switch (range) {
    case DatabaseRange::kUser:
      return UserDatabase;
    case DatabaseRange::kSystem:
      return SystemDatabase;
    // kNone ends up here as well and would select a changeable database, so callers must test the
    // decoded range before they call.
    default:
      return passed != nullptr ? *passed : ChangeableDatabase;
  }
}

// Splits the decimal digits of the id. For 1,103,012,345 the range is changeable, the type is 3,
// the data is 12,345 / 100 = 123 and the field is 45. The type and field thus reach at most 99 and
// the data 9,999; whether such a cell exists is left to the caller.
DatabaseCellId DecodeDatabaseCellId(VariableCallId id) {
  DatabaseCellId cell;
  int32_t base = 0;
  if (InRange(id, kUserDatabaseFirst, kChangeableDatabaseFirst - 1)) {
    cell.range = DatabaseRange::kUser;
    base = kUserDatabaseFirst;
  } else if (InRange(id, kChangeableDatabaseFirst, kUnusedDatabaseFirst - 1)) {
    cell.range = DatabaseRange::kChangeable;
    base = kChangeableDatabaseFirst;
  } else if (InRange(id, kSystemDatabaseFirst, kSystemDatabaseFirst + kDatabaseRangeSpan - 1)) {
    cell.range = DatabaseRange::kSystem;
    base = kSystemDatabaseFirst;
  } else {
    // Ids from 1,200,000,000 to 1,299,999,999, those below the user range and those past the
    // system range leave with kNone and zero for the type, data and field.
    return cell;
  }
  cell.type = (id - base) / 1000000;
  // The bases are multiples of 1,000,000, so the remainder can be taken from the whole id without
  // subtracting the base.
  cell.data = (id % 1000000) / 100;
  cell.field = id % 100;
  return cell;
}

// accessMapId redirects a single access to another map. It is put back to -1 before any range
// test, so a failed read uses it up too and the next access goes to the current map again.
int32_t VariableStore::ReadMapSelfVariable(VariableCallId id) {
  const int32_t mapId = accessMapId != -1 ? accessMapId : CurrentMapIdForVariables();
  accessMapId = -1;
  // Only the last five digits count: 1,000,123 is event 12, slot 3. The hundred-thousands digit is
  // ignored, so 1,234,567 and 1,034,567 name the same slot.
  const int32_t event = (id % 100000) / 10;
  const int32_t slot = id % 10;
  // Reads do not grow the nested lists; a map, event or slot that was never written reads as 0.
  if (mapId < 0 || static_cast<size_t>(mapId) >= mapSelfVariables.size()) return 0;
  const auto& events = mapSelfVariables[static_cast<size_t>(mapId)];
  if (static_cast<size_t>(event) >= events.size()) return 0;
  const auto& slots = events[static_cast<size_t>(event)];
  return static_cast<size_t>(slot) < slots.size() ? slots[static_cast<size_t>(slot)] : 0;
}

void VariableStore::WriteMapSelfVariable(VariableCallId id, int32_t value) {
  const int32_t mapId = accessMapId != -1 ? accessMapId : CurrentMapIdForVariables();
  accessMapId = -1;
  // Without a current map there is nowhere to keep the value.
  if (mapId < 0) return;
  const size_t event = static_cast<size_t>((id % 100000) / 10);
  const size_t slot = static_cast<size_t>(id % 10);
  // Each level grows just far enough for this write, so lists of different lengths are normal and
  // readers must test every level. Growing by index keeps the map, event and slot numbers usable
  // as positions.
  if (mapSelfVariables.size() <= static_cast<size_t>(mapId)) mapSelfVariables.resize(static_cast<size_t>(mapId) + 1);
  auto& events = mapSelfVariables[static_cast<size_t>(mapId)];
  if (events.size() <= event) events.resize(event + 1);
  auto& slots = events[event];
  if (slots.size() <= slot) slots.resize(slot + 1, 0);
  slots[slot] = value;
}

int32_t VariableStore::ReadNumberedVariable(VariableCallId id) {
  // 2,300,007 is list 3, element 7. A position outside the lists reads as 0 without a report,
  // whereas a write there is reported.
  const size_t list = static_cast<size_t>((id - kNumberedFirst) / kNumberedListSpan);
  const size_t element = static_cast<size_t>(id % kNumberedListSpan);
  if (list >= numberedLists.size() || element >= numberedLists[list].size()) return 0;
  return numberedLists[list][element];
}

void VariableStore::WriteNumberedVariable(VariableCallId id, int32_t value) {
  const int32_t list = (id - kNumberedFirst) / kNumberedListSpan;
  const int32_t element = id % kNumberedListSpan;
  // Numbered lists are not grown by a write, because their length is set from the system database
  // when the store is reset.
  if (static_cast<size_t>(list) < numberedLists.size() &&
      static_cast<size_t>(element) < numberedLists[static_cast<size_t>(list)].size()) {
    numberedLists[static_cast<size_t>(list)][static_cast<size_t>(element)] = value;
    return;
  }
  // The text names the size that would be enough, which is the element plus one: writing element 7
  // of a 5-element list asks for 8. List 0 has its own wording and the other lists are named by
  // number.
  const std::string detail =
      list == 0 ? FormatText(GetMessageText(L"エラー：以下の変数の保存領域が確保されていません、通常変数のサイズを%d個に増やしてください"),
                             element + 1)
                : FormatText(GetMessageText(L"エラー：以下の変数の保存領域が確保されていません、予備変数%dのサイズを%d個に増やしてください"),
                             list, element + 1);
  ShowErrorBox(LocationText(), detail, IntToText(id));
}

int32_t VariableStore::ReadIntVariable(VariableCallId id, Database* database) {
  if (id < kUserDatabaseFirst) {
    if (id < kFirstVariableId) {
      // A literal needs no map, but the redirection is dropped all the same so that it cannot
      // reach a later map-event read.
      accessMapId = -1;
      return id;
    }
    // This must come before accessMapId is cleared below, since ReadMapSelfVariable still needs it
    // and clears it itself. Ids in the database ranges do not come this way and leave accessMapId
    // as it stands.
    if (InRange(id, kMapSelfFirst, kMapSelfLast)) return ReadMapSelfVariable(id);
    accessMapId = -1;
    if (InRange(id, kOldCommonSelfFirst, kOldCommonSelfLast)) {
      ReportOldCommonSelfRead();
      return 0;
    }
    if (InRange(id, kNumberedFirst, kNumberedLast)) return ReadNumberedVariable(id);
    if (InRange(id, kStringFirst, kStringLast)) {
      // A string id in an integer read is reported and gives -1; ids in the empty ranges give 0
      // silently.
      ShowErrorBox(FormatText(GetMessageText(L"「変数」呼び出し時の呼び出しIDが不適切です => ID %d"), id), LocationText(), "");
      return -1;
    }
    if (InRange(id, kRandomFirst, kRandomLast)) {
      // The divisor is the upper limit plus one: 8,000,005 gives id - 7,999,999 = 6 and so a
      // result of 0 to 5. For 8,000,000 it is 1, so the division never meets zero and the result
      // is 0.
      return static_cast<int32_t>(EngineRandom(0) % static_cast<uint32_t>(id - (kRandomFirst - 1)));
    }
    if (InRange(id, kSystemVariableFirst, kSystemVariableLast)) return ReadSystemVariable(id - kSystemVariableFirst);
    if (InRange(id, kMapEventPropertyFirst, kMapEventPropertyLast)) {
      return ReadMapEventProperty((id - kMapEventPropertyFirst) / 10, id % 10);
    }
    if (InRange(id, kPartyPropertyFirst, kPartyPropertyLast)) {
      return ReadPartyMemberProperty(*this, (id - kPartyPropertyFirst) / 10, id % 10);
    }
    if (InRange(id, kCommonSelfFirst, kCommonSelfLast)) {
      // The slot is null for the text slots 5 to 9 and for a common event the store has no row
      // for; both read as 0.
      const int32_t* slot = CommonSelfIntSlot((id - kCommonSelfFirst) / 100, id % 100);
      return slot != nullptr ? *slot : 0;
    }
    // The relative ids of this common event and this map event end here too. They must be rebased
    // to absolute ids before the call or they read as 0.
    return 0;
  }
  const DatabaseCellId cell = DecodeDatabaseCellId(id);
  if (cell.range == DatabaseRange::kNone) return 0;
  Database& target = DatabaseOfRange(cell.range, database);
  // A read can therefore enlarge ChangeableDatabase: asking for row 20 of a 5-row type leaves it
  // with 21 rows. User and system cells, and a database passed by the caller, are read at the size
  // they have.
  if (cell.range == DatabaseRange::kChangeable && database == nullptr) GrowDatabaseForAccess(target, cell);
  return target.ReadDatabaseInt(cell.type, cell.data, cell.field);
}

void VariableStore::WriteIntVariable(VariableCallId id, int32_t value, Database* database) {
  if (id < kUserDatabaseFirst) {
    // Handled first for the same reason as in ReadIntVariable: the write needs accessMapId before
    // it is cleared.
    if (InRange(id, kMapSelfFirst, kMapSelfLast)) {
      WriteMapSelfVariable(id, value);
      return;
    }
    accessMapId = -1;
    if (InRange(id, kNumberedFirst, kNumberedLast)) {
      WriteNumberedVariable(id, value);
    } else if (InRange(id, kSystemVariableFirst, kSystemVariableLast)) {
      WriteSystemVariable(id - kSystemVariableFirst, value);
    } else if (InRange(id, kMapEventPropertyFirst, kMapEventPropertyLast)) {
      WriteMapEventProperty((id - kMapEventPropertyFirst) / 10, id % 10, value);
    } else if (InRange(id, kPartyPropertyFirst, kPartyPropertyLast)) {
      WritePartyMemberProperty(*this, (id - kPartyPropertyFirst) / 10, id % 10, value);
    } else if (InRange(id, kCommonSelfFirst, kCommonSelfLast)) {
      const int32_t slot = id % 100;
      // Tested before CommonSelfIntSlot, which gives null for text slots as well as for unknown
      // events. Only the text slot is reported; a write to an unknown common event is dropped
      // silently.
      if (IsCommonSelfStringSlot(slot)) {
        ShowErrorBox(GetMessageText(L"整数をコモンセルフの文字列域に代入しようとしました"), LocationText(), IntToText(id));
        return;
      }
      if (int32_t* cell = CommonSelfIntSlot((id - kCommonSelfFirst) / 100, slot)) *cell = value;
    }
    // Literals, string variables, random numbers, system strings and the empty ranges keep
    // nothing.
    return;
  }
  const DatabaseCellId cell = DecodeDatabaseCellId(id);
  // Reached by ids such as 1,250,000,000, between the changeable and the system range. Unlike the
  // empty ranges below the databases, these are reported.
  if (cell.range == DatabaseRange::kNone) {
    ShowErrorBox(FormatText(GetMessageText(L"格納先 %d 代入値 %d  変数処理:エラー、代入できません"), id, value), LocationText(),
                 "");
    return;
  }
  Database& target = DatabaseOfRange(cell.range, database);
  // A write grows a type in every range and also in a database passed by the caller, which a read
  // does not do.
  GrowDatabaseForAccess(target, cell);
  // A missing type has been reported by the growth; nothing is stored.
  if (!target.HasTable(cell.type)) return;
  // The field is looked up after the growth and the table test. A field number past the type's
  // last field also gives -1 and gets the same report as a text field.
  const int32_t slot = IntegerSlotOfField(target, cell.type, cell.field);
  if (slot < 0) {
    ShowErrorBox(GetMessageText(IntegerIntoStringFieldText(cell.range)), LocationText(), TargetText(id));
    return;
  }
  // The row is indexed without a test of its own; it relies on the growth above having made row
  // cell.data exist.
  DatabaseRow& row = target.tables[static_cast<size_t>(cell.type)].rows[static_cast<size_t>(cell.data)];
  if (static_cast<size_t>(slot) < row.integers.size()) row.integers[static_cast<size_t>(slot)] = value;
}

// Mirrors ReadIntVariable for text but neither uses nor clears accessMapId. An id that does not
// name a text, a literal included, gives the error text; only the old common-event range also
// opens an error box.
std::string VariableStore::ReadStringVariable(VariableCallId id, Database* database) {
  if (id < kUserDatabaseFirst) {
    if (InRange(id, kOldCommonSelfFirst, kOldCommonSelfLast)) {
      ReportOldCommonSelfRead();
      return kErrorText;
    }
    if (InRange(id, kStringFirst, kStringLast)) {
      const size_t index = static_cast<size_t>(id % 1000000);
      // A string variable that was never written is empty, not an error: 3,000,012 reads entry 12
      // if the list reaches that far.
      return index < stringVariables.size() ? stringVariables[index] : std::string();
    }
    if (InRange(id, kMapEventPropertyFirst, kMapEventPropertyLast)) {
      return ReadMapEventGraphic((id - kMapEventPropertyFirst) / 10, id % 10);
    }
    if (InRange(id, kPartyPropertyFirst, kPartyPropertyLast)) {
      return ReadPartyMemberGraphic((id - kPartyPropertyFirst) / 10, id % 10);
    }
    if (InRange(id, kSystemStringFirst, kSystemStringLast)) return ReadSystemString(id - kSystemStringFirst);
    if (InRange(id, kCommonSelfFirst, kCommonSelfLast)) {
      const int32_t slot = id % 100;
      if (!IsCommonSelfStringSlot(slot)) return kErrorText;
      const size_t event = static_cast<size_t>((id - kCommonSelfFirst) / 100);
      // The text slots are stored from 0, so slot 5 is entry 0 and slot 9 is entry 4. For
      // 15,000,307 the event is 3, the slot 7 and the entry 2.
      const size_t index = static_cast<size_t>(slot - kCommonSelfFirstStringSlot);
      // A valid text slot without storage gives an empty string, which keeps it apart from the
      // error text for an integer slot.
      if (event >= commonSelfStrings.size() || index >= commonSelfStrings[event].size()) return std::string();
      return commonSelfStrings[event][index];
    }
    return kErrorText;
  }
  const DatabaseCellId cell = DecodeDatabaseCellId(id);
  if (cell.range == DatabaseRange::kNone) return kErrorText;
  Database& target = DatabaseOfRange(cell.range, database);
  if (cell.range == DatabaseRange::kChangeable && database == nullptr) GrowDatabaseForAccess(target, cell);
  return target.ReadDatabaseString(cell.type, cell.data, cell.field);
}

void VariableStore::WriteStringVariable(VariableCallId id, Database* database, const std::string& value) {
  // Cleared before any branch, because no string destination uses a map redirection.
  accessMapId = -1;
  if (id < kUserDatabaseFirst) {
    if (InRange(id, kOldCommonSelfFirst, kOldCommonSelfLast)) {
      ShowErrorBox(GetMessageText(L"格納先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数指定]です､格納できません"), LocationText(), "");
      return;
    }
    if (InRange(id, kStringFirst, kStringLast)) {
      const size_t index = static_cast<size_t>(id % 1000000);
      // String variables grow on demand, unlike the numbered lists. Writing entry 500 of an empty
      // list creates 501 strings, and the index cannot pass 999,999.
      if (stringVariables.size() <= index) stringVariables.resize(index + 1);
      stringVariables[index] = value;
      return;
    }
    if (InRange(id, kMapEventPropertyFirst, kMapEventPropertyLast)) {
      WriteMapEventGraphic((id - kMapEventPropertyFirst) / 10, id % 10, value);
      return;
    }
    if (InRange(id, kPartyPropertyFirst, kPartyPropertyLast)) {
      WritePartyMemberGraphic((id - kPartyPropertyFirst) / 10, id % 10, value);
      return;
    }
    if (InRange(id, kSystemStringFirst, kSystemStringLast)) {
      WriteSystemString(id - kSystemStringFirst, value);
      return;
    }
    if (InRange(id, kCommonSelfFirst, kCommonSelfLast)) {
      const int32_t slot = id % 100;
      if (!IsCommonSelfStringSlot(slot)) {
        ShowErrorBox(GetMessageText(L"文字列をコモンセルフの整数域に代入しようとしました"), LocationText(), TargetText(id));
        return;
      }
      const size_t event = static_cast<size_t>((id - kCommonSelfFirst) / 100);
      const size_t index = static_cast<size_t>(slot - kCommonSelfFirstStringSlot);
      // Text slots are created even for a common event number the store has no row for, whereas
      // WriteIntVariable drops the value in that case.
      if (commonSelfStrings.size() <= event) commonSelfStrings.resize(event + 1);
      if (commonSelfStrings[event].size() <= index) commonSelfStrings[event].resize(index + 1);
      commonSelfStrings[event][index] = value;
      return;
    }
    // Everything left over arrives here, such as literals, numbered variables and map-event self
    // variables. WriteIntVariable ignores ids that keep nothing, but a text sent to a place
    // without text is always reported.
    ReportIntegerIntoStringPlace(id, value);
    return;
  }
  const DatabaseCellId cell = DecodeDatabaseCellId(id);
  if (cell.range == DatabaseRange::kNone) {
    ReportIntegerIntoStringPlace(id, value);
    return;
  }
  Database& target = DatabaseOfRange(cell.range, database);
  GrowDatabaseForAccess(target, cell);
  if (!target.HasTable(cell.type)) return;
  // The write itself tells whether the field took the text, so no field test is needed beforehand;
  // a false result becomes the report.
  if (!target.WriteDatabaseString(cell.type, cell.data, cell.field, value)) {
    ShowErrorBox(GetMessageText(StringIntoIntegerFieldText(cell.range)), LocationText(), TargetText(id));
  }
}

// Decides from the id alone and changes nothing, so no type is grown here. An unused database id
// counts as an integer, while a missing type or field gives false because no integer slot is
// found.
bool VariableStore::IsIntegerVariable(VariableCallId id) {
  if (id >= kUserDatabaseFirst) {
    const DatabaseCellId cell = DecodeDatabaseCellId(id);
    if (cell.range == DatabaseRange::kNone) return true;
    return IntegerSlotOfField(DatabaseOfRange(cell.range, nullptr), cell.type, cell.field) >= 0;
  }
  if (InRange(id, kStringFirst, kStringLast) || InRange(id, kSystemStringFirst, kSystemStringLast)) return false;
  // The relative ids 1,600,005 to 1,600,009 are recognised here although reads and writes take
  // only the absolute form, so a destination can be tested before it is rebased.
  if (InRange(id, kThisCommonSelfFirst + kCommonSelfFirstStringSlot, kThisCommonSelfFirst + kCommonSelfLastStringSlot)) {
    return false;
  }
  if (InRange(id, kCommonSelfFirst, kCommonSelfLast)) return !IsCommonSelfStringSlot(id % 100);
  // The character graphic (digit 9) of map events, party members and this event is a text.
  if (InRange(id, kMapEventPropertyFirst, kThisEventPropertyLast)) return id % 10 != 9;
  // Literals, random numbers and ids that keep nothing all count as integers.
  return true;
}
