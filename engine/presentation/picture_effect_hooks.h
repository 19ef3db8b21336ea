#pragma once

// What the picture effects add to the update and to the draw of a picture. The effects come with
// their own work; until then a picture runs no effect timers and every contribution is neutral.
// The effect code installs its functions here.

#include <cstdint>

class PictureRecord;

// The effects' share in one draw of one picture.
struct PictureEffectContribution {
  // Added to every colour channel offset (eR, eG, eB).
  int32_t colourR = 0, colourG = 0, colourB = 0;
  // Added to every placed coordinate.
  int32_t offsetX = 0, offsetY = 0;
  // Extra zoom percent multiplying target and start zooms; the zoom pulse adds after it.
  double zoomFactorX = 100.0, zoomFactorY = 100.0;
  double zoomAddX = 0.0, zoomAddY = 0.0;
  // Added to angle and startAngle, opacity and startOpacity.
  int32_t angle = 0, opacity = 0;
  // Added to target and start positions and corners.
  int32_t pivotX = 0, pivotY = 0;
  // Zoom about a point: every coordinate moves away from (pointX, pointY) by pointZoom percent.
  bool zoomAboutPoint = false;
  int32_t pointX = 0, pointY = 0, pointZoom = 100;
  // The frame of a running pattern animation, 0 when none runs.
  int32_t patternFrame = 0;
};

struct PictureEffectHooks {
  // The per-frame effect timers of one picture.
  void (*runTimers)(PictureRecord& record) = nullptr;
  PictureEffectContribution (*contribution)(const PictureRecord& record) = nullptr;
};

// Installs hooks (null members take the neutral ones); returns the previous ones.
PictureEffectHooks SetPictureEffectHooks(const PictureEffectHooks& hooks);
const PictureEffectHooks& PictureEffects();
