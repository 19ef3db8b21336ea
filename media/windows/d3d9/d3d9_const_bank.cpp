/*
 * Holds shader constants in numbered sets for each register kind and decides which set's value the
 * device gets. Where active sets overlap, the higher number wins, and the owner table records the
 * winner for each register. Writing a set claims registers and uploads them, unsetting passes them
 * down to a lower set, and changing the active mask works out the owners again from the recorded
 * ranges and sends the registers that changed hands. Each upload is mirrored in the bank's device
 * copy. The bank must be initialised first, because register counts, unit sizes and the no-owner
 * marks are filled in there.
 */
#include "media/windows/d3d9/d3d9_const_bank.h"

#include <cstring>

#include "media/graphics/graphics_system.h"
#include "media/windows/d3d9/d3d9_api.h"

namespace DiVod {

D3D9ShaderConstBank g_D3D9ShaderConstBank = {};

namespace {

constexpr int kSlotCounts[D3D9Const_KindCount] = {256, 16, 16, 224, 16, 16};
// Bytes per register: 16 for four floats or four integers, 4 for a single BOOL.
constexpr int kUnitSizes[D3D9Const_KindCount] = {16, 16, 4, 16, 16, 4};

// Here start and count are in registers, as the device calls expect, not in bytes or single
// components.
void Send(int kind, int start, const void* data, int count) {
  switch (kind) {
    case D3D9Const_VertexFloat:
      D3D9Dev_SetVertexShaderConstantF(start, static_cast<const float*>(data), count);
      break;
    case D3D9Const_VertexInt:
      D3D9Dev_SetVertexShaderConstantI(start, static_cast<const int*>(data), count);
      break;
    case D3D9Const_VertexBool:
      D3D9Dev_SetVertexShaderConstantB(start, static_cast<const BOOL*>(data), count);
      break;
    case D3D9Const_PixelFloat:
      D3D9Dev_SetPixelShaderConstantF(start, static_cast<const float*>(data), count);
      break;
    case D3D9Const_PixelInt:
      D3D9Dev_SetPixelShaderConstantI(start, static_cast<const int*>(data), count);
      break;
    case D3D9Const_PixelBool:
      D3D9Dev_SetPixelShaderConstantB(start, static_cast<const BOOL*>(data), count);
      break;
    default:
      break;
  }
}

// The values of [start, start + count) from each slot's owner set, zero where none owns it,
// placed at the start of `buffer`.
void Assemble(const D3D9ShaderConstBank& bank, int kind, int start, int count, uint8_t* buffer) {
  const int unit = kUnitSizes[kind];
  std::memset(buffer, 0, static_cast<size_t>(count) * unit);
  for (int i = 0; i < count; ++i) {
    const uint8_t owner = bank.owner[kind][start + i];
    if (owner == D3D9ConstNoOwner) continue;
    // The source offset counts from register 0 and the target from the start of the run: float
    // register 5 in a run from 3 goes from byte 80 to byte 32.
    std::memcpy(buffer + i * unit, bank.sets[kind][owner].data + (start + i) * unit, unit);
  }
}

// A run of registers of a kind that lies inside the bank.
bool InBank(int kind, int start, int count) {
  if (kind < 0 || kind >= D3D9Const_KindCount) return false;
  // Subtracting start instead of adding count keeps the test free of overflow. With 256 registers,
  // start 250 allows a count of 6 but not 7.
  return start >= 0 && count >= 0 && count <= kSlotCounts[kind] - start;
}

bool IsSet(int set) { return set >= 0 && set < D3D9ConstSetCount; }

void Erase(D3D9ConstSetRecord& r, int index, int howMany = 1) {
  std::memmove(&r.ranges[index], &r.ranges[index + howMany],
               sizeof(D3D9ConstRange) * static_cast<size_t>(r.rangeCount - index - howMany));
  r.rangeCount -= howMany;
}

// The caller picks the index that keeps the list sorted. A full list is left unchanged.
void Insert(D3D9ConstSetRecord& r, int index, int first, int end) {
  if (r.rangeCount >= D3D9ConstMaxSlots) return;
  std::memmove(&r.ranges[index + 1], &r.ranges[index], sizeof(D3D9ConstRange) * static_cast<size_t>(r.rangeCount - index));
  r.ranges[index] = {static_cast<uint16_t>(first), static_cast<uint16_t>(end)};
  ++r.rangeCount;
}

// Ranges are half-open, sorted and never overlap or touch, because neighbours are joined here.
// Adding 4 to 8 to the ranges 0 to 4 and 8 to 12 leaves the single range 0 to 12.
void AddRange(D3D9ConstSetRecord& r, int a, int b) {
  if (r.rangeCount == 0 || r.ranges[0].first > b) {
    Insert(r, 0, a, b);
    return;
  }
  int i = 0;
  while (i < r.rangeCount && r.ranges[i].end <= a) ++i;
  if (i == r.rangeCount) {
    D3D9ConstRange& last = r.ranges[r.rangeCount - 1];
    if (last.end == a) {
      last.end = static_cast<uint16_t>(b);
    } else {
      Insert(r, r.rangeCount, a, b);
    }
    return;
  }
  if (r.ranges[i].first > b) {
    if (i > 0 && r.ranges[i - 1].end == a) {
      r.ranges[i - 1].end = static_cast<uint16_t>(b);
    } else {
      Insert(r, i, a, b);
    }
    return;
  }
  // Merge into range i, taking in a previous range that ends exactly at a.
  if (i > 0 && r.ranges[i - 1].end == a) {
    r.ranges[i].first = r.ranges[i - 1].first;
    Erase(r, i - 1);
    --i;
  }
  D3D9ConstRange& merged = r.ranges[i];
  if (a < merged.first) merged.first = static_cast<uint16_t>(a);
  if (merged.end >= b) return;
  merged.end = static_cast<uint16_t>(b);
  int next = i + 1;
  while (next < r.rangeCount && r.ranges[next].end <= b) Erase(r, next);
  // The last range reached may stick out past b, so its end is kept. Adding 2 to 10 to 0-4, 6-8
  // and 10-14 swallows 6-8 and ends as 0-14.
  if (next < r.rangeCount && r.ranges[next].first <= b) {
    r.ranges[i].end = r.ranges[next].end;
    Erase(r, next);
  }
}

void RemoveRange(D3D9ConstSetRecord& r, int a, int b) {
  if (r.rangeCount == 0 || r.ranges[0].first > b) return;
  int i = 0;
  while (i < r.rangeCount && r.ranges[i].end <= a) ++i;
  if (i == r.rangeCount || r.ranges[i].first > b) return;
  D3D9ConstRange& range = r.ranges[i];
  // A hole in the middle splits the range: taking 4 to 6 out of 0 to 10 leaves 0 to 4 and 6 to 10.
  if (range.first < a && range.end > b) {
    const int end = range.end;
    range.end = static_cast<uint16_t>(a);
    Insert(r, i + 1, b, end);
    return;
  }
  // Cuts the tail of the first range, drops those fully covered, then cuts the head of the last.
  // Taking 2 to 8 out of 0-4 and 6-12 leaves 0-2 and 8-12.
  if (range.first < a) {
    range.end = static_cast<uint16_t>(a);
    ++i;
  }
  while (i < r.rangeCount && r.ranges[i].end <= b) Erase(r, i);
  if (i < r.rangeCount && r.ranges[i].first < b) r.ranges[i].first = static_cast<uint16_t>(b);
}

}  // namespace

// Neither of these two lookups checks kind, so it must be a valid one.
int D3D9ShaderConst_RegisterCount(int kind) { return kSlotCounts[kind]; }
int D3D9ShaderConst_WordsPerRegister(int kind) { return kUnitSizes[kind] / 4; }

int Graphics_D3D9_ShaderConstBank_Init(D3D9ShaderConstBank* bank) {
  std::memset(bank, 0, sizeof(*bank));
  // Zero is a valid set number, so the cleared table would name set 0 as the owner of every
  // register.
  std::memset(bank->owner, D3D9ConstNoOwner, sizeof(bank->owner));
  for (int kind = 0; kind < D3D9Const_KindCount; ++kind) {
    for (D3D9ConstSetRecord& set : bank->sets[kind]) {
      set.slotCount = kSlotCounts[kind];
      set.unitSize = kUnitSizes[kind];
    }
    bank->device[kind].slotCount = kSlotCounts[kind];
    bank->device[kind].unitSize = kUnitSizes[kind];
  }
  return 0;
}

int Graphics_D3D9_ShaderConstBank_Set(D3D9ShaderConstBank* bank, int kind, int set, int start, const void* data,
                                      int count, int recordAsUsed) {
  if (!IsSet(set) || !InBank(kind, start, count)) return -1;
  D3D9ConstSetRecord& record = bank->sets[kind][set];
  // The ranges decide ownership when the active sets change, so registers written without
  // recordAsUsed, and not recorded before, get no owner from this set then.
  if (recordAsUsed) Graphics_D3D9_ShaderConstBank_UpdateUsedRanges(&record, 1, start, count);
  // Values are stored for inactive sets too, ready for when the set becomes active.
  std::memcpy(record.data + start * record.unitSize, data, static_cast<size_t>(count) * record.unitSize);
  const bool active = bank->active[set] != 0;
  bool ownedAbove = false;
  for (int slot = start; slot < start + count; ++slot) {
    bank->used[kind][set][slot] = 1;
    if (!active) continue;
    uint8_t& owner = bank->owner[kind][slot];
    if (owner == D3D9ConstNoOwner || owner <= set) {
      owner = static_cast<uint8_t>(set);
    } else {
      ownedAbove = true;
    }
  }
  // Null makes the upload gather each register from its owner. If set 0 writes registers 0 to 3
  // while set 1 owns 2, set 1's value is sent for 2 and the new data for the rest.
  if (active) Graphics_D3D9_ShaderConstBank_Upload(bank, kind, start, ownedAbove ? nullptr : data, count);
  return 0;
}

int Graphics_D3D9_ShaderConstBank_Unset(D3D9ShaderConstBank* bank, int kind, int set, int start, int count) {
  if (!IsSet(set) || !InBank(kind, start, count)) return -1;
  Graphics_D3D9_ShaderConstBank_UpdateUsedRanges(&bank->sets[kind][set], 0, start, count);
  bool newOwner = false;
  for (int slot = start; slot < start + count; ++slot) {
    bank->used[kind][set][slot] = 0;
    uint8_t& owner = bank->owner[kind][slot];
    if (owner != set) continue;
    owner = D3D9ConstNoOwner;
    // Searching downwards finds the highest lower set that has the register marked as used.
    for (int lower = set - 1; lower >= 0; --lower) {
      if (bank->used[kind][lower][slot]) {
        owner = static_cast<uint8_t>(lower);
        newOwner = true;
        break;
      }
    }
  }
  // Registers that merely lose their owner cause no upload, and the device keeps their old value.
  // If the run is sent for another register, they go out in it as zeros.
  if (newOwner) Graphics_D3D9_ShaderConstBank_Upload(bank, kind, start, nullptr, count);
  return 0;
}

int Graphics_D3D9_ShaderConstBank_SetActiveSets(D3D9ShaderConstBank* bank, uint32_t mask) {
  // Fails before the mask is stored, so the same mask is not taken as already applied once a
  // device exists.
  if (!D3D9Dev_IsCreated()) return -1;
  if (mask == bank->activeMask) return 0;
  bank->activeMask = mask;
  // Bit n switches set n: a mask of 5 activates sets 0 and 2.
  for (int set = 0; set < D3D9ConstSetCount; ++set) bank->active[set] = (mask >> set) & 1;
  uint8_t owners[D3D9Const_KindCount][D3D9ConstMaxSlots];
  std::memset(owners, D3D9ConstNoOwner, sizeof(owners));
  // Sets are visited in rising order, so a higher set overwrites a lower one's claim to the same
  // register.
  for (int set = 0; set < D3D9ConstSetCount; ++set) {
    if (!bank->active[set]) continue;
    for (int kind = 0; kind < D3D9Const_KindCount; ++kind) {
      const D3D9ConstSetRecord& record = bank->sets[kind][set];
      for (int r = 0; r < record.rangeCount; ++r) {
        for (int slot = record.ranges[r].first; slot < record.ranges[r].end; ++slot)
          owners[kind][slot] = static_cast<uint8_t>(set);
      }
    }
  }
  struct Run {
    int kind, first, end;
  };
  // Two runs of a kind have at least one unchanged register between them, so a kind has at most
  // half its registers, rounded up, as runs.
  Run runs[D3D9Const_KindCount * D3D9ConstMaxSlots / 2 + D3D9Const_KindCount];
  int runCount = 0;
  for (int kind = 0; kind < D3D9Const_KindCount; ++kind) {
    const int slots = kSlotCounts[kind];
    for (int slot = 0; slot < slots;) {
      const auto changed = [&](int s) {
        // A register that keeps its owner was sent when it was written, and one left without an
        // owner is not sent at all.
        return owners[kind][s] != D3D9ConstNoOwner && owners[kind][s] != bank->owner[kind][s];
      };
      if (!changed(slot)) {
        ++slot;
        continue;
      }
      const int first = slot;
      while (slot < slots && changed(slot)) ++slot;
      runs[runCount++] = {kind, first, slot};
    }
  }
  // Must come before the loop below, because Assemble reads the owners from the bank.
  std::memcpy(bank->owner, owners, sizeof(owners));
  alignas(16) uint8_t buffer[D3D9ConstMaxSlots * 16];
  for (int i = 0; i < runCount; ++i) {
    const Run& run = runs[i];
    const int count = run.end - run.first;
    Assemble(*bank, run.kind, run.first, count, buffer);
    Send(run.kind, run.first, buffer, count);
    D3D9ConstSetRecord& device = bank->device[run.kind];
    std::memcpy(device.data + run.first * device.unitSize, buffer, static_cast<size_t>(count) * device.unitSize);
  }
  return 0;
}

int Graphics_D3D9_ShaderConstBank_UpdateUsedRanges(D3D9ConstSetRecord* record, int add, int start, int count) {
  // The record does not tell its kind here, so the limit is the largest slot count and not the
  // kind's own.
  if (start < 0 || count < 0 || count > D3D9ConstMaxSlots - start) return -1;
  // An empty run would otherwise be inserted as an empty range.
  if (count == 0) return 0;
  if (add) {
    AddRange(*record, start, start + count);
  } else {
    RemoveRange(*record, start, start + count);
  }
  return 0;
}

int Graphics_D3D9_ShaderConstBank_Upload(D3D9ShaderConstBank* bank, int kind, int start, const void* data, int count) {
  if (!D3D9Dev_IsCreated()) return -1;
  if (!InBank(kind, start, count)) return -1;
  alignas(16) uint8_t buffer[D3D9ConstMaxSlots * 16];
  if (data == nullptr) {
    Assemble(*bank, kind, start, count, buffer);
    data = buffer;
  }
  // Without this shader support the device is not called, but the device copy is still updated and
  // the result is 0.
  if (g_GraphicsSystem.shaderSupport == 1) Send(kind, start, data, count);
  D3D9ConstSetRecord& device = bank->device[kind];
  std::memcpy(device.data + start * device.unitSize, data, static_cast<size_t>(count) * device.unitSize);
  return 0;
}

}  // namespace DiVod
