#pragma once

// One event definition of a map file: its ID, name, start position and pages.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/event_page.h"

struct MapEvent {
  int32_t id = -1;  // unique within the map
  std::string name;
  std::wstring nameWide;  // not filled by the reader
  int32_t x = 0;          // start position in tiles
  int32_t y = 0;
  int32_t pageCount = 1;  // as stored in the file
  std::vector<uint8_t> extraBytes;
  std::vector<EventPage> pages;

  MapEvent();
  MapEvent(const MapEvent&) = default;
  MapEvent(MapEvent&& other) noexcept;
  MapEvent& operator=(const MapEvent&) = default;
  MapEvent& operator=(MapEvent&&) noexcept = default;
  ~MapEvent();
};

// Reads the record head from the data cursor: a skipped i32, ID, name, x, y, page count and the
// extra bytes. False when the data ends early.
bool ReadMapEventHeader(MapEvent& event);
