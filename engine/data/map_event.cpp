/*
 * Builds a map event and reads the head of its record from the shared data cursor; the pages are
 * left untouched here.
 */
#include "engine/data/map_event.h"

#include "engine/data/data_read_cursor.h"

// One page from the start, matching the default pageCount of 1.
MapEvent::MapEvent() { pages.emplace_back(); }

MapEvent::MapEvent(MapEvent&& other) noexcept = default;

MapEvent::~MapEvent() = default;

bool ReadMapEventHeader(MapEvent& event) {
  DataReadCursor& cursor = GameDataCursor;
  cursor.Skip(4);
  event.id = cursor.ReadInt32();
  event.name = cursor.ReadString();
  event.x = cursor.ReadInt32();
  event.y = cursor.ReadInt32();
  event.pageCount = cursor.ReadInt32();
  const int32_t extraCount = cursor.ReadInt32();
  event.extraBytes = cursor.ReadBytes(extraCount);
  return !cursor.failed;
}
