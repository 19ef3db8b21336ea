// Moving and erasing pictures, the queue of delayed operations and the per-frame update.

#include "engine/presentation/picture_update.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/data/saturating_arithmetic.h"
#include "engine/presentation/picture_effect_hooks.h"
#include "engine/presentation/picture_filters.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_image_upkeep.h"
#include "engine/presentation/picture_placement.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_show.h"
#include "engine/presentation/picture_text.h"
#include "engine/presentation/picture_watch.h"
#include "engine/state/debug_log.h"
#include "engine/state/engine_globals.h"

namespace {

// --- Queue ---

void QueueOperation(PictureRecord& record, std::vector<int32_t> arguments, int32_t watchKind) {
  // pendingArgs and pendingTexts run in parallel: both get one entry here, and RunQueue takes both
  // out at the same index. The empty first text fills the source slot, so that a watch line lands
  // behind it.
  record.pendingArgs.push_back(std::move(arguments));
  std::vector<std::string> texts = {std::string()};
  if (TestPlayFlag != 0) {
    std::string watch = LogPictureWatch(record, watchKind);
    if (!watch.empty()) texts.push_back(std::move(watch));
  }
  record.pendingTexts.push_back(std::move(texts));
}

// The entry is delay, kind, position and nine shared values; the position is x and y for a plain
// move and eight corner numbers for a free transform. ReplayOperation reads them back by place, so
// a change of order here must be made there and in ReadMoveValues too.
void QueueMove(PictureRecord& record, const PictureMoveRequest& r, bool freeTransform) {
  std::vector<int32_t> arguments = {r.delay, freeTransform ? kQueueMoveFreeTransform : kQueueMove};
  if (freeTransform) {
    arguments.insert(arguments.end(), r.corners.begin(), r.corners.end());
  } else {
    arguments.insert(arguments.end(), {r.x, r.y});
  }
  arguments.insert(arguments.end(), {r.pattern, r.opacity, r.blend, r.duration, r.zoomX, r.zoomY, r.angle,
                                     r.colour, r.relative != 0 ? 1 : 0});
  QueueOperation(record, std::move(arguments), kWatchMove);
}

// The shared tail of a queued move: pattern .. relative from position at.
void ReadMoveValues(const std::vector<int32_t>& a, size_t at, PictureMoveRequest& r) {
  // Reads nine values without a range check; ReplayOperation has compared the entry's size first.
  // The delay becomes 0 because a delay of 1 or more would send the replayed move back to the
  // queue.
  r.pattern = a[at];
  r.opacity = a[at + 1];
  r.blend = a[at + 2];
  r.duration = a[at + 3];
  r.zoomX = a[at + 4];
  r.zoomY = a[at + 5];
  r.angle = a[at + 6];
  r.colour = a[at + 7];
  r.relative = static_cast<uint8_t>(a[at + 8] != 0 ? 1 : 0);
  r.delay = 0;
}

// The values a show shares, from position at: pattern, opacity, blend, duration, zoomX, zoomY,
// angle, anchor, colour, then the relative flag.
void ReadShowValues(const std::vector<int32_t>& a, size_t at, PictureRequestValues& r) {
  r.pattern = a[at];
  r.opacity = a[at + 1];
  r.blend = a[at + 2];
  r.duration = a[at + 3];
  r.zoomX = a[at + 4];
  r.zoomY = a[at + 5];
  r.angle = a[at + 6];
  r.anchor = a[at + 7];
  r.colour = a[at + 8];
  r.relative = static_cast<uint8_t>(a[at + 9] != 0 ? 1 : 0);
  r.delay = 0;
}

// Calls the operation of one queued entry with delay 0; entries too short for their kind, and
// kinds outside the table, do nothing.
void ReplayOperation(PictureRecord& record, const std::vector<int32_t>& a,
                     const std::vector<std::string>& texts) {
  const std::string source = texts.empty() ? std::string() : texts[kQueueSourceText];
  const size_t at = kQueueFirstArgument;
  switch (a[kQueueKindSlot]) {
    case kQueueShowImage:
    case kQueueShowWindow: {
      // Four leading values plus the ten of ReadShowValues make 14.
      if (a.size() < at + 14) return;
      PictureShowRequest r;
      r.divisionsX = a[at], r.divisionsY = a[at + 1], r.x = a[at + 2], r.y = a[at + 3];
      ReadShowValues(a, at + 4, r);
      r.kind = a[kQueueKindSlot];
      r.source = source;
      BuildShapePicture(record, r);
      return;
    }
    case kQueueShowText: {
      if (a.size() < at + 12) return;
      PictureTextRequest r;
      r.x = a[at], r.y = a[at + 1];
      ReadShowValues(a, at + 2, r);
      r.text = source;
      BuildTextPicture(record, r);
      return;
    }
    case kQueueShowFreeTransform: {
      if (a.size() < at + 20) return;
      PictureFreeTransformRequest r;
      r.divisionsX = a[at], r.divisionsY = a[at + 1];
      std::copy(a.begin() + at + 2, a.begin() + at + 10, r.corners.begin());
      ReadShowValues(a, at + 10, r);
      r.source = source;
      BuildFreeTransformPicture(record, r);
      return;
    }
    case kQueueMove: {
      if (a.size() < at + 11) return;
      PictureMoveRequest r;
      r.x = a[at], r.y = a[at + 1];
      ReadMoveValues(a, at + 2, r);
      MovePicture(record, r);
      return;
    }
    case kQueueErase:
      if (a.size() < at + 2) return;
      ErasePicture(record, a[at], 0, a[at + 1]);
      return;
    case kQueueMoveFreeTransform: {
      if (a.size() < at + 17) return;
      PictureMoveRequest r;
      std::copy(a.begin() + at, a.begin() + at + 8, r.corners.begin());
      r.x = r.corners[0], r.y = r.corners[1];
      ReadMoveValues(a, at + 8, r);
      MovePictureFreeTransform(record, r);
      return;
    }
    default:
      return;
  }
}

// Replays the entries whose delay has run out and counts the others down. False when the record
// left the list while an operation ran.
bool RunQueue(PictureRecord& record) {
  const int32_t number = record.number;
  size_t index = 0;
  while (index < record.pendingArgs.size()) {
    std::vector<int32_t>& arguments = record.pendingArgs[index];
    // An entry waits while its delay is 1 or more. With a FrameStep of 1, a delay of 2 is counted
    // to 1 and then 0 on two updates, and the third update runs the operation.
    if (arguments.size() > kQueueKindSlot && arguments[kQueueDelaySlot] >= 1) {
      arguments[kQueueDelaySlot] -= FrameStep;
      ++index;
      continue;
    }
    // Taken out first: the operation may queue entries of its own.
    const std::vector<int32_t> entry = std::move(arguments);
    std::vector<std::string> texts;
    if (index < record.pendingTexts.size()) {
      texts = std::move(record.pendingTexts[index]);
      record.pendingTexts.erase(record.pendingTexts.begin() + static_cast<std::ptrdiff_t>(index));
    }
    // Taking the entry out moves the next one to this index, so index is not advanced. An entry
    // too short to hold a kind is dropped without being replayed.
    record.pendingArgs.erase(record.pendingArgs.begin() + static_cast<std::ptrdiff_t>(index));
    if (entry.size() > kQueueKindSlot) ReplayOperation(record, entry, texts);
    if (record.number != number) return false;
    // The line was built when the operation was queued, but the debug window may have been closed
    // since, so it is checked again.
    if (TestPlayFlag != 0 && DebugWindowOpen != 0 && texts.size() > kQueueWatchText &&
        !texts[kQueueWatchText].empty()) {
      AppendDebugLogLine(texts[kQueueWatchText]);
    }
  }
  return true;
}

// --- Moves ---

void RebaseAll(PictureRecord& record) {
  // For a picture whose move has run out: the targets are the values in force, so the next move
  // starts from them. This must come before SetMoveTargets writes the new targets.
  record.startX = record.targetX;
  record.startY = record.targetY;
  record.startPattern = record.pattern;
  record.startOpacity = record.opacity;
  record.startBlendKind = record.blendKind;
  record.startZoomX = record.zoomX;
  record.startZoomY = record.zoomY;
  record.startAngle = record.angle;
  record.startColourR = record.colourR;
  record.startColourG = record.colourG;
  record.startColourB = record.colourB;
  record.startCornerX = record.targetCornerX;
  record.startCornerY = record.targetCornerY;
}

// The starts that are not positions become the values in force.
void RebaseLooks(PictureRecord& record, int32_t left, int32_t total) {
  // The move is still under way, so each start becomes the value part way to its old target. Run
  // this before SetMoveTargets, which overwrites the targets it is worked out from.
  record.startZoomX = PictureInForce(record.zoomX, record.startZoomX, left, total);
  record.startZoomY = PictureInForce(record.zoomY, record.startZoomY, left, total);
  record.startOpacity = PictureInForce(record.opacity, record.startOpacity, left, total);
  record.startAngle = PictureInForce(record.angle, record.startAngle, left, total);
  record.startColourR = PictureInForce(record.colourR, record.startColourR, left, total);
  record.startColourG = PictureInForce(record.colourG, record.startColourG, left, total);
  record.startColourB = PictureInForce(record.colourB, record.startColourB, left, total);
}

void RebaseCorners(PictureRecord& record, int32_t left, int32_t total) {
  for (size_t i = 0; i < 4; ++i) {
    record.startCornerX[i] =
        std::trunc(PictureInForce(record.targetCornerX[i], record.startCornerX[i], left, total));
    record.startCornerY[i] =
        std::trunc(PictureInForce(record.targetCornerY[i], record.startCornerY[i], left, total));
  }
}

// Pattern, opacity, blend kind, zooms, angle and colour from the request unless kept; then the
// pattern check. False when the check stops the move.
bool SetMoveTargets(PictureRecord& record, const PictureMoveRequest& r) {
  if (r.pattern != kPictureKeep) record.pattern = r.pattern;
  if (r.opacity != kPictureKeep) record.opacity = r.opacity;
  if (r.blend != kPictureKeepBlend) record.blendKind = r.blend;
  // The zooms go as a pair: a keep value in either one leaves both as they were.
  if (r.zoomX != kPictureKeep && r.zoomY != kPictureKeep) {
    record.zoomX = r.zoomX;
    record.zoomY = r.zoomY;
  }
  if (r.angle != kPictureKeep) record.angle = r.angle;
  if ((r.colour & kPictureKeepColour) == 0) {
    DecodePictureColour(r.colour, record.colourR, record.colourG, record.colourB);
  }
  if (record.isText != 0) {
    RemeasureTextPicture(record);
    return true;
  }
  // A failed check comes after the targets were written. The caller then leaves without setting
  // the frame counts.
  if (record.isSized == 0) return PatternFitsOrReport(record);
  return true;
}

// The unrotated rectangle as the picture stands now, as its first corners.
void TakeCornersFromRectangle(PictureRecord& record) {
  // The corners go top-left, top-right, bottom-left, bottom-right. A rectangle from 10 to 110
  // across and 20 to 70 down gives x 10, 110, 10, 110 and y 20, 20, 70, 70.
  PicturePlacement placed;
  PlacePlainRectangle(record, ScreenScale == 1, placed);
  record.drawnLeft = placed.left, record.drawnRight = placed.right;
  record.drawnTop = placed.top, record.drawnBottom = placed.bottom;
  record.targetCornerX = {double(placed.left), double(placed.right), double(placed.left),
                          double(placed.right)};
  record.targetCornerY = {double(placed.top), double(placed.top), double(placed.bottom),
                          double(placed.bottom)};
  // The rectangle is the value in force: a running move re-bases from it, not from stale corners.
  record.startCornerX = record.targetCornerX;
  record.startCornerY = record.targetCornerY;
}

}  // namespace

// The word holds one percent per channel, red highest and blue in the lowest byte, and 100 means
// no change. The default 6579300 is 100 x 65536 + 100 x 256 + 100, so all three offsets are 0; a
// channel of 150 gives 50 x 255 / 100 = 127.
void DecodePictureColour(int32_t colour, int32_t& red, int32_t& green, int32_t& blue) {
  red = ColourOffset(colour / 65536);
  green = ColourOffset(colour % 65536 / 256);
  blue = ColourOffset(colour % 256);
}

// Takes where the picture stands as the new start, then sets the targets, and sets the frame
// counts last, since the old counts are needed to work out the start.
void MovePicture(PictureRecord& record, const PictureMoveRequest& r) {
  if (r.delay >= 1) {
    QueueMove(record, r, false);
    return;
  }
  record.remainingFrames = std::max(record.remainingFrames - FrameStep, -1);
  const int32_t left = record.remainingFrames;
  const int32_t total = record.totalFrames;
  if (record.freeTransform == 0) {
    if (left < 1) {
      RebaseAll(record);
    } else {
      // startX and startY must be settled before the targets below, because a relative move adds
      // its distance to them.
      record.startX = std::trunc(PictureInForce(record.targetX, record.startX, left, total));
      record.startY = std::trunc(PictureInForce(record.targetY, record.startY, left, total));
      RebaseLooks(record, left, total);
    }
  }
  record.startAnchor = record.anchor;
  record.targetX = r.x + (r.relative != 0 ? record.startX : 0);
  record.targetY = r.y + (r.relative != 0 ? record.startY : 0);
  if (record.freeTransform != 0) {
    if (left < 1) {
      RebaseAll(record);
    } else {
      RebaseCorners(record, left, total);
      RebaseLooks(record, left, total);
    }
    // A relative move shifts the corners by x and y. An absolute one puts their centre there:
    // corner x values 0, 100, 0, 100 have the centre 50, so x = 200 gives dx = 150 and corners
    // 150, 250, 150, 250. All four shift alike, which keeps the shape.
    double dx = r.x, dy = r.y;
    if (r.relative == 0) {
      const auto& sx = record.startCornerX;
      const auto& sy = record.startCornerY;
      dx = r.x - std::trunc((sx[0] + sx[1] + sx[2] + sx[3]) * 0.25);
      dy = r.y - std::trunc((sy[0] + sy[1] + sy[2] + sy[3]) * 0.25);
    }
    for (size_t i = 0; i < 4; ++i) {
      record.targetCornerX[i] = record.startCornerX[i] + dx;
      record.targetCornerY[i] = record.startCornerY[i] + dy;
    }
  }
  if (!SetMoveTargets(record, r)) return;
  record.remainingFrames = r.duration;
  record.totalFrames = r.duration;
}

void MovePictureFreeTransform(PictureRecord& record, const PictureMoveRequest& r) {
  if (r.delay >= 1) {
    QueueMove(record, r, true);
    return;
  }
  // Text and sized pictures are not given corners: the top-left corner serves as x and y of a
  // plain move. The delay is already below 1 here, so MovePicture acts at once.
  if (record.isText != 0 || record.isSized != 0) {
    PictureMoveRequest plain = r;
    plain.x = r.corners[0];
    plain.y = r.corners[1];
    MovePicture(record, plain);
    return;
  }
  if (record.freeTransform == 0) TakeCornersFromRectangle(record);
  // Subtracting in 64 bits keeps a count near the lowest int32_t from overflowing.
  record.remainingFrames = SaturateToInt32(int64_t{record.remainingFrames} - FrameStep);
  if (record.remainingFrames < 0) record.remainingFrames = -1;
  const int32_t left = record.remainingFrames;
  if (left < 1) {
    RebaseAll(record);
  } else {
    RebaseCorners(record, left, record.totalFrames);
    RebaseLooks(record, left, record.totalFrames);
  }
  record.startAnchor = record.anchor;
  for (size_t i = 0; i < 4; ++i) {
    // x is at the even places and y at the odd ones, so the bottom-left corner, i = 2, reads
    // corners[4] and corners[5].
    record.targetCornerX[i] = r.corners[i * 2] + (r.relative != 0 ? record.startCornerX[i] : 0);
    record.targetCornerY[i] = r.corners[i * 2 + 1] + (r.relative != 0 ? record.startCornerY[i] : 0);
  }
  if (!SetMoveTargets(record, r)) return;
  record.remainingFrames = r.duration;
  record.totalFrames = r.duration;
  // Set after the pattern check has passed; from then on MovePicture shifts the corners of this
  // picture.
  record.freeTransform = 1;
}

// Starts the fade-out; CountDown finishes it with DiscardPicture when the frames run out. A queued
// erase holds duration and colour after the kind, as ReplayOperation reads them.
void ErasePicture(PictureRecord& record, int32_t duration, int32_t delay, int32_t colour) {
  if (delay >= 1) {
    QueueOperation(record, {delay, kQueueErase, duration, colour}, kWatchErase);
    return;
  }
  // A second erase during a fade is ignored, so it cannot restart the countdown.
  if (record.erasing != 0) return;
  record.remainingFrames = duration;
  record.totalFrames = duration;
  record.startColourR = record.colourR;
  record.startColourG = record.colourG;
  record.startColourB = record.colourB;
  if ((colour & kPictureKeepColour) == 0)
    DecodePictureColour(colour, record.colourR, record.colourG, record.colourB);
  record.erasing = 1;
  if (duration < 1) {
    ReleasePictureGraphics(record);
    record.released = 1;
    record.graph = 0;
    record.previousGraph = 0;
  }
}

// The record is marked released, not removed, because its queue may still hold entries.
// UpdateAllPictures takes it out when the queue is empty.
void DiscardPicture(PictureRecord& record) {
  GamePictureImageCache.MarkReleased(record.source, record.number);
  ReleasePictureGraphics(record);
  record.released = 1;
  record.hidden = 1;
  record.graph = 0;
  record.previousGraph = 0;
}

namespace {

void UpdateMovie(PictureRecord& record) {
  const PictureGraphCalls& calls = PictureGraphs();
  // The requested position, speed and volume are sent out before the state is read back below; the
  // other way round, the read would overwrite the requested position. Speed is a percent: 150
  // becomes a rate of 1.5.
  if (record.movieStateDirty == 1) {
    record.movieStateDirty = 0;
    calls.movieSeek(record.graph, record.moviePosition);
    calls.movieSetRate(record.graph, record.movieSpeed * 0.01);
    calls.movieSetVolume(PictureMovieVolume(record.movieVolume), record.graph);
    if (record.moviePlaying == 1) {
      calls.moviePlay(record.graph);
    } else {
      calls.moviePause(record.graph);
    }
  }
  if (record.isMovie == 0) return;
  const int32_t wasPlaying = record.moviePlaying;
  record.moviePosition = calls.movieGetPosition(record.graph);
  record.moviePlaying = calls.movieGetPlayState(record.graph);
  // A looping movie that was playing and no longer is starts again from 0. One that was not
  // playing before, such as a paused one, is left alone.
  if (record.movieLoop == 1 && wasPlaying == 1 && record.moviePlaying != 1) {
    calls.movieSeek(record.graph, 0);
    record.moviePosition = 0;
    calls.moviePlay(record.graph);
    record.moviePlaying = 1;
  }
}

void CountDown(PictureRecord& record) {
  // A restored record may hold any count: it stays at the bottom instead of passing it.
  const int32_t left = SaturateToInt32(int64_t{record.remainingFrames} - FrameStep);
  // Without an erase the count rests at -1. With one, a duration of 3 at a FrameStep of 1 goes 2,
  // 1, 0 and the picture is discarded on the third update.
  if (record.erasing == 0) {
    record.remainingFrames = left >= 0 ? left : -1;
    return;
  }
  record.remainingFrames = left;
  if (left < 1) DiscardPicture(record);
}

}  // namespace

// The queue runs first, so an operation whose delay has run out already counts in this update: a
// replayed move of 10 frames stands at 9 afterwards with a FrameStep of 1.
bool UpdatePicture(PictureRecord& record) {
  if (!RunQueue(record)) return false;
  if (record.isText != 0) TypeTextPicture(record);
  if (PictureEffects().runTimers != nullptr) PictureEffects().runTimers(record);
  UpdateMovie(record);
  CountDown(record);
  return true;
}

// Neighbouring dead records are removed in one erase when the next live record is met. With A
// live, B and C dead and D live, deadFrom is 1 and index 3: records 1 and 2 go, index falls back
// to 1, where D now is, and the step past it keeps D from being updated twice.
void UpdateAllPictures() {
  PictureRecordVector& records = GamePictureList.records;
  size_t deadFrom = 0;
  bool inDeadRun = false;
  size_t index = 0;
  while (index < records.size()) {
    PictureRecord& record = records[index];
    const size_t before = records.size();
    if (!UpdatePicture(record) || records.size() != before) {
      // The list changed under the walk (cleared by an error box): what is left is not walked.
      inDeadRun = false;
      break;
    }
    // A released record with entries still queued stays, so that they can run when their delay
    // ends.
    const bool dead = record.released != 0 && record.pendingArgs.empty();
    if (dead) {
      if (!inDeadRun) deadFrom = index;
      inDeadRun = true;
      ++index;
      continue;
    }
    if (inDeadRun) {
      records.erase(deadFrom, index);
      index = deadFrom;
      inDeadRun = false;
    }
    ++index;
  }
  // A dead run that reaches the end has no live record after it to trigger its removal.
  if (inDeadRun) records.erase(deadFrom, records.size());
  GamePictureList.RebuildPictureSamples();
  PurgeUnusedPictureImages();
}
