#pragma once

// The name-to-number maps of the three databases, which let event commands address types, rows
// and fields by name. A name that occurs more than once maps to its lowest number. The maps are
// rebuilt after every load; row inserts and removals only shift the row numbers of one type.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/data/database.h"

// Index entries: 0 changeable, 1 system, 2 user.
inline constexpr int32_t kChangeableNameIndexEntry = 0;
inline constexpr int32_t kSystemNameIndexEntry = 1;
inline constexpr int32_t kUserNameIndexEntry = 2;
inline constexpr int32_t kDatabaseNameIndexEntries = 3;

// The entry of a database kind, or -1 for an unknown kind.
int32_t DatabaseNameIndexEntryOf(DatabaseKind kind);

class DatabaseNameIndex {
 public:
  using NameMap = std::unordered_map<std::string, int32_t>;

  struct Entry {
    NameMap typeNames;
    // Per type: data name -> row number (-1 for a row that was removed), field name -> field.
    std::vector<NameMap> dataNames;
    std::vector<NameMap> fieldNames;
  };

  std::array<Entry, kDatabaseNameIndexEntries> entries;

  // Links the three databases to each other and rebuilds every map from them.
  void Build(Database& changeable, Database& system, Database& user);
  // After n rows were inserted (n > 0) or removed (n < 0) at p of type t: later row numbers move,
  // removed rows map to -1. The names of inserted rows wait for the next Build.
  void Shift(int32_t entry, int32_t type, int32_t position, int32_t count);

  // Exact matches of the whole name; nothing when the entry, type or name is unknown.
  std::optional<int32_t> FindTypeNumber(int32_t entry, const std::string& name) const;
  std::optional<int32_t> FindDataNumber(int32_t entry, int32_t type, const std::string& name) const;
  std::optional<int32_t> FindFieldNumber(int32_t entry, int32_t type, const std::string& name) const;
  // The data-name map of a type, or null when the entry has none for it.
  const NameMap* DataNameMap(int32_t entry, int32_t type) const;
};

extern DatabaseNameIndex GameDatabaseNameIndex;

// GameDatabaseNameIndex over UserDatabase, ChangeableDatabase and SystemDatabase.
void BuildDatabaseNameIndex();
void ShiftDatabaseNameIndex(int32_t entry, int32_t type, int32_t position, int32_t count);
