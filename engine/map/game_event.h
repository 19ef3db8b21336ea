#pragma once

// A map event: the map file's definition with its pages, the page whose appearance conditions
// hold (the last such page), the trigger and commands it gives, the start request the main
// interpreter takes, the erase fade and the parallel interpreter. Copied whole with the map into
// game snapshots and saves.

#include <cstdint>
#include <vector>

#include "engine/data/event_command.h"
#include "engine/data/event_page.h"
#include "engine/data/map_event.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/map/game_character.h"

// Trigger kinds of a page.
inline constexpr int32_t kTriggerDecide = 0;
inline constexpr int32_t kTriggerAutorun = 1;
inline constexpr int32_t kTriggerParallel = 2;
inline constexpr int32_t kTriggerPlayerTouch = 3;
inline constexpr int32_t kTriggerEventTouch = 4;
inline constexpr int32_t kTriggerKinds = 5;

// Set around the scene's reload step: a page selected then keeps the event's graphic, animation,
// opacity and movement settings.
extern bool EventReloadRefreshActive;

// Whether the main interpreter runs an event now (it holds a command list).
bool EventIsRunning();

class Game_Event : public Game_Character {
 public:
  Game_Event() = default;
  // Builds the event of a map's definition at its start position and selects its page.
  Game_Event(int32_t mapId, const MapEvent& definition);
  // The event of a map's definition as a load builds it before it reads the event's saved block,
  // for a map that is not the running one: its page selected and taken, but not placed on a map
  // (the block holds its place) and no start requested.
  static Game_Event BeforeSavedBlock(int32_t mapId, const MapEvent& definition);

  int32_t mapId = -1;
  // One interpreter while the page's trigger is parallel, else none.
  std::vector<CommandInterpreter> parallelInterpreters;
  // Index of the selected page in mapEvent.pages; -1 none.
  int32_t activePage = -1;
  EventPage page;
  int32_t trigger = 0;
  bool startRequested = false;
  MapEvent mapEvent;
  std::vector<EventCommand> commands;
  // The erase fade: frames left, its length (-1 none) and the opacity it started from.
  int32_t eraseRemaining = -1;
  int32_t eraseTotal = -1;
  int32_t eraseStartOpacity = 0;

  bool IsBeingErased() const { return eraseTotal != -1; }
  // Selects the last page whose conditions hold; the same page again changes nothing.
  void Refresh() override;
  // The event's own part of a frame: erase fade, motion, autonomous movement, touches, loop wrap
  // and standing triggers. The map's frame (UpdateMap) then runs ParallelInterpreterDue and ends
  // with EndFrame: the events, which the interpreter's commands work on, never run it themselves.
  void UpdateEvent();
  // The parallel interpreter to run this frame, started on the page's commands when idle; null
  // when the page has none or the erase fade runs.
  CommandInterpreter* ParallelInterpreterDue();
  // The last step of a frame: the pixel-shift requests and progress of the frame are cleared.
  void EndFrame();
  // No graphic (or pass-through) on a tile the event may stand on.
  bool IsWalkOnEvent() const;
  // The event-touch and autorun start tests of each frame.
  void CheckStandingTriggers();
  // The event-touch start for a place the event moves to (half tiles).
  void CheckEventTouchAt(int32_t x, int32_t y);
  // Horizontal and vertical trigger reach of the selected page, half tiles.
  int32_t ReachX() const;
  int32_t ReachY() const;
  // Sets the start request when the event has commands and no erase fade runs.
  void RequestStart();

  void TryStepDown(bool turnFirst) { TryStepInDirection(kDirectionDown, turnFirst); }
  void TryStepLeft(bool turnFirst) { TryStepInDirection(kDirectionLeft, turnFirst); }
  void TryStepRight(bool turnFirst) { TryStepInDirection(kDirectionRight, turnFirst); }
  void TryStepUp(bool turnFirst) { TryStepInDirection(kDirectionUp, turnFirst); }
  void TryStepDownLeft(bool turnFirst) { TryStepInDirection(1, turnFirst); }
  void TryStepDownRight(bool turnFirst) { TryStepInDirection(3, turnFirst); }
  void TryStepUpLeft(bool turnFirst) { TryStepInDirection(7, turnFirst); }
  void TryStepUpRight(bool turnFirst) { TryStepInDirection(9, turnFirst); }
  void TryStepRandom();
  void TryStepTowardPlayer();
  void TryStepForward();

 protected:
  void TryStepInDirection(int32_t direction, bool turnFirst) override;

 private:
  int32_t SelectPage() const;
  // The page's graphic, flags, route, trigger and commands; the start checks are the caller's.
  void TakePage(int32_t index);
  void UpdateEraseFade();
  void MoveAutonomously();
  void CheckShiftTouch();
  void WrapAroundLoops();
  // Walk-on start of an event-touch event covering the player.
  bool PlayerStandsWithin() const;
};

// Counts every rebuild of the current map's event list; a walk over the list stops when it
// changes under it.
extern uint32_t MapEventsGeneration;
