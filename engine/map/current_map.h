#pragma once

// The one current map as the event interpreter sees it: its ID and data, its events, tileset and
// tile attributes, scroll and shakes, and the runners of the parallel common events. This is the
// least the interpreter needs until the map subsystem is built.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/data/map_data.h"
#include "engine/data/tile_set.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/map/game_character.h"

// The interpreter slot of one parallel common event: the event's index and its interpreter while
// it runs (a list of 0 or 1).
struct CommonEventRunner {
  int32_t commonEventIndex = 0;
  std::vector<CommandInterpreter> interpreter;
};

// Starts the runner's interpreter when its common event should run, stops it when not; a
// running interpreter is never restarted.
void UpdateCommonEventRunner(CommonEventRunner& runner);

struct MapShake {
  int32_t amplitude = 0;
  int32_t speed = 0;
  int32_t direction = 1;
  // 100,000 and more never count down.
  int32_t remainingFrames = 0;
};

class CurrentMap {
 public:
  // -1 when no map is loaded.
  int32_t mapId = -1;
  MapData mapData;
  // In the order of mapData's events.
  std::vector<Game_Event> events;
  // Event name to map-event ID.
  std::map<std::string, int32_t> eventNameIndex;

  int32_t widthTiles = 20;
  int32_t heightTiles = 15;
  TileSet tileSet;
  int32_t tileSetNumber = 0;
  std::string tileSetName;
  std::array<std::string, kTileSetImageSlots> tileImageNames;
  // The working tile attribute table, its copy as loaded, and the tile tags.
  std::vector<int32_t> tileAttributes;
  std::vector<int32_t> tileAttributesBackup;
  std::vector<uint8_t> tileTags;

  // Remaining scroll in X and Y.
  int32_t remainingScrollX = 0;
  int32_t remainingScrollY = 0;
  // 0 vertical, 1 horizontal.
  std::array<MapShake, 2> shakes{};
  // 1 = layers pre-rendered.
  int32_t drawingMode = 0;
  bool tilesChanged = false;
  bool tileGraphicsReload = false;

  std::vector<CommonEventRunner> commonEventRunners;
  // Set after every executed command; cleared by RefreshMapEvents.
  bool MapEventsNeedRefresh = false;

  // The event with that ID, or null.
  Game_Event* FindEvent(int32_t eventId);
  // Number of pages of the event's definition; -1 when there is no such event.
  int32_t EventPageCount(int32_t eventId) const;
};

extern CurrentMap GameCurrentMap;

// Raised by a tileset change in drawing mode 1; the renderer rebuilds the layers and clears it.
extern bool TilesChangedFlag;

// Tells the variable store the current map, selects the pages of every event again, updates the
// common-event runners and clears MapEventsNeedRefresh.
void RefreshMapEvents();

// Makes the map's events from its data (page selection) and one runner per parallel common
// event; the map keeps its ID.
void BuildMapEvents();

// Scene flags the interpreter sets: map drawing stopped by command 177 (the second work screen
// is drawn instead), autonomous movement kept while the main interpreter runs (command 230), the
// number of screen captures made into the two work screens.
struct SceneState {
  bool mapDrawingStopped = false;
  bool keepAutonomousMovement = false;
  std::array<int32_t, 2> workScreenCaptures{};
};

extern SceneState GameSceneState;

// Copies the whole screen into work screen index (0 or 1) of the runtime state.
void CaptureScreenToWorkScreen(int32_t index);
