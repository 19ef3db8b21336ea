#include "engine/map/game_player.h"

#include <cstdint>

Game_Player::Game_Player() {
  id = kPlayerCharacterId;
  isPlayer = true;
  for (size_t i = 0; i < followers.size(); ++i) {
    followers[i].id = -3 - static_cast<int32_t>(i);
    followers[i].isFollower = true;
  }
}

void Game_Player::RecordPlayerStep(int32_t direction) {
  stepHistory.insert(stepHistory.begin(), direction);
  stepRecorded = true;
}

void TurnTowardPlayer(Game_Character& character) { character.TurnTowardPlayer(); }
