#include "engine/presentation/picture_record.h"

#include <utility>

#include "engine/presentation/picture_image_cache.h"

PictureList GamePictureList;

PictureRecord::PictureRecord() { ResetPictureRecord(); }

PictureRecord::PictureRecord(PictureRecord&& other) noexcept : PictureRecordFields(std::move(other)) {
  other.renderer = renderer;
}

PictureRecord& PictureRecord::operator=(PictureRecord&& other) noexcept {
  if (this == &other) return *this;
  PictureRecordFields::operator=(std::move(other));
  other.renderer = renderer;
  return *this;
}

void PictureRecord::ResetPictureRecord() {
  // The renderer is the text work's; a reset starts it afresh with the rest.
  static_cast<PictureRecordFields&>(*this) = PictureRecordFields();
}

int32_t PictureList::FindPictureIndex(int32_t number) const {
  int32_t index = 0;
  const int32_t live = static_cast<int32_t>(records.size());
  if (count > 0 && count <= live) {
    for (int32_t slot = 0; slot < kPictureSampleCount - 1; ++slot) {
      if (samples[static_cast<size_t>(slot)] >= number) break;
      index = static_cast<int32_t>(int64_t{count} * (slot + 1) / kPictureSampleCount);
    }
  }
  while (index < live && records[static_cast<size_t>(index)].number < number) ++index;
  return index;
}

void PictureList::RebuildPictureSamples() {
  count = static_cast<int32_t>(records.size());
  if (count <= 0) return;
  for (int32_t slot = 0; slot < kPictureSampleCount - 1; ++slot) {
    const int64_t index = int64_t{count} * (slot + 1) / kPictureSampleCount;
    samples[static_cast<size_t>(slot)] = records[static_cast<size_t>(index)].number;
  }
}

PictureRecord* PictureList::Find(int32_t number) {
  const size_t index = static_cast<size_t>(FindPictureIndex(number));
  if (index < records.size() && records[index].number == number) return &records[index];
  return nullptr;
}

int32_t FindPictureIndex(int32_t number) { return GamePictureList.FindPictureIndex(number); }

void RebuildPictureSamples() { GamePictureList.RebuildPictureSamples(); }

void ClearPictures(bool deleteImages) {
  GamePictureList.records.clear();
  GamePictureList.count = 0;
  GamePictureList.samples.fill(0);
  if (deleteImages) GamePictureImageCache.Clear();
}
