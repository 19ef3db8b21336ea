#pragma once

// The characters of the current map as the event interpreter sees them: the player with the
// followers and the map's events. This is the least the interpreter needs until the map and its
// characters are built: positions, directions, the forced-route flag, an event's start request,
// erase state, pages and parallel interpreter.

#include <array>
#include <cstdint>
#include <vector>

#include "engine/data/event_command.h"
#include "engine/data/event_page.h"
#include "engine/data/map_event.h"
#include "engine/interpreter/command_interpreter.h"

class Game_Character {
 public:
  virtual ~Game_Character() = default;

  // A map-event ID, or -2 the player and -3 .. -7 the followers.
  int32_t characterId = 0;
  // Position in half tiles.
  int32_t x = 0;
  int32_t y = 0;
  // Numeric-keypad direction 1 .. 9.
  int16_t direction = 2;
  // It moves along a forced move route.
  bool forcedRouteRunning = false;
};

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
  // Turned toward the player when its event started; the direction to give back.
  bool turned = false;
  int16_t storedDirection = 0;
  bool directionFixed = false;
  // The parallel page's interpreter (0 or 1).
  std::vector<CommandInterpreter> parallelInterpreter;

  bool IsBeingErased() const { return eraseRemainingFrames != -1; }
  // Selects the active page again: the last page whose conditions hold.
  void Refresh();
  // One frame of the event. Stand-in: counts the calls until the event's own update is built.
  void UpdateEvent() { ++updateCount; }
  int32_t updateCount = 0;
};

class Game_Player : public Game_Character {
 public:
  Game_Player();

  // Members 2 to 6 of the party (character IDs -3 .. -7).
  std::array<Game_Character, 5> followers;
};

// The player and the followers.
extern Game_Player GamePlayer;

// Turns the character to face the player.
void TurnTowardPlayer(Game_Character& character);
