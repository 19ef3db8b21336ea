#include "engine/presentation/picture_text.h"

#include <algorithm>
#include <cmath>

#include "engine/presentation/picture_record.h"
#include "engine/presentation/text_renderer.h"
#include "engine/state/engine_globals.h"
#include "engine/state/system_state.h"

namespace {

// Typing never counts past this many units.
constexpr double kMostTyped = 50000000.0;

}  // namespace

void MeasureTextPicture(PictureRecord& record) {
  // System variable 11, the picture text speed.
  record.renderer.speed = GameSystemState.messageValues[1];
  RemeasureTextPicture(record);
  record.startCellWidth = record.cellWidth;
  record.startCellHeight = record.cellHeight;
}

void RemeasureTextPicture(PictureRecord& record) {
  int32_t width = 0, height = 0;
  if (!record.renderer.source.empty()) {
    MeasureTextRenderer(record.renderer, width, height);
  } else {
    // The renderer does not walk an empty text: what it laid out of an earlier text goes here, so
    // that nothing of it is measured, typed or drawn.
    record.renderer.text.clear();
    record.renderer.lineWidths.clear();
    record.renderer.lineTops.clear();
    record.renderer.lineHeights.clear();
    record.renderer.typed = 0;
    record.renderer.skippedBytes = 0;
  }
  record.cellWidth = width;
  record.cellHeight = height;
}

void TypeTextPicture(PictureRecord& record) {
  TextRenderer& r = record.renderer;
  r.typedBefore = r.typed;
  if (!r.keyWaitPending && r.pauseFrames < 1) {
    r.typed = std::min(r.typed + FrameStep * r.speed / 30.0, kMostTyped);
  } else if (r.pauseFrames >= 1) {
    r.pauseFrames -= FrameStep;
  }
}

bool TextPictureTypedToEnd(const PictureRecord& record) {
  const TextRenderer& r = record.renderer;
  return std::trunc(r.typed) + r.skippedBytes - FrameStep * r.speed / 30.0 + 1 >=
         static_cast<double>(r.text.size());
}
