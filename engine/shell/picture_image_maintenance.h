#pragma once

// Keeping the picture image cache and the pictures' graphics right when something outside the
// picture commands changes them: the per-frame purge of images no picture shows any more, the
// reload of every engine graphic after the graphics device was lost or the screen mode changed,
// the refresh of one retaken image, a picture's source text for the text codes and the copy of
// the selected or shown text to the clipboard.

#include <cstdint>
#include <string>

// Deletes the cached images given up since the last frame that no picture shows any more, then
// empties both given-up maps. Run at the end of every picture update.
void PurgeUnusedPictureImages();

// The graphics-restore callback: every engine graphic reloaded into its existing graph.
void OnGraphicsRestored();
// The same reload after the engine changed the screen mode: every graph deleted and made again.
void RestoreGraphicsAfterReset();

// Drops every cached image of name (compared case-insensitively) and reloads it into every
// picture that shows it, filters applied again in order. True.
bool RefreshPictureImage(const std::string& name);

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

// Hands the purge and the refresh to the pictures and the refresh to the map scene (its retaken
// map screenshot), and registers the restore callback with the graphics front end; the program
// entry calls it once at start-up.
void InstallPictureImageMaintenance();
