#pragma once

// Keeping the pictures' graphics right when something outside the picture commands changes them:
// the reload of every engine graphic after the graphics device was lost or the screen mode
// changed, and the copy of the selected or shown text to the clipboard.

#include <cstdint>
#include <string>

// The purge and the refresh of single images are the pictures' own.
#include "engine/presentation/picture_image_upkeep.h"

// The graphics-restore callback: every engine graphic reloaded into its existing graph.
void OnGraphicsRestored();
// The same reload after the engine changed the screen mode: every graph deleted and made again.
void RestoreGraphicsAfterReset();
// The library's window mode changed by the engine, which reloads every graphic itself once the
// new mode is set up (RestoreGraphicsAfterReset): the restore callback of the rebuild is left
// out, so one toggle loads each graphic once. True when a rebuild asked for a restore, which the
// caller then owes.
bool ChangeWindowModeForEngine(int32_t windowMode);

// The clipboard hot key: the selected choice's text, else the topmost shown text picture's, with
// its text codes stripped, goes to the clipboard. Nothing unless both Game.ini switches are on.
void FindShownTextPicture();

// The steps of the graphics reload that belong to other parts, replaceable so that tests can
// watch them; null members take the engine's own calls.
struct GraphicsRestoreSteps {
  void (*loadChoiceWindowGraphics)() = nullptr;
  void (*loadMessageCursor)() = nullptr;
  void (*reloadGraphicCache)(int32_t mode) = nullptr;
  void (*loadIcons)() = nullptr;
  void (*reloadPictureGraphics)(int32_t mode) = nullptr;
  void (*createWorkScreens)() = nullptr;
  void (*reloadTransitionRule)() = nullptr;
};
GraphicsRestoreSteps SetGraphicsRestoreSteps(const GraphicsRestoreSteps& steps);

// Hands the image refresh to the map scene (its retaken map screenshot) and registers the restore
// callback with the graphics front end; the program entry calls it once at start-up.
void InstallPictureImageMaintenance();
