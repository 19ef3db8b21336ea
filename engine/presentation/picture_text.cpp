#include "engine/presentation/picture_text.h"

#include "engine/presentation/picture_record.h"
#include "engine/state/system_state.h"

void MeasureTextPicture(PictureRecord& record) {
  record.renderer.speed = GameSystemState.messageValues[1];
  int32_t width = 0, height = 0;
  MeasureTextRenderer(record.renderer, width, height);
  record.cellWidth = record.startCellWidth = width;
  record.cellHeight = record.startCellHeight = height;
}
