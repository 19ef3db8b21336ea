#include "engine/map/game_event.h"

#include <cstdint>

#include "engine/map/map_arithmetic.h"

namespace {

// A map file may hold any position; one beyond the half-tile range stays at its edge.
int32_t TilesToHalfTiles(int32_t tiles) {
  return SaturateToInt32(int64_t{tiles} * 2);
}

}  // namespace

Game_Event::Game_Event(int32_t id, const std::vector<EventPage>& eventPages, int32_t page)
    : eventId(id), pages(eventPages) {
  this->id = id;
  if (page >= 0 && page < static_cast<int32_t>(pages.size())) {
    activePage = page;
    pageTrigger = pages[static_cast<size_t>(page)].trigger & 0x0F;
    currentCommands = pages[static_cast<size_t>(page)].commands;
    direction = pages[static_cast<size_t>(page)].direction;
  }
}

Game_Event::Game_Event(int32_t map, const MapEvent& definition)
    : mapId(map), eventId(definition.id), pages(definition.pages) {
  id = definition.id;
  x = TilesToHalfTiles(definition.x);
  y = TilesToHalfTiles(definition.y);
  Refresh();
}

void Game_Event::Refresh() {
  int32_t selected = -1;
  for (int32_t page = static_cast<int32_t>(pages.size()) - 1; page >= 0; --page) {
    if (CheckEventPageConditions(pages[static_cast<size_t>(page)], eventId)) {
      selected = page;
      break;
    }
  }
  if (selected != activePage) {
    activePage = selected;
    if (selected < 0) {
      pageTrigger = 0;
      currentCommands.clear();
    } else {
      pageTrigger = pages[static_cast<size_t>(selected)].trigger & 0x0F;
      currentCommands = pages[static_cast<size_t>(selected)].commands;
    }
  }
  if (pageTrigger == 1 && !currentCommands.empty()) startRequest = true;
}
