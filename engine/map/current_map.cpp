/*
 * Keeps the state of the loaded map, builds its events and common event runners, and looks events
 * up by id. BuildMapEvents creates the events in the order of the definitions in mapData, and
 * FindEvent relies on that order to use a definition's index for the event. RefreshMapEvents later
 * brings events and runners into line with their conditions.
 */
#include "engine/map/current_map.h"

#include "engine/state/engine_globals.h"
#include "engine/state/runtime_state.h"
#include "media/graphics/graph_transfer.h"
#include "engine/data/common_event_list.h"


CurrentMap::CurrentMap() : spareCommonEvents(1), tileSets(1) { ResetCurrentMap(); }

void CurrentMap::ResetCurrentMap() {
  mapId = -1;
  scrollX = 0;
  scrollY = 0;
  zoom = MapZoomState{};
  refreshPending = false;
  frameCounter = 0;
  shake = MapShakeState{};
  events.clear();
  commonEventRunners.clear();
  extraValues.clear();
}

void CurrentMap::TakeTileSetImagesAndTables() {
  baseImageName = tileSet.imageNames[0];
  // Image 0 is the base image, so the autotile names move down by one and the last slot is left
  // empty.
  for (size_t i = 0; i + 1 < kTileSetImageSlots; ++i) autotileImageNames[i] = tileSet.imageNames[i + 1];
  autotileImageNames[kTileSetImageSlots - 1].clear();
  terrainTags = tileSet.tileTags;
  tileAttributes = tileSet.tileAttributes;
  loadedTileAttributes = tileSet.tileAttributes;
}

Game_Event* CurrentMap::FindEvent(int32_t eventId) {
  const int32_t index = FindMapEventIndex(mapData, eventId);
  if (index < 0 || index >= static_cast<int32_t>(events.size())) return nullptr;
  Game_Event& event = events[static_cast<size_t>(index)];
  // Comparing the id again gives null, not another event, while the events do not match mapData.
  return event.mapEvent.id == eventId ? &event : nullptr;
}

int32_t CurrentMap::EventPageCount(int32_t eventId) const {
  const int32_t index = FindMapEventIndex(mapData, eventId);
  if (index < 0) return -1;
  return static_cast<int32_t>(mapData.events[static_cast<size_t>(index)].pages.size());
}

void UpdateCommonEventRunner(CommonEventRunner& runner) {
  if (CommonEventShouldRun(runner.commonEventIndex)) {
    // A runner already at work keeps its interpreter and its progress; only an empty one gets a
    // fresh start.
    if (runner.interpreter.empty()) {
      runner.interpreter.emplace_back();
      runner.interpreter.back().ClearInterpreterState();
    }
  } else {
    // Drops the progress, so the event starts over when its condition holds again.
    runner.interpreter.clear();
  }
}

void RefreshMapEvents() {
  if (GameCurrentMap.mapId >= 0) {
    for (Game_Event& event : GameCurrentMap.events) event.Refresh();
    for (CommonEventRunner& runner : GameCurrentMap.commonEventRunners) UpdateCommonEventRunner(runner);
  }
  GameCurrentMap.refreshPending = false;
}

void BuildMapEvents() {
  CurrentMap& map = GameCurrentMap;
  map.events.clear();
  ++MapEventsGeneration;
  // Room for all events at once keeps them from moving while the list fills.
  map.events.reserve(map.mapData.events.size());
  for (const MapEvent& definition : map.mapData.events) map.events.emplace_back(map.mapId, definition);
  // Runners survive map changes: only an empty list is built again.
  if (map.commonEventRunners.empty()) {
    for (const CommonEvent& common : CommonEventList) {
      const int32_t kind = common.trigger & 0x0F;
      if (kind != kCommonStartWhileCondition && kind != kCommonStartParallel) continue;
      CommonEventRunner runner;
      runner.commonEventIndex = common.id;
      UpdateCommonEventRunner(runner);
      map.commonEventRunners.push_back(std::move(runner));
    }
  }
  map.eventIdsByName.clear();
  // Among events with the same name, the last one wins.
  for (const MapEvent& definition : map.mapData.events) map.eventIdsByName[definition.name] = definition.id;
}

void CaptureScreenToWorkScreen(int32_t index) {
  if (index >= 0 && index < static_cast<int32_t>(GameRuntimeState.workScreens.size())) {
    const int32_t screen = GameRuntimeState.workScreens[static_cast<size_t>(index)];
    if (screen >= 0) DiVod::DrawScreen_CopyRectToGraph(0, 0, ScreenWidth, ScreenHeight, screen);
  }
}
