#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/database.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/map_data.h"
#include "engine/map/current_map.h"
#include "engine/map/map_arithmetic.h"
#include "engine/presentation/sound_calls.h"
#include "engine/presentation/sound_manager.h"
#include "engine/state/debug_log.h"
#include "engine/state/event_runtime_state.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"

namespace {

// The System database type of the maps and the items of a map's row.
constexpr int32_t kMapsType = 0;
constexpr int32_t kMapItemFileName = 0;
constexpr int32_t kMapItemBgm = 1;
constexpr int32_t kMapItemBgs = 2;
constexpr int32_t kMapItemLoop = 3;
constexpr int32_t kMapItemPanorama = 4;
constexpr int32_t kMapItemBgmFile = 5;
constexpr int32_t kMapItemBgsFile = 6;
constexpr int32_t kMapItemPanoramaText = 7;
// A sound or panorama item of this value names its file in the item's text.
constexpr int32_t kChosenByFileName = -3;
constexpr int32_t kNoPanorama = -1;
// Map sounds fade in over this many frames.
constexpr int32_t kMapSoundFade = 5;

int32_t MapItemCount() { return SystemDatabase.GetDatabaseFieldCount(kMapsType); }

std::string MapFileName(int32_t mapId) {
  return SystemDatabase.ReadDatabaseString(kMapsType, mapId, kMapItemFileName);
}

// A decimal line of the panorama text; a line that is not a number reads 0.
int32_t PanoramaNumber(const std::string& line) {
  const long long value = std::strtoll(line.c_str(), nullptr, 10);
  return SaturateToInt32(value);
}

// Item 7: file name, speed X, speed Y and parallax divisor on four lines.
void ApplyPanoramaText(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  std::array<std::string, 4> lines;
  size_t start = 0;
  for (size_t line = 0; line < lines.size() && start <= text.size(); ++line) {
    const size_t end = std::min(text.find('\n', start), text.size());
    lines[line] = text.substr(start, end - start);
    start = end + 1;
  }
  SystemState& state = GameSystemState;
  state.panoramaFileName = lines[0];
  state.variables[kSysPanoramaSpeedX] = PanoramaNumber(lines[1]);
  state.variables[kSysPanoramaSpeedY] = PanoramaNumber(lines[2]);
  state.panoramaParallax = PanoramaNumber(lines[3]);
  GameEventRuntimeState.panoramaChanged = !lines[0].empty();
  if (lines[0].empty()) state.variables[kSysPanoramaNumber] = kNoPanorama;
}

void ApplyMapPanorama(int32_t mapId) {
  const int32_t items = MapItemCount();
  if (items <= kMapItemPanorama) return;
  const int32_t value = SystemDatabase.ReadDatabaseInt(kMapsType, mapId, kMapItemPanorama);
  if (value >= kNoPanorama) {
    GameSystemState.variables[kSysPanoramaNumber] = value;
  } else if (value == kChosenByFileName) {
    ApplyPanoramaText(items > kMapItemPanoramaText
                          ? SystemDatabase.ReadDatabaseString(kMapsType, mapId, kMapItemPanoramaText)
                          : std::string());
  }
}

// One channel of the map's sounds: kSoundKindBgm or kSoundKindBgs.
void PlayMapChannel(int32_t mapId, int32_t channel) {
  const bool bgm = channel == kSoundKindBgm;
  SystemState& state = GameSystemState;
  int32_t& fileVolume = bgm ? GameEventRuntimeState.bgmPlayingVolume : GameEventRuntimeState.bgsPlayingVolume;
  const int32_t fileItem = bgm ? kMapItemBgmFile : kMapItemBgsFile;
  const int32_t value = SystemDatabase.ReadDatabaseInt(kMapsType, mapId, bgm ? kMapItemBgm : kMapItemBgs);
  if (value == kChosenByFileName) {
    if (MapItemCount() > fileItem) {
      const std::string text = SystemDatabase.ReadDatabaseString(kMapsType, mapId, fileItem);
      int32_t volume = 100;
      const int32_t result = RegisterSoundFiles(channel, kMapSoundFade, 0, 100, 100, 0, text, volume);
      // -10: nothing new was registered and the sound playing now goes on; playing -10 would
      // stop it (BGS as well as BGM).
      if (result != kSoundNotRegistered) PlayGameSound(channel, result, kMapSoundFade, 0, -1);
      fileVolume = volume;
    }
  } else if (value >= -1) {
    PlayGameSound(channel, value, kMapSoundFade, 0, -1);
  }
  (bgm ? state.bgmValues : state.bgsValues)[0] = fileVolume;
  const int64_t target = int64_t{state.soundVolumes[static_cast<size_t>(channel)]} * fileVolume / 100;
  StartSoundVolumeChange(channel, 1, SaturateToInt32(target));
}

}  // namespace

// A damaged header may name a tileset the game does not have: the first one stands in.
const TileSet& TileSetOfMapFile(const TileSetList& tileSets, const MapData& mapFile, int32_t mapId) {
  static const TileSet kDefaultTileSet;
  if (tileSets.empty()) return kDefaultTileSet;
  const int32_t number = mapFile.header.tileset;
  if (number >= 0 && static_cast<size_t>(number) < tileSets.size())
    return tileSets[static_cast<size_t>(number)];
  AppendDebugLogLine(
      FormatText(GetMessageText(L"マップ %d: タイルセット %d が存在しないため、タイルセット 0 を使います"), mapId, number));
  return tileSets[0];
}

bool LoadMapFileOf(int32_t mapId, MapData& loaded) { return LoadMapFile(loaded, MapFileName(mapId)); }

void LoadMap(int32_t mapId) {
  CurrentMap& map = GameCurrentMap;
  // Loaded aside, so a file that cannot be read leaves the map as it was.
  MapData loaded;
  if (!LoadMapFileOf(mapId, loaded)) {
    GameRuntimeState.RunMode = -1;
    return;
  }
  map.mapId = mapId;
  map.mapData = loaded;
  map.tileSet = TileSetOfMapFile(map.tileSets, map.mapData, mapId);
  map.TakeTileSetImagesAndTables();
  map.scrollX = 0;
  map.scrollY = 0;
  map.refreshPending = false;
  BuildMapEvents();
  map.scrollDirections = {0, 0};
  map.scrollRemaining = {0, 0};
  map.scrollSpeeds = {4, 4};
  ApplyMapPanorama(mapId);
  const int32_t loop = SystemDatabase.ReadDatabaseInt(kMapsType, mapId, kMapItemLoop);
  map.loopX = loop == 1 || loop == 3;
  map.loopY = loop == 2 || loop == 3;
}

void ReloadMapLayers(int32_t mapId) {
  CurrentMap& map = GameCurrentMap;
  map.mapId = mapId;
  MapData loaded;
  if (!LoadMapFileOf(mapId, loaded)) {
    GameRuntimeState.RunMode = -1;
    return;
  }
  map.mapData.layers = std::move(loaded.layers);
}

void PlayMapSounds() {
  PlayMapChannel(GameCurrentMap.mapId, kSoundKindBgm);
  PlayMapChannel(GameCurrentMap.mapId, kSoundKindBgs);
}
