#include "engine/map/game_player.h"

#include <cstdint>
#include <cstdlib>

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
