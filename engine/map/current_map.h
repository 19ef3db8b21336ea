#pragma once

// The one map the player is on: its tileset, the map file with its three layers, the events built
// from it, the runners of the parallel common events, the scroll, shake, loop flags and zoom, and
// the tables event commands may change at run time. Copied whole into game snapshots.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/data/common_event.h"
#include "engine/data/map_data.h"
#include "engine/data/tile_set.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/map/game_event.h"
#include "engine/map/tile_pass_query.h"

// The interpreter slot of one parallel common event: the event's index and its interpreter while
// it runs (a list of 0 or 1).
struct CommonEventRunner {
  int32_t commonEventIndex = 0;
  std::vector<CommandInterpreter> interpreter;
};

// Starts the runner's interpreter when its common event should run, stops it when not; a
// running interpreter is never restarted.
void UpdateCommonEventRunner(CommonEventRunner& runner);

// The screen shake of both axes; the interpreter's shake command sets strength, speed and
// duration, the map update moves the accumulators. A duration of 100,000 and more never ends.
struct MapShakeState {
  int32_t strengthX = 0;
  int32_t speedX = 0;
  int32_t strengthY = 0;
  int32_t speedY = 0;
  int32_t durationX = 0;
  int32_t durationY = 0;
  int32_t reserved = 0;
  int32_t accumulatorX = 0;
  int32_t accumulatorY = 0;
  int32_t directionX = 0;
  int32_t directionY = 0;
};

// A zoom transition: current = target - (target - start) x framesLeft / duration.
struct MapZoomState {
  int32_t targetCentreX = 0;
  int32_t startCentreX = 0;
  int32_t targetCentreY = 0;
  int32_t startCentreY = 0;
  int32_t targetPercent = 100;
  int32_t startPercent = 100;
  int32_t duration = 0;
  int32_t framesLeft = 0;
  int32_t centreX = 0;
  int32_t centreY = 0;
  int32_t percent = 100;
};

// Scroll directions: X 4 left, 6 right; Y 8 up, 2 down.
inline constexpr size_t kAxisX = 0;
inline constexpr size_t kAxisY = 1;
inline constexpr int32_t kFrameCounterPeriod = 2400000;

class CurrentMap {
 public:
  TileSet tileSet;
  MapData mapData;
  // Made with one entry by the constructor and copied with the map; nothing reads it.
  std::vector<CommonEvent> spareCommonEvents;
  // -1 when no map is loaded.
  int32_t mapId = -1;
  // Screen scroll in quarter pixels.
  int32_t scrollX = 0;
  int32_t scrollY = 0;
  std::array<int32_t, 2> scrollDirections{};
  // Quarter pixels still to scroll, never negative.
  std::array<int32_t, 2> scrollRemaining{};
  // Quarter pixels per frame.
  std::array<int32_t, 2> scrollSpeeds{4, 4};
  std::string baseImageName;
  // The tileset's image names 1 to 31; entry 31 stays empty.
  std::array<std::string, kTileSetImageSlots> autotileImageNames;
  // Every event selects its page again on the next map update.
  bool refreshPending = false;
  std::vector<uint8_t> terrainTags;
  std::vector<int32_t> tileAttributes;
  // tileAttributes as loaded, for the command that restores them.
  std::vector<int32_t> loadedTileAttributes;
  // In the order of mapData's events.
  std::vector<Game_Event> events;
  std::vector<CommonEventRunner> commonEventRunners;
  int32_t frameCounter = 0;
  bool loopX = false;
  bool loopY = false;
  // Pixels.
  std::array<int32_t, 2> shakeOffset{};
  MapShakeState shake;
  std::vector<int32_t> extraValues;
  TileSetList tileSets;
  MapZoomState zoom;
  // Event name to map-event ID; of equal names the later event wins.
  std::map<std::string, int32_t> eventIdsByName;

  CurrentMap();

  void ResetCurrentMap();
  // Takes the image names, terrain tags and attributes (working and loaded copy) from tileSet.
  void TakeTileSetImagesAndTables();
  int32_t GetMapWidth() const { return mapData.header.width; }
  int32_t GetMapHeight() const { return mapData.header.height; }

  // Tile queries in half-tile units; a character occupies columns x, x + 1 and stands on row
  // y + 1. Attribute index of the cell under (x, y) on a layer, the position always wrapped; -1
  // when the cell lies outside the layer.
  int32_t TileAttributeIndex(int32_t x, int32_t y, int32_t layer) const;
  // May a character at (x, y) step in direction (0 tests its own place) with steps of mode
  // (1 half tiles, 2 whole tiles), as far as the tiles say.
  bool CanPassTile(int32_t x, int32_t y, int32_t direction, int32_t mode) const {
    const int32_t answer = TilePass::PassOnWholeLayers(mapData, tileAttributes, loopX, loopY, x, y, direction, mode);
    return answer >= 0 ? answer != 0 : CanPassTileOnAnyMap(x, y, direction, mode);
  }
  // CanPassTile step by step, on any map (also one whose layers do not hold every cell).
  bool CanPassTileOnAnyMap(int32_t x, int32_t y, int32_t direction, int32_t mode) const;
  bool IsTilePassable(int32_t x, int32_t y) const;
  bool IsCounterTile(int32_t x, int32_t y) const;
  // The higher terrain tag under the character's two columns on the topmost tagged layer.
  uint8_t GetTileTag(int32_t x, int32_t y) const;

  // The event with that ID, or null.
  Game_Event* FindEvent(int32_t eventId);
  // Number of pages of the event's definition; -1 when there is no such event.
  int32_t EventPageCount(int32_t eventId) const;

  // The map block of save data on GameSaveCursor. The reader reads into this map; with reload
  // (the running game) it loads the saved map's file first and warns when the map now has fewer
  // events than the save. False at the first item past the end (read error set).
  // layersLeftOut is the "map tiles not saved" setting of the system state saved with this map
  // (a slot's own, not the running game's); without it, the running game's setting.
  bool SaveCurrentMap(bool layersLeftOut) const;
  bool SaveCurrentMap() const;
  bool LoadCurrentMap(bool reload);
  // A map read (without reload) from a block of an older format lacks what that format did not
  // hold, which a load into the running game takes from the map file and its tileset: below 105
  // the size and the layers, below 138 the later image names, below 115 the attributes of the
  // tileset the file names, and the events' character items of later formats, which a load keeps
  // from the events it builds from the map's pages. This takes the same from mapFile and
  // tileSets (the events' pages chosen by the variables and databases the caller's conditions
  // read, no event placed on the running map), so that the map written again in the current
  // format is the one that block loads to.
  void TakeWhatOldBlockLacked(int16_t blockFormat, const MapData& mapFile, const TileSetList& tileSets);

 private:
  // A layer cell, 0 outside the layers.
  int32_t LayerCell(int32_t layer, int32_t column, int32_t row) const;
  bool LoadSavedLayers(bool reload);
  bool LoadSavedAttributes();
  bool LoadSavedEvents(bool reload);
};

extern CurrentMap GameCurrentMap;

// Tells the variable store the current map, selects the pages of every event again, updates the
// common-event runners and clears refreshPending.
void RefreshMapEvents();

// Sets a screen scroll going: dx, dy in quarter pixels, speed 0 to 8 (8 finishes in one frame)
// and above.
void StartMapScroll(int32_t dx, int32_t dy, int32_t speed);

// Makes the map's events from its data in file order (each selects its page), one runner per
// parallel common event when there are none yet, and the event-name table; the map keeps its ID.
void BuildMapEvents();

// Loads map mapId (its file named by the System database) with its tileset, events, panorama
// setting and loop flags. A map file that cannot be read sets RunMode -1 and changes nothing.
void LoadMap(int32_t mapId);
// Reads only the three tile layers of map mapId again (after a save that left them out).
void ReloadMapLayers(int32_t mapId);
// Reads the file of map mapId, as the System database names it, into loaded; false when it
// cannot be read.
bool LoadMapFileOf(int32_t mapId, MapData& loaded);
// The tileset of a map file from the list; the first one (or an empty one) for a number the list
// does not hold.
const TileSet& TileSetOfMapFile(const TileSetList& tileSets, const MapData& mapFile, int32_t mapId);
// Starts the BGM and BGS the System database gives the current map.
void PlayMapSounds();

// Copies the whole screen into work screen index (0 or 1) of the runtime state.
void CaptureScreenToWorkScreen(int32_t index);
