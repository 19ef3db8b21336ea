#pragma once

// The player with its five followers. Stand-in until the player's own behaviour (input, steps,
// followers, triggers) is built: the characters and the turn toward the player.

#include <array>

#include "engine/map/game_character.h"

class Game_Player : public Game_Character {
 public:
  Game_Player();

  // Every single step the player takes: newest first in the step history.
  void RecordPlayerStep(int32_t direction);

  // Members 2 to 6 of the party (character IDs -3 .. -7).
  std::array<Game_Character, 5> followers;
};

// The player and the followers.
extern Game_Player GamePlayer;

// Turns the character to face the player.
void TurnTowardPlayer(Game_Character& character);
