#include "engine/map/game_character.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

Game_Player GamePlayer;

namespace {

// A map file may hold any position; one beyond the half-tile range stays at its edge.
int32_t TilesToHalfTiles(int32_t tiles) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{tiles} * 2, INT32_MIN, INT32_MAX));
}

}  // namespace

Game_Event::Game_Event(int32_t id, const std::vector<EventPage>& eventPages, int32_t page)
    : eventId(id), pages(eventPages) {
  characterId = id;
  if (page >= 0 && page < static_cast<int32_t>(pages.size())) {
    activePage = page;
    pageTrigger = pages[static_cast<size_t>(page)].trigger & 0x0F;
    currentCommands = pages[static_cast<size_t>(page)].commands;
    direction = pages[static_cast<size_t>(page)].direction;
  }
}

Game_Event::Game_Event(int32_t map, const MapEvent& definition)
    : mapId(map), eventId(definition.id), pages(definition.pages) {
  characterId = definition.id;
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

Game_Player::Game_Player() {
  characterId = -2;
  for (size_t i = 0; i < followers.size(); ++i) followers[i].characterId = -3 - static_cast<int32_t>(i);
}

void TurnTowardPlayer(Game_Character& character) {
  const int32_t dx = GamePlayer.x - character.x;
  const int32_t dy = GamePlayer.y - character.y;
  if (dx == 0 && dy == 0) return;
  if (std::abs(dx) > std::abs(dy)) {
    character.direction = dx > 0 ? 6 : 4;
  } else {
    character.direction = dy > 0 ? 2 : 8;
  }
}
