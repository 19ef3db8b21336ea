#include "engine/shell/picture_image_maintenance.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/data/engine_utilities.h"
#include "engine/data/text_conversion.h"
#include "engine/map/map_scene_services.h"
#include "engine/presentation/choice_window.h"
#include "engine/presentation/engine_fonts.h"
#include "engine/presentation/graphic_cache.h"
#include "engine/presentation/message_window.h"
#include "engine/presentation/picture_filters.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_properties.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_services.h"
#include "engine/presentation/picture_reload.h"
#include "engine/state/engine_globals.h"
#include "engine/state/game_ini_settings.h"
#include "engine/state/runtime_state.h"
#include "media/graphics/graphics_rebuild.h"

namespace {

// The picture property that tells whether a picture is shown.
constexpr int32_t kShownProperty = 8;

void ReloadGraphicCache(int32_t mode) { GameGraphicCache.ReLoadGraphic(mode); }
void LoadIcons() { GameFontHandleCache.LoadIcons(); }
void CreateWorkScreens() { GameRuntimeState.CreateWorkScreens(); }
void ReloadTransitionRule() { GameRuntimeState.SetTransitionRule(-2, 0, 0); }

GraphicsRestoreSteps WithDefaults(GraphicsRestoreSteps steps) {
  if (steps.loadChoiceWindowGraphics == nullptr) steps.loadChoiceWindowGraphics = LoadChoiceWindowGraphics;
  if (steps.loadMessageCursor == nullptr) steps.loadMessageCursor = LoadMessageCursor;
  if (steps.reloadGraphicCache == nullptr) steps.reloadGraphicCache = ReloadGraphicCache;
  if (steps.loadIcons == nullptr) steps.loadIcons = LoadIcons;
  if (steps.reloadPictureGraphics == nullptr) steps.reloadPictureGraphics = ReloadPictureGraphics;
  if (steps.createWorkScreens == nullptr) steps.createWorkScreens = CreateWorkScreens;
  if (steps.reloadTransitionRule == nullptr) steps.reloadTransitionRule = ReloadTransitionRule;
  return steps;
}

GraphicsRestoreSteps& Steps() {
  static GraphicsRestoreSteps steps = WithDefaults({});
  return steps;
}

// Removes entry index from every parallel list of the cache, deleting its graphs first. The
// snapshot keywords' main graph is the shell's snapshot, which the cache only borrows.
void DeleteCacheEntry(PictureImageCache& cache, size_t index) {
  if (index < cache.cellLists.size()) {
    for (const int32_t cell : cache.cellLists[index]) PictureGraphs().deleteGraph(cell);
  }
  const std::string& name = cache.names[index];
  if (index < cache.graphs.size() && name != kScreenshotSource && name != kMapScreenshotSource) {
    PictureGraphs().deleteGraph(cache.graphs[index]);
  }
  const auto at = static_cast<std::ptrdiff_t>(index);
  cache.names.erase(cache.names.begin() + at);
  auto eraseAt = [&](auto& list) {
    if (index < list.size()) list.erase(list.begin() + at);
  };
  eraseAt(cache.graphs);
  eraseAt(cache.cellLists);
  eraseAt(cache.divisionsX);
  eraseAt(cache.divisionsY);
  eraseAt(cache.cellWidths);
  eraseAt(cache.cellHeights);
  eraseAt(cache.inUse);
}

std::string UpperCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return text;
}

void RestoreGraphics(int32_t mode) {
  SetCurrentFolder(GameFolder);
  Steps().loadChoiceWindowGraphics();
  Steps().loadMessageCursor();
  Steps().reloadGraphicCache(mode);
  Steps().loadIcons();
  Steps().reloadPictureGraphics(mode);
  Steps().createWorkScreens();
  Steps().reloadTransitionRule();
  GameRuntimeState.tileImagesChanged = true;
}

void RefreshForPictures(const std::string& name) { RefreshPictureImage(name); }

}  // namespace

GraphicsRestoreSteps SetGraphicsRestoreSteps(const GraphicsRestoreSteps& steps) {
  const GraphicsRestoreSteps previous = Steps();
  Steps() = WithDefaults(steps);
  return previous;
}

void PurgeUnusedPictureImages() {
  PictureImageCache& cache = GamePictureImageCache;
  if (cache.releasedImages.empty() && cache.releasingPictures.empty()) return;
  for (const auto& [name, flag] : cache.releasedImages) {
    const auto releasing = cache.releasingPictures.find(name);
    const int32_t releasingNumber = releasing == cache.releasingPictures.end() ? -1 : releasing->second;
    bool used = false;
    for (const PictureRecord& record : GamePictureList.records) {
      if (record.source == name && record.number != releasingNumber) {
        used = true;
        break;
      }
    }
    if (used) continue;
    for (auto found = std::find(cache.names.begin(), cache.names.end(), name); found != cache.names.end();
         found = std::find(cache.names.begin(), cache.names.end(), name)) {
      DeleteCacheEntry(cache, static_cast<size_t>(found - cache.names.begin()));
    }
  }
  cache.releasedImages.clear();
  cache.releasingPictures.clear();
}

void OnGraphicsRestored() { RestoreGraphics(0); }

void RestoreGraphicsAfterReset() { RestoreGraphics(1); }

bool RefreshPictureImage(const std::string& name) {
  const std::string wanted = UpperCase(name);
  PictureImageCache& cache = GamePictureImageCache;
  for (size_t index = 0; index < cache.names.size();) {
    if (UpperCase(cache.names[index]) == wanted) {
      DeleteCacheEntry(cache, index);
    } else {
      ++index;
    }
  }
  for (PictureRecord& record : GamePictureList.records) {
    if (UpperCase(record.source) != wanted) continue;
    const bool hadOwnGraphics = record.effectScreen != -1;
    if (hadOwnGraphics) {
      for (const int32_t graph : record.splitGraphs) PictureGraphs().deleteGraph(graph);
      PictureGraphs().deleteGraph(record.effectScreen);
      record.splitGraphs.clear();
    }
    if (record.isSized != 0) {
      const int32_t columns = record.columns, rows = record.rows;
      LoadPictureImage(record, 3, 3, record.source);
      record.columns = columns;
      record.rows = rows;
    } else {
      LoadPictureImage(record, record.columns, record.rows, record.source);
    }
    if (hadOwnGraphics) {
      record.effectScreen = -1;
      record.savedGraph = -1;
      record.savedSplitGraphs.clear();
      for (const std::vector<int32_t>& filter : record.filters) ApplyPictureFilter(record, filter);
    }
  }
  return true;
}

void FindShownTextPicture() {
  if (GameIni.SelectedText_to_ClipBoard_F2 < 1 || GameIni.ClipBoard_Use < 1) return;
  std::string text;
  bool found = false;
  const int32_t choice = GameRuntimeState.choiceCursorPosition;
  if (choice >= 0 && choice <= 9) {
    text = GameRuntimeState.choiceTexts[static_cast<size_t>(choice)];
    found = true;
  } else {
    PictureRecordVector& records = GamePictureList.records;
    for (size_t index = records.size(); index-- > 0;) {
      PictureRecord& record = records[index];
      if (record.isText == 1 && GetPictureProperty(record, kShownProperty) >= 1 && record.lastOpacity >= 1) {
        text = record.renderer.source;
        found = true;
        break;
      }
    }
  }
  if (!found) return;
  CopyTextToClipboard(StripTextCodes(StripTextCodes(text)));
}

void InstallPictureImageMaintenance() {
  PictureShellServices services = PictureShell();
  services.purgeUnusedPictureImages = PurgeUnusedPictureImages;
  services.refreshPictureImage = RefreshForPictures;
  SetPictureShellServices(services);
  MapSceneServices scene = SceneServices();
  scene.refreshPictureImage = RefreshForPictures;
  SetMapSceneServices(scene);
  DiVod::GraphicsConfig_SetRestoreCallback(OnGraphicsRestored);
}
