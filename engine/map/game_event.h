#pragma once

// A map event as the event interpreter and the map see it: its definition's pages, the selected
// page with its trigger and commands, the start request, the erase state and the parallel
// interpreter. Stand-in until the event's own behaviour (page contents, triggers, autonomous
// movement) is built.

#include <cstdint>
#include <vector>

#include "engine/data/event_command.h"
#include "engine/data/event_page.h"
#include "engine/data/map_event.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/map/game_character.h"

class Game_Event : public Game_Character {
 public:
  // Builds the event of a map-event definition with the given page active (-1 none).
  Game_Event(int32_t eventId, const std::vector<EventPage>& eventPages, int32_t activePage);
  // Builds the event of a map's definition at its start position and selects its page.
  Game_Event(int32_t mapId, const MapEvent& definition);
  Game_Event() = default;

  // The map the event belongs to.
  int32_t mapId = -1;
  int32_t eventId = -1;
  // Set by triggers, by an automatic-start page and by command 211.
  bool startRequest = false;
  // Remaining frames of the erase; -1 when not being erased.
  int32_t eraseRemainingFrames = -1;
  // The active page (-1 none), its trigger kind (1 automatic start, 2 parallel) and commands.
  int32_t activePage = -1;
  int32_t pageTrigger = 0;
  std::vector<EventCommand> currentCommands;
  std::vector<EventPage> pages;
  // The parallel page's interpreter (0 or 1).
  std::vector<CommandInterpreter> parallelInterpreter;

  bool IsBeingErased() const { return eraseRemainingFrames != -1; }
  // Selects the active page again: the last page whose conditions hold.
  void Refresh() override;
  // One frame of the event. Stand-in: counts the calls until the event's own update is built.
  void UpdateEvent() { ++updateCount; }
  int32_t updateCount = 0;
};
