#pragma once

// The picture effects: small timed state blocks in each record (flash, colour pulse, tone, shift,
// shake, zoom about a point, blink, zoom pulse, pattern animation, pivot offset, extra zoom, angle
// and opacity), started by the effect command, advanced once a frame by the update and read by
// the placement and the draw. Codes 15 and 16 copy or move a picture onto a range of numbers.
//
// Field order of the blocks in PictureEffectState:
//   flash, flashLoop (colour pulse): colour, total, left
//   tone: colourTarget, colourStart, colourFrames (total), colourFramesLeft
//   pairTween (shift), loopShift (pivot), loopZoom (extra zoom): to x, from x, to y, from y, total, left
//   wave (shake): amplitude x, amplitude y, count, half period, phase
//   zoomTween (about a point): to percent, from percent, to x, from x, to y, from y, total, left
//   blink: colour, period, phase, mode
//   swing (zoom pulse): amplitude x, amplitude y, phase, half period, pause
//   shake (pattern animation): first, last, countdown, interval, mode, current
//   angleTween, opacityTween: to, from, total, left

#include <cstdint>

#include "engine/presentation/picture_effect_hooks.h"

class PictureRecord;

// Effect codes beyond the per-picture ones.
inline constexpr int32_t kEffectCopyRange = 15;
inline constexpr int32_t kEffectMoveRange = 16;
inline constexpr int32_t kEffectReset = 25;
inline constexpr int32_t kEffectDropFilters = 27;
inline constexpr int32_t kEffectMaskOn = 1001;
inline constexpr int32_t kEffectMaskOff = 1002;

// Every existing picture numbered first .. last, in list order.
void ApplyPictureEffect(int32_t first, int32_t last, int32_t code, int32_t a, int32_t b, int32_t c,
                        int32_t frames);
// One picture; frames above 1 are given in 60-per-second frames and divided by the frame step.
void SetPictureEffect(PictureRecord& record, int32_t code, int32_t a, int32_t b, int32_t c, int32_t frames);
// Copies (or moves) the picture numbered source onto first .. first + |last - first|.
void CopyPictureRange(int32_t first, int32_t last, int32_t source, bool move);

// The per-frame timers of one picture and its share in the draw.
void RunPictureEffectTimers(PictureRecord& record);
PictureEffectContribution PictureEffectContributionOf(const PictureRecord& record);

// A channel value of an effect call (-200 .. 200 meaningful) as a percentage 0 .. 200, and three
// of them packed red x 65536 + green x 256 + blue.
int32_t EffectPercent(int32_t value);
int32_t PackEffectColour(int32_t red, int32_t green, int32_t blue);
// The colour addition of a percentage p at weight numerator / denominator: 2 x (p - 100) x 255 /
// 100 scaled, truncated.
int32_t EffectColourAddition(int32_t percent, int64_t numerator, int64_t denominator);
// to - (to - from) x left / max(1, total), in integers.
int32_t EffectInForce(int32_t to, int32_t from, int32_t left, int32_t total);
// The extra angle (tenths of a degree) in force while the angle effect runs, else 0.
int32_t PictureExtraAngle(const PictureRecord& record);
