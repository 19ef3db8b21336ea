/*
 * Reloads the engine's graphics through a table of replaceable steps, and copies a choice's or a
 * picture's text to the clipboard. The restore callback and RestoreGraphicsAfterReset both lead to
 * RestoreGraphics, with mode 0 and mode 1. Two flags link the callback with
 * ChangeWindowModeForEngine: while that function runs, the callback only notes that a restore is
 * owed. InstallPictureImageMaintenance registers the callback, so it has to run before a restore
 * can arrive here.
 */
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
#include "media/system/window.h"

namespace {

// The picture property that tells whether a picture is shown.
constexpr int32_t kShownProperty = 8;

void ReloadGraphicCache(int32_t mode) { GameGraphicCache.ReLoadGraphic(mode); }
void LoadIcons() { GameFontHandleCache.LoadIcons(); }
void CreateWorkScreens() { GameRuntimeState.CreateWorkScreens(); }
void ReloadTransitionRule() { GameRuntimeState.SetTransitionRule(-2, 0, 0); }

// Fills null members with the engine's own calls, so RestoreGraphics can call each step without
// testing it.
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

// The local static is built on first use, so the table is complete whenever it is first asked for.
GraphicsRestoreSteps& Steps() {
  static GraphicsRestoreSteps steps = WithDefaults({});
  return steps;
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
  // Steps() returns a reference, so the old table is copied before the next line overwrites it.
  // The copy has no null members and can be passed back to undo the change.
  const GraphicsRestoreSteps previous = Steps();
  Steps() = WithDefaults(steps);
  return previous;
}

namespace {

// Set while the engine changes the window mode itself; the restore then waits for the engine.
bool engineChangesMode = false;
bool restoreOwed = false;

}  // namespace

void OnGraphicsRestored() {
  if (engineChangesMode) {
    restoreOwed = true;
    return;
  }
  RestoreGraphics(0);
}

// restoreOwed is cleared first so that an earlier request isn't reported again. engineChangesMode
// has to span the library call, because a callback arriving outside it reloads everything at once.
bool ChangeWindowModeForEngine(int32_t windowMode) {
  engineChangesMode = true;
  restoreOwed = false;
  DiVod::ChangeWindowMode(windowMode);
  engineChangesMode = false;
  return restoreOwed;
}

void RestoreGraphicsAfterReset() { RestoreGraphics(1); }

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
    // Goes from the last record to the first. The index is tested before it is lowered, so three
    // records are visited as 2, 1, 0 and an empty list not at all.
    for (size_t index = records.size(); index-- > 0;) {
      PictureRecord& record = records[index];
      if (record.isText == 1 && GetPictureProperty(record, kShownProperty) >= 1 && record.lastOpacity >= 1) {
        text = record.renderer.source;
        found = true;
        break;
      }
    }
  }
  // The flag decides, not the text: a selected choice with an empty text is still passed on.
  if (!found) return;
  CopyTextToClipboard(StripTextCodes(StripTextCodes(text)));
}

void InstallPictureImageMaintenance() {
  // The table is read, changed in one member and set again, which keeps the other scene services.
  MapSceneServices scene = SceneServices();
  scene.refreshPictureImage = RefreshForPictures;
  SetMapSceneServices(scene);
  DiVod::GraphicsConfig_SetRestoreCallback(OnGraphicsRestored);
}
