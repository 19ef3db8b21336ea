#pragma once

// Rewrites the command lists of the common events into fast forms: skipped comment runs, loop and
// branch targets as line numbers, and the operands of comparisons, variable operations and
// database cell accesses resolved in advance.
//
// Operand references are kept as identities, not addresses: an argument of the command itself, an
// element of a numbered list, a common event's integer self variable, or a database cell (or the
// database, or a field's initial value). They are resolved at each execution, so no reference
// outlives a reset or load of the variable store, or rows that grow, are inserted or removed. A
// reference that no longer resolves makes the command take its plain form, which gives the same
// result.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/data/event_command.h"
#include "engine/interpreter/variable_store.h"

// Fast command codes.
inline constexpr int32_t kFastSkipRun = 103000;
inline constexpr int32_t kFastConditionFirst = 111000;  // + operator 0 .. 15
inline constexpr int32_t kFastConditionLast = 111015;
inline constexpr int32_t kFastLoopBreak = 171000;
inline constexpr int32_t kFastLoopContinue = 176000;
inline constexpr int32_t kFastEmptyCountedLoop = 179000;
inline constexpr int32_t kFastVariableOperationFirst = 210000;  // + 10 x assignment + operation
inline constexpr int32_t kFastVariableOperationLast = 210043;
inline constexpr int32_t kFastDatabaseCellFirst = 250100;  // + direction 0 (store) .. 15
inline constexpr int32_t kFastDatabaseCellLast = 250115;
inline constexpr int32_t kFastCaseHeader = 420000;
inline constexpr int32_t kFastEndlessLoopEnd = 498000;
inline constexpr int32_t kFastCountedLoopEnd = 498001;

// Rewrites every common event of CommonEventList (an operation of the live store, whose variables
// the operands name).
void PrecompileCommonEvents();

// The slow command code a fast code stands for (the code itself when it is no fast code).
int32_t SlowCommandCode(int32_t code);

// Operand references of precompiled commands (EventCommand::operandRefs).
using OperandReference = void*;

// The argument at index of the command itself (a literal operand).
OperandReference ArgumentOperand(int32_t argumentIndex);
// The integer that id names in the context of common event commonEvent, as GetVariableAddress of
// the live store finds it now; nothing when it has no integer slot there.
std::optional<OperandReference> VariableOperand(VariableCallId id, int32_t commonEvent);
// A database of the database command's fast form (kind 0 user, 1 changeable, 2 system), and the
// initial value of one of its fields.
OperandReference DatabaseOperand(int32_t kind);
std::optional<OperandReference> FieldInitialValueOperand(int32_t kind, int32_t type, int32_t field);

// The integer an operand reference names now, or null when it no longer exists (an argument
// beyond the command, a list element or self variable beyond its list, a cell whose row or field
// is gone).
const int32_t* ResolveIntOperand(const EventCommand& command, size_t index);
// The same for a destination: null also for an argument of the command.
int32_t* ResolveTargetOperand(const EventCommand& command, size_t index);
// The database of operand index, or null.
Database* ResolveDatabaseOperand(const EventCommand& command, size_t index);
// The field initial value of operand index, or null.
const int32_t* ResolveFieldInitialValueOperand(const EventCommand& command, size_t index);

// What the precompiler asks of the window: the title for its notice, the message loop it yields
// to every 40 common events, and the wait after the notice. Null members take the library's.
struct PrecompilerServices {
  void (*setWindowTitle)(const std::string& title) = nullptr;
  void (*processMessages)() = nullptr;
  void (*waitMs)(int32_t milliseconds) = nullptr;
};
PrecompilerServices SetPrecompilerServices(const PrecompilerServices& services);
