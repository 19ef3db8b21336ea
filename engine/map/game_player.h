#pragma once

// The character the user controls and its five followers (party members 2 to 6). Once a frame it
// takes the input, steps, drags the map scroll, wraps round looping maps, runs its routes and
// starts map events by the decide button, by touching them and by arriving on them. The
// followers walk the player's path a number of steps behind, or copy each step at once in
// formation mode. Copied whole into game snapshots.

#include <array>
#include <cstdint>

#include "engine/map/game_character.h"

inline constexpr int32_t kFollowerCount = 5;
// Entries of the step history after the followers gather.
inline constexpr size_t kGatheredStepHistory = 100;

// Selected trigger kinds, indexed by kind 0 .. 4.
using TriggerKinds = std::array<bool, 5>;

class Game_Player : public Game_Character {
 public:
  Game_Player();

  bool movedThisFrame = false;
  bool formationMode = false;
  int32_t lastStepDirection = 0;
  // Character IDs -3 .. -7; always five.
  std::array<Game_Character, kFollowerCount> followers;

  void Refresh() override { opacity = 255; }

  // The frame's update: allowInput 1 takes input moves and the decide button, doUpdate 1 moves
  // the player and its followers and checks the arrival triggers.
  void UpdatePlayer(int32_t allowInput, int32_t doUpdate);
  // Every single step the player takes.
  void RecordPlayerStep(int32_t direction);
  // Puts every follower on the player and forgets the path walked.
  void GatherFollowers();
  // The shadow number of follower number (1 to 5) by the party's shadow settings: the player's,
  // its own or none.
  static uint8_t FollowerShadow(int32_t number);
  void UpdateFollowers();
  // Moves the map scroll by the change of the drawn position from (oldPreciseX, oldPreciseY).
  void FollowPlayerWithScroll(int32_t oldPreciseX, int32_t oldPreciseY);

  // Start requests for the events of the selected kinds within reach of the player, in front of
  // it (across a counter tile one tile further), or at a place the player is about to step onto.
  // False while an event runs.
  bool CheckTriggersAtPlayer(const TriggerKinds& kinds);
  bool CheckTriggersInFront(const TriggerKinds& kinds);
  bool CheckTouchTriggersAt(int32_t x, int32_t y, int32_t direction);

  // The player block of save data on GameSaveCursor. The reader keeps five followers whatever
  // count the file gives; false at the first item past the end (read error set).
  bool SavePlayer() const;
  bool LoadPlayer();

 private:
  bool InputAllowed(int32_t allowInput);
  void TakeInputStep();
  void RecordShift();
  void WrapAroundLoops();
  void RunPlayerRoutes();
  void CheckShiftTouch();
  void CheckArrival(bool wasMoving);
  void UpdateFollower(Game_Character& follower, int32_t number);
};

// The player and the followers.
extern Game_Player GamePlayer;

// Turns the character to face the player.
void TurnTowardPlayer(Game_Character& character);
