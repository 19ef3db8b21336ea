#pragma once

// Shared by the character tests: the map of MapTest with chip 1 a wall, the diagonal speed
// percentages at 100, no error boxes shown (their first two lines recorded), and a player far
// away unless a test places it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/catalogue/message_catalogue.h"
#include "engine/map/current_map.h"
#include "engine/map/game_character.h"
#include "engine/map/game_player.h"
#include "engine/state/error_report.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "tests/engine/map/map_test_support.h"

namespace CharacterTest {

inline std::vector<std::string>& ErrorBoxes() {
  static std::vector<std::string> lines;
  return lines;
}

inline void RecordErrorBox(const std::string& line1, const std::string& line2, const std::string&) {
  ErrorBoxes().push_back(line1 + "|" + line2);
}

class CharacterTestBase : public MapTest::MapTestBase {
 protected:
  void SetUp() override {
    MapTest::MapTestBase::SetUp();
    GameRuntimeState = RuntimeState();
    GameRuntimeState.RunMode = 1;
    SetMessageLanguage(0);
    previousPresenter_ = SetErrorBoxPresenter(&RecordErrorBox);
    ErrorBoxes().clear();
    GameSystemState.variables[kSysDiagonalSpeedX] = 100;
    GameSystemState.variables[kSysDiagonalSpeedY] = 100;
    GameCurrentMap.tileAttributes[32 + 1] = 0x0F;
    GamePlayer = Game_Player();
    GamePlayer.x = 100;  // far away unless a test places it
    GamePlayer.y = 100;
  }
  void TearDown() override {
    SetErrorBoxPresenter(previousPresenter_);
    GamePlayer = Game_Player();
    MapTest::MapTestBase::TearDown();
  }

  static void SetMapSize(int32_t width, int32_t height) { MapTest::SetMapSize(width, height); }

  // A wall chip on layer 0 at the tile holding half-tile (x, y).
  static void Wall(int32_t x, int32_t y) { GameCurrentMap.mapData.layers[0][x / 2][y / 2] = 1; }

  static Game_Event& AddEvent(int32_t id, int32_t x, int32_t y, bool graphic) {
    Game_Event event;
    event.id = id;
    event.mapEvent.id = id;
    event.x = x;
    event.y = y;
    if (graphic) event.SetCharacterGraphic("CharaChip/guard.png");
    GameCurrentMap.events.push_back(event);
    return GameCurrentMap.events.back();
  }

  static Game_Character At(int32_t x, int32_t y) {
    Game_Character character;
    character.id = 50;
    character.SetCharacterGraphic("CharaChip/walker.png");
    character.SetCharacterPosition(x, y, 1);
    return character;
  }

 private:
  ErrorBoxPresenter previousPresenter_ = nullptr;
};

}  // namespace CharacterTest
