/*
 * Owns the variable lists of a game: sizes them, hands out the addresses of stored integers, and
 * writes them to and reads them from a SaveCursor. Their sizes come from CommonEventList and
 * SystemDatabase, so those must be filled before ResetVariableStore runs. Saving and loading pass
 * through the same sequence, each list led by its count: random seed, map-event self variables,
 * numbered lists, string variables, then the integers and the strings of the common events. A
 * change to one side needs the same change on the other. Loading works directly on the live lists,
 * so a load that returns false leaves the store partly replaced.
 */
#include "engine/interpreter/variable_store.h"

#include <algorithm>

#include "engine/data/engine_random.h"
#include "engine/data/interpreter_services.h"
#include "engine/interpreter/location_text.h"
#include "engine/data/common_event_list.h"
#include "engine/data/database.h"
#include "engine/interpreter/variable_reference.h"
#include "engine/presentation/text_codes.h"
#include "engine/state/system_state.h"


namespace {

// The system database types that give the lengths of the ten numbered lists.
constexpr int32_t kFirstListLengthType = 14;
// Saves written before this format store text lengths as i16 byte counts.
constexpr int16_t kFormatWithInt32TextLengths = 111;
// Saves written before this format number their text codes the old way.
constexpr int16_t kFormatWithCurrentTextCodes = 125;
// Upper limits for counts read from a save. They are tested before the resize, since these counts
// do not go through CountFits.
constexpr int32_t kMaxSavedLists = 9999;
constexpr int32_t kMaxSavedCommonEvents = 10000;

int32_t NumberedListLength(int32_t list) {
  // The number of data rows of a type is the length of a list: list 0 uses type 14 and list 9 uses
  // type 23.
  const int32_t rows = SystemDatabase.GetDatabaseDataCount(kFirstListLengthType + list);
  return rows > 0 ? rows : 0;
}

// The cursor's remaining bytes; a count that needs more than count x minimumBytes is damaged,
// which keeps a broken count from allocating gigabytes before the reads fail.
bool CountFits(SaveCursor& cursor, int32_t count, int32_t minimumBytes) {
  // Worked out in 64 bits, because a damaged count near the int32 limit times 4 would overflow.
  // With 100 bytes left, a count of 1,000 at 4 bytes each needs 4,000 and is refused. A negative
  // count would pass, so callers reject it first.
  const int64_t remaining = static_cast<int64_t>(cursor.size) - cursor.position;
  if (static_cast<int64_t>(count) * minimumBytes > remaining) {
    cursor.readError = 1;
    return false;
  }
  return true;
}

void WriteSavedText(SaveCursor& cursor, const std::string& text) {
  const size_t length = std::min(text.size(), static_cast<size_t>(kMaxSavedTextBytes));
  // The stored length includes the closing zero byte: "abc" is written as 4, its three bytes and a
  // 0. Texts longer than kMaxSavedTextBytes are cut.
  cursor.WriteInt32(static_cast<int32_t>(length) + 1);
  cursor.WriteBytes(text.data(), static_cast<int32_t>(length));
  cursor.WriteByte(0);
}

bool ReadSavedText(SaveCursor& cursor, std::string& text) {
  bool read = cursor.formatVersion >= kFormatWithInt32TextLengths ? cursor.ReadString32(text)
                                                                   : cursor.ReadString16(text);
  if (!read) {
    cursor.readError = 1;
    return false;
  }
  // The two format limits are independent. A save of format 120 already has int32 lengths but
  // still needs its text codes renumbered.
  if (cursor.formatVersion < kFormatWithCurrentTextCodes) text = RemapOldTextCodes(text);
  return true;
}

// The caller must have sized values to at least count entries; nothing is added here.
bool ReadIntValues(SaveCursor& cursor, std::vector<int32_t>& values, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (!cursor.ReadInt32(values[static_cast<size_t>(i)])) return false;
  }
  return true;
}

void WriteIntValues(SaveCursor& cursor, const std::vector<int32_t>& values, size_t count) {
  for (size_t i = 0; i < count; ++i) cursor.WriteInt32(values[i]);
}

}  // namespace

VariableStore::VariableStore() : systemState(&GameSystemState) { ResetVariableStore(); }

// Builds a store without looking at CommonEventList or SystemDatabase: the ten numbered lists
// exist but are empty, and the common events have no rows until a reset or a load.
VariableStore::VariableStore(BeforeGameDataTag) : systemState(&GameSystemState) {
  numberedLists.resize(kNumberedListCount);
  // The game-data code reads variables (page conditions) and reports with the location of the
  // running command through these.
  InterpreterServices services;
  // The function refers to GameVariableStore and not to the object being built, so the services
  // reach the global store whichever object registered them.
  services.readIntVariable = [](int32_t id) { return GameVariableStore.ReadIntVariable(id); };
  services.processLocationText = [] { return ProcessLocationText(); };
  SetInterpreterServices(services);
}

// Copies the variables and the pending map redirection but leaves systemState alone, so the target
// keeps pointing at the system state it already had. A new data member must be added here and in
// the move assignment by hand.
VariableStore& VariableStore::operator=(const VariableStore& other) {
  if (this == &other) return *this;
  accessMapId = other.accessMapId;
  mapSelfVariables = other.mapSelfVariables;
  numberedLists = other.numberedLists;
  stringVariables = other.stringVariables;
  commonSelfInts = other.commonSelfInts;
  commonSelfStrings = other.commonSelfStrings;
  return *this;
}

VariableStore& VariableStore::operator=(VariableStore&& other) noexcept {
  accessMapId = other.accessMapId;
  mapSelfVariables = std::move(other.mapSelfVariables);
  numberedLists = std::move(other.numberedLists);
  stringVariables = std::move(other.stringVariables);
  commonSelfInts = std::move(other.commonSelfInts);
  commonSelfStrings = std::move(other.commonSelfStrings);
  return *this;
}

bool VariableStore::IsLiveStore() const { return this == &GameVariableStore; }

void VariableStore::ResetVariableStore() {
  accessMapId = -1;
  mapSelfVariables.clear();
  numberedLists.clear();
  stringVariables.clear();
  commonSelfInts.clear();
  commonSelfStrings.clear();

  const size_t commonCount = CommonEventList.size();
  // Each common event gets 100 integers although slots 5 to 9 hold text. The five unused entries
  // let the slot number serve directly as the index.
  commonSelfInts.assign(commonCount, std::vector<int32_t>(kCommonSelfIntCount, 0));
  commonSelfStrings.assign(commonCount, std::vector<std::string>(kCommonSelfStringCount));
  // The ten lists are made before the early return, so a store without list lengths still has ten
  // empty lists.
  numberedLists.resize(kNumberedListCount);
  // A system database of 15 types or fewer leaves every list empty.
  if (SystemDatabase.tables.size() <= static_cast<size_t>(kFirstListLengthType + 1)) return;
  for (int32_t list = 0; list < kNumberedListCount; ++list) {
    numberedLists[static_cast<size_t>(list)].resize(static_cast<size_t>(NumberedListLength(list)), 0);
  }
}

// Null stands for an unknown event, a text slot or a slot outside the row. The pointer goes into a
// vector and is no longer valid once the store is reset, loaded or assigned.
int32_t* VariableStore::CommonSelfIntSlot(int32_t commonEvent, int32_t slot) {
  if (commonEvent < 0 || static_cast<size_t>(commonEvent) >= commonSelfInts.size()) return nullptr;
  if (slot >= kCommonSelfFirstStringSlot && slot <= kCommonSelfLastStringSlot) return nullptr;
  std::vector<int32_t>& slots = commonSelfInts[static_cast<size_t>(commonEvent)];
  if (slot < 0 || static_cast<size_t>(slot) >= slots.size()) return nullptr;
  return &slots[static_cast<size_t>(slot)];
}

int32_t* VariableStore::GetVariableAddress(VariableCallId id, int32_t commonEvent) {
  // Database ids are tried first because they lie above kLastSmallVariableId and would be turned
  // away by the test below. No database is passed, so a changeable cell is taken from
  // ChangeableDatabase.
  const DatabaseCellId cell = DecodeDatabaseCellId(id);
  if (cell.range != DatabaseRange::kNone) {
    return DatabaseOfRange(cell.range).GetDatabaseIntAddress(cell.type, cell.data, cell.field);
  }
  if (id > kLastSmallVariableId) return nullptr;
  if (id >= kNumberedFirst && id <= kNumberedLast) {
    const size_t list = static_cast<size_t>((id - kNumberedFirst) / kNumberedListSpan);
    const size_t element = static_cast<size_t>(id % kNumberedListSpan);
    if (list >= numberedLists.size() || element >= numberedLists[list].size()) return nullptr;
    return &numberedLists[list][element];
  }
  // Only 1,600,000 to 1,600,099 are accepted, and the row is that of the commonEvent argument:
  // with commonEvent 3, id 1,600,012 is slot 12 of event 3. A negative commonEvent gives null.
  if (id >= kThisCommonSelfFirst && id < kThisCommonSelfFirst + kCommonSelfIntCount) {
    return CommonSelfIntSlot(commonEvent, id % 100);
  }
  // The absolute common-event form is resolved in any context; only a missing context gives
  // null for everything else below 16,000,000.
  if (id >= kCommonSelfFirst && id <= kCommonSelfLast && commonEvent >= 0) {
    return CommonSelfIntSlot((id - kCommonSelfFirst) / 100, id % 100);
  }
  // Map-event self variables, random numbers, system variables and character properties have no
  // address to give here; they go through ReadIntVariable and WriteIntVariable.
  return nullptr;
}

bool VariableStore::SaveVariableStore(SaveCursor& cursor) {
  // Comes first in the data because LoadVariableStore reads it back as the seed before anything
  // else.
  cursor.WriteInt32(static_cast<int32_t>(EngineRandom(1)));

  cursor.WriteInt32(static_cast<int32_t>(mapSelfVariables.size()));
  for (const auto& events : mapSelfVariables) {
    cursor.WriteInt32(static_cast<int32_t>(events.size()));
    for (const auto& slots : events) {
      // The count is one byte; a map event never has more than ten slots.
      const size_t count = std::min(slots.size(), static_cast<size_t>(kMapSelfSlotCount));
      cursor.WriteByte(static_cast<uint8_t>(count));
      WriteIntValues(cursor, slots, count);
    }
  }

  cursor.WriteInt32(static_cast<int32_t>(numberedLists.size()));
  for (const auto& list : numberedLists) {
    cursor.WriteInt32(static_cast<int32_t>(list.size()));
    WriteIntValues(cursor, list, list.size());
  }

  cursor.WriteInt32(static_cast<int32_t>(stringVariables.size()));
  for (const std::string& text : stringVariables) WriteSavedText(cursor, text);

  cursor.WriteInt32(static_cast<int32_t>(commonSelfInts.size()));
  for (const auto& slots : commonSelfInts) {
    // Capped at 255 so that the one-byte count always matches the number of values that follow; a
    // mismatch would shift every later read.
    const size_t count = std::min(slots.size(), static_cast<size_t>(UINT8_MAX));
    cursor.WriteByte(static_cast<uint8_t>(count));
    WriteIntValues(cursor, slots, count);
  }

  cursor.WriteInt32(static_cast<int32_t>(commonSelfStrings.size()));
  for (const auto& strings : commonSelfStrings) {
    const size_t count = std::min(strings.size(), static_cast<size_t>(UINT8_MAX));
    cursor.WriteByte(static_cast<uint8_t>(count));
    for (size_t i = 0; i < count; ++i) WriteSavedText(cursor, strings[i]);
  }
  return true;
}

bool VariableStore::LoadVariableStore(bool restoreSeed, SaveCursor& cursor) {
  int32_t seed = 0;
  if (!cursor.ReadInt32(seed)) return false;
  // The seed is read even when it is not wanted, since its four bytes must be passed to reach the
  // lists.
  if (restoreSeed) EngineRandom(2, static_cast<uint32_t>(seed));

  // Map-event self variables.
  int32_t mapCount = 0;
  if (!cursor.ReadInt32(mapCount)) return false;
  if (mapCount < 0) return false;
  // Each map takes at least the 4 bytes of its event count, and below each event takes at least
  // its one-byte slot count. These are the smallest sizes a genuine count can need.
  if (!CountFits(cursor, mapCount, 4)) return false;
  mapSelfVariables.resize(static_cast<size_t>(mapCount));
  for (auto& events : mapSelfVariables) {
    int32_t eventCount = 0;
    if (!cursor.ReadInt32(eventCount)) return false;
    if (eventCount < 0) return false;
    if (!CountFits(cursor, eventCount, 1)) return false;
    events.resize(static_cast<size_t>(eventCount));
    for (auto& slots : events) {
      uint8_t slotCount = 0;
      if (!cursor.ReadByte(slotCount)) return false;
      slots.resize(slotCount);
      if (!ReadIntValues(cursor, slots, slotCount)) return false;
    }
  }

  // Numbered lists keep the length the system database gives them when the save holds fewer.
  int32_t listCount = 0;
  if (!cursor.ReadInt32(listCount)) return false;
  if (listCount < 0 || listCount > kMaxSavedLists) return false;
  numberedLists.resize(static_cast<size_t>(listCount));
  for (auto& list : numberedLists) {
    int32_t count = 0;
    if (!cursor.ReadInt32(count)) return false;
    if (count < 0) return false;
    if (!CountFits(cursor, count, 4)) return false;
    // Grows but does not shrink. A list of 300 with 200 saved values takes those and has its last
    // 100 set to 0 below; with 400 saved values it grows to 400.
    if (list.size() < static_cast<size_t>(count)) list.resize(static_cast<size_t>(count));
    if (!ReadIntValues(cursor, list, count)) return false;
    std::fill(list.begin() + count, list.end(), 0);
  }

  int32_t stringCount = 0;
  if (!cursor.ReadInt32(stringCount)) return false;
  if (stringCount < 0) return false;
  // Two bytes is the least a text can take, namely the i16 length of the older formats.
  if (!CountFits(cursor, stringCount, 2)) return false;
  if (stringVariables.size() < static_cast<size_t>(stringCount)) stringVariables.resize(static_cast<size_t>(stringCount));
  for (int32_t i = 0; i < stringCount; ++i) {
    if (!ReadSavedText(cursor, stringVariables[static_cast<size_t>(i)])) return false;
  }

  // A save from a game with fewer common events gives the new ones fresh self variables.
  const size_t commonCount = CommonEventList.size();
  int32_t savedIntCount = 0;
  if (!cursor.ReadInt32(savedIntCount)) return false;
  if (savedIntCount < 0 || savedIntCount > kMaxSavedCommonEvents) return false;
  // With 60 saved events in a game of 80, events 60 to 79 keep the rows made here. resize adds
  // zeros only for entries that do not exist yet, so those rows are zero when the store was reset
  // before the load.
  if (static_cast<size_t>(savedIntCount) < commonCount) {
    commonSelfInts.resize(commonCount);
    for (auto& slots : commonSelfInts) slots.resize(kCommonSelfIntCount, 0);
  } else {
    // A save with more events than the game keeps all its rows; the extra ones are not cut.
    commonSelfInts.resize(static_cast<size_t>(savedIntCount));
  }
  for (int32_t i = 0; i < savedIntCount; ++i) {
    std::vector<int32_t>& slots = commonSelfInts[static_cast<size_t>(i)];
    uint8_t count = 0;
    if (!cursor.ReadByte(count)) return false;
    // The row takes the saved length, which may be under 100. CommonSelfIntSlot then gives null
    // for the slots past it.
    slots.resize(count, 0);
    if (!ReadIntValues(cursor, slots, count)) return false;
  }

  int32_t savedStringCount = 0;
  if (!cursor.ReadInt32(savedStringCount)) return false;
  if (savedStringCount < 0 || savedStringCount > kMaxSavedCommonEvents) return false;
  if (static_cast<size_t>(savedStringCount) < commonCount) {
    commonSelfStrings.resize(commonCount);
    // Only the events the save lacks get their five strings here; the saved ones are sized by
    // their own count in the loop below.
    for (size_t i = static_cast<size_t>(savedStringCount); i < commonCount; ++i) {
      commonSelfStrings[i].resize(kCommonSelfStringCount);
    }
  } else {
    commonSelfStrings.resize(static_cast<size_t>(savedStringCount));
  }
  for (int32_t i = 0; i < savedStringCount; ++i) {
    std::vector<std::string>& strings = commonSelfStrings[static_cast<size_t>(i)];
    uint8_t count = 0;
    if (!cursor.ReadByte(count)) return false;
    strings.resize(count);
    for (std::string& text : strings) {
      if (!ReadSavedText(cursor, text)) return false;
    }
  }
  return true;
}
