/*
 * Writes and reads a picture as number, source and opacity, in the same order on both sides.
 * SavePicture writes no count, though RestorePictures reads one first.
 */
#include "engine/shell/picture_save_stand_in.h"

#include "engine/shell/save_cursor.h"

void SavePicture(const PictureRecord& record) {
  GameSaveCursor.WriteInt32(record.number);
  GameSaveCursor.WriteString16(record.source);
  GameSaveCursor.WriteInt32(record.opacity);
}

bool RestorePictures(PictureList& list, bool) {
  SaveCursor& cursor = GameSaveCursor;
  int16_t count = 0;
  if (!cursor.ReadInt16(count)) return false;
  if (count < 0) return false;
  // Checked before the list is cleared, so a rejected count leaves the current pictures in place.
  if (!cursor.CountFits(count, 11)) return false;
  list.records.clear();
  for (int32_t i = 0; i < count; ++i) {
    PictureRecord record;
    if (!cursor.ReadInt32(record.number) || !cursor.ReadString16(record.source) ||
        !cursor.ReadInt32(record.opacity))
      return false;
    list.records.push_back(record);
  }
  list.RebuildPictureSamples();
  return true;
}
