#pragma once

// The ranges of a VariableCallId, the one integer by which every operand and destination of an
// event command is given. Every bound is included; every division truncates toward zero.

#include <cstdint>

using VariableCallId = int32_t;

// Below this: a literal number (negative values included).
inline constexpr int32_t kFirstVariableId = 1000000;
// 1,000,000 .. 1,499,999: map-event self variable (event (id mod 100,000) / 10, slot id mod 10).
inline constexpr int32_t kMapSelfFirst = 1000000;
inline constexpr int32_t kMapSelfLast = 1499999;
// 1,100,000 .. 1,199,999: this map event's self variable (relative; rebased by the interpreter).
inline constexpr int32_t kThisMapSelfFirst = 1100000;
inline constexpr int32_t kThisMapSelfLast = 1199999;
// 1,500,000 .. 1,599,999: refused, an old numbering of common-event self variables.
inline constexpr int32_t kOldCommonSelfFirst = 1500000;
inline constexpr int32_t kOldCommonSelfLast = 1599999;
// 1,600,000 .. 1,699,999: this common event's self variable (relative; rebased by the
// interpreter); 1,600,000 .. 1,999,999 hold nothing at the store's level.
inline constexpr int32_t kThisCommonSelfFirst = 1600000;
inline constexpr int32_t kThisCommonSelfLast = 1699999;
inline constexpr int32_t kNoStoreBelowNumberedLast = 1999999;
// 2,000,000 .. 2,999,999: numbered list (id - 2,000,000) / 100,000, element id mod 100,000.
inline constexpr int32_t kNumberedFirst = 2000000;
inline constexpr int32_t kNumberedLast = 2999999;
inline constexpr int32_t kNumberedListSpan = 100000;
inline constexpr int32_t kNumberedListCount = 10;
// 3,000,000 .. 3,999,999: string variable id mod 1,000,000.
inline constexpr int32_t kStringFirst = 3000000;
inline constexpr int32_t kStringLast = 3999999;
// 8,000,000 .. 8,999,999: random number 0 .. id - 8,000,000.
inline constexpr int32_t kRandomFirst = 8000000;
inline constexpr int32_t kRandomLast = 8999999;
// 9,000,000 .. 9,099,999: system variable id - 9,000,000.
inline constexpr int32_t kSystemVariableFirst = 9000000;
inline constexpr int32_t kSystemVariableLast = 9099999;
// 9,100,000 .. 9,179,999: property (id mod 10) of map event (id - 9,100,000) / 10.
inline constexpr int32_t kMapEventPropertyFirst = 9100000;
inline constexpr int32_t kMapEventPropertyLast = 9179999;
// 9,180,000 .. 9,189,999: property of party member (id - 9,180,000) / 10 (0 the player).
inline constexpr int32_t kPartyPropertyFirst = 9180000;
inline constexpr int32_t kPartyPropertyLast = 9189999;
// 9,190,000 .. 9,199,999: this map event's property (relative; rebased by the interpreter).
inline constexpr int32_t kThisEventPropertyFirst = 9190000;
inline constexpr int32_t kThisEventPropertyLast = 9199999;
// 9,900,000 .. 9,999,999: system string id - 9,900,000.
inline constexpr int32_t kSystemStringFirst = 9900000;
inline constexpr int32_t kSystemStringLast = 9999999;
// 15,000,000 .. 15,999,999: self variable of common event (id - 15,000,000) / 100, slot id mod
// 100; slots 5..9 are the string self variables.
inline constexpr int32_t kCommonSelfFirst = 15000000;
inline constexpr int32_t kCommonSelfLast = 15999999;
inline constexpr int32_t kCommonSelfIntCount = 100;
inline constexpr int32_t kCommonSelfStringCount = 5;
inline constexpr int32_t kCommonSelfFirstStringSlot = 5;
inline constexpr int32_t kCommonSelfLastStringSlot = 9;
// Above this every id that is not a database cell holds nothing.
inline constexpr int32_t kLastSmallVariableId = 16000000;
// Database cells: type (id mod base) / 1,000,000, data (id mod 1,000,000) / 100, field id mod 100.
inline constexpr int32_t kUserDatabaseFirst = 1000000000;
inline constexpr int32_t kChangeableDatabaseFirst = 1100000000;
inline constexpr int32_t kUnusedDatabaseFirst = 1200000000;
inline constexpr int32_t kSystemDatabaseFirst = 1300000000;
inline constexpr int32_t kDatabaseRangeSpan = 100000000;

// Slots of a map event's self variables.
inline constexpr int32_t kMapSelfSlotCount = 10;

// The largest magnitude integer results are saturated to.
inline constexpr int32_t kSaturationLimit = 2000000000;

// Which database a cell id names; the type, data and field it decodes to.
enum class DatabaseRange : int32_t { kNone = -1, kUser = 0, kChangeable = 1, kSystem = 2 };

struct DatabaseCellId {
  DatabaseRange range = DatabaseRange::kNone;
  int32_t type = 0;
  int32_t data = 0;
  int32_t field = 0;
};

// The database cell an id names; range kNone for every id outside the three database ranges.
DatabaseCellId DecodeDatabaseCellId(VariableCallId id);

class Database;
// The process-wide database of a range; the changeable range gives passed when one is given.
Database& DatabaseOfRange(DatabaseRange range, Database* passed = nullptr);

// The ids of common-event self variables and of map-event self variables, absolute form.
constexpr VariableCallId CommonSelfVariableId(int32_t commonEvent, int32_t slot) {
  return kCommonSelfFirst + commonEvent * 100 + slot;
}
constexpr VariableCallId MapSelfVariableId(int32_t mapEvent, int32_t slot) {
  return kMapSelfFirst + mapEvent * 10 + slot;
}
constexpr VariableCallId NumberedVariableId(int32_t list, int32_t element) {
  return kNumberedFirst + list * kNumberedListSpan + element;
}
