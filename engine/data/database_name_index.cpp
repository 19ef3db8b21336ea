/*
 * Builds and answers the name lookups for three databases, with one entry of maps for each. A full
 * build links the databases to each other and then refills the entries from their tables. Between
 * builds, row inserts and removals only renumber the data names of one type, so names added or
 * changed since then are not found until the next build. Lookups check the entry and type numbers
 * first and give an empty result or null when either is out of range.
 */
#include "engine/data/database_name_index.h"


// The result for an unknown kind, -1, fails ValidEntry, so it can be passed straight on to the
// lookups or to Shift, which then find or change nothing.
int32_t DatabaseNameIndexEntryOf(DatabaseKind kind) {
  switch (kind) {
    case kChangeableDatabaseKind:
      return kChangeableNameIndexEntry;
    case kSystemDatabaseKind:
      return kSystemNameIndexEntry;
    case kUserDatabaseKind:
      return kUserNameIndexEntry;
    default:
      return -1;
  }
}

namespace {

// Downward loops with overwriting assignments leave every name at its lowest number.
void FillEntry(DatabaseNameIndex::Entry& entry, const Database& database) {
  const size_t tableCount = database.tables.size();
  entry.typeNames.clear();
  // Assigning fresh empty maps drops the names of the previous build and gives each type a map,
  // even one without rows or fields.
  entry.dataNames.assign(tableCount, {});
  entry.fieldNames.assign(tableCount, {});
  for (int32_t type = static_cast<int32_t>(tableCount) - 1; type >= 0; --type) {
    entry.typeNames[database.GetDatabaseTypeName(type)] = type;
    const DatabaseTable& table = database.tables[static_cast<size_t>(type)];
    DatabaseNameIndex::NameMap& dataNames = entry.dataNames[static_cast<size_t>(type)];
    for (int32_t row = static_cast<int32_t>(table.rows.size()) - 1; row >= 0; --row) {
      dataNames[database.GetDatabaseDataName(type, row, 0)] = row;
    }
    DatabaseNameIndex::NameMap& fieldNames = entry.fieldNames[static_cast<size_t>(type)];
    for (int32_t field = static_cast<int32_t>(table.fieldCodes.size()) - 1; field >= 0; --field) {
      fieldNames[database.GetDatabaseFieldName(type, field)] = field;
    }
  }
}

// The name of a removed row stays in its map with the value -1, so a result that holds a value can
// still be no usable row number.
std::optional<int32_t> Find(const DatabaseNameIndex::NameMap& map, const std::string& name) {
  const auto found = map.find(name);
  if (found == map.end()) return std::nullopt;
  return found->second;
}

// The pointer leads into the vector itself and is no longer valid once FillEntry assigns new maps.
const DatabaseNameIndex::NameMap* TypeMap(const std::vector<DatabaseNameIndex::NameMap>& maps, int32_t type) {
  return type >= 0 && type < static_cast<int32_t>(maps.size()) ? &maps[static_cast<size_t>(type)] : nullptr;
}

bool ValidEntry(int32_t entry) { return entry >= 0 && entry < kDatabaseNameIndexEntries; }

}  // namespace

void DatabaseNameIndex::Build(Database& changeable, Database& system, Database& user) {
  // The links keep the addresses passed in, so the three objects must stay in place for as long as
  // the links are followed.
  for (Database* database : {&system, &user, &changeable}) {
    database->systemLink = &system;
    database->userLink = &user;
    database->changeableLink = &changeable;
  }
  FillEntry(entries[kChangeableNameIndexEntry], changeable);
  FillEntry(entries[kSystemNameIndexEntry], system);
  FillEntry(entries[kUserNameIndexEntry], user);
}

void DatabaseNameIndex::Shift(int32_t entry, int32_t type, int32_t position, int32_t count) {
  if (!ValidEntry(entry) || count == 0) return;
  std::vector<NameMap>& maps = entries[static_cast<size_t>(entry)].dataNames;
  if (type < 0 || type >= static_cast<int32_t>(maps.size())) return;
  // Widened to 64 bits before the sign changes, because the lowest int32_t has no positive
  // counterpart.
  const int64_t removed = -static_cast<int64_t>(count);
  for (auto& [name, row] : maps[static_cast<size_t>(type)]) {
    // With a position of 0 or more this also passes over names already at -1, so a removed row
    // never comes back as a number.
    if (row < position) continue;
    if (count > 0) {
      row += count;
    } else if (row < position + removed) {
      // With position 3 and count -2, rows 3 and 4 become -1 and row 5 becomes 3.
      row = -1;
    } else {
      row += count;
    }
  }
}

std::optional<int32_t> DatabaseNameIndex::FindTypeNumber(int32_t entry, const std::string& name) const {
  if (!ValidEntry(entry)) return std::nullopt;
  return Find(entries[static_cast<size_t>(entry)].typeNames, name);
}

std::optional<int32_t> DatabaseNameIndex::FindDataNumber(int32_t entry, int32_t type,
                                                         const std::string& name) const {
  const NameMap* map = DataNameMap(entry, type);
  return map == nullptr ? std::nullopt : Find(*map, name);
}

std::optional<int32_t> DatabaseNameIndex::FindFieldNumber(int32_t entry, int32_t type,
                                                          const std::string& name) const {
  if (!ValidEntry(entry)) return std::nullopt;
  const NameMap* map = TypeMap(entries[static_cast<size_t>(entry)].fieldNames, type);
  return map == nullptr ? std::nullopt : Find(*map, name);
}

const DatabaseNameIndex::NameMap* DatabaseNameIndex::DataNameMap(int32_t entry, int32_t type) const {
  if (!ValidEntry(entry)) return nullptr;
  return TypeMap(entries[static_cast<size_t>(entry)].dataNames, type);
}

void BuildDatabaseNameIndex() {
  GameDatabaseNameIndex.Build(ChangeableDatabase, SystemDatabase, UserDatabase);
}

void ShiftDatabaseNameIndex(int32_t entry, int32_t type, int32_t position, int32_t count) {
  GameDatabaseNameIndex.Shift(entry, type, position, count);
}
