#include "engine/map/current_map.h"

#include "engine/data/common_event_list.h"

CurrentMap GameCurrentMap;
bool TilesChangedFlag = false;
SceneState GameSceneState;

Game_Event* CurrentMap::FindEvent(int32_t eventId) {
  const int32_t index = FindMapEventIndex(mapData, eventId);
  if (index < 0 || index >= static_cast<int32_t>(events.size())) return nullptr;
  Game_Event& event = events[static_cast<size_t>(index)];
  return event.eventId == eventId ? &event : nullptr;
}

int32_t CurrentMap::EventPageCount(int32_t eventId) const {
  const int32_t index = FindMapEventIndex(mapData, eventId);
  if (index < 0) return -1;
  return static_cast<int32_t>(mapData.events[static_cast<size_t>(index)].pages.size());
}

void UpdateCommonEventRunner(CommonEventRunner& runner) {
  if (CommonEventShouldRun(runner.commonEventIndex)) {
    if (runner.interpreter.empty()) {
      runner.interpreter.emplace_back();
      runner.interpreter.back().ClearInterpreterState();
    }
  } else {
    runner.interpreter.clear();
  }
}

void RefreshMapEvents() {
  if (GameCurrentMap.mapId >= 0) {
    for (Game_Event& event : GameCurrentMap.events) event.Refresh();
    for (CommonEventRunner& runner : GameCurrentMap.commonEventRunners) UpdateCommonEventRunner(runner);
  }
  GameCurrentMap.MapEventsNeedRefresh = false;
}

void BuildMapEvents() {
  GameCurrentMap.events.clear();
  GameCurrentMap.eventNameIndex.clear();
  for (const MapEvent& definition : GameCurrentMap.mapData.events) {
    Game_Event event(definition.id, definition.pages, -1);
    event.x = definition.x * 2;
    event.y = definition.y * 2;
    GameCurrentMap.events.push_back(std::move(event));
    GameCurrentMap.eventNameIndex[definition.name] = definition.id;
  }
  if (GameCurrentMap.commonEventRunners.empty()) {
    for (const CommonEvent& common : CommonEventList) {
      const int32_t kind = common.trigger & 0x0F;
      if (kind != kCommonStartWhileCondition && kind != kCommonStartParallel) continue;
      CommonEventRunner runner;
      runner.commonEventIndex = common.id;
      GameCurrentMap.commonEventRunners.push_back(std::move(runner));
    }
  }
  GameCurrentMap.MapEventsNeedRefresh = true;
}

void CaptureScreenToWorkScreen(int32_t index) {
  if (index >= 0 && index < static_cast<int32_t>(GameSceneState.workScreenCaptures.size())) {
    ++GameSceneState.workScreenCaptures[static_cast<size_t>(index)];
  }
}
