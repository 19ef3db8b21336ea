#pragma once

// The variables of a running game that belong neither to a database nor to a character: map-event
// self variables (kept per map), the ten numbered lists (normal and spare variables), the string
// variables and the integer and string self variables of every common event. Event commands reach
// them, and the databases, the system values and the characters, only through a VariableCallId,
// whose ranges the store decodes (variable_reference.h).

#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/save_cursor.h"

struct SystemState;
class Database;

using VariableCallId = int32_t;

class VariableStore {
 public:
  // Points at the live SystemState and resets.
  VariableStore();
  // The live store is built before the common events and databases that size it exist: it
  // starts with ten empty lists and is reset at the title restart.
  struct BeforeGameDataTag {};
  explicit VariableStore(BeforeGameDataTag);
  // A copy points at the same system state as its source (a snapshot then points it at its own).
  VariableStore(const VariableStore&) = default;
  VariableStore(VariableStore&&) noexcept = default;
  // Assignment takes the variables and keeps this store's system state: the live store stays
  // with the live SystemState when a snapshot's store replaces its values.
  VariableStore& operator=(const VariableStore& other);
  VariableStore& operator=(VariableStore&& other) noexcept;

  // --- Fields, in declaration order ---
  // The system state that the system-variable range reads and writes; not owned.
  SystemState* systemState = nullptr;
  // One-shot map ID for the next map-event self-variable access; -1 = the current map. Reset to
  // -1 by every integer access below 1,000,000,000, every string write and every reset.
  int32_t accessMapId = -1;
  // [map ID][map-event ID][slot 0..9]; every level grows on write.
  std::vector<std::vector<std::vector<int32_t>>> mapSelfVariables;
  // List 0: normal variables; lists 1..9: spare variables 1..9. Fixed lengths.
  std::vector<std::vector<int32_t>> numberedLists;
  // UTF-8 texts; grows on write.
  std::vector<std::string> stringVariables;
  // [common event][slot 0..99]; slots 5..9 belong to strings and stay unused here.
  std::vector<std::vector<int32_t>> commonSelfInts;
  // [common event][string slot 0..4] = self variables 5..9.
  std::vector<std::vector<std::string>> commonSelfStrings;

  // Discards every value and sizes the containers from the common events and the system
  // database.
  void ResetVariableStore();

  // The address of the integer that id names in the context of common event commonEvent (-1 for
  // none), or null. Valid only until the store is reset, loaded or assigned, or the database
  // table it points into changes its rows: keep the VariableCallId, not the address.
  int32_t* GetVariableAddress(VariableCallId id, int32_t commonEvent);

  // Appends the store's save block to the cursor (in measure mode only advances). True.
  bool SaveVariableStore(SaveCursor& cursor = GameSaveCursor);
  // Reads the store's save block; false for a cut or damaged block (what was read stays).
  // restoreSeed: the random generator takes the saved state (the live store only).
  bool LoadVariableStore(bool restoreSeed, SaveCursor& cursor = GameSaveCursor);

  // --- Variable reference numbers (variable_reference.cpp) ---
  // database: the database of the 1,100,000,000 range; null = the changeable database.
  int32_t ReadIntVariable(VariableCallId id, Database* database = nullptr);
  void WriteIntVariable(VariableCallId id, int32_t value, Database* database = nullptr);
  std::string ReadStringVariable(VariableCallId id, Database* database = nullptr);
  void WriteStringVariable(VariableCallId id, Database* database, const std::string& value);
  // Whether id names an integer destination.
  bool IsIntegerVariable(VariableCallId id);

  // --- System variables and system strings (system_variables.cpp) ---
  int32_t ReadSystemVariable(int32_t number);
  void WriteSystemVariable(int32_t number, int32_t value);
  std::string ReadSystemString(int32_t number);
  // Always returns an empty text.
  std::string WriteSystemString(int32_t number, const std::string& value);

 private:
  int32_t ReadMapSelfVariable(VariableCallId id);
  void WriteMapSelfVariable(VariableCallId id, int32_t value);
  int32_t ReadNumberedVariable(VariableCallId id);
  void WriteNumberedVariable(VariableCallId id, int32_t value);
  int32_t* CommonSelfIntSlot(int32_t commonEvent, int32_t slot);
  bool IsLiveStore() const;
  void WriteMousePosition(int32_t number, int32_t value);
  void WriteChannelVolume(int32_t channel, int32_t value);
  void WriteVolumeCorrection(int32_t channel, int32_t value);
};

// The live store.
extern VariableStore GameVariableStore;

// Longest text a save block keeps of one string; longer texts are cut to it.
inline constexpr int32_t kMaxSavedTextBytes = 32000;
