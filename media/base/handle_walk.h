#pragma once

// A walk over every live handle of one type, for the back ends that drop and make again the
// device objects of all handles around a device rebuild.
#include "media/base/handle.h"

namespace DiVod {

// Every live handle of a type, lowest slot first; waits for a pending load when asked.
template <typename Record, typename Visit>
void ForEachHandle(int typeIndex, bool waitLoaded, Visit visit) {
  HandleTypeEntry& type = HandleTypeTable[typeIndex];
  if (!type.registered || type.count == 0) return;
  for (int slot = type.lowest; slot <= type.highest; ++slot) {
    HandleHeader* record = type.slots[slot];
    if (record == nullptr) continue;
    if (waitLoaded) Handle_WaitLoaded(record->handle);
    visit(*reinterpret_cast<Record*>(record));
  }
}

}  // namespace DiVod
