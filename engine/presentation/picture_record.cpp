/*
 * Stores picture records and finds them by number. PictureRecordVector lends out slots from fixed
 * chunks and keeps only pointers in order, so inserting or erasing moves pointers and a record
 * keeps its address until it is given back. PictureList expects its records in ascending number
 * order and shortens searches with sampled numbers, which RebuildPictureSamples must refresh after
 * the records change.
 */
#include "engine/presentation/picture_record.h"

#include <string>
#include <utility>

#include "engine/state/snapshot_kind.h"

// The field defaults are those of the reset.
PictureRecord::PictureRecord() = default;

PictureRecord::PictureRecord(PictureRecord&& other) noexcept : PictureRecordFields(std::move(other)) {
  // Copies the renderer back, so the source keeps a usable one instead of whatever the move left
  // behind.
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

std::string PictureImageOfSource(const std::string& source) {
  if (source.rfind(kCutPrefix, 0) != 0) return source;
  // Drops the leading tag up to the first closing bracket; a tag that is never closed leaves the
  // text whole.
  const size_t close = source.find('>');
  return close == std::string::npos ? source : source.substr(close + 1);
}

int32_t PictureSnapshotKind(const std::string& image) {
  // Only an exact match counts; 0 means an ordinary image, which ShowsSnapshot relies on.
  if (image == kMapScreenshotSource) return kSnapshotMapScreen;
  if (image == kScreenshotSource) return kSnapshotWholeScreen;
  return 0;
}

bool PictureRecord::ShowsSnapshot() const {
  return screenshotKind >= 1 || PictureSnapshotKind(PictureImageOfSource(source)) != 0;
}

PictureRecordVector::PictureRecordVector(const PictureRecordVector& other) { *this = other; }

PictureRecordVector& PictureRecordVector::operator=(const PictureRecordVector& other) {
  // Without this check, clear would empty the very records about to be copied.
  if (this == &other) return *this;
  clear();
  for (const PictureRecord& record : other) push_back(record);
  return *this;
}

PictureRecord* PictureRecordVector::Take() {
  if (spare_.empty()) {
    chunks_.push_back(std::make_unique<PictureRecord[]>(kChunkRecords));
    PictureRecord* chunk = chunks_.back().get();
    // Pushed from last to first, so that taking from the back hands out the chunk's records in
    // ascending order.
    for (size_t i = kChunkRecords; i > 0; --i) spare_.push_back(chunk + (i - 1));
  }
  PictureRecord* record = spare_.back();
  spare_.pop_back();
  return record;
}

void PictureRecordVector::GiveBack(PictureRecord* record) {
  *record = PictureRecord();
  // The slot is back to its defaults by now, which InsertDefault counts on when it takes one
  // without resetting it.
  spare_.push_back(record);
}

PictureRecord& PictureRecordVector::InsertDefault(size_t index) {
  PictureRecord* record = Take();
  order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(index), record);
  return *record;
}

void PictureRecordVector::push_back(PictureRecord record) {
  PictureRecord* slot = Take();
  *slot = std::move(record);
  order_.push_back(slot);
}

void PictureRecordVector::erase(size_t index) {
  // The slot goes back first, while order_ still holds its pointer.
  GiveBack(order_[index]);
  order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(index));
}

void PictureRecordVector::erase(size_t first, size_t last) {
  for (size_t index = first; index < last; ++index) GiveBack(order_[index]);
  order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(first),
               order_.begin() + static_cast<std::ptrdiff_t>(last));
}

void PictureRecordVector::clear() {
  // The chunks stay allocated, so refilling the vector reuses their slots.
  for (PictureRecord* record : order_) GiveBack(record);
  order_.clear();
}

// Gives the index of the first record whose number is not below the one sought, or the size if
// there is none, so it also serves as an insertion point.
int32_t PictureList::FindPictureIndex(int32_t number) const {
  int32_t index = 0;
  const int32_t live = static_cast<int32_t>(records.size());
  // count is the size at the last rebuild. If fewer records are left, the samples could point past
  // the end, so the scan starts at 0.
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
  // Old samples may remain here, since the search ignores them while count is 0.
  if (count <= 0) return;
  for (int32_t slot = 0; slot < kPictureSampleCount - 1; ++slot) {
    // If there were 10 samples and 200 records, slot 0 would hold the number at index 20. The
    // index stays below count because slot + 1 is below the sample count.
    const int64_t index = int64_t{count} * (slot + 1) / kPictureSampleCount;
    samples[static_cast<size_t>(slot)] = records[static_cast<size_t>(index)].number;
  }
}

PictureRecord* PictureList::Find(int32_t number) {
  const size_t index = static_cast<size_t>(FindPictureIndex(number));
  // The search may return the size or a larger number's place, so both are checked before the
  // record counts as found.
  if (index < records.size() && records[index].number == number) return &records[index];
  return nullptr;
}

int32_t FindPictureIndex(int32_t number) { return GamePictureList.FindPictureIndex(number); }

void RebuildPictureSamples() { GamePictureList.RebuildPictureSamples(); }

std::string GetPictureSourceText(int32_t number) {
  const PictureRecord* record = GamePictureList.Find(number);
  if (record == nullptr) return "<<NotFound>>";
  return record->isText != 0 ? record->renderer.source : record->source;
}
