#pragma once

// Shared by the player, event, route and map-save tests: the interpreter world (databases,
// variables, idle interpreters, error boxes recorded) with a loaded 20 x 15 map of 32-pixel tiles
// that does not loop, chip 1 a wall and chip 2 a counter, the diagonal speeds at 100, a follower
// spacing of 2 and the player at the top left.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/event_page.h"
#include "engine/data/map_event.h"
#include "engine/map/current_map.h"
#include "engine/map/game_event.h"
#include "engine/map/game_player.h"
#include "engine/state/system_state.h"
#include "tests/engine/interpreter/harness/interpreter_harness.h"
#include "tests/engine/map/map_test_support.h"

namespace MapWorld {

using namespace InterpreterHarness;

// Normal variable 0 and 1.
inline constexpr VariableCallId kVariable0 = 2000000;
inline constexpr VariableCallId kVariable1 = 2000001;
// Tile attributes: every direction blocked, and the counter bit.
inline constexpr int32_t kWallChip = 1;
inline constexpr int32_t kCounterChip = 2;
inline constexpr int32_t kCounterAttribute = 0x8F;  // a counter blocks like a wall

// A page of the trigger kind with the commands (an end command is appended), its flag byte, a
// graphic or none, and up to one condition: normal variable 0 equal to conditionValue.
struct PageSpec {
  int32_t trigger = kTriggerDecide;
  std::vector<EventCommand> commands;
  uint8_t flags = 0;
  std::string graphic;
  int32_t conditionValue = -1;  // -1: no condition
  uint8_t moveType = 0;
  uint8_t moveFrequency = 6;
  std::vector<RouteCommand> route;
  uint8_t routeFlags = 0;
  std::vector<uint8_t> extraBytes{0, 0, 0};
};

inline EventPage MakePage(const PageSpec& spec) {
  EventPage page;
  page.trigger = static_cast<uint8_t>(spec.trigger);
  page.commands = spec.commands;
  EnsureEndCommand(page.commands);
  page.graphicFile = spec.graphic;
  page.moveRoute.optionBits = spec.flags;
  page.moveRoute.moveType = spec.moveType;
  page.moveRoute.moveFrequency = spec.moveFrequency;
  page.moveRoute.moveSpeed = 4;
  page.moveRoute.commands = spec.route;
  page.moveRoute.routeFlags = spec.routeFlags;
  page.extraBytes = spec.extraBytes;
  if (spec.conditionValue >= 0) {
    page.conditionOperators[0] = 0x21;  // active, equal
    page.conditionVariables[0] = kVariable0;
    page.conditionValues[0] = spec.conditionValue;
  }
  return page;
}

inline RouteCommand Route(uint8_t code, std::vector<int32_t> args = {}) {
  RouteCommand command;
  command.code = code;
  command.args = std::move(args);
  return command;
}

inline MoveRoute ForcedRoute(std::vector<RouteCommand> commands, uint8_t routeFlags = 0) {
  MoveRoute route;
  route.commands = std::move(commands);
  route.routeFlags = routeFlags;
  return route;
}

class MapWorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildInterpreterWorld();
    TileSize = 32;
    ScreenScale = 1;
    ScreenWidth = 640;
    ScreenHeight = 480;
    FrameStep = 1;
    CurrentMap& map = GameCurrentMap;
    map.mapId = 1;
    MapTest::SetMapSize(20, 15);
    map.tileAttributes.assign(48, 0);
    map.tileAttributes[32 + kWallChip] = 0x0F;
    map.tileAttributes[32 + kCounterChip] = kCounterAttribute;
    GameSystemState.variables[kSysDiagonalSpeedX] = 100;
    GameSystemState.variables[kSysDiagonalSpeedY] = 100;
    GameSystemState.variables[kSysFollowerDistance] = 2;
    GamePlayer = Game_Player();
    GamePlayer.SetCharacterGraphic("CharaChip/hero.png");
    GamePlayer.SetCharacterPosition(0, 0, 1);
    VariableTestWorld::Errors().clear();
  }
  void TearDown() override {
    GamePlayer = Game_Player();
    TearDownInterpreterWorld();
    GameBasicDataRecord = GameBasicData();
  }

 public:
  // A tile of layer 0 at the tile holding half-tile (x, y).
  static void SetChip(int32_t x, int32_t y, int32_t chip) {
    GameCurrentMap.mapData.layers[0][static_cast<size_t>(x / 2)][static_cast<size_t>(y / 2)] = chip;
  }

  // Adds an event definition (position in tiles) and builds every event of the map again.
  static Game_Event& AddEvent(int32_t id, int32_t tileX, int32_t tileY, const std::vector<PageSpec>& pages) {
    MapEvent event;
    event.id = id;
    event.x = tileX;
    event.y = tileY;
    event.pages.clear();
    for (const PageSpec& spec : pages) event.pages.push_back(MakePage(spec));
    event.pageCount = static_cast<int32_t>(event.pages.size());
    GameCurrentMap.mapData.events.push_back(event);
    BuildMapEvents();
    return *GameCurrentMap.FindEvent(id);
  }

  static Game_Event& EventById(int32_t id) { return *GameCurrentMap.FindEvent(id); }

  // Runs the main interpreter for one frame (it starts a requested event when idle).
  static void RunMainFrame() {
    BeginFrame();
    RunInterpreterFrame(MainInterpreter());
  }
};

}  // namespace MapWorld
